#pragma once
// Enhanced metafiles rendered to 24-bit Windows bitmap files by a player of
// our own that draws the records on our canvas at 96 dots per inch, naming
// those it leaves out, with the work of one picture bounded by its size.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Pixels as rows from the top, three bytes (blue, green, red) per pixel.
struct RenderedBitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgr;
};

// The largest picture the player draws, in pixels.
constexpr std::int64_t kMaxMetafilePixels = 50'000'000;

// 1 when the metafile was drawn and the bitmap written; 0 (with a message,
// and no file) when the metafile cannot be read or drawn.
int EmfToBmp(const std::string& emfPath, const std::string& bmpPath);
// Draws the metafile's bytes into a white picture of its frame's size (of
// at most maxPixels); false with the reason when it is not a metafile the
// player can draw.
bool RenderEnhancedMetafile(std::string_view data, RenderedBitmap& out, std::string& problem,
                            std::int64_t maxPixels = kMaxMetafilePixels);
// Writes the picture as a bottom-up 24-bit bitmap file: 1, or 0 when the
// file cannot be written.
int SaveBitmapFile(const RenderedBitmap& bitmap, const std::string& path);
