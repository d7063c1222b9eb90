#include "toolkit/core/xml_document.h"

#include <array>
#include <cstdint>
#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/text.h"
#include "toolkit/core/number_text.h"
#include "toolkit/core/text_convert.h"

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
        plain = i + 1;
        // A character reference of local text is a character the code page
        // lacks, written as the reference, or one it has (an "&" before a
        // "#"), written as that byte would be.
        char32_t c = 0;
        const std::size_t reference = bytes[i] == '&' ? CharacterReferenceAt(bytes.substr(i), c) : 0;
        if (reference == 0) {
            out.append(kEntities[entry - 1].name);
            continue;
        }
        plain = i + reference;
        i = plain - 1;
        const int b = CodePageByte(c);
        if (b < 0) {
            bool bareAmpersand = false;
            AppendLocalCharacter(out, c, bareAmpersand);
        } else if (const unsigned char e = kIndex[std::size_t(b)]) {
            out.append(kEntities[e - 1].name);
        } else {
            out.push_back(static_cast<char>(b));
        }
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

namespace {

// The character of the UTF-8 sequence at bytes[i] and its length; 0 for
// bytes that begin none.
std::size_t utf8At(std::string_view bytes, std::size_t i, char32_t& c)
{
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    const std::size_t n = b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 && b < 0xF0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    if (n == 0 || i + n > bytes.size())
        return 0;
    std::uint32_t v = b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const unsigned char t = static_cast<unsigned char>(bytes[i + k]);
        if ((t & 0xC0) != 0x80)
            return 0;
        v = v << 6 | (t & 0x3F);
    }
    static constexpr std::uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < kLeast[n] || v > 0x10FFFF || (v >= 0xD800 && v < 0xE000))
        return 0;
    c = char32_t(v);
    return n;
}

} // namespace

std::string UnescapeEntities(std::string_view bytes)
{
    return UnescapeEntities(bytes, false);
}

std::string UnescapeEntities(std::string_view bytes, bool utf8)
{
    std::string out;
    out.reserve(bytes.size());
    bool bareAmpersand = false;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const char c = bytes[i];
        if (utf8 && static_cast<unsigned char>(c) >= 0x80) {
            char32_t character = 0;
            if (const std::size_t n = utf8At(bytes, i, character)) {
                AppendLocalCharacter(out, character, bareAmpersand);
                i += n;
                continue;
            }
        }
        if (c == '&') {
            bool matched = false;
            for (const Entity& e : kEntities)
                if (bytes.substr(i, e.name.size()) == e.name) {
                    AppendLocalCharacter(out, static_cast<unsigned char>(e.c), bareAmpersand);
                    i += e.name.size();
                    matched = true;
                    break;
                }
            if (matched)
                continue;
            char32_t value = 0;
            if (const std::size_t n = CharacterReferenceAt(bytes.substr(i), value)) {
                AppendLocalCharacter(out, value, bareAmpersand);
                i += n;
                continue;
            }
        }
        // A byte of the file is the code page's character.
        if (c == '#' && bareAmpersand) {
            out.pop_back();
            out += "&#x26;";
        }
        out.push_back(c);
        bareAmpersand = c == '&';
        ++i;
    }
    return out;
}

namespace {

enum class FileEncoding { CodePage, Utf8, Utf16Le, Utf16Be, Utf32Le, Utf32Be, Other };

// The value of the encoding pseudo-attribute of an XML declaration at the
// start of the text (after white space), as written; "" when there is none.
std::string declaredEncoding(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    if (text.substr(i, 5) != "<?xml" || i + 5 >= text.size() || !isSpace(text[i + 5]))
        return {};
    const std::size_t end = text.find("?>", i);
    const std::string_view declaration = text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
    for (std::size_t at = declaration.find("encoding"); at != std::string_view::npos;
         at = declaration.find("encoding", at + 8)) {
        std::size_t p = at + 8;
        while (p < declaration.size() && isSpace(declaration[p]))
            ++p;
        if (p >= declaration.size() || declaration[p] != '=')
            continue;
        ++p;
        while (p < declaration.size() && isSpace(declaration[p]))
            ++p;
        if (p >= declaration.size() || (declaration[p] != '"' && declaration[p] != '\''))
            continue;
        const std::size_t close = declaration.find(declaration[p], p + 1);
        if (close == std::string_view::npos)
            return std::string(declaration.substr(p + 1));
        return std::string(declaration.substr(p + 1, close - p - 1));
    }
    return {};
}

FileEncoding encodingNamed(const std::string& name)
{
    const std::string n = AsciiUpper(name);
    for (const char* page : {"WINDOWS-1252", "CP1252", "X-CP1252", "ISO-8859-1", "ISO8859-1", "ISO_8859-1",
                             "LATIN1", "LATIN-1", "L1", "US-ASCII", "ASCII"})
        if (n == page)
            return FileEncoding::CodePage;   // Latin-1 and ASCII files are read as their superset
    if (n == "UTF-8" || n == "UTF8")
        return FileEncoding::Utf8;
    if (n == "UTF-16" || n == "UTF16" || n == "UTF-16LE" || n == "UTF-16BE" || n == "UCS-2")
        return FileEncoding::Utf16Le;   // a family: the mark tells which
    if (n == "UTF-32" || n == "UTF32" || n == "UTF-32LE" || n == "UTF-32BE" || n == "UCS-4")
        return FileEncoding::Utf32Le;
    return FileEncoding::Other;
}

const char* iconvName(FileEncoding e)
{
    switch (e) {
    case FileEncoding::Utf8: return "UTF-8";
    case FileEncoding::Utf16Le: return "UTF-16LE";
    case FileEncoding::Utf16Be: return "UTF-16BE";
    case FileEncoding::Utf32Le: return "UTF-32LE";
    case FileEncoding::Utf32Be: return "UTF-32BE";
    default: return "";
    }
}

bool isWide(FileEncoding e)
{
    return e == FileEncoding::Utf16Le || e == FileEncoding::Utf16Be || e == FileEncoding::Utf32Le ||
           e == FileEncoding::Utf32Be;
}

} // namespace

namespace {

// DecodeXmlFileText, or with toUtf8 the same into UTF-8 (utf8 set) for a
// file of any encoding but the code page: a UTF-8 file stays as it is.
int decodeXmlFile(std::string& text, std::string& problem, bool toUtf8, bool& utf8)
{
    utf8 = false;
    auto starts = [&](std::string_view bytes) { return std::string_view(text).substr(0, bytes.size()) == bytes; };
    struct Mark {
        std::string_view bytes;
        FileEncoding encoding;
        std::size_t length;   // 0: no mark, the first character tells
    } const marks[] = {
        {"\xEF\xBB\xBF", FileEncoding::Utf8, 3},
        {std::string_view("\xFF\xFE\0\0", 4), FileEncoding::Utf32Le, 4},
        {std::string_view("\0\0\xFE\xFF", 4), FileEncoding::Utf32Be, 4},
        {"\xFF\xFE", FileEncoding::Utf16Le, 2},
        {"\xFE\xFF", FileEncoding::Utf16Be, 2},
        {std::string_view("<\0", 2), FileEncoding::Utf16Le, 0},
        {std::string_view("\0<", 2), FileEncoding::Utf16Be, 0},
    };
    FileEncoding encoding = FileEncoding::CodePage;
    std::size_t skip = 0;
    std::string source;   // why the file is read in its encoding, for a message
    for (const Mark& m : marks)
        if (starts(m.bytes)) {
            encoding = m.encoding;
            skip = m.length;
            source = m.length ? "as its byte-order mark says" : "as its first bytes say";
            break;
        }
    std::string name;   // the encoding an 8-bit file declares
    if (!isWide(encoding)) {
        name = declaredEncoding(std::string_view(text).substr(skip));
        const FileEncoding declared = name.empty() ? encoding : encodingNamed(name);
        if (skip && declared != FileEncoding::Utf8) {
            problem = "it starts with a UTF-8 byte-order mark but declares the encoding " + name;
            return 0;
        }
        if (isWide(declared)) {
            problem = "it declares the encoding " + name + " but its bytes are not of it";
            return 0;
        }
        if (declared == FileEncoding::CodePage)
            return 1;
        encoding = declared;
        if (source.empty())
            source = "as it declares";
    }
    const std::string from = encoding == FileEncoding::Other ? name : std::string(iconvName(encoding));
    // A UTF-8 file is only checked; any other is decoded once, into the
    // form the parser reads.  A character beyond the code page takes up to
    // three bytes in UTF-8 (at most one and a half times its UTF-16 form),
    // eight or more as a reference.
    const bool keep = toUtf8 && encoding == FileEncoding::Utf8;
    std::string out;
    if (!keep)
        out.reserve(toUtf8 ? (text.size() - skip) / 2 * 3 + 16 : text.size() + text.size() / 4);
    std::size_t bad = 0;
    const platform::DecodeResult result = platform::decodeCharacters(
        std::string_view(text).substr(skip), from,
        [&out, keep, toUtf8](std::u32string_view characters) {
            if (keep)
                return;
            if (toUtf8) {
                for (char32_t c : characters)
                    AppendUtf8(out, c);
                return;
            }
            // Markup and all: a character the code page lacks becomes a
            // reference, which the parser reads back as that character.
            for (char32_t c : characters) {
                if (const int b = CodePageByte(c); b >= 0) {
                    out.push_back(static_cast<char>(b));
                } else {
                    bool bareAmpersand = false;
                    AppendLocalCharacter(out, c, bareAmpersand);
                }
            }
        },
        bad);
    if (result == platform::DecodeResult::Unknown) {
        problem = "it declares the encoding " + name + ", which is not known";
        return 0;
    }
    if (result == platform::DecodeResult::Invalid) {
        problem = "its bytes from offset " + FormatInteger(static_cast<long long>(bad + skip)) + " on are not " + from +
                  ", " + source;
        return 0;
    }
    if (keep) {
        text.erase(0, skip);
        utf8 = true;
        return 1;
    }
    if (isWide(encoding)) {
        // A wide file's declaration can be read once the file is decoded.
        const std::string wideName = declaredEncoding(out);
        const bool utf16 = encoding == FileEncoding::Utf16Le || encoding == FileEncoding::Utf16Be;
        if (!wideName.empty() && encodingNamed(wideName) != (utf16 ? FileEncoding::Utf16Le : FileEncoding::Utf32Le)) {
            problem = "it is " + from + " (" + source.substr(3) + ") but declares the encoding " + wideName;
            return 0;
        }
    }
    text = std::move(out);
    utf8 = toUtf8;
    return 1;
}

} // namespace

int DecodeXmlFileText(std::string& text, std::string& problem)
{
    bool utf8 = false;
    return decodeXmlFile(text, problem, false, utf8);
}

int DecodeXmlFileForParse(std::string& text, std::string& problem, bool& utf8)
{
    return decodeXmlFile(text, problem, true, utf8);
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
    bool utf8 = false;   // the bytes are UTF-8, not the code page's

    std::string unescape(std::string_view bytes) const { return UnescapeEntities(bytes, utf8); }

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
            out.push_back(XmlAttribute{unescape(attributeName), unescape(value)});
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
                current->AddChildWithAttributes("", unescape(std::string_view(start, std::size_t(p - start))), {},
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
            std::string childName = unescape(writtenName);
            std::vector<XmlAttribute> attributes = parseAttributes();
            std::string childText;
            if (p < end && *p == '>') {
                ++p;
                const char* start = p;
                while (p < end && *p != '<')
                    ++p;
                childText = unescape(std::string_view(start, std::size_t(p - start)));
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
    std::string problem;
    if (!DecodeXmlFileText(data, problem)) {
        errno = EILSEQ;
        return 0;
    }
    Parse(data.data(), data.size());
    return 1;
}

int XmlDocument::Parse(const char* data, std::size_t size, bool utf8)
{
    if (!data || size == 0)
        return 0;
    Parser parser{data, data + size, utf8};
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
    root->name = parser.unescape(writtenName);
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
