#pragma once
// Conversions between PDF text (single-byte text or UTF-16 behind a byte-order
// mark, literal and hexadecimal string syntax, names, file specifications)
// and local text in the Windows ANSI code page (Windows-1252).
//
// Local text holds every character: one the code page has is its byte, one
// it lacks is a character reference "&#x" + upper-case hexadecimal digits +
// ";" (the form in which the XML files carry it), and an "&" that a "#"
// follows is "&#x26;", so that every "&#" of local text begins a reference.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/core/pdf_object.h"

int HasHighBytes(const char* bytes, std::size_t n);
// The text with a to z made A to Z; every other byte as it is.
std::string AsciiUpper(std::string_view s);
inline int HasHighBytes(std::string_view s) { return HasHighBytes(s.data(), s.size()); }

// The length of the character reference ("&#" decimal digits ";" or "&#x"
// hexadecimal digits ";", of a value from 1 to 10FFFF) that text starts
// with, and its value; 0 when it starts with none.  A surrogate (D800 to
// DFFF) is no character: its reference is text, but for a high one directly
// followed by a reference to a low one, which together are the pair's
// character.
std::size_t CharacterReferenceAt(std::string_view text, char32_t& value);
// Appends one character to local text (a surrogate, which is none, as
// U+FFFD).  bareAmpersand says whether the text
// ends with an "&" that stands for itself (one that a "#" after it would
// turn into a reference); the caller keeps it between calls, false at first.
void AppendLocalCharacter(std::string& out, char32_t c, bool& bareAmpersand);
// The characters of local text, and local text of characters.
std::u32string LocalToCharacters(std::string_view text);
std::string CharactersToLocal(std::u32string_view characters);
// The code page's byte of a character, or -1 when it lacks it.
int CodePageByte(char32_t c);
// Local text in the code page alone, for what can show nothing else (a font
// of Windows-1252 glyphs, the report): a character the code page lacks
// becomes its default character A1 B0 and, when lacking is given, is added
// to it (once).
std::string LocalToCodePage(std::string_view text, std::u32string* lacking = nullptr);
// Local text in UTF-8; one character appended in UTF-8.
std::string LocalToUtf8(std::string_view text);
void AppendUtf8(std::string& out, char32_t c);
// Characters named for a message: "U+4E2D, U+6587".
std::string CharacterNames(std::u32string_view characters);

std::string TextStringToLocal(std::string_view text);
// PDFDocEncoding bytes as local text, by character.
std::string PdfDocToLocal(std::string_view bytes);
// Local text in PDFDocEncoding; false when a character has no byte there.
bool LocalToPdfDoc(std::string_view text, std::string& out);
std::string LocalToUtf16Be(std::string_view text);
// The bytes of a PDF string that holds local text: PDFDocEncoding when
// every character has a byte there, else UTF-16BE behind its mark.
std::string LocalToPdfString(std::string_view text);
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

// A DOS path in PDF form as literal string content.
std::string DosPathToPdfPath(std::string_view path);
// A path in PDF form as a DOS path; a path already in DOS form (one that
// starts with a drive and a backslash, or holds backslashes and no slash)
// is kept as it is.
std::string PdfPathToDosPath(std::string_view content);
std::vector<int> ParsePageSelection(std::string_view text, int pageCount);

// Local text to and from UTF-16 code units.  A character beyond the basic
// plane is a surrogate pair; a surrogate without its partner is read as the
// replacement character U+FFFD.
std::string Utf16ToAnsi(const std::u16string& units);
std::u16string AnsiToUtf16(std::string_view text);
