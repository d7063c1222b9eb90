/*
 * Rewrites page content so that the matrices set by `cm` are folded into the operands that follow,
 * and the `cm` operators themselves are left out. Transform splits the input with ContentLexer
 * into runs that end at an operator, copies the runs whose operator has no entry in the transform
 * table, and hands the others to RewriteOperator. That method keeps the running matrix on stack_
 * and the `q` level in depth_, so operators must reach it in content order. Both members outlive a
 * call: a second Transform on the same object goes on with the matrices and level the first one
 * left.
 */
#include "toolkit/commands/content_transformer.h"

#include <array>

#include "toolkit/core/byte_buffer.h"
#include "toolkit/core/content_lexer.h"
#include "toolkit/core/number_text.h"

namespace {

// The content operators in byte order.
constexpr std::array<std::string_view, 73> kOperators = {
    "\"", "'",  "B",  "B*", "BDC", "BI", "BMC", "BT", "BX", "CS", "DP", "Do", "EI", "EMC", "ET",
    "EX", "F",  "G",  "ID", "J",   "K",  "M",   "MP", "Q",  "RG", "S",  "SC", "SCN", "T*", "TD",
    "TJ", "TL", "Tc", "Td", "Tf",  "Tj", "Tm",  "Tr", "Ts", "Tw", "Tz", "W",  "W*", "b",  "b*",
    "c",  "cm", "cs", "d",  "d0",  "d1", "f",   "f*", "g",  "gs", "h",  "i",  "j",  "k",  "l",
    "m",  "n",  "q",  "re", "rg",  "ri", "s",   "sc", "scn", "sh", "v",  "w",  "y"};

// The operators whose operands the matrix in force changes, with the count
// of numbers each takes.
struct TransformEntry {
    std::string_view name;
    int operands;
};
// A count here may not exceed 6, the size of the value array in RewriteOperator. BT, q and Q take
// no numbers but are listed so that they reach that method too.
constexpr std::array<TransformEntry, 12> kTransformSet = {{{"BT", 0},
                                                           {"Tm", 6},
                                                           {"c", 6},
                                                           {"cm", 6},
                                                           {"l", 2},
                                                           {"m", 2},
                                                           {"re", 4},
                                                           {"v", 4},
                                                           {"w", 1},
                                                           {"y", 4},
                                                           {"q", 0},
                                                           {"Q", 0}}};

// Zero is a valid count, so callers test for a negative result to tell that an operator is not in
// the table.
int operandCount(std::string_view name)
{
    for (const TransformEntry& t : kTransformSet)
        if (t.name == name)
            return t.operands;
    return -1;
}

// One number of PDF content syntax: an optional sign, digits and at most
// one point; false for anything else.
bool readNumber(const char* p, const char* end, float& value)
{
    if (p == end)
        return false;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // Digits are summed in double and narrowed once at the end. For "-12.5", v reaches 12, the
    // point sets scale to 1, the 5 is added at scale 0.1 to give 12.5, and the sign is applied
    // last.
    double v = 0;
    double scale = 0;
    int digits = 0;
    bool point = false;
    for (; p < end; ++p) {
        if (*p >= '0' && *p <= '9') {
            ++digits;
            if (point) {
                scale /= 10;
                v += (*p - '0') * scale;
            } else {
                v = v * 10 + (*p - '0');
            }
        } else if (*p == '.' && !point) {
            point = true;
            scale = 1;
        } else {
            return false;
        }
    }
    // "5." and ".5" pass, while a lone sign or point has no digit and fails; value is then left
    // untouched.
    if (digits == 0)
        return false;
    value = static_cast<float>(negative ? -v : v);
    return true;
}

// The numbers before the operator at the end of the pending text; false
// unless the text holds exactly `count` numbers (and comments) and the
// operator.
bool readOperands(const char* p, const char* end, std::size_t operatorLength, int count, float* values)
{
    // The operator is cut off by its length alone, so the text must end exactly at the operator's
    // last character.
    ContentLexer lexer(std::string_view(p, static_cast<std::size_t>(end - p) - operatorLength));
    int n = 0;
    for (ContentToken t = lexer.Next(); t.kind != ContentToken::End; t = lexer.Next()) {
        if (t.kind == ContentToken::Comment)
            continue;
        // The count is tested first: a surplus number is refused before it could be stored past
        // the end of values.
        if (n == count || t.kind != ContentToken::Number ||
            !readNumber(t.text.data(), t.text.data() + t.text.size(), values[n]))
            return false;
        ++n;
    }
    return n == count;
}

void appendNumbers(ByteBuffer& output, const float* values, int count, std::string_view op)
{
    for (int i = 0; i < count; ++i) {
        output.AppendStdString(FormatFixed(values[i], 6));
        output.AppendChar(' ');
    }
    output.AppendStdString(op);
}

} // namespace

void ContentMatrix::TransformPoint(float& x, float& y) const
{
    // Both results are computed before either is stored, because each needs the old x and y.
    const float nx = a * x + c * y + e;
    const float ny = b * x + d * y + f;
    x = nx;
    y = ny;
}

// Leaves out e and f: a width or height scales and turns with the matrix but does not move with
// its origin.
void ContentMatrix::TransformDistance(float& x, float& y) const
{
    const float nx = a * x + c * y;
    const float ny = b * x + d * y;
    x = nx;
    y = ny;
}

ContentMatrix MultiplyMatrix(const ContentMatrix& n, const ContentMatrix& m)
{
    ContentMatrix r;
    r.a = n.a * m.a + n.b * m.c;
    r.b = n.a * m.b + n.b * m.d;
    r.c = n.c * m.a + n.d * m.c;
    r.d = n.c * m.b + n.d * m.d;
    r.e = n.e * m.a + n.f * m.c + m.e;
    r.f = n.e * m.b + n.f * m.d + m.f;
    // A placeholder level; RewriteOperator sets the real one before it pushes the matrix.
    r.nesting = 1;
    return r;
}

// The result is an index into kOperators, the same number that IsTransformOperator and
// OperatorName take.
int ContentTransformer::FindOperator(std::string_view word)
{
    for (std::size_t i = 0; i < kOperators.size(); ++i)
        if (kOperators[i] == word)
            return static_cast<int>(i);
    return -1;
}

bool ContentTransformer::IsTransformOperator(int entry)
{
    return entry >= 0 && entry < static_cast<int>(kOperators.size()) && operandCount(kOperators[entry]) >= 0;
}

std::string_view ContentTransformer::OperatorName(int entry)
{
    return entry >= 0 && entry < static_cast<int>(kOperators.size()) ? kOperators[entry] : std::string_view();
}

int ContentTransformer::Transform(const char* data, const char* end, ByteBuffer& output)
{
    if (!data || end <= data)
        return 1;
    // The pending text runs from after the last operator (and the line
    // breaks and blanks after it) to the next one.
    const char* pending = data;
    bool operands = false;   // a token other than a comment stands in it
    auto copyBlanks = [&](const char* p) {
        while (p < end && (*p == '\n' || *p == '\r' || *p == ' '))
            output.AppendChar(*p++);
        pending = p;
        operands = false;
    };
    ContentLexer lexer(std::string_view(data, static_cast<std::size_t>(end - data)));
    for (ContentToken t = lexer.Next(); t.kind != ContentToken::End; t = lexer.Next()) {
        const char* tokenEnd = t.text.data() + t.text.size();
        // Written at once, so that a comment standing ahead of a `cm` is not lost when that
        // operator is dropped.
        if (t.kind == ContentToken::Comment && !operands) {
            // A comment before any operand goes out as it stands.
            output.Append(pending, static_cast<std::size_t>(tokenEnd - pending));
            copyBlanks(tokenEnd);
            continue;
        }
        // An operator-like word missing from the table counts as an operand: it stays in the
        // pending text, and a transform operator after it then fails readOperands and is copied
        // unchanged.
        const int entry = IsContentOperator(t) ? FindOperator(t.text) : -1;
        if (entry < 0) {
            operands = operands || t.kind != ContentToken::Comment;
            continue;
        }
        if (IsTransformOperator(entry))
            RewriteOperator(pending, tokenEnd, entry, output);
        else
            output.Append(pending, static_cast<std::size_t>(tokenEnd - pending));
        copyBlanks(tokenEnd);
    }
    // Text after the last operator has nothing to be rewritten for and goes out unchanged.
    if (pending < end)
        output.Append(pending, static_cast<std::size_t>(end - pending));
    return 1;
}

void ContentTransformer::RewriteOperator(const char* pending, const char* pendingEnd, int entry, ByteBuffer& output)
{
    const std::string_view op = OperatorName(entry);
    const int count = operandCount(op);
    auto copy = [&] { output.Append(pending, static_cast<std::size_t>(pendingEnd - pending)); };
    float v[6] = {0, 0, 0, 0, 0, 0};
    // Nothing has touched depth_ or stack_ yet, so an operator with unusable operands is copied
    // without changing the state.
    if (count < 0 || !readOperands(pending, pendingEnd, op.size(), count, v)) {
        copy();
        return;
    }
    if (op == "q") {
        ++depth_;
        copy();
        return;
    }
    if (op == "Q") {
        // The matrices set inside the level that ends go with it; a Q
        // without its q ends every matrix.
        if (depth_ == 0)
            stack_.clear();
        else
            --depth_;
        while (!stack_.empty() && stack_.back().nesting > depth_)
            stack_.pop_back();
        copy();
        return;
    }
    if (op == "cm") {
        ContentMatrix m;
        m.a = v[0], m.b = v[1], m.c = v[2], m.d = v[3], m.e = v[4], m.f = v[5];
        // The stack top already holds the product of every matrix in force, so one multiplication
        // is enough. A top set at this same level is replaced; one from an outer level stays
        // beneath, for the matching Q to bring back. With `q A cm q B cm Q`, B times A is pushed
        // at level 2 and the Q uncovers A at level 1.
        if (!stack_.empty()) {
            const ContentMatrix product = MultiplyMatrix(m, stack_.back());
            if (stack_.back().nesting == depth_)
                stack_.pop_back();
            m = product;
        }
        m.nesting = depth_;
        stack_.push_back(m);
        // Returns without writing: the matrix now lives only on the stack.
        return;
    }
    // With no matrix in force the operands keep their original spelling instead of being
    // reformatted.
    if (stack_.empty() || op == "BT") {
        copy();
        return;
    }
    const ContentMatrix& top = stack_.back();
    if (op == "Tm") {
        ContentMatrix t;
        t.a = v[0], t.b = v[1], t.c = v[2], t.d = v[3], t.e = v[4], t.f = v[5];
        // The text matrix applies first and the matrix in force second, hence the argument order.
        const ContentMatrix r = MultiplyMatrix(t, top);
        const float out[6] = {r.a, r.b, r.c, r.d, r.e, r.f};
        appendNumbers(output, out, 6, op);
        return;
    }
    // The corner is a point, the width and height a distance: under `2 0 0 2 10 20 cm`, `5 5 3 4
    // re` becomes corner 20 30 with size 6 8.
    if (op == "re") {
        top.TransformPoint(v[0], v[1]);
        top.TransformDistance(v[2], v[3]);
        appendNumbers(output, v, 4, op);
        return;
    }
    // The width is carried as the horizontal distance (v[0], 0), and only the x part of the result
    // is written, which is v[0] times a.
    if (op == "w") {
        float y = 0;
        top.TransformDistance(v[0], y);
        appendNumbers(output, v, 1, op);
        return;
    }
    // m, l, c, v, y: every pair is a point.
    for (int i = 0; i + 1 < count; i += 2)
        top.TransformPoint(v[i], v[i + 1]);
    appendNumbers(output, v, count, op);
}
