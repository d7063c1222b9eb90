// Stamp pictures: every colour space decoded to RGB, checked against
// poppler's pdfimages; masks, names that never replace a file, and pictures
// that cannot be saved.
#include <dirent.h>
#include <sys/stat.h>

#include <map>
#include <regex>

#include "platform/image/image.h"
#include "tests/toolkit/annotations/export_fixture.h"
#include "toolkit/annotations/stamp_pictures.h"
#include "toolkit/core/filters.h"

namespace {

// Builds small PDFs whose pictures are either decoded in memory by DecodeStampPicture or saved by
// a whole export, and compares the outcome with known colours, with pdfimages or with the files
// left in the work folder. For exports the path runs from the fixture through exportText to the
// XML, where imageChildren finds the type and path of the saved files; messages then tells why a
// picture is absent. Object numbers follow from position: the first body handed to PagesPdf for a
// one-page document is object 4, so adding or moving a body means renumbering the references to
// it.
std::string imageBody(const std::string& entries, const std::string& data)
{
    return fixtures::streamObject(" /Type /XObject /Subtype /Image " + entries, data);
}

std::string bytes(std::initializer_list<int> values)
{
    // Appending value by value keeps zero bytes, where a string made from a literal would end at
    // the first one.
    std::string s;
    for (int v : values)
        s.push_back(char(v));
    return s;
}

// A stamp (object 4) whose appearance form (5) draws the images 6 and on,
// each also drawn on the page so that pdfimages lists it.
std::string stampPdf(const std::vector<std::string>& images, const std::string& stampExtra = "")
{
    std::string names, draws;
    for (std::size_t i = 0; i < images.size(); ++i) {
        names += "/Im" + std::to_string(i) + " " + std::to_string(6 + i) + " 0 R ";
        draws += "q 20 0 0 20 0 0 cm /Im" + std::to_string(i) + " Do Q ";
    }
    // The order here fixes the numbers: stamp 4, form 5, images from 6, and the page's contents
    // last. With one image the contents are object 7.
    std::vector<std::string> bodies = {
        "<< /Type /Annot /Subtype /Stamp /Rect [100 100 200 200] /AP << /N 5 0 R >>" + stampExtra + " >>",
        fixtures::streamObject(" /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Resources << /XObject << " + names +
                                   ">> >>",
                               draws)};
    bodies.insert(bodies.end(), images.begin(), images.end());
    const int contents = int(6 + images.size());
    bodies.push_back(fixtures::streamObject("", draws));
    return PagesPdf({"/Annots [4 0 R] /Resources << /XObject << " + names + ">> >> /Contents " +
                     std::to_string(contents) + " 0 R"},
                    bodies);
}

// Four bytes per pixel, with alpha last. Width and height stay 0 when the file could not be
// loaded, and callers notice the failure by that.
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
};

Picture readPicture(const std::string& path, platform::ImageFormat format)
{
    platform::RasterImage image;
    Picture p;
    if (!image.load(path, format))
        return p;
    p.width = image.width();
    p.height = image.height();
    p.rgba = image.rgbaRows();
    return p;
}

// The largest difference of red, green and blue over all pixels.
int largestDifference(const Picture& a, const Picture& b)
{
    // Two bytes differ by 255 at most, so 256 for pictures of unequal size is above any tolerance
    // a caller can sensibly give.
    if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size())
        return 256;
    int most = 0;
    for (std::size_t i = 0; i < a.rgba.size(); ++i)
        if (i % 4 != 3)
            most = std::max(most, std::abs(int(a.rgba[i]) - int(b.rgba[i])));
    return most;
}

std::vector<std::pair<std::string, std::string>> imageChildren(const std::string& xml)
{
    std::vector<std::pair<std::string, std::string>> out;
    // The iterator keeps a pointer to the expression and positions in xml, so both have to outlive
    // the loop. Matches come in document order, which the callers rely on when they index the
    // result.
    const std::regex image("<image type=\"([a-z]*)\">([^<]*)</image>");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), image); it != std::sregex_iterator(); ++it)
        out.emplace_back((*it)[1], (*it)[2]);
    return out;
}

// Gives samples as text, such as "255 0 0", so that a failed comparison prints readable colours.
std::string rgbOf(const StampPicture& p)
{
    std::string s;
    for (std::size_t i = 0; i < p.rgb.size(); ++i)
        s += (i ? " " : "") + std::to_string(p.rgb[i]);
    return s;
}

} // namespace

TEST_F(ExportTest, PicturesOfEveryColourSpaceBecomeRgb)
{
    // Rows of the predictor case: type 1 (Sub) before each row.
    const std::string predicted = bytes({1, 255, 0, 0, 1, 255, 0});
    // Packed samples are read from the high bit down. 0x6C at 2 bits starts 01 10, so indexes 1
    // and 2, whose octal palette bytes are 64 and 128. 0x40 at 1 bit starts 0 1, which Decode [1
    // 0] turns into white and black. In the predictor case the second pixel adds the first: 1 +
    // 255 wraps to 0, 255 + 0 is 255 and 0 + 0 is 0, which is green.
    struct Case {
        std::string entries;
        std::string data;
        bool deflate;
        std::string rgb;
    } cases[] = {
        {"/ColorSpace /DeviceRGB /BitsPerComponent 8", bytes({255, 0, 0, 0, 255, 0}), true, "255 0 0 0 255 0"},
        {"/ColorSpace /DeviceRGB /BitsPerComponent 8", bytes({255, 0, 0, 0, 255, 0}), false, "255 0 0 0 255 0"},
        {"/ColorSpace /DeviceGray /BitsPerComponent 8", bytes({0, 128}), true, "0 0 0 128 128 128"},
        {"/ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [1 0]", bytes({0x40}), true, "255 255 255 0 0 0"},
        {"/ColorSpace /DeviceGray /BitsPerComponent 4", bytes({0xF0}), true, "255 255 255 0 0 0"},
        {"/ColorSpace /DeviceCMYK /BitsPerComponent 8", bytes({0, 255, 0, 0, 0, 0, 0, 255}), true, "255 0 255 0 0 0"},
        {"/ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>] /BitsPerComponent 8", bytes({1, 0}), true,
         "0 255 0 255 0 0"},
        {"/ColorSpace [/Indexed /DeviceGray 3 (\\000\\100\\200\\377)] /BitsPerComponent 2", bytes({0x6C}), true,
         "64 64 64 128 128 128"},
        {"/ColorSpace [/ICCBased 9 0 R] /BitsPerComponent 8", bytes({0, 0, 255, 9, 9, 9}), true, "0 0 255 9 9 9"},
        {"/ColorSpace /DeviceRGB /BitsPerComponent 16", bytes({255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255}), true,
         "255 0 0 0 0 255"},
        {"/ColorSpace [/Separation /Spot /DeviceCMYK 10 0 R] /BitsPerComponent 8", bytes({255, 0}), true,
         "0 0 0 255 255 255"},
        {"/ColorSpace /DeviceRGB /BitsPerComponent 8 /DecodeParms << /Predictor 11 /Colors 3 /Columns 2 >>",
         predicted.substr(0, 7), true, "255 0 0 0 255 0"},
    };
    for (const Case& c : cases) {
        // Raw and deflated data take the same route here; only the Filter entry tells the decoder
        // which one it has.
        const std::string image = imageBody("/Width 2 /Height 1 " + c.entries + (c.deflate ? " /Filter /FlateDecode" : ""),
                                            c.deflate ? fixtures::deflate(c.data) : c.data);
        // The image is object 4. The four empty dictionaries fill 5 to 8 so that the ICC profile
        // becomes object 9 and the tint function object 10, as the colour spaces above name them.
        const std::string in = write("in.pdf", PagesPdf({""}, {image, "<< >>", "<< >>", "<< >>", "<< >>",
                                                               fixtures::streamObject(" /N 3", "profile"),
                                                               "<< /FunctionType 2 /Domain [0 1] /C1 [0 0 0 1] /N 1 >>"}));
        PdfDocument document;
        ASSERT_EQ(document.Open(in), 0);
        StampPicture picture;
        std::string problem;
        // A failed decode ends the test here, because the picture holds nothing worth comparing
        // then.
        ASSERT_TRUE(DecodeStampPicture(document.objects, document.objects.GetObject(4), picture, problem))
            << c.entries << ": " << problem;
        EXPECT_EQ(rgbOf(picture), c.rgb) << c.entries;
        // None of these cases is stored as a JPEG, so the decoded samples are meant for a bitmap
        // file.
        EXPECT_EQ(picture.type, "bmp");
    }
}

TEST_F(ExportTest, PicturesThatCannotBeDecodedSayWhy)
{
    // The first case is one byte short of 2 x 2 x 3 = 12. The 100000 x 100000 picture would need
    // 30,000,000,000 bytes, more than 32 bits can count, and has to be refused for its size before
    // its single byte of data matters.
    struct Case {
        std::string entries;
        std::string data;
        std::string problem;
    } cases[] = {
        {"/Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8", std::string(11, 'x'), "fewer than the 12"},
        {"/Width 0 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8", std::string(12, 'x'), "size"},
        {"/Width 100000 /Height 100000 /ColorSpace /DeviceRGB /BitsPerComponent 8", "x", "size"},
        {"/Width 1 /Height 1 /ColorSpace /Lab /BitsPerComponent 8", "xyz", "Lab"},
        {"/Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 3", "xyz", "BitsPerComponent"},
        {"/Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", "not a jpeg", "JPEG"},
        {"/Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /JPXDecode", "not jpx", "JPEG 2000"},
    };
    for (const Case& c : cases) {
        const std::string in = write("in.pdf", PagesPdf({""}, {imageBody(c.entries, c.data)}));
        PdfDocument document;
        ASSERT_EQ(document.Open(in), 0);
        StampPicture picture;
        std::string problem;
        EXPECT_FALSE(DecodeStampPicture(document.objects, document.objects.GetObject(4), picture, problem)) << c.entries;
        // Only a fragment of the reason is compared, so the wording around it may change as long
        // as the cause is still named.
        EXPECT_NE(problem.find(c.problem), std::string::npos) << c.entries << ": " << problem;
    }
}

TEST_F(ExportTest, SavedPicturesMatchPdfimages)
{
    // Sources made by other producers: a picture of gradients, as PPM, as
    // JPEG (RGB and CMYK) and as JPEG 2000.
    std::string ppm = "P6\n16 8\n255\n";
    std::string rgb, grey;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            // The largest values are 240, 224 and 176, so no channel wraps and the gradients stay
            // smooth, which keeps the JPEG losses small.
            const int r = x * 16, g = y * 32, b = (x + y) * 8;
            rgb += bytes({r, g, b});
            grey.push_back(char((x * 16 + y) & 0xFF));
        }
    ppm += rgb;
    const std::string source = write("g.ppm", ppm);
    // A missing or failing converter stops the test here instead of showing up later as a wrong
    // picture.
    ASSERT_EQ(fixtures::run("convert '" + source + "' -quality 92 '" + (dir / "g.jpg") + "'"), 0);
    ASSERT_EQ(fixtures::run("convert '" + source + "' -colorspace CMYK -quality 92 '" + (dir / "k.jpg") + "'"), 0);
    ASSERT_EQ(fixtures::run("convert '" + source + "' '" + (dir / "g.jp2") + "'"), 0);
    const std::string jpeg = fixtures::readFile(dir / "g.jpg");
    // These become objects 6 to 11. The grey samples serve twice, as grey levels and as indexes
    // into the palette, object 13. The JPEG 2000 picture has no ColorSpace or BitsPerComponent,
    // since its own data states them.
    const std::vector<std::string> images = {
        imageBody("/Width 16 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
                  fixtures::deflate(rgb)),
        imageBody("/Width 16 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                  fixtures::deflate(grey)),
        imageBody("/Width 16 /Height 8 /ColorSpace [/Indexed /DeviceRGB 255 13 0 R] /BitsPerComponent 8 "
                  "/Filter /FlateDecode",
                  fixtures::deflate(grey)),
        imageBody("/Width 16 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", jpeg),
        imageBody("/Width 16 /Height 8 /ColorSpace /DeviceCMYK /BitsPerComponent 8 /Filter /DCTDecode",
                  fixtures::readFile(dir / "k.jpg")),
        imageBody("/Width 16 /Height 8 /Filter /JPXDecode", fixtures::readFile(dir / "g.jp2")),
    };
    std::string palette;
    // One RGB triple for each possible index, the mask keeping blue within a byte: index 100 gives
    // 100, 155 and 700 & 255 = 188.
    for (int i = 0; i < 256; ++i)
        palette += bytes({i, 255 - i, (i * 7) & 0xFF});
    std::vector<std::string> bodies = {
        "<< /Type /Annot /Subtype /Stamp /Rect [100 100 200 200] /AP << /N 5 0 R >> >>",
        fixtures::streamObject(" /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Resources << /XObject << "
                               "/Im0 6 0 R /Fm 12 0 R /Im3 9 0 R /Im4 10 0 R /Im5 11 0 R >> >>",
                               "/Im0 Do /Fm Do /Im3 Do /Im4 Do /Im5 Do")};
    // Images first, then the inner form as 12, the palette as 13 and the page contents as 14; the
    // references in the outer form and the page depend on this order.
    bodies.insert(bodies.end(), images.begin(), images.end());
    // An inner form draws the grey and the indexed picture.
    bodies.push_back(fixtures::streamObject(" /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Resources << "
                                            "/XObject << /Im1 7 0 R /Im2 8 0 R >> >>",
                                            "/Im1 Do /Im2 Do"));
    bodies.push_back(fixtures::streamObject("", palette));
    std::string draws, names;
    // The page draws the pictures directly and in the same order in which the export finds them
    // through the forms, so picture i can be compared with reference i.
    for (int i = 0; i < 6; ++i) {
        names += "/Im" + std::to_string(i) + " " + std::to_string(6 + i) + " 0 R ";
        draws += "q 16 0 0 8 0 " + std::to_string(10 * i) + " cm /Im" + std::to_string(i) + " Do Q ";
    }
    bodies.push_back(fixtures::streamObject("", draws));
    const std::string in = write("stamps.pdf", PagesPdf({"/Annots [4 0 R] /Resources << /XObject << " + names +
                                                         ">> >> /Contents 14 0 R"},
                                                        bodies));
    // The PDF is also needed on disk, because pdfimages reads it from there further down.
    const std::string xml = exportText(fixtures::readFile(in));
    const auto saved = imageChildren(xml);
    ASSERT_EQ(saved.size(), 6u) << xml << messages;
    // In the order found: the first picture, the inner form's two, then the rest.
    const char* types[] = {"bmp", "bmp", "bmp", "jpg", "jpg", "jpg"};
    for (std::size_t i = 0; i < saved.size(); ++i) {
        EXPECT_EQ(saved[i].first, types[i]);
        // Searching backwards from position 0 can only match at the very start, so this checks
        // that the path begins with the work folder.
        EXPECT_EQ(saved[i].second.rfind(workFolder(), 0), 0u) << saved[i].second;
        EXPECT_EQ(saved[i].second.substr(saved[i].second.size() - 4), std::string(".") + types[i]);
    }
    // The JPEG of three components is saved as it was stored.
    EXPECT_EQ(fixtures::readFile(saved[3].second), jpeg);

    ASSERT_EQ(fixtures::run("pdfimages -png '" + in + "' '" + (dir / "ref") + "'"), 0);
    // poppler reads the inverted samples of an Adobe CMYK JPEG as they
    // stand, so that picture is held against its source instead.
    const int tolerance[] = {0, 0, 0, 8, 24, 12};
    for (int i = 0; i < 6; ++i) {
        char name[32];
        // pdfimages numbers its output from 0 with three digits, such as ref-000.png.
        std::snprintf(name, sizeof name, "ref-%03d.png", i);
        const Picture reference = i == 4 ? readPicture(source, platform::ImageFormat::Pnm)
                                         : readPicture(dir / name, platform::ImageFormat::Png);
        const Picture ours = readPicture(saved[std::size_t(i)].second,
                                         i < 3 ? platform::ImageFormat::Bmp : platform::ImageFormat::Jpeg);
        // Checked first, since two pictures that both failed to load would have equal sizes and no
        // difference.
        ASSERT_EQ(reference.width, 16) << name;
        EXPECT_LE(largestDifference(reference, ours), tolerance[i]) << "picture " << i;
    }
}

TEST_F(ExportTest, MasksGiveTheColourUnderTheirFirstMaskedPixel)
{
    // A 2 by 1 picture, red then blue.
    const std::string red_blue = imageBody("/Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8",
                                           bytes({255, 0, 0, 0, 0, 255}));
    // A 1 bit masks its pixel unless Decode is [1 0]. The byte 0x30 starts 0011, so the first
    // masked column is 2 of 4, which lies over column 1 of the 2-pixel picture: blue. 0xC0 starts
    // 11, so column 0: red. A mask without masked pixels and a Mask given as colour ranges yield
    // no element.
    struct Case {
        std::string maskEntry;
        std::string mask;
        std::string expected;   // "" for no transparentcolor
    } cases[] = {
        // A mask of its own size: the first column is masked.
        {"/Mask 7 0 R", imageBody("/Width 4 /Height 2 /ImageMask true /BitsPerComponent 1", bytes({0x30, 0x30})),
         "<transparentcolor>0.000&spc;0.000&spc;1.000</transparentcolor>"},
        {"/Mask 7 0 R", imageBody("/Width 4 /Height 2 /ImageMask true /BitsPerComponent 1", bytes({0xC0, 0x00})),
         "<transparentcolor>1.000&spc;0.000&spc;0.000</transparentcolor>"},
        // Decode turns the meaning of the bits round.
        {"/Mask 7 0 R", imageBody("/Width 2 /Height 1 /ImageMask true /Decode [1 0]", bytes({0x40})),
         "<transparentcolor>1.000&spc;0.000&spc;0.000</transparentcolor>"},
        {"/Mask 7 0 R", imageBody("/Width 2 /Height 1 /ImageMask true", bytes({0x00})), ""},
        {"/Mask [0 10 0 10 0 10]", "<< >>", ""},
    };
    for (const Case& c : cases) {
        std::string image = red_blue;
        // The entry goes in before /Width, inside the dictionary, so the stream data and its
        // length stay untouched.
        image.insert(image.find("/Width"), c.maskEntry + " ");
        const std::string xml = exportText(PagesPdf(
            {"/Annots [4 0 R]"},
            {"<< /Type /Annot /Subtype /Stamp /Rect [0 0 10 10] /AP << /N 5 0 R >> >>",
             fixtures::streamObject(" /Type /XObject /Subtype /Form /BBox [0 0 2 1] /Resources << /XObject << /I 6 0 R >> >>",
                                    "/I Do"),
             image, c.mask}));
        ASSERT_EQ(imageChildren(xml).size(), 1u) << xml << messages;
        // The expected element must follow the image element on the next line at the same depth,
        // so its place is checked along with its value.
        if (c.expected.empty())
            EXPECT_EQ(xml.find("transparentcolor"), std::string::npos) << c.maskEntry << xml;
        else
            EXPECT_NE(xml.find("</image>\n\t\t" + c.expected), std::string::npos) << c.maskEntry << xml;
    }
}

TEST_F(ExportTest, FormsThatDrawThemselvesEndTheWalk)
{
    // Form 5 lists itself and form 6, and form 6 lists both again through the shared resources in
    // object 8, so a walk without a record of visited forms would not end. Picture 7 is reachable
    // only through form 6. The content streams are empty, which shows that pictures are found by
    // the resources and not by the Do operators.
    const std::string xml = exportText(PagesPdf(
        {"/Annots [4 0 R]"},
        {"<< /Type /Annot /Subtype /Stamp /Rect [0 0 10 10] /AP << /N 5 0 R >> >>",
         fixtures::streamObject(" /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /A 5 0 R /B 6 0 R >> >>", ""),
         fixtures::streamObject(" /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources 8 0 R", ""),
         imageBody("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "x"),
         "<< /XObject << /A 5 0 R /B 6 0 R /I 7 0 R >> >>"}));
    EXPECT_EQ(imageChildren(xml).size(), 1u) << xml;
}

TEST_F(ExportTest, PicturesNeverReplaceAFileAndGetNewNumbers)
{
    // The same bytes are stored as two objects, 6 and 7, and two separate files are expected for
    // them.
    const std::string image = imageBody("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "x");
    const std::string pdf = PagesPdf(
        {"/Annots [4 0 R]"},
        {"<< /Type /Annot /Subtype /Stamp /Rect [0 0 10 10] /AP << /N 5 0 R >> >>",
         fixtures::streamObject(" /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /A 6 0 R /B 7 0 R >> >>", ""),
         image, image});
    // Every name the next seconds would give is taken already.
    mkdir(workFolder().c_str(), 0755);
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Milliseconds of the monotonic clock, cut to nine digits: 5 s and 250,000,000 ns give 5250.
    // The 3000 names from there cover about three seconds, so the export has to begin within that
    // time for the test to mean anything.
    const long long tick = (now.tv_sec * 1000LL + now.tv_nsec / 1000000) % 1000000000LL;
    for (long long n = tick; n < tick + 3000; ++n)
        fixtures::writeFile(workFolder() + "stamp" + std::to_string(n) + ".bmp", "keep");
    const std::string xml = exportText(pdf);
    const auto saved = imageChildren(xml);
    ASSERT_EQ(saved.size(), 2u) << xml << messages;
    // Skips the five letters of the last "stamp" in the path, and stoll stops at the dot:
    // stamp5250.bmp gives 5250.
    auto number = [](const std::string& path) {
        return std::stoll(path.substr(path.rfind("stamp") + 5));
    };
    EXPECT_GT(number(saved[1].second), number(saved[0].second));
    // Stops at the first file that changed, to avoid thousands of equal failures.
    for (long long n = tick; n < tick + 3000; ++n)
        ASSERT_EQ(fixtures::readFile(workFolder() + "stamp" + std::to_string(n) + ".bmp"), "keep") << n;
    for (const auto& [type, path] : saved)
        EXPECT_EQ(fixtures::readFile(path).substr(0, 2), "BM") << path;
}

TEST_F(ExportTest, APictureNotWrittenIsReportedAndNotNamed)
{
    // The work folder's place is taken by a file.
    fixtures::writeFile(home.path + "/work", "a file");
    const std::string xml = exportText(stampPdf({imageBody(
        "/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "x")}));
    EXPECT_TRUE(imageChildren(xml).empty()) << xml;
    // imageChildren only matches a well-formed element, so the plain search also rules out one
    // with other attributes or no path.
    EXPECT_EQ(xml.find("<image"), std::string::npos);
    EXPECT_NE(messages.find("the stamp picture (object 6) is left out"), std::string::npos) << messages;
}

TEST_F(ExportTest, AnImageSharedByStampsIsSavedOnceAndAFailedExportLeavesNoPicture)
{
    // Five stamps, each drawing image 9 through a form of its own, the
    // first also twice within its form.
    const std::string image = imageBody("/Width 3 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8",
                                        std::string(18, '\x40'));
    std::vector<std::string> bodies;
    std::string annots;
    for (int i = 0; i < 5; ++i)
        annots += std::to_string(4 + i) + " 0 R ";
    for (int i = 0; i < 5; ++i)
        bodies.push_back("<< /Type /Annot /Subtype /Stamp /Rect [0 0 10 10] /AP << /N " + std::to_string(10 + i) +
                         " 0 R >> >>");
    // The five stamps are 4 to 8, so the image is 9 and the forms that follow are 10 to 14, as the
    // stamps' AP entries expect.
    bodies.push_back(image);
    for (int i = 0; i < 5; ++i)
        bodies.push_back(fixtures::streamObject(" /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << "
                                                "/A 9 0 R" + std::string(i == 0 ? " /B 9 0 R" : "") + " >> >>",
                                                ""));
    const std::string pdf = PagesPdf({"/Annots [" + annots + "]"}, bodies);
    // Lists the picture files now in the work folder, and nothing if the folder cannot be opened.
    // Being a lambda it reads the folder afresh at each call, so it can be used before and after
    // an export.
    auto pictures = [&] {
        std::vector<std::string> names;
        if (DIR* d = opendir(workFolder().c_str())) {
            while (dirent* e = readdir(d))
                if (std::string(e->d_name).rfind("stamp", 0) == 0)
                    names.push_back(e->d_name);
            closedir(d);
        }
        return names;
    };
    const std::string xml = exportText(pdf);
    const auto saved = imageChildren(xml);
    // Five stamps and one second use make six elements, and they must name one and the same file.
    ASSERT_EQ(saved.size(), 6u) << xml;
    for (const auto& [type, path] : saved)
        EXPECT_EQ(path, saved[0].second);
    ASSERT_EQ(pictures().size(), 1u);
    EXPECT_EQ(fixtures::readFile(saved[0].second).substr(0, 2), "BM");

    // The comment file cannot be written: the pictures of that run go too,
    // those of the export before stay.
    int result = 0;
    // The folder "missing" does not exist, so opening the comment file fails and the result is -1.
    exportText(pdf, &result, dir / "missing/c.xml");
    EXPECT_EQ(result, -1);
    // One file is left, and the next check reads it by the path from the first export: a cleanup
    // that removed too much or too little fails one of the two.
    EXPECT_EQ(pictures().size(), 1u);
    EXPECT_EQ(fixtures::readFile(saved[0].second).substr(0, 2), "BM");
}

TEST_F(ExportTest, PicturesOfASmallFileTakeABoundedSize)
{
    // Flate data of a picture of zeros: a large bitmap from a few kilobytes.
    auto blank = [](int side) {
        // The factors are widened before they are multiplied, so the product is not computed as
        // int.
        const std::vector<std::uint8_t> raw(std::size_t(side) * std::size_t(side) * 3, 0);
        const auto packed = DeflateBuffer(raw.data(), raw.size());
        return imageBody("/Width " + std::to_string(side) + " /Height " + std::to_string(side) +
                             " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
                         std::string(packed->begin(), packed->end()));
    };
    // Stamps 4.., then the pictures, then one form per stamp drawing the
    // picture of that stamp's number in `images`.
    auto pdfOf = [](const std::vector<int>& images, const std::vector<std::string>& pictures) {
        // Stamps start at 4, then come the pictures, then the forms. With five stamps and one
        // picture the picture is object 9 and the forms begin at 10; with three of each the
        // pictures are 7 to 9 and the forms again begin at 10.
        const std::size_t firstForm = 4 + images.size() + pictures.size();
        std::vector<std::string> bodies;
        std::string annots;
        for (std::size_t i = 0; i < images.size(); ++i) {
            bodies.push_back("<< /Type /Annot /Subtype /Stamp /Rect [0 0 10 10] /AP << /N " +
                             std::to_string(firstForm + i) + " 0 R >> >>");
            annots += std::to_string(4 + i) + " 0 R ";
        }
        bodies.insert(bodies.end(), pictures.begin(), pictures.end());
        for (int image : images)
            bodies.push_back(fixtures::streamObject(" /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << "
                                                    "/XObject << /A " + std::to_string(image) + " 0 R >> >>",
                                                    ""));
        return PagesPdf({"/Annots [" + annots + "]"}, bodies);
    };
    // Counts the files whose names start with "stamp"; a folder that cannot be opened counts as 0.
    auto pictures = [&] {
        int n = 0;
        if (DIR* d = opendir(workFolder().c_str())) {
            while (dirent* e = readdir(d))
                n += std::string(e->d_name).rfind("stamp", 0) == 0;
            closedir(d);
        }
        return n;
    };

    // Five stamps share one 3000 x 3000 picture (27 MB as a bitmap, from a
    // file of some 30 KB): it is left out, once, with the reason.
    {
        // The size is 3000 x 3000 x 3 = 27,000,000 bytes of samples plus 54 bytes of bitmap
        // headers; rows of 9000 bytes need no padding. The stamps themselves must still be
        // exported, and five uses of the picture may give only one message.
        const std::string xml = exportText(pdfOf({9, 9, 9, 9, 9}, {blank(3000)}));
        EXPECT_EQ(Occurrences(xml, "<annot "), 5) << xml;
        EXPECT_TRUE(imageChildren(xml).empty()) << xml;
        EXPECT_EQ(Occurrences(messages, "is left out"), 1) << messages;
        EXPECT_NE(messages.find("would take 27000054 bytes"), std::string::npos) << messages;
        EXPECT_EQ(pictures(), 0);
    }
    // Three pictures of 6.75 MB each: what one export writes in all is
    // bounded too, so the third is left out.
    {
        // Each bitmap has 1500 x 1500 x 3 = 6,750,000 bytes of samples. Two make 13.5 MB and are
        // kept, a third would make 20.25 MB, so the test holds only while the limit for one export
        // lies between these totals.
        const std::string xml = exportText(pdfOf({7, 8, 9}, {blank(1500), blank(1500), blank(1500)}));
        EXPECT_EQ(imageChildren(xml).size(), 2u) << xml;
        EXPECT_EQ(Occurrences(messages, "(object 9) is left out"), 1) << messages;
        // The block before left no file behind, so this count belongs to the present export alone.
        EXPECT_EQ(pictures(), 2);
    }
}
