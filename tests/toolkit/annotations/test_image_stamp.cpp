// Image stamps and notes of the comment import: the objects one stamp
// makes, opacity, rotation, picture kinds, the transparent colour's mask,
// and the note glyphs in the note's colour.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "platform/files.h"
#include "platform/image/image.h"
#include "tests/toolkit/annotations/annot_fixture.h"
#include "tests/toolkit/commands/emf_writer.h"
#include "tests/toolkit/commands/wmf_writer.h"
#include "tests/toolkit/core/pdf_fixtures.h"
#include "toolkit/annotations/note_icons.h"

namespace {

// The workspace the stamp and note tests share. A test builds the comment XML, calls an import
// method with page and array, then reads the new objects back by fixed number, so the numbering
// set up in the constructor must not shift.
struct StampWorkspace : AnnotWorkspace {
    fixtures::TempDir dir;
    PdfObject* page = nullptr;
    PdfObject* array = nullptr;

    // Objects up to 39 exist, so that the stamp's annotation gets 40.
    StampWorkspace()
    {
        // Numbers count from zero, so a table of size 38 gives its next object number 38. With
        // page and array added the size is 40, which is also the size the tests expect after an
        // import that makes nothing.
        while (table.Size() < 38)
            table.NewObject();
        page = table.GetObject(table.NewObject());   // 38
        page->AddChild("Type", "Page", KindName);
        // Stands in for the page's annotation array. The import adds its annotation here, and
        // ChildCount shows that.
        array = table.GetObject(table.NewObject());   // 39
    }
    // A picture file of width by height pixels: red on the left half,
    // white on the right.
    std::string Picture(const std::string& name, int width, int height, platform::ImageFormat format)
    {
        // All bytes start at 255, which is opaque white, so the loop below only has to clear green
        // and blue on the left half to get red.
        std::vector<unsigned char> rgba(std::size_t(width) * std::size_t(height) * 4, 255);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width / 2; ++x) {
                // The casts come before the multiplication, so the offset is worked out in size_t
                // and not in int.
                unsigned char* p = &rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
                p[1] = p[2] = 0;
            }
        platform::RasterImage image;
        // EXPECT and not ASSERT, because the fatal macros return without a value and this method
        // returns a string.
        EXPECT_TRUE(image.fromRgba(width, height, rgba.data()));
        const std::string path = dir / name;
        EXPECT_TRUE(image.save(path, format));
        return path;
    }
    // The path becomes the text of the image element and the kind its type attribute. Tests may
    // pass a kind that does not match the file. The rectangle measures 100 by 50.
    XmlElement* Stamp(XmlElement* pageElement, const std::string& path, const std::string& kind)
    {
        XmlElement* annot = AddAnnot(pageElement, {{"type", "Stamp"}, {"rect", "10,10,110,60"}});
        annot->AddChild("image", path)->AddAttribute("type", kind);
        return annot;
    }
    std::optional<std::vector<std::uint8_t>> Data(int number) { return table.GetDecodedStream(table.GetObject(number)); }
    // Puts a readable text in place of a stream that gives no data, so that a comparison fails
    // with a message and no empty optional is read.
    std::string DataText(int number)
    {
        const auto data = Data(number);
        return data ? std::string(data->begin(), data->end()) : std::string("(no data)");
    }
};

// Object text with the blanks and line ends that the serializer puts
// around delimiters dropped, and other runs of them made one blank.
std::string squeezed(const std::string& text)
{
    std::string out;
    // A run of blanks is only noted here and settled at the next other character. Blanks at the
    // end of the text are therefore dropped, and so are those at its start, as out is still empty
    // then.
    bool pending = false;
    auto delimiter = [](char c) { return c == '[' || c == ']' || c == '<' || c == '>' || c == '/'; };
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\r') {
            pending = true;
            continue;
        }
        // One blank survives between two ordinary characters: "41 0 R" stays as it is, while
        // "/Width 100\n/Height 50" becomes "/Width 100/Height 50" because the slash is a
        // delimiter.
        if (pending && !out.empty() && !delimiter(out.back()) && !delimiter(c))
            out += ' ';
        pending = false;
        out += c;
    }
    return out;
}

// Both sides are squeezed, so blanks at the ends of part do not count. The search is for a plain
// substring: "/Width 10" is found in "/Width 100" too, so let part run on to the next key where
// the end of a number matters.
bool contains(const std::string& text, const std::string& part)
{
    return squeezed(text).find(squeezed(part)) != std::string::npos;
}

} // namespace

// Follows the chain of references from the annotation (40) through the outer (41), middle (42) and
// inner form (43) to the picture (44). Those five objects take the table from 40 to 45.
TEST(ImageStamp, OneStampMakesTheAnnotationThreeFormsAndThePicture)
{
    StampWorkspace w;
    XmlElement* stamp = w.Stamp(w.AddPage(1, 612, 792, 0), w.Picture("p.bmp", 100, 50, platform::ImageFormat::Bmp), "bmp");
    // Fatal on failure, since the lines below fetch objects 40 to 44 by number.
    ASSERT_EQ(w.ws.ImportImageStamp(w.page, w.array, stamp), 1);
    ASSERT_EQ(w.table.Size(), 45);
    const std::string annot = w.Text(w.table.GetObject(40));
    EXPECT_TRUE(contains(annot, "/AP<</N 41 0 R>>")) << annot;
    EXPECT_TRUE(contains(annot, "/Subtype/Stamp")) << annot;
    EXPECT_TRUE(contains(annot, "/P 38 0 R")) << annot;
    EXPECT_EQ(w.array->ChildCount(), 1);

    const std::string outer = w.Text(w.table.GetObject(41));
    // The picture and the stamp's rectangle both measure 100 by 50 here, so this box agrees with
    // either.
    EXPECT_TRUE(contains(outer, "/BBox[0.0 0.0 100 50]")) << outer;
    // This stamp has no ca element, and the opacity is then 1.
    EXPECT_TRUE(contains(outer, "/R0<</Type/ExtGState/ca 1/CA 1/AIS false>>")) << outer;
    EXPECT_TRUE(contains(outer, "/MWFOForm 42 0 R")) << outer;
    EXPECT_TRUE(contains(outer, "/Matrix[1.0 0.0 0.0 1.0 0.0 0.0]")) << outer;
    // The graphics state has to be set before Do, or the opacity would not apply to the form being
    // painted.
    EXPECT_EQ(w.DataText(41), "/R0 gs\n/MWFOForm Do\n");
    const std::string middle = w.Text(w.table.GetObject(42));
    EXPECT_TRUE(contains(middle, "/Group<</S/Transparency>>")) << middle;
    EXPECT_TRUE(contains(middle, "/Form 43 0 R")) << middle;
    EXPECT_EQ(w.DataText(42), "/Form Do\n");
    const std::string inner = w.Text(w.table.GetObject(43));
    // The content is stored without a filter, so its length can be counted from the text checked
    // below: 1 for the first line end, 2 for q, 22 for the cm line, 8 for the Do line and 2 for Q
    // make 35.
    EXPECT_TRUE(contains(inner, "/Length 35")) << inner;
    EXPECT_TRUE(contains(inner, "/Im0 44 0 R")) << inner;
    // An image is painted into the unit square, and the cm line stretches that square to 100 by
    // 50. The q and Q pair keeps the change inside this form.
    EXPECT_EQ(w.DataText(43), "\nq\n100 0 0 50 0.0 0.0 cm\n/Im0 Do\nQ\n");
    const std::string image = w.Text(w.table.GetObject(44));
    EXPECT_TRUE(contains(image, "/Filter/FlateDecode")) << image;
    EXPECT_TRUE(contains(image, "/Width 100/Height 50")) << image;
    EXPECT_TRUE(contains(image, "/ColorSpace/DeviceRGB")) << image;
    const auto samples = w.Data(44);
    ASSERT_TRUE(samples);
    // 100 by 50 pixels at three bytes each; the alpha byte of the source is gone.
    ASSERT_EQ(samples->size(), 15000u);
    // Top row first: red on the left, white on the right.
    EXPECT_EQ((*samples)[0], 255);
    EXPECT_EQ((*samples)[1], 0);
    // The green byte of the last pixel in the top row, at index 298. It is 255 in white and would
    // be 0 in red.
    EXPECT_EQ((*samples)[3 * 99 + 1], 255);
}

// The page is turned by 90 and the stamp has half opacity. Both values must show up on the
// annotation and on the outer form.
TEST(ImageStamp, OpacityAndRotationGoToTheOuterForm)
{
    StampWorkspace w;
    XmlElement* stamp = w.Stamp(w.AddPage(1, 612, 792, 90), w.Picture("p.bmp", 4, 2, platform::ImageFormat::Bmp), "bmp");
    stamp->AddChild("ca", "0.5");
    ASSERT_EQ(w.ws.ImportImageStamp(w.page, w.array, stamp), 1);
    const std::string annot = w.Text(w.table.GetObject(40));
    EXPECT_TRUE(contains(annot, "/Rotate 90")) << annot;
    EXPECT_TRUE(contains(annot, "/CA 0.5")) << annot;
    const std::string outer = w.Text(w.table.GetObject(41));
    EXPECT_TRUE(contains(outer, "/ca 0.5/CA 0.5")) << outer;
    // This matrix sends (1, 0) to (0, 1), a quarter turn counterclockwise.
    EXPECT_TRUE(contains(outer, "/Matrix[0.0 1.0 -1.0 0.0 0.0 0.0]")) << outer;
    // The two nested forms keep the identity matrix. A turn in them as well would add to that of
    // the outer form.
    for (int n : {42, 43})
        EXPECT_TRUE(contains(w.Text(w.table.GetObject(n)), "/Matrix[1.0 0.0 0.0 1.0 0.0 0.0]")) << n;
}

TEST(ImageStamp, PictureKindsAndTheirEncodings)
{
    struct Case {
        const char* name;
        platform::ImageFormat format;
        // What the stamp claims the picture to be, which need not agree with format.
        const char* kind;
        // The expected filter follows the claimed kind for JPEG files: the kind "jpg" gives
        // DCTDecode, while the same sort of file with an empty kind ends up under FlateDecode.
        const char* filter;
    } cases[] = {
        {"p.gif", platform::ImageFormat::Gif, "gif", "/Filter/FlateDecode"},
        {"p.png", platform::ImageFormat::Png, "png", "/Filter/FlateDecode"},
        {"p.tif", platform::ImageFormat::Tiff, "tif", "/Filter/FlateDecode"},
        {"p.jpg", platform::ImageFormat::Jpeg, "jpg", "/Filter/DCTDecode"},
        // A kind the file does not bear out: the file's first bytes decide.
        {"q.png", platform::ImageFormat::Png, "bmp", "/Filter/FlateDecode"},
        {"p.jpg", platform::ImageFormat::Jpeg, "", "/Filter/FlateDecode"},
    };
    for (const Case& c : cases) {
        // A fresh workspace for each case, so that the numbering starts at 40 again and the
        // picture is 44.
        StampWorkspace w;
        const std::string path = w.Picture(c.name, 8, 4, c.format);
        ASSERT_EQ(w.ws.ImportImageStamp(w.page, w.array, w.Stamp(w.AddPage(1, 612, 792, 0), path, c.kind)), 1) << c.name;
        const std::string image = w.Text(w.table.GetObject(44));
        EXPECT_TRUE(contains(image, c.filter)) << c.name << " " << c.kind << ": " << image;
        if (std::string(c.kind) == "jpg") {
            // A new encoding of the decoded picture, not the file's bytes.
            PdfObject* data = w.table.GetObject(44)->FindStreamData();
            ASSERT_TRUE(data);
            std::string file;
            ASSERT_TRUE(platform::readWholeFile(path, file));
            // Compares the stream's stored bytes, without decoding them, with the bytes of the
            // file.
            EXPECT_NE(std::string(reinterpret_cast<const char*>(data->StreamBytes()), data->StreamLength()), file);
            platform::RasterImage decoded;
            // The differing bytes must still form a JPEG picture of the source's width.
            EXPECT_TRUE(decoded.decode(data->StreamBytes(), data->StreamLength(), platform::ImageFormat::Jpeg));
            EXPECT_EQ(decoded.width(), 8);
        }
        // Nothing is left in the folders: no temporary pictures.
        std::vector<platform::DirEntry> entries;
        ASSERT_TRUE(platform::listDirectory(w.dir.path, entries));
        EXPECT_EQ(entries.size(), 1u) << c.name;
    }
}

TEST(ImageStamp, MetafilesOfBothKindsAreDrawn)
{
    // A Windows metafile of 1 by 2/3 inch: red on the left half, a blue
    // ellipse on the right, under a window of 1440 by 960.
    WmfWriter wmf;
    // Metafile records of this kind store their parameters last to first, so y comes before x:
    // {960, 1440} is a height of 960 and a width of 1440.
    wmf.record(0x020B, {0, 0}).record(0x020C, {960, 1440});                      // window origin and extent
    // Colours are held as blue, green, red from the high byte down, so 0x0000FF is red. The value
    // goes in as two 16-bit words, the low one first.
    wmf.record(0x02FC, {0, WmfWriter::low(0x0000FF), WmfWriter::high(0x0000FF), 0});   // red brush: object 0
    // Without the null pen the shapes would get an outline, which could colour pixels near their
    // edges.
    wmf.record(0x02FA, {5, 0, 0, 0, 0});                                          // null pen: object 1
    // Objects are selected by index, and indexes are given in order of creation. A new create
    // record put before these would shift them.
    wmf.record(0x012D, {0}).record(0x012D, {1});
    wmf.record(0x041B, {960, 720, 0, 0});                                         // rectangle (b, r, t, l)
    wmf.record(0x02FC, {0, WmfWriter::low(0xFF0000), WmfWriter::high(0xFF0000), 0});   // blue brush: object 2
    wmf.record(0x012D, {2}).record(0x0418, {960, 1440, 0, 720});                  // ellipse
    // The same picture as an enhanced metafile.
    EmfWriter emf(0, 0, 2540, 1693);
    // Handles start at 1 here, as 0 belongs to the metafile itself. The high bit in 0x80000008
    // marks a stock object, in this case the null pen.
    emf.record(39, {1, 0, 0x0000FF, 0}).record(37, {1}).record(37, {std::int32_t(0x80000008)});
    // Unlike in the Windows metafile, the corners are given as left, top, right, bottom, and in
    // units of a 96 by 64 picture.
    emf.record(43, {0, 0, 48, 64}).record(39, {2, 0, 0xFF0000, 0}).record(37, {2}).record(42, {48, 0, 96, 64});
    struct Case {
        const char* file;
        std::string bytes;
        const char* kind;
    } cases[] = {
        {"p.wmf", wmf.bytes(), "wmf"},
        {"p.emf", emf.bytes(), "emf"},
        // A kind the file does not bear out: its first bytes decide.
        {"q.wmf", emf.bytes(), "wmf"},
        {"q.emf", wmf.bytes(), "emf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        StampWorkspace w;
        fixtures::writeFile(w.dir / c.file, c.bytes);
        XmlElement* stamp = w.Stamp(w.AddPage(1, 612, 792, 0), w.dir / c.file, c.kind);
        ASSERT_EQ(w.ws.ImportImageStamp(w.page, w.array, stamp), 1);
        // The import changes the stamp's XML: after the drawing, the type attribute reads "bmp",
        // whatever kind was given.
        EXPECT_EQ(stamp->FindChild("image")->GetAttribute("type"), "bmp");
        PdfObject* picture = w.table.GetObject(44);
        // An absent entry becomes 0 and fails the check below; std::stoll would throw on an empty
        // string.
        const long long width = picture->GetValueOf("Width").empty() ? 0 : std::stoll(picture->GetValueOf("Width"));
        const long long height = picture->GetValueOf("Height").empty() ? 0 : std::stoll(picture->GetValueOf("Height"));
        EXPECT_EQ(width, 96);
        // One pixel of slack, because the height of two thirds of an inch is rounded in the
        // enhanced metafile's frame.
        EXPECT_NEAR(double(height), 64, 1);
        const auto rgb = w.Data(44);
        // Fixes the size before at() indexes into the samples.
        ASSERT_TRUE(rgb && rgb->size() == std::size_t(width * height * 3));
        auto at = [&](int x, int y) {
            const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
            char text[8];
            std::snprintf(text, sizeof text, "%02x%02x%02x", (*rgb)[i], (*rgb)[i + 1], (*rgb)[i + 2]);
            return std::string(text);
        };
        // The rectangle covers x from 0 to 48, and the ellipse fills the box from 48 to 96 with
        // its centre at (72, 32). The last two points lie in corners of that box, outside the
        // curve, so white there tells an ellipse from a rectangle.
        EXPECT_EQ(at(20, 30), "ff0000");
        EXPECT_EQ(at(72, 32), "0000ff");
        EXPECT_EQ(at(50, 2), "ffffff");
        EXPECT_EQ(at(94, 62), "ffffff");
    }
}

// A Windows metafile keeps its frame: a square drawn at 24-72 px of a
// one-inch picture stays there, with white around it.
TEST(ImageStamp, AWindowsMetafileIsDrawnInItsFrame)
{
    WmfWriter wmf(1440, 1440, 1440);
    wmf.record(0x020B, {0, 0}).record(0x020C, {1440, 1440});
    wmf.record(0x02FC, {0, WmfWriter::low(0x0000FF), WmfWriter::high(0x0000FF), 0});
    wmf.record(0x02FA, {5, 0, 0, 0, 0});
    wmf.record(0x012D, {0}).record(0x012D, {1});
    // 1440 units become 96 pixels, or 15 units to the pixel, so 360 and 1080 land on pixels 24 and
    // 72.
    wmf.record(0x041B, {1080, 1080, 360, 360});
    StampWorkspace w;
    fixtures::writeFile(w.dir / "square.wmf", wmf.bytes());
    XmlElement* stamp = w.Stamp(w.AddPage(1, 612, 792, 0), w.dir / "square.wmf", "wmf");
    ASSERT_EQ(w.ws.ImportImageStamp(w.page, w.array, stamp), 1);
    PdfObject* picture = w.table.GetObject(44);
    EXPECT_EQ(picture->GetValueOf("Width"), "96");
    EXPECT_EQ(picture->GetValueOf("Height"), "96");
    const auto rgb = w.Data(44);
    ASSERT_TRUE(rgb && rgb->size() == 96u * 96u * 3u);
    auto red = [&](int x, int y) {
        const std::size_t i = (std::size_t(y) * 96 + std::size_t(x)) * 3;
        return (*rgb)[i] == 255 && (*rgb)[i + 1] == 0 && (*rgb)[i + 2] == 0;
    };
    // The points keep two to four pixels away from the edges at 24 and 72, so rounding at an edge
    // does not matter. Were the square stretched to fill the picture, (20, 20) would be red.
    EXPECT_FALSE(red(20, 20));
    EXPECT_TRUE(red(26, 26));
    EXPECT_TRUE(red(70, 70));
    EXPECT_FALSE(red(76, 76));
}

// A picture named a metafile that is none: our message, and nothing of any
// decoder's own on the standard error.
TEST(ImageStamp, APictureThatIsNoMetafileGetsOurMessageAlone)
{
    for (const char* kind : {"wmf", "emf"}) {
        SCOPED_TRACE(kind);
        StampWorkspace w;
        const std::string path = w.dir / "text.wmf";
        fixtures::writeFile(path, std::string(300, 'x'));
        const std::string errors = w.dir / "stderr.txt";
        fixtures::CapturedMessages messages;
        // Empties the buffer first, so that earlier output does not end up in the file.
        std::fflush(stderr);
        // The redirection works on descriptor 2 itself, which also catches a library that writes
        // there without going through stderr. The copy in saved is needed to restore it.
        const int saved = ::dup(2);
        const int to = ::open(errors.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        // Checked before the redirection, so a failed open leaves the test with descriptor 2
        // unchanged.
        ASSERT_GE(to, 0);
        ::dup2(to, 2);
        ::close(to);
        // The result is kept and tested later. An assertion that returned at this point would
        // leave the standard error pointing at the file.
        const int made = w.ws.ImportImageStamp(w.page, w.array, w.Stamp(w.AddPage(2, 612, 792, 0), path, kind));
        // Text still in the buffer must reach the file before descriptor 2 is restored, or the
        // check for an empty file would miss it.
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        EXPECT_EQ(made, 0);
        // Still the starting size: the picture is refused without any object being left behind.
        EXPECT_EQ(w.table.Size(), 40);
        EXPECT_EQ(fixtures::readFile(errors), "");
        // The page number in the message is the 2 given to AddPage, and the message arrives
        // through the captured messages and not through the standard error.
        EXPECT_TRUE(contains(messages.text(), "Page 2 of the comment file: the stamp picture " + path +
                                                  " cannot be drawn: not a metafile"))
            << messages.text();
    }
}

TEST(ImageStamp, TheTransparentColourGivesAMaskToTheNearestByte)
{
    // A picture of four pixels: white, red 126, red 127, red 128.
    const unsigned char pixels[] = {255, 255, 255, 255, 126, 0, 0, 255, 127, 0, 0, 255, 128, 0, 0, 255};
    // The colour is scaled to 255 and rounded: 0.498 gives 126.99 and so 127, the third pixel,
    // where cutting off would give 126, the second. Colours with too few numbers, stray characters
    // or a value above 1 match no pixel, yet the mask is still made.
    struct Case {
        const char* colour;
        // The leftmost pixel is the highest bit, so the four pixels fill the upper half of the
        // byte: 0x80 is the first, 0x20 the third, 0x10 the fourth. In a PDF mask a 1 leaves the
        // pixel unpainted.
        int bits;   // the mask's first byte: 1 for the pixels of the colour
    } cases[] = {
        {"1.000 1.000 1.000", 0x80}, {"0.498 0.000 0.000", 0x20}, {"0.502 0.000 0.000", 0x10},
        {"1 1", 0x00}, {"0.5>> 0 0", 0x00}, {"1 1 1.5", 0x00}, {"1e9 1 1", 0x00},
    };
    for (const Case& c : cases) {
        StampWorkspace w;
        platform::RasterImage image;
        ASSERT_TRUE(image.fromRgba(4, 1, pixels));
        const std::string path = w.dir / "p.png";
        ASSERT_TRUE(image.save(path, platform::ImageFormat::Png));
        XmlElement* stamp = w.Stamp(w.AddPage(1, 612, 792, 0), path, "png");
        stamp->AddChild("transparentcolor", c.colour);
        ASSERT_EQ(w.ws.ImportImageStamp(w.page, w.array, stamp), 1) << c.colour;
        // One object more than for a stamp without a transparent colour: the mask, number 45.
        ASSERT_EQ(w.table.Size(), 46) << c.colour;
        const std::string picture = w.Text(w.table.GetObject(44));
        // Children count from zero, so this also fixes the place of the Mask entry among the
        // picture's children.
        PdfObject* third = w.table.GetObject(44)->ChildAt(2);
        EXPECT_TRUE(third && third->Key() == "Mask" && third->ObjectNumber() == 45) << picture;
        const std::string mask = w.Text(w.table.GetObject(45));
        EXPECT_TRUE(contains(mask, "/ImageMask true")) << mask;
        EXPECT_TRUE(contains(mask, "/BitsPerComponent 1")) << mask;
        const auto bits = w.Data(45);
        // One row of four pixels at one bit each is padded to a full byte.
        ASSERT_TRUE(bits && bits->size() == 1) << c.colour;
        EXPECT_EQ((*bits)[0], c.bits) << c.colour;
    }
}

TEST(ImageStamp, APictureThatCannotBeReadMakesNoObjects)
{
    for (const std::string file : {"missing.bmp", "empty.bmp", "text.bmp"}) {
        StampWorkspace w;
        // The missing file is never written, the empty one has no bytes, and the third holds text
        // that is no bitmap.
        if (file != "missing.bmp")
            fixtures::writeFile(w.dir / file, file == "text.bmp" ? "not a picture" : "");
        fixtures::CapturedMessages messages;
        EXPECT_EQ(w.ws.ImportImageStamp(w.page, w.array, w.Stamp(w.AddPage(3, 612, 792, 0), w.dir / file, "bmp")), 0);
        EXPECT_EQ(w.table.Size(), 40) << file;
        EXPECT_TRUE(contains(messages.text(), "Page 3 of the comment file: the stamp picture")) << messages.text();
    }
    StampWorkspace w;
    // A stamp with no image element at all gives 0 as well and adds no object.
    XmlElement* none = AnnotWorkspace::AddAnnot(w.AddPage(1, 612, 792, 0), {{"type", "Stamp"}});
    EXPECT_EQ(w.ws.ImportImageStamp(w.page, w.array, none), 0);
    EXPECT_EQ(w.table.Size(), 40);
}

TEST(NoteAnnot, GlyphInTheNotesColour)
{
    const NoteIconRow* insert = FindNoteIcon("Insert");
    ASSERT_TRUE(insert);
    struct Case {
        const char* icon;
        // When this is empty the note gets no color element, and the glyph is expected in yellow,
        // "1 1 0".
        const char* colour;
        // The row whose glyph must be drawn. Names match by exact case: "comment" gets the plain
        // note in row 8 although the table has "Comment", while the annotation keeps the name it
        // was given.
        const NoteIconRow* row;
        const char* colourText;
        const char* name;
    } cases[] = {
        {"Insert", "1 0 0", insert, "1 0 0", "/Name/Insert"},
        {"Insert", "", insert, "1 1 0", "/Name/Insert"},
        // Values that would be content are read as numbers.
        {"Insert", "1 0 0 RG /X Do", insert, "1 0 0", "/Name/Insert"},
        // An empty, unknown or standard icon outside the table: the plain note.
        {"", "0 0 1", &NoteIconTable[8], "0 0 1", "/Name/#23CTH7_14GedVRERxSse1PMC40"},
        {"Note", "0 0 1", &NoteIconTable[8], "0 0 1", "/Name/Note"},
        {"comment", "0 0 1", &NoteIconTable[8], "0 0 1", "/Name/comment"},
    };
    for (const Case& c : cases) {
        StampWorkspace w;
        XmlElement* note = AnnotWorkspace::AddAnnot(w.AddPage(1, 612, 792, 0),
                                                    {{"type", "Text"}, {"rect", "100,100,120,120"}, {"icon", c.icon}});
        if (*c.colour)
            note->AddChild("color", c.colour);
        ASSERT_EQ(w.ws.ImportNoteAnnot(w.page, w.array, note), 1) << c.icon;
        const std::string annot = w.Text(w.table.GetObject(40));
        EXPECT_TRUE(contains(annot, c.name)) << annot;
        // The normal appearance is object 41 and the pressed one is 42.
        EXPECT_TRUE(contains(annot, "/N 41 0 R") && contains(annot, "/D 42 0 R")) << annot;
        // The default yellow goes into the glyph alone; the annotation has a C entry just when the
        // note brought a colour.
        EXPECT_EQ(contains(annot, "/C["), *c.colour != 0) << annot;
        const auto normal = w.Data(41), down = w.Data(42);
        ASSERT_TRUE(normal && down) << c.icon;
        EXPECT_EQ(std::string(normal->begin(), normal->end()),
                  CommandWorkspace::RecolorIconStream(c.row->normal, c.colourText));
        EXPECT_EQ(std::string(down->begin(), down->end()), CommandWorkspace::RecolorIconStream(c.row->down, c.colourText));
    }
    // The loop above takes its expected content from RecolorIconStream, so these literal strings
    // check that function itself. It puts the three numbers before the bare colour operator: "0 G
    // rg" becomes "0 G 1 0 0 rg".
    EXPECT_EQ(CommandWorkspace::RecolorIconStream(insert->normal, "1 0 0"),
              "0 G 1 0 0 rg 0 i 0.59 w 4 M 0 j 0 J []0 d  10.01 0.33 m 0.54 0.33 l 5.27 8.35 l 10.01 16.36 l 14.74 8.35 l "
              "19.47 0.33 l 10.01 0.33 l h B");
    EXPECT_EQ(CommandWorkspace::RecolorIconStream(insert->down, "1 0 0"),
              "1 0 0 RG 0 g 0 i 0.59 w 4 M 0 j 0 J []0 d  10.01 0.33 m 0.54 0.33 l 5.27 8.35 l 10.01 16.36 l 14.74 8.35 l "
              "19.47 0.33 l 10.01 0.33 l h B ");
}

TEST(NoteAnnot, EveryGlyphKeepsToTheTablesForm)
{
    // This array and the three below run parallel to the table, one entry per row. A row added to
    // the table needs an entry in all four, or the loop reads past their ends. The empty name at
    // index 8 is the plain note.
    const char* names[] = {"Check", "Circle", "Comment", "Cross", "Help", "Insert", "Key", "NewParagraph", "",
                           "Paragraph", "RightArrow", "RightPointer", "Star", "UpArrow", "UpLeftArrow"};
    const char* widths[] = {"0.61", "0.60", "0.60", "0.59", "0.59", "0.59", "0.59", "0.58", "0.61",
                            "0.59", "0.59", "0.59", "0.59", "0.59", "0.59"};
    const int joins[] = {1, 1, 1, 0, 1, 0, 1, 0, 0, 1, 0, 0, 1, 1, 1};
    // Tells whether a shape is filled before the line width is set, and holds for the normal and
    // the down content alike.
    const bool fillFirst[] = {true, true, false, true, false, false, true, false, false, false, true, true, false, false, false};
    for (int i = 0; i < kNoteIconCount; ++i) {
        const NoteIconRow& row = NoteIconTable[i];
        EXPECT_EQ(row.index, i);
        EXPECT_EQ(row.name, names[i]);
        // Compares addresses: the lookup has to return the table's own row, and an empty name has
        // to find row 8.
        EXPECT_EQ(FindNoteIcon(names[i]), &row);
        for (std::string_view content : {row.normal, row.down}) {
            const std::string text(content);
            const std::string setup = std::string(widths[i]) + " w 4 M " + std::to_string(joins[i]) + " j 0 J []0 d";
            EXPECT_TRUE(contains(text, setup)) << names[i] << ": " << text;
            EXPECT_TRUE(contains(text, " 0 i ")) << names[i];
            // The glyph's paths fit the 20 by 20 box; only path operators.
            std::size_t p = 0;
            while (p < text.size()) {
                // After the last token find gives npos, which min turns into the text's length; p
                // then passes the end and the loop stops. Two blanks in a row give an empty token,
                // which is skipped.
                const std::size_t end = std::min(text.find(' ', p), text.size());
                const std::string token = text.substr(p, end - p);
                p = end + 1;
                if (token.empty())
                    continue;
                if (std::isdigit(static_cast<unsigned char>(token[0])) || token[0] == '-') {
                    const double v = std::strtod(token.c_str(), nullptr);
                    // The range applies to every number in the content, so the line width and the
                    // miter limit of 4 have to fall in it too.
                    EXPECT_TRUE(v >= -0.03 && v <= 19.71) << names[i] << ": " << token;
                } else {
                    // "[]0" is one token because the table writes the dash array and its phase
                    // without a blank between them.
                    static const std::vector<std::string> allowed = {"m", "l", "c", "v", "y", "h", "f", "S", "B", "rg", "RG",
                                                                     "g", "G", "i", "w", "M", "j", "J", "[]0", "d"};
                    EXPECT_NE(std::find(allowed.begin(), allowed.end(), token), allowed.end()) << names[i] << ": " << token;
                }
            }
            EXPECT_EQ(fillFirst[i], contains(text, " f ") && text.find(" f ") < text.find(" w ")) << names[i];
        }
        // The normal content fills in the note's colour and strokes in black;
        // the down content the reverse.
        EXPECT_TRUE(row.normal.substr(0, 6) == "rg 0 G" || row.normal.substr(0, 6) == "0 G rg") << names[i];
        // Here rg and RG stand without their numbers, which recolouring supplies. Either order
        // will do, since fill and stroke colours are set independently.
        EXPECT_TRUE(row.down.substr(0, 6) == "0 g RG" || row.down.substr(0, 6) == "RG 0 g") << names[i];
        EXPECT_EQ(row.down.back(), ' ') << names[i];
    }
    // FindNoteIcon reports an unknown name with null, while NoteIconForDrawing falls back to the
    // plain note and so gives a row to draw.
    EXPECT_EQ(FindNoteIcon("Note"), nullptr);
    EXPECT_EQ(&NoteIconForDrawing("Note"), &NoteIconTable[8]);
}
