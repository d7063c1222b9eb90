// getbookmark and setbookmark run through quillet: the bookmark XML, the
// outline that comes back, actions with their side file, bad input.
#include <gtest/gtest.h>

#include "tests/toolkit/commands/command_run.h"
#include "tests/toolkit/commands/outline_fixture.h"

namespace {

using fixtures::readFile;
using fixtures::writeFile;

class BookmarkRun : public CommandRun {
protected:
    std::string exportXml(const std::string& pdf, const std::string& xml)
    {
        const ChildRun r = quillet({"-in", pdf, "-getbookmark", xml});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return readFile(xml);
    }
};

// The toolkit's entities mapped to XML ones, so that xmllint can read the file.
std::string StandardEntities(std::string text)
{
    const std::pair<std::string, std::string> map[] = {
        {"&spc;", " "}, {"&slqt;", "&apos;"}, {"&lf;", "&#13;"}, {"&cr;", "&#10;"},
        {"&tab;", "&#9;"}, {"&eq;", "="}, {"&&;", "&amp;"},
    };
    for (const auto& [from, to] : map)
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    // Local text is Windows-1252; xmllint reads it as Latin-1.
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + text;
}

} // namespace

TEST_F(BookmarkRun, ExportImportExportKeepsTheOutline)
{
    const std::string pdf = write("outline.pdf", OutlinePdf());
    const std::string first = exportXml(pdf, dir / "marks.xml");

    // The export: what each item and action looks like.
    const char* expected[] = {
        "<BMK PageMode=\"UseThumbs\">",
        "<BMK T=\"Intro&spc;(one)\" CT=\"0\" C=\"255\" F=\"2\">\n\t\t<Dest>1,72,92,0,792,0,XYZ</Dest>",
        "<BMK T=\"Chapter\" CT=\"-10\" C=\"8355711\" F=\"1\">\n\t\t<Dest>2,0,792,0,792,0,Fit</Dest>",
        // Unset XYZ numbers travel as empty fields.
        "<Dest>1,,,0,792,,XYZ</Dest>",
        "<Dest>3,30,842,0,842,0,FitV</Dest>",
        "<Dest>3,10,622,110,822,0,FitR</Dest>",
        "<Dest>2,0,192,0,792,0,FitBH</Dest>",
        // Named: a name-tree value that is an array, the catalog's Dests,
        // a name-tree value that is a dictionary with D.
        "<Dest>3,0,142,0,842,0,FitH</Dest>",
        "<Dest>2,0,392,0,792,2,XYZ</Dest>",
        "<Dest>2,0,792,0,792,0,Fit</Dest>",
        "<BMK T=\"Acti\xF6ns\" CT=\"0\" C=\"16711680\">",
        "<A D=\"2,0,492,0,792,0,FitH\">GoTo</A>",
        // Another file's page keeps its own number.
        "<A D=\"3,10,20,0,0,0,XYZ\" NewWindow=\"true\">GoToR\n\t\t\t<F F=\"C:\\docs\\a.pdf\" Mac=\"Disk:a.pdf\" "
        "Unix=\"/home/a.pdf\"></F>",
        "<A NewWindow=\"false\" FPath=\"app.exe\" P=\"-x\">Launch\n\t\t\t<F F=\"plain.pdf\"></F>",
        "<A URI=\"http://example.org/a?b&eq;1\" IsMap=\"false\">URI</A>",
        "<A T=\"field1\" H=\"true\">Hide</A>",
        "<A N=\"NextPage\">Named</A>",
        "<A Flags=\"4\">SubmitForm\n\t\t\t<F FS=\"URL\" F=\"\\\\srv\\submit\"></F>",
        "<A>ResetForm</A>",
    };
    for (const char* text : expected)
        EXPECT_NE(first.find(text), std::string::npos) << text << "\n" << first;
    // Script and sound data went to the side file beside the XML file.
    EXPECT_TRUE(exists(dir / "marks.xml.dat"));
    EXPECT_FALSE(exists(home / "work/marks.dat"));
    EXPECT_NE(first.find("Type=\"3\" Offset="), std::string::npos);   // the rendition's string
    EXPECT_NE(first.find("Type=\"9\" Offset="), std::string::npos);   // the script stream

    // Both XML files are well formed once the entities are mapped.
    const std::string lint = write("lint.xml", StandardEntities(first));
    tool({"/usr/bin/xmllint", "--noout", lint});

    const std::string out = dir / "out.pdf";
    const ChildRun r = quillet({"-in", pdf, "-setbookmark", dir / "marks.xml", "-o", out});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(QpdfCheck(out));
    EXPECT_EQ(exportXml(out, dir / "again.xml"), first);

    // qpdf sees the same outline, pages and actions (streams decoded).
    const std::string before = summary("outlines", pdf);
    EXPECT_NE(before.find("\"/JS\": {\"data\": \"app.alert('stream (script)');\\n\"}"), std::string::npos) << before;
    // qpdf does not follow a name-tree value that is a dictionary with D;
    // the import wrote that destination out, so qpdf finds its page now.
    std::string resolved = before;
    const std::string unresolved = "\"page\": null, \"title\": \"Kind 10\"";
    ASSERT_NE(resolved.find(unresolved), std::string::npos) << before;
    resolved.replace(resolved.find(unresolved), unresolved.size(), "\"page\": 2, \"title\": \"Kind 10\"");
    EXPECT_EQ(summary("outlines", out), resolved);
    // The PageMode of the catalog stays (only UseNone and UseOutlines replace it).
    EXPECT_NE(readFile(out).find("/PageMode/UseThumbs"), std::string::npos);
}

TEST_F(BookmarkRun, ImportSetsPageModeAndIgnoresRefIdsOfTheFile)
{
    const std::string pdf = write("a.pdf", MakeTextPdf(2));
    // REFID 1 would name the catalog: the import numbers its own objects.
    write("m.xml", "<BMK PageMode=\"UseOutlines\" REFID=\"1\">\n"
                   "\t<BMK T=\"One\" CT=\"-1\" REFID=\"1\">\n\t\t<Dest>2,0,792,0,792,0,Fit</Dest>\n"
                   "\t\t<BMK T=\"Deep\xE9\" CT=\"0\" REFID=\"3\">\n\t\t\t<A REFID=\"5\" URI=\"http://x.org/caf\xE9\">URI</A>\n"
                   "\t\t\t<A N=\"LastPage\">Named</A>\n\t\t</BMK>\n"
                   "\t</BMK>\n</BMK>\n");
    const std::string out = dir / "out.pdf";
    const ChildRun r = quillet({"-in", pdf, "-setbookmark", dir / "m.xml", "-o", out});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(QpdfCheck(out));
    const std::string outline = summary("outlines", out);
    EXPECT_NE(outline.find("\"count\": -1, \"flags\": 0, \"open\": false, \"page\": 2, \"title\": \"One\""),
              std::string::npos) << outline;
    EXPECT_NE(outline.find("\"title\": \"Deep\\u00e9\""), std::string::npos) << outline;
    const std::string saved = readFile(out);
    EXPECT_NE(saved.find("/PageMode/UseOutlines"), std::string::npos);
    // A URI stays 7-bit; the chain goes on after it.
    EXPECT_NE(saved.find("/URI (http://x.org/caf%E9)"), std::string::npos);
    EXPECT_NE(outline.find("{\"/N\": \"/LastPage\", \"/S\": \"/Named\"}"), std::string::npos) << outline;
    EXPECT_EQ(RunProgram({"/usr/bin/pdfinfo", out}).exitCode, 0);
}

TEST_F(BookmarkRun, BadBookmarkFilesChangeNothing)
{
    const std::string pdf = write("outline.pdf", OutlinePdf());
    const std::string original = readFile(pdf);
    struct Case {
        const char* name;
        const char* text;   // null: no file
    } cases[] = {
        {"missing.xml", nullptr},
        {"empty.xml", ""},
        {"unclosed.xml", "<BMK>\n\t<BMK T=\"a\" CT=\"0\">\n</BMK>\n"},
        {"crossed.xml", "<BMK><BMK T=\"a\"><Dest>1,0,0,0,0,0,Fit</BMK></Dest></BMK>"},
        {"other.xml", "<DOCINFO>\n\t<Title>x</Title>\n</DOCINFO>\n"},
    };
    for (const Case& c : cases) {
        if (c.text)
            write(c.name, c.text);
        const std::string out = dir / "out.pdf";
        const ChildRun r = quillet({"-in", pdf, "-setbookmark", dir / c.name, "-o", out});
        EXPECT_NE(r.exitCode, 0) << c.name;
        EXPECT_NE(r.output.find(dir / c.name), std::string::npos) << r.output;
        EXPECT_FALSE(exists(out)) << c.name;
    }
    // A good file without -o: said so, nothing written.
    exportXml(pdf, dir / "good.xml");
    const ChildRun r = quillet({"-in", pdf, "-setbookmark", dir / "good.xml"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.output.find("not saved"), std::string::npos) << r.output;
    EXPECT_EQ(readFile(pdf), original);
}

TEST_F(BookmarkRun, HostileOutlinesAndSideDataAreSkipped)
{
    // An outline whose items loop through Next and First, and a name tree
    // whose Kids lead back to itself.
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R /Names << /Dests 8 0 R >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
        "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>",
        fixtures::streamObject("", "0 0 m"),
        "<< /First 6 0 R /Last 7 0 R >>",
        "<< /Title (A) /Parent 5 0 R /Next 7 0 R /First 7 0 R /Dest (loop) >>",
        "<< /Title (B) /Parent 5 0 R /Next 6 0 R /A << /S /JavaScript /JS (x=1) >> >>",
        "<< /Limits [(a) (z)] /Kids [8 0 R] >>",
    };
    const std::string pdf = write("loop.pdf", fixtures::classicPdf(bodies, ""));
    const std::string xml = exportXml(pdf, dir / "loop.xml");
    EXPECT_EQ(xml, "<BMK>\n\t<BMK T=\"A\" CT=\"0\">\n\t\t<BMK T=\"B\" CT=\"0\">\n"
                   "\t\t\t<A Type=\"3\" Offset=\"0\" Len=\"3\">JavaScript</A>\n\t\t</BMK>\n\t</BMK>\n</BMK>\n");

    // Side data outside the side file, or of a kind that cannot be carried,
    // gives no entry; the rest of the action stays.
    const std::string out = dir / "out.pdf";
    for (const char* attributes : {"Type=\"3\" Offset=\"1\" Len=\"3\"", "Type=\"3\" Offset=\"-1\" Len=\"2\"",
                                   "Type=\"11\" Offset=\"0\" Len=\"3\"", "Type=\"3\" Offset=\"0\" Len=\"0\""}) {
        write("loop.xml", std::string("<BMK>\n\t<BMK T=\"B\" CT=\"0\">\n\t\t<A ") + attributes +
                              ">JavaScript</A>\n\t</BMK>\n</BMK>\n");
        const ChildRun r = quillet({"-in", pdf, "-setbookmark", dir / "loop.xml", "-o", out});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_TRUE(QpdfCheck(out)) << attributes;
        const std::string saved = readFile(out);
        EXPECT_NE(saved.find("/S/JavaScript"), std::string::npos) << attributes;
        EXPECT_EQ(saved.find("/JS"), std::string::npos) << attributes;
    }
}

TEST_F(BookmarkRun, WorkFolderIsMadeOrItsAbsenceSaid)
{
    const std::string pdf = write("outline.pdf", OutlinePdf());
    // The side file of a file export lies beside it: the work folder is not
    // needed, even when a file takes its place.
    fixtures::TempDir other;
    fixtures::writeFile(other / "work", "not a folder");
    ChildRun r = RunProgram({quilletPath(), "-in", pdf, "-getbookmark", dir / "b.xml"}, {"PELORIN_HOME=" + other.path});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(readFile(dir / "b.xml").find("Offset="), std::string::npos);
    EXPECT_TRUE(exists(dir / "b.xml.dat"));
    // An export to standard output keeps its side file in the work folder:
    // made when missing.
    r = quillet({"-in", pdf, "-getbookmark", ""});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(exists(home / "work/.dat"));
    // A file in its place: said, and the XML is written without side data.
    r = RunProgram({quilletPath(), "-in", pdf, "-getbookmark", ""}, {"PELORIN_HOME=" + other.path});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.output.find("cannot create the work folder " + other.path + "/work/"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("<A>JavaScript</A>"), std::string::npos);
    EXPECT_EQ(r.output.find("Offset="), std::string::npos);
}

namespace {

// A two-page document (612 x 792) whose outline has one item per entry
// text given; object 9 is a dictionary that is no page, and objects from 20
// on hold the values that entries refer to.
std::string OutlineOf(const std::vector<std::string>& items, const std::vector<std::string>& values = {})
{
    std::vector<std::string> b(20 + values.size(), "null");
    auto at = [&](int n) -> std::string& { return b[std::size_t(n - 1)]; };
    const int first = 11, last = 10 + int(items.size());
    at(1) = "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R >>";
    at(2) = "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] >>";
    at(3) = at(4) = "<< /Type /Page /Parent 2 0 R >>";
    at(9) = "<< /Kind /NotAPage >>";
    at(10) = "<< /Type /Outlines /First 11 0 R /Last " + std::to_string(last) + " 0 R /Count " +
             std::to_string(items.size()) + " >>";
    for (int n = first; n <= last; ++n)
        at(n) = "<< /Title (Item " + std::to_string(n - first + 1) + ") /Parent 10 0 R" +
                (n > first ? " /Prev " + std::to_string(n - 1) + " 0 R" : std::string()) +
                (n < last ? " /Next " + std::to_string(n + 1) + " 0 R" : std::string()) + " " +
                items[std::size_t(n - first)] + " >>";
    for (std::size_t i = 0; i < values.size(); ++i)
        b[19 + i] = values[i];
    return fixtures::classicPdf(b, "");
}

} // namespace

// A destination keeps the page and the numbers the file gave it, however
// few; one that names no page of the document comes back without a
// destination, never as another page.
TEST_F(BookmarkRun, DestinationsKeepThePageTheFileNamedOrNone)
{
    struct Case {
        const char* dest;
        const char* exported;   // the Dest element, "" for none
        const char* after;      // the Dest array qpdf reads back, "null" for none
    } const cases[] = {
        {"[3 0 R /XYZ 72 700]", "1,72,92,0,792,,XYZ", "[\"page 1\", \"/XYZ\", 72.0, 700.0, null]"},
        {"[4 0 R /XYZ]", "2,,,0,792,,XYZ", "[\"page 2\", \"/XYZ\", null, null, null]"},
        {"[4 0 R /XYZ 10 20 2]", "2,10,772,0,792,2,XYZ", "[\"page 2\", \"/XYZ\", 10.0, 20.0, 2.0]"},
        {"[4 0 R /FitH 500]", "2,0,292,0,792,0,FitH", "[\"page 2\", \"/FitH\", 500.0]"},
        {"[9 0 R /Fit]", "0,0,0,0,0,0,Fit", "null"},
        {"[77 0 R /Fit]", "0,0,0,0,0,0,Fit", "null"},
        {"[4 0 R /FitH]", "0,0,0,0,0,0,", "null"},
    };
    std::vector<std::string> items;
    for (const Case& c : cases)
        items.push_back(std::string("/Dest ") + c.dest);
    const std::string pdf = write("dests.pdf", OutlineOf(items));
    const std::string xml = exportXml(pdf, dir / "dests.xml");
    const std::string out = dir / "out.pdf";
    const ChildRun r = quillet({"-in", pdf, "-setbookmark", dir / "dests.xml", "-o", out});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(QpdfCheck(out));
    const std::string after = summary("destinations", out);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string title = "Item " + std::to_string(i + 1);
        SCOPED_TRACE(c.dest);
        EXPECT_NE(xml.find("T=\"Item&spc;" + std::to_string(i + 1) + "\" CT=\"0\">\n\t\t<Dest>" + c.exported +
                           "</Dest>"),
                  std::string::npos)
            << xml;
        EXPECT_NE(after.find("[\"" + title + "\", " + c.after + "]\n"), std::string::npos) << after;
    }
    // A file written by hand that names a page the document lacks.
    write("hand.xml", "<BMK>\n\t<BMK T=\"Far\" CT=\"0\">\n\t\t<Dest>7,0,792,0,792,0,Fit</Dest>\n\t</BMK>\n"
                      "\t<BMK T=\"None\" CT=\"0\">\n\t\t<Dest>0,0,792,0,792,0,Fit</Dest>\n\t</BMK>\n</BMK>\n");
    ASSERT_EQ(quillet({"-in", pdf, "-setbookmark", dir / "hand.xml", "-o", out}).exitCode, 0);
    EXPECT_TRUE(QpdfCheck(out));
    EXPECT_EQ(summary("destinations", out), "[\"Far\", null]\n[\"None\", null]\n");
}

// Entries of actions given as references travel as the values they name.
TEST_F(BookmarkRun, ActionEntriesGivenByReferenceAreFollowed)
{
    const std::vector<std::string> items = {
        "/A << /S /URI /URI 20 0 R >>",
        "/A << /S /Named /N 21 0 R >>",
        "/A << /S /GoToR /D [0 /Fit] /F 22 0 R >>",
        "/A << /S /GoToR /D [1 /Fit] /F << /Type /Filespec /F 23 0 R >> >>",
        "/A << /S /Launch /Win << /F 24 0 R /P 25 0 R >> >>",
        "/A 26 0 R",
    };
    const std::vector<std::string> values = {
        "(http://example.org/a)", "/NextPage", "(other.pdf)", "(/C/docs/b.pdf)", "(app.exe)", "(-x)",
        "<< /S /URI /URI 27 0 R >>", "<FEFF0068007400740070003A002F002F0065002E006F00720067>",
    };
    const std::string pdf = write("actions.pdf", OutlineOf(items, values));
    const std::string xml = exportXml(pdf, dir / "actions.xml");
    for (const char* text : {"<A URI=\"http://example.org/a\">URI</A>", "<A N=\"NextPage\">Named</A>",
                             "<F F=\"other.pdf\"></F>", "<F F=\"C:\\docs\\b.pdf\"></F>",
                             "<A FPath=\"app.exe\" P=\"-x\">Launch</A>", "<A URI=\"http://e.org\">URI</A>"})
        EXPECT_NE(xml.find(text), std::string::npos) << text << "\n" << xml;
    EXPECT_EQ(xml.find(" R\""), std::string::npos) << xml;
    const std::string out = dir / "out.pdf";
    const ChildRun r = quillet({"-in", pdf, "-setbookmark", dir / "actions.xml", "-o", out});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(QpdfCheck(out));
    // qpdf reads the same values from both files (references followed).
    const std::string before = summary("outlines", pdf), after = summary("outlines", out);
    for (const char* text : {"\"/URI\": \"u:http://example.org/a\"", "\"/N\": \"/NextPage\"",
                             "\"/F\": \"u:/C/docs/b.pdf\"", "\"/F\": \"u:app.exe\", \"/P\": \"u:-x\"",
                             "\"/URI\": \"u:http://e.org\""})
        EXPECT_NE(after.find(text), std::string::npos) << text << "\n" << after;
    EXPECT_NE(before.find("\"/N\": \"/NextPage\""), std::string::npos) << before;
}
