// Page boxes, rotation and the procedure sets of a source page.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "pdf/zent_internal.h"
#include "pdf/zent_load.h"
#include "pdf/zent_reader.h"
#include "pdf/zent_stamp.h"

namespace {

// A decimal floating-point number at pos (optional sign, digits, fraction,
// exponent), never through the C locale; 0 when there is none.
float readReal(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return 0.0f;
    const char* first = text.data() + pos;
    const char* last = text.data() + text.size();
    bool negative = false;
    if (*first == '+' || *first == '-') {
        negative = *first == '-';
        ++first;
    }
    if (first < last && (*first == '+' || *first == '-')) return 0.0f;
    // A whole number of a few digits (most boxes and every rotation) is
    // exact in a double: no conversion needed.
    const char* digit = first;
    std::uint32_t whole = 0;
    while (digit < last && digit - first < 9 && *digit >= '0' && *digit <= '9') whole = whole * 10 + static_cast<std::uint32_t>(*digit++ - '0');
    if (digit > first && (digit == last || !((*digit >= '0' && *digit <= '9') || *digit == '.' || *digit == 'e' || *digit == 'E'))) {
        const double w = static_cast<double>(whole);
        return static_cast<float>(negative ? -w : w);
    }
    double v = 0.0;
    auto res = std::from_chars(first, last, v, std::chars_format::general);
    if (res.ec != std::errc() || !std::isfinite(v)) return 0.0f;
    return static_cast<float>(negative ? -v : v);
}

const char* const kProcSetNames[4] = {"/ImageB", "/ImageC", "/ImageI", "/Text"};

// True when text holds name anywhere, letter case ignored.
bool holdsName(std::string_view text, std::string_view name) {
    for (std::size_t p = text.find('/'); p != std::string_view::npos; p = text.find('/', p + 1)) {
        if (zentStartsWithNoCase(text, p, name)) return true;
    }
    return false;
}

// The needed names that `within` does not hold yet (letter case ignored).
std::string missingProcSetNames(ZentContext* ctx, std::string_view within) {
    std::string names;
    for (int i = 0; i < 4; ++i) {
        if ((ctx->procSetFlags & (1 << i)) == 0) continue;
        if (!holdsName(within, kProcSetNames[i])) names += kProcSetNames[i];
    }
    return names;
}

} // namespace

std::string_view zentResolvedValue(ZentContext* ctx, std::string_view value, std::string& holder) {
    std::int64_t number = 0;
    if (!zentValueIsReference(value, &number)) return value;
    holder.clear();
    if (number <= 0) return std::string_view();
    // The read keeps only an object whose row leads to its own header (a
    // free row, or a row that leads elsewhere, names nothing).
    zentReadObjectTextInto(ctx, number, holder, nullptr);
    const std::string_view text(holder);
    const std::size_t p = zentObjectValueStart(text);
    if (p == 0) return std::string_view();
    const std::size_t end = zentValueEnd(text, p);
    if (p >= text.size() || end == kZentNoPos) return std::string_view();
    const std::string_view resolved = text.substr(p, end - p);
    // An object whose value is itself a reference is read as null.
    return zentValueIsReference(resolved) ? std::string_view() : resolved;
}

namespace {

// A number as a value, through its object when it is given by reference;
// false for any other value.
bool numberValue(ZentContext* ctx, std::string_view value, double& out) {
    // Only a value that ends in "R" can be a reference: any other is read
    // where it stands.
    std::string holder;
    const std::string_view v = !value.empty() && value.back() == 'R' ? zentResolvedValue(ctx, value, holder) : value;
    std::size_t p = 0;
    if (p < v.size() && (v[p] == '+' || v[p] == '-')) ++p;
    if (p >= v.size() || !((v[p] >= '0' && v[p] <= '9') || v[p] == '.')) return false;
    // A token that only starts like a number ("3r00", "30O0") is none:
    // digits and points, then at most an exponent, and nothing else.
    std::size_t end = v.size();
    while (end > p && zentIsWindowSpace(static_cast<unsigned char>(v[end - 1]))) --end;
    std::size_t q = p;
    while (q < end && ((v[q] >= '0' && v[q] <= '9') || v[q] == '.')) ++q;
    if (q < end && (v[q] == 'e' || v[q] == 'E')) {
        ++q;
        if (q < end && (v[q] == '+' || v[q] == '-')) ++q;
        while (q < end && v[q] >= '0' && v[q] <= '9') ++q;
    }
    if (q != end) return false;
    out = readReal(v, 0);
    return true;
}

// The four numbers of a box value: an array, or a reference to an array
// object; each number may be given by reference too (anything else in the
// array counts as 0).  Corners given the wrong way round are put in order,
// lower-left first.
bool boxFromValue(ZentContext* ctx, std::string_view value, float box[4]) {
    std::string holder;
    const std::string_view array = zentResolvedValue(ctx, value, holder);
    if (array.empty() || array[0] != '[') return false;
    std::size_t p = zentSkipPdfSpace(array, 1);
    for (int i = 0; i < 4; ++i) {
        box[i] = 0.0f;
        if (p >= array.size() || array[p] == ']') continue;
        // A number written in place, the common case, is read where it
        // stands; any other value through numberValue.
        const std::size_t direct = zentDirectNumberEnd(array, p);
        const std::size_t e = direct != kZentNoPos ? direct : zentValueEnd(array, p);
        if (e == kZentNoPos || e <= p) {
            p = array.size();
            continue;
        }
        double v = 0.0;
        if (numberValue(ctx, array.substr(p, e - p), v)) box[i] = static_cast<float>(v);
        p = zentSkipPdfSpace(array, e);
    }
    if (box[0] > box[2]) std::swap(box[0], box[2]);
    if (box[1] > box[3]) std::swap(box[1], box[3]);
    return true;
}

} // namespace

bool zentDictBox(ZentContext* ctx, std::string_view text, const ZentDict& dict, std::string_view key, float box[4]) {
    const ZentDictEntry* e = dict.find(text, key);
    return e != nullptr && boxFromValue(ctx, zentEntryValue(text, *e), box);
}

int zentDictRotate(ZentContext* ctx, std::string_view text, const ZentDict& dict) {
    const ZentDictEntry* e = dict.find(text, "/Rotate");
    double v = 0.0;
    if (e == nullptr || !numberValue(ctx, zentEntryValue(text, *e), v)) return -1;
    // A rotation is a multiple of 90 degrees; -90 and 450 turn the page like
    // 270 and 90 do.
    const long long r = static_cast<long long>(std::clamp(v, -1e8, 1e8));
    return static_cast<int>(((r % 360) + 360) % 360);
}

bool zentReadBoxKey(ZentContext* ctx, std::string_view text, std::string_view key, float box[4]) {
    ZentDict dict;
    return zentScanDict(text, 0, dict) && zentDictBox(ctx, text, dict, key, box);
}

int zentReadPageBox(ZentContext* ctx, std::string_view text, float& x0, float& y0, float& width,
                    float& height, float* media) {
    if (text.empty() || text[0] == '\0') return 0;
    ZentDict dict;
    if (!zentScanDict(text, 0, dict)) return 1;
    float box[4];
    if (zentDictBox(ctx, text, dict, "/MediaBox", box)) {
        if (media != nullptr)
            for (int i = 0; i < 4; ++i) media[i] = box[i];
        x0 = box[0];
        y0 = box[1];
        width = box[2] - box[0];
        height = box[3] - box[1];
    }
    if (zentDictBox(ctx, text, dict, "/CropBox", box)) {
        x0 = box[0];
        y0 = box[1];
        width = box[2] - box[0];
        height = box[3] - box[1];
    }
    return 1;
}

ZentPageFrame zentPageFrameOf(const float* media, const float* crop, int rotate) {
    ZentPageFrame f;
    // A page without a media box, or with one that encloses nothing
    // ([0 0 0 0], a box of no width), is shown as a Letter page.
    static const float kLetter[4] = {0.0f, 0.0f, 612.0f, 792.0f};
    if (media == nullptr || media[2] <= media[0] || media[3] <= media[1]) media = kLetter;
    for (int i = 0; i < 4; ++i) f.media[i] = media[i];
    f.box[0] = media[0];
    f.box[1] = media[1];
    f.box[2] = media[2] - media[0];
    f.box[3] = media[3] - media[1];
    if (crop != nullptr) {
        // What shows of the page is the part of the crop box that lies on
        // the media box; a crop box that misses the media box altogether
        // crops nothing.
        float c[4] = {std::max(crop[0], media[0]), std::max(crop[1], media[1]), std::min(crop[2], media[2]),
                      std::min(crop[3], media[3])};
        if (c[2] <= c[0] || c[3] <= c[1])
            for (int i = 0; i < 4; ++i) c[i] = media[i];
        f.box[0] = c[0];
        f.box[1] = c[1];
        f.box[2] = c[2] - c[0];
        f.box[3] = c[3] - c[1];
    }
    f.rotate = rotate;
    return f;
}

ZentPageFrame zentReadPageFrame(ZentContext* ctx, std::string_view text) {
    ZentDict dict;
    if (!zentScanDict(text, 0, dict)) return ZentPageFrame{};
    float media[4], crop[4];
    const bool hasMedia = zentDictBox(ctx, text, dict, "/MediaBox", media);
    const bool hasCrop = zentDictBox(ctx, text, dict, "/CropBox", crop);
    return zentPageFrameOf(hasMedia ? media : nullptr, hasCrop ? crop : nullptr,
                           std::max(0, zentDictRotate(ctx, text, dict)));
}

float zentBoxNumber(std::string_view text, std::size_t pos) { return readReal(text, pos); }

void zentReadRotate(ZentContext* ctx, std::string_view text, float& a, float& b, float& c, float& d) {
    if (!zentValid(ctx)) return;
    ZentDict dict;
    const int r = zentScanDict(text, 0, dict) ? std::max(0, zentDictRotate(ctx, text, dict)) : 0;
    ctx->pageRotate = r;
    if (r == 90 || r == 270) {
        std::swap(a, b);
        std::swap(c, d);
    }
}

bool zentRotationMatrix(ZentContext* ctx, double m[6]) {
    if (!zentValid(ctx)) return false;
    // The stamps are placed in the box as displayed (origin X0, Y0, size W, H
    // after the exchange for 90 and 270); the matrix maps that frame back
    // onto the page's own coordinates so that the box lands on itself.
    const double x0 = ctx->pageBox[0], y0 = ctx->pageBox[1];
    const double w = ctx->pageBox[2], h = ctx->pageBox[3];
    switch (ctx->pageRotate) {
    case 90: {
        const double r[6] = {0.0, 1.0, -1.0, 0.0, 2.0 * y0 + h, 0.0};
        std::copy(r, r + 6, m);
        return true;
    }
    case 180: {
        const double r[6] = {-1.0, 0.0, 0.0, -1.0, 2.0 * x0 + w, 2.0 * y0 + h};
        std::copy(r, r + 6, m);
        return true;
    }
    case 270: {
        const double r[6] = {0.0, -1.0, 1.0, 0.0, 0.0, 2.0 * x0 + w};
        std::copy(r, r + 6, m);
        return true;
    }
    default:
        return false;
    }
}

void zentWriteRotationMatrix(ZentContext* ctx) {
    double m[6];
    if (zentRotationMatrix(ctx, m))
        zentPrintf(ctx, "%f %f %f %f %f %f cm\n", m[0], m[1], m[2], m[3], m[4], m[5]);
}

void zentRotateRectToPage(ZentContext* ctx, float rect[4]) {
    double m[6];
    if (!zentRotationMatrix(ctx, m)) return;
    const double xs[2] = {rect[0], rect[2]}, ys[2] = {rect[1], rect[3]};
    double lo[2] = {0, 0}, hi[2] = {0, 0};
    for (int i = 0; i < 4; ++i) {
        const double x = xs[i & 1], y = ys[i >> 1];
        const double px = m[0] * x + m[2] * y + m[4], py = m[1] * x + m[3] * y + m[5];
        lo[0] = i == 0 ? px : std::min(lo[0], px);
        hi[0] = i == 0 ? px : std::max(hi[0], px);
        lo[1] = i == 0 ? py : std::min(lo[1], py);
        hi[1] = i == 0 ? py : std::max(hi[1], py);
    }
    rect[0] = static_cast<float>(lo[0]);
    rect[1] = static_cast<float>(lo[1]);
    rect[2] = static_cast<float>(hi[0]);
    rect[3] = static_cast<float>(hi[1]);
}

void zentAddProcSetNames(ZentContext* ctx, std::string& arrayText) {
    if (!zentValid(ctx)) return;
    std::size_t close = arrayText.find(']');
    if (close == std::string::npos) return;
    std::string names = missingProcSetNames(ctx, arrayText);
    arrayText.insert(close, names);
}

void zentMergeProcSet(ZentContext* ctx, std::string& text, std::size_t from) {
    if (!zentValid(ctx) || from > text.size()) return;
    // One engine thread: the scanned entries' room is reused from page to
    // page.
    thread_local ZentDict dict;
    // Resources that do not close are left as they are.
    if (!zentScanDict(text, from, dict)) return;
    const std::string_view resources = std::string_view(text).substr(dict.open, dict.close + 2 - dict.open);
    const ZentDictEntry* e = dict.find(text, "/ProcSet");
    if (e == nullptr) {
        std::string insert = "/ProcSet[/PDF " + missingProcSetNames(ctx, std::string_view()) + "] ";
        text.insert(dict.open + 2, insert);
        return;
    }
    const std::string_view value = zentEntryValue(text, *e);
    if (!value.empty() && value[0] == '[') {
        std::string names = missingProcSetNames(ctx, resources);
        text.insert(e->valueEnd - 1, names);
        return;
    }
    // A reference to an array object: that object is rewritten with the
    // names added, and the resources keep the reference.
    std::int64_t referenced = 0;
    if (!zentValueIsReference(value, &referenced)) return;
    // The text read is the object's own: its header names that number.
    std::string object = zentReadObjectText(ctx, referenced);
    if (object.empty()) return;
    const std::int64_t number = referenced;
    if (number <= 0 || number >= static_cast<std::int64_t>(ctx->sourceXref.rows.size())) return;
    zentAddProcSetNames(ctx, object);
    ctx->sourceXref.rows[static_cast<std::size_t>(number)].offset = zentOutputOffset(ctx);
    zentPuts(ctx, std::string_view(object));
    zentMarkObjectChanged(ctx, static_cast<int>(number));
}
