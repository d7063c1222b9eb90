// Fuzz target: the metafile player, a whole metafile (enhanced or Windows)
// drawn into its picture.  Run with -timeout: a slow input is a finding, as
// a crash is.  Pictures are held to 4 M pixels here: beyond, the cost grows
// with the picture's area alone (its work allowance is in proportion to it).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/metafile/metafile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    platform::metafile::Bitmap bitmap;
    platform::metafile::Report report;
    std::string problem;
    (void)platform::metafile::play(std::string_view(reinterpret_cast<const char*>(data), size), bitmap, problem,
                                   &report, 4'000'000);
    return 0;
}
