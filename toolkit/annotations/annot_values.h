#pragma once
// Values of the comment XML read as numbers, names and texts and written
// again in PDF form, so that no text of the file reaches PDF syntax or a
// content stream as it stands.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Up to `count` numbers from the start of the text, separated by blanks or
// by one comma; reading stops at the first token that is not a whole
// finite number ("0.5>>" is not one).
std::vector<double> ReadNumberList(std::string_view text, std::size_t count);
// Where a FreeText's words start in the page's XML space (y downwards) when
// the file gives no tx and ty: inside the top-left corner of its rectangle
// (any two opposite corners), one line of the font size down.  Given, tx and
// ty are that point themselves, the start of the first baseline, for the
// comment import and for drawing alike.
std::pair<double, double> DefaultTextOrigin(double x1, double y1, double x2, double y2, double fontSize);
// Fixed notation with at most six decimals, trailing zeros dropped: 1, 0.5.
std::string CompactNumber(double v);
// Three components "r g b" between 0 and 1 from the text; components the
// text does not give are 0; "" when it gives none.
std::string ColorText(std::string_view text);
// One number of the text limited to [low, high]; "" when there is none.
std::string NumberText(std::string_view text, double low, double high);
// The integer of the text limited to [low, high]; fallback when there is none.
long long IntegerValue(std::string_view text, long long low, long long high, long long fallback);
// The lines of a text drawn line by line (FreeText appearances and
// drawings): a TAB is eight blanks; a line ends at CR, LF or the byte 255,
// and one such byte directly after it belongs to the same break, so CR LF
// and LF LF are one break and CR LF CR LF two, with an empty line between.
// No line follows a last break.
std::vector<std::string> TextLines(std::string_view contents);
// Local text as the bytes between the parentheses of a literal string:
// UTF-16BE behind its mark when it holds bytes beyond ASCII, escaped.
std::string LiteralText(std::string_view local);
// A date of the form "D:YYYYMMDDHHmmSS" (or a shorter run of digits) without
// a time zone gets the local time zone; any other text stays as it is.
std::string DateWithZone(std::string_view text);
// The local time zone as a PDF date suffix: "+HH'MM'", "-HH'MM'" or "Z".
std::string LocalZoneText();
