// Image XObjects as written for JPEG files, and what the JPEG reader accepts
// and refuses, on a captured document.
#include <gtest/gtest.h>

#include "engine_doc_fixture.h"
#include "image_fixture.h"
#include "pdf/resources/zent_image.h"

using namespace imagetest;
using enginetest::CapturedDoc;

namespace {

// Opens path as JPEG on a document of 11 source objects (the image
// object becomes 12 and its length 13).
OpenedImage openJpeg(const std::string& path, const char* type = "jpeg") { return openImage(type, path, "", 0, 11); }

} // namespace

// The XObject's bytes: the dictionary, the file from its marker on, the
// length object.
TEST(ImageJpeg, XObjectBytes) {
    stamptest::TempDir dir;
    const std::string path = convert(dir.file("a.jpg"), {"-size", "64x32", "xc:#3366CC"});
    const std::string jpeg = readFile(path);
    // The type is given in capitals here and in lower case elsewhere; both must reach the same
    // reader. The result is the slot index, so 0 means the first slot of an empty table.
    OpenedImage o = openJpeg(path, "JPEG");
    ASSERT_EQ(0, o.result);
    // With 11 source objects the image is object 12, and its length is an indirect reference to
    // object 13. No newline is added between the JPEG data and "endstream", so the length is
    // exactly the file's size.
    const std::string want = "12 0 obj\n <</Width 64 /Height 32 /BitsPerComponent 8 /Subtype /Image /Type /XObject "
                             "/ColorSpace/DeviceRGB /Length 13 0 R /Filter[/DCTDecode] /DecodeParms[<<>>] >>\nstream\n" +
                             jpeg + "endstream\nendobj\n13 0 obj\n" + std::to_string(jpeg.size()) + " endobj\n";
    EXPECT_EQ(want, o.out);
    EXPECT_EQ(1, o.slot.inUse);
    EXPECT_EQ(path, o.slot.path.value_or(""));
}

// Which files are accepted, their colour space and decode array, and where
// the embedded data begins.
TEST(ImageJpeg, AcceptedAndRefused) {
    stamptest::TempDir dir;
    const std::string rgb = readFile(convert(dir.file("rgb.jpg"), {"-size", "40x30", "gradient:red-blue"}));
    const std::string grey = readFile(convert(dir.file("g.jpg"), {"-size", "40x30", "gradient:", "-colorspace", "Gray"}));
    const std::string cmyk = readFile(convert(dir.file("c.jpg"), {"-size", "40x30", "xc:red", "-colorspace", "CMYK"}));
    // The case without APP14 cuts this segment out. If it were absent from the start, both CMYK
    // cases would test the same bytes.
    ASSERT_NE(std::string::npos, findSegment(cmyk, 0xEE)) << "ImageMagick's CMYK JPEG carries an Adobe segment";
    const std::string progressive = dir.file("p.jpg");
    make({"jpegtran", "-progressive", "-outfile", progressive, dir.file("rgb.jpg")}, progressive);
    std::string twelve = rgb;
    std::size_t sof = findSegment(rgb, 0xC0);
    ASSERT_NE(std::string::npos, sof);
    // From the 0xFF of the frame header, offset 1 is the marker code, 2 and 3 the segment length,
    // and 4 the sample precision. Only that byte changes, so a refusal can come from nothing else.
    twelve[sof + 4] = 12;
    std::string lossless = rgb;
    lossless[sof + 1] = static_cast<char>(0xC3);
    std::string jfif = rgb;  // units 2, 118 x 118 per centimetre
    std::size_t app0 = findSegment(rgb, 0xE0);
    ASSERT_NE(std::string::npos, app0);
    // In the JFIF segment offset 11 holds the units, 12 and 13 the horizontal density, 14 and 15
    // the vertical one, high byte first. The expected resolution is 118 * 2.54 = 299.72 per inch.
    jfif[app0 + 11] = 2;
    jfif[app0 + 12] = 0, jfif[app0 + 13] = 118, jfif[app0 + 14] = 0, jfif[app0 + 15] = 118;

    struct Case {
        const char* name;
        std::string bytes;
        bool accepted;
        // The space, decode and start fields are read for accepted files only; refused rows carry
        // fillers.
        const char* space;
        bool decode;
        std::size_t start;  // offset of the embedded data in the file
    };
    // The two padded rows pin the search limit: a marker at offset 768 is still found, one at 769
    // is not. The CMYK rows differ in APP14 alone, which brings in the Decode array that inverts
    // all four components.
    const Case cases[] = {
        {"rgb", rgb, true, "DeviceRGB", false, 0},
        {"grey", grey, true, "DeviceGray", false, 0},
        {"cmyk with APP14", cmyk, true, "DeviceCMYK", true, 0},
        {"cmyk without APP14", cutSegment(cmyk, 0xEE), true, "DeviceCMYK", false, 0},
        {"progressive", readFile(progressive), true, "DeviceRGB", false, 0},
        {"768 bytes before the marker", std::string(768, 'x') + rgb, true, "DeviceRGB", false, 768},
        {"769 bytes before the marker", std::string(769, 'x') + rgb, false, "", false, 0},
        {"12-bit precision", twelve, false, "", false, 0},
        {"lossless frame", lossless, false, "", false, 0},
        {"ends before the frame header", rgb.substr(0, sof + 3), false, "", false, 0},
        {"no marker", std::string(100, 'x'), false, "", false, 0},
        {"segment length past the end", rgb.substr(0, app0 + 10), false, "", false, 0},
        {"JFIF density", jfif, true, "DeviceRGB", false, 0},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("case.jpg");
        writeFile(path, c.bytes);
        OpenedImage o = openJpeg(path);
        if (!c.accepted) {
            EXPECT_EQ(-1, o.result) << c.name;
            EXPECT_EQ("", o.out) << c.name << ": nothing is written for a refused file";
            continue;
        }
        ASSERT_EQ(0, o.result) << c.name;
        EXPECT_NE(std::string::npos, o.out.find(std::string("/ColorSpace/") + c.space + " ")) << c.name;
        EXPECT_EQ(c.decode, o.out.find("/Decode[1 0 1 0 1 0 1 0] ") != std::string::npos) << c.name;
        const std::string data = c.bytes.substr(c.start);
        // Matching from "stream" to "endstream" checks both ends of the data. In the 768-byte row
        // the padding must be gone, while the other accepted files are embedded whole.
        EXPECT_NE(std::string::npos, o.out.find("stream\n" + data + "endstream\n")) << c.name;
        if (std::string(c.name) == "JFIF density") {
            EXPECT_NEAR(299.72, o.slot.resolutionX, 0.01);
            EXPECT_NEAR(299.72, o.slot.resolutionY, 0.01);
        }
    }
}

// A full table gets twice the slots; the new image takes the first new one.
TEST(ImageJpeg, SlotTableGrows) {
    stamptest::TempDir dir;
    const std::string path = convert(dir.file("a.jpg"), {"-size", "4x4", "xc:red"});
    CapturedDoc d;
    for (int i = 0; i < 128; ++i) ASSERT_EQ(i, zentOpenImageFile(d.ctx, "jpeg", path.c_str(), "", 0));
    // Slots 0 to 127 are taken, so this open has to enlarge the table from 128 to 256 and return
    // index 128.
    EXPECT_EQ(128, zentOpenImageFile(d.ctx, "jpeg", path.c_str(), "", 0));
    EXPECT_EQ(256, d.ctx->imageCapacity);
    zentCloseImage(d.ctx, 5);
    EXPECT_EQ(0.0f, zentGetImageValue(d.ctx, 1, 5)) << "a closed slot has no size";
    EXPECT_EQ(0.0f, zentGetImageValue(d.ctx, 1, 256)) << "an index at the capacity has no size";
    // Slot 6 was filled before the table grew and next to the closed one, so its value shows that
    // neither step disturbed it.
    EXPECT_EQ(4.0f, zentGetImageValue(d.ctx, 2, 6));
    // Slots 129 to 255 are free as well; getting 5 shows that the search starts from the lowest
    // index.
    EXPECT_EQ(5, zentOpenImageFile(d.ctx, "jpeg", path.c_str(), "", 0)) << "the first free slot is reused";
    // The file is a valid JPEG and slots are free, so the refusal comes from the type name.
    EXPECT_EQ(-1, zentOpenImageFile(d.ctx, "bmp", path.c_str(), "", 0));
    EXPECT_EQ(-1, zentFindParameter("ImageWidth")) << "names compare with letter case";
}
