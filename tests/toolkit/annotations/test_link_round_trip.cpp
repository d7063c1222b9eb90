// Links through getcomment and writecomment: the border that viewers draw
// and the values of actions given by reference come back as the file had
// them, read back by pikepdf.
#include <gtest/gtest.h>

#include "tests/toolkit/annotations/comment_run.h"
#include "tests/toolkit/annotations/export_fixture.h"

namespace {

// Per link of page 1: its border width as a viewer takes it (BS's W, else
// the Border's third number, else 1), then its URI or the name of its
// Named action, or the page its destination names.
const char* const kLinkSummary =
    "import pikepdf, sys\n"
    "pdf = pikepdf.open(sys.argv[1])\n"
    "pages = [p.obj.objgen for p in pdf.pages]\n"
    "for a in pdf.pages[0].get('/Annots', []):\n"
    "    if a.get('/Subtype') != '/Link':\n"
    "        continue\n"
    "    if '/BS' in a:\n"
    "        w = float(a.BS.get('/W', 1))\n"
    "    elif '/Border' in a:\n"
    "        w = float(a.Border[2])\n"
    "    else:\n"
    "        w = 1.0\n"
    "    if '/A' in a and a.A.S == '/URI':\n"
    "        to = 'uri ' + str(a.A.URI)\n"
    "    elif '/A' in a and a.A.S == '/Named':\n"
    "        to = 'named ' + str(a.A.N)\n"
    "    elif '/Dest' in a:\n"
    "        to = 'page %d' % (pages.index(a.Dest[0].objgen) + 1)\n"
    "    else:\n"
    "        to = 'none'\n"
    "    print('%g %s' % (w, to))\n";

} // namespace

TEST_F(CommentRun, LinksKeepTheirBorderAndTheValuesTheirActionsNameByReference)
{
    struct Case {
        const char* link;       // entries of the Link besides Type, Subtype and Rect
        const char* expected;   // the line of the summary after the round trip
    } const cases[] = {
        {"/Border [0 0 0] /A << /S /URI /URI 20 0 R >>", "0 uri http://example.org/a"},
        {"/Border [0 0 0] /Dest [3 0 R /Fit]", "0 page 1"},
        {"/Dest [3 0 R /Fit]", "0 page 1"},
        {"/Border [0 0 3] /A << /S /Named /N 21 0 R >>", "3 named /NextPage"},
        {"/BS << /W 2 /S /D /D [3 3] >> /A 22 0 R", "2 uri http://e.org"},
    };
    std::vector<std::string> bodies;
    std::string annots;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const int y = 700 - 40 * int(i);
        bodies.push_back("<< /Type /Annot /Subtype /Link /Rect [72 " + std::to_string(y) + " 200 " +
                         std::to_string(y + 20) + "] " + cases[i].link + " >>");
        annots += std::to_string(4 + i) + " 0 R ";
    }
    bodies.resize(16, "null");   // objects 4 to 19
    bodies.push_back("(http://example.org/a)");
    bodies.push_back("/NextPage");
    bodies.push_back("<< /S /URI /URI 23 0 R >>");
    bodies.push_back("<FEFF0068007400740070003A002F002F0065002E006F00720067>");
    const std::string pdf = write("links.pdf", PagesPdf({"/Annots [" + annots + "]"}, bodies));
    const std::string blank = write("blank.pdf", PagesPdf({""}, {}));

    const ChildRun exported = quilletRun({"-in", pdf, "-getcomment", dir / "links.xml"});
    ASSERT_EQ(exported.exitCode, 0) << exported.output;
    const std::string xml = fixtures::readFile(dir / "links.xml");
    EXPECT_EQ(xml.find(" R\""), std::string::npos) << xml;
    const std::string out = dir / "out.pdf";
    const ChildRun imported = writeComment(blank, dir / "links.xml", out);
    ASSERT_EQ(imported.exitCode, 0) << imported.output;
    EXPECT_TRUE(QpdfCheck(out));
    std::string expected;
    for (const Case& c : cases)
        expected += std::string(c.expected) + "\n";
    EXPECT_EQ(tool({"/usr/bin/python3", "-c", kLinkSummary, out}), expected) << xml;
}
