#pragma once
// The getbookmark and setbookmark commands: the document outline as the
// toolkit's bookmark XML and back.
#include <string>

class CommandWorkspace;
class PdfObject;
class PdfPageList;
class XmlElement;

// 0; -1 when the file cannot be written.  An empty path writes to standard
// output.  A document without an outline writes nothing.
int GetBookmark(CommandWorkspace& workspace, const std::string& path, const PdfPageList& pages);
// 0; -1 (with a message, the document unchanged) when the file is missing,
// empty or not a bookmark file.
int SetBookmark(CommandWorkspace& workspace, const std::string& path, const PdfPageList& pages);

// Writes the item, its descendants and its following siblings.
int ExportOutlineItem(CommandWorkspace& workspace, PdfObject* item, XmlElement* parent);
int NumberOutlineNodes(CommandWorkspace& workspace, XmlElement* element);
int ImportOutlineItem(CommandWorkspace& workspace, const PdfPageList& pages, XmlElement* element);
