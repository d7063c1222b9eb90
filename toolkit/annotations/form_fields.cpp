/*
 * Turns PDF object nodes and form XML text into plain values: live objects, local text, RGB
 * components, widths and numbers. The functions share no state, and failure comes back as null,
 * nullopt, -1 or empty text instead of a message. Dictionary reads go through FormEntry, which
 * finds the entry and lets FormObject follow a reference; the node it returns can then go to
 * FieldValueText, which gives empty text for a reference nobody followed. Number lists are cut
 * into pieces that ParseFormNumber checks one by one.
 */
#include "toolkit/annotations/form_fields.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/fonts/text_measure.h"
#include "platform/text.h"
#include "toolkit/annotations/flag_strings.h"
#include "toolkit/commands/command_workspace.h"
#include "toolkit/commands/doc_info.h"
#include "toolkit/commands/standard_fonts.h"
#include "toolkit/core/number_text.h"
#include "toolkit/core/object_table.h"
#include "toolkit/core/pdf_object.h"
#include "toolkit/core/text_convert.h"
#include "toolkit/core/xml_document.h"

namespace {

// The result is a view into the caller's bytes, so it lives no longer than they do. NUL counts as
// blank because PDF treats it as white space.
std::string_view trimmed(std::string_view s)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string nameText(std::string_view bytes)
{
    std::string out;
    // A name with a malformed escape keeps its raw bytes, so the caller still gets text to
    // compare.
    if (!UnescapePdfName(std::string(bytes), out))
        return std::string(bytes);
    return out;
}

// A token written as it stands in the file ("/Yes", "<4142>", "(a)").
std::string tokenText(std::string_view token)
{
    token = trimmed(token);
    if (token.empty())
        return {};
    if (token.front() == '/')
        return nameText(token.substr(1));
    if (token.front() == '<') {
        std::string text(token.substr(1));
        // The closing bracket is dropped only if it is there, so a cut-off token is still decoded:
        // "<4142>" and "<4142" both pass "4142" on.
        if (!text.empty() && text.back() == '>')
            text.pop_back();
        PdfTextToLocal(text, KindHexString);
        return text;
    }
    if (token.front() == '(') {
        std::string text(token.substr(1));
        if (!text.empty() && text.back() == ')')
            text.pop_back();
        PdfTextToLocal(text, KindString);
        return text;
    }
    return std::string(token);
}

}  // namespace

PdfObject* FormObject(PdfObjectTable& table, int number)
{
    // The number is checked against the cross-reference table first, so GetObject is asked only
    // for numbers the table holds.
    if (number <= 0 || !table.xref.Contains(number))
        return nullptr;
    PdfObject* object = table.GetObject(number);
    if (!object)
        return nullptr;
    const PdfObjectKind kind = object->Kind();
    return kind == KindDeleted || kind == KindEmpty ? nullptr : object;
}

PdfObject* FormObject(PdfObjectTable& table, PdfObject* node)
{
    // One step is followed: if the object referred to is itself a reference, that reference is
    // returned.
    if (!node || node->Kind() != KindReference)
        return node;
    return FormObject(table, node->ObjectNumber());
}

PdfObject* FormEntry(PdfObjectTable& table, PdfObject* dictionary, std::string_view key)
{
    return FormObject(table, FindEntry(dictionary, key));
}

bool IsStateKind(std::string_view kind)
{
    return kind == form_kind::CheckBox || kind == form_kind::Radio || kind == form_kind::CheckGroup ||
           kind == form_kind::RadioGroup;
}

bool IsFormKind(std::string_view kind)
{
    using namespace form_kind;
    for (std::string_view k : {Text, RichText, CheckBox, Radio, Button, CheckGroup, RadioGroup, ComboBox, ListBox})
        if (kind == k)
            return true;
    return false;
}

std::string GetButtonKind(const std::string& flags)
{
    if (flags.empty())
        return {};
    if (FlagBitSet(flags, 17))
        return std::string(form_kind::Button);
    if (FlagBitSet(flags, 16))
        return std::string(form_kind::Radio);
    return std::string(form_kind::CheckBox);
}

int FindOptionIndex(const XmlElement* options, std::string_view text)
{
    if (!options)
        return -1;
    int index = 0;
    for (const auto& child : options->children) {
        // Only option elements are counted, so text or other elements between them do not shift
        // the result: with options "a" and "b", "b" gives 1 whatever stands between.
        if (child->kind != XmlElement::KindElement || child->name != "option")
            continue;
        if (child->GetAttribute("value") == text)
            return index;
        ++index;
    }
    return -1;
}

std::string FieldValueText(PdfObject* value)
{
    if (!value)
        return {};
    const PdfObjectKind kind = value->Kind();   // parses an object read from the file
    switch (kind) {
    case KindString:
    case KindHexString: {
        std::string text(value->Value());
        PdfTextToLocal(text, kind);
        return text;
    }
    case KindName:
        // A root object that is a single token keeps it in its one child.
        if (!value->Parent() && value->ChildCount() == 1 && value->ChildAt(0))
            return tokenText(value->ChildAt(0)->Value());
        return nameText(value->Value());
    case KindInteger:
    case KindReal:
        if (!value->Parent() && value->ChildCount() == 1 && value->ChildAt(0))
            return std::string(trimmed(value->ChildAt(0)->Value()));
        return std::string(value->Value());
    case KindArray:
    case KindDictionary:
    case KindStream:
    case KindNull:
    case KindReference:
        return {};
    default:
        return std::string(value->Value());
    }
}

std::optional<std::vector<double>> ColourArrayToRgb(PdfObject* array)
{
    if (!array || array->Kind() != KindArray)
        return std::nullopt;
    std::vector<double> c;
    for (int i = 0; i < array->ChildCount(); ++i) {
        PdfObject* element = array->ChildAt(i);
        double v = element ? element->GetReal() : 0.0;
        // NaN has to go before the clamp, which would let it through; an infinite component
        // becomes 0 here too, not 1.
        if (!std::isfinite(v))
            v = 0;
        c.push_back(std::clamp(v, 0.0, 1.0));
    }
    switch (c.size()) {
    case 1:
        return std::vector<double>{c[0], c[0], c[0]};
    case 3:
        return c;
    case 4:
        // Each component is what its ink and the black leave over: 0 0.5 1 0.2 gives 0.8, 0.5 *
        // 0.8 = 0.4 and 0.
        return std::vector<double>{(1 - c[0]) * (1 - c[3]), (1 - c[1]) * (1 - c[3]), (1 - c[2]) * (1 - c[3])};
    default:
        return std::nullopt;
    }
}

std::string RgbText(double r, double g, double b)
{
    return FormatFixed(r) + " " + FormatFixed(g) + " " + FormatFixed(b);
}

double MeasureTextWidth(std::string_view text, std::string_view face, double size)
{
    if (text.empty())
        return 0;
    if (!face.empty() && face.front() == '/')
        face.remove_prefix(1);
    if (FindStandardFontMetrics(face))
        return StandardTextWidth(face, text, size);
    if (!face.empty())
        if (const std::optional<double> w = platform::measureTextWidth(std::string(face), platform::cp1252ToUtf16(text), size))
            return *w;
    return StandardTextWidth("Helvetica", text, size);
}

std::optional<double> ParseFormNumber(std::string_view text, double limit)
{
    text = trimmed(text);
    if (text.empty())
        return std::nullopt;
    // from_chars takes a minus sign but no plus, so a leading plus is removed by hand.
    if (text.front() == '+')
        text.remove_prefix(1);
    double v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
    // The end pointer test refuses trailing text such as "12pt", and the fixed format makes "1e3"
    // stop at the "e" and fail the same way. from_chars accepts "inf" and "nan", hence the finite
    // test.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v) || std::fabs(v) > limit)
        return std::nullopt;
    return v;
}

std::optional<std::vector<double>> ParseFormNumbers(std::string_view text, double limit)
{
    std::vector<double> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find_first_of(", \t\r\n", at);
        const std::string_view piece = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        // Empty pieces are passed over, so "1, 2,,3" gives three numbers. Text without any piece
        // gives an empty list, not nullopt, so callers that need a certain count must test the
        // size.
        if (!piece.empty()) {
            const std::optional<double> v = ParseFormNumber(piece, limit);
            if (!v)
                return std::nullopt;
            out.push_back(*v);
        }
        if (end == std::string_view::npos)
            break;
        at = end + 1;
    }
    return out;
}

std::string FormatContentNumber(double v)
{
    return platform::formatReal(v, 6);
}
