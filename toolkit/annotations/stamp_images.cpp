// The pictures of exported stamps: every image drawn by a stamp's normal
// appearance (through forms to any depth) is decoded, converted to RGB and
// saved into the work folder, as a BMP file for sample data and a JPEG file
// for JPEG and JPEG 2000 data.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/image/image.h"
#include "platform/system.h"
#include "toolkit/annotations/comment_xml.h"
#include "toolkit/annotations/stamp_pictures.h"
#include "toolkit/commands/command_workspace.h"
#include "toolkit/commands/recompress.h"
#include "toolkit/core/filters.h"
#include "toolkit/core/message_output.h"
#include "toolkit/core/number_text.h"
#include "toolkit/core/object_table.h"
#include "toolkit/core/text_convert.h"

namespace {

constexpr long long kMaxPictureSide = 65535;
constexpr long long kMaxPicturePixels = 40'000'000;
// Forms followed below one appearance, and pictures visited in all, at most.
constexpr int kMaxFormDepth = 32;
constexpr int kMaxVisits = 4096;
constexpr int kJpegQuality = 90;
// The pictures of one export take at most an eighth of what the document
// may decode (16 MiB, or eight times the file's size when that is more):
// a small file cannot make the export write a large bitmap again and again.
constexpr std::size_t kPictureShareOfDecoding = 8;

// Gives the name a node holds, or the empty text. A node without a parent is looked through to its
// first child, where an indirect name has its value; a nested node, such as an array that starts
// with a name, is not.
std::string nameOf(PdfObject* node)
{
    if (!node)
        return "";
    if (node->Kind() == KindName)
        return std::string(node->Value());
    PdfObject* first = node->ChildAt(0);   // an indirect name
    return first && first->Kind() == KindName && !node->Parent() ? std::string(first->Value()) : "";
}

// The bytes of a string, hex string or stream (a palette).
bool bytesOf(PdfObjectTable& table, PdfObject* node, std::vector<std::uint8_t>& out)
{
    out.clear();
    if (!node)
        return false;
    if (node->Kind() == KindString) {
        const std::string raw = node->GetText();
        const std::string s = UnescapeLiteralStringToString(raw.data(), raw.size());
        out.assign(s.begin(), s.end());
        return true;
    }
    if (node->Kind() == KindHexString) {
        // Digits pair up high first and other characters are skipped. An odd last digit counts as
        // followed by 0, so 901FA gives 90 1F A0.
        int high = -1;
        for (char c : node->Value()) {
            int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (v < 0)
                continue;
            if (high < 0) {
                high = v;
            } else {
                out.push_back(std::uint8_t(high * 16 + v));
                high = -1;
            }
        }
        if (high >= 0)
            out.push_back(std::uint8_t(high * 16));
        return true;
    }
    if (node->Kind() == KindStream) {
        auto decoded = table.GetDecodedStream(node);
        if (!decoded)
            return false;
        out = std::move(*decoded);
        return true;
    }
    return false;
}

// Tint is a Separation space, drawn as a grey amount of ink without regard to its alternate
// colour. Indexed goes through the palette kept in ColorSpace.
enum class Space { Gray, Rgb, Cmyk, Indexed, Tint };

// For an Indexed space components is 1, base and baseComponents describe the palette's entries,
// and palette holds (hival + 1) * baseComponents bytes. The defaults, grey with one sample, serve
// a stencil mask, which has no colour space to read.
struct ColorSpace {
    Space space = Space::Gray;
    int components = 1;   // samples per pixel
    Space base = Space::Gray;
    int baseComponents = 1;
    int hival = 0;
    std::vector<std::uint8_t> palette;
};

// Calibrated spaces are treated like the device ones, so their gamma and white point have no
// effect. An unknown name leaves cs untouched.
bool simpleSpace(std::string_view name, ColorSpace& cs)
{
    if (name == "DeviceGray" || name == "G" || name == "CalGray")
        cs.space = Space::Gray, cs.components = 1;
    else if (name == "DeviceRGB" || name == "RGB" || name == "CalRGB")
        cs.space = Space::Rgb, cs.components = 3;
    else if (name == "DeviceCMYK" || name == "CMYK")
        cs.space = Space::Cmyk, cs.components = 4;
    else
        return false;
    return true;
}

// Fills cs from a name or an array; false comes with the reason in problem. depth is 0 for the
// image's own space and 1 for the base of an Indexed space, so an Indexed base is refused instead
// of being followed further.
bool readColorSpace(PdfObjectTable& table, PdfObject* node, ColorSpace& cs, int depth, std::string& problem)
{
    node = table.Resolve(node);
    if (!node) {
        problem = "it has no colour space";
        return false;
    }
    if (node->Kind() != KindArray) {
        const std::string name = nameOf(node);
        if (simpleSpace(name, cs))
            return true;
        problem = "its colour space " + (name.empty() ? std::string("is not a name") : name + " is not supported");
        return false;
    }
    const std::string family = nameOf(table.Resolve(node->ChildAt(0)));
    if (family == "CalGray" || family == "CalRGB" || family == "DeviceGray" || family == "DeviceRGB" ||
        family == "DeviceCMYK")
        return simpleSpace(family, cs);
    if (family == "ICCBased") {
        PdfObject* profile = table.Resolve(node->ChildAt(1));
        const long long n = profile && profile->Kind() == KindStream ? ResolvedInteger(table, profile, "N", 0) : 0;
        // The profile is not applied; its number of components picks the device space. Counts
        // other than 1, 3 and 4, among them the 0 of a missing profile, fail below.
        cs.space = n == 1 ? Space::Gray : n == 3 ? Space::Rgb : Space::Cmyk;
        cs.components = int(n);
        if (n == 1 || n == 3 || n == 4)
            return true;
        problem = "its ICC colour space has " + FormatInteger(n) + " components";
        return false;
    }
    if ((family == "Indexed" || family == "I") && depth == 0) {
        ColorSpace base;
        if (!readColorSpace(table, node->ChildAt(1), base, depth + 1, problem))
            return false;
        PdfObject* hival = table.Resolve(node->ChildAt(2));
        // The limits keep the palette to at most 256 entries of 4 bytes, whatever the file says.
        cs.hival = hival ? int(std::clamp<long long>(hival->GetInteger(), 0, 255)) : 0;
        if (!bytesOf(table, table.Resolve(node->ChildAt(3)), cs.palette)) {
            problem = "its palette cannot be read";
            return false;
        }
        cs.space = Space::Indexed;
        cs.components = 1;
        cs.base = base.space;
        cs.baseComponents = base.components;
        // A short palette gives black for the entries it lacks.
        cs.palette.resize(std::size_t(cs.hival + 1) * std::size_t(base.components), 0);
        return true;
    }
    if (family == "Separation") {
        cs.space = Space::Tint;
        cs.components = 1;
        return true;
    }
    problem = "its colour space " + (family.empty() ? std::string("is not readable") : family + " is not supported");
    return false;
}

// Turns one pixel's components, 0 to 1, into bytes, clamping what falls outside. For CMYK (0, 1,
// 1, 0) gives 255 0 0, and (0, 0, 0, 0.5) gives 128 three times. Grey takes the default branch.
void toRgb(Space space, const float* v, std::uint8_t* rgb)
{
    auto byte = [](float f) { return std::uint8_t(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f)); };
    switch (space) {
    case Space::Rgb:
        rgb[0] = byte(v[0]), rgb[1] = byte(v[1]), rgb[2] = byte(v[2]);
        break;
    case Space::Cmyk: {
        const float k = 1.0f - std::clamp(v[3], 0.0f, 1.0f);
        rgb[0] = byte((1.0f - v[0]) * k), rgb[1] = byte((1.0f - v[1]) * k), rgb[2] = byte((1.0f - v[2]) * k);
        break;
    }
    case Space::Tint:
        rgb[0] = rgb[1] = rgb[2] = byte(1.0f - v[0]);
        break;
    default:
        rgb[0] = rgb[1] = rgb[2] = byte(v[0]);
        break;
    }
}

// The image's samples after its filters and predictor; false with the
// reason when they cannot be had.
bool decodedSamples(PdfObjectTable& table, PdfObject* image, std::vector<std::uint8_t>& out, std::string& problem)
{
    auto decoded = DecodeImageStream(table, image, &problem);
    if (!decoded)
        return false;
    out = std::move(*decoded);
    return true;
}

// Width and height of an image, checked.
bool pictureSize(PdfObjectTable& table, PdfObject* image, int& width, int& height, std::string& problem)
{
    // Kept as long long so that the checks see the file's full values; later size computations
    // rely on these limits to stay in range.
    const long long w = ResolvedInteger(table, image, "Width", 0), h = ResolvedInteger(table, image, "Height", 0);
    if (w < 1 || h < 1 || w > kMaxPictureSide || h > kMaxPictureSide || w * h > kMaxPicturePixels) {
        problem = "its size " + FormatInteger(w) + " x " + FormatInteger(h) + " is not usable";
        return false;
    }
    width = int(w);
    height = int(h);
    return true;
}

// The Decode ranges of n components (defaults: 0..1, or 0..2^bits-1 for
// an index).
std::vector<float> decodeRanges(PdfObjectTable& table, PdfObject* image, int n, float defaultMax)
{
    std::vector<float> ranges(std::size_t(n) * 2);
    for (int i = 0; i < n; ++i) {
        ranges[std::size_t(2 * i)] = 0;
        ranges[std::size_t(2 * i + 1)] = defaultMax;
    }
    PdfObject* decode = ResolvedEntry(table, image, "Decode");
    // A Decode array that is too short is ignored as a whole and the defaults stay. A reversed
    // pair is kept: [1 0] inverts a grey picture.
    if (decode && decode->Kind() == KindArray && decode->ChildCount() >= 2 * n)
        for (int i = 0; i < 2 * n; ++i) {
            PdfObject* v = table.Resolve(decode->ChildAt(i));
            const double d = v ? v->GetReal() : 0;
            // Keeps infinite and huge values away from the rounding to a palette index in
            // samplesToRgb.
            ranges[std::size_t(i)] = std::isfinite(d) ? float(std::clamp(d, -1e6, 1e6)) : 0.0f;
        }
    return ranges;
}

// Reads packed samples of `bits` bits; rows start on a byte boundary.
class SampleReader {
public:
    // The data is not owned and must outlive the reader. No bound is checked here: samplesToRgb
    // compares the data's size with the rows first, and lets only 1, 2, 4, 8 or 16 bits through.
    SampleReader(const std::uint8_t* data, int bits) : data_(data), bits_(bits) {}
    void row(std::size_t offset) { bit_ = offset * 8; }
    unsigned next()
    {
        unsigned v = 0;
        if (bits_ == 16) {
            v = unsigned(data_[bit_ / 8]) << 8 | data_[bit_ / 8 + 1];
        } else if (bits_ == 8) {
            v = data_[bit_ / 8];
        } else {
            const std::uint8_t byte = data_[bit_ / 8];
            // High bits come first: with 4 bits, byte 0xA3 gives 0xA (shift 4) and then 3 (shift
            // 0). The sizes 1, 2 and 4 divide 8, so no sample crosses a byte.
            v = (byte >> (8 - bits_ - int(bit_ % 8))) & ((1u << bits_) - 1);
        }
        bit_ += std::size_t(bits_);
        return v;
    }

private:
    const std::uint8_t* data_;
    int bits_;
    std::size_t bit_ = 0;
};

// Fills picture with RGB rows: each component is read, mapped through its Decode range and then
// converted by the colour space. A stencil mask is read as 1-bit grey. Too little data is an
// error, while surplus bytes are accepted and not read.
bool samplesToRgb(PdfObjectTable& table, PdfObject* image, const std::vector<std::uint8_t>& samples, int width,
                  int height, StampPicture& picture, std::string& problem)
{
    const bool stencil = ResolvedEntry(table, image, "ImageMask") && ResolvedEntry(table, image, "ImageMask")->Value() == "true";
    ColorSpace cs;
    if (!stencil && !readColorSpace(table, FindEntry(image, "ColorSpace"), cs, 0, problem))
        return false;
    const int bits = stencil ? 1 : int(ResolvedInteger(table, image, "BitsPerComponent", 8));
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) {
        problem = "its BitsPerComponent " + FormatInteger(bits) + " is not supported";
        return false;
    }
    // Rounded up to whole bytes: 10 pixels of 3 components at 4 bits take 15 bytes, 10 pixels of
    // one bit take 2.
    const std::size_t rowBytes = (std::size_t(width) * std::size_t(cs.components) * std::size_t(bits) + 7) / 8;
    if (samples.size() < rowBytes * std::size_t(height)) {
        problem = "its data holds " + FormatInteger((long long)samples.size()) + " bytes, fewer than the " +
                  FormatInteger((long long)(rowBytes * std::size_t(height))) + " that its size needs";
        return false;
    }
    const float maxSample = float((1u << bits) - 1);
    const bool indexed = cs.space == Space::Indexed;
    // With maxSample as its upper end, the mapping below returns an index unchanged.
    const std::vector<float> ranges = decodeRanges(table, image, cs.components, indexed ? maxSample : 1.0f);
    picture.width = width;
    picture.height = height;
    picture.rgb.assign(std::size_t(width) * std::size_t(height) * 3, 0);
    SampleReader reader(samples.data(), bits);
    float v[4] = {0, 0, 0, 0};
    for (int y = 0; y < height; ++y) {
        reader.row(std::size_t(y) * rowBytes);
        std::uint8_t* out = picture.rgb.data() + std::size_t(y) * std::size_t(width) * 3;
        for (int x = 0; x < width; ++x, out += 3) {
            for (int c = 0; c < cs.components; ++c) {
                const float lo = ranges[std::size_t(2 * c)], hi = ranges[std::size_t(2 * c + 1)];
                // With 8 bits, sample 64 gives 0.251 in the range 0 to 1 and 0.749 in the range 1
                // to 0.
                v[c] = lo + float(reader.next()) * (hi - lo) / maxSample;
            }
            if (indexed) {
                // Held to hival, because Decode may push an index past the end of the palette.
                const int index = std::clamp(int(std::lround(v[0])), 0, cs.hival);
                float base[4] = {0, 0, 0, 0};
                for (int c = 0; c < cs.baseComponents; ++c)
                    base[c] = float(cs.palette[std::size_t(index * cs.baseComponents + c)]) / 255.0f;
                toRgb(cs.base, base, out);
            } else {
                toRgb(cs.space, v, out);
            }
        }
    }
    return true;
}

bool isJpeg2000(const std::vector<std::uint8_t>& d)
{
    // The signature box that opens a JP2 file; DecodeStampPicture takes JPEG 2000 data without it
    // as a bare codestream.
    static const std::uint8_t box[] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' '};
    return d.size() >= 8 && std::equal(box, box + 8, d.begin());
}

// Takes the size from the decoded raster and not from the image's dictionary, so that width,
// height and rgb agree. Alpha is dropped.
bool rasterToPicture(const platform::RasterImage& raster, StampPicture& picture)
{
    const std::vector<unsigned char> rgba = raster.rgbaRows();
    if (rgba.empty())
        return false;
    picture.width = raster.width();
    picture.height = raster.height();
    picture.rgb.resize(rgba.size() / 4 * 3);
    for (std::size_t i = 0, j = 0; i + 3 < rgba.size(); i += 4, j += 3) {
        picture.rgb[j] = rgba[i];
        picture.rgb[j + 1] = rgba[i + 1];
        picture.rgb[j + 2] = rgba[i + 2];
    }
    return true;
}

// The first masked pixel of an explicit mask (column by column), as the
// colour of the picture under it; "" when there is none.
std::string maskColour(PdfObjectTable& table, PdfObject* mask, const StampPicture& picture)
{
    if (!mask || mask->Kind() != KindStream || picture.width < 1 || picture.height < 1)
        return "";
    std::string problem;
    int width = 0, height = 0;
    std::vector<std::uint8_t> samples;
    if (!pictureSize(table, mask, width, height, problem) || !decodedSamples(table, mask, samples, problem))
        return "";
    const int bits = int(ResolvedInteger(table, mask, "BitsPerComponent", 1));
    if (bits != 1)
        return "";
    const std::size_t rowBytes = (std::size_t(width) + 7) / 8;
    if (samples.size() < rowBytes * std::size_t(height))
        return "";
    // Sample 1 is masked, unless Decode turns the meaning round.
    const std::vector<float> ranges = decodeRanges(table, mask, 1, 1.0f);
    const unsigned masked = ranges[0] > ranges[1] ? 0 : 1;
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y) {
            const unsigned bit = (samples[std::size_t(y) * rowBytes + std::size_t(x) / 8] >> (7 - x % 8)) & 1;
            if (bit != masked)
                continue;
            // The mask may have a size of its own: it covers the picture whole.
            const int px = int((long long)x * picture.width / width);
            // Stays below the picture's height: with a mask 100 high over a picture 50 high, y =
            // 99 gives 49.
            const int py = int((long long)y * picture.height / height);
            const std::uint8_t* c = picture.rgb.data() + (std::size_t(py) * std::size_t(picture.width) + std::size_t(px)) * 3;
            // Three decimals lose nothing: the error of at most 0.0005 * 255 = 0.13 is under half
            // a step, so AddImageMask rounds back to the same byte.
            return FormatFixed(c[0] / 255.0, 3) + " " + FormatFixed(c[1] / 255.0, 3) + " " + FormatFixed(c[2] / 255.0, 3);
        }
    return "";
}

// Shared by the levels of one walk: path shrinks again on the way back up, while visits and saved
// only grow.
struct Walk {
    std::vector<int> path;   // form numbers on the way down
    int visits = 0;
    int saved = 0;
};

// Goes down through XObject dictionaries, depth first, and adds an image element to annot for each
// picture saved. A node with such a dictionary is taken as a form; another is saved if its Subtype
// is Image. Only forms on the current path are barred, so a form reached by two branches is walked
// twice, and kMaxVisits limits the total.
void walkPictures(CommandWorkspace& ws, PdfObject* node, XmlElement* annot, Walk& walk)
{
    PdfObjectTable& table = ws.objectTable;
    // The path counts the start node too, so the deepest level still handled is the 32nd.
    if (!node || ++walk.visits > kMaxVisits || int(walk.path.size()) > kMaxFormDepth)
        return;
    PdfObject* resources = ResolvedEntry(table, node, "Resources");
    PdfObject* xobjects = ResolvedEntry(table, resources, "XObject");
    if (xobjects && xobjects->Kind() == KindDictionary) {
        for (int i = 0; i < xobjects->ChildCount(); ++i) {
            PdfObject* element = xobjects->ChildAt(i);
            if (!element || element->Kind() != KindReference || element->ObjectNumber() <= 0)
                continue;
            const int number = element->ObjectNumber();
            // A form that lists itself, directly or further down, is not entered again.
            if (std::find(walk.path.begin(), walk.path.end(), number) != walk.path.end())
                continue;
            PdfObject* target = table.GetObject(number);
            if (!target)
                continue;
            walk.path.push_back(number);
            walkPictures(ws, target, annot, walk);
            walk.path.pop_back();
        }
        return;
    }
    PdfObject* subtype = ResolvedEntry(table, node, "Subtype");
    if (!subtype || subtype->Value() != "Image")
        return;
    std::string path, type, colour;
    if (!ws.SaveStampImage(node, path, type, colour))
        return;
    XmlElement* image = annot->AddChild("image", path);
    image->AddAttribute("type", type);
    if (!colour.empty())
        annot->AddChild("transparentcolor", colour);
    ++walk.saved;
}

} // namespace

// Fills picture with RGB samples and with a finished file. JPEG and JPEG 2000 data goes through
// the raster decoder and becomes a .jpg; other data is unpacked by its colour space into a 24-bit
// .bmp. On false, problem holds the reason and picture may be partly filled.
bool DecodeStampPicture(PdfObjectTable& table, PdfObject* image, StampPicture& picture, std::string& problem)
{
    picture = StampPicture();
    if (!image || !image->FindStreamData()) {
        problem = "it holds no data";
        return false;
    }
    std::vector<std::string> filters;
    table.GetFilterNames(image, filters);
    // The last filter tells what the data still is once the ones before it are undone: after
    // ASCII85Decode and DCTDecode it is a JPEG.
    picture.filter = filters.empty() ? "" : filters.back();
    std::vector<std::uint8_t> data;
    if (!decodedSamples(table, image, data, problem))
        return false;
    if (picture.filter == "DCTDecode" || picture.filter == "JPXDecode") {
        const bool jpx = picture.filter == "JPXDecode";
        platform::RasterImage raster;
        const platform::ImageFormat format =
            !jpx ? platform::ImageFormat::Jpeg : isJpeg2000(data) ? platform::ImageFormat::Jp2 : platform::ImageFormat::Jpc;
        if (!raster.decode(data.data(), data.size(), format) || !raster.increaseBpp24() ||
            !rasterToPicture(raster, picture)) {
            problem = jpx ? "its JPEG 2000 data cannot be decoded" : "its JPEG data cannot be decoded";
            return false;
        }
        picture.extension = ".jpg";
        picture.type = "jpg";
        // JPEG 2000 counts as 0 components so that it is always encoded anew, as is a JPEG of 4
        // components; those of 1 or 3 keep their bytes.
        const int components = jpx ? 0 : JpegComponents(data);
        if (components == 1 || components == 3) {
            picture.file = std::move(data);   // kept as it is: no second loss
            return true;
        }
        std::vector<unsigned char> encoded;
        if (!raster.encode(platform::ImageFormat::Jpeg, encoded, kJpegQuality)) {
            problem = "it cannot be encoded as JPEG";
            return false;
        }
        picture.file.assign(encoded.begin(), encoded.end());
        return true;
    }
    int width = 0, height = 0;
    if (!pictureSize(table, image, width, height, problem) ||
        !samplesToRgb(table, image, data, width, height, picture, problem))
        return false;
    auto bmp = BuildBmpImage(picture.rgb.data(), picture.rgb.size(), width, height, 24);
    if (!bmp) {
        problem = "it cannot be made a bitmap";
        return false;
    }
    picture.file = std::move(*bmp);
    picture.extension = ".bmp";
    picture.type = "bmp";
    return true;
}

// Appends the picture's file to out without clearing it and returns the last filter's name. An
// image without filters gives the empty text too, as a failure does, so only the growth of out
// tells them apart.
std::string CommandWorkspace::DecodeImageXObject(PdfObject* image, std::vector<std::uint8_t>& out)
{
    StampPicture picture;
    std::string problem;
    if (!DecodeStampPicture(objectTable, image, picture, problem))
        return "";
    out.insert(out.end(), picture.file.begin(), picture.file.end());
    return picture.filter;
}

// Saves one image into the work folder and remembers the result by object number; a picture left
// out gets an empty entry, so a later use returns 0 without a second message. Checks run from
// cheap to costly: remembered result, earlier write failure, bitmap size, decoding, file size. On
// 1, path and type are set, and colour may still be empty.
int CommandWorkspace::SaveStampImage(PdfObject* image, std::string& path, std::string& type, std::string& colour)
{
    path.clear();
    type.clear();
    colour.clear();
    const int number = image ? image->ObjectNumber() : 0;
    // Each image object is decoded once: later stamps take its picture, or
    // leave it out as the first one did.
    if (const auto saved = savedStampImages_.find(number); number > 0 && saved != savedStampImages_.end()) {
        path = saved->second.path;
        type = saved->second.type;
        colour = saved->second.colour;
        return path.empty() ? 0 : 1;
    }
    auto report = [&](const std::string& why) {
        std::fprintf(MessageOutput(), "getcomment: the stamp picture (object %d) is left out: %s.\n", number,
                     why.c_str());
        // Not entered after a failed write: that says nothing about the image, and
        // pictureWriteFailed already ends later calls.
        if (number > 0 && !pictureWriteFailed)
            savedStampImages_[number] = {};
        return 0;
    };
    // After a failed write the export has failed: nothing more is written.
    if (pictureWriteFailed)
        return 0;
    // With a decode budget of 16 MiB the pictures share 2,097,152 bytes; a first bitmap of 1000 by
    // 700 needs 54 + 3000 * 700 = 2,100,054 and is left out.
    const std::size_t allowed = objectTable.DecodeBudget() / kPictureShareOfDecoding;
    // Compared before subtracting, as an unsigned difference would wrap round to a huge room.
    const std::size_t room = pictureBytes < allowed ? allowed - pictureBytes : 0;
    auto tooLarge = [&](std::size_t bytes, int width, int height) {
        return report("its picture of " + FormatInteger(width) + " x " + FormatInteger(height) + " pixels would take " +
                      FormatInteger((long long)bytes) + " bytes, more than the " + FormatInteger((long long)room) +
                      " left to the pictures of this document");
    };
    // A bitmap's size is known before its data is decoded.
    std::vector<std::string> filters;
    objectTable.GetFilterNames(image, filters);
    const std::string last = filters.empty() ? "" : filters.back();
    // For JPEG and JPEG 2000 data Width and Height do not give the file's size, so it is checked
    // after decoding.
    if (image && last != "DCTDecode" && last != "JPXDecode") {
        const long long w = ResolvedInteger(objectTable, image, "Width", 0);
        const long long h = ResolvedInteger(objectTable, image, "Height", 0);
        // A size outside these limits goes on to DecodeStampPicture, which refuses it with its own
        // reason.
        if (w > 0 && h > 0 && w <= kMaxPictureSide && h <= kMaxPictureSide) {
            // A 24-bit bitmap: a 54-byte header and rows padded to 4 bytes.
            const std::size_t bytes = 54 + (std::size_t(w) * 3 + 3) / 4 * 4 * std::size_t(h);
            if (bytes > room)
                return tooLarge(bytes, int(w), int(h));
        }
    }
    StampPicture picture;
    std::string problem;
    if (!DecodeStampPicture(objectTable, image, picture, problem))
        return report(problem);
    if (picture.file.size() > room)
        return tooLarge(picture.file.size(), picture.width, picture.height);
    // Asked for only when there is a picture to write, so refused images create no folder.
    if (!EnsureWorkFolder())
        return report("the work folder cannot be created");
    const std::string data(picture.file.begin(), picture.file.end());
    // A new name for every picture; an existing file is never written over.
    for (int attempt = 0; attempt < 10000; ++attempt) {
        // Raised on every attempt, so that a taken name is followed by a different one even within
        // the same clock tick.
        ++imageCounter;
        const long long n = (long long)(platform::tickCountMs() % 1000000000ull) + imageCounter;
        const std::string candidate = StampPicturePath(workFolder, n, picture.extension);
        const int written = platform::writeNewFile(candidate, data);
        // 1 means that the name is taken, 0 that the file was written; any other value is a write
        // error.
        if (written == 1)
            continue;
        if (written != 0) {
            // A full disk or a write error: the export fails as a whole.
            pictureWriteFailed = true;
            return report("the file " + candidate + " cannot be written");
        }
        // Booked only after a successful write, so that failed pictures use up none of the room.
        savedPictures.push_back(candidate);
        pictureBytes += data.size();
        path = candidate;
        type = picture.type;
        PdfObject* mask = FindEntry(image, "Mask");
        // Only a mask given by reference is looked at; a direct array of key colours leaves colour
        // empty.
        if (mask && mask->Kind() == KindReference)
            colour = maskColour(objectTable, objectTable.GetObject(mask->ObjectNumber()), picture);
        if (number > 0)
            savedStampImages_[number] = {path, type, colour};
        return 1;
    }
    return report("no free file name was found in " + workFolder);
}

// Returns the number of pictures added to annot. The start node goes on the path first, so that a
// form leading back to the appearance does not enter it again.
int CommandWorkspace::ExportStampImages(PdfObject* node, XmlElement* annot)
{
    if (!node || !annot)
        return 0;
    Walk walk;
    walk.path.push_back(node->ObjectNumber());
    walkPictures(*this, node, annot, walk);
    return walk.saved;
}
