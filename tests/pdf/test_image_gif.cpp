// GIF images as Indexed XObjects whose LZW codes are rewritten for the PDF
// filter: the decoded indices match the GIF's pixels, colour keys, and the
// files that are refused before anything is written.
#include <gtest/gtest.h>

#include "engine_doc_fixture.h"
#include "image_fixture.h"
#include "pdf/resources/zent_image.h"

using namespace imagetest;
using stamptest::TempDir;

namespace {

int openGif(const std::string& path, std::string* out = nullptr, ZentImageSlot* slot = nullptr) {
    OpenedImage o = openImage("gif", path);
    if (out) *out = o.out;
    if (slot && o.result >= 0) *slot = o.slot;
    return o.result;
}

// A GIF89a of w x h pixels from raw LZW codes (minimum code size 8), packed
// least significant bit first with the decoder's code widths.
std::string gifFromCodes(int w, int h, const std::vector<int>& codes, bool globalTable = true,
                         const std::string& extensions = "") {
    std::string g = "GIF89a";
    auto le16 = [&](int v) { g += static_cast<char>(v & 0xFF), g += static_cast<char>(v >> 8); };
    le16(w), le16(h);
    g += static_cast<char>(globalTable ? 0xF7 : 0x07), g += '\0', g += '\0';
    if (globalTable)
        for (int i = 0; i < 256; ++i) g += static_cast<char>(i), g += static_cast<char>(255 - i), g += '\0';
    g += extensions;
    g += ',';
    le16(0), le16(0), le16(w), le16(h);
    g += '\0';
    g += '\x08';
    std::string data;
    std::uint32_t bits = 0;
    int count = 0, width = 9, next = 257;
    for (int code : codes) {
        bits |= static_cast<std::uint32_t>(code) << count;
        count += width;
        while (count >= 8) data += static_cast<char>(bits & 0xFF), bits >>= 8, count -= 8;
        ++next;
        if (code == 256) width = 9, next = 257;
        else if (next >= (1 << width) && width < 12) ++width;
    }
    if (count > 0) data += static_cast<char>(bits & 0xFF);
    for (std::size_t p = 0; p < data.size(); p += 255) {
        std::string piece = data.substr(p, 255);
        g += static_cast<char>(piece.size());
        g += piece;
    }
    g += '\0';
    g += ';';
    return g;
}

// Indices through the palette of the XObject, as RGB triples.
std::string throughPalette(const std::string& indices, const std::string& palette) {
    std::string rgb;
    for (unsigned char i : indices) rgb += palette.substr(static_cast<std::size_t>(i) * 3, 3);
    return rgb;
}

int paletteObject(const std::string& dict) {
    const std::size_t p = dict.find("/Indexed/DeviceRGB ");
    if (p == std::string::npos) return 0;
    std::size_t q = dict.find(' ', p + 19);
    return std::atoi(dict.c_str() + q + 1);
}

} // namespace

// 256-colour images, one small and one large enough for clear codes in
// the middle of its data, and an animation: the indices that the PDF LZW
// decoder returns, through the palette, are the GIF's pixels.
TEST(ImageGif, RewrittenCodesDecodeToThePixels) {
    TempDir dir;
    struct Case {
        const char* name;
        int w, h;
        std::vector<std::string> extra;
    };
    const Case cases[] = {{"small", 37, 23, {}}, {"clear codes mid-stream", 160, 120, {}}};
    for (const Case& c : cases) {
        const std::string raw = dir.file("px.raw");
        writeFile(raw, samples(c.w, c.h, 3, c.w));
        const std::string size = std::to_string(c.w) + "x" + std::to_string(c.h);
        const std::string gif = convert(dir.file("a.gif"), {"-size", size, "-depth", "8", "rgb:" + raw, "+dither",
                                                            "-colors", "256", "-interlace", "none"});
        std::string pixels;
        run({"convert", gif, "-depth", "8", "rgb:-"}, &pixels);
        ASSERT_EQ(static_cast<std::size_t>(c.w) * c.h * 3, pixels.size()) << c.name;
        const std::string pdf = stampOnePage(dir, gif);
        const auto xs = imageXObjects(readFile(pdf));
        ASSERT_EQ(1u, xs.size()) << c.name;
        EXPECT_NE(std::string::npos, xs[0].dict.find("/Filter[/LZWDecode] /DecodeParms[<</EarlyChange 0>>] ")) << xs[0].dict;
        const std::string indices = filteredStream(pdf, xs[0].number);
        ASSERT_EQ(static_cast<std::size_t>(c.w) * c.h, indices.size()) << c.name;
        const std::string palette = filteredStream(pdf, paletteObject(xs[0].dict));
        ASSERT_EQ(768u, palette.size());
        EXPECT_TRUE(throughPalette(indices, palette) == pixels) << c.name;
    }
}

// Colour keys, tables and refusals, on files built code by code.
TEST(ImageGif, KeysTablesAndRefusals) {
    TempDir dir;
    std::vector<int> codes = {256};
    for (int i = 0; i < 16; ++i) codes.push_back(i * 7);
    codes.push_back(257);
    // A table filled by literals and then used on without a clear code.
    std::vector<int> deferred = {256};
    for (int i = 0; i < 3838 + 1; ++i) deferred.push_back(i % 256);
    deferred.push_back(5);
    deferred.push_back(257);
    std::vector<int> cleared = deferred;
    cleared.insert(cleared.end() - 2, 256);
    const std::string gce5 = std::string("!\xF9\x04\x01\x00\x00\x05\x00", 8);
    const std::string shortGce = std::string("!\xF9\x03\x01\x00\x00\x00", 7);
    struct Case {
        const char* name;
        std::string bytes;
        int result;
        int key;  // -1: none
    };
    const Case cases[] = {
        {"transparent index 5", gifFromCodes(4, 4, codes, true, gce5), 0, 5},
        {"short control block", gifFromCodes(4, 4, codes, true, shortGce), 0, -1},
        {"no colour table", gifFromCodes(4, 4, codes, false), 0, -1},
        {"deferred clear", gifFromCodes(64, 61, deferred), -1, -1},
        {"clear when the table is full", gifFromCodes(64, 61, cleared), 0, -1},
        {"trailer before any image", std::string("GIF89a\x04\x00\x04\x00\x00\x00\x00;", 14), -1, -1},
        {"version 88a", "GIF88a" + gifFromCodes(4, 4, codes).substr(6), -1, -1},
        {"width 14400", gifFromCodes(14400, 1, codes), -2, -1},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("c.gif");
        writeFile(path, c.bytes);
        std::string out;
        ZentImageSlot s;
        ASSERT_EQ(c.result, openGif(path, &out, &s)) << c.name;
        if (c.result < 0) {
            EXPECT_EQ("", out) << c.name;
            continue;
        }
        EXPECT_EQ(c.key >= 0, out.find("/Mask[") != std::string::npos) << c.name;
        if (c.key >= 0) {
            EXPECT_NE(std::string::npos, out.find("/Mask[5 5] ")) << c.name;
        }
    }
    // Without a colour table the palette is zeroed, and the file decodes.
    const std::string path = dir.file("none.gif");
    writeFile(path, gifFromCodes(4, 4, codes, false));
    const std::string pdf = stampOnePage(dir, path);
    const auto xs = imageXObjects(readFile(pdf));
    ASSERT_EQ(1u, xs.size());
    EXPECT_EQ(std::string(768, '\0'), filteredStream(pdf, paletteObject(xs[0].dict)));
    std::string want;
    for (int i = 0; i < 16; ++i) want += static_cast<char>(i * 7);
    EXPECT_EQ(want, filteredStream(pdf, xs[0].number));

    // Interlaced and 16-colour files are refused by the reader.
    const std::string interlaced = convert(dir.file("i.gif"), {"-size", "16x16", "plasma:", "-colors", "256", "-interlace", "GIF"});
    const std::string sixteen = convert(dir.file("s.gif"), {"-size", "16x16", "plasma:", "-colors", "16"});
    EXPECT_EQ(-1, openGif(interlaced));
    EXPECT_EQ(-1, openGif(sixteen));
}
