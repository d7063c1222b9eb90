// The toolkit's XML model: entities, reading, writing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "toolkit/core/xml_document.h"

namespace {

XmlDocument parse(const std::string& s)
{
    XmlDocument d;
    d.Parse(s.data(), s.size());
    return d;
}

// Names, attributes and the texts of elements without children, nested as
// the tree is (an element with children reads its indentation as text).
std::string shape(const XmlElement& e)
{
    std::string out = "<" + e.name;
    for (const XmlAttribute& a : e.attributes)
        out += " " + a.name + "=" + a.value;
    out += ">";
    if (e.children.empty())
        out += e.text;
    for (const auto& child : e.children)
        out += shape(*child);
    return out + "</>";
}

std::string tempPath()
{
    char path[] = "/tmp/quillet_xml_XXXXXX";
    const int fd = mkstemp(path);
    close(fd);
    return path;
}

} // namespace

TEST(XmlEntities, EscapeAndUnescapeRestoreBytes)
{
    const std::string all = "a b<c>d\"e'f\rg\nh\ti=j&k\xE9";
    const std::string escaped = EscapeEntities(all);
    EXPECT_EQ(escaped, "a&spc;b&lt;c&gt;d&quot;e&slqt;f&lf;g&cr;h&tab;i&eq;j&&;k\xE9");
    EXPECT_EQ(UnescapeEntities(escaped), all);
    // Standard entities this format does not know stay as they are.
    EXPECT_EQ(UnescapeEntities("&amp;&apos;&x"), "&amp;&apos;&x");
}

// Characters the code page lacks travel as character references; a
// reference of either form reads back as its character, and an "&" before a
// "#" stays itself through a round trip.
TEST(XmlEntities, CharacterReferences)
{
    const std::pair<std::string, std::string> written[] = {
        // local text, as the file holds it
        {"&#x4E2D;&#x6587; &#x3A9;", "&#x4E2D;&#x6587;&spc;&#x3A9;"},
        {"&#x1F600;", "&#x1F600;"},
        {"&#x26;#x41;", "&&;#x41;"},
        {"a&b", "a&&;b"},
        {"caf\xE9", "caf\xE9"},
    };
    for (const auto& [local, file] : written) {
        EXPECT_EQ(EscapeEntities(local), file) << local;
        EXPECT_EQ(UnescapeEntities(file), local) << file;
    }
    const std::pair<std::string, std::string> read[] = {
        // as a file may hold it, local text
        {"&#20013;&#x4e2d;&#X4E2D;", "&#x4E2D;&#x4E2D;&#x4E2D;"},
        {"&#233;&#xE9;&#60;&#x3C;", "\xE9\xE9<<"},
        {"&#x20AC;", "\x80"},
        {"&#38;#x41;", "&#x26;#x41;"},
        {"&&;#", "&#x26;#"},
        {"&#x26;&#x23;", "&#x26;#"},
        {"&#;&#x110000;&#0;", "&#x26;#;&#x26;#x110000;&#x26;#0;"},   // no characters: kept as written
        {"&amp;#", "&amp;#"},
    };
    for (const auto& [file, local] : read)
        EXPECT_EQ(UnescapeEntities(file), local) << file;
    // Whatever a document holds comes back from its file.
    XmlDocument d;
    d.root->name = "DOCINFO";
    d.root->AddChild("Title", "&#x4E2D;&#x6587; &#x3A9;&#x3BC;&#x3AD;&#x3B3;&#x3B1; &#x26;#x4E2D; \xE9")
        ->AddAttribute("&#x4F5C;", "&#x41F;&#x440;");
    const std::string text = d.ToText();
    const XmlDocument back = parse(text);
    EXPECT_EQ(shape(*back.root), shape(*d.root)) << text;
}

// A file is read in the encoding its byte-order mark or declaration names;
// one that names none is in the code page.
TEST(XmlDocument, DecodesTheEncodingAFileNames)
{
    const std::string body = "<r>Jos\xC3\xA9 \xE4\xB8\xAD</r>";   // UTF-8
    auto utf16 = [](const std::string& ascii, bool little) {
        std::string out;
        for (char c : ascii) {
            out.push_back(little ? c : '\0');
            out.push_back(little ? '\0' : c);
        }
        return out;
    };
    const std::string wideLe = utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r>a", true) + "\x2D\x4E" +
                               utf16("</r>", true);
    const std::string wideBe = utf16("<r>a", false) + "\x4E\x2D" + utf16("</r>", false);
    const struct {
        std::string file;
        std::string text;   // "" when refused
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + body,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>Jos\xE9 &#x4E2D;</r>"},
        {"<?xml version='1.0' encoding = 'utf-8' ?>" + body, "<?xml version='1.0' encoding = 'utf-8' ?><r>Jos\xE9 &#x4E2D;</r>"},
        {"\xEF\xBB\xBF" + body, "<r>Jos\xE9 &#x4E2D;</r>"},
        {"\xFF\xFE" + wideLe, "<?xml version=\"1.0\" encoding=\"UTF-16\"?><r>a&#x4E2D;</r>"},
        {"\xFE\xFF" + wideBe, "<r>a&#x4E2D;</r>"},
        {wideBe, "<r>a&#x4E2D;</r>"},   // no mark: the first character tells
        // Nothing declared: the code page, byte for byte.
        {body, body},
        {"<?xml version=\"1.0\"?>" + body, "<?xml version=\"1.0\"?>" + body},
        {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>\xE9\x80</r>", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><r>\xE9\x80</r>"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xE9</r>", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xE9</r>"},
        // Other encodings that iconv knows.
        {"<?xml version=\"1.0\" encoding=\"KOI8-R\"?><r>\xF0\xD2</r>", "<?xml version=\"1.0\" encoding=\"KOI8-R\"?><r>&#x41F;&#x440;</r>"},
        {"<?xml version=\"1.0\" encoding=\"GBK\"?><r>\xD6\xD0</r>", "<?xml version=\"1.0\" encoding=\"GBK\"?><r>&#x4E2D;</r>"},
        // Refused.
        {"<?xml version=\"1.0\" encoding=\"no-such-code\"?><r></r>", ""},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><r>Jos\xE9</r>", ""},
        {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r></r>", ""},
        {"\xFF\xFE" + utf16("<?xml version=\"1.0\" encoding=\"UTF-8\"?><r></r>", true), ""},
        {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><r></r>", ""},
        {std::string("\xFF\xFE<\0r\0>\0\x00\xD8", 10), ""},   // a lone surrogate
    };
    for (const auto& c : cases) {
        std::string text = c.file;
        std::string problem;
        const int ok = DecodeXmlFileText(text, problem);
        EXPECT_EQ(ok, c.text.empty() ? 0 : 1) << c.file << ": " << problem;
        if (ok) {
            EXPECT_EQ(text, c.text) << c.file;
        } else {
            EXPECT_FALSE(problem.empty()) << c.file;
        }
    }
    std::string problem, text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>ab\xE9</r>";
    EXPECT_EQ(DecodeXmlFileText(text, problem), 0);
    EXPECT_EQ(problem, "its bytes from offset 44 on are not UTF-8, as it declares");
    text = "<?xml version=\"1.0\" encoding=\"x-unknown\"?><r></r>";
    EXPECT_EQ(DecodeXmlFileText(text, problem), 0);
    EXPECT_EQ(problem, "it declares the encoding x-unknown, which is not known");
    // Load decodes too.
    const std::string path = tempPath();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs("\xEF\xBB\xBF<r><t>Jos\xC3\xA9 \xE4\xB8\xAD</t></r>", f);
    std::fclose(f);
    XmlDocument d;
    EXPECT_EQ(d.Load(path), 1);
    unlink(path.c_str());
    EXPECT_EQ(d.root->GetChildText("t"), "Jos\xE9 &#x4E2D;");
}

// For a parse, a file beyond the code page is decoded once into UTF-8 (a
// UTF-8 file is taken as it is), not into the reference form, which takes
// eight bytes for each character the code page lacks; the parser makes the
// same local text of it.
TEST(XmlDocument, DecodesForTheParseIntoUtf8)
{
    auto le = [](std::u16string_view units) {
        std::string out("\xFF\xFE", 2);
        for (char16_t u : units) {
            out.push_back(char(u & 0xFF));
            out.push_back(char(u >> 8));
        }
        return out;
    };
    std::u16string wide = u"<r><t a='\u00E9\u4E2D'>";
    for (int i = 0; i < 1000; ++i)
        wide += u"\u4E2D\u6587";
    wide += u"&#x41;&\U0001F600#</t><u>Jos\u00E9</u></r>";
    const struct {
        std::string file;
        bool utf8;
        std::size_t most;   // the decoded form's size at most
    } cases[] = {
        {le(wide), true, 3 * 2003 + 60},
        {"\xEF\xBB\xBF<r><t a='\xC3\xA9\xE4\xB8\xAD'>" + std::string("\xE4\xB8\xAD\xE6\x96\x87") +
             "&#x41;&\xF0\x9F\x98\x80#</t><u>Jos\xC3\xA9</u></r>",
         true, 0},
        {"<?xml version=\"1.0\" encoding=\"GBK\"?><r><t a='\xD6\xD0'>\xD6\xD0</t><u>Jos</u></r>", true, 0},
        {"<r><t a='\xE9'>&#x4E2D;</t><u>Jos\xE9</u></r>", false, 0},
    };
    for (const auto& c : cases) {
        std::string text = c.file, problem;
        bool utf8 = !c.utf8;
        ASSERT_EQ(DecodeXmlFileForParse(text, problem, utf8), 1) << problem;
        EXPECT_EQ(utf8, c.utf8);
        if (c.most) {
            EXPECT_LE(text.size(), c.most);
            EXPECT_EQ(text.find("&#x4E2D;"), std::string::npos);
            EXPECT_EQ(text.substr(0, 14), "<r><t a='\xC3\xA9\xE4\xB8\xAD");
        }
        if (c.file[0] == '\xEF')
            EXPECT_EQ(text, c.file.substr(3));
        XmlDocument doc;
        doc.Parse(text.data(), text.size(), utf8);
        ASSERT_EQ(doc.root->children.size(), 2u);
        const XmlElement& t = *doc.root->children[0];
        EXPECT_EQ(t.GetAttribute("a"), c.file[0] == '<' && c.file[1] == '?' ? "&#x4E2D;" : c.utf8 ? "\xE9&#x4E2D;" : "\xE9");
        if (c.most) {
            std::string expected;
            for (int i = 0; i < 1000; ++i)
                expected += "&#x4E2D;&#x6587;";
            EXPECT_TRUE(t.text == expected + "A&&#x1F600;#") << t.text.substr(t.text.size() - 30);
        }
        EXPECT_EQ(doc.root->children[1]->text, c.file.find("GBK") != std::string::npos ? "Jos" : "Jos\xE9");
    }
    // What the parse refuses as UTF-16 or UTF-8 it still refuses.
    for (std::string bad : {le(u"<r>\xD800</r>"), std::string("\xEF\xBB\xBF<r>\xE9</r>")}) {
        std::string problem;
        bool utf8 = false;
        EXPECT_EQ(DecodeXmlFileForParse(bad, problem, utf8), 0);
        EXPECT_NE(problem.find("are not UTF-"), std::string::npos) << problem;
    }
}

TEST(XmlDocument, WritesTheExactLayoutAndReadsItBack)
{
    XmlDocument d;
    d.root->name = "pages";
    XmlElement* page = d.root->AddChild("page", "");
    page->AddAttributeInteger("number", 1);
    page->AddChildReal("width", 841.89f);
    page->AddChildInteger("rotate", -90);
    XmlElement* note = d.root->AddChild("note", "two words & \"more\"");
    note->AddAttribute("a b", "x=y");
    EXPECT_EQ(page->index, 0);
    EXPECT_EQ(note->index, 1);
    EXPECT_EQ(page->FindChild("width")->depth, 2);

    const std::string expected =
        "<pages>\n"
        "\t<page number=\"1\">\n"
        "\t\t<width>841.890015</width>\n"
        "\t\t<rotate>-90</rotate>\n"
        "\t</page>\n"
        "\t<note a&spc;b=\"x&eq;y\">two&spc;words&spc;&&;&spc;&quot;more&quot;</note>\n"
        "</pages>\n";
    EXPECT_EQ(d.ToText(), expected);

    const std::string path = tempPath();
    EXPECT_EQ(d.Save(path), 1);
    XmlDocument back;
    ASSERT_EQ(back.Load(path), 1);
    unlink(path.c_str());
    EXPECT_EQ(back.root->name, "pages");
    const XmlElement* p = back.root->FindChild("page");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->GetAttributeInteger("number"), 1);
    EXPECT_EQ(p->GetChildText("width"), "841.890015");
    EXPECT_FLOAT_EQ(p->GetChildReal("width"), 841.89f);
    EXPECT_EQ(p->GetChildInteger("rotate"), -90);
    EXPECT_EQ(p->text, "\n\t\t");   // an element with children keeps the line break and indentation
    EXPECT_EQ(p->index, -1);
    const XmlElement* n = back.root->FindChild("note");
    ASSERT_TRUE(n);
    EXPECT_EQ(n->text, "two words & \"more\"");
    EXPECT_EQ(n->GetAttribute("a b"), "x=y");
}

// Names that the writer escapes close where the writer closes them, so the
// elements after them stay siblings, whichever place such a name takes.
TEST(XmlDocument, EscapedNamesReadBackInEveryPosition)
{
    const std::vector<std::string> names = {"plain", "My Key", "a<b>", "q\"'", "x=y&z", "tab\there"};
    for (const std::string& special : names) {
        XmlDocument d;
        d.root->name = special;   // the root itself
        d.root->AddChild(special, "first");
        d.root->AddChild("middle", "m")->AddAttribute(special, special);
        XmlElement* parent = d.root->AddChild(special, "");
        parent->AddChild(special, "nested first");
        parent->AddChild("inner", "i");
        parent->AddChild(special, "nested last");
        d.root->AddChild("after", "a");
        d.root->AddChild(special, "last");
        const XmlDocument back = parse(d.ToText());
        EXPECT_EQ(shape(*back.root), shape(*d.root)) << special;
        ASSERT_EQ(back.root->children.size(), 5u) << special;
        EXPECT_EQ(back.root->name, special);
        EXPECT_EQ(back.root->children[4]->name, special);
        EXPECT_EQ(back.root->children[4]->text, "last");
        EXPECT_EQ(back.root->children[2]->children.size(), 3u) << special;
    }
    // An end tag that spells the name unescaped closes the element too.
    const XmlDocument loose = parse("<r><My&spc;Key>v</My Key><next>n</next></r>");
    ASSERT_EQ(loose.root->children.size(), 2u);
    EXPECT_EQ(loose.root->children[0]->name, "My Key");
    EXPECT_EQ(loose.root->GetChildText("next"), "n");
}

TEST(XmlDocument, ReadsDeclarationsQuotesAndComments)
{
    const XmlDocument d = parse(
        "<?xml version=\"1.0\"?>\r\n<?other?>\n"
        "<root a='1'>"
        "<x one = \"2\" two='3' three=4 five>text&amp;</x>"
        "<!-- a&spc;comment -->"
        "<y></y>"
        "</root>");
    EXPECT_EQ(d.root->name, "root");
    EXPECT_EQ(d.root->GetAttribute("a"), "1");
    const XmlElement* x = d.root->FindChild("x");
    ASSERT_TRUE(x);
    EXPECT_EQ(x->GetAttribute("one"), "2");
    EXPECT_EQ(x->GetAttribute("two"), "3");
    // An unquoted value runs to the next quote or ">": blanks and the next name included.
    EXPECT_EQ(x->GetAttribute("three"), "4 five");
    EXPECT_EQ(x->text, "text&amp;");
    ASSERT_EQ(d.root->children.size(), 3u);
    const XmlElement* comment = d.root->children[1].get();
    EXPECT_EQ(comment->kind, XmlElement::KindComment);
    EXPECT_EQ(comment->name, "");
    EXPECT_EQ(comment->text, " a comment ");
    std::string out;
    XmlDocument::Serialize(*comment, out);
    EXPECT_EQ(out, "\t<!--&spc;a&spc;comment&spc;-->\n");
    EXPECT_EQ(d.root->GetAttributeInteger("missing"), 0);
    EXPECT_EQ(d.root->GetChildText("missing"), "");
}

TEST(XmlDocument, MalformedInputNeverFails)
{
    // A missing end tag nests what follows; another end tag reads as a child.
    XmlDocument d = parse("<r><a><b>1</b></c></r>");
    const XmlElement* a = d.root->FindChild("a");
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->FindChild("b"));
    EXPECT_TRUE(a->FindChild("/c"));

    for (const std::string& s : {std::string("<?xml"), std::string("<"), std::string("<r a='"),
                                 std::string("<r><!-- open"), std::string("no tags"), std::string("<r><a b")}) {
        XmlDocument bad;
        EXPECT_EQ(bad.Parse(s.data(), s.size()), 1) << s;
    }
    XmlDocument empty;
    EXPECT_EQ(empty.Parse(nullptr, 0), 0);

    // Deep nesting stops at the depth limit instead of exhausting the stack.
    std::string deep;
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";
    XmlDocument nested = parse(deep);
    int depth = 0;
    for (const XmlElement* e = nested.root.get(); !e->children.empty(); e = e->children[0].get())
        ++depth;
    EXPECT_EQ(depth, XmlDocument::kMaxDepth);
    EXPECT_FALSE(nested.ToText().empty());
}

TEST(XmlDocument, LoadFailuresAndElementEdits)
{
    XmlDocument d;
    d.root->name = "old";
    EXPECT_EQ(d.Load("/nonexistent/dir/file.xml"), 0);
    EXPECT_EQ(d.root->name, "");
    const std::string path = tempPath();   // empty file
    EXPECT_EQ(d.Load(path), 0);
    unlink(path.c_str());

    XmlElement e;
    e.name = "n";
    e.text = "t";
    e.AddAttribute("k", "1");
    e.AddAttribute("k", "2");
    EXPECT_EQ(e.GetAttribute("k"), "1");
    EXPECT_EQ(e.SetAttribute("k", "3"), 1);
    EXPECT_EQ(e.GetAttribute("k"), "3");
    EXPECT_EQ(e.SetAttribute("none", "x"), 0);
    EXPECT_EQ(e.attributes.size(), 2u);
    e.AddChild("c", "");
    e.Clear();
    EXPECT_TRUE(e.children.empty());
    EXPECT_TRUE(e.attributes.empty());
    EXPECT_EQ(e.name, "n");
    EXPECT_EQ(e.text, "t");
    EXPECT_EQ(XmlDocument::WriteElement(nullptr, stdout), 0);
}

TEST(XmlDocument, SaveReplacesWholeFilesAndWritesDevices)
{
    XmlDocument d;
    d.root->name = "r";
    const std::string path = tempPath();
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fputs("old content that is longer than the new one", f);
        std::fclose(f);
    }
    EXPECT_EQ(d.Save(path), 1);
    XmlDocument back;
    EXPECT_EQ(back.Load(path), 1);
    EXPECT_EQ(back.ToText(), "<r></r>\n");
    unlink(path.c_str());
    EXPECT_EQ(d.Save("/dev/null"), 1);
    // A file that cannot be written, or a device that takes nothing, is said.
    errno = 0;
    EXPECT_EQ(d.Save("/nonexistent/dir/x.xml"), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(d.Save("/dev/full"), 0);
    EXPECT_EQ(errno, ENOSPC);
}
