// Page boxes, rotation and the procedure sets of a source page.
#include <charconv>
#include <cmath>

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
    double v = 0.0;
    auto res = std::from_chars(first, last, v, std::chars_format::general);
    if (res.ec != std::errc() || !std::isfinite(v)) return 0.0f;
    return static_cast<float>(negative ? -v : v);
}

const char* const kProcSetNames[4] = {"/ImageB", "/ImageC", "/ImageI", "/Text"};

// The needed names that `within` does not hold yet (letter case ignored).
std::string missingProcSetNames(ZentContext* ctx, std::string_view within) {
    std::string names;
    for (int i = 0; i < 4; ++i) {
        if ((ctx->procSetFlags & (1 << i)) == 0) continue;
        if (zentFindTokenIn(within, kProcSetNames[i], 0) == kZentNoPos) names += kProcSetNames[i];
    }
    return names;
}

} // namespace

bool zentReadBoxKey(ZentContext* ctx, std::string_view text, std::string_view key, float box[4]) {
    std::size_t k = zentFindTokenIn(text, key, 0);
    if (k == kZentNoPos) return false;
    std::string referenced;
    std::string_view body = text.substr(k + key.size());
    // The reference may stand on the line after the key; unrecognised, the
    // search below would take the numbers of some later array as the box.
    std::size_t lead = 0;
    while (lead < body.size() && zentIsTextSpace(static_cast<unsigned char>(body[lead]))) ++lead;
    if (zentIsReference(body.substr(lead))) {
        referenced = zentReadObjectText(ctx, zentTextNumber(body.substr(lead)));
        std::size_t end = zentFindTokenIn(referenced, "endobj", 0);
        if (end != kZentNoPos) referenced.resize(end);
        body = referenced;
    }
    std::size_t open = zentFindTokenIn(body, "[", 0);
    if (open == kZentNoPos) return false;
    std::size_t p = open + 1;
    for (int i = 0; i < 4; ++i) {
        p = zentSkipSpaces(body, p);
        box[i] = readReal(body, p);
        if (i < 3) p = zentSkipToken(body, p);
    }
    return true;
}

int zentReadPageBox(ZentContext* ctx, std::string_view text, float& x0, float& y0, float& width,
                    float& height, float* media) {
    if (text.empty() || text[0] == '\0') return 0;
    float box[4];
    if (zentReadBoxKey(ctx, text, "/MediaBox", box)) {
        if (media != nullptr)
            for (int i = 0; i < 4; ++i) media[i] = box[i];
        x0 = box[0];
        y0 = box[1];
        width = box[2] - box[0];
        height = box[3] - box[1];
    }
    if (zentReadBoxKey(ctx, text, "/CropBox", box)) {
        x0 = box[0];
        y0 = box[1];
        width = box[2] - box[0];
        height = box[3] - box[1];
    }
    return 1;
}

void zentReadRotate(ZentContext* ctx, std::string_view text, float& a, float& b, float& c, float& d) {
    if (!zentValid(ctx)) return;
    std::size_t k = zentFindTokenIn(text, "/Rotate", 0);
    if (k == kZentNoPos) {
        ctx->pageRotate = 0;
        return;
    }
    std::size_t p = zentSkipSpaces(text, k + 7);
    bool negative = false;
    if (p < text.size() && (text[p] == '-' || text[p] == '+')) negative = text[p++] == '-';
    long long v = 0;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9' && v < 100000000) v = v * 10 + (text[p++] - '0');
    if (negative) v = -v;
    // A rotation is a multiple of 90 degrees; -90 and 450 turn the page like
    // 270 and 90 do.
    int r = static_cast<int>(((v % 360) + 360) % 360);
    ctx->pageRotate = r;
    if (r == 90 || r == 270) {
        std::swap(a, b);
        std::swap(c, d);
    }
}

void zentWriteRotationMatrix(ZentContext* ctx) {
    if (!zentValid(ctx)) return;
    // The stamps are placed in the box as displayed (origin X0, Y0, size W, H
    // after the exchange for 90 and 270); the matrix maps that frame back
    // onto the page's own coordinates so that the box lands on itself.
    const float x0 = ctx->pageBox[0], y0 = ctx->pageBox[1];
    const float w = ctx->pageBox[2], h = ctx->pageBox[3];
    switch (ctx->pageRotate) {
    case 90:
        zentPrintf(ctx, "%f %f %f %f %f %f cm\n", 0.0, 1.0, -1.0, 0.0, 2.0 * y0 + h, 0.0);
        break;
    case 180:
        zentPrintf(ctx, "%f %f %f %f %f %f cm\n", -1.0, 0.0, 0.0, -1.0, 2.0 * x0 + w, 2.0 * y0 + h);
        break;
    case 270:
        zentPrintf(ctx, "%f %f %f %f %f %f cm\n", 0.0, -1.0, 1.0, 0.0, 0.0, 2.0 * x0 + w);
        break;
    default:
        break;
    }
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
    std::string_view copy = std::string_view(text).substr(from);
    std::size_t key = zentFindTokenIn(copy, "/ProcSet", 0);
    if (key == kZentNoPos) {
        std::size_t open = copy.find("<<");
        if (open == std::string_view::npos) return;
        std::string insert = "/ProcSet[/PDF " + missingProcSetNames(ctx, std::string_view()) + "] ";
        text.insert(from + open + 2, insert);
        return;
    }
    std::size_t p = key + 8;
    while (p < copy.size() && zentIsWindowSpace(static_cast<unsigned char>(copy[p])) && copy[p] != '\0') ++p;
    if (p < copy.size() && copy[p] == '[') {
        std::size_t close = copy.find(']', key);
        if (close == std::string_view::npos) return;
        std::string names = missingProcSetNames(ctx, copy);
        text.insert(from + close, names);
        return;
    }
    // A reference to an array object: that object is rewritten with the
    // names added, and the resources keep the reference.
    std::string object;
    if (!zentCopyKeyValue(ctx, copy, object, "/ProcSet") || object.empty()) return;
    std::int64_t number = zentTextNumber(object);
    if (number <= 0 || number >= static_cast<std::int64_t>(ctx->sourceXref.rows.size())) return;
    zentAddProcSetNames(ctx, object);
    ctx->sourceXref.rows[static_cast<std::size_t>(number)].offset = zentOutputOffset(ctx);
    zentPuts(ctx, std::string_view(object));
    zentMarkObjectChanged(ctx, static_cast<int>(number));
}
