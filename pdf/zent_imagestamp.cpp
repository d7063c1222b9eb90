// Image stamps: the image file is opened by its first bytes (its reader
// writes the XObject), sized from its pixels and the stamp's percentages,
// placed like every stamp and drawn into a content stream of its own.  A
// file that cannot be drawn is converted once into a temporary JPEG or TIFF
// file and drawn from there.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <unistd.h>

#include "pdf/resources/zent_image.h"
#include "pdf/zent_internal.h"
#include "pdf/zent_text.h"
#include "pdf/zent_load.h"
#include "pdf/zent_stamp.h"
#include "platform/files.h"

namespace {

bool fitsInt(double v) {
    return std::isfinite(v) && v > static_cast<double>(std::numeric_limits<int>::min()) &&
           v < static_cast<double>(std::numeric_limits<int>::max());
}

// Format code and open operation for the file's first bytes; 0 when none.
int openBySignature(ZentContext* ctx, const unsigned char* head, const char* path) {
    if ((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M'))
        return zentOpenImagePage(ctx, 1, path, 1);
    if (head[0] == 0xFF && head[1] == 0xD8) return zentOpenImageByType(ctx, 2, path);
    if (std::memcmp(head, "GIF", 3) == 0) return zentOpenImageByType(ctx, 3, path);
    if (head[0] == 0x89 && std::memcmp(head + 1, "PNG", 3) == 0) return zentOpenImageByType(ctx, 4, path);
    return -1;
}

// The key of the image file at path as this document first found it;
// false when it cannot be told.
bool documentImageKey(ZentContext* ctx, const char* path, ZentImageKey& key) {
    if (path == nullptr) return false;
    for (const ZentImageKey& k : ctx->imageKeys)
        if (k.path == path) {
            key = k;
            return true;
        }
    if (!zentImageKeyOf(path, key)) return false;
    ctx->imageKeys.push_back(key);
    return true;
}

} // namespace

bool zentReadImageHead(const char* path, unsigned char (&head)[10]) {
    // Only a regular file of a size a picture can have is read: a pipe
    // would block the stamp (and hold its file), a huge file fill memory.
    std::string bytes;
    if (!path || !platform::readFileHead(path, sizeof head, bytes) || bytes.size() < sizeof head) return false;
    std::memcpy(head, bytes.data(), sizeof head);
    return true;
}

int zentRenderImageStamp(ZentContext* ctx, int x, int y, int width, int height, const char* imagePath,
                         int shiftX, int shiftY, int rotate, int layer, int widthPercent,
                         int heightPercent, int action, const char* linkText, int linkNumber,
                         const ZentImageKey* remember) {
    if (!zentValid(ctx) || !imagePath) return 0;
    const int remembered = ctx->streamCount;
    // A file read on an earlier page is not read again: what its reading
    // wrote is written once more.
    int slot = remember != nullptr ? zentOpenRememberedImage(ctx, *remember) : -1;
    if (slot < 0) {
        unsigned char head[10];
        if (!zentReadImageHead(imagePath, head)) return 0;
        if (remember != nullptr) zentBeginImageRecording(ctx);
        slot = openBySignature(ctx, head, imagePath);
        if (remember != nullptr) zentEndImageRecording(ctx, *remember, slot);
    }
    if (slot == -2) return -1;
    if (slot < 0) return 0;

    const float W = zentGetImageValue(ctx, 1, slot), H = zentGetImageValue(ctx, 2, slot);
    if (W >= kZentImageSizeLimit || H >= kZentImageSizeLimit) {
        zentCloseImage(ctx, slot);
        return -1;
    }
    float sx = 1.0f, sy = 1.0f;
    double w = 0, h = 0;
    if (width == 0) w = static_cast<int>(W);
    else {
        sx = static_cast<float>(width) / W;
        w = width;
    }
    if (height == 0) h = static_cast<int>(H);
    else {
        sy = static_cast<float>(height) / H;
        h = height;
    }
    if (widthPercent > 0 && sx == 1.0f) {
        sx = static_cast<float>(widthPercent * 0.01);
        w = std::trunc(w * widthPercent * 0.01);
    }
    if (heightPercent > 0 && sy == 1.0f) {
        sy = static_cast<float>(heightPercent * 0.01);
        h = std::trunc(h * heightPercent * 0.01);
    }
    if (x == 0) x = 1;
    if (y == 0) y = 1;
    // A zoom whose box does not fit the engine's integers is not drawn,
    // nor tried again: a converted copy would be as large.
    if (!fitsInt(w) || !fitsInt(h)) {
        zentCloseImage(ctx, slot);
        return -1;
    }
    int wi = static_cast<int>(w), hi = static_cast<int>(h);
    const int w0 = wi, h0 = hi;
    if (rotate != 0) {
        float rw = static_cast<float>(wi), rh = static_cast<float>(hi);
        zentRotatedBoxSize(rw, rh, rotate);
        if (!fitsInt(rw) || !fitsInt(rh)) {
            zentCloseImage(ctx, slot);
            return -1;
        }
        wi = static_cast<int>(rw);
        hi = static_cast<int>(rh);
    }
    const float x0 = ctx->pageBox[0], y0 = ctx->pageBox[1];
    const float PW = ctx->pageBox[2], PH = ctx->pageBox[3];
    const ZentPlacement pl = zentPlaceBox(x, y, wi, hi, PW, PH);
    int dx = 0, dy = 0;
    zentShiftOffsets(ctx, shiftX, shiftY, dx, dy);

    zentSaveState(ctx);
    zentWriteRotationMatrix(ctx);
    if (rotate != 0) {
        const float X = x0 + static_cast<float>(pl.cx) + static_cast<float>(dx);
        const float Y = y0 + PH + static_cast<float>(dy) - static_cast<float>(pl.cy);
        zentTranslate(ctx, X, Y);
        zentRotate(ctx, static_cast<float>(rotate));
    }
    zentScale(ctx, sx, sy);
    // The link covers the drawn box; a turned image's box is the turned
    // size about its centre.
    if (rotate != 0) {
        const float X = x0 + static_cast<float>(pl.cx) + static_cast<float>(dx);
        const float Y = y0 + PH + static_cast<float>(dy) - static_cast<float>(pl.cy);
        zentAddStampLink(ctx, X - static_cast<float>(wi / 2), Y - static_cast<float>(hi / 2),
                         X + static_cast<float>(wi / 2), Y + static_cast<float>(hi / 2), action, linkText, linkNumber,
                         false);
    } else {
        const float X0 = x0 + static_cast<float>(dx + pl.a);
        const float Y0 = y0 + static_cast<float>(dy) + PH - static_cast<float>(pl.b) - static_cast<float>(hi);
        zentAddStampLink(ctx, X0, Y0, X0 + static_cast<float>(wi), Y0 + static_cast<float>(hi), action, linkText,
                         linkNumber, false);
    }
    if (rotate != 0) {
        zentPlaceImage(ctx, slot, static_cast<float>(-(w0 / 2)) / sx, static_cast<float>(-(h0 / 2)) / sy, 1.0f);
    } else {
        const float px = static_cast<float>(dx) / sx + x0 / sx + static_cast<float>(pl.a) / sx;
        const float py = (PH - static_cast<float>(hi) - static_cast<float>(pl.b)) / sy + static_cast<float>(dy) / sy +
                         y0 / sy;
        zentPlaceImage(ctx, slot, px, py, 1.0f);
    }
    zentRestoreState(ctx);
    zentCloseImage(ctx, slot);
    zentEndStream(ctx);
    zentBeginStream(ctx);
    for (int i = remembered - 1; i <= ctx->streamCount - 2; ++i)
        if (i >= 0 && i < static_cast<int>(ctx->streamLayers.size())) ctx->streamLayers[static_cast<std::size_t>(i)] = layer;
    return 1;
}

int zentConvertToTempImage(ZentContext* ctx, std::string& path) {
    (void)ctx;
    const char* suffix = zentConvertedImageSuffix(path.c_str());
    if (!suffix) return 0;
    // A file of our own in the temporary folder: the image's folder may be
    // read-only, and a name beside it may belong to the user.
    const std::string target = platform::makeTempFile(suffix);
    if (target.empty()) return 0;
    if (!zentConvertImageFile(path.c_str(), target.c_str())) {
        ::unlink(target.c_str());
        return 0;
    }
    path = target;
    return 1;
}

int zentDrawImageStamp(ZentContext* ctx, int x, int y, int width, int height, const char* imagePath,
                       int shiftX, int shiftY, int rotate, int layer, int widthPercent,
                       int heightPercent, int action, const char* linkText, int linkNumber) {
    // The file as this document's first page with it found it: its reading
    // is not repeated on the pages after that one.
    ZentImageKey key;
    const ZentImageKey* remember = documentImageKey(ctx, imagePath, key) ? &key : nullptr;
    int r = zentRenderImageStamp(ctx, x, y, width, height, imagePath, shiftX, shiftY, rotate, layer,
                                 widthPercent, heightPercent, action, linkText, linkNumber, remember);
    // Drawn, or refused by its size or zoom (a converted copy would be as
    // large).
    if (r > 0 || r == -1) return r;
    if (!imagePath || !*imagePath) return 0;
    std::string converted = imagePath;
    if (!zentConvertToTempImage(ctx, converted)) return 0;
    // The converted copy is remembered as the stamp's own file.
    r = zentRenderImageStamp(ctx, x, y, width, height, converted.c_str(), shiftX, shiftY, rotate, layer,
                             widthPercent, heightPercent, action, linkText, linkNumber, remember);
    ::unlink(converted.c_str());
    return r;
}
