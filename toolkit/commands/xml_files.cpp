/*
 * Reads, checks and writes XML data files. LoadXmlForImport reads a file under a size bound,
 * decodes it, has CheckXmlText scan the text and compares the root name with the wanted kind; only
 * then does it parse into the caller's document. A refused import returns 0 with the reason in
 * problem, while WriteXmlOutput prints its own message.
 */
#include "toolkit/commands/xml_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "toolkit/core/message_output.h"
#include "toolkit/core/text_convert.h"

namespace {

// Tests the four XML white space characters directly; std::isspace depends on the locale and is
// undefined for negative char values.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Walks the tree with its own stack instead of recursion. The visiting order does not matter, and
// the stored pointers stay valid because only attributes are erased, not elements.
void dropRefIds(XmlElement& root)
{
    std::vector<XmlElement*> pending{&root};
    while (!pending.empty()) {
        XmlElement* e = pending.back();
        pending.pop_back();
        std::erase_if(e->attributes, [](const XmlAttribute& a) { return a.name == "REFID"; });
        for (auto& child : e->children)
            pending.push_back(child.get());
    }
}

struct RootOfKind {
    XmlFileKind kind;
    const char* root;
    const char* what;
};

// The root element each export writes.  A drawing file has none of its
// own: the comment export's file is drawn as it is.
constexpr RootOfKind kRoots[] = {
    {XmlFileKind::DocInfo, "DOCINFO", "a document information file"},
    {XmlFileKind::Bookmarks, "BMK", "a bookmark file"},
    {XmlFileKind::Comments, "annots", "a comment file"},
    {XmlFileKind::Form, "fields", "a form file"},
    {XmlFileKind::ContentIndex, "contents", "a content index"},
    {XmlFileKind::PageSizes, "pages", "a page size file"},
};

// AddToContent has no row in kRoots, so it is the kind that reaches the fallback text.
const char* kindText(XmlFileKind kind)
{
    for (const RootOfKind& r : kRoots)
        if (r.kind == kind)
            return r.what;
    return "a drawing file";
}

// Empty when the root suits the kind, else why not.
std::string rootProblem(const std::string& root, XmlFileKind kind)
{
    for (const RootOfKind& r : kRoots) {
        if (root != r.root)
            continue;
        // A drawing import also takes the root annots. Otherwise a known root must match its kind:
        // BMK given for Comments is refused as that of a bookmark file, not of a comment file.
        if (r.kind == kind || (kind == XmlFileKind::AddToContent && r.kind == XmlFileKind::Comments))
            return {};
        return "its root element is " + root + ", that of " + r.what + ", not of " + kindText(kind);
    }
    // Reached only for a root that is not in the table. Bookmarks insist on BMK; the other kinds
    // accept an unknown name.
    if (kind == XmlFileKind::Bookmarks)
        return "its root element is not BMK";
    return {};
}

} // namespace

// Scans once from tag to tag, keeping the names of the open elements as a stack. A start tag
// pushes its name and an end tag must match the top, so <a><b></a> fails at </a>. The first
// failure ends the scan, and rootName may already be set by then.
int CheckXmlText(const std::string& text, std::string& problem, std::string* rootName)
{
    std::vector<std::string> open;
    int roots = 0;
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto fail = [&](const std::string& why) {
        problem = why;
        return 0;
    };
    long long elements = 0;
    std::size_t textStart = 0;   // where the text since the last tag begins
    while (i < n) {
        if (text[i] != '<') {
            if (open.empty() && !isSpace(text[i]))
                return fail("text outside the root element");
            ++i;
            continue;
        }
        // Measured at each "<". A comment does not move textStart, so its bytes and the text on
        // both sides of it count as one text.
        if (i - textStart > kMaxImportTextBytes)
            return fail("it holds a text of more than " + std::to_string(kMaxImportTextBytes) +
                        " bytes, the most one element may have");
        // Comments must be recognised before the tag code below, which would take "!--" for the
        // start of an element name.
        if (text.compare(i, 4, "<!--") == 0) {
            const std::size_t end = text.find("-->", i + 4);
            if (end == std::string::npos)
                return fail("a comment is not closed");
            if (open.empty())
                return fail("a comment outside the root element");
            i = end + 3;
            continue;
        }
        if (text.compare(i, 2, "<?") == 0) {
            const std::size_t end = text.find("?>", i + 2);
            if (end == std::string::npos || !open.empty() || roots > 0)
                return fail("a declaration that is not closed or not before the root element");
            i = end + 2;
            continue;
        }
        const bool closing = i + 1 < n && text[i + 1] == '/';
        std::size_t p = i + (closing ? 2 : 1);
        const std::size_t nameStart = p;
        while (p < n && !isSpace(text[p]) && text[p] != '>' && text[p] != '<')
            ++p;
        const std::string name = text.substr(nameStart, p - nameStart);
        if (name.empty())
            return fail("a tag without a name");
        // Attributes: up to the ">" outside quotes.
        char quote = 0;
        // A ">" inside quotes does not end the tag: in <a b="x>y"> the scan stops at the last
        // character. A "<" outside quotes means that the tag before it was never closed.
        while (p < n && (quote || text[p] != '>')) {
            if (quote) {
                if (text[p] == quote)
                    quote = 0;
            } else if (text[p] == '"' || text[p] == '\'') {
                quote = text[p];
            } else if (text[p] == '<') {
                return fail("a tag is not closed: " + name);
            }
            ++p;
        }
        if (p >= n)
            return fail("a tag is not closed: " + name);
        // The name is not empty here, so p - 1 still lies inside the tag.
        if (text[p - 1] == '/')
            return fail("an empty-element tag (not written by quillet): " + name);
        if (closing) {
            if (open.empty() || open.back() != name)
                return fail("the end tag " + name + " does not close the open element");
            open.pop_back();
        } else {
            // The stack is empty only at a root's start tag, so roots counts top-level elements;
            // this test has to come before the push.
            if (open.empty() && ++roots > 1)
                return fail("more than one root element");
            if (open.empty() && rootName)
                *rootName = UnescapeEntities(name);
            // Tested before the push, so at most kMaxDepth elements are open at once.
            if (open.size() >= std::size_t(XmlDocument::kMaxDepth))
                return fail("elements nested too deeply");
            if (++elements > kMaxImportElements)
                return fail("it holds more than " + std::to_string(kMaxImportElements) +
                            " elements, the most such a file may have");
            open.push_back(name);
        }
        i = p + 1;
        textStart = i;
    }
    if (!open.empty())
        return fail("the element " + open.back() + " is not closed");
    if (roots == 0)
        return fail("no root element");
    return 1;
}

std::string ReadProblemText(int error, long long limit)
{
    switch (error) {
    case ENOENT:
        return "it does not exist";
    case EISDIR:
        return "it is a folder";
    case EINVAL:
        return "it is not a regular file";
    case EFBIG:
        return "it is larger than " + std::to_string(limit) + " bytes, the most such a file may have";
    case 0:
        return "it cannot be read";
    default:
        return std::string("it cannot be read: ") + std::strerror(error);
    }
}

int LoadXmlForImport(const std::string& path, XmlFileKind kind, XmlDocument& doc, std::string& problem)
{
    std::string text;
    if (path.empty()) {
        problem = "no file named";
        return 0;
    }
    // Cleared so that a read failing without setting errno does not report an older error;
    // ReadProblemText turns 0 into a plain "it cannot be read".
    errno = 0;
    if (!platform::readWholeFile(path, text, XmlDocument::kMaxFileBytes)) {
        problem = ReadProblemText(errno, XmlDocument::kMaxFileBytes);
        return 0;
    }
    if (text.empty()) {
        problem = "it is empty";
        return 0;
    }
    std::string root;
    bool utf8 = false;
    if (!DecodeXmlFileForParse(text, problem, utf8) || !CheckXmlText(text, problem, &root))
        return 0;
    problem = rootProblem(root, kind);
    if (!problem.empty())
        return 0;
    // The document is touched only from here on, so a refused file leaves the caller's document as
    // it was.
    doc.root = std::make_unique<XmlElement>();
    doc.Parse(text.data(), text.size(), utf8);
    dropRefIds(*doc.root);
    return 1;
}

bool ReadFileNamedInXml(const std::string& name, std::string& data)
{
    if (platform::readWholeFile(name, data))
        return true;
    // Saved at once, because the conversion and the second read may change errno and the caller is
    // to see the reason for the name as given.
    const int error = errno;
    const std::string spelt = LocalToUtf8(name);
    if (spelt != name && platform::readWholeFile(spelt, data))
        return true;
    errno = error;
    return false;
}

int WriteXmlOutput(const XmlDocument& doc, const std::string& path)
{
    if (path.empty()) {
        if (WriteStandardOutput(doc.ToText()))
            return 0;
        std::fprintf(MessageOutput(), "cannot write to standard output: %s.\n", std::strerror(errno));
        return -1;
    }
    errno = 0;
    platform::OutputFile file;
    if (!file.open(path) || !file.write(doc.ToText()) || !file.commit()) {
        // The reason is the file object's own text if it has one, else errno; EIO stands in when
        // errno is still 0, since strerror(0) would describe no error.
        std::fprintf(MessageOutput(), "cannot write %s: %s.\n", path.c_str(),
                     file.problem().empty() ? std::strerror(errno ? errno : EIO) : file.problem().c_str());
        return -1;
    }
    return 0;
}
