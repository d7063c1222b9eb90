#pragma once
// Keys of font dictionaries (a resource dictionary's Font entry, the form's
// DR Font): one entry per key.
#include <string>
#include <string_view>

class PdfObject;
class PdfObjectTable;

// The resources' own Font entry (a depth-first search could land on the Font
// array of a graphics state), following references; an empty dictionary is
// added when there is none.  Null when the resources or the dictionary
// cannot be had.
PdfObject* ResourceFontDictionary(PdfObjectTable& table, PdfObject* resources);

// key when the dictionary has no entry of that key, else the first of
// key_1, key_2, ... that it has not.
std::string FreeFontKey(PdfObject* fonts, std::string_view key);

// True when the object is a font that shows text in the GBK encoding (a
// Chinese face's Type0 font).
bool IsGbkFont(PdfObjectTable& table, int objectNumber);
// The font that a resource dictionary names under the key (references
// followed): its object number, or 0.
int ResourceFontNumber(PdfObjectTable& table, PdfObject* resources, std::string_view key);
// Local text as the bytes a GBK font shows as the same characters;
// characters GBK lacks become '?'.
std::string LocalToGbk(std::string_view text);
// A line of local text as the bytes its font shows: GBK for a Chinese face,
// else the code page, in which a character it lacks is drawn as the default
// character (and added to lacking).
std::string ShownText(std::string_view line, bool gbk, std::u32string& lacking);
// What a message says of the characters a font could not draw.
std::string UndrawnCharactersText(std::u32string_view lacking);
