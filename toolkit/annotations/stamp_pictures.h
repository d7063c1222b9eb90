#pragma once
// A stamp's picture decoded from its image XObject: the RGB pixels and the
// file image that the export saves.
#include <cstdint>
#include <string>
#include <vector>

class PdfObject;
class PdfObjectTable;

struct StampPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;    // top row first, three bytes a pixel
    std::vector<std::uint8_t> file;   // a BMP file, or JPEG data
    std::string filter;               // the last filter of the image ("" for none)
    std::string extension;            // ".bmp" or ".jpg"
    std::string type;                 // "bmp" or "jpg"
};

// Decodes an image XObject: sample data of any supported colour space
// (grey, RGB, CMYK, indexed, ICC-based, separation; 1 to 16 bits, Decode
// honoured) becomes a 24-bit BMP; JPEG data of one or three components is
// kept as it is, other JPEG and JPEG 2000 data is re-encoded as RGB JPEG.
// false with the reason in `problem` when the picture cannot be had.
bool DecodeStampPicture(PdfObjectTable& table, PdfObject* image, StampPicture& picture, std::string& problem);
