// Image names in the page resources, and striped images drawn top strip
// first.
#include <gtest/gtest.h>

#include "engine_doc_fixture.h"
#include "image_fixture.h"
#include "pdf/resources/zent_image.h"

using namespace imagetest;
using stamptest::TempDir;

// The entries used on the page join an inline /XObject dictionary, or a new
// one; each is merged once.  The key is found however it is written: in
// another letter case, with #xx escapes, or after a string that holds a
// NUL, "endobj" or "%EOF" (where a plain search of the text stops).
TEST(ImageXObject, MergedIntoPageResources) {
    struct Case {
        std::string before, after;
    };
    const auto withNul = [](std::string text) {
        text[text.find('@')] = '\0';
        return text;
    };
    const Case cases[] = {
        {"<</XObject <</Fm0 5 0 R>> >>", "<</XObject <</Fm0 5 0 R/I0 12 0 R >> >>"},
        {"<< /Font 4 0 R >>", "<</XObject << /I0 12 0 R  >>  /Font 4 0 R >>"},
        {"<< /xobject << /Fm0 5 0 R >> >>", "<< /xobject << /Fm0 5 0 R /I0 12 0 R >> >>"},
        {"<< /X#4fbject << /Fm0 5 0 R >> >>", "<< /X#4fbject << /Fm0 5 0 R /I0 12 0 R >> >>"},
        {withNul("<< /A (a@b) /XObject << /Fm0 5 0 R >> >>"),
         withNul("<< /A (a@b) /XObject << /Fm0 5 0 R /I0 12 0 R >> >>")},
        {"<< /A (endobj) /XObject << /Fm0 5 0 R >> >>", "<< /A (endobj) /XObject << /Fm0 5 0 R /I0 12 0 R >> >>"},
        {"<< /A (%EOF) /XObject << >> >>", "<< /A (%EOF) /XObject << /I0 12 0 R >> >>"},
        {"<< /A (#) /Font 4 0 R >>", "<</XObject << /I0 12 0 R  >>  /A (#) /Font 4 0 R >>"},
    };
    for (const Case& c : cases) {
        enginetest::CapturedDoc d;
        const int e = zentAddXObject(d.ctx, 1, 12);
        zentMarkXObjectUsed(d.ctx, e);
        std::string text = c.before;
        zentMergeXObjectResources(d.ctx, text);
        EXPECT_EQ(c.after, text);
        std::string again = c.before;
        zentMergeXObjectResources(d.ctx, again);
        EXPECT_EQ(std::string::npos, again.find("/I0")) << "the mark is cleared by the merge";
    }
}

// A striped TIFF is drawn strip by strip with its top strip on top; a page
// that already names /I7 gets /I8 for the new image; an indirect /XObject
// dictionary is rewritten with the new entry.
TEST(ImageXObject, StripsNamesAndIndirectDictionaries) {
    TempDir dir;
    const std::string raw = twoBands(dir.file("bands.tif"), 40, 60, {"-depth", "8", "-compress", "none"});
    const std::string striped = dir.file("striped.tif");
    make({"tiffcp", "-c", "lzw", "-r", "7", raw, striped}, striped);
    stamptest::PdfBuilder b = stamptest::simpleDocument({stamptest::PageSpec{}});
    b.objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Resources << /XObject 9 0 R >> "
                   "/Contents 4 0 R >>";
    b.objects[9] = "<< /I7 10 0 R >>";
    b.objects[10] = "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length 0 >>\nstream\n\nendstream";
    const std::string source = b.build();
    const std::string pdf = dir.file("s.pdf");
    writeFile(pdf, source);
    const int h = ZentOpenStamp(pdf.c_str());
    ASSERT_GT(h, 0);
    ZentAddImageStamp(h, -9, -9, 0, 0, striped.c_str(), 0, 0, 0, 0, 100, 100, 0, nullptr, 0);
    ZentCloseStamp(h);
    std::string out;
    ASSERT_TRUE(stamptest::qpdfCheck(pdf, &out)) << out;
    EXPECT_EQ(9u, imageList(pdf).size()) << "one XObject per strip";
    const std::string update = readFile(pdf).substr(source.size());
    EXPECT_NE(std::string::npos, update.find("9 0 obj\n<< /I7 10 0 R /I8 ")) << update;
    EXPECT_NE(std::string::npos, update.find("/I16 ")) << "consecutive names for the strips";
    const stamptest::Image img = stamptest::renderPage(pdf, 1, dir.path);
    auto red = [](const unsigned char* p) { return p[0] > 150 && p[2] < 100; };
    auto blue = [](const unsigned char* p) { return p[2] > 150 && p[0] < 100; };
    const stamptest::Box r = stamptest::boundingBox(img, red), bl = stamptest::boundingBox(img, blue);
    ASSERT_FALSE(r.empty() || bl.empty());
    EXPECT_NEAR(30, r.y1 - r.y0 + 1, 1);
    EXPECT_NEAR(30, bl.y1 - bl.y0 + 1, 1);
    EXPECT_EQ(r.y1 + 1, bl.y0) << "the top band on top, no gap between strips";
    EXPECT_NEAR(120, r.y0, 1);
}
