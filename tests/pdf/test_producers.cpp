// Files from other PDF producers, made at test time: each is rewritten by
// quillet and the rewrite is stamped by the engine.  qpdf checks every file
// we write; poppler shows that the text, the pages and the stamp are there.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "pdf/zent.h"
#include "pdf/zent_stamp.h"
#include "stamp_fixture.h"

using namespace stamptest;

namespace {

const std::string kQuillet = std::string(PELORIN_BIN_DIR) + "/quillet";
const std::string kPython = "/usr/bin/python3";

// Two pages: the first shows "Made by <producer>", the second "Page two".
struct Producer {
    const char* name;
    // Writes the file; false when the producer failed.
    std::function<bool(const TempDir& dir, const std::string& out)> make;
    // qpdf reads the input without a warning.
    bool soundInput = true;
    // Text that only a later incremental update added.
    const char* laterText = nullptr;
};

void PrintTo(const Producer& p, std::ostream* os) { *os << p.name; }

bool python(const TempDir& dir, const std::string& script) {
    const std::string path = dir.file("make.py");
    writeFile(path, script);
    std::string out;
    const int rc = run({kPython, path}, &out);
    EXPECT_EQ(0, rc) << out;
    return rc == 0;
}

// A classic file of two pages in Helvetica, the first showing firstText.
std::string twoPages(const std::string& firstText) {
    PdfBuilder b;
    b.objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    b.objects[2] = "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 /MediaBox [0 0 612 792] >>";
    const std::string font = "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
    b.objects[3] = "<< /Type /Page /Parent 2 0 R /Contents 4 0 R " + font + " >>";
    b.objects[4] = streamObject("BT /F1 20 Tf 72 720 Td (" + firstText + ") Tj ET");
    b.objects[5] = "<< /Type /Page /Parent 2 0 R /Contents 6 0 R " + font + " >>";
    b.objects[6] = streamObject("BT /F1 20 Tf 72 720 Td (Page two) Tj ET");
    return b.build();
}

// The file as a text editor leaves it after a longer text was typed into the
// first page and the stream's /Length and startxref were mended by hand: the
// rows are still those of the file before the edit, so the ones after the
// edited object point a few bytes short.
std::string handEdited() {
    const std::string before = twoPages("Made by hand");
    const std::string after = twoPages("Made by hand, edited");
    const std::size_t rows0 = before.rfind("xref\n0 "), end0 = before.find("trailer", rows0);
    const std::size_t rows1 = after.rfind("xref\n0 "), end1 = after.find("trailer", rows1);
    return after.substr(0, rows1) + before.substr(rows0, end0 - rows0) + after.substr(end1);
}

const std::vector<Producer>& producers() {
    static const std::vector<Producer> list = {
        {"qpdf",
         [](const TempDir& dir, const std::string& out) {
             // Object streams and a cross-reference stream.
             const std::string plain = dir.file("plain.pdf");
             writeFile(plain, twoPages("Made by qpdf"));
             return run({"qpdf", "--object-streams=generate", "--compress-streams=y", plain, out}) == 0;
         }},
        {"pymupdf",
         [](const TempDir& dir, const std::string& out) {
             // Saved once, then updated incrementally.
             return python(dir, "import fitz\n"
                                "d = fitz.open()\n"
                                "d.new_page().insert_text((72, 72), 'Made by pymupdf', fontsize=20)\n"
                                "d.new_page().insert_text((72, 72), 'Page two', fontsize=20)\n"
                                "d.save('" + out + "')\n"
                                "d = fitz.open('" + out + "')\n"
                                "d[1].insert_text((72, 144), 'Added later', fontsize=20)\n"
                                "d.saveIncr()\n");
         },
         true, "Added later"},
        {"ghostscript",
         [](const TempDir& dir, const std::string& out) {
             const std::string ps = dir.file("in.ps");
             writeFile(ps, "%!PS\n/Helvetica findfont 20 scalefont setfont\n"
                           "72 720 moveto (Made by ghostscript) show showpage\n"
                           "72 720 moveto (Page two) show showpage\n");
             return run({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-sOutputFile=" + out,
                         ps}) == 0;
         }},
        {"cairo",
         [](const TempDir& dir, const std::string& out) {
             return python(dir, "import cairo\n"
                                "s = cairo.PDFSurface('" + out + "', 612, 792)\n"
                                "c = cairo.Context(s)\n"
                                "c.select_font_face('Sans')\n"
                                "c.set_font_size(20)\n"
                                "c.move_to(72, 72); c.show_text('Made by cairo'); c.show_page()\n"
                                "c.move_to(72, 72); c.show_text('Page two'); c.show_page()\n"
                                "s.finish()\n");
         }},
        {"reportlab",
         [](const TempDir& dir, const std::string& out) {
             return python(dir, "from reportlab.pdfgen import canvas\n"
                                "c = canvas.Canvas('" + out + "')\n"
                                "c.setFont('Helvetica', 20)\n"
                                "c.drawString(72, 720, 'Made by reportlab'); c.showPage()\n"
                                "c.setFont('Helvetica', 20)\n"
                                "c.drawString(72, 720, 'Page two'); c.showPage()\n"
                                "c.save()\n");
         }},
        {"hand",
         [](const TempDir&, const std::string& out) {
             writeFile(out, handEdited());
             return true;
         },
         false},
    };
    return list;
}

std::string text(const std::string& pdf) {
    std::string out;
    EXPECT_EQ(0, run({"pdftotext", "-layout", pdf, "-"}, &out)) << pdf;
    return out;
}

int pageCount(const std::string& pdf) {
    std::string out;
    return run({"qpdf", "--show-npages", pdf}, &out) == 0 ? std::atoi(out.c_str()) : -1;
}

void expectChecked(const std::string& pdf) {
    std::string out;
    EXPECT_TRUE(qpdfCheck(pdf, &out)) << out;
    EXPECT_EQ(std::string::npos, out.find("WARNING")) << out;
}

// The pixels that the stamp turned dark.
Box newlyDark(const Image& before, const Image& after) {
    if (before.width != after.width || before.height != after.height) return Box{};
    Box b{after.width, after.height, -1, -1};
    for (int y = 0; y < after.height; ++y)
        for (int x = 0; x < after.width; ++x)
            if (isDark(after.at(x, y)) && !isDark(before.at(x, y))) {
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x);
                b.y1 = std::max(b.y1, y);
            }
    return b.x1 < 0 ? Box{} : b;
}

class ProducerFile : public ::testing::TestWithParam<Producer> {};

} // namespace

TEST_P(ProducerFile, RewrittenByQuilletAndStampedByTheEngine) {
    const Producer& p = GetParam();
    TempDir dir;
    const std::string input = dir.file(std::string(p.name) + ".pdf");
    ASSERT_TRUE(p.make(dir, input)) << p.name;
    const std::string made = "Made by " + std::string(p.name);
    ASSERT_NE(std::string::npos, text(input).find(made));
    if (p.soundInput) expectChecked(input);
    const std::string original = readFile(input);

    const std::string rewritten = dir.file("rewritten.pdf");
    std::string out;
    ASSERT_EQ(0, run({kQuillet, "-in", input, "-o", rewritten}, &out)) << out;
    const std::string rewrittenText = text(rewritten);
    EXPECT_EQ(original, readFile(input));
    expectChecked(rewritten);
    EXPECT_EQ(2, pageCount(rewritten));
    EXPECT_NE(std::string::npos, rewrittenText.find(made)) << rewrittenText;
    EXPECT_NE(std::string::npos, rewrittenText.find("Page two")) << rewrittenText;
    if (p.laterText) {
        EXPECT_NE(std::string::npos, rewrittenText.find(p.laterText)) << rewrittenText;
    }

    const std::string stamped = dir.file("stamped.pdf");
    writeFile(stamped, readFile(rewritten));
    LineStamp line;
    line.width = 6;
    line.widthPercent = 50;
    ASSERT_TRUE(stamp(stamped, {line}));
    expectChecked(stamped);
    EXPECT_EQ(2, pageCount(stamped));
    EXPECT_EQ(rewrittenText, text(stamped));
    for (int page = 1; page <= 2; ++page) {
        SCOPED_TRACE(page);
        const Image before = renderPage(rewritten, page, dir.path);
        const Image after = renderPage(stamped, page, dir.path);
        ASSERT_GT(after.width, 0);
        const Box drawn = newlyDark(before, after);
        ASSERT_FALSE(drawn.empty()) << "no line on the page";
        EXPECT_NEAR(drawn.y1 - drawn.y0 + 1, line.width, 2);
        EXPECT_NEAR(drawn.x1 - drawn.x0 + 1, after.width / 2, 3);
    }
}

INSTANTIATE_TEST_SUITE_P(Producers, ProducerFile, ::testing::ValuesIn(producers()),
                         [](const ::testing::TestParamInfo<Producer>& info) { return std::string(info.param.name); });

// The engine learns of a failed repair run from the toolkit's failure line:
// a file that quillet cannot open counts as not repaired, and is left as it
// was.
TEST(RepairRun, FileTheToolkitCannotOpenIsNotRepaired) {
    TempDir dir;
    const std::string sound = twoPages("Made by hand");
    const std::string damaged[] = {
        "not a PDF file\n",
        // No table, no startxref, and no object header a scan could find.
        [&] {
            std::string cut = sound.substr(0, sound.rfind("xref\n0"));
            for (std::size_t at = cut.find(" 0 obj"); at != std::string::npos; at = cut.find(" 0 obj", at))
                cut.replace(at, 6, " 0 job");
            return cut;
        }(),
    };
    for (const std::string& bytes : damaged) {
        const std::string path = dir.file("damaged.pdf");
        writeFile(path, bytes);
        EXPECT_EQ(0, zentRepairWithToolkit(path.c_str(), kQuillet));
        EXPECT_EQ(bytes, readFile(path));
    }
    const std::string path = dir.file("sound.pdf");
    writeFile(path, sound);
    EXPECT_EQ(1, zentRepairWithToolkit(path.c_str(), kQuillet));
    expectChecked(path);
}
