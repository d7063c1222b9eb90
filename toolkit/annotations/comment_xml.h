#pragma once
// The comment XML file that getcomment writes and writecomment reads: root
// `annots`, one `page` element per page with an Annots entry, one `annot`
// element per annotation.  The frame and the link blocks are fixed text
// lines ending in CR LF; every other annotation is an element serialised
// with XmlDocument::WriteElement (LF line ends, the toolkit's entities).
// Positions are points of the page's XML space, sizes PDF points.
#include <string>
#include <string_view>

class XmlElement;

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
// Reads up to four numbers separated by commas into v; the count read.
int ReadRectText(std::string_view text, float v[4]);

// Colours: three numbers 0..1 separated by blanks.  ReadColorText reads the
// leading numbers of a text (blanks before and between them allowed) into
// rgb, keeping the defaults where a number is missing, and gives the count
// read; an invalid number ends the reading.  Values are clamped to 0..1.
int ReadColorText(std::string_view text, float rgb[3]);
// "%f %f %f" of three numbers clamped to 0..1.
std::string FormatColorText(const float rgb[3]);
// The colour text reformatted, or fallback when the text does not hold
// three numbers.
std::string NormalizeColorText(std::string_view text, std::string_view fallback);

// The destination of a Link element: the text of a child `d`, else the
// text of the `Dest` inside a child `dest` (the export's form); "" when
// the element has neither.
std::string LinkDestinationText(const XmlElement& annot);

// Stamp pictures: folder + "stamp" + number + extension.
std::string StampPicturePath(std::string_view folder, long long number, std::string_view extension);
