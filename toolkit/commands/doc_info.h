#pragma once
// The document information: the report of report mode, and the DOCINFO XML
// of the getdocinfo and setdocinfo commands.
#include <string>

class PdfDocument;
class PdfObject;

// Fills the document's information texts from its information dictionary,
// catalog and first page.
void FillInformationTexts(PdfDocument& document);
// The report block of one file, on MessageOutput().
void WriteInformationReport(PdfDocument& document);
// The page count the report, the information export and the batch total
// give: the number of pages of the page list.
int ReportedPageCount(const PdfDocument& document);

// 0; -1 when the document has no information dictionary or the file
// cannot be written.  An empty path writes to standard output.
int GetDocInfo(PdfDocument& document, const std::string& path);
// 0; -1 (with a message, the document unchanged) when the file is missing,
// empty or malformed, or its root has no children.
int SetDocInfo(PdfDocument& document, const std::string& path);

// The value's text in the local code page; its length.
int GetInfoValueText(PdfObject* value, std::string& text);
int EscapePdfName(const std::string& text, std::string& out);
// 0 when the text holds a "#" without two hexadecimal digits after it.
int UnescapePdfName(const std::string& text, std::string& out);
