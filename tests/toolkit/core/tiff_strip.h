/*
 * Writes the caller's packed rows to a temporary TIFF, closes it so that the data is on disk, then
 * reopens the file and copies strip 0 without decoding it.
 */
#pragma once
// Test helper: encodes one-sample image rows with libtiff (an independent
// encoder) and returns the raw bytes of the single strip.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

inline std::vector<std::uint8_t> TiffRawStrip(std::uint32_t width, std::uint32_t height, int bitsPerSample,
                                              int compression, std::uint32_t group3Options,
                                              const std::uint8_t* rows)
{
    char path[] = "/tmp/quillet_tiff_XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    close(fd);
    TIFF* t = TIFFOpen(path, "w");
    EXPECT_TRUE(t);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bitsPerSample);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, bitsPerSample == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    // One strip takes in the whole image, so strip 0, the only one read back below, holds all the
    // rows.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
    if (compression == COMPRESSION_CCITTFAX3)
        TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, group3Options);
    // Rows are padded to a whole byte: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes, and row r
    // starts at r * rowBytes in the caller's buffer.
    const std::size_t rowBytes = (std::size_t(width) * std::size_t(bitsPerSample) + 7) / 8;
    for (std::uint32_t r = 0; r < height; ++r)
        EXPECT_EQ(TIFFWriteScanline(t, const_cast<std::uint8_t*>(rows + r * rowBytes), r, 0), 1);
    TIFFClose(t);
    t = TIFFOpen(path, "r");
    EXPECT_TRUE(t);
    std::vector<std::uint8_t> raw(std::size_t(TIFFRawStripSize(t, 0)));
    EXPECT_GT(TIFFReadRawStrip(t, 0, raw.data(), tmsize_t(raw.size())), 0);
    TIFFClose(t);
    unlink(path);
    return raw;
}
