// addtocontent run through quillet: pixels from pdftoppm, words from
// pdftotext -bbox, pictures from pdfimages, on pages turned every way.
#include <gtest/gtest.h>

#include <regex>

#include "tests/toolkit/annotations/render_probe.h"
#include "tests/toolkit/commands/command_run.h"
#include "toolkit/annotations/line_endings.h"
#include "toolkit/commands/command_workspace.h"
#include "toolkit/core/pdf_document.h"
#include "toolkit/core/xml_document.h"

namespace {

using fixtures::readFile;

const char* const kOldText = "BT /F1 10 Tf 10 10 Td (Old) Tj ET";
const char* const kHelvetica = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";

// A page of 400 x 300 points turned by rotate; its resources its own or,
// with inherit, the page tree's.
std::string RotatedPage(int rotate, const std::string& content = kOldText, bool inherit = false)
{
    const std::string resources = std::string("/Resources << ") + kHelvetica + " >>";
    return fixtures::classicPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 " + (inherit ? resources : "") + " >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Rotate " + std::to_string(rotate) +
            " /Contents 4 0 R " + (inherit ? "" : resources) + " >>",
        fixtures::streamObject("", content),
    }, "");
}

std::string Items(const std::string& items, int page = 1)
{
    return "<items>\n<page number=\"" + std::to_string(page) + "\">\n" + items + "</page>\n</items>\n";
}

struct Word {
    std::string text;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

class AddToContentRun : public CommandRun {
protected:
    // Draws the items into the page; the output's path.
    std::string draw(const std::string& pdf, const std::string& items, const std::string& name = "out",
                     std::string* output = nullptr)
    {
        const std::string in = write(name + "_in.pdf", pdf);
        const std::string xml = write(name + ".xml", items);
        const std::string out = dir / (name + ".pdf");
        // Installed faces are looked up through fontconfig, whose caches the
        // project's leak suppressions allow for.
        std::vector<std::string> env = {"PELORIN_HOME=" + home.path};
        if (const char* lsan = std::getenv("LSAN_OPTIONS"))
            env.push_back(std::string("LSAN_OPTIONS=") + lsan);
        const ChildRun r = RunProgram({quilletPath(), "-in", in, "-addtocontent", xml, "-o", out}, env);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_TRUE(QpdfCheck(out)) << tool({"/usr/bin/qpdf", "--check", out});
        if (output)
            *output = r.output;
        return out;
    }
    probe::Image render(const std::string& pdf)
    {
        const std::string prefix = pdf.substr(0, pdf.size() - 4);
        const std::string r = tool({"/usr/bin/pdftoppm", "-r", "72", "-singlefile", pdf, prefix});
        EXPECT_EQ(r.find("Syntax Error"), std::string::npos) << r;
        return probe::readPpm(readFile(prefix + ".ppm"));
    }
    std::vector<Word> words(const std::string& pdf)
    {
        const std::string xml = tool({"/usr/bin/pdftotext", "-bbox", pdf, "-"});
        EXPECT_EQ(xml.find("Syntax Error"), std::string::npos) << xml;
        std::vector<Word> out;
        const std::regex word(
            "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>");
        for (std::sregex_iterator i(xml.begin(), xml.end(), word), e; i != e; ++i)
            out.push_back({(*i)[5], std::stod((*i)[1]), std::stod((*i)[2]), std::stod((*i)[3]), std::stod((*i)[4])});
        return out;
    }
    Word find(const std::vector<Word>& all, const std::string& text)
    {
        for (const Word& w : all)
            if (w.text == text)
                return w;
        ADD_FAILURE() << "no word " << text;
        return {};
    }
    // The document a PyMuPDF script makes from "doc", and the comment file
    // getcomment writes of it beside it.
    std::string fitzComments(const std::string& pdf, const std::string& script)
    {
        tool({"/usr/bin/python3", "-c", "import fitz, sys\ndoc = fitz.open()\n" + script + "doc.save(sys.argv[1])\n", pdf});
        const std::string comments = pdf.substr(0, pdf.size() - 4) + ".xml";
        EXPECT_EQ(quillet({"-in", pdf, "-getcomment", comments}).exitCode, 0);
        return comments;
    }
    // The decoded content of page 1, as getcontent writes it.
    std::string content(const std::string& pdf)
    {
        const ChildRun r = quillet({"-in", pdf, "-getcontent", dir / "content.xml/1"});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return readFile(dir / "page0.txt");
    }
};

struct Probe {
    int x, y;
    bool dark;
    const char* what;
};

// The darkest pixel of the 3 x 3 square around (x, y).
int darkest(const probe::Image& g, int x, int y)
{
    int best = 255;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            best = std::min(best, g.at(x + dx, y + dy));
    return best;
}

void expectProbes(const probe::Image& g, const std::vector<Probe>& probes, int rotate)
{
    for (const Probe& p : probes) {
        const int v = darkest(g, p.x, p.y);
        EXPECT_EQ(v < 128, p.dark) << p.what << " at " << p.x << "," << p.y << " rotate " << rotate << ": " << v;
    }
}

} // namespace

TEST_F(AddToContentRun, ShapesLandWhereTheXmlPutsThemOnEveryRotation)
{
    // The XML space is the page as displayed, so at 72 dpi an XML point is
    // the pixel of pdftoppm's picture, however the page is turned.
    const std::string items = Items(
        "<annot><type>Line</type><stream linew=\"3\" lb=\"Square\" le=\"ClosedArrow\">50,50,150,50</stream></annot>\n"
        "<annot><type>Square</type><color>0 0 0</color><stream linew=\"2\">200,40,280,100</stream></annot>\n"
        "<annot><type>Circle</type><stream linew=\"2\" fill=\"1\" fillcolor=\"0 0 0\">200,150,280,230</stream></annot>\n"
        "<annot><type>Ink</type><stream linew=\"3\">50,150,100,200,150,250</stream><stream>12</stream>"
        "<stream>60,260</stream></annot>\n");
    const std::vector<Probe> probes = {
        {100, 50, true, "line"},          {100, 58, false, "beside the line"},
        {47, 47, true, "square ending"},  {143, 46, true, "arrow ending"},
        {202, 70, true, "square edge"},   {240, 70, false, "inside the square"},
        {197, 70, false, "outside the square"}, {240, 190, true, "filled circle"},
        {204, 154, false, "outside the circle"}, {100, 200, true, "ink stroke"},
        {100, 190, false, "beside the ink"}};
    for (int rotate : {0, 90, 180, 270}) {
        const std::string out = draw(RotatedPage(rotate), items, "r" + std::to_string(rotate));
        expectProbes(render(out), probes, rotate);
        EXPECT_NE(tool({"/usr/bin/pdftotext", out, "-"}).find("Old"), std::string::npos);
    }
}

TEST_F(AddToContentRun, FreeTextStandsUprightAtItsFrame)
{
    const std::string items = Items(
        "<annot><type>FreeText</type><rect>50,100,250,140</rect><color>0 0 0</color><stream linew=\"2\">1</stream>"
        "<fontname>Helvetica</fontname><fontsize>20</fontsize><fontcolor>0 0 1 rg /X Do</fontcolor>"
        "<contents>Drawn (a\\b\nNext</contents><tx>55</tx><ty>130</ty></annot>\n"
        "<annot><type>FreeText</type><rect>50,200,250,240</rect><fontname>Odd (name) /Y Do</fontname>"
        "<fontsize>20</fontsize><contents>Named</contents></annot>\n");
    for (int rotate : {0, 90, 180, 270}) {
        std::string output;
        const std::string out = draw(RotatedPage(rotate), items, "t" + std::to_string(rotate), &output);
        const std::vector<Word> all = words(out);
        const Word drawn = find(all, "Drawn");
        EXPECT_NEAR(drawn.xMin, 55, 1.5) << rotate;
        EXPECT_GT(drawn.xMax - drawn.xMin, drawn.yMax - drawn.yMin) << rotate;
        // The baseline at the point tx, ty: 10 points above the frame's
        // bottom; the next line below.
        EXPECT_NEAR(drawn.yMax, 130 + 4.2, 2) << rotate;
        EXPECT_GT(find(all, "Next").yMin, drawn.yMax - 1) << rotate;
        // Upright: the letters of "Drawn" stand above their baseline, not
        // below it (down to the frame).
        const probe::Image g = render(out);
        int above = 0, below = 0;
        for (int x = 56; x < 110; ++x) {
            for (int y = 118; y < 129; ++y)
                above += g.at(x, y) < 128;
            for (int y = 132; y < 137; ++y)
                below += g.at(x, y) < 128;
        }
        EXPECT_GT(above, 4 * below + 20) << rotate;
        // The frame: 2 points wide, inset by half its width.
        expectProbes(g, {{51, 120, true, "frame"}, {150, 101, true, "frame top"}, {47, 120, false, "outside"}}, rotate);
    }
    // The colour's words after its numbers and the font name's syntax never
    // reach the content as operators.
    const std::string c = content(dir / "t0.pdf");
    EXPECT_EQ(c.find("/X Do"), std::string::npos) << c;
    EXPECT_EQ(c.find("/Y Do"), std::string::npos) << c;
    // Without tx and ty the words start inside the frame's top-left corner,
    // one line down.
    const Word named = find(words(dir / "t0.pdf"), "Named");
    EXPECT_NEAR(named.xMin, 52, 1.5);
    EXPECT_GT(named.yMin, 200);
    EXPECT_NEAR(named.yMax, 220 + 4.2, 2);
    EXPECT_NE(c.find("0 0 1 rg\n"), std::string::npos) << c;
    EXPECT_NE(c.find("(Drawn \\(a\\\\b)Tj\n(Next)'\n"), std::string::npos) << c;
}

// The comment file of PyMuPDF's FreeText annotations, drawn into the page
// and imported as annotations: the words land inside their box both ways.
TEST_F(AddToContentRun, AnExportedFreeTextIsDrawnInsideItsBox)
{
    const std::string pdf = dir / "fitz.pdf";
    const std::string comments =
        fitzComments(pdf, "page = doc.new_page(width=612, height=792)\n"
                          "page.add_freetext_annot(fitz.Rect(100, 200, 300, 260), 'Upper words', fontsize=14).update()\n"
                          "page.add_freetext_annot(fitz.Rect(320, 600, 560, 700), 'Lower words', fontsize=20).update()\n");
    const std::string drawn = draw(readFile(pdf), readFile(comments), "drawn");
    const std::string imported = dir / "imported.pdf";
    const ChildRun r = quillet({"-in", pdf, "-writecomment", comments, "-o", imported});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const struct {
        const char* word;
        double left, top, right, bottom;
    } boxes[] = {{"Upper", 100, 200, 300, 260}, {"Lower", 320, 600, 560, 700}};
    for (const std::string& out : {drawn, imported}) {
        const std::vector<Word> all = words(out);
        for (const auto& b : boxes) {
            // The drawing keeps the annotation too: each of its words must be
            // inside the box.
            int seen = 0;
            for (const Word& w : all) {
                if (w.text != b.word)
                    continue;
                ++seen;
                EXPECT_GE(w.xMin, b.left - 0.5) << out << " " << b.word;
                EXPECT_LE(w.xMax, b.right + 0.5) << out << " " << b.word;
                EXPECT_GE(w.yMin, b.top - 0.5) << out << " " << b.word;
                EXPECT_LE(w.yMax, b.bottom + 0.5) << out << " " << b.word;
            }
            EXPECT_EQ(seen, out == drawn ? 2 : 1) << out << " " << b.word;
        }
    }
}

TEST_F(AddToContentRun, PicturesFillTheirRectangleUpright)
{
    // 40 x 20 pixels: the upper half black, the lower half white.
    const std::string bmp = dir / "half.bmp";
    tool({"/usr/bin/convert", "-size", "40x20", "xc:white", "-fill", "black", "-draw", "rectangle 0,0 39,9",
          "-type", "TrueColor", "BMP3:" + bmp});
    const std::string gray = dir / "gray.jpg";
    tool({"/usr/bin/convert", "-size", "30x30", "xc:gray40", "-colorspace", "Gray", gray});
    const std::string cmyk = dir / "cmyk.jpg";
    tool({"/usr/bin/convert", "-size", "30x30", "xc:black", "-colorspace", "CMYK", cmyk});
    ASSERT_NE(tool({"/usr/bin/identify", "-verbose", gray}).find("Colorspace: Gray"), std::string::npos);
    ASSERT_NE(tool({"/usr/bin/identify", "-verbose", cmyk}).find("Colorspace: CMYK"), std::string::npos);
    auto stamp = [](const std::string& path, const char* type, const char* rect) {
        return std::string("<annot><type>Stamp</type><rect>") + rect + "</rect><image type=\"" + type + "\">" + path +
               "</image></annot>\n";
    };
    const std::string items =
        Items(stamp(bmp, "bmp", "60,60,140,100") + stamp(gray, "jpg", "200,60,260,120") + stamp(cmyk, "jpg", "200,160,260,220"));
    for (int rotate : {0, 90, 180, 270}) {
        const std::string out = draw(RotatedPage(rotate), items, "p" + std::to_string(rotate));
        expectProbes(render(out),
                     {{63, 63, true, "upper half"},
                      {137, 69, true, "upper half"},
                      {100, 86, false, "lower half"},
                      {137, 97, false, "lower half"},
                      {57, 70, false, "left of it"},
                      {143, 70, false, "right of it"},
                      {100, 57, false, "above it"},
                      {230, 90, true, "gray picture"},
                      {230, 190, true, "cmyk picture"},
                      {230, 140, false, "between the pictures"}},
                     rotate);
        const std::string list = tool({"/usr/bin/pdfimages", "-list", out});
        const std::regex row("\\n +1 +[0-9]+ image +([0-9]+) +([0-9]+) +([a-z]+) +([0-9]) +8 +([a-z]+)");
        std::vector<std::string> rows;
        for (std::sregex_iterator i(list.begin(), list.end(), row), e; i != e; ++i)
            rows.push_back((*i)[1].str() + "x" + (*i)[2].str() + " " + (*i)[3].str() + " " + (*i)[4].str() + " " +
                           (*i)[5].str());
        ASSERT_EQ(rows.size(), 3u) << list;
        EXPECT_TRUE(rows[0] == "40x20 rgb 3 image" || rows[0] == "40x20 gray 1 image") << rows[0];
        EXPECT_EQ(rows[1], "30x30 rgb 3 jpeg");
        EXPECT_EQ(rows[2], "30x30 rgb 3 jpeg");
    }
    const std::string json = tool({"/usr/bin/qpdf", "--json", "--json-key=pages", dir / "p0.pdf"});
    for (const char* name : {"\"/I0\"", "\"/I1\"", "\"/I2\""})
        EXPECT_NE(json.find(name), std::string::npos) << json;
}

TEST_F(AddToContentRun, OldContentKeepsItsResourcesAndItsMatrix)
{
    // The old content inherits its font and leaves a cm in force.
    const std::string old = std::string("2 0 0 2 0 0 cm ") + kOldText;
    const std::string items = Items(
        "<annot><type>Line</type><stream linew=\"3\">50,50,150,50</stream></annot>\n"
        "<annot><type>FreeText</type><rect>50,100,250,140</rect><fontname>Courier</fontname>"
        "<fontsize>20</fontsize><contents>Added</contents></annot>\n");
    for (int rotate : {0, 90}) {
        const std::string out = draw(RotatedPage(rotate, old, true), items, "i" + std::to_string(rotate));
        const std::vector<Word> all = words(out);
        find(all, "Old");
        EXPECT_NEAR(find(all, "Added").xMin, 52, 1.5);
        expectProbes(render(out), {{100, 50, true, "line"}, {100, 58, false, "beside the line"}}, rotate);
        const std::string fonts = tool({"/usr/bin/pdffonts", out});
        EXPECT_NE(fonts.find("Helvetica"), std::string::npos) << fonts;
        EXPECT_NE(fonts.find("Courier"), std::string::npos) << fonts;
    }
    // One rewrite, the old content wrapped once, the items in file order
    // also when the page comes twice.
    const std::string twice = "<items>\n<page number=\"1\">\n<a><type>Line</type><stream>1,1,2,2</stream></a>\n</page>\n"
                              "<page number=\"1\">\n<a><type>Line</type><stream>3,3,4,4</stream></a>\n</page>\n</items>\n";
    const std::string c = content(draw(RotatedPage(0, old), twice, "twice"));
    ASSERT_EQ(c.rfind("q\n" + old + "\nQ\nq\n", 0), 0u) << c;
    EXPECT_LT(c.find("1.000000 299.000000 m"), c.find("3.000000 297.000000 m")) << c;
    EXPECT_EQ(c.find("q\n", 2 + old.size()), c.find("\nQ\nq\n") + 3) << c;
}

TEST_F(AddToContentRun, BadItemsAreSkippedAloneWithTheirPage)
{
    const std::string good = "<annot><type>Line</type><stream linew=\"3\">50,50,150,50</stream></annot>\n";
    const std::string base = content(draw(RotatedPage(0), Items(good), "good"));
    const std::string fontsBefore = tool({"/usr/bin/pdffonts", dir / "good.pdf"});
    const struct {
        std::string item;
        std::string message;
    } cases[] = {
        {"<a><type>FreeText</type><rect>1e30,0,10,10</rect><fontname>Courier</fontname></a>", "out of range"},
        {"<a><type>FreeText</type><rect>0,0,10</rect><fontname>Courier</fontname></a>", "fewer than 4"},
        {"<a><type>FreeText</type><fontname>Courier</fontname><contents>x</contents></a>", "no rect"},
        {"<a><type>Line</type><stream>1,2,3</stream></a>", "fewer than 4"},
        {"<a><type>Line</type></a>", "fewer than 4"},
        {"<a><type>Square</type><stream linew=\"1e9\">1,2,3,4</stream></a>", "out of range"},
        {"<a><type>Circle</type><color>red</color><stream>1,2,3,4</stream></a>", "not a colour"},
        {"<a><type>Circle</type><stream fillcolor=\"1 0\">1,2,3,4</stream></a>", "not a colour"},
        {"<a><type>Ink</type><stream>12</stream><stream>5,5</stream></a>", "no stroke"},
        {"<a><type>Ink</type><stream>1,2,1e400,4</stream></a>", "out of range"},
        {"<a><type>Polygon</type><stream>1,2,3,4</stream></a>", "type \"Polygon\""},
        {"<a><stream>1,2,3,4</stream></a>", "type \"\""},
        {"<a><type>Stamp</type><rect>1,2,3,4</rect><image type=\"jpg\">" + dir / "none.jpg" + "</image></a>",
         "cannot be read"},
        {"<a><type>Stamp</type><rect>1,2,3,4</rect><image type=\"png\">x.png</image></a>", "neither bmp nor jpg"},
        {"<a><type>Stamp</type><rect>1,2,3,4</rect><image type=\"jpg\">" + dir / "good.xml" + "</image></a>",
         "holds no jpg picture"},
        {"<a><type>FreeText</type><rect>0,0,10,10</rect><fontname>" + std::string(400, '#') + "</fontname></a>",
         "font name is longer"},
    };
    int i = 0;
    for (const auto& c : cases) {
        std::string output;
        const std::string name = "bad" + std::to_string(i++);
        const std::string out = draw(RotatedPage(0), Items(good + c.item + "\n"), name, &output);
        EXPECT_NE(output.find("page 1: "), std::string::npos) << c.item << output;
        EXPECT_NE(output.find(c.message), std::string::npos) << c.item << output;
        EXPECT_EQ(content(out), base) << c.item;
        EXPECT_EQ(tool({"/usr/bin/pdffonts", out}), fontsBefore) << c.item;
        EXPECT_EQ(tool({"/usr/bin/pdfimages", "-list", out}).find(" image "), std::string::npos) << c.item;
    }
    // Pages that are not there: their items, fonts included, are dropped.
    std::string output;
    const std::string far =
        "<items><page number=\"99\"><a><type>FreeText</type><rect>0,0,10,10</rect><fontname>Courier</fontname></a>"
        "</page><page number=\"0\"><a><type>Line</type><stream>1,2,3,4</stream></a></page></items>";
    const std::string out = draw(RotatedPage(0), far, "far", &output);
    EXPECT_NE(output.find("page 99: there is no such page"), std::string::npos) << output;
    EXPECT_NE(output.find("page 0: there is no such page"), std::string::npos) << output;
    EXPECT_EQ(content(out), kOldText);
    EXPECT_EQ(tool({"/usr/bin/pdffonts", out}).find("Courier"), std::string::npos);
}

TEST_F(AddToContentRun, AFileThatCannotBeReadChangesNothing)
{
    const std::string in = write("in.pdf", RotatedPage(0));
    const std::string out = dir / "out.pdf";
    const ChildRun r = quillet({"-in", in, "-addtocontent", dir / "missing.xml", "-o", out});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.output.find("cannot read the add-to-content file"), std::string::npos) << r.output;
    EXPECT_FALSE(exists(out));
}

TEST_F(AddToContentRun, EmptyFontNameTakesTheFormFontIntoThePage)
{
    // The form's Helv, while the page already uses the key Helv for Courier.
    const std::string pdf = fixtures::classicPdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] /DR << /Font << /Helv 5 0 R >> >> >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Contents 4 0 R"
        " /Resources << /Font << /Helv 6 0 R >> >> >>",
        fixtures::streamObject("", "BT /Helv 10 Tf 10 10 Td (Old) Tj ET"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Name /Helv >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
    }, "");
    const std::string out = draw(pdf, Items("<annot><type>FreeText</type><rect>50,100,250,140</rect>"
                                            "<fontsize>20</fontsize><contents>Formed</contents></annot>\n"));
    const std::vector<Word> all = words(out);
    find(all, "Old");
    EXPECT_NEAR(find(all, "Formed").xMin, 52, 1.5);
    const std::string fonts = tool({"/usr/bin/pdffonts", out});
    EXPECT_NE(fonts.find("Helvetica"), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("Courier"), std::string::npos) << fonts;
    EXPECT_NE(content(out).find("/Helv_1 20 Tf"), std::string::npos);
}

TEST_F(AddToContentRun, ContentThatCannotBeDecodedGetsNothing)
{
    // "BT /F1 10 Tf 10 10 Td (Old) Tj ET" in hexadecimal: poppler reads it,
    // the toolkit does not decode that filter.
    const std::string hex = "4254202F46312031302054662031302031302054642028" "4F6C642920546A204554>";
    const std::string pdf = fixtures::classicPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Contents 4 0 R /Resources << ") +
            kHelvetica + " >> >>",
        fixtures::streamObject(" /Filter /ASCIIHexDecode", hex),
    }, "");
    std::string output;
    const std::string out =
        draw(pdf, Items("<a><type>FreeText</type><rect>0,0,10,10</rect><fontname>Courier</fontname></a>\n"
                        "<a><type>Stamp</type><rect>1,2,3,4</rect><image type=\"jpg\">x.jpg</image></a>\n"),
             "hex", &output);
    EXPECT_NE(output.find("page 1: its content cannot be decoded"), std::string::npos) << output;
    EXPECT_EQ(tool({"/usr/bin/qpdf", "--show-object=4", "--raw-stream-data", out}), hex);
    EXPECT_EQ(tool({"/usr/bin/pdffonts", out}).find("Courier"), std::string::npos);
    EXPECT_NE(tool({"/usr/bin/pdftotext", out, "-"}).find("Old"), std::string::npos);
}

TEST_F(AddToContentRun, AGetcommentFileDrawsAsItStands)
{
    // PyMuPDF's annotations on four pages turned 0, 90, 180 and 270 degrees,
    // placed where the shapes test draws: getcomment's file, drawn into the
    // pages, covers the same pixels with the annotations hidden.
    const std::string pdf = dir / "annots.pdf";
    const std::string comments = fitzComments(pdf,
          "keep = []\n"
          "for rot in (0, 90, 180, 270):\n"
          "    page = doc.new_page(width=400, height=300)\n"
          "    page.insert_text((10, 20), 'Old', fontsize=10)\n"
          "    page.set_rotation(rot); m = page.derotation_matrix\n"
          "    def R(x0, y0, x1, y1):\n"
          "        r = fitz.Rect(fitz.Point(x0, y0) * m, fitz.Point(x1, y1) * m); r.normalize(); return r\n"
          "    a = page.add_line_annot(fitz.Point(50, 50) * m, fitz.Point(150, 50) * m)\n"
          "    a.set_border(width=3); a.set_colors(stroke=(0, 0, 0))\n"
          "    a.set_line_ends(fitz.PDF_ANNOT_LE_SQUARE, fitz.PDF_ANNOT_LE_CLOSED_ARROW); a.update(); keep.append(a)\n"
          "    a = page.add_rect_annot(R(200, 40, 280, 100)); a.set_border(width=2)\n"
          "    a.set_colors(stroke=(0, 0, 0)); a.update(); keep.append(a)\n"
          "    a = page.add_circle_annot(R(200, 150, 280, 230)); a.set_border(width=2)\n"
          "    a.set_colors(stroke=(0, 0, 0), fill=(0, 0, 0)); a.update(); keep.append(a)\n"
          "    a = page.add_ink_annot([[fitz.Point(50, 150) * m, fitz.Point(100, 200) * m, fitz.Point(150, 250) * m]])\n"
          "    a.set_border(width=3); a.set_colors(stroke=(0, 0, 0)); a.update(); keep.append(a)\n");
    const std::string out = dir / "drawn.pdf";
    const ChildRun r = quillet({"-in", pdf, "-addtocontent", comments, "-o", out});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ASSERT_TRUE(QpdfCheck(out));
    EXPECT_EQ(r.output.find("page "), std::string::npos) << r.output;
    const std::vector<Probe> probes = {
        {100, 50, true, "line"},         {100, 58, false, "beside the line"},
        {47, 47, true, "square ending"}, {143, 46, true, "arrow ending"},
        {202, 70, true, "square edge"},  {240, 70, false, "inside the square"},
        {240, 190, true, "filled circle"}, {204, 154, false, "outside the circle"},
        {100, 200, true, "ink stroke"},  {100, 190, false, "beside the ink"}};
    for (int page = 1; page <= 4; ++page) {
        const std::string n = std::to_string(page);
        const std::string prefix = dir / ("drawn" + n);
        tool({"/usr/bin/pdftoppm", "-r", "72", "-hide-annotations", "-f", n, "-l", n, "-singlefile", out, prefix});
        expectProbes(probe::readPpm(readFile(prefix + ".ppm")), probes, (page - 1) * 90);
    }
    EXPECT_NE(tool({"/usr/bin/pdftotext", out, "-"}).find("Old"), std::string::npos);
}

namespace {

// The drawing routines on an open document of one unturned 400 x 300 page.
class DrawingRoutines : public ::testing::Test {
protected:
    fixtures::TempDir dir;
    PdfDocument document;
    std::unique_ptr<CommandWorkspace> ws;

    void SetUp() override
    {
        const std::string path = dir / "page.pdf";
        fixtures::writeFile(path, RotatedPage(0));
        ASSERT_EQ(document.Open(path), 0);
        ws = std::make_unique<CommandWorkspace>(document.objects);
        ws->drawPages = &document.Pages();
        ws->BuildGeometry(document.Pages());
    }
    std::string draw(std::string (CommandWorkspace::*routine)(XmlElement*, int), const std::string& item)
    {
        XmlDocument doc;
        doc.Parse(item.data(), item.size());
        return ((*ws).*routine)(doc.root.get(), 1);
    }
};

} // namespace

TEST_F(DrawingRoutines, TextLinesAndInsets)
{
    // Line breaks: CR LF is one break, CR LF CR LF two with an empty line
    // between; a TAB is eight blanks.
    const std::string text = draw(&CommandWorkspace::DrawFreeText,
                                  "<a><rect>10,20,110,70</rect><fontname>Courier</fontname><fontsize>9</fontsize>"
                                  "<contents>a\r\nb\r\n\r\nc\td</contents></a>");
    EXPECT_NE(text.find("/Courier 9 Tf\n9 TL\n(a)Tj\n(b)'\n()'\n(c        d)'\nET\nQ"), std::string::npos) << text;
    // Without tx and ty the first baseline starts 2 points in from the
    // left and one line of the font size below the top: (12, 29) of the
    // 300 points high page.
    EXPECT_EQ(text.rfind("\nq\nBT\n0 0 0 rg\n1 0 0 1 12.000000 271.000000 Tm\n/DeviceRGB cs 0 0 0 scn\n", 0), 0u)
        << text;
    // A frame of width 2, filled: inset by half its width, then "B".
    const std::string frame = draw(&CommandWorkspace::DrawFreeText,
                                   "<a><rect>10,20,110,70</rect><fontname>Courier</fontname><color>1 0 0</color>"
                                   "<stream linew=\"2\" fill=\"1\" fillcolor=\"0 0 1\" lines=\"1\">x</stream></a>");
    EXPECT_NE(frame.find("2.00 w\n" + DashIndexToArray(1) + "\n1 0 0 RG\n0 0 1 rg\n"
                         "11.000000 231.000000 98.000000 48.000000 re\nB\n"),
              std::string::npos)
        << frame;
    // A Square is inset by its whole width; without a colour no RG, a fill
    // colour without fill only strokes.
    const std::string square =
        draw(&CommandWorkspace::DrawSquare, "<a><stream linew=\"3\" fillcolor=\"0.5\">10,20,110,70</stream></a>");
    EXPECT_EQ(square, "\nq\n0.5 g\n3 w\n" + DashIndexToArray(0) + "\n13.000000 233.000000 94.000000 44.000000 re\nS\nQ");
    // A Line draws its endings, start first, before the line itself.
    const std::string line =
        draw(&CommandWorkspace::DrawLine, "<a><stream linew=\"1.5\" lb=\"Butt\" le=\"Circle\">10,20,110,20</stream></a>");
    const std::string start = DrawLineEnding("Butt", 0, 1, 10, 280);
    const std::string end = DrawLineEnding("Circle", kLinePi, 1, 110, 280);
    EXPECT_EQ(line, "\nq\n0 0 0 RG\n1.5 w\n" + DashIndexToArray(0) + "\n" + start + end +
                        "10.000000 280.000000 m\n110.000000 280.000000 l\nS\nQ");
    // Two Ink strokes share the first one's width and dash; the odd x and
    // the stroke of one point are dropped.
    const std::string ink = draw(&CommandWorkspace::DrawInk, "<a><stream linew=\"2\" lines=\"2\">1,2,3,4,5</stream>"
                                                             "<stream>7,8</stream><stream>9,10,11,12</stream></a>");
    const std::string head = "2.00 w\n" + DashIndexToArray(2) + "\n";
    EXPECT_EQ(ink, "\nq\n0 0 0 RG\n" + head + "1.0000 298.0000 m\n3.0000 296.0000 l\nS\n" + head +
                       "9.0000 290.0000 m\n11.0000 288.0000 l\nS\n\nQ");
}

// A Chinese face (its OS/2 table lists code page 1252 and the GB2312 set)
// becomes a GBK font: the text reaches it as GBK bytes, so poppler reads
// back the characters of the local text, not Chinese ones.
TEST_F(AddToContentRun, TextInAChineseFaceKeepsItsLatinLetters)
{
    const std::string items = Items("<annot><type>FreeText</type><rect>20,50,380,100</rect>"
                                    "<fontname>WenQuanYi Zen Hei</fontname><fontsize>20</fontsize>"
                                    "<contents>caf\xE9 na\xEFve</contents></annot>\n");
    const std::string out = draw(RotatedPage(0, ""), items, "gbk");
    ASSERT_NE(tool({"/usr/bin/pdffonts", out}).find("GBK-EUC-H"), std::string::npos);
    // poppler reads the e with acute accent back, and no ideograph (UTF-8
    // lead bytes E4 to E9); GBK has no i with diaeresis, which stands as a
    // question mark.
    const std::string text = tool({"/usr/bin/pdftotext", out, "-"});
    EXPECT_NE(text.find("\xC3\xA9"), std::string::npos) << text;
    EXPECT_EQ(text.find_first_of("\xE4\xE5\xE6\xE7\xE8\xE9"), std::string::npos) << text;
}
