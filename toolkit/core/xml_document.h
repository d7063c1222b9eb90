#pragma once
// The toolkit's small XML model: elements with attributes, a text and
// children, comments, and an entity set of its own.  The model holds local
// text (text_convert.h).  Files are written in the ANSI code page, with a
// character reference for each character it lacks; a file read is taken in
// the encoding its byte-order mark or declaration names, else in the code
// page.
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct XmlAttribute {
    std::string name;
    std::string value;
};

class XmlElement {
public:
    static constexpr int KindElement = 0;
    static constexpr int KindComment = 1;

    XmlElement() = default;
    XmlElement(const XmlElement&) = delete;
    XmlElement& operator=(const XmlElement&) = delete;

    std::string text;   // the element's text, or a comment's content
    int kind = KindElement;
    int depth = 0;
    int index = -1;
    XmlElement* parent = nullptr;
    std::vector<std::unique_ptr<XmlElement>> children;
    std::vector<XmlAttribute> attributes;
    std::string name;

    XmlElement* AddChild(std::string name, std::string text, int kind = KindElement);
    XmlElement* AddChildInteger(std::string name, long long value, int kind = KindElement);
    // The text is "%f" of the single-precision value (841.89 gives 841.890015).
    XmlElement* AddChildReal(std::string name, float value, int kind = KindElement);
    // Adopts the attributes; the index stays -1 (the reader's way of adding).
    XmlElement* AddChildWithAttributes(std::string name, std::string text,
                                       std::vector<XmlAttribute> attributes, int kind = KindElement);
    void AddAttribute(std::string name, std::string value);
    void AddAttributeInteger(std::string name, long long value);
    // Replaces the first attribute of that name: 1, or 0 when there is none.
    int SetAttribute(std::string_view name, std::string value);
    std::string GetAttribute(std::string_view name) const;
    long long GetAttributeInteger(std::string_view name) const;
    std::string GetText() const { return text; }
    int SetText(std::string value);
    XmlElement* FindChild(std::string_view name) const;
    std::string GetChildText(std::string_view name) const;
    long long GetChildInteger(std::string_view name) const;
    float GetChildReal(std::string_view name) const;
    // Deletes every attribute and child; the name and text stay.
    void Clear();
};

class XmlDocument {
public:
    // Elements nested deeper than this are not read: the parse ends there.
    static constexpr int kMaxDepth = 256;

    XmlDocument();

    std::unique_ptr<XmlElement> root;

    // Files larger than this are not read: 256 MiB.
    static constexpr long long kMaxFileBytes = 256LL << 20;

    // 1 when the whole file was read, 0 when it is not a regular file, cannot
    // be opened, is empty, is larger than kMaxFileBytes, reads short (the
    // root is then empty; errno says why, 0 for an empty file) or cannot be
    // decoded (DecodeXmlFileText; errno EILSEQ).  A pipe or device is never
    // opened.
    int Load(const std::string& path);
    // 0 for no data, else 1; malformed input gives whatever tree it gives.
    // utf8: the bytes are UTF-8 (DecodeXmlFileForParse), whose characters
    // become local text as the texts and names are read.
    int Parse(const char* data, std::size_t size, bool utf8 = false);
    // Writes the whole tree: 1, or 0 (errno set) when it could not be
    // written whole.
    int Save(const std::string& path) const;
    int Write(std::FILE* stream) const;
    // One element with its subtree, indented by its own depth; 0 when either
    // argument is null.
    static int WriteElement(const XmlElement* element, std::FILE* stream);
    static void Serialize(const XmlElement& element, std::string& out);
    std::string ToText() const;

private:
    struct Parser;
};

// The bytes of an XML file as the text the parser reads: a file that starts
// with a byte-order mark (UTF-8, UTF-16 or UTF-32) or declares an encoding
// is decoded from it, each character the code page lacks becoming a
// character reference; a file with neither is in the code page and stays as
// it is.  0, with the reason in problem, when the declared encoding is not
// known, contradicts the mark, or the bytes are not of it.
int DecodeXmlFileText(std::string& text, std::string& problem);
// The same for a file that is parsed at once: a file in any encoding but
// the code page becomes UTF-8 (a UTF-8 file stays as it is) and utf8 is
// set; the parser makes local text of each text it reads.  So the file is
// decoded once and no copy of it in the reference form is made.
int DecodeXmlFileForParse(std::string& text, std::string& problem, bool& utf8);

std::string EscapeEntities(std::string_view bytes);
// Appends the escaped bytes to out.
void AppendEscaped(std::string& out, std::string_view bytes);
std::string UnescapeEntities(std::string_view bytes);
// With utf8, the bytes are UTF-8 and each of their characters is appended as
// local text.
std::string UnescapeEntities(std::string_view bytes, bool utf8);
