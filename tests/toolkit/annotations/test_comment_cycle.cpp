// The export and import through the quillet program on a document made by
// PyMuPDF: the file settles after one cycle, stamps keep their pictures (a
// lossless one pixel for pixel), stamps without pictures and notes stay,
// every export is well-formed XML, and the progress lines on a descriptor.
#include <regex>

#include "platform/image/image.h"
#include "tests/toolkit/annotations/comment_run.h"
#include "tests/toolkit/annotations/export_fixture.h"
#include "tests/toolkit/annotations/render_probe.h"
#include "toolkit/annotations/note_icons.h"

namespace {

// The export with object numbers and picture numbers taken out.
std::string normalised(const std::string& xml)
{
    static const std::regex id(" id=\"[0-9]+\""), picture("stamp[0-9]+\\.");
    return std::regex_replace(std::regex_replace(xml, id, ""), picture, "stampN.");
}


} // namespace

class CommentCycle : public CommentRun {
protected:
    std::string fixture()
    {
        const std::string pdf = dir / "p.pdf";
        tool({"/usr/bin/python3", std::string(PELORIN_SOURCE_DIR) + "/tests/toolkit/annotations/make_stamp_fixture.py",
              pdf});
        return pdf;
    }
    std::string getComment(const std::string& pdf, const std::string& name)
    {
        const ChildRun r = quilletRun({"-in", pdf, "-getcomment", dir / name});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return fixtures::readFile(dir / name);
    }
    // xmllint on the export once the toolkit's own entities are mapped to
    // XML's and its Windows-1252 bytes to UTF-8.
    void wellFormed(const std::string& xml, const std::string& name)
    {
        std::string mapped;
        const std::pair<std::string, std::string> entities[] = {
            {"&spc;", " "}, {"&lf;", "&#13;"}, {"&cr;", "&#10;"}, {"&tab;", "&#9;"},
            {"&eq;", "="},  {"&slqt;", "&apos;"}, {"&&;", "&amp;"}};
        for (std::size_t i = 0; i < xml.size();) {
            bool done = false;
            for (const auto& [from, to] : entities)
                if (xml.compare(i, from.size(), from) == 0) {
                    mapped += to;
                    i += from.size();
                    done = true;
                    break;
                }
            if (!done)
                mapped += xml[i++];
        }
        const std::string raw = write(name + ".mapped", mapped);
        const std::string utf8 = dir / (name + ".utf8");
        ASSERT_EQ(fixtures::run("iconv -f WINDOWS-1252 -t UTF-8 '" + raw + "' > '" + utf8 + "'"), 0);
        std::string output;
        EXPECT_EQ(fixtures::run("xmllint --noout '" + utf8 + "'", &output), 0) << name << ": " << output;
    }
    // The pictures that pdfimages lists, with their size and encoding.
    std::vector<std::string> imageList(const std::string& pdf)
    {
        std::vector<std::string> rows;
        const std::string list = tool({"/usr/bin/pdfimages", "-list", pdf});
        std::istringstream in(list);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string page, num, type, width, height, color, comp, bpc, enc;
            if (fields >> page >> num >> type >> width >> height >> color >> comp >> bpc >> enc && type == "image")
                rows.push_back(width + "x" + height + " " + color + " " + enc);
        }
        return rows;
    }
};

TEST_F(CommentCycle, TheFileSettlesAfterOneCycleAndKeepsStampsAndNotes)
{
    const std::string p1 = fixture();
    const std::string x1 = getComment(p1, "x1.xml");
    const std::string p2 = dir / "p2.pdf", p3 = dir / "p3.pdf";
    EXPECT_EQ(writeComment(p1, dir / "x1.xml", p2).exitCode, 0);
    const std::string x2 = getComment(p2, "x2.xml");
    EXPECT_EQ(writeComment(p2, dir / "x2.xml", p3).exitCode, 0);
    const std::string x3 = getComment(p3, "x3.xml");
    for (const std::string& pdf : {p2, p3}) {
        EXPECT_TRUE(QpdfCheck(pdf)) << pdf;
        EXPECT_EQ(dangling(pdf), "\n") << pdf;
    }
    EXPECT_TRUE(normalised(x3) == normalised(x2));
    wellFormed(x1, "x1");
    wellFormed(x2, "x2");

    // Four pages of two picture stamps, one stamp without picture and seven notes.
    EXPECT_EQ(Occurrences(x1, "<image type=\"bmp\">"), 4);
    EXPECT_EQ(Occurrences(x1, "<image type=\"jpg\">"), 4);
    EXPECT_EQ(Occurrences(x2, "<image type=\"bmp\">"), 4);
    EXPECT_EQ(Occurrences(x2, "<image type=\"jpg\">"), 4);
    EXPECT_EQ(Occurrences(x1, "<type>Custom</type>"), 8);
    EXPECT_EQ(Occurrences(x2, "<type>Custom</type>"), 8);
    EXPECT_EQ(Occurrences(x2, "<type>Text</type>"), Occurrences(x1, "<type>Text</type>"));
    const std::string summary1 = annotTool({"summary", p1}), summary2 = annotTool({"summary", p2});
    EXPECT_EQ(Occurrences(summary2, "\"/Subtype\": \"/Stamp\""), 12);
    EXPECT_EQ(Occurrences(summary2, "\"/Subtype\": \"/Text\""), Occurrences(summary1, "\"/Subtype\": \"/Text\""));
    // The notes keep their icon names where the table has them.
    for (const char* icon : {"Comment", "Help", "Insert", "Key", "NewParagraph", "Paragraph"})
        EXPECT_EQ(Occurrences(x2, std::string("<icon>") + icon + "</icon>"), 4) << icon;

    // The lossless picture comes back pixel for pixel; the JPEG is encoded
    // anew.  Each is drawn by four stamps and by the fifth page.
    const std::vector<std::string> after = imageList(p2);
    EXPECT_EQ(std::count(after.begin(), after.end(), "23x17 rgb image"), 5) << ::testing::PrintToString(after);
    EXPECT_EQ(std::count(after.begin(), after.end(), "40x30 rgb jpeg"), 5) << ::testing::PrintToString(after);
    tool({"/usr/bin/pdfimages", "-png", "-f", "5", "-l", "5", p1, dir / "src"});
    tool({"/usr/bin/pdfimages", "-png", "-l", "1", p2, dir / "cyc"});
    auto load = [](const std::string& path) {
        platform::RasterImage image;
        EXPECT_TRUE(image.load(path, platform::ImageFormat::Png)) << path;
        return image;
    };
    const auto source = load(dir / "src-000.png").rgbaRows();
    bool found = false;
    for (int i = 0; i < 6; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "cyc-%03d.png", i);
        if (!fixtures::readFile(dir / name).empty() && load(dir / name).width() == 23) {
            EXPECT_EQ(load(dir / name).rgbaRows(), source) << name;
            found = true;
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(CommentCycle, EveryNoteGlyphDrawsInsideItsRectangle)
{
    // Fifteen notes in red, one per icon of the table, and one with an icon
    // the table lacks, on an unrotated page and on a turned one.  Viewers
    // keep notes upright, turning them about the rectangle's upper left
    // corner; the subject Note places them where the file says on a page
    // turned by 90 degrees.
    for (int rotate : {0, 90}) {
        std::string xml = "<annots>\n<page number=\"1\">\n";
        for (int i = 0; i <= kNoteIconCount; ++i) {
            const std::string icon = i < kNoteIconCount ? std::string(NoteIconTable[i].name) : "Unknown";
            const int x = 10 + 35 * (i % 8), y = 40 + 60 * (i / 8);
            xml += "\t<annot>\n\t\t<type>Text</type>\n\t\t<rect>" + std::to_string(x) + "," + std::to_string(y) + "," +
                   std::to_string(x + 20) + "," + std::to_string(y + 20) +
                   "</rect>\n\t\t<subject>Note</subject>\n\t\t<color>1&spc;0&spc;0</color>\n\t\t<icon>" + icon +
                   "</icon>\n\t</annot>\n";
        }
        xml += "</page>\n</annots>\n";
        const std::string in = write("blank.pdf", probe::pagePdf("", rotate, "0 0 400 300"));
        const std::string out = dir / "notes.pdf";
        const ChildRun r = writeComment(in, write("notes.xml", xml), out);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_TRUE(QpdfCheck(out));
        const ChildRun shown = RunProgram({"/usr/bin/pdftoppm", "-r", "72", "-singlefile", out, dir / "shown"});
        const ChildRun hidden =
            RunProgram({"/usr/bin/pdftoppm", "-r", "72", "-singlefile", "-hide-annotations", out, dir / "hidden"});
        EXPECT_EQ(shown.output.find("Syntax Error"), std::string::npos) << shown.output;
        const probe::Image a = probe::readPpm(fixtures::readFile(dir / "shown.ppm"));
        const probe::Image b = probe::readPpm(fixtures::readFile(dir / "hidden.ppm"));
        ASSERT_EQ(a.width, b.width);
        // Each glyph paints red and black pixels inside its rectangle (as
        // displayed), and nothing is painted anywhere else.
        for (int i = 0; i <= kNoteIconCount; ++i) {
            const int x = 10 + 35 * (i % 8), y = 40 + 60 * (i / 8);
            int red = 0, dark = 0;
            for (int dy = 0; dy < 20; ++dy)
                for (int dx = 0; dx < 20; ++dx) {
                    const auto c = a.rgb(x + dx, y + dy);
                    red += probe::near(c, 255, 0, 0);
                    dark += c[0] < 80 && c[1] < 80 && c[2] < 80;
                }
            EXPECT_GT(red, 20) << "note " << i << " rotate " << rotate;
            EXPECT_GT(dark, 5) << "note " << i << " rotate " << rotate;
        }
        int outside = 0;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                // Within a pixel of a note's rectangle (edges are smoothed).
                const bool inNote = x >= 9 && (x - 9) % 35 < 22 && x < 291 && ((y >= 39 && y < 61) || (y >= 99 && y < 121));
                outside += !inNote && a.rgb(x, y) != b.rgb(x, y);
            }
        EXPECT_EQ(outside, 0) << "rotate " << rotate;
    }
}

TEST_F(CommentCycle, ProgressLinesOnDescriptorThree)
{
    const std::string pdf = fixture();
    const std::string plain = getComment(pdf, "plain.xml");
    const std::string base = "cd '" + dir.path + "' && PELORIN_HOME='" + home.path + "' '" + quilletPath() + "' -in p.pdf ";
    ASSERT_EQ(fixtures::run(base + "-getcomment '1F4>3>>c.xml' 3>progress.txt"), 0);
    const std::string xml = fixtures::readFile(dir / "c.xml");
    EXPECT_TRUE(normalised(xml) == normalised(plain));
    wellFormed(xml, "c");
    // One line per page with Annots (the fifth page has none), each giving
    // the byte range of that page's element.
    std::istringstream lines(fixtures::readFile(dir / "progress.txt"));
    std::string message;
    long long start = 0, end = 0;
    int page = 0;
    while (lines >> message >> start >> end) {
        ++page;
        EXPECT_EQ(message, "500");
        const std::string line = "<page number=\"" + std::to_string(page) + "\">\r\n";
        EXPECT_EQ(xml.compare(std::size_t(start), line.size(), line), 0) << start;
        EXPECT_EQ(xml.substr(std::size_t(end) - 9, 9), "</page>\r\n") << end;
    }
    EXPECT_EQ(page, 4);
    EXPECT_EQ(end, (long long)(xml.size() - std::string("</annots>\r\n").size()));
    // A closed descriptor fails nothing.
    ASSERT_EQ(fixtures::run(base + "-getcomment '1F4>3>>d.xml' 3>&-"), 0);
    EXPECT_TRUE(normalised(fixtures::readFile(dir / "d.xml")) == normalised(plain));
}

TEST_F(CommentCycle, AStampWithoutPictureComesBackAsItLooked)
{
    // A vector stamp whose form has a box and matrix of its own, on pages
    // turned every way: after the cycle it shows the same pixels.
    const std::string form = fixtures::streamObject(
        " /Type /XObject /Subtype /Form /BBox [10 10 60 30] /Matrix [1 0 0 1 -10 -10]",
        "1 0 0 rg 10 10 25 20 re f 0 0 1 RG 2 w 35 12 m 58 28 l S");
    for (int rotate : {0, 90, 180, 270}) {
        const std::string in = write("stamp.pdf", PagesPdf({"/Rotate " + std::to_string(rotate) + " /Annots [4 0 R]"},
                                                           {"<< /Type /Annot /Subtype /Stamp /Rect [100 100 200 140] "
                                                            "/AP << /N 5 0 R >> >>",
                                                            form},
                                                           "", "[0 0 300 250]"));
        const std::string xml = getComment(in, "stamp.xml");
        ASSERT_NE(xml.find("<type>Custom</type>"), std::string::npos) << xml;
        const std::string out = dir / "back.pdf";
        ASSERT_EQ(writeComment(in, dir / "stamp.xml", out).exitCode, 0);
        EXPECT_TRUE(QpdfCheck(out));
        const ChildRun a = RunProgram({"/usr/bin/pdftoppm", "-r", "72", "-singlefile", in, dir / "before"});
        const ChildRun b = RunProgram({"/usr/bin/pdftoppm", "-r", "72", "-singlefile", out, dir / "after"});
        EXPECT_EQ(b.output.find("Syntax Error"), std::string::npos) << b.output;
        const probe::Image before = probe::readPpm(fixtures::readFile(dir / "before.ppm"));
        const probe::Image after = probe::readPpm(fixtures::readFile(dir / "after.ppm"));
        ASSERT_EQ(before.width, after.width);
        int differing = 0, painted = 0;
        for (int y = 0; y < before.height; ++y)
            for (int x = 0; x < before.width; ++x) {
                const auto p = before.rgb(x, y), q = after.rgb(x, y);
                painted += p != std::array<int, 3>{255, 255, 255};
                differing += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 90;
            }
        EXPECT_GT(painted, 500) << rotate;
        EXPECT_LT(differing, painted / 20) << "rotate " << rotate << "\n" << xml;
    }
}
