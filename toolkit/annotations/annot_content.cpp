// Appearance content of hand-made stamps, kept to what draws without
// resources.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"
#include "toolkit/annotations/annot_import.h"
#include "toolkit/annotations/annot_values.h"
#include "toolkit/core/content_lexer.h"

namespace {

struct Operator {
    std::string_view name;
    int operands;
};

// Path construction and painting, clipping, colours of the device spaces
// and the graphics state that needs no resource dictionary.
constexpr Operator kOperators[] = {
    {"m", 2},  {"l", 2},  {"c", 6},  {"v", 4},  {"y", 4},  {"h", 0},  {"re", 4}, {"S", 0},  {"s", 0},
    {"f", 0},  {"F", 0},  {"f*", 0}, {"B", 0},  {"B*", 0}, {"b", 0},  {"b*", 0}, {"n", 0},  {"W", 0},
    {"W*", 0}, {"g", 1},  {"G", 1},  {"rg", 3}, {"RG", 3}, {"k", 4},  {"K", 4},  {"w", 1},  {"J", 1},
    {"j", 1},  {"M", 1},  {"i", 1},  {"q", 0},  {"Q", 0},  {"cm", 6}, {"d", 1},
};

// The operand that a token of numbers stands for: a number clamped to the
// coordinate range, or a dash array of at most 64 numbers none below 0; ""
// for anything else (strings, names, dictionaries, arrays of other things).
std::string operandText(const std::vector<ContentToken>& tokens, std::size_t& i)
{
    const ContentToken& t = tokens[i++];
    if (t.kind == ContentToken::Number || t.kind == ContentToken::Keyword) {
        const auto number = platform::parseReal(t.text);
        if (!number)
            return "";
        return CompactNumber(*number < -kMaxCoordinate ? -kMaxCoordinate
                             : *number > kMaxCoordinate ? kMaxCoordinate
                                                        : *number);
    }
    if (t.kind != ContentToken::ArrayStart)
        return "";
    std::string array = "[";
    bool numeric = true;
    std::size_t count = 0;
    for (; i < tokens.size() && tokens[i].depth > t.depth; ++i) {
        const auto number = tokens[i].kind == ContentToken::Number ? platform::parseReal(tokens[i].text) : std::nullopt;
        numeric = numeric && number;
        if (numeric && count++ < 64)
            array += (array.size() > 1 ? " " : "") + CompactNumber(*number < 0 ? 0 : *number);
    }
    if (i < tokens.size() && tokens[i].kind == ContentToken::ArrayEnd)
        ++i;
    return numeric ? array + "]" : "";
}

} // namespace

std::string SanitizeContent(std::string_view content)
{
    std::string out;
    int depth = 0;
    const auto isNumber = [](const ContentToken& t) { return platform::parseReal(t.text).has_value(); };
    ForEachContentOperation(content, isNumber, [&](const ContentToken& word, const std::vector<ContentToken>& tokens) {
        // Strings, names and dictionaries never stand in what is kept: they
        // spoil the operands of their operator.
        std::vector<std::string> operands;   // numbers, and for d its dash array
        for (std::size_t i = 0; i < tokens.size();) {
            operands.push_back(operandText(tokens, i));
            if (operands.back().empty())
                return;
        }
        const std::string_view token = word.text;
        const Operator* op = nullptr;
        for (const Operator& o : kOperators)
            if (o.name == token)
                op = &o;
        bool keep = op != nullptr;
        const auto isArray = [](const std::string& operand) { return operand.front() == '['; };
        if (keep && token == "d")
            keep = operands.size() == 2 && isArray(operands[0]) && !isArray(operands[1]);
        else if (keep)
            keep = int(operands.size()) == op->operands && std::none_of(operands.begin(), operands.end(), isArray);
        if (keep && token == "Q")
            keep = depth > 0;
        if (keep) {
            if (token == "q")
                ++depth;
            else if (token == "Q")
                --depth;
            for (const std::string& operand : operands)
                out += operand + " ";
            out += std::string(token) + "\n";
        }
    });
    for (; depth > 0; --depth)
        out += "Q\n";
    return out;
}
