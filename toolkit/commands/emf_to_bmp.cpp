/*
 * Draws a metafile into memory through the platform's player and stores the picture as an
 * uncompressed 24-bit bitmap. EmfToBmp reads the file, has RenderEnhancedMetafile check its kind
 * and draw it through RenderMetafile, then passes the picture to SaveBitmapFile. The reason for a
 * failure comes back in problem, and EmfToBmp prints it.
 */
#include "toolkit/commands/emf_to_bmp.h"

#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "toolkit/core/message_output.h"

bool RenderMetafile(std::string_view data, RenderedBitmap& out, std::string& problem, std::int64_t maxPixels)
{
    platform::metafile::Report report;
    const bool drawn = platform::metafile::play(data, out, problem, &report, maxPixels);
    // Offset 0 means that the drawing was not cut short. These messages are printed whether or not
    // the drawing succeeded.
    if (report.stoppedAt)
        std::fprintf(MessageOutput(),
                     "the metafile draws more than its picture allows: the records from byte %zu on are not drawn.\n",
                     report.stoppedAt);
    for (const std::string& name : report.leftOut)
        std::fprintf(MessageOutput(), "the metafile player leaves out %s.\n", name.c_str());
    return drawn;
}

bool RenderEnhancedMetafile(std::string_view data, RenderedBitmap& out, std::string& problem, std::int64_t maxPixels)
{
    if (platform::metafile::kindOf(data) != platform::metafile::Kind::Enhanced) {
        problem = "not an enhanced metafile";
        return false;
    }
    return RenderMetafile(data, out, problem, maxPixels);
}

int SaveBitmapFile(const RenderedBitmap& bitmap, const std::string& path)
{
    // Rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and gets (120 + 31) /
    // 32 * 4 = 16.
    const std::size_t rowSize = ((24 * std::size_t(bitmap.width) + 31) / 32) * 4;
    const std::size_t dataSize = rowSize * std::size_t(bitmap.height);
    // The zero filling supplies the row padding and the header fields that are not set below.
    std::string bytes(54 + dataSize, '\0');
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + std::size_t(i)] = char((v >> (8 * i)) & 0xFF);
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, std::uint32_t(54 + dataSize));
    put32(10, 54);
    put32(14, 40);
    put32(18, std::uint32_t(bitmap.width));
    put32(22, std::uint32_t(bitmap.height));
    bytes[26] = 1;    // planes
    bytes[28] = 24;   // bits per pixel
    // The file holds the bottom row first, so row 0 of the picture goes to the last place.
    for (int y = 0; y < bitmap.height; ++y)
        std::memcpy(bytes.data() + 54 + std::size_t(bitmap.height - 1 - y) * rowSize,
                    bitmap.bgr.data() + std::size_t(y) * std::size_t(bitmap.width) * 3, std::size_t(bitmap.width) * 3);
    return platform::writeFileAtomic(path, bytes) ? 1 : 0;
}

int EmfToBmp(const std::string& emfPath, const std::string& bmpPath)
{
    if (emfPath.empty() || bmpPath.empty())
        return 0;
    std::string data;
    std::string problem;
    RenderedBitmap bitmap;
    // A problem still empty after the second branch means that the picture was drawn but not
    // written.
    if (!platform::readWholeFile(emfPath, data))
        problem = "cannot be read";
    else if (RenderEnhancedMetafile(data, bitmap, problem) && SaveBitmapFile(bitmap, bmpPath))
        return 1;
    else if (problem.empty())
        problem = "the bitmap " + bmpPath + " cannot be written";
    std::fprintf(MessageOutput(), "cannot convert the metafile %s: %s.\n", emfPath.c_str(), problem.c_str());
    return 0;
}
