// Fuzz target: the stream codecs.  The first bytes choose the codec and its
// parameters; the rest is the data.
#include <cstddef>
#include <cstdint>

#include "toolkit/core/fax_decoder.h"
#include "toolkit/core/filters.h"
#include "toolkit/core/flate.h"

// Turns four header bytes into a codec choice and its parameters, sets a 64 MiB limit on decoded
// size, then runs one decoder over the remaining bytes and drops the result. Choices 6 and 7 both
// fall to the fax decoder.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    SetDecodedSizeLimit(std::size_t(64) << 20);
    const int choice = data[0] % 8;
    const int a = int(std::int8_t(data[1])), b = data[2], c = data[3];
    const std::uint8_t* d = data + 4;
    const std::size_t n = size - 4;
    static const char* const names[] = {"A85", "RL", "Fl", "LZW"};
    switch (choice) {
    case 0: case 1: case 2: case 3:
        (void)DecodeByFilterName(d, n, names[choice]);
        break;
    case 4:
        (void)UndoPredictor(d, n, 10 + b % 6, c * 37 + 1, 1 + b % 5, 1 << (c % 5));
        (void)UndoPredictor(d, n, 2, c + 1, 1 + b % 5, 1 << (c % 5));
        break;
    case 5: {
        XrefInflater z(d, n, b % 2 ? 12 : 2, c + 1, 1 + b % 4, 8);
        z.Reset();
        for (int i = 0; i < (1 << 20) && z.GetByte() >= 0; ++i) {
        }
        break;
    }
    default: {
        // The remainder keeps the sign of a, so the first argument runs from -6 to 2 and covers
        // negative, zero and positive values; the width runs from 1 to 3316.
        FaxDecoder fax(d, n, a % 5 - 2, b & 1, b & 2, 1 + c * 13, b >> 2, b & 4, b & 8);
        fax.Reset();
        (void)fax.DecodeAll(1 + c * 13, 1 << 16);
        break;
    }
    }
    return 0;
}
