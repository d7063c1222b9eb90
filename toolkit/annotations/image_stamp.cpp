// writecomment: image stamps rebuilt from their picture files, drawn by
// three forms that apply the opacity, with a 1-bit mask for a transparent
// colour; notes drawn with a stock icon in the note's colour.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/image/image.h"
#include "toolkit/annotations/annot_import.h"
#include "toolkit/annotations/annot_values.h"
#include "toolkit/annotations/note_icons.h"
#include "toolkit/commands/command_workspace.h"
#include "toolkit/commands/emf_to_bmp.h"
#include "toolkit/commands/recompress.h"
#include "toolkit/commands/xml_files.h"
#include "toolkit/core/filters.h"
#include "toolkit/core/message_output.h"
#include "toolkit/core/number_text.h"
#include "toolkit/core/object_table.h"

namespace {

// The largest picture a stamp takes, in pixels and per side.
constexpr long long kMaxStampPixels = 40'000'000;
// The side limit works together with the pixel limit above: a picture 14399 wide may be 2777 high
// (39,986,023 pixels) but not 2778 (40,000,422).
constexpr int kMaxStampSide = 14399;

void stampMessage(const XmlElement* element, const std::string& text)
{
    std::fprintf(MessageOutput(), "Page %d of the comment file: %s\n", CommandWorkspace::AnnotPageNumber(element),
                 text.c_str());
}

// The format of a picture file by its first bytes.
platform::ImageFormat sniffFormat(const std::string& d)
{
    // compare clips the range to the data's length, so a file shorter than the signature simply
    // does not match.
    auto starts = [&](std::string_view s) { return d.compare(0, s.size(), s) == 0; };
    if (starts("BM"))
        return platform::ImageFormat::Bmp;
    if (starts("\xFF\xD8"))
        return platform::ImageFormat::Jpeg;
    if (starts("GIF8"))
        return platform::ImageFormat::Gif;
    if (starts("\x89PNG"))
        return platform::ImageFormat::Png;
    if (starts("II*") || starts("MM\0*"))
        return platform::ImageFormat::Tiff;
    // The length is given because the signature begins with zero bytes: a view made from the bare
    // literal would be empty, and an empty prefix matches every file.
    if (starts(std::string_view("\0\0\0\x0CjP  ", 8)))
        return platform::ImageFormat::Jp2;
    if (starts("\xFF\x4F\xFF\x51"))
        return platform::ImageFormat::Jpc;
    return platform::ImageFormat::None;
}

// Loads the picture of a stamp element into image; false with the reason.
// Pictures of the kinds other than bmp and jpg are taken as bmp from here
// on (they are written losslessly).
bool loadStampPicture(XmlElement* picture, platform::RasterImage& image, std::string& problem)
{
    const std::string path = picture->text;
    const std::string kind = picture->GetAttribute("type");
    std::string data;
    // Cleared first so that the reason added below comes from this read and not from an earlier
    // failure.
    errno = 0;
    if (path.empty() || !ReadFileNamedInXml(path, data) || data.empty()) {
        problem = "the stamp picture " + (path.empty() ? std::string("(none named)") : path) + " cannot be read";
        if (!path.empty() && errno != 0)
            problem += " (" + ReadProblemText(errno, platform::kMaxWholeFileBytes) + ")";
        return false;
    }
    bool loaded = false;
    // Metafiles of either kind go to the platform's player.
    if (kind == "emf" || kind == "wmf") {
        // RenderMetafile writes its reason into problem and the path is put in front of it;
        // without a reason the general "cannot be decoded" text further down is used.
        RenderedBitmap bitmap;
        if (RenderMetafile(data, bitmap, problem))
            loaded = image.fromRgba(bitmap.width, bitmap.height, platform::metafile::rgbaRows(bitmap).data());
        if (!loaded && !problem.empty())
            problem = "the stamp picture " + path + " cannot be drawn: " + problem;
    } else {
        platform::ImageFormat format = kind == "bmp"   ? platform::ImageFormat::Bmp
                                       : kind == "jpg" ? platform::ImageFormat::Jpeg
                                       : kind == "gif" ? platform::ImageFormat::Gif
                                       : kind == "tif" ? platform::ImageFormat::Tiff
                                       : kind == "png" ? platform::ImageFormat::Png
                                                       : platform::ImageFormat::None;
        // A kind the file does not bear out, or none, is taken from the
        // file's first bytes.
        const platform::ImageFormat sniffed = sniffFormat(data);
        // Recognised first bytes win over the declared type: type "png" on data starting with "BM"
        // decodes as Bmp. Type "gif" on unrecognised data stays Gif, and the decoder decides.
        if (format == platform::ImageFormat::None || (sniffed != platform::ImageFormat::None && sniffed != format))
            format = sniffed;
        loaded = format != platform::ImageFormat::None && image.decode(data.data(), data.size(), format);
    }
    if (!loaded) {
        if (problem.empty())
            problem = "the stamp picture " + path + " cannot be decoded";
        if (const std::string why = platform::imageLimitProblem(); !why.empty())
            problem += ": " + why;
        return false;
    }
    // Held as long long so that the product below cannot overflow an int.
    const long long w = image.width(), h = image.height();
    if (w < 1 || h < 1 || w > kMaxStampSide || h > kMaxStampSide || w * h > kMaxStampPixels) {
        problem = "the stamp picture " + path + " is too large";
        return false;
    }
    // AddImageXObject reads this attribute again to pick DCTDecode for "jpg" and Flate for the
    // rest, so it has to be set before the stamp's objects are built.
    if (kind != "bmp" && kind != "jpg")
        picture->SetAttribute("type", "bmp");
    if (image.increaseBpp24())
        return true;
    problem = "the stamp picture " + path + " cannot be converted to 24 bits per pixel";
    if (const std::string why = platform::imageLimitProblem(); !why.empty())
        problem += ": " + why;
    return false;
}

// The picture's samples: top row first, red, green and blue.
std::vector<std::uint8_t> rgbSamples(const platform::RasterImage& image)
{
    const std::vector<unsigned char> rgba = image.rgbaRows();
    // Four bytes in, three out, with the alpha byte dropped: two pixels of 8 bytes give 6.
    // Transparency comes from AddImageMask alone.
    std::vector<std::uint8_t> rgb(rgba.size() / 4 * 3);
    for (std::size_t i = 0, j = 0; i + 3 < rgba.size(); i += 4, j += 3) {
        rgb[j] = rgba[i];
        rgb[j + 1] = rgba[i + 1];
        rgb[j + 2] = rgba[i + 2];
    }
    return rgb;
}

// Attaches stream data; Length goes second.
void attachStreamData(PdfObject* node, std::vector<std::uint8_t> data)
{
    node->EnsureParsed();
    // Read before the move below, which leaves data without dependable contents.
    const long long length = (long long)data.size();
    node->SetStreamData("", std::move(data));
    node->InsertInteger(1, "Length", length);
}

// The data compressed with Flate, or as it is (without the Filter entry)
// when compressing would not make it smaller.
void attachFlateData(PdfObject* node, std::vector<std::uint8_t> data)
{
    node->EnsureParsed();
    // The object text of the callers already names FlateDecode, so the entry has to go when the
    // bytes stay uncompressed, or a reader would try to inflate raw samples.
    if (!DeflateBufferEx(data))
        node->RemoveKey("Filter");
    attachStreamData(node, std::move(data));
}

// One unit for each pixel: a picture of 200 by 100 gives "[0.0 0.0 200 100]". The three forms of a
// stamp share this box, so none of them cuts off another.
std::string boxText(const platform::RasterImage& image)
{
    return "[0.0 0.0 " + FormatInteger(image.width()) + " " + FormatInteger(image.height()) + "]";
}

// The number is set even when the object cannot be fetched and null is returned, so callers test
// the pointer.
PdfObject* newObject(PdfObjectTable& table, int* number = nullptr)
{
    const int n = table.NewObject();
    if (number)
        *number = n;
    return table.GetObject(n);
}

// Appends a reference to the object to an annotation array.
void appendReference(PdfObject* array, int number)
{
    array->SetKind(KindArray);
    AddReference(array, "", number);
}

} // namespace

// Puts the colour in front of each "rg" and "RG", which stand without operands: with "1 0 0", "rg
// 0 0 m" becomes "1 0 0 rg 0 0 m". The search is for the bare letters, so the content must not
// hold these pairs in another role, and the colour must be three numbers, as both operators take
// three.
std::string CommandWorkspace::RecolorIconStream(std::string_view content, std::string_view colour)
{
    std::string out(content);
    for (std::string_view op : {"rg", "RG"}) {
        const std::string insert = std::string(colour) + " ";
        // The next search starts behind the inserted text and the operator's two letters; from the
        // insertion point it would find the same operator for ever.
        for (std::size_t at = out.find(op); at != std::string::npos; at = out.find(op, at + insert.size() + 2))
            out.insert(at, insert);
    }
    return out;
}

// Builds three nested forms and returns the innermost, whose XObject dictionary is still empty so
// that the caller can enter the picture there. The outer form sets the opacity and the page's
// turn, the middle one is a transparency group, and the inner one scales and draws the picture.
// The outer form's number goes to *outer, for the annotation's appearance entry.
PdfObject* CommandWorkspace::WrapImageFormWithOpacity(XmlElement* element, const platform::RasterImage& image, int* outer)
{
    const int rotation = AnnotPageRotation(AnnotPageNumber(element));
    int o = 0, m = 0, i = 0;
    PdfObject* outerNode = newObject(objectTable, &o);
    PdfObject* middleNode = newObject(objectTable, &m);
    PdfObject* innerNode = newObject(objectTable, &i);
    if (outer)
        *outer = o;
    if (!outerNode || !middleNode || !innerNode)
        return nullptr;
    const std::string box = boxText(image);
    std::string opacity = NumberText(element->GetChildText("ca"), 0, 1);
    if (opacity.empty())
        opacity = "1";
    // Length 20 is the exact size of the two content lines, 7 bytes for "/R0 gs" and 13 for
    // "/MWFOForm Do" with their line ends; a change to either needs a new number. Only this form
    // carries the rotation matrix, so the picture is turned once.
    AttachObjectText(outerNode, FormatInteger(o) + " 0 obj<</Type/XObject/Length 20/BBox" + box +
                                    "/Resources<</XObject<</MWFOForm " + FormatInteger(m) +
                                    " 0 R>>/ProcSet[/PDF]/ExtGState<</R0<</Type/ExtGState/ca " + opacity + "/CA " +
                                    opacity + "/AIS false>>>>>>/Subtype/Form/FormType 1" +
                                    RotationMatrixText(rotation) + ">>stream\n/R0 gs\n/MWFOForm Do\nendstream\nendobj");
    // Length 9 counts "/Form Do" and its line end. As a transparency group the content is first
    // composed by itself, and the outer form's opacity then applies to the result as a whole.
    AttachObjectText(middleNode, FormatInteger(m) + " 0 obj<</Type/XObject/Length 9/BBox" + box +
                                     "/Resources<</XObject<</Form " + FormatInteger(i) +
                                     " 0 R>>/ProcSet[/PDF]>>/Subtype/Form/FormType 1"
                                     "/Matrix[1.0 0.0 0.0 1.0 0.0 0.0]/Group<</S/Transparency>>>>stream\n/Form Do\n"
                                     "endstream\nendobj");
    // An image fills the unit square, so the matrix scales it up to the box: 200 by 100 pixels
    // give "200 0 0 100 0.0 0.0 cm". The leading line end is part of this string and so is counted
    // in Length below.
    const std::string content = "\nq\n" + FormatInteger(image.width()) + " 0 0 " + FormatInteger(image.height()) +
                                " 0.0 0.0 cm\n/Im0 Do\nQ\n";
    AttachObjectText(innerNode, FormatInteger(i) + " 0 obj<</Type/XObject/Length " + FormatInteger((long long)content.size()) +
                                    "/BBox" + box +
                                    "/Resources<</ColorSpace<</CS0[/DeviceRGB]>>/XObject<<>>"
                                    "/ProcSet[/PDF/ImageC/ImageI]>>/Name/FRM/Subtype/Form/FormType 1"
                                    "/Matrix[1.0 0.0 0.0 1.0 0.0 0.0]>>stream\n" +
                                    content + "endstream\nendobj");
    return innerNode;
}

// Makes the object from a dictionary without a stream, then attaches the samples: as JPEG when the
// picture's type is still "jpg" after loading, as Flate data otherwise.
PdfObject* CommandWorkspace::AddImageXObject(XmlElement* element, const platform::RasterImage& image)
{
    int number = 0;
    PdfObject* node = newObject(objectTable, &number);
    if (!node)
        return nullptr;
    const XmlElement* picture = element->FindChild("image");
    const bool jpeg = picture && picture->GetAttribute("type") == "jpg";
    AttachObjectText(node, FormatInteger(number) + " 0 obj<</Filter/" + (jpeg ? "DCTDecode" : "FlateDecode") +
                               "/Name/X/Width " + FormatInteger(image.width()) + "/Height " +
                               FormatInteger(image.height()) +
                               "/BitsPerComponent 8/ColorSpace/DeviceRGB/Type/XObject/Subtype/Image>>\nendobj");
    if (jpeg) {
        std::vector<unsigned char> encoded;
        if (!image.encode(platform::ImageFormat::Jpeg, encoded)) {
            // No JPEG: the samples are stored losslessly instead.
            node->EnsureParsed();
            // attachFlateData can remove a Filter entry but does not set one, so the DCTDecode
            // written above has to be replaced first.
            node->SetValueOf("Filter", "FlateDecode");
            attachFlateData(node, rgbSamples(image));
            return node;
        }
        attachStreamData(node, std::vector<std::uint8_t>(encoded.begin(), encoded.end()));
        return node;
    }
    attachFlateData(node, rgbSamples(image));
    return node;
}

// Builds a 1-bit explicit mask of the picture's size, in which a set bit hides the pixel and a
// clear one paints it. The samples come from the decoded picture, not from the stored JPEG, so
// lossy encoding cannot shift a pixel off the key colour.
PdfObject* CommandWorkspace::AddImageMask(XmlElement* element, const platform::RasterImage& image)
{
    int number = 0;
    PdfObject* node = newObject(objectTable, &number);
    if (!node)
        return nullptr;
    const int w = image.width(), h = image.height();
    AttachObjectText(node, FormatInteger(number) + " 0 obj<</Filter/FlateDecode/Width " + FormatInteger(w) +
                               "/Height " + FormatInteger(h) +
                               "/BitsPerComponent 1/ImageMask true/Subtype/Image>>\nendobj");
    // The colour to the nearest byte; a colour of fewer than three numbers,
    // or with one outside 0 to 1, matches no pixel.
    const std::vector<double> values = ReadNumberList(element->GetChildText("transparentcolor"), 3);
    // -1 equals no byte, so an unusable colour leaves every bit clear and the whole picture
    // visible.
    int key[3] = {-1, -1, -1};
    const bool usable = values.size() == 3 && std::all_of(values.begin(), values.end(), [](double v) {
        return v >= 0.0 && v <= 1.0;
    });
    // For example, 0.502 * 255 is 128.01, which rounds to 128.
    if (usable)
        for (int c = 0; c < 3; ++c)
            key[c] = int(std::lround(values[std::size_t(c)] * 255.0));
    const std::vector<std::uint8_t> rgb = rgbSamples(image);
    // Rows start on a byte boundary: 10 pixels take 2 bytes and leave the last 6 bits unused.
    const std::size_t row = (std::size_t(w) + 7) / 8;
    std::vector<std::uint8_t> bits(row * std::size_t(h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = rgb.data() + (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3;
            // The leftmost pixel is the high bit: x = 10 sets 0x20 in the row's second byte. The
            // match is exact, so a shade that is off by 1 stays visible.
            if (p[0] == key[0] && p[1] == key[1] && p[2] == key[2])
                bits[std::size_t(y) * row + std::size_t(x) / 8] |= std::uint8_t(0x80 >> (x % 8));
        }
    attachFlateData(node, std::move(bits));
    return node;
}

// Returns 1 when the stamp was added and 0 when it was skipped. The picture is loaded before any
// object is made, and the array gets its references last, so that a failed step adds no half-built
// stamp to it.
int CommandWorkspace::ImportImageStamp(PdfObject* page, PdfObject* array, XmlElement* element)
{
    if (!element || !page || !array)
        return 0;
    XmlElement* picture = element->FindChild("image");
    if (!picture)
        return 0;
    platform::RasterImage image;
    std::string problem;
    if (!loadStampPicture(picture, image, problem)) {
        stampMessage(element, problem + "; the stamp is skipped.");
        return 0;
    }
    PdfObject* d = SetAnnotDictCommon(element);
    if (!d)
        return 0;
    const int rotation = AnnotPageRotation(AnnotPageNumber(element));
    if (rotation != 0)
        d->AddInteger("Rotate", rotation);
    PdfObject* popup = AddPopupAnnot(element);
    int outer = 0;
    PdfObject* inner = WrapImageFormWithOpacity(element, image, &outer);
    if (!inner)
        return 0;
    PdfObject* xobject = AddImageXObject(element, image);
    if (!xobject)
        return 0;
    PdfObject* mask = nullptr;
    if (!element->GetChildText("transparentcolor").empty())
        mask = AddImageMask(element, image);

    AddReference(d, "P", page->ObjectNumber());
    AddReference(FindEntry(d, "AP"), "N", outer);
    // Im0 is the name that the inner form's content draws, so both must change together.
    if (PdfObject* xobjects = FindEntry(FindEntry(inner, "Resources"), "XObject"))
        AddReference(xobjects, "Im0", xobject->ObjectNumber());
    if (mask)
        xobject->InsertChild(2, "Mask", FormatInteger(mask->ObjectNumber()) + " 0 R", KindReference,
                             mask->ObjectNumber(), 0);
    // The popup follows its stamp in the array, and the two refer to each other through Popup and
    // Parent.
    appendReference(array, d->ObjectNumber());
    if (popup) {
        appendReference(array, popup->ObjectNumber());
        AddReference(d, "Popup", popup->ObjectNumber());
        AddReference(popup, "Parent", d->ObjectNumber());
    }
    return 1;
}

// Gives the normal and the down form the icon's stock contents, recoloured for this note. The
// normal form is required; without a down form the note gets no D entry and is still added.
int CommandWorkspace::ImportNoteAnnot(PdfObject* page, PdfObject* array, XmlElement* element)
{
    if (!element || !page || !array)
        return 0;
    PdfObject* d = SetAnnotDictCommon(element);
    if (!d)
        return 0;
    PdfObject* popup = AddPopupAnnot(element);
    PdfObject* normal = AddAppearanceForm(element);
    if (!normal)
        return 0;
    PdfObject* down = AddAppearanceForm(element);
    // A note keeps upright on a turned page by itself (viewers show text
    // annotations unturned), so its forms get no turning matrix.
    for (PdfObject* form : {normal, down})
        if (form) {
            form->EnsureParsed();
            form->RemoveKey("Matrix");
        }
    std::string colour = ColorText(element->GetChildText("color"));
    // Yellow stands in for a missing or unreadable colour, since rg and RG need operands in any
    // case.
    if (colour.empty())
        colour = "1 1 0";
    // An icon outside the table is drawn as the plain note, so that no
    // form is left without content.
    const NoteIconRow& row = NoteIconForDrawing(element->GetChildText("icon"));
    auto give = [&](PdfObject* form, std::string_view content) {
        const std::string text = RecolorIconStream(content, colour);
        attachStreamData(form, std::vector<std::uint8_t>(text.begin(), text.end()));
    };
    give(normal, row.normal);
    if (down)
        give(down, row.down);
    AddReference(d, "P", page->ObjectNumber());
    PdfObject* ap = FindEntry(d, "AP");
    AddReference(ap, "N", normal->ObjectNumber());
    if (down)
        AddReference(ap, "D", down->ObjectNumber());
    appendReference(array, d->ObjectNumber());
    if (popup) {
        appendReference(array, popup->ObjectNumber());
        AddReference(d, "Popup", popup->ObjectNumber());
        AddReference(popup, "Parent", d->ObjectNumber());
    }
    return 1;
}
