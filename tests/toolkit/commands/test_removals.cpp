// The data switches of compress.ini, one row per switch, on a document that
// holds something of each kind, checked with poppler's and qpdf's tools.
#include <gtest/gtest.h>

#include <functional>

#include "tests/toolkit/commands/command_run.h"

namespace {

using fixtures::deflate;
using fixtures::readFile;
using fixtures::streamObject;

// Two pages, the first sharing its resources with the form; annotations (text with
// pop-up, square with an appearance, a hidden widget, a link with a script),
// an outline, metadata, scripts, a thumbnail whose name is also the name of
// the page's real image, an embedded file, page-piece data, named
// destinations and a form.
std::string EverythingPdf()
{
    // Object numbers that get no body, such as 17 to 19, stay null, so the numbering can have gaps
    // and related objects can be grouped.
    std::vector<std::string> b(40, "null");
    // Turns an object number into its place in the vector: at(1) is b[0]. It returns a reference,
    // so assigning to it sets the body. The numbers must match the references written inside the
    // strings.
    auto at = [&](int n) -> std::string& { return b[std::size_t(n - 1)]; };
    // Several targets hang in more than one place. The script 34 is reached from /AA here and from
    // the name tree 26, and the private data 33 from here and from page 1, so clearing one
    // reference is not enough to be rid of the object.
    at(1) = "<< /Type /Catalog /Pages 2 0 R /Outlines 20 0 R /Metadata 22 0 R /OpenAction 23 0 R"
            " /Names 24 0 R /AcroForm 30 0 R /PieceInfo << /App << /Private 33 0 R >> >>"
            " /Dests << /old [3 0 R /Fit] >> /AA << /WC 34 0 R >> >>";
    at(2) = "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 300 300] >>";
    // The pop-up 13 is missing from /Annots; it is only reached through annotation 10. Resources
    // 39 are also the form's /DR, so deleting what the form refers to would take the font and the
    // image from this page.
    at(3) = "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Resources 39 0 R /Annots [10 0 R 11 0 R 12 0 R 14 0 R 15 0 R] /Thumb 8 0 R"
            " /PieceInfo 33 0 R /Metadata 35 0 R /AA << /O << /S /JavaScript /JS (app.beep\\(0\\);) >> >> >>";
    at(4) = "<< /Type /Page /Parent 2 0 R /Contents 9 0 R /Resources << /Font << /Helv 5 0 R >> >> >>";
    at(5) = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    at(6) = streamObject("", "q 100 0 0 100 20 20 cm /Im0 Do Q BT /Helv 20 Tf 20 250 Td (First page) Tj ET");
    // Four pixels: red, green, blue and yellow. The length is passed explicitly because the data
    // contains zero bytes, and a plain C string would end after the first one.
    at(7) = streamObject(" /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB"
                         " /BitsPerComponent 8",
                         std::string("\xFF\0\0\0\xFF\0\0\0\xFF\xFF\xFF\0", 12));
    // Shares the name Im0 with the image in the page's resources. A removal that went by name
    // instead of by object would delete object 7 as well.
    at(8) = streamObject(" /Name /Im0 /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                         std::string(1, '\x80'));
    at(9) = streamObject("", "BT /Helv 20 Tf 20 250 Td (Second page) Tj ET");
    at(10) = "<< /Type /Annot /Subtype /Text /Rect [200 200 220 220] /Contents (note) /Popup 13 0 R /P 3 0 R >>";
    // Both a form field and an annotation on page 1. /F 2 hides it, so it adds nothing to a
    // rendering, and pages with and without annotations can be compared although this one stays.
    at(11) = "<< /Type /Annot /Subtype /Square /Rect [150 50 250 150] /C [1 0 0] /AP << /N 16 0 R >> >>";
    at(12) = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /F 2 /Rect [20 150 120 170] /P 3 0 R >>";
    // Its /Parent leads back to annotation 10, which names it in /Popup, so the two form a small
    // cycle.
    at(13) = "<< /Type /Annot /Subtype /Popup /Parent 10 0 R /Rect [220 200 300 260] >>";
    at(14) = "<< /Type /Annot /Subtype /Link /Rect [20 20 60 40] /Border [0 0 0]"
             " /A << /S /JavaScript /JS (app.alert\\(1\\);) >> >>";
    at(15) = "<< /Type /Annot /Subtype /Link /Rect [60 20 100 40] /Border [0 0 0] /A 36 0 R >>";
    // Only annotation 11 refers to this drawing. It is stored uncompressed so that a search of the
    // output bytes can tell whether it is gone.
    at(16) = streamObject(" /Type /XObject /Subtype /Form /BBox [0 0 100 100]", "1 0 0 rg 0 0 100 100 re f");
    at(20) = "<< /Type /Outlines /First 21 0 R /Last 21 0 R /Count 1 >>";
    at(21) = "<< /Title (Only) /Parent 20 0 R /A 37 0 R >>";
    at(22) = streamObject(" /Type /Metadata /Subtype /XML",
                          "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
                          "</x:xmpmeta><?xpacket end='w'?>");
    at(23) = "<< /Type /Action /S /JavaScript /JS 25 0 R >>";
    at(24) = "<< /JavaScript 26 0 R /EmbeddedFiles 27 0 R /Dests 38 0 R >>";
    // Compressed, so the script's text does not show up in the raw bytes; pdfinfo -js decodes it.
    at(25) = streamObject(" /Filter /FlateDecode", deflate("app.alert('open');"));
    at(26) = "<< /Names [(doc) 34 0 R] >>";
    at(27) = "<< /Names [(a.txt) 28 0 R] >>";
    at(28) = "<< /Type /Filespec /F (a.txt) /UF (a.txt) /EF << /F 29 0 R >> >>";
    at(29) = streamObject(" /Type /EmbeddedFile", "attached text");
    // Field 12 also sits on page 1, while field 31 and its kid 32 belong to the form alone.
    // Removing the form must treat the two kinds differently.
    at(30) = "<< /Fields [12 0 R 31 0 R] /DR 39 0 R /DA (/Helv 0 Tf 0 g) >>";
    at(31) = "<< /FT /Tx /T (unplaced) /Kids [32 0 R] >>";
    at(32) = "<< /T (kid) /Parent 31 0 R >>";
    at(33) = "<< /LastModified (D:20200101) /Data (private) >>";
    at(34) = "<< /S /JavaScript /JS (app.beep\\(1\\);) >>";
    at(35) = streamObject(" /Type /Metadata /Subtype /XML", "<x:xmpmeta xmlns:x='adobe:ns:meta/'></x:xmpmeta>");
    at(36) = "<< /S /URI /URI (http://example.org/) >>";
    at(37) = "<< /S /GoTo /D [4 0 R /Fit] >>";
    // A destination in the name tree. The catalog's /Dests dictionary holds a second one, "old",
    // in the older form, so both places have to be handled.
    at(38) = "<< /Names [(chapter) [4 0 R /Fit]] >>";
    at(39) = "<< /Font << /Helv 5 0 R >> /XObject << /Im0 7 0 R >> >>";
    return fixtures::classicPdf(b, "");
}

// Runs one switch at a time and keeps each result under its own name, so a test can compare
// outputs with the input through text, pixels and raw bytes.
class RemovalRun : public CommandRun {
protected:
    // Runs quillet with one data switch set to the value; the output path.
    std::string runSwitch(const std::string& pdf, const std::string& key, int value)
    {
        // Replaces the settings of the previous call, so only the given switch is set. For
        // removethumb and 1 the text is "[data]", then "removethumb=1".
        fixtures::writeFile(home / "compress.ini", "[data]\n" + key + "=" + std::to_string(value) + "\n");
        // Key and value form the name, as in removethumb1.pdf and removethumb-1.pdf, so a later
        // run does not overwrite an earlier result.
        const std::string out = dir / (key + std::to_string(value) + ".pdf");
        const ChildRun r = quillet({"-in", pdf, "-o", out});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_TRUE(QpdfCheck(out)) << key;
        return out;
    }
    // Returns page 1 as the bytes of a PPM picture, so two renderings can be compared as strings.
    // The bytes are read before the next call reuses the same page files. At 36 dpi a page of 300
    // points gives 150 x 150 pixels.
    std::string pixels(const std::vector<std::string>& options, const std::string& pdf)
    {
        std::vector<std::string> args = {"/usr/bin/pdftoppm", "-r", "36"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {pdf, dir / "page"});
        tool(args);
        return readFile(dir / "page-1.ppm");
    }
};

} // namespace

TEST_F(RemovalRun, EachSwitchRemovesItsPartAndKeepsThePages)
{
    const std::string pdf = write("all.pdf", EverythingPdf());
    // The baseline for each switch: whatever is removed, the text of the pages has to stay the
    // same.
    const std::string text = tool({"/usr/bin/pdftotext", pdf, "-"});
    // An empty baseline would match an output that lost its text too, so the test stops here if
    // the second page was not extracted.
    ASSERT_NE(text.find("Second page"), std::string::npos);
    // The input has something for every switch.
    ASSERT_NE(tool({"/usr/bin/pdfinfo", "-js", pdf}).find("app.alert"), std::string::npos);
    ASSERT_NE(tool({"/usr/bin/pdfdetach", "-list", pdf}).find("1 embedded files"), std::string::npos);
    ASSERT_NE(tool({"/usr/bin/pdfinfo", "-dests", pdf}).find("chapter"), std::string::npos);

    // The check gets the output's path for the external tools and its raw bytes for searches. A
    // byte search also finds objects that no reference leads to any more, which a PDF tool would
    // not report.
    struct Row {
        const char* key;
        std::function<void(const std::string& out, const std::string& bytes)> check;
    } rows[] = {
        {"removecomment",
         [&](const std::string& out, const std::string& bytes) {
             // The result must look like the input drawn without annotations. The widget that
             // remains is hidden, so it does not disturb the comparison.
             EXPECT_EQ(pixels({}, out), pixels({"-hide-annotations"}, pdf));
             // Links 14 and 15 go together with the comments, leaving only the widget. The search
             // relies on the writer keeping object numbers and on its spacing inside arrays.
             EXPECT_NE(bytes.find("/Annots[ 12 0 R]"), std::string::npos);   // the widget stays
             // Since the pop-up is not listed in /Annots, it only disappears if annotation 10's
             // /Popup is followed.
             EXPECT_EQ(bytes.find("/Subtype/Popup"), std::string::npos);
             EXPECT_EQ(bytes.find("0 0 100 100 re f"), std::string::npos);   // the square's appearance
         }},
        {"removebookmarks",
         [&](const std::string& out, const std::string& bytes) {
             EXPECT_NE(tool({"/usr/bin/qpdf", "--json", "--json-key=outlines", out}).find("\"outlines\": []"),
                       std::string::npos);
             EXPECT_EQ(bytes.find("/Title (Only)"), std::string::npos);
         }},
        {"removemetadata",
         [&](const std::string& out, const std::string& bytes) {
             EXPECT_EQ(tool({"/usr/bin/pdfinfo", "-meta", out}).find("xmpmeta"), std::string::npos);
             // pdfinfo shows the document's metadata only; the byte search also covers the stream
             // attached to page 1.
             EXPECT_EQ(bytes.find("/Metadata"), std::string::npos);
         }},
        {"removejavascript",
         [&](const std::string& out, const std::string& bytes) {
             const std::string js = tool({"/usr/bin/pdfinfo", "-js", out});
             EXPECT_EQ(js.find("app."), std::string::npos) << js;
             // Covers the action type as well as the name tree's /JavaScript entry.
             EXPECT_EQ(bytes.find("/JavaScript"), std::string::npos);
             EXPECT_EQ(bytes.find("/OpenAction"), std::string::npos);   // it named a deleted action
             EXPECT_EQ(bytes.find("/AA"), std::string::npos);
             EXPECT_NE(bytes.find("/Type/Catalog"), std::string::npos);
             // The second link opens a web address and has to survive, although it sits beside a
             // link that runs a script.
             EXPECT_NE(bytes.find("/URI (http://example.org/)"), std::string::npos);
         }},
        {"removethumb",
         [&](const std::string& out, const std::string& bytes) {
             EXPECT_EQ(bytes.find("/Thumb"), std::string::npos);
             const std::string images = tool({"/usr/bin/pdfimages", "-list", out});
             // The row describes the page's own 2 x 2 image. It proves that deleting the 1 x 1
             // thumbnail did not take the image with the same name.
             EXPECT_NE(images.find("   1     0 image       2     2  rgb"), std::string::npos) << images;
             EXPECT_EQ(pixels({}, out), pixels({}, pdf));
         }},
        {"removeembeddedfile",
         [&](const std::string& out, const std::string& bytes) {
             EXPECT_NE(tool({"/usr/bin/pdfdetach", "-list", out}).find("0 embedded files"), std::string::npos);
             EXPECT_EQ(bytes.find("attached text"), std::string::npos);
         }},
        {"removeprivatedata",
         [&](const std::string&, const std::string& bytes) {
             EXPECT_EQ(bytes.find("/PieceInfo"), std::string::npos);
             // The data object itself must be gone, not just the /PieceInfo entries that point to
             // it.
             EXPECT_EQ(bytes.find("(private)"), std::string::npos);
         }},
        {"removenamesdestination",
         [&](const std::string& out, const std::string& bytes) {
             const std::string dests = tool({"/usr/bin/pdfinfo", "-dests", out});
             EXPECT_EQ(dests.find("chapter"), std::string::npos) << dests;
             EXPECT_EQ(dests.find("old"), std::string::npos) << dests;
             // Stricter than losing the destinations: the trees for scripts and attachments also
             // contain /Names, so this switch is expected to drop the whole name dictionary with
             // them.
             EXPECT_EQ(bytes.find("/Names"), std::string::npos);
         }},
        {"removeform",
         [&](const std::string& out, const std::string& bytes) {
             EXPECT_EQ(bytes.find("/AcroForm"), std::string::npos);
             EXPECT_EQ(bytes.find("(unplaced)"), std::string::npos);
             // The kid is reached only through its parent field, so the removal has to go down
             // through /Kids.
             EXPECT_EQ(bytes.find("(kid)"), std::string::npos);
             // The page still lists this widget in /Annots, so deleting the object would leave a
             // dangling entry.
             EXPECT_NE(bytes.find("/Subtype/Widget"), std::string::npos);   // still on its page
             EXPECT_NE(bytes.find("/XObject"), std::string::npos);   // the resources shared with page 1
             EXPECT_EQ(pixels({}, out), pixels({}, pdf));
         }},
    };
    // Each of the nine switches gives three runs: with 1, with 2 and with -1.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        const std::string out = runSwitch(pdf, row.key, 1);
        const std::string bytes = readFile(out);
        row.check(out, bytes);
        EXPECT_EQ(tool({"/usr/bin/pdftotext", out, "-"}), text);
        // The search includes pdfinfo's column padding and the line end, so a count such as 20
        // would not match.
        EXPECT_NE(tool({"/usr/bin/pdfinfo", out}).find("Pages:           2\n"), std::string::npos);
        // Values other than 1 leave the document as it was.
        for (int value : {2, -1}) {
            const std::string same = readFile(runSwitch(pdf, row.key, value));
            // One sign of each kind of content, so a switch that acts on any nonzero value is
            // caught by the part it removed.
            for (const char* part : {"/Outlines", "/Metadata", "/JavaScript", "/Thumb", "/EmbeddedFiles", "/PieceInfo",
                                     "/Names", "/AcroForm", "/Subtype/Popup"})
                EXPECT_NE(same.find(part), std::string::npos) << part;
        }
    }
}

TEST_F(RemovalRun, CyclesInWhatIsRemovedEndTheWalk)
{
    // Outline items whose links loop, and an embedded-files tree whose Kids
    // lead back to it.
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R /Names << /EmbeddedFiles 8 0 R >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 100 100] >>",
        "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>",
        streamObject("", "0 0 m"),
        "<< /First 6 0 R /Last 7 0 R /Count 2 >>",
        "<< /Title (A) /Parent 5 0 R /Next 7 0 R /First 7 0 R /Count 1 >>",
        "<< /Title (B) /Parent 6 0 R /Next 6 0 R /First 6 0 R /Count 1 >>",
        "<< /Kids [8 0 R] >>",
    };
    // Items 6 and 7 name each other through both /Next and /First, and node 8 is its own kid.
    // Removing them only comes to an end if objects already visited are not entered again;
    // otherwise the run would not return.
    const std::string pdf = write("loop.pdf", fixtures::classicPdf(bodies, ""));
    // Both removals happen in a single run, which runSwitch cannot do since it writes one key
    // only.
    fixtures::writeFile(home / "compress.ini", "[data]\nremovebookmarks=1\nremoveembeddedfile=1\n");
    const std::string out = dir / "out.pdf";
    const ChildRun r = quillet({"-in", pdf, "-o", out});
    // Stops here on failure, because the checks below read the output file.
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(QpdfCheck(out));
    const std::string bytes = readFile(out);
    EXPECT_EQ(bytes.find("/Title"), std::string::npos);
    // Aimed at the looping node alone; the page tree has a /Kids array too, but with object 3 in
    // it.
    EXPECT_EQ(bytes.find("/Kids[ 8 0 R]"), std::string::npos);
    EXPECT_NE(bytes.find("/Type/Page"), std::string::npos);
}

// Scripts chained with other actions: the scripts go, every other action
// stays where it was run from, and a chain closes over a removed script.
TEST_F(RemovalRun, RemovingScriptsKeepsTheOtherActions)
{
    std::vector<std::string> b(20, "null");
    auto at = [&](int n) -> std::string& { return b[std::size_t(n - 1)]; };
    // The opening chain is 10, 11, 13: a jump, a script, a web address. Only the middle one may
    // go.
    at(1) = "<< /Type /Catalog /Pages 2 0 R /OpenAction 10 0 R /Names << /JavaScript 16 0 R >> >>";
    at(2) = "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 300 300] >>";
    // Of the two page events, /O jumps to a page and stays while /C runs a script and goes, so /AA
    // has to be thinned out instead of dropped.
    at(3) = "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Annots [6 0 R 7 0 R 8 0 R]"
            " /AA << /O << /S /GoTo /D [4 0 R /Fit] >> /C << /S /JavaScript /JS (app.beep\\(0\\);) >> >> >>";
    at(4) = "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>";
    at(5) = streamObject("", "0 0 m 10 10 l S");
    // The script comes first in its chain, so its follower has to move up into /A; deleting /A
    // would lose the jump to the next page.
    at(6) = "<< /Type /Annot /Subtype /Link /Rect [20 20 60 40] /Border [0 0 0]"
            " /A << /S /JavaScript /JS (app.alert\\(1\\);) /Next << /S /Named /N /NextPage >> >> >>";
    at(7) = "<< /Type /Annot /Subtype /Link /Rect [60 20 100 40] /Border [0 0 0] /A 12 0 R >>";
    // The script is the only entry in /AA, so nothing of the additional actions remains for this
    // widget.
    at(8) = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f) /Rect [20 150 120 170] /P 3 0 R"
            " /AA << /K << /S /JavaScript /JS (AFNumber_Keystroke\\(2\\);) >> >> >>";
    at(10) = "<< /S /GoTo /D [4 0 R /Fit] /Next 11 0 R >>";
    at(11) = "<< /S /JavaScript /JS (app.alert\\(2\\);) /Next 13 0 R >>";
    // A removed script with two followers. The first takes its place and has to lead on to the
    // second, or one of the two actions would be lost.
    at(12) = "<< /S /JavaScript /JS 15 0 R /Next [13 0 R 14 0 R] >>";
    // Two chains share this action: the opening one through 11 and the second link's through 12.
    // Only the second link's chain continues to 14, so adding that /Next to the shared object
    // would make the opening chain run it as well.
    at(13) = "<< /S /URI /URI (http://example.org/) >>";
    at(14) = "<< /S /Named /N /FirstPage >>";
    at(15) = streamObject("", "app.alert(3);");
    at(16) = "<< /Names [(doc) 17 0 R] >>";
    at(17) = "<< /S /JavaScript /JS (app.alert\\(4\\);) >>";
    const std::string pdf = write("chains.pdf", fixtures::classicPdf(b, ""));
    // pikepdf's view: the OpenAction, each page's additional actions and each
    // annotation's action and additional actions, chains followed through Next.
    const std::string view =
        "import sys, pikepdf\n"
        "def chain(a, seen=()):\n"
        "    if isinstance(a, pikepdf.Array):\n"
        "        return '[' + ' '.join(chain(x, seen) for x in a) + ']'\n"
        "    if a is None or a.objgen in seen and a.objgen != (0, 0):\n"
        "        return '-'\n"
        "    t = str(a.get('/S'))[1:] + ('(' + str(a.get('/N', a.get('/URI', '')))  + ')')\n"
        "    return t + (' > ' + chain(a.Next, seen + (a.objgen,)) if '/Next' in a else '')\n"
        "pdf = pikepdf.open(sys.argv[1])\n"
        "print('open', chain(pdf.Root.get('/OpenAction')), '/JavaScript' in pdf.Root.get('/Names', {}))\n"
        "for n, p in enumerate(pdf.pages, 1):\n"
        "    print('page', n, {k: chain(v) for k, v in p.obj.get('/AA', {}).items()})\n"
        "    for a in p.obj.get('/Annots', []):\n"
        "        print(' ', a.Subtype, chain(a.get('/A')), {k: chain(v) for k, v in a.get('/AA', {}).items()})\n";
    // In the printout " > " joins an action to its follower, brackets enclose several followers,
    // and "-" means no action or one already seen. Direct objects all carry the number (0, 0), so
    // the script does not count them as seen.
    const std::string script = write("view.py", view);
    // Confirms the starting chains before anything is removed. If pikepdf were absent or read the
    // input differently, the test would end here and not blame the removal.
    ASSERT_EQ(tool({"/usr/bin/python3", script, pdf}),
              "open GoTo() > JavaScript() > URI(http://example.org/) True\n"
              "page 1 {'/C': 'JavaScript()', '/O': 'GoTo()'}\n"
              "  /Link JavaScript() > Named(/NextPage) {}\n"
              "  /Link JavaScript() > [URI(http://example.org/) Named(/FirstPage)] {}\n"
              "  /Widget - {'/K': 'JavaScript()'}\n"
              "page 2 {}\n");
    const std::string out = runSwitch(pdf, "removejavascript", 1);
    // The opening chain closes from 10 straight to 13. In the second link 13 takes the place of
    // the script and keeps the rest as its followers, so [13 14] after a script becomes 13 > [14].
    // The opening chain must still end at 13, and the catalog no longer has a /JavaScript name
    // tree.
    EXPECT_EQ(tool({"/usr/bin/python3", script, out}),
              "open GoTo() > URI(http://example.org/) False\n"
              "page 1 {'/O': 'GoTo()'}\n"
              "  /Link Named(/NextPage) {}\n"
              "  /Link URI(http://example.org/) > [Named(/FirstPage)] {}\n"
              "  /Widget - {}\n"
              "page 2 {}\n");
    EXPECT_EQ(tool({"/usr/bin/pdfinfo", "-js", out}).find("app."), std::string::npos);
    // The byte search also covers scripts that were unlinked but still written out, which the view
    // through pikepdf would not show.
    EXPECT_EQ(readFile(out).find("/JavaScript"), std::string::npos);
}
