#include "toolkit/annotations/flag_strings.h"

std::string FlagsToBitString(std::int64_t flags)
{
    // The word is taken as the 32-bit integer it stands for in the file, so a
    // negative value sets the high bits as two's complement does.
    const auto word = static_cast<std::uint32_t>(flags);
    std::string text(32, '0');
    for (int n = 1; n < 32; ++n)
        if (word & (std::uint32_t{1} << (n - 1)))
            text[static_cast<std::size_t>(n)] = '1';
    return text;
}

bool FlagBitSet(const std::string& flags, int n)
{
    return n >= 0 && static_cast<std::size_t>(n) < flags.size() && flags[static_cast<std::size_t>(n)] == '1';
}
