// Flag words as 32-character strings, index n for bit n counted from 1.
#include <gtest/gtest.h>

#include "toolkit/annotations/flag_strings.h"

TEST(FlagStrings, EachBitLandsAtItsPdfPosition)
{
    struct Case {
        std::int64_t flags;
        std::string expected;
    };
    const Case cases[] = {
        {0, std::string(32, '0')},
        {1, "01" + std::string(30, '0')},
        // Password (bit 14) and Multiline (bit 13).
        {8192 + 4096, std::string(13, '0') + "11" + std::string(17, '0')},
        // Bit 31 is the last one that fits.
        {std::int64_t{1} << 30, std::string(31, '0') + "1"},
        // Bit 32 has no place in the string; index 0 never gets it.
        {std::int64_t{1} << 31, std::string(32, '0')},
        {-1, "0" + std::string(31, '1')},
    };
    for (const Case& c : cases) {
        const std::string text = FlagsToBitString(c.flags);
        EXPECT_EQ(text, c.expected) << c.flags;
        EXPECT_EQ(text.size(), 32u);
    }
}

TEST(FlagStrings, BitTestReadsTheStringAndTreatsShortOnesAsClear)
{
    const std::string radio = FlagsToBitString(32768 + 16384); // Radio, NoToggleToOff
    EXPECT_TRUE(FlagBitSet(radio, 16));
    EXPECT_TRUE(FlagBitSet(radio, 15));
    EXPECT_FALSE(FlagBitSet(radio, 17));
    EXPECT_FALSE(FlagBitSet("", 1));
    EXPECT_FALSE(FlagBitSet("01", 2));
    EXPECT_TRUE(FlagBitSet("01", 1));
}
