// Fuzz target: the font readers.  The first byte chooses the TrueType and
// OpenType reader, the AFM parser or the PFM parser; the rest is the font.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pdf/zent_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    static ZentContext* ctx = [] {
        ZentContext* c = zentCreateContext();
        c->mode = ZENT_MODE_STAMP;
        zentInitDocument(c);
        return c;
    }();
    const std::uint8_t* d = data + 1;
    const std::size_t n = size - 1;
    ZentFont font;
    switch (data[0] % 3) {
    case 0:
        font.fontData.assign(d, d + n);
        (void)zentReadTrueTypeData(ctx, font, "Fuzz", 0, true);
        break;
    case 1:
        (void)zentParseAfmText(ctx, std::string(reinterpret_cast<const char*>(d), n), font);
        break;
    default:
        (void)zentParsePfmBytes(ctx, std::vector<unsigned char>(d, d + n), font);
        break;
    }
    return 0;
}
