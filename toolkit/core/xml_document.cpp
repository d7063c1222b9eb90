#include "toolkit/core/xml_document.h"

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "toolkit/core/number_text.h"

namespace {

struct Entity {
    char c;
    std::string_view name;
};

// The escaper and the unescaper share one table, so escaped text always reads
// back to the same bytes.  The unescaper tries the names in this order.
constexpr Entity kEntities[] = {
    {'<', "&lt;"},    {'>', "&gt;"},   {'"', "&quot;"}, {'\'', "&slqt;"}, {' ', "&spc;"},
    {'\r', "&lf;"},   {'\n', "&cr;"},  {'\t', "&tab;"}, {'=', "&eq;"},    {'&', "&&;"},
};

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

void AppendEscaped(std::string& out, std::string_view bytes)
{
    // For each byte, 1 + its index in the table, or 0 when it stands as it is.
    static const auto kIndex = [] {
        std::array<unsigned char, 256> index{};
        for (std::size_t i = 0; i < std::size(kEntities); ++i)
            index[static_cast<unsigned char>(kEntities[i].c)] = static_cast<unsigned char>(i + 1);
        return index;
    }();
    std::size_t plain = 0;   // the start of the bytes not yet copied
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char entry = kIndex[static_cast<unsigned char>(bytes[i])];
        if (entry == 0)
            continue;
        out.append(bytes.data() + plain, i - plain);
        out.append(kEntities[entry - 1].name);
        plain = i + 1;
    }
    out.append(bytes.data() + plain, bytes.size() - plain);
}

std::string EscapeEntities(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    AppendEscaped(out, bytes);
    return out;
}

std::string UnescapeEntities(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (bytes[i] == '&') {
            bool matched = false;
            for (const Entity& e : kEntities)
                if (bytes.substr(i, e.name.size()) == e.name) {
                    out.push_back(e.c);
                    i += e.name.size();
                    matched = true;
                    break;
                }
            if (matched)
                continue;
        }
        out.push_back(bytes[i++]);
    }
    return out;
}

// ---------------------------------------------------------------------------

XmlElement* XmlElement::AddChild(std::string childName, std::string childText, int childKind)
{
    const int position = int(children.size());
    XmlElement* child = AddChildWithAttributes(std::move(childName), std::move(childText), {}, childKind);
    child->index = position;
    return child;
}

XmlElement* XmlElement::AddChildInteger(std::string childName, long long value, int childKind)
{
    return AddChild(std::move(childName), FormatInteger(value), childKind);
}

XmlElement* XmlElement::AddChildReal(std::string childName, float value, int childKind)
{
    return AddChild(std::move(childName), FormatFixed(double(value)), childKind);
}

XmlElement* XmlElement::AddChildWithAttributes(std::string childName, std::string childText,
                                               std::vector<XmlAttribute> childAttributes, int childKind)
{
    auto child = std::make_unique<XmlElement>();
    child->name = std::move(childName);
    child->text = std::move(childText);
    child->kind = childKind;
    child->parent = this;
    child->depth = depth + 1;
    child->attributes = std::move(childAttributes);
    children.push_back(std::move(child));
    return children.back().get();
}

void XmlElement::AddAttribute(std::string attributeName, std::string value)
{
    attributes.push_back(XmlAttribute{std::move(attributeName), std::move(value)});
}

void XmlElement::AddAttributeInteger(std::string attributeName, long long value)
{
    AddAttribute(std::move(attributeName), FormatInteger(value));
}

int XmlElement::SetAttribute(std::string_view attributeName, std::string value)
{
    for (XmlAttribute& a : attributes)
        if (a.name == attributeName) {
            a.value = std::move(value);
            return 1;
        }
    return 0;
}

std::string XmlElement::GetAttribute(std::string_view attributeName) const
{
    for (const XmlAttribute& a : attributes)
        if (a.name == attributeName)
            return a.value;
    return {};
}

long long XmlElement::GetAttributeInteger(std::string_view attributeName) const
{
    return LeadingInteger(GetAttribute(attributeName), std::string_view::npos);
}

int XmlElement::SetText(std::string value)
{
    text = std::move(value);
    return 1;
}

XmlElement* XmlElement::FindChild(std::string_view childName) const
{
    for (const auto& c : children)
        if (c->name == childName)
            return c.get();
    return nullptr;
}

std::string XmlElement::GetChildText(std::string_view childName) const
{
    const XmlElement* c = FindChild(childName);
    return c ? c->text : std::string();
}

long long XmlElement::GetChildInteger(std::string_view childName) const
{
    return LeadingInteger(GetChildText(childName), std::string_view::npos);
}

float XmlElement::GetChildReal(std::string_view childName) const
{
    return float(LeadingReal(GetChildText(childName), std::string_view::npos));
}

void XmlElement::Clear()
{
    attributes.clear();
    children.clear();
}

// ---------------------------------------------------------------------------

// Reads the format that Serialize writes; every scan stops at the end of
// the buffer.
struct XmlDocument::Parser {
    const char* p;
    const char* end;

    bool startsWith(std::string_view s) const
    {
        return std::size_t(end - p) >= s.size() && std::memcmp(p, s.data(), s.size()) == 0;
    }
    void skipSpace()
    {
        while (p < end && isSpace(*p))
            ++p;
    }
    // Moves to the next occurrence of s (or the end); true when found.
    bool moveTo(std::string_view s)
    {
        while (p < end && !startsWith(s))
            ++p;
        return p < end;
    }
    // A tag's name as written (entities and all); callers unescape it.
    std::string_view readName()
    {
        const char* start = p;
        while (p < end && !isSpace(*p) && *p != '>')
            ++p;
        return std::string_view(start, std::size_t(p - start));
    }

    std::vector<XmlAttribute> parseAttributes()
    {
        std::vector<XmlAttribute> out;
        while (p < end && *p != '>') {
            skipSpace();
            if (p >= end || *p == '>')
                break;
            const char* nameStart = p;
            while (p < end && !isSpace(*p) && *p != '=' && *p != '>')
                ++p;
            std::string_view attributeName(nameStart, std::size_t(p - nameStart));
            // The byte that ended the name is skipped, whatever it was.
            if (p < end)
                ++p;
            skipSpace();
            if (p < end && *p == '=')
                ++p;
            skipSpace();
            if (p < end && (*p == '"' || *p == '\''))
                ++p;
            const char* valueStart = p;
            while (p < end && *p != '"' && *p != '\'' && *p != '>')
                ++p;
            std::string_view value(valueStart, std::size_t(p - valueStart));
            if (p < end && (*p == '"' || *p == '\''))
                ++p;
            out.push_back(XmlAttribute{UnescapeEntities(attributeName), UnescapeEntities(value)});
        }
        return out;
    }

    // The content of an element up to its closing tag.  Iterative, with an
    // explicit stack of the open elements and their closing tags.  An end tag
    // closes an element when it spells the name as the start tag did (the
    // writer escapes names, so "<a&spc;b>" ends with "</a&spc;b>") or as the
    // name reads unescaped.
    void parseContent(XmlElement* element, std::string_view writtenName)
    {
        struct Open {
            XmlElement* element;
            std::string closing;
            std::string closingUnescaped;
        };
        auto open = [](XmlElement* e, std::string_view written) {
            return Open{e, "</" + std::string(written) + ">", "</" + e->name + ">"};
        };
        std::vector<Open> stack;
        stack.push_back(open(element, writtenName));
        while (!stack.empty()) {
            XmlElement* current = stack.back().element;
            if (!moveTo("<"))
                return;
            const Open& top = stack.back();
            if (startsWith(top.closing) || startsWith(top.closingUnescaped)) {
                p += startsWith(top.closing) ? top.closing.size() : top.closingUnescaped.size();
                stack.pop_back();
                continue;
            }
            if (startsWith("<!--")) {
                p += 4;
                const char* start = p;
                moveTo("-->");
                current->AddChildWithAttributes("", UnescapeEntities(std::string_view(start, std::size_t(p - start))), {},
                                                XmlElement::KindComment);
                if (p < end)
                    p += 3;
                continue;
            }
            if (current->depth + 1 > kMaxDepth) {
                p = end;   // too deep: the rest is not read
                return;
            }
            ++p;
            const std::string_view writtenName = readName();
            std::string childName = UnescapeEntities(writtenName);
            std::vector<XmlAttribute> attributes = parseAttributes();
            std::string childText;
            if (p < end && *p == '>') {
                ++p;
                const char* start = p;
                while (p < end && *p != '<')
                    ++p;
                childText = UnescapeEntities(std::string_view(start, std::size_t(p - start)));
            }
            XmlElement* child =
                current->AddChildWithAttributes(std::move(childName), std::move(childText), std::move(attributes));
            stack.push_back(open(child, writtenName));
        }
    }
};

XmlDocument::XmlDocument() : root(std::make_unique<XmlElement>()) {}

int XmlDocument::Load(const std::string& path)
{
    root = std::make_unique<XmlElement>();
    std::string data;
    if (!platform::readWholeFile(path, data, kMaxFileBytes))
        return 0;
    if (data.empty()) {
        errno = 0;
        return 0;
    }
    Parse(data.data(), data.size());
    return 1;
}

int XmlDocument::Parse(const char* data, std::size_t size)
{
    if (!data || size == 0)
        return 0;
    Parser parser{data, data + size};
    // Leading declarations.
    while (parser.startsWith("<?")) {
        if (!parser.moveTo("?>"))
            return 1;   // an unterminated declaration: nothing more to read
        parser.p += 2;
        parser.skipSpace();
    }
    if (!parser.moveTo("<"))
        return 1;
    ++parser.p;
    const std::string_view writtenName = parser.readName();
    root->name = UnescapeEntities(writtenName);
    root->attributes = parser.parseAttributes();
    parser.parseContent(root.get(), writtenName);
    return 1;
}

void XmlDocument::Serialize(const XmlElement& element, std::string& out)
{
    // Iterative: each element is written in two steps, its start (with text
    // and, for a childless element, its end) and then, after its children,
    // its end.
    struct Step {
        const XmlElement* element;
        bool closing;
    };
    std::vector<Step> steps{{&element, false}};
    while (!steps.empty()) {
        const Step step = steps.back();
        steps.pop_back();
        const XmlElement& e = *step.element;
        const std::size_t indent = std::size_t(e.depth > 0 ? e.depth : 0);
        if (step.closing) {
            out.append(indent, '\t');
            out += "</";
            AppendEscaped(out, e.name);
            out += ">\n";
            continue;
        }
        if (e.kind == XmlElement::KindComment) {
            out.append(indent, '\t');
            out += "<!--";
            AppendEscaped(out, e.text);
            out += "-->\n";
            continue;
        }
        if (e.kind != XmlElement::KindElement)
            continue;
        out.append(indent, '\t');
        out += '<';
        AppendEscaped(out, e.name);
        for (const XmlAttribute& a : e.attributes) {
            out += ' ';
            AppendEscaped(out, a.name);
            out += "=\"";
            AppendEscaped(out, a.value);
            out += '"';
        }
        out += '>';
        AppendEscaped(out, e.text);
        if (e.children.empty()) {
            out += "</";
            AppendEscaped(out, e.name);
            out += ">\n";
            continue;
        }
        out += '\n';
        steps.push_back({&e, true});
        for (auto it = e.children.rbegin(); it != e.children.rend(); ++it)
            steps.push_back({it->get(), false});
    }
}

std::string XmlDocument::ToText() const
{
    std::string out;
    Serialize(*root, out);
    return out;
}

int XmlDocument::Save(const std::string& path) const
{
    const std::string out = ToText();
    // A file is replaced through a temporary file and a rename, so that a
    // failed write never leaves half of it; other targets (devices, pipes)
    // are written directly.
    const bool written = !platform::fileExists(path) || platform::isRegularFile(path)
                             ? platform::writeFileAtomic(path, out)
                             : platform::writeToExisting(path, out);
    return written ? 1 : 0;
}

int XmlDocument::Write(std::FILE* stream) const
{
    WriteElement(root.get(), stream);
    return 1;
}

int XmlDocument::WriteElement(const XmlElement* element, std::FILE* stream)
{
    if (!element || !stream)
        return 0;
    std::string out;
    Serialize(*element, out);
    std::fwrite(out.data(), 1, out.size(), stream);
    return 1;
}
