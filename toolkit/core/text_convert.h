#pragma once
// Conversions between PDF text (single-byte text or UTF-16 behind a byte-order
// mark, literal and hexadecimal string syntax, names, file specifications)
// and local text in the Windows ANSI code page (Windows-1252).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/core/pdf_object.h"

int HasHighBytes(const char* bytes, std::size_t n);
inline int HasHighBytes(std::string_view s) { return HasHighBytes(s.data(), s.size()); }

std::string TextStringToLocal(std::string_view text);
// PDFDocEncoding bytes as local text, by character (a character the code
// page lacks becomes A1 B0).
std::string PdfDocToLocal(std::string_view bytes);
// Local text in PDFDocEncoding; false when a character has no byte there.
bool LocalToPdfDoc(std::string_view text, std::string& out);
std::string LocalToUtf16Be(std::string_view text);
int LocalToPdfText(std::string& text);
int PdfTextToLocal(std::string& text, PdfObjectKind kind);

std::string EscapeLiteralString(const char* bytes, std::size_t n);
inline std::string EscapeLiteralString(std::string_view s) { return EscapeLiteralString(s.data(), s.size()); }
// Appends the decoded bytes; returns the position of the closing parenthesis (or end).
const char* UnescapeLiteralString(std::string& output, const char* start, const char* end);
std::string UnescapeLiteralStringToString(const char* start, std::size_t n);
// Decodes "<...>" text (the "<" optional); returns the position of the ">"
// (or the end).  A UTF-16 string with its mark is converted to local text.
const char* DecodeHexString(const char* position, const char* end, std::string& output);
std::string EscapeName(const char* bytes, std::size_t n);
inline std::string EscapeName(std::string_view s) { return EscapeName(s.data(), s.size()); }

const char* FindBytes(const char* bytes, std::size_t n, std::string_view needle);
const char* FindBytesBackward(const char* bytes, std::size_t n, std::string_view needle);

int IsImageXObject(PdfObject* dictionary);
// Writes text, ":" and the local time in the 24-character ctime form and LF
// to MessageOutput(), then flushes.
void WriteLogLine(std::string_view text);

std::string DosPathToPdfPath(std::string_view path);
std::string PdfPathToDosPath(std::string_view content);
std::vector<int> ParsePageSelection(std::string_view text, int pageCount);

// Windows-1252 to and from UTF-16 code units.  Units the code page lacks
// become the two bytes A1 B0.
std::string Utf16ToAnsi(const std::u16string& units);
std::u16string AnsiToUtf16(std::string_view text);
