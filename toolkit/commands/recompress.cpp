/*
 * Rewrites stream data of a PDF object table in place: 8-bit grey and RGB images, 1-bit images,
 * and streams that carry no filter. Both image passes first gather the images used as masks, then
 * take one image at a time through the same path: turn away what must not change, decode the
 * filter chain, wrap raw samples in a PNM or BMP file image (JPEG and JPEG 2000 data goes on as it
 * is), and re-encode. The dictionary is touched only once the new bytes are ready, so an image
 * given up on earlier keeps its old entries and data. Entries are then set before the data, which
 * has to stay the stream's last child.
 */
#include "toolkit/commands/recompress.h"

#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "platform/image/image.h"
#include "toolkit/commands/command_workspace.h"
#include "toolkit/core/filters.h"
#include "toolkit/core/image_reencode.h"
#include "toolkit/core/message_output.h"
#include "toolkit/core/number_text.h"
#include "toolkit/core/object_table.h"
#include "toolkit/core/text_convert.h"

namespace {

// Images larger than this are left as they are.
constexpr std::int64_t kMaxImagePixels = 100'000'000;
// Applied to the size an image declares and to the size a percentage would give it. With both
// sides held to it, width times height stays far inside 64 bits.
constexpr std::int64_t kMaxImageSide = 65535;

// Compares the value's text, so a missing entry or any value other than true counts as false.
bool isTrue(PdfObjectTable& table, PdfObject* dictionary, std::string_view key)
{
    PdfObject* v = ResolvedEntry(table, dictionary, key);
    return v && v->Value() == "true";
}

// The number of colour components the colour space gives each sample; 0
// when the passes cannot tell (or must not touch the image).
int componentsOf(PdfObjectTable& table, PdfObject* image)
{
    PdfObject* cs = ResolvedEntry(table, image, "ColorSpace");
    if (!cs)
        return 0;
    // Takes the full names and the short ones inline images use. A name outside these lists gives
    // 0, which the colour pass treats as "leave alone".
    auto byName = [](std::string_view name) {
        if (name == "DeviceGray" || name == "G" || name == "CalGray")
            return 1;
        if (name == "DeviceRGB" || name == "RGB" || name == "CalRGB")
            return 3;
        if (name == "DeviceCMYK" || name == "CMYK")
            return 4;
        return 0;
    };
    if (cs->Kind() == KindName)
        return byName(cs->Value());
    if (cs->Kind() != KindArray || cs->ChildCount() < 1)
        return 0;
    const std::string_view family = cs->ChildAt(0)->Value();
    // An ICC space names no count itself: for [/ICCBased 8 0 R] it is the N entry of object 8. An
    // N of 1, 3 or 4 is accepted; 2, or no N, gives 0.
    if (family == "ICCBased") {
        PdfObject* profile = table.Resolve(cs->ChildAt(1));
        const long long n = profile ? ResolvedInteger(table, profile, "N", 0) : 0;
        return n == 1 || n == 3 || n == 4 ? int(n) : 0;
    }
    // Calibrated spaces are arrays of the family name and a parameter dictionary, so the name
    // alone settles the count.
    if (family == "CalGray" || family == "CalRGB")
        return byName(family);
    // Indexed, Separation, DeviceN and Lab arrays end here: their samples are not plain grey or
    // RGB values.
    return 0;
}

// The component count of a JPEG 2000 file (its image header box) or code
// stream (its size marker); 0 when none is found.
int jpeg2000Components(const std::vector<std::uint8_t>& d)
{
    for (std::size_t i = 0; i + 14 < d.size(); ++i) {
        // After the four letters of the box type come height and width, four bytes each, so the
        // big-endian component count sits at offsets 12 and 13.
        if (std::memcmp(&d[i], "ihdr", 4) == 0)
            return d[i + 12] << 8 | d[i + 13];
        if (d[i] == 0xFF && d[i + 1] == 0x51 && i + 41 < d.size())
            return d[i + 40] << 8 | d[i + 41];
    }
    return 0;
}

// Replaces the stream's data; the dictionary must be complete before, as
// the data is its last child.
void replaceData(PdfObjectTable& table, PdfObject* stream, const std::vector<std::uint8_t>& bytes)
{
    // The old data goes first, so that the stream never holds two data children. The length is set
    // last, from the same bytes, to keep the two in step.
    while (PdfObject* data = stream->FindStreamData())
        stream->RemoveChild(data);
    stream->SetStreamData({}, bytes.data(), bytes.size());
    table.SetStreamLength(stream, static_cast<std::int64_t>(bytes.size()));
}

// Sets a direct entry of the stream's dictionary (before its data).
void setEntry(PdfObject* stream, std::string_view key, std::string_view value, PdfObjectKind kind)
{
    // The loop clears duplicates of the key as well; a leftover one could otherwise be found in
    // place of the new value.
    while (PdfObject* old = FindEntry(stream, key))
        stream->RemoveChild(old);
    // The new entry takes the data's position and pushes the data back by one. A stream without
    // data gets the entry at its end.
    PdfObject* data = stream->FindStreamData();
    const int at = data ? data->IndexInParent() : stream->ChildCount();
    stream->InsertChild(at, key, value, kind);
}

// Removes every entry with the key, duplicates included; a key that is absent is no error.
void removeEntry(PdfObject* stream, std::string_view key)
{
    while (PdfObject* old = FindEntry(stream, key))
        stream->RemoveChild(old);
}

// `resized` tells that a percentage was applied, not that the numbers differ: at 100 percent it is
// true with the old size. When it is false, width and height are the image's own.
struct NewSize {
    int width, height;
    bool resized;
};

// `imageSize` is a percentage, and 0 or less means no resize. Division rounds down but never below
// 1: 1001 x 3 at 50 gives 500 x 1. A side that would pass the limit cancels the resize for both,
// so 40000 wide at 200 percent stays 40000.
NewSize newSize(long long width, long long height, int imageSize)
{
    if (imageSize <= 0)
        return {int(width), int(height), false};
    const long long w = std::max(1LL, width * imageSize / 100), h = std::max(1LL, height * imageSize / 100);
    if (w > kMaxImageSide || h > kMaxImageSide)
        return {int(width), int(height), false};
    return {int(w), int(h), true};
}

// For 640 x 480 RGB this gives "P6", "640 480" and "255" on three lines. Any count but 1 is
// written as RGB, so callers must pass 1 or 3.
std::string pnmHeader(int components, long long width, long long height)
{
    return std::string(components == 1 ? "P5\n" : "P6\n") + FormatInteger(width) + " " + FormatInteger(height) +
           "\n255\n";
}

// The image streams of the table, in row order.
template <typename Visit>
void forEachImage(PdfObjectTable& table, Visit visit)
{
    // The row count is read once, so a row added by a visitor is not visited in the same walk.
    const int size = table.Size();
    for (int i = 0; i < size; ++i) {
        PdfObject* object = table.GetObject(i);
        if (!object || object->Kind() != KindStream)
            continue;
        PdfObject* subtype = FindEntry(object, "Subtype");
        if (!subtype || subtype->Value() != "Image")
            continue;
        visit(object);
    }
}

// The images that other images name as their soft mask or explicit mask:
// their samples are coverage, not colours, and no pass touches them.
std::unordered_set<int> maskImages(PdfObjectTable& table)
{
    // Only references are gathered. A Mask that is an array is a colour key, not an image, and is
    // dealt with by colourKeyed.
    std::unordered_set<int> masks;
    forEachImage(table, [&](PdfObject* image) {
        for (const char* key : {"SMask", "Mask"})
            if (PdfObject* entry = FindEntry(image, key); entry && entry->Kind() == KindReference)
                masks.insert(entry->ObjectNumber());
    });
    return masks;
}

// An image with a colour-key mask: its masked samples must keep their exact
// values, which a lossy encoding or a resize does not.
bool colourKeyed(PdfObjectTable& table, PdfObject* image)
{
    PdfObject* mask = ResolvedEntry(table, image, "Mask");
    return mask && mask->Kind() == KindArray;
}

// What no pass re-encodes: stencil masks, images with a Decode array, and
// images whose size is missing or too large.
bool untouchable(PdfObjectTable& table, PdfObject* image, long long& width, long long& height)
{
    // Both sizes are handed back to the caller, which may use them only when the result is false.
    width = ResolvedInteger(table, image, "Width", 0);
    height = ResolvedInteger(table, image, "Height", 0);
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide ||
        width * height > kMaxImagePixels)
        return true;
    // A Decode array remaps the samples and Indexed samples are palette positions, so neither can
    // be taken for colours as they stand.
    return isTrue(table, image, "ImageMask") || FindEntry(image, "Decode") || image->FindValue("Indexed");
}

} // namespace

// Returns the count byte of the first frame header found, or 0 when the data ends before one.
int JpegComponents(const std::vector<std::uint8_t>& d)
{
    // Segment by segment from the start of image, so that a frame header
    // inside an earlier segment (a thumbnail) is not taken for the image's.
    for (std::size_t i = 2; i + 9 < d.size();) {
        // Outside a segment, bytes are stepped over one at a time until the next 0xFF.
        if (d[i] != 0xFF) {
            ++i;
            continue;
        }
        const std::uint8_t marker = d[i + 1];
        // C4, C8 and CC lie in the frame header range but are not frame headers. In a real one the
        // count follows marker (2), length (2), precision (1), height (2) and width (2), hence
        // offset 9.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return d[i + 9];
        // These markers have no length field, and a second 0xFF is only fill. Reading a length
        // here would jump to a wrong place.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0xFF) {
            ++i;
            continue;
        }
        // The stored length counts its own two bytes but not the marker: FF E0 00 10 moves on by 2
        // + 16 = 18.
        i += 2 + (std::size_t(d[i + 2]) << 8 | d[i + 3]);
    }
    return 0;
}

// An indirect colour space gives an empty string, unlike componentsOf, which resolves it. For
// [/Indexed /DeviceRGB 255 ...] the result is DeviceRGB.
std::string GetColorSpaceName(PdfObjectTable& table, PdfObject* image)
{
    PdfObject* cs = FindEntry(image, "ColorSpace");
    if (!cs || cs->Kind() == KindReference)
        return {};
    if (cs->Kind() == KindName)
        return std::string(cs->Value());
    if (cs->Kind() == KindArray || cs->Kind() == KindDictionary)
        if (PdfObject* found = cs->FindValueContaining("Device"))
            return std::string(found->Value());
    (void)table;
    return {};
}

// Any earlier parameters are dropped whole, so none of their settings can alter how the new data
// is read. `columns` must be the width the data was encoded with.
int SetCcittParms(PdfObjectTable& table, PdfObject* stream, int columns)
{
    (void)table;
    removeEntry(stream, "DecodeParms");
    setEntry(stream, "DecodeParms", "", KindDictionary);
    PdfObject* parms = FindEntry(stream, "DecodeParms");
    // A negative K means pure two-dimensional (Group 4) coding. Columns has to be written too,
    // since a reader otherwise assumes 1728.
    parms->AddInteger("K", -1);
    parms->AddInteger("Columns", columns);
    return 1;
}

std::optional<std::vector<std::uint8_t>> DecodeImageStream(PdfObjectTable& table, PdfObject* stream,
                                                           std::string* problem)
{
    if (!stream->FindStreamData())
        return std::nullopt;
    StreamDecoding decoded = table.DecodeStream(stream, StreamDecodeOptions{true});
    using Outcome = StreamDecoding::Outcome;
    // These two outcomes give no usable data. Every other outcome passes on what was decoded,
    // which can be short, so callers check the size themselves.
    if (decoded.outcome == Outcome::NotFollowed || decoded.outcome == Outcome::OverBudget) {
        if (problem)
            *problem = decoded.predictorLeft ? "its predictor cannot be undone" : "its data cannot be decoded";
        return std::nullopt;
    }
    return std::move(decoded.data);
}

// Writes a 14-byte file header, a 40-byte info header, two palette entries for 1-bit images, then
// the rows bottom-up. 24-bit samples are expected as RGB.
std::optional<std::vector<std::uint8_t>> BuildBmpImage(const std::uint8_t* samples, std::size_t length, int width,
                                                       int height, int bits)
{
    if (!samples || width <= 0 || height <= 0 || (bits != 1 && bits != 24))
        return std::nullopt;
    std::size_t sourceRow = bits == 1 ? (std::size_t(width) + 7) / 8 : std::size_t(width) * 3;
    // 1-bit data may come with padded rows. Width 10 needs 2 bytes a row, but 16 bytes for 4 rows
    // divide evenly into 4 each, so 4 is taken as the source row.
    if (bits == 1 && length % std::size_t(height) == 0 && length / std::size_t(height) > sourceRow)
        sourceRow = length / std::size_t(height);
    if (sourceRow * std::size_t(height) > length)
        return std::nullopt;
    // BMP rows are padded to 4 bytes: 10 pixels of 24 bits are 30 bytes and take 32.
    const std::size_t rowSize = ((std::size_t(width) * std::size_t(bits) + 31) / 32) * 4;
    // A padded source row can be longer than the BMP row, and copying it whole would run into the
    // next one.
    const std::size_t copy = std::min(sourceRow, rowSize);
    const std::size_t header = bits == 1 ? 62 : 54;
    // Zero filling supplies the row padding and each header field not set below, such as "no
    // compression".
    std::vector<std::uint8_t> out(header + rowSize * std::size_t(height), 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, std::uint32_t(out.size()));
    put32(10, std::uint32_t(header));
    put32(14, 40);
    put32(18, std::uint32_t(width));
    // A positive height marks the rows as bottom-up, which is why the copy loop starts from the
    // last source row.
    put32(22, std::uint32_t(height));
    out[26] = 1;
    out[28] = std::uint8_t(bits);
    if (bits == 1)
        out[58] = out[59] = out[60] = 0xFF;   // entry 0 black, entry 1 white
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* from = samples + std::size_t(height - 1 - y) * sourceRow;
        std::uint8_t* to = out.data() + header + std::size_t(y) * rowSize;
        std::memcpy(to, from, copy);
        // BMP stores blue first, so red and blue change places; the padding lies beyond `copy` and
        // is left alone.
        if (bits == 24)
            for (std::size_t x = 0; x + 2 < copy; x += 3)
                std::swap(to[x], to[x + 2]);
    }
    return out;
}

// Undoes the row layout of BuildBmpImage: the order is flipped and the padding cut. A 10-pixel row
// shrinks from 4 bytes to 2. `rows` must point past any BMP header.
std::optional<std::vector<std::uint8_t>> PackMonoRows(const std::uint8_t* rows, std::size_t length, int width,
                                                      int height, int bits)
{
    if (!rows || width <= 0 || height <= 0 || bits != 1)
        return std::nullopt;
    const std::size_t stride = ((std::size_t(width) + 31) / 32) * 4, packed = (std::size_t(width) + 7) / 8;
    if (stride * std::size_t(height) > length)
        return std::nullopt;
    std::vector<std::uint8_t> out(packed * std::size_t(height));
    for (int y = 0; y < height; ++y)
        std::memcpy(out.data() + std::size_t(y) * packed, rows + std::size_t(height - 1 - y) * stride, packed);
    return out;
}

namespace {

// An image the picture layer refused for its limits is said; it stays as
// it was.
void sayWhenRefused(PdfObject* image)
{
    // Stays silent when no limit was the cause, so other failures leave the image unchanged
    // without a message.
    if (const std::string why = platform::imageLimitProblem(); !why.empty())
        std::fprintf(MessageOutput(), "image object %d was not recompressed: %s; it is kept as it was.\n",
                     image->ObjectNumber(), why.c_str());
}

} // namespace

// Formats 1, 2 and 3 are Flate, JPEG and JPEG 2000, and index both arrays below. The result tells
// that the pass ran, not that an image changed.
int RecompressColorImages(PdfObjectTable& table, int compressFormat, int quality, int imageSize)
{
    const char* targets[] = {nullptr, "FlateDecode", "DCTDecode", "JPXDecode"};
    const int formats[] = {0, kFormatPnm, kFormatJpeg, kFormatJpeg2000};
    if (compressFormat < 1 || compressFormat > 3)
        return 0;
    const std::string target = targets[compressFormat];
    if (compressFormat == 3 && (quality < 1 || quality > 100))
        quality = 75;
    const std::unordered_set<int> masks = maskImages(table);
    forEachImage(table, [&](PdfObject* image) {
        long long width = 0, height = 0;
        if (ResolvedInteger(table, image, "BitsPerComponent", 0) != 8 || untouchable(table, image, width, height) ||
            masks.count(image->ObjectNumber()))
            return;
        std::vector<std::string> filters;
        table.GetFilterNames(image, filters);
        if (filters.empty())
            return;
        // The last filter of the chain is the one nearest the samples; it decides whether decoding
        // yields samples or a JPEG or JPEG 2000 file.
        const std::string last = filters.back();
        if (last == target && imageSize <= 0 && quality < 0)
            return;
        if (last == "JBIG2Decode" || last == "CCITTFaxDecode")
            return;
        const bool encoded = last == "DCTDecode" || last == "JPXDecode";
        const int components = componentsOf(table, image);
        // Only grey and RGB samples are re-encoded: CMYK, separations and
        // unknown spaces stay as they are.
        if (components != 1 && components != 3)
            return;
        const NewSize size = newSize(width, height, imageSize);
        // Flate without a resize keeps sample values exact, so colour-keyed images are let through
        // in that case alone.
        if ((compressFormat != 1 || size.resized) && colourKeyed(table, image))
            return;
        auto decoded = DecodeImageStream(table, image);
        if (!decoded || decoded->empty())
            return;
        std::vector<std::uint8_t> source;
        int sourceFormat = kFormatPnm;
        if (encoded) {
            sourceFormat = last == "DCTDecode" ? kFormatJpeg : kFormatJpeg2000;
            // The encoded data must agree with the dictionary: a four-component JPEG under an RGB
            // colour space is left as it is.
            const int inside = sourceFormat == kFormatJpeg ? JpegComponents(*decoded) : jpeg2000Components(*decoded);
            if (inside != components)
                return;
            source = std::move(*decoded);
        } else {
            // The samples behind a header true to them.
            const std::uint64_t samples = std::uint64_t(width) * std::uint64_t(height) * std::uint64_t(components);
            // A 100 x 50 RGB image needs 15000 bytes. With 14999 it is left alone; with 15001 the
            // extra byte is cut, so that the data matches the header put before it.
            if (decoded->size() < samples)
                return;
            decoded->resize(std::size_t(samples));
            const std::string header = pnmHeader(components, width, height);
            source.reserve(header.size() + decoded->size());
            source.assign(header.begin(), header.end());
            source.insert(source.end(), decoded->begin(), decoded->end());
        }
        auto result = ReencodeImage(source.data(), source.size(), sourceFormat, formats[compressFormat], quality,
                                    size.resized ? size.width : 0, size.resized ? size.height : 0, false);
        if (!result) {
            sayWhenRefused(image);
            return;
        }
        int produced = 0;
        if (compressFormat == 1) {
            const std::uint64_t pixels = std::uint64_t(size.width) * std::uint64_t(size.height);
            // The component count comes from the length: 15000 bytes over 5000 pixels is 3. It
            // must be worked out before DeflateBufferEx replaces the samples with compressed
            // bytes.
            produced = pixels && result->size() % pixels == 0 ? int(result->size() / pixels) : 0;
            if ((produced != 1 && produced != 3) || !DeflateBufferEx(*result))
                return;
        } else {
            produced = compressFormat == 2 ? JpegComponents(*result) : jpeg2000Components(*result);
            if (produced != 1 && produced != 3)
                return;
        }
        // From here on nothing can turn the image away, so the entries and the data change
        // together.
        if (size.resized) {
            setEntry(image, "Width", FormatInteger(size.width), KindInteger);
            setEntry(image, "Height", FormatInteger(size.height), KindInteger);
        }
        // The colour space says what the new data holds.
        if (produced != components)
            setEntry(image, "ColorSpace", produced == 1 ? "DeviceGray" : "DeviceRGB", KindName);
        removeEntry(image, "DecodeParms");
        // One filter replaces the whole chain, because decoding has already undone the filters
        // before the last.
        setEntry(image, "Filter", target, KindName);
        replaceData(table, image, *result);
    });
    return 1;
}

// Formats 1 and 2 are Flate and CCITT. Both are lossless, so a colour key matters only when the
// image is resized.
int RecompressMonoImages(PdfObjectTable& table, int compressFormat, int quality, int imageSize)
{
    (void)quality;   // neither target has a quality
    if (compressFormat != 1 && compressFormat != 2)
        return 0;
    const std::string target = compressFormat == 1 ? "FlateDecode" : "CCITTFaxDecode";
    const std::unordered_set<int> masks = maskImages(table);
    forEachImage(table, [&](PdfObject* image) {
        long long width = 0, height = 0;
        if (ResolvedInteger(table, image, "BitsPerComponent", 0) != 1 || untouchable(table, image, width, height) ||
            masks.count(image->ObjectNumber()))
            return;
        std::vector<std::string> filters;
        table.GetFilterNames(image, filters);
        if (filters.empty() || filters.back() == "JBIG2Decode" || filters.back() == "DCTDecode" ||
            filters.back() == "JPXDecode")
            return;
        if (filters.back() == target && imageSize <= 0)
            return;
        // One component: the samples are the picture (0 black, 1 white).
        const int components = componentsOf(table, image);
        // A missing colour space is accepted as one component; one that is present but not
        // understood is not.
        if (components != 1 && FindEntry(image, "ColorSpace"))
            return;
        const NewSize size = newSize(width, height, imageSize);
        if (size.resized && colourKeyed(table, image))
            return;
        auto decoded = DecodeImageStream(table, image);
        const std::size_t rowBytes = std::size_t((width + 7) / 8);
        // Each row starts on a byte, so a 10-pixel row needs 2 bytes. Short data leaves the image
        // alone instead of filling in missing rows.
        if (!decoded || decoded->size() < std::size_t(height) * rowBytes)
            return;
        if (PdfObject* parms = table.FilterParms(image, filters.size() - 1);
            filters.back() != "CCITTFaxDecode" && parms && ResolvedInteger(table, parms, "Predictor", 1) > 1)
            return;   // predicted 1-bit rows: left as they are
        auto bmp = BuildBmpImage(decoded->data(), decoded->size(), int(width), int(height), 1);
        if (!bmp)
            return;
        std::optional<std::vector<std::uint8_t>> result;
        if (compressFormat == 2) {
            // The result is stored unchanged as the data that SetCcittParms describes.
            result = ReencodeImage(bmp->data(), bmp->size(), kFormatBmp, kFormatTiff, -1,
                                   size.resized ? size.width : 0, size.resized ? size.height : 0, false);
        } else {
            std::optional<std::vector<std::uint8_t>> rows;
            if (size.resized)
                rows = ResampleImageBits(bmp->data(), bmp->size(), size.width, size.height, kFormatBmp);
            else
                rows = std::vector<std::uint8_t>(bmp->begin() + 62, bmp->end());
            if (rows)
                result = PackMonoRows(rows->data(), rows->size(), size.width, size.height, 1);
            // A failed compression empties the result, so that it meets the same check as a failed
            // encoding.
            if (result && !DeflateBufferEx(*result))
                result.reset();
        }
        if (!result) {
            sayWhenRefused(image);
            return;
        }
        if (size.resized) {
            setEntry(image, "Width", FormatInteger(size.width), KindInteger);
            setEntry(image, "Height", FormatInteger(size.height), KindInteger);
        }
        // Columns takes the new width; with the old one a decoder would break the rows at the
        // wrong pixels.
        if (compressFormat == 2)
            SetCcittParms(table, image, size.width);
        else
            removeEntry(image, "DecodeParms");
        setEntry(image, "Filter", target, KindName);
        replaceData(table, image, *result);
    });
    return 1;
}

int CompressStreams(PdfObjectTable& table)
{
    const int size = table.Size();
    for (int i = 0; i < size; ++i) {
        PdfObject* stream = table.GetObject(i);
        // A stream with a Filter entry is passed over, whatever the filter, so data is not
        // compressed twice.
        if (!stream || stream->Kind() != KindStream || stream->Find("Filter"))
            continue;
        PdfObject* data = stream->FindStreamData();
        if (!data)
            continue;
        std::int64_t length = table.GetStreamLength(stream);
        // Neither length is relied on alone: a declared 500 with 480 bytes held gives 480, and a
        // negative length counts as 0 and skips the stream.
        const std::size_t n = std::min(std::size_t(length < 0 ? 0 : length), data->StreamLength());
        if (n == 0 || !data->StreamBytes())
            continue;
        auto compressed = DeflateBuffer(data->StreamBytes(), n);
        if (!compressed)
            continue;
        // Parameters of an earlier filter mean nothing to the new one.
        removeEntry(stream, "DecodeParms");
        // DL is an optional hint of the decoded length, so the stream reads correctly without it.
        removeEntry(stream, "DL");
        // The old data may still be among the children here; replaceData then removes it and adds
        // the new data after this entry.
        stream->InsertChild(1, "Filter", "FlateDecode", KindName);
        replaceData(table, stream, *compressed);
    }
    return 1;
}
