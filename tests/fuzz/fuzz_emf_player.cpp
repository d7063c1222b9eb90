// Fuzz target: the enhanced-metafile player, a whole metafile drawn into its
// picture.  Run with -timeout: a slow input is a finding, as a crash is.
// Pictures are held to 4 M pixels here: beyond, the cost grows with the
// picture's area alone (its work allowance is in proportion to it).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "toolkit/commands/emf_to_bmp.h"
#include "toolkit/core/message_output.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static std::FILE* sink = std::fopen("/dev/null", "w");
    SetMessageOutput(sink);
    RenderedBitmap bitmap;
    std::string problem;
    (void)RenderEnhancedMetafile(std::string_view(reinterpret_cast<const char*>(data), size), bitmap, problem,
                                 4'000'000);
    return 0;
}
