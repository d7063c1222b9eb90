// Image conversion through the image layer: the formats the engine does not
// draw itself become TIFF or JPEG files.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "pdf/resources/zent_image.h"
#include "pdf/zent.h"
#include "platform/files.h"
#include "platform/image/image.h"

namespace {

using platform::ImageFormat;

std::string lowerExtension(const std::string& path) {
    std::string ext = zentImageExtension(path);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Format of a file by its extension, else by its first bytes.
int sourceFormat(const char* path, bool anySignature) {
    int a = zentImageFormatFromExt(lowerExtension(path));
    if (a == 0) a = zentSniffImageType(path);
    if (a == 0 && anySignature) {
        // The probe names the decoder from the first bytes as well.
        unsigned char head[4] = {0, 0, 0, 0};
        if (std::FILE* f = std::fopen(path, "rb")) {
            const std::size_t n = std::fread(head, 1, sizeof head, f);
            std::fclose(f);
            if (n >= 2 && head[0] == 'B' && head[1] == 'M') a = 1;
            else if (n >= 4 && std::memcmp(head, "GIF8", 4) == 0) a = 2;
        }
    }
    return a;
}

// Loads the picture in format a; a file whose content shows another format
// than its extension names (a PNG named .bmp) is read as its content shows,
// as the image layer finds it for the preview.
bool loadPicture(platform::RasterImage& image, const char* path, int a) {
    if (image.load(path, static_cast<ImageFormat>(a))) return true;
    const ImageFormat shown = platform::imageFormatOfFile(path);
    return shown != ImageFormat::None && shown != static_cast<ImageFormat>(a) && image.load(path, shown);
}

// The picture at path as the probes read it: by its extension, else any
// signature the decoder knows.
bool loadForProbe(platform::RasterImage& image, const char* path) {
    if (!path || !*path) return false;
    const int a = sourceFormat(path, true);
    return a != 0 && loadPicture(image, path, a);
}

} // namespace

std::string zentImageExtension(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

int zentImageFormatFromExt(const std::string& ext) {
    return static_cast<int>(platform::imageFormatFromExtension(ext));
}

int zentSniffImageType(const char* path) {
    if (!path || !*path) return 0;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    unsigned char head[10];
    const std::size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (n < sizeof head) return 0;
    if ((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M')) return 6;
    if (head[0] == 0x89 && std::memcmp(head + 1, "PNG", 3) == 0) return 4;
    if (head[0] == 0xFF && head[1] == 0xD8) return 3;
    return 0;
}

int zentConvertImage(const char* source, const char* target) {
    if (!source || !*source || !target || !*target) return 0;
    const int a = sourceFormat(source, false);
    if (a == 0) return 0;
    const int b = zentImageFormatFromExt(lowerExtension(target));
    if (a == 6 && b == 6) {
        // Every page, collected in a file of our own and written to the
        // target only when all were read: a failed copy leaves no target.
        const int frames = platform::imageFrameCount(source, ImageFormat::Tiff);
        if (frames <= 0) return 0;
        const std::string work = platform::makeTempFile(".tif");
        if (work.empty()) return 0;
        bool ok = true;
        for (int i = 0; ok && i < frames; ++i) {
            platform::RasterImage page;
            ok = page.load(source, ImageFormat::Tiff, i) &&
                 (i == 0 ? page.save(work, ImageFormat::Tiff) : page.appendTiffPage(work));
        }
        std::string bytes;
        ok = ok && platform::readWholeFile(work, bytes) && platform::writeFileAtomic(target, bytes);
        ::unlink(work.c_str());
        return ok ? 1 : 0;
    }
    platform::RasterImage image;
    if (!loadPicture(image, source, a)) return 0;
    if (b == 3 && image.bitsPerPixel() < 24) image.increaseBpp24();
    if (b == 0) return 0;
    return image.save(target, static_cast<ImageFormat>(b)) ? 1 : 0;
}

int zentConvertImageFile(const char* source, const char* target) { return zentConvertImage(source, target); }

int zentImageBitsPerPixel(const char* path) {
    platform::RasterImage image;
    return loadForProbe(image, path) ? image.bitsPerPixel() : -1;
}

const char* zentConvertedImageSuffix(const char* path) {
    platform::RasterImage image;
    if (!loadForProbe(image, path)) return nullptr;
    // Transparency survives only in a PNG file.
    if (image.hasTransparency()) return ".png";
    return image.bitsPerPixel() >= 4 ? ".jpg" : ".tif";
}
