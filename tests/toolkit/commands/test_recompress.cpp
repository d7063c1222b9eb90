// The image passes and compressstream of compress.ini, checked with
// pdfimages, pdftoppm, qpdf and ImageMagick's compare.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/toolkit/commands/command_run.h"

namespace {

using fixtures::deflate;
using fixtures::readFile;
using fixtures::streamObject;

// A page of 64 x 48 points showing one image over the whole page.
std::string ImagePagePdf(const std::string& imageDict, const std::string& data, const std::string& extra = "")
{
    // Object numbers follow position, counting from 1: the image is object 5 and extra is object
    // 6. Callers rely on this when their image dictionary says /SMask 6 0 R, /Mask 6 0 R or
    // /ICCBased 6 0 R. Without an extra, object 6 is still there as an empty dictionary. Adding a
    // body before the image would shift these references.
    return fixtures::classicPdf({
                                    "<< /Type /Catalog /Pages 2 0 R >>",
                                    "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 64 48] >>",
                                    "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /XObject << /Im0 5 0 R >> >> >>",
                                    streamObject("", "q 64 0 0 48 0 0 cm /Im0 Do Q"),
                                    streamObject(" /Type /XObject /Subtype /Image /Width 64 /Height 48 " + imageDict, data),
                                    extra.empty() ? "<< >>" : extra,
                                },
                                "");
}

// Samples of a 64 x 48 picture with the given components.
std::string Samples(int components)
{
    // The result holds 64 * 48 * components bytes, row by row with the components interleaved.
    // Each byte is a horizontal ramp, a vertical ramp that grows with the component, and 60 more
    // on alternate 8 x 8 blocks, cut to 8 bits. For x=9, y=2, c=1 that is 36 + 4 + 60 = 100.
    // Component 0 has no vertical ramp.
    std::string s;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            for (int c = 0; c < components; ++c)
                s.push_back(char((x * 4 + y * 2 * c + (x / 8 + y / 8) % 2 * 60) & 0xFF));
    return s;
}

// The RGB samples as rows with the PNG "Up" predictor.
std::string UpPredicted()
{
    // Each row becomes 1 + 192 bytes, so the result holds 48 * 193 = 9264 bytes.
    const std::string s = Samples(3);
    std::string out;
    for (int y = 0; y < 48; ++y) {
        // A PNG predicted row starts with a byte naming its filter, and 2 stands for Up. A decoder
        // takes the filter from this byte, so it must be there for each row.
        out.push_back('\x02');
        for (int i = 0; i < 64 * 3; ++i) {
            const int at = y * 64 * 3 + i;
            // Stores the difference to the byte one row above, modulo 256. The first row has
            // nothing above it and subtracts 0. At x=0, component 0, row 16 holds 0 and row 15
            // holds 60, so the stored byte is -60, or 196; decoding adds 60 + 196 = 256, which
            // wraps back to 0.
            out.push_back(char(s[std::size_t(at)] - (y ? s[std::size_t(at - 64 * 3)] : 0)));
        }
    }
    return out;
}

// One row of the pdfimages -list table. The numbers start at 0 and the strings empty, so a row
// that could not be parsed fails the comparisons with real widths and encodings. The size stays
// the text that pdfimages prints, as it is only compared for equality.
struct ImageLine {
    int width = 0, height = 0, comp = 0, bpc = 0;
    std::string colour, enc, size;
};

// Builds its inputs anew for each test, since googletest creates a fresh fixture every time. A
// test passes an input name and settings to run(), then examines the result with image() for how
// it is stored and difference() for how it looks.
class RecompressRun : public CommandRun {
protected:
    // The order matters: rgb.jpg and cmyk.jpg are made from rgb.png, and g4black.tif from g4.tif.
    // The plasma picture is random, so the colours differ from run to run and the limits on lossy
    // results have to leave room for that.
    void SetUp() override
    {
        // Image files of other producers, put into PDF files by img2pdf.
        tool({"/usr/bin/convert", "-size", "64x48", "plasma:fractal", "-depth", "8", "-type", "TrueColor",
              dir / "rgb.png"});
        // A smooth ramp without colour, so the one-component path gets an image that img2pdf
        // stores as grey.
        tool({"/usr/bin/convert", "-size", "64x48", "gradient:white-black", "-colorspace", "Gray", "-depth", "8",
              dir / "gray.png"});
        tool({"/usr/bin/convert", dir / "rgb.png", "-quality", "95", dir / "rgb.jpg"});
        tool({"/usr/bin/convert", dir / "rgb.png", "-colorspace", "CMYK", dir / "cmyk.jpg"});
        tool({"/usr/bin/convert", "-size", "64x48", "xc:white", "-fill", "black", "-draw", "rectangle 10,10 40,30",
              "-draw", "circle 50,30 55,40", "-monochrome", "-compress", "Group4", dir / "g4.tif"});
        // The same picture with the opposite meaning of its bits. With both files, a pass that
        // mixes up black and white in one polarity cannot go unnoticed.
        tool({"/usr/bin/convert", dir / "g4.tif", "-define", "quantum:polarity=min-is-black", "-compress", "Group4",
              dir / "g4black.tif"});
        // The suffix is added to the whole name, so rgb.png becomes rgb.png.pdf; the case tables
        // use these double names. img2pdf embeds JPEG and Group 4 data as it is, which gives the
        // tests inputs that are already encoded that way.
        for (const char* name : {"rgb.png", "gray.png", "rgb.jpg", "cmyk.jpg", "g4.tif", "g4black.tif"})
            tool({"/usr/bin/img2pdf", dir / name, "-o", dir / (std::string(name) + ".pdf")});
        // /Colors 3 and /Columns 64 describe rows of 192 bytes plus the filter byte, matching
        // UpPredicted. Predictor 15 only says that PNG filters are in use; the byte before each
        // row picks the filter.
        write("predicted.pdf", ImagePagePdf("/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode"
                                            " /DecodeParms << /Predictor 15 /Columns 64 /Colors 3 >>",
                                            deflate(UpPredicted())));
        // With /EarlyChange 0 the code width grows one code later than with the default of 1. A
        // decoder that ignores the entry widens too soon and loses its place in the data.
        write("late.pdf", ImagePagePdf("/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /LZWDecode"
                                       " /DecodeParms << /EarlyChange 0 >>",
                                       fixtures::lzwByGhostscript(dir.path, Samples(3), 0)));
        // The profile stream is empty, so the component count can only come from /N 1, and
        // /Alternate names the matching plain colour space.
        write("icc.pdf", ImagePagePdf("/ColorSpace [/ICCBased 6 0 R] /BitsPerComponent 8 /Filter /FlateDecode",
                                      deflate(Samples(1)), streamObject(" /N 1 /Alternate /DeviceGray", "")));
        // Each sample is the palette index 1, which the table maps to white. Treating these bytes
        // as grey or RGB values would give nearly black instead.
        write("indexed.pdf", ImagePagePdf("/ColorSpace [/Indexed /DeviceRGB 1 <000000FFFFFF>] /BitsPerComponent 8"
                                          " /Filter /FlateDecode",
                                          deflate(std::string(64 * 48, '\1'))));
        // /Decode [1 0] inverts the samples: 0 shows as white and 255 as black. Re-encoding the
        // samples without regard to this entry would change the picture.
        write("decode.pdf", ImagePagePdf("/ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0]"
                                         " /Filter /FlateDecode",
                                         deflate(Samples(1))));
        // One bit per sample makes 8 bytes per row for 64 columns, and 0x55 alternates between
        // bits 0 and 1. An image mask has no colour space; its bits only say where to paint.
        write("mask.pdf", ImagePagePdf("/ImageMask true /BitsPerComponent 1 /Filter /FlateDecode",
                                       deflate(std::string(8 * 48, '\x55'))));
        // The data opens with the JPEG start and frame markers and then turns into plain text, so
        // it looks like a JPEG at first and cannot be decoded.
        write("broken.pdf", ImagePagePdf("/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                                         std::string("\xFF\xD8\xFF\xC0") + " not a JPEG at all"));
    }

    // check: qpdf --check of the output (not for inputs it rejects itself).
    std::string run(const std::string& input, const std::string& ini, bool check = true)
    {
        // Each call replaces the settings of the previous one, so a case runs with exactly the
        // text it passes.
        fixtures::writeFile(home / "compress.ini", ini);
        const std::string out = dir / "out.pdf";
        // Without this, a run that writes nothing would be judged by the output of the case before
        // it.
        std::remove(out.c_str());
        const ChildRun r = quillet({"-in", dir / input, "-o", out});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        if (check)
            EXPECT_TRUE(QpdfCheck(out));
        // The path is the same for each call, and the next call deletes the file. A caller that
        // needs a result for longer has to rename it first.
        return out;
    }
    // Describes only the first image listed. If no row follows the rule, the line is empty and the
    // returned fields keep their zeros and empty strings.
    ImageLine image(const std::string& pdf)
    {
        // The first line after the rule (warnings may come before the table).
        std::istringstream lines(tool({"/usr/bin/pdfimages", "-list", pdf}));
        std::string line;
        // rfind with position 0 only matches at the start of the line, so this stops at the dashes
        // below the column titles.
        while (std::getline(lines, line) && line.rfind("----", 0) != 0) {
        }
        std::getline(lines, line);
        std::istringstream fields(line);
        ImageLine l;
        std::string page, num, type, interp, object, id, xppi, yppi;
        // Reads the columns in the order they are printed, such as "1 0 image 64 48 rgb 3 8 jpeg
        // no 5 0 72 72 2345B 25%". The object number and its generation are two columns, and the
        // final ratio is left unread. Extraction stops at the first column that does not parse.
        fields >> page >> num >> type >> l.width >> l.height >> l.colour >> l.comp >> l.bpc >> l.enc >> interp >>
            object >> id >> xppi >> yppi >> l.size;
        return l;
    }
    // The normalised root mean square difference of the two renderings.
    double difference(const std::string& a, const std::string& b)
    {
        // At 72 dpi one point becomes one pixel, so a page from ImagePagePdf renders to 64 x 48
        // pixels, one per source sample. Only the first page is compared, through a-1.ppm and
        // b-1.ppm, which the next call overwrites.
        tool({"/usr/bin/pdftoppm", "-r", "72", a, dir / "a"});
        tool({"/usr/bin/pdftoppm", "-r", "72", b, dir / "b"});
        // compare exits with 1 when the pictures merely differ, so the exit code is not taken as a
        // failure; only the printed numbers count.
        const ChildRun r = RunProgram({"/usr/bin/compare", "-metric", "RMSE", dir / "a-1.ppm", dir / "b-1.ppm", "null:"});
        // The output looks like "1234.5 (0.0188)", an absolute value and then the same value as a
        // fraction of full scale. stod reads from behind the parenthesis and stops at the closing
        // one. Without a parenthesis, as after an error, the result is 1.0, which is beyond each
        // limit used in these tests.
        const std::size_t open = r.output.find('(');
        return open == std::string::npos ? 1.0 : std::stod(r.output.substr(open + 1));
    }
};

} // namespace

TEST_F(RecompressRun, ColourImages)
{
    struct Case {
        const char* input;
        // Only the lines inside the section; the loop puts [colorimage] in front.
        const char* ini;
        // The encoding as pdfimages names it: "image" stands for plain samples, including those
        // under Flate, while "jpeg" and "jpx" name the codec.
        const char* enc;
        int width, height;
        const char* colour;
        // The upper limit for difference(). Halved and strongly compressed images get more room:
        // 0.15 or 0.2 for most resized rows, against 0.01 for a JPEG that is only unpacked to
        // samples.
        double closeness;
    } cases[] = {
        {"rgb.png.pdf", "compressformat=2\nquality=50", "jpeg", 64, 48, "rgb", 0.08},
        {"rgb.png.pdf", "compressformat=3", "jpx", 64, 48, "rgb", 0.05},
        {"rgb.png.pdf", "compressformat=1\nimagesize=50", "image", 32, 24, "rgb", 0.15},
        {"rgb.jpg.pdf", "compressformat=1", "image", 64, 48, "rgb", 0.01},
        {"rgb.jpg.pdf", "compressformat=2\nquality=30", "jpeg", 64, 48, "rgb", 0.08},
        {"rgb.jpg.pdf", "compressformat=3\nquality=20\nimagesize=50", "jpx", 32, 24, "rgb", 0.15},
        // One component: a grey header for the samples, and a colour space
        // that says what the new data holds.
        {"gray.png.pdf", "compressformat=1\nimagesize=50", "image", 32, 24, "gray", 0.05},
        {"gray.png.pdf", "compressformat=2", "jpeg", 64, 48, "rgb", 0.03},
        {"gray.png.pdf", "compressformat=3", "jpx", 64, 48, "gray", 0.03},
        {"icc.pdf", "compressformat=1\nimagesize=50", "image", 32, 24, "icc", 0.15},
        // The predictor is undone before the samples are read.
        {"predicted.pdf", "compressformat=2\nquality=90", "jpeg", 64, 48, "rgb", 0.05},
        {"predicted.pdf", "compressformat=3\nimagesize=50", "jpx", 32, 24, "rgb", 0.2},
        // LZW codes that widen at the table's size.
        {"late.pdf", "compressformat=2\nquality=90", "jpeg", 64, 48, "rgb", 0.05},
        {"late.pdf", "compressformat=3\nimagesize=50", "jpx", 32, 24, "rgb", 0.2},
    };
    for (const Case& c : cases) {
        // The rows share the same expectation lines, so the trace is what tells which row failed.
        SCOPED_TRACE(std::string(c.input) + " " + c.ini);
        const std::string out = run(c.input, std::string("[colorimage]\n") + c.ini + "\n");
        const ImageLine l = image(out);
        EXPECT_EQ(l.enc, c.enc);
        EXPECT_EQ(l.width, c.width);
        EXPECT_EQ(l.height, c.height);
        EXPECT_EQ(l.colour, c.colour);
        EXPECT_EQ(l.bpc, 8);
        // The input stays on disk unchanged, so the output can be held against the original
        // rendering after the run.
        EXPECT_LT(difference(dir / c.input, out), c.closeness);
    }
}

// Each row pairs an image with settings that must not touch it. Storage and rendering are both
// compared, because a re-encoded image could look the same and a relabelled one could keep its
// size.
TEST_F(RecompressRun, ImagesThatStayAsTheyAre)
{
    struct Case {
        const char* input;
        // Complete settings including the section, since the rows use both [colorimage] and
        // [monimage].
        const char* ini;
    } cases[] = {
        {"rgb.jpg.pdf", "[colorimage]\ncompressformat=2\n"},                  // already JPEG, nothing asked
        {"cmyk.jpg.pdf", "[colorimage]\ncompressformat=2\nquality=40\n"},     // never turned into RGB
        {"cmyk.jpg.pdf", "[colorimage]\ncompressformat=1\nimagesize=50\n"},
        {"indexed.pdf", "[colorimage]\ncompressformat=2\nquality=40\n"},
        {"decode.pdf", "[colorimage]\ncompressformat=2\nquality=40\n"},
        {"mask.pdf", "[monimage]\ncompressformat=2\nimagesize=50\n"},
        {"broken.pdf", "[colorimage]\ncompressformat=3\n"},                   // the codec fails
        {"rgb.png.pdf", "[colorimage]\ncompressformat=4\nquality=40\n"},      // no such format
        {"g4.tif.pdf", "[monimage]\ncompressformat=2\n"},                     // already Group 4
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " " + c.ini);
        const ImageLine before = image(dir / c.input);
        const bool broken = std::string(c.input) == "broken.pdf";
        // qpdf's check is skipped for the broken image, because its data cannot be decoded in the
        // input either.
        const std::string out = run(c.input, c.ini, !broken);
        const ImageLine after = image(out);
        // When the codec fails, the original stream has to be written back byte for byte, so the
        // raw file is searched for the exact data between stream and endstream.
        if (broken)
            EXPECT_NE(readFile(out).find("stream\n\xFF\xD8\xFF\xC0 not a JPEG at all\nendstream"), std::string::npos);
        EXPECT_EQ(after.enc, before.enc);
        EXPECT_EQ(after.size, before.size);
        EXPECT_EQ(after.width, before.width);
        EXPECT_EQ(after.colour, before.colour);
        // Exactly zero, with no tolerance: the same data goes through the same renderer.
        EXPECT_EQ(difference(dir / c.input, out), 0.0);
    }
}

TEST_F(RecompressRun, OneBitImages)
{
    struct Case {
        const char* input;
        const char* ini;
        const char* enc;
        int width;
    } cases[] = {
        {"g4.tif.pdf", "compressformat=1", "image", 64},
        {"g4black.tif.pdf", "compressformat=1", "image", 64},
        {"g4black.tif.pdf", "compressformat=2\nimagesize=100", "ccitt", 64},
        {"g4.tif.pdf", "compressformat=2\nimagesize=50", "ccitt", 32},
        {"g4.tif.pdf", "compressformat=1\nimagesize=50", "image", 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " " + c.ini);
        const std::string out = run(c.input, std::string("[monimage]\n") + c.ini + "\n");
        const ImageLine l = image(out);
        EXPECT_EQ(l.enc, c.enc);
        EXPECT_EQ(l.width, c.width);
        EXPECT_EQ(l.bpc, 1);
        // A one-bit result must be a grey image of one component, whichever polarity the source
        // had.
        EXPECT_EQ(l.colour, "gray");
        // Black stays black: the same picture, exactly when not resized.
        if (c.width == 64)
            EXPECT_EQ(difference(dir / c.input, out), 0.0);
        else
            EXPECT_LT(difference(dir / c.input, out), 0.2);
        if (std::string(c.enc) == "ccitt") {
            std::string json = tool({"/usr/bin/qpdf", "--json", "--json-key=qpdf", out});
            // Dropping spaces and line breaks makes the search below independent of how qpdf
            // indents its JSON.
            std::erase_if(json, [](char ch) { return ch == ' ' || ch == '\n'; });
            // /K -1 means Group 4, and /Columns must be the new width: a case resized to 50
            // expects {"/Columns":32,"/K":-1}. The braces are part of the search, so a further
            // entry such as /BlackIs1 would fail it.
            EXPECT_NE(json.find("\"/DecodeParms\":{\"/Columns\":" + std::to_string(c.width) + ",\"/K\":-1}"),
                      std::string::npos)
                << json;
        }
    }
    // From Flate samples back to Group 4: the picture of the start.
    run("g4black.tif.pdf", "[monimage]\ncompressformat=1\n");
    // run() deletes out.pdf before it starts, so the result has to be moved away before it can
    // serve as the next input.
    std::rename((dir / "out.pdf").c_str(), (dir / "flat.pdf").c_str());
    const std::string back = run("flat.pdf", "[monimage]\ncompressformat=2\n");
    EXPECT_EQ(image(back).enc, "ccitt");
    // Compared with the very first file, not with flat.pdf, so two inversions or losses on the way
    // cannot hide behind each other.
    EXPECT_EQ(difference(dir / "g4black.tif.pdf", back), 0.0);
}

TEST_F(RecompressRun, CompressStreamFlatesUnfilteredStreams)
{
    // No other object refers to the two-byte stream, which is object 6, yet it still has to reach
    // the output. Flate adds a header and a checksum of 6 bytes, more than the data itself, so
    // compressing it can only make it larger.
    const std::string pdf = write("text.pdf", fixtures::classicPdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 200] >>",
        "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        // Parameters left over from a filter that is gone.
        streamObject(" /DecodeParms << /Predictor 12 /Columns 4 >>",
                     "BT /F1 12 Tf 20 100 Td (Compressed text, compressed text, compressed text) Tj ET"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        streamObject("", "ab"),   // would grow
    }, ""));
    const std::string out = run("text.pdf", "[data]\ncompressstream=1\n");
    const std::string bytes = readFile(out);
    // Left beside a new /FlateDecode, the old parameters would take effect and a reader would undo
    // a predictor that was never applied, ruining the page's text.
    EXPECT_EQ(bytes.find("/DecodeParms"), std::string::npos);
    EXPECT_EQ(bytes.find("(Compressed text"), std::string::npos);
    // The short stream stays in plain form, because its compressed form would be longer.
    EXPECT_NE(bytes.find("stream\nab"), std::string::npos);
    EXPECT_EQ(tool({"/usr/bin/pdftotext", out, "-"}), tool({"/usr/bin/pdftotext", pdf, "-"}));
    EXPECT_EQ(difference(pdf, out), 0.0);
}

TEST_F(RecompressRun, MaskImagesAndColourKeyedImagesKeepTheirTransparency)
{
    // A grey soft mask, a stencil mask, and a colour key on a block of one
    // colour (200 50 100), over a colourful picture.
    std::string grey, picture;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            // Runs from 0 at the left to 63 * 4 = 252 at the right, so the soft mask fades the
            // picture in across the page.
            grey.push_back(char(x * 4));
            // The keyed block covers columns 16 to 47 and rows 12 to 35, that is 32 x 24 pixels in
            // the middle.
            const bool keyed = x >= 16 && x < 48 && y >= 12 && y < 36;
            // Outside the block the samples are cut to 0 to 127, so red can never reach 200 and no
            // other pixel matches the key by accident.
            for (int c = 0; c < 3; ++c)
                picture.push_back(keyed ? char(c == 0 ? 200 : c == 1 ? 50 : 100) : char((x * 3 + y * 5 * c + 7) & 0x7F));
        }
    const std::string rgb = "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode";
    write("smask.pdf", ImagePagePdf(rgb + " /SMask 6 0 R", deflate(picture),
                                    streamObject(" /Type /XObject /Subtype /Image /Width 64 /Height 48 /ColorSpace"
                                                 " /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                                                 deflate(grey))));
    write("key.pdf", ImagePagePdf(rgb + " /Mask [200 200 50 50 100 100]", deflate(picture)));
    // The same colour key, but behind a reference. /Mask can be an array or a stencil stream, and
    // the reference has to be followed to tell which one it is.
    write("keyref.pdf", ImagePagePdf(rgb + " /Mask 6 0 R", deflate(picture), "[200 200 50 50 100 100]"));
    std::string stencil;
    // A row is 8 bytes. In an explicit mask, bit 1 hides the picture and bit 0 shows it, so the
    // upper 24 rows are hidden and the lower 24 are visible.
    for (int y = 0; y < 48; ++y)
        stencil += std::string(8, y < 24 ? '\xFF' : '\0');
    write("stencil.pdf", ImagePagePdf(rgb + " /Mask 6 0 R", deflate(picture),
                                      streamObject(" /Type /XObject /Subtype /Image /Width 64 /Height 48 /ImageMask true"
                                                   " /BitsPerComponent 1 /Filter /FlateDecode",
                                                   deflate(stencil))));
    struct Case {
        const char* input;
        const char* ini;
        // Colour-keyed pictures stay "image" whatever is asked. The key matches the exact values
        // 200, 50 and 100, so a codec that turns 200 into 199, or a resize that blends neighbours,
        // would make transparent pixels visible.
        const char* pictureEncoding;   // what the picture itself becomes
    } cases[] = {
        {"smask.pdf", "[colorimage]\ncompressformat=2\nquality=50\n", "jpeg"},
        {"smask.pdf", "[colorimage]\ncompressformat=3\nquality=30\n", "jpx"},
        {"smask.pdf", "[colorimage]\ncompressformat=1\nimagesize=50\n", "image"},
        {"key.pdf", "[colorimage]\ncompressformat=2\nquality=50\n", "image"},
        {"key.pdf", "[colorimage]\ncompressformat=3\n", "image"},
        {"key.pdf", "[colorimage]\ncompressformat=1\nimagesize=50\n", "image"},
        {"keyref.pdf", "[colorimage]\ncompressformat=2\nquality=90\n", "image"},
        {"stencil.pdf", "[colorimage]\ncompressformat=2\nquality=50\n[monimage]\ncompressformat=2\nimagesize=50\n",
         "jpeg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " " + c.ini);
        const std::string out = run(c.input, c.ini);
        std::istringstream before(tool({"/usr/bin/pdfimages", "-list", dir / c.input}));
        std::istringstream after(tool({"/usr/bin/pdfimages", "-list", out}));
        std::string was, is;
        // Both listings are read in step, so a mask is compared with the row at the same place in
        // the input.
        for (int line = 0; std::getline(before, was) && std::getline(after, is); ++line) {
            if (line < 2)
                continue;
            std::istringstream w(was), i(is);
            std::vector<std::string> wf, f;
            for (std::string t; w >> t;)
                wf.push_back(t);
            for (std::string t; i >> t;)
                f.push_back(t);
            // The encoding is column 8, so a shorter row has to end the test before it is indexed.
            ASSERT_GE(f.size(), 9u);
            // Column 2 is the type. The picture's row is only checked for its encoding, while a
            // mask's row must match in each column, including its object number, dimensions and
            // size, even when [monimage] asks for resizing.
            if (f[2] == "image")
                EXPECT_EQ(f[8], c.pictureEncoding);
            else   // the mask: as it was
                EXPECT_EQ(f, wf);
        }
        // The page looks the same: transparency where it was.
        EXPECT_LT(difference(dir / c.input, out), 0.05);
    }
}
