// Appearance content of hand-made stamps, kept to what draws without
// resources.
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"
#include "toolkit/annotations/annot_import.h"
#include "toolkit/annotations/annot_values.h"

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

bool isWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

bool isDelimiter(char c)
{
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
}

} // namespace

std::string SanitizeContent(std::string_view content)
{
    std::string out;
    std::vector<std::string> operands;   // numbers, and for d its dash array
    bool operandsValid = true;
    int depth = 0;
    std::size_t i = 0;
    const std::size_t n = content.size();
    while (i < n) {
        const char c = content[i];
        if (isWhite(c)) {
            ++i;
            continue;
        }
        if (c == '%') {
            while (i < n && content[i] != '\r' && content[i] != '\n')
                ++i;
            continue;
        }
        if (c == '[') {
            // A dash array: numbers only.
            std::size_t close = content.find(']', i);
            if (close == std::string_view::npos)
                close = n;
            const std::string_view inside = content.substr(i + 1, close - i - 1);
            std::string array = "[";
            bool numeric = inside.find_first_not_of("0123456789.+- \t\r\n") == std::string_view::npos;
            for (double v : ReadNumberList(inside, 64)) {
                array += (array.size() > 1 ? " " : "") + CompactNumber(v < 0 ? 0 : v);
            }
            array += "]";
            operands.push_back(array);
            operandsValid = operandsValid && numeric;
            i = close < n ? close + 1 : n;
            continue;
        }
        if (c == '(' || c == '<' || c == '/' || c == ']' || c == '{' || c == '}' || c == ')' || c == '>') {
            // Strings, names and dictionaries never stand in what is kept:
            // skip the token and spoil the operands of its operator.
            operandsValid = false;
            if (c == '(') {
                int nesting = 0;
                for (; i < n; ++i) {
                    if (content[i] == '\\') {
                        ++i;
                        continue;
                    }
                    if (content[i] == '(')
                        ++nesting;
                    else if (content[i] == ')' && --nesting == 0) {
                        ++i;
                        break;
                    }
                }
            } else {
                ++i;
                while (i < n && !isWhite(content[i]) && !isDelimiter(content[i]))
                    ++i;
            }
            continue;
        }
        std::size_t end = i;
        while (end < n && !isWhite(content[end]) && !isDelimiter(content[end]))
            ++end;
        const std::string_view token = content.substr(i, end - i);
        i = end;
        if (const auto number = platform::parseReal(token)) {
            operands.push_back(CompactNumber(*number < -kMaxCoordinate   ? -kMaxCoordinate
                                             : *number > kMaxCoordinate ? kMaxCoordinate
                                                                        : *number));
            continue;
        }
        const Operator* op = nullptr;
        for (const Operator& o : kOperators)
            if (o.name == token)
                op = &o;
        bool keep = op && operandsValid;
        if (keep && token == "d")
            keep = operands.size() == 2 && operands[0].front() == '[' && operands[1].front() != '[';
        else if (keep)
            keep = int(operands.size()) == op->operands &&
                   (operands.empty() || operands.front().front() != '[');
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
        operands.clear();
        operandsValid = true;
    }
    for (; depth > 0; --depth)
        out += "Q\n";
    return out;
}
