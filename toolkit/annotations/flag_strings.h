#pragma once
// Flag words of annotations and form fields as text: 32 characters "0" or
// "1", the character at index n standing for bit n of the PDF numbering (the
// bit of value 2^(n-1)); index 0 is always "0".
#include <cstdint>
#include <string>

std::string FlagsToBitString(std::int64_t flags);

// True when bit n (1 to 31, PDF numbering) is "1" in a flag string; a string
// too short to hold index n has the bit clear.
bool FlagBitSet(const std::string& flags, int n);
