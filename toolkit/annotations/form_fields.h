#pragma once
// Interactive form fields as the form XML file holds them: the kind texts,
// and the reading of field values, colours and numbers that the getform and
// writeform commands share.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class PdfObject;
class PdfObjectTable;
class XmlElement;

// Kind texts of the form XML ("CombBox" is how the format spells it).
namespace form_kind {
inline constexpr std::string_view Text = "Text";
inline constexpr std::string_view RichText = "RichText";
inline constexpr std::string_view CheckBox = "CheckBox";
inline constexpr std::string_view Radio = "Radio";
inline constexpr std::string_view Button = "Button";
inline constexpr std::string_view CheckGroup = "CheckGroup";
inline constexpr std::string_view RadioGroup = "RadioGroup";
inline constexpr std::string_view ComboBox = "CombBox";
inline constexpr std::string_view ListBox = "ListBox";
}  // namespace form_kind

// The object a node stands for: a reference followed (null when it names
// no live object), any other node itself.
PdfObject* FormObject(PdfObjectTable& table, PdfObject* node);
// The live object of a number, or null.
PdfObject* FormObject(PdfObjectTable& table, int number);
// A dictionary's own entry (nested dictionaries are not searched), a
// reference followed.
PdfObject* FormEntry(PdfObjectTable& table, PdfObject* dictionary, std::string_view key);

// True for the kinds whose value is a state name (check boxes, radio
// buttons and their groups).
bool IsStateKind(std::string_view kind);
// True for every kind text above.
bool IsFormKind(std::string_view kind);

// "Button" when bit 17 (Pushbutton) is set, else "Radio" when bit 16 is,
// else "CheckBox"; "" for an empty flag string.
std::string GetButtonKind(const std::string& flags);

// The position of the first option child whose value attribute equals the
// text, -1 when none (or no options element).
int FindOptionIndex(const XmlElement* options, std::string_view text);

// The local text of a value node: literal and hex strings decoded (UTF-16
// converted), names unescaped; a root object holding a single value is read
// through its value.  Numbers and other tokens as written.
std::string FieldValueText(PdfObject* value);

// A colour array of 1 (gray), 3 (RGB) or 4 (CMYK) numbers as RGB
// components from 0 to 1; nullopt for any other length.
std::optional<std::vector<double>> ColourArrayToRgb(PdfObject* array);
// "%f %f %f".
std::string RgbText(double r, double g, double b);

// The text width in points of text at a size in points, in the face (a
// leading "/" dropped): the 14 standard fonts from their metrics, other
// faces through the installed fonts; a face that is not installed is
// measured as Helvetica.
double MeasureTextWidth(std::string_view text, std::string_view face, double size);

// A number of the form XML: optional blanks around one decimal number
// whose magnitude is at most limit; nullopt for anything else.
std::optional<double> ParseFormNumber(std::string_view text, double limit);
// Numbers separated by blanks or commas (limit as above); nullopt when any
// piece is not such a number.
std::optional<std::vector<double>> ParseFormNumbers(std::string_view text, double limit);
// A number for content: fixed notation, at most 6 decimals, no trailing
// zeros ("12", "10.5").
std::string FormatContentNumber(double v);
