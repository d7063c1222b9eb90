#pragma once
// Metafiles played into pictures: enhanced metafiles and Windows metafiles
// (placeable or not) drawn record by record on our canvas into a white
// picture of the size of their frame at 96 dots per inch, with one device
// state serving both kinds.  What the player cannot draw it names; the work
// of one picture is bounded by its size.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::metafile {

enum class Kind { None, Enhanced, Windows };

// The kind that the bytes show by their header.
Kind kindOf(std::string_view data);

// Pixels as rows from the top, three bytes (blue, green, red) per pixel.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgr;
};

// What a play leaves undrawn, for the caller to report.
struct Report {
    // Kinds of record (and why) drawn only in part or not at all, by name
    // ("EMR_OFFSETCLIPRGN records", "META_... records with ...").
    std::vector<std::string> leftOut;
    // When the drawing ran past the picture's work allowance: the byte of
    // the first record not drawn; else 0.
    std::size_t stoppedAt = 0;
};

// The largest picture the player draws, in pixels.
constexpr std::int64_t kMaxPixels = 50'000'000;

// Plays the metafile (of either kind) into a white picture of its frame's
// size, of at most maxPixels; false with the reason when the bytes are no
// metafile the player can draw.
bool play(std::string_view data, Bitmap& out, std::string& problem, Report* report = nullptr,
          std::int64_t maxPixels = kMaxPixels);

// Top-down rows of red, green, blue and alpha (opaque) bytes of the picture.
std::vector<unsigned char> rgbaRows(const Bitmap& bitmap);

} // namespace platform::metafile
