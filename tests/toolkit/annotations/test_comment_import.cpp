// The writecomment command: what it removes, what it keeps, what it adds,
// and how it meets files it cannot read or values it cannot use.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>

#include "tests/toolkit/annotations/comment_run.h"
#include "tests/toolkit/annotations/render_probe.h"
#include "tests/toolkit/core/pdf_fixtures.h"

using fixtures::readFile;

namespace {

// Wraps page elements in the frame that the export writes. The caller supplies complete page
// elements with their own line ends.
std::string annotsXml(const std::string& pages)
{
    return "<annots>\r\n" + pages + "</annots>\r\n";
}

// Whether qpdf's JSON holds the object.
bool hasObject(const std::string& json, int number)
{
    // A removed object may be missing from the JSON or be listed with the value null, and both
    // count as gone. The text before the number keeps 5 from matching 15.
    return json.find("\"obj:" + std::to_string(number) + " 0 R\": {") != std::string::npos &&
           json.find("\"obj:" + std::to_string(number) + " 0 R\": {\n      \"value\": null") == std::string::npos;
}

} // namespace

// An unreadable comment file must stop the command before it writes or removes anything. Otherwise
// a mistyped name would clear the annotations of the document and put nothing in their place.
TEST_F(CommentRun, AFileThatCannotBeReadChangesNothing)
{
    const std::string pdf = dir / "a.pdf";
    annotTool({"make", pdf});
    const std::string before = readFile(pdf);
    ::mkdir((dir / "folder.xml").c_str(), 0700);
    const std::string empty = write("empty.xml", "");
    // The three ways to fail are a path that is not there, a folder, which can exist under the
    // name but has no content to read, and a file of no bytes. The message has to name the path in
    // each case.
    for (const std::string& xml : {dir / "missing.xml", dir / "folder.xml", empty}) {
        const std::string out = dir / "out.pdf";
        const ChildRun r = writeComment(pdf, xml, out);
        EXPECT_NE(r.exitCode, 0) << xml;
        EXPECT_NE(r.output.find(xml), std::string::npos) << r.output;
        EXPECT_FALSE(exists(out)) << xml;
        // In place too: the input keeps every byte.
        const ChildRun inPlace = writeComment(pdf, xml, pdf);
        EXPECT_NE(inPlace.exitCode, 0);
        EXPECT_EQ(readFile(pdf), before);
    }
}

// Writing a comment file replaces annotations: the kinds it can hold are taken out of the document
// first, then those of the file are put in. The file here holds none, so the result shows the
// removal alone.
TEST_F(CommentRun, RemovalKeepsOtherKindsAndWhatKeptObjectsReach)
{
    // Annotations of every kind on two pages; a file with one page element
    // still clears both pages of the kinds it writes.
    const std::string pdf = dir / "a.pdf";
    // The document has two pages, the second turned by 90, and the comment file names only page 2.
    annotTool({"make", pdf, "0,90"});
    const std::string xml = write("c.xml", annotsXml("<page number=\"2\">\r\n</page>\r\n"));
    const std::string out = dir / "out.pdf";
    ChildRun r = writeComment(pdf, xml, out);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(QpdfCheck(out));
    // The tool prints an empty line when no reference points to a missing object. This goes beyond
    // the check by qpdf, since a PDF reader takes such a reference as null and need not complain.
    EXPECT_EQ(dangling(out), "\n");
    const std::string summary = annotTool({"summary", out});
    // The quote after /Text ends the value, so longer names that begin the same way do not match.
    for (const char* gone : {"/Square", "/Circle", "/Line", "/Ink", "/FreeText", "/Text\"", "/Stamp", "/Link"})
        EXPECT_EQ(summary.find(gone), std::string::npos) << gone;
    for (const char* kept : {"/Highlight", "/FileAttachment", "/Widget"})
        EXPECT_NE(summary.find(kept), std::string::npos) << kept;
    // The note's popup went with it; the attachment keeps its own.
    EXPECT_EQ(summary.find("\"/Contents\": \"a note\""), std::string::npos);

    // Objects that kept ones still use stay: a shared appearance, an
    // answered note, an optional-content group.  What only removed ones
    // used goes.
    const std::string shared = dir / "s.pdf";
    // The tool prints the numbers of the objects it made as JSON, keyed by their part in the test.
    // The checks below look for the same numbers in the output, so they depend on the command
    // keeping the numbers of the input.
    const std::string numbers = annotTool({"make-shared", shared});
    auto number = [&](const char* key) {
        std::smatch m;
        // A lambda that returns a value cannot use the ASSERT macros. If the key is missing, this
        // line records it and stoi then throws on the empty match, which ends the test.
        EXPECT_TRUE(std::regex_search(numbers, m, std::regex(std::string("\"") + key + "\": ([0-9]+)"))) << key;
        return std::stoi(m[1]);
    };
    const std::string sharedOut = dir / "s_out.pdf";
    r = writeComment(shared, xml, sharedOut);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(QpdfCheck(sharedOut));
    EXPECT_EQ(dangling(sharedOut), "\n");
    const std::string objects = json(sharedOut);
    for (const char* key : {"ap", "note", "ocg", "highlight", "answer"})
        EXPECT_TRUE(hasObject(objects, number(key))) << key;
    // These must be gone as objects, not just out of Annots. An object left in the file without a
    // reference would still be found here.
    for (const char* key : {"square", "reply", "layered"})
        EXPECT_FALSE(hasObject(objects, number(key))) << key;
}

// Three rules are tested together: a page without an array gets one, type names count with their
// exact case, and a page number past the end gives a message without failing the command.
TEST_F(CommentRun, PagesGetAnArrayAndOnlyKnownTypesImport)
{
    // Page 1 without Annots, page 2 with an empty array object, page 3
    // without Annots and only an unknown type in the file.
    const std::string pdf = write(
        "p.pdf", fixtures::classicPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                       "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 612 792] >>",
                                       "<< /Type /Page /Parent 2 0 R >>", "<< /Type /Page /Parent 2 0 R /Annots 6 0 R >>",
                                       "<< /Type /Page /Parent 2 0 R >>", "[]"}));
    // The destination starts with page number 2, so the link on page 1 leads to the other page and
    // the one on page 2 to its own. The rect is measured from the top, like the exported ones: 10
    // to 60 turns into 732 to 782 on a page 792 high.
    const std::string link = "\t<annot>\r\n\t\t<type>Link</type>\r\n\t\t<rect>10,10,110,60</rect>\r\n"
                             "\t\t<dest><Dest>2,0,792,0,792,0,Fit</Dest></dest>\r\n\t</annot>\r\n";
    // The stamp in lower case shares its page element with a good link, which shows that an
    // unknown type does not stop the elements around it.
    const std::string xml = write(
        "c.xml", annotsXml("<page number=\"1\">\r\n" + link + "\t<annot><type>stamp</type><rect>1,1,5,5</rect></annot>\r\n</page>\r\n"
                           "<page number=\"2\">\r\n" + link + "</page>\r\n"
                           "<whatever number=\"3\">\r\n\t<annot><type>Highlight</type><rect>1,1,5,5</rect></annot>\r\n</whatever>\r\n"
                           "<page number=\"9\">\r\n" + link + "</page>\r\n"));
    const std::string out = dir / "out.pdf";
    const ChildRun r = writeComment(pdf, xml, out);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The document has three pages, so the link for page 9 has nowhere to go.
    EXPECT_NE(r.output.find("Page 9"), std::string::npos) << r.output;
    EXPECT_TRUE(QpdfCheck(out));
    EXPECT_EQ(dangling(out), "\n");
    const std::string summary = annotTool({"summary", out});
    // One link on each of pages 1 and 2, both going to page 2 and drawn
    // without a border; page 3 has an empty array.
    EXPECT_EQ(summary, "[\n [\n  {\n   \"/BS\": {\n    \"/W\": 0.0\n   },\n   \"/Dest\": [\n    \"page\",\n    \"/Fit\"\n   ],\n"
                       "   \"/Rect\": [\n    10.0,\n    732.0,\n    110.0,\n    782.0\n   ],\n   \"/Subtype\": \"/Link\"\n  }\n ],\n"
                       " [\n  {\n   \"/BS\": {\n    \"/W\": 0.0\n   },\n   \"/Dest\": [\n    \"page\",\n    \"/Fit\"\n   ],\n"
                       "   \"/Rect\": [\n    10.0,\n    732.0,\n    110.0,\n    782.0\n   ],\n   \"/Subtype\": \"/Link\"\n  }\n ],\n"
                       " []\n]\n");
}

// Values from the comment file end up inside PDF strings, dictionaries and content streams. Each
// must be parsed as what it should be and written anew, because a copied value could close its
// surroundings and add operators or entries.
TEST_F(CommentRun, BadValuesImportSafelyOrAreSkippedWithTheirPage)
{
    const std::string pdf = write("p.pdf", MakeTextPdf(1));
    auto annot = [](const std::string& type, const std::string& rect, const std::string& more) {
        return "\t<annot>\n\t\t<type>" + type + "</type>\n\t\t<rect>" + rect + "</rect>\n" + more + "\t</annot>\n";
    };
    // The import turns &spc; into a blank, so this reads 1 0 0 RG /X Do. Copied into a content
    // stream it would set a colour and draw an object.
    const std::string evil = "1&spc;0&spc;0&spc;RG&spc;/X&spc;Do";
    std::string page;
    // Each type gets the full set of bad values, whether or not it uses them. &gt;&gt; would close
    // a dictionary, a parenthesis would end a string early, and a backslash at the end would
    // escape the string's own closing mark. 1e999 is too large for a double and would turn into
    // infinity. All eight elements have a usable rect and are still imported.
    for (const char* type : {"Square", "Circle", "FreeText", "Line", "Ink", "Custom", "Link", "Text"})
        page += annot(type, "10,10,110,60",
                      "\t\t<color>" + evil + "</color>\n\t\t<ca>0.5&gt;&gt;</ca>\n\t\t<title>a)b\\</title>\n"
                      "\t\t<subject>x&spc;(</subject>\n\t\t<name>((</name>\n\t\t<border>1&spc;0&spc;0&spc;RG</border>\n"
                      "\t\t<creationdate>D:2024)</creationdate>\n\t\t<icon>/Evil</icon>\n"
                      "\t\t<fontname>Helv&spc;/Evil</fontname>\n\t\t<fontsize>12&spc;Tf&spc;/X&spc;Do</fontsize>\n"
                      "\t\t<fontcolor>" + evil + "</fontcolor>\n\t\t<tx>1e999</tx>\n\t\t<ty>-</ty>\n"
                      "\t\t<contents>a)\\(b</contents>\n\t\t<h>/Evil</h>\n"
                      "\t\t<popup><open>true/Evil</open><rect>1,2</rect></popup>\n"
                      "\t\t<stream fill=\"1\" fillcolor=\"" + evil + "\" linew=\"-5\" lines=\"99\" lb=\"/Evil\" le=\"(\">"
                      "10,10,50,-99999999999,1e999,x</stream>\n");
    // From here on the elements lack something that cannot be replaced: four numbers for the rect,
    // a stroke with enough points, or a readable image. Each is skipped alone.
    page += annot("Square", "10,10", "");                    // short rect
    page += annot("Circle", "a,b,c,d", "");                  // no numbers
    page += annot("Ink", "10,10,110,60", "\t\t<stream>10,10</stream>\n\t\t<stream>5</stream>\n");
    page += annot("Stamp", "10,10,110,60", "\t\t<image type=\"bmp\">" + dir / "missing.bmp" + "</image>\n");
    // The path leads to a file that exists but holds a PDF, so the content of the file has to be
    // checked and not just its presence.
    page += annot("Stamp", "10,10,110,60", "\t\t<image type=\"png\">" + pdf + "</image>\n");
    const std::string xml = write("c.xml", annotsXml("<page number=\"1\">\r\n" + page + "</page>\r\n"));
    const std::string out = dir / "out.pdf";
    const ChildRun r = writeComment(pdf, xml, out);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The five elements that cannot be imported are named with their page.
    std::size_t skipped = 0;
    // Each skipped element gives one message with this opening; moving on by one after a match
    // finds the next.
    for (std::size_t at = 0; (at = r.output.find("Page 1 of the comment file:", at)) != std::string::npos; ++at)
        ++skipped;
    EXPECT_EQ(skipped, 5u) << r.output;
    EXPECT_NE(r.output.find("missing.bmp"), std::string::npos);
    EXPECT_TRUE(QpdfCheck(out));
    EXPECT_EQ(dangling(out), "\n");
    // In this form qpdf writes streams uncompressed and objects in plain text, so the search below
    // sees content streams and dictionaries alike.
    const std::string qdf = tool({"/usr/bin/qpdf", "--qdf", "--object-streams=disable", out, "-"});
    for (const char* injected : {"/X Do", "/Evil", "Tf /X", "RG /X", "1e999", "inf", "nan"})
        EXPECT_EQ(qdf.find(injected), std::string::npos) << injected;
    // Both Stamp elements were skipped, so the /Stamp found here comes from the Custom element.
    // Likewise Square, Circle and Ink must come from the first loop, as their later elements were
    // skipped too.
    const std::string summary = annotTool({"summary", out});
    for (const char* kind : {"/Square", "/Circle", "/FreeText", "/Line", "/Ink", "/Stamp", "/Link"})
        EXPECT_NE(summary.find(kind), std::string::npos) << kind;
    // Poppler can report bad content and still exit with 0, so its output is searched for errors
    // as well. The low resolution is enough, since the picture itself is not looked at.
    const ChildRun render = RunProgram({"/usr/bin/pdftoppm", "-r", "20", "-png", out, dir / "page"});
    EXPECT_EQ(render.exitCode, 0);
    EXPECT_EQ(render.output.find("Error"), std::string::npos) << render.output;
}

// The walk over Annots, the search for what belongs to an annotation and the search for what is
// still used all follow references, and each meets a loop here. Without a record of visited
// objects the command would not end.
TEST_F(CommentRun, CyclesInAnnotsAndAnnotationsEndTheWalks)
{
    // Annots holds itself; the Square is its own IRT, its popup names it as
    // parent, and its appearance refers back to it.
    const std::string pdf = write(
        "c.pdf", fixtures::classicPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                       "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
                                       "<< /Type /Page /Parent 2 0 R /Annots 4 0 R >>", "[4 0 R 5 0 R 6 0 R]",
                                       "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /IRT 5 0 R /Popup 6 0 R"
                                       " /AP << /N 7 0 R >> >>",
                                       "<< /Type /Annot /Subtype /Popup /Rect [0 0 10 10] /Parent 5 0 R >>",
                                       "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Back 5 0 R /Length 0 >>"
                                       "\nstream\n\nendstream"}));
    const std::string xml = write("c.xml", annotsXml("<page number=\"1\">\r\n</page>\r\n"));
    const std::string out = dir / "out.pdf";
    const ChildRun r = writeComment(pdf, xml, out);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(QpdfCheck(out));
    EXPECT_EQ(dangling(out), "\n");
    const std::string objects = json(out);
    // The array object itself stays as the page's Annots. The other three refer to one another,
    // but nothing kept refers to them, so use within the removed group must not keep them alive.
    EXPECT_TRUE(hasObject(objects, 4));
    for (int gone : {5, 6, 7})
        EXPECT_FALSE(hasObject(objects, gone)) << gone;
}

// A round trip: the links are exported, then written back over the same document. The script
// action has a further action chained to it by Next, and both have to return as they were.
TEST_F(CommentRun, LinkScriptActionsComeBackFromTheSideFile)
{
    const std::string pdf = write(
        "l.pdf", fixtures::classicPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                       "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
                                       "<< /Type /Page /Parent 2 0 R /Annots [4 0 R] >>",
                                       "<< /Type /Annot /Subtype /Link /Rect [10 10 110 60] /Border [0 0 0]"
                                       " /A << /S /JavaScript /JS (app.alert\\(1\\)) /Next 5 0 R >> >>",
                                       "<< /S /URI /URI (http://example.org/) >>"}));
    const std::string xml = dir / "links.xml";
    // The export runs as a command of its own, so whatever the import needs must come from files
    // on disk and not from memory.
    ASSERT_EQ(quilletRun({"-in", pdf, "-getcomment", xml}).exitCode, 0);
    const std::string out = dir / "out.pdf";
    const ChildRun r = writeComment(pdf, xml, out);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(QpdfCheck(out));
    // The tool prints an empty line when it finds no difference between the two documents. The
    // script text is looked for separately, so that the test does not rest on the comparison
    // alone.
    EXPECT_EQ(annotTool({"compare", pdf, out}), "\n");
    EXPECT_NE(annotTool({"summary", out}).find("app.alert(1)"), std::string::npos);
}

// An imported FreeText in a Chinese face (a GBK font) draws its appearance
// text as GBK bytes: poppler reads back the local text's characters.
TEST_F(CommentRun, FreeTextInAChineseFaceShowsItsLetters)
{
    // The page is 400 by 300, wide enough for the one line of text at size 20.
    const std::string in = write("blank.pdf", probe::pagePdf("", 0, "0 0 400 300"));
    // The contents hold the byte E9, which is e acute in Latin-1 but the first half of a two-byte
    // character in GBK. Copied as it is, it would not show the letter; it has to be converted to
    // the GBK code A8 A6.
    const std::string xml = write("gbk.xml", "<annots>\r\n<page number=\"1\">\r\n\t<annot>\r\n\t\t<type>FreeText</type>\r\n"
                                             "\t\t<rect>20,20,380,80</rect>\r\n\t\t<fontname>WenQuanYi&spc;Zen&spc;Hei</fontname>\r\n"
                                             "\t\t<fontsize>20</fontsize>\r\n\t\t<tx>25</tx>\r\n\t\t<ty>50</ty>\r\n"
                                             "\t\t<contents>caf\xE9</contents>\r\n\t</annot>\r\n</page>\r\n</annots>\r\n");
    const std::string out = dir / "out.pdf";
    const ChildRun r = writeComment(in, xml, out);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(QpdfCheck(out));
    // This makes sure that the import did choose a GBK font. With a Latin font the letter would
    // come out right without any conversion, and the checks below would prove nothing.
    ASSERT_NE(tool({"/usr/bin/pdffonts", out}).find("GBK-EUC-H"), std::string::npos);
    // The appearance as page content (qpdf flattens it), read by poppler.
    const std::string flat = dir / "flat.pdf";
    tool({"/usr/bin/qpdf", "--flatten-annotations=all", out, flat});
    // The e with acute accent, and no ideograph (UTF-8 lead bytes E4 to E9).
    const std::string text = tool({"/usr/bin/pdftotext", flat, "-"});
    // C3 A9 is e acute in UTF-8, the form in which pdftotext prints by default.
    EXPECT_NE(text.find("\xC3\xA9"), std::string::npos) << text;
    EXPECT_EQ(text.find_first_of("\xE4\xE5\xE6\xE7\xE8\xE9"), std::string::npos) << text;
}

// A hand-made stamp keeps its own drawing and none that the bytes of an
// inline image read as: the red square the image data spells is not drawn.
TEST_F(CommentRun, HandMadeStampDrawsNothingFromInlineImageData)
{
    const std::string in = write("blank.pdf", probe::pagePdf("", 0, "0 0 400 300"));
    // The first part draws a blue square of 100 by 100. The data of the image, declared as JPEG,
    // spells a red one to the right of it at 200 100. That place lies inside the stamp's rect, so
    // a red square would not be clipped away.
    std::string content = "0 0 1 rg 100 100 100 100 re f BI /W 8 /H 8 /BPC 8 /CS /G /F /DCT ID "
                          "1 0 0 rg 200 100 100 100 re f\nEI";
    // Blanks are written as &spc; in the comment file. The replacement holds no blank, so the
    // search can go on from the same position and the loop ends.
    for (std::size_t at = content.find(' '); at != std::string::npos; at = content.find(' ', at))
        content.replace(at, 1, "&spc;");
    // The page is 300 high, so 100 to 200 from the top is also 100 to 200 from the bottom, and the
    // rect matches the coordinates of the drawing.
    const std::string xml = write("custom.xml", "<annots>\r\n<page number=\"1\">\r\n\t<annot>\n\t\t<type>Custom</type>\n"
                                                "\t\t<rect>100,100,300,200</rect>\n\t\t<stream>" + content +
                                                    "</stream>\n\t</annot>\n</page>\r\n</annots>\r\n");
    const std::string out = dir / "out.pdf";
    const ChildRun r = writeComment(in, xml, out);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(QpdfCheck(out));
    // At 72 dots per inch one pixel is one point. With -singlefile the picture is named shown.ppm,
    // without a page number, which is the name read below.
    const ChildRun shown = RunProgram({"/usr/bin/pdftoppm", "-r", "72", "-singlefile", out, dir / "shown"});
    ASSERT_EQ(shown.exitCode, 0) << shown.output;
    const probe::Image image = probe::readPpm(readFile(dir / "shown.ppm"));
    // A width of 400 pixels confirms the scale on which the count of blue pixels rests.
    ASSERT_EQ(image.width, 400);
    int blue = 0, red = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            blue += probe::near(image.rgb(x, y), 0, 0, 255);
            red += probe::near(image.rgb(x, y), 255, 0, 0);
        }
    // The blue square covers about 100 x 100 = 10000 pixels. Half of that is asked for, which
    // leaves room for edges and scaling but not for a missing square, while a single red pixel
    // already fails.
    EXPECT_GT(blue, 5000);
    EXPECT_EQ(red, 0);
}
