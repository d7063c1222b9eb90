#pragma once
// Enhanced metafiles rendered to 24-bit Windows bitmap files by the
// platform's metafile player, with the records it leaves out named.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/metafile/metafile.h"

// Pixels as rows from the top, three bytes (blue, green, red) per pixel.
using RenderedBitmap = platform::metafile::Bitmap;

// The largest picture the player draws, in pixels.
constexpr std::int64_t kMaxMetafilePixels = platform::metafile::kMaxPixels;

// 1 when the metafile was drawn and the bitmap written; 0 (with a message,
// and no file) when the metafile cannot be read or drawn.
int EmfToBmp(const std::string& emfPath, const std::string& bmpPath);
// Draws a metafile of either kind into a white picture of its frame's size
// (of at most maxPixels), printing what the player leaves out; false with
// the reason when it is not a metafile the player can draw.
bool RenderMetafile(std::string_view data, RenderedBitmap& out, std::string& problem,
                    std::int64_t maxPixels = kMaxMetafilePixels);
// The same for enhanced metafiles only.
bool RenderEnhancedMetafile(std::string_view data, RenderedBitmap& out, std::string& problem,
                            std::int64_t maxPixels = kMaxMetafilePixels);
// Writes the picture as a bottom-up 24-bit bitmap file: 1, or 0 when the
// file cannot be written.
int SaveBitmapFile(const RenderedBitmap& bitmap, const std::string& path);
