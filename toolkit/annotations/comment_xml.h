#pragma once
// The comment XML file that getcomment writes and writecomment reads: root
// `annots`, one `page` element per page with an Annots entry, one `annot`
// element per annotation.  The frame and the link blocks are fixed text
// lines ending in CR LF; every other annotation is an element serialised
// with XmlDocument::WriteElement (LF line ends, the toolkit's entities).
// Positions are points of the page's XML space, sizes PDF points.
#include <string>
#include <string_view>

// The frame lines.
inline constexpr std::string_view kCommentFileStart = "<annots>\r\n";
inline constexpr std::string_view kCommentFileEnd = "</annots>\r\n";
inline constexpr std::string_view kCommentPageEnd = "</page>\r\n";
// "<page number=\"%d\">\r\n".
std::string CommentPageStartLine(int pageNumber);

// The Subtypes that the export writes as `annot` elements (Link apart).
bool IsCommentExportKind(std::string_view subtype);
// The Subtypes that the import writes, and so removes first: the seven
// above and Link.
bool IsCommentImportKind(std::string_view subtype);

// The `type` of a Stamp whose appearance holds no picture: the element
// carries the appearance content in its `stream` and a `rect` whose numbers
// are also the content's own box.
inline constexpr std::string_view kCustomStampType = "Custom";

// "%f,%f,%f,%f" of two corners.
std::string FormatRectText(double x1, double y1, double x2, double y2);
// Stamp pictures: folder + "stamp" + number + extension.
std::string StampPicturePath(std::string_view folder, long long number, std::string_view extension);
