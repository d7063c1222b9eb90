#pragma once
// A small writer of enhanced metafiles for the tests of the metafile
// player: a header for a frame and reference device, then records.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

class EmfWriter {
public:
    // frame in hundredths of a millimetre; a reference device of 96 dpi.
    explicit EmfWriter(int left = 0, int top = 0, int right = 2540, int bottom = 2540)
    {
        header_ = {0, 0, 0, 0, left, top, right, bottom};
    }

    EmfWriter& record(std::uint32_t type, std::initializer_list<std::int32_t> values)
    {
        std::string body;
        for (std::int32_t v : values)
            put32(body, std::uint32_t(v));
        return raw(type, body);
    }
    EmfWriter& raw(std::uint32_t type, std::string body)
    {
        while (body.size() % 4)
            body.push_back('\0');
        std::string r;
        put32(r, type);
        put32(r, std::uint32_t(body.size() + 8));
        records_ += r + body;
        ++count_;
        return *this;
    }
    // Points as 32-bit or 16-bit pairs after the bounds and count.
    EmfWriter& poly(std::uint32_t type, std::initializer_list<int> xy, bool small)
    {
        std::string body(16, '\0');
        put32(body, std::uint32_t(xy.size() / 2));
        for (int v : xy) {
            if (small) {
                body.push_back(char(v & 0xFF));
                body.push_back(char((v >> 8) & 0xFF));
            } else {
                put32(body, std::uint32_t(v));
            }
        }
        return raw(type, body);
    }
    EmfWriter& transform(std::uint32_t type, std::initializer_list<float> m, std::int32_t mode = 0)
    {
        std::string body;
        for (float f : m) {
            std::uint32_t bits;
            std::memcpy(&bits, &f, 4);
            put32(body, bits);
        }
        if (type == 36)
            put32(body, std::uint32_t(mode));
        return raw(type, body);
    }

    std::string bytes() const
    {
        std::string h;
        put32(h, 1);
        put32(h, 88);
        for (std::int32_t v : header_)
            put32(h, std::uint32_t(v));
        put32(h, 0x464D4520);
        put32(h, 0x10000);
        const std::string eof = eofRecord();
        put32(h, std::uint32_t(88 + records_.size() + eof.size()));
        put32(h, std::uint32_t(count_ + 2));
        put32(h, 16);   // handles, reserved
        put32(h, 0);
        put32(h, 0);
        put32(h, 0);
        for (std::int32_t v : {960, 960, 254, 254})
            put32(h, std::uint32_t(v));
        return h + records_ + eof;
    }

    static void put32(std::string& s, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            s.push_back(char((v >> (8 * i)) & 0xFF));
    }

private:
    static std::string eofRecord()
    {
        std::string r;
        for (std::uint32_t v : {14u, 20u, 0u, 0u, 20u})
            put32(r, v);
        return r;
    }
    std::vector<std::int32_t> header_;
    std::string records_;
    int count_ = 0;
};

// A bottom-up DIB (header, palette, rows) of the given bit count whose
// pixels are the colours (0xRRGGBB) of a 2 x 2 picture, top row first.
// With 1 bit the palette holds the first two colours, and the pixels of the
// second row repeat those of the first.
inline std::string Dib2x2(int bits, const std::uint32_t colours[4])
{
    std::string info;
    EmfWriter::put32(info, 40);
    EmfWriter::put32(info, 2);
    EmfWriter::put32(info, 2);
    info += std::string("\x01\x00", 2) + char(bits) + '\0';
    EmfWriter::put32(info, bits == 16 ? 3 : 0);   // 16 bits: 5-6-5 masks
    for (int i = 0; i < 5; ++i)
        EmfWriter::put32(info, 0);
    if (bits == 16)
        for (std::uint32_t mask : {0xF800u, 0x07E0u, 0x001Fu})
            EmfWriter::put32(info, mask);
    if (bits <= 8) {
        for (int i = 0; i < (1 << bits); ++i) {
            const std::uint32_t c = i < 4 ? colours[i] : 0;
            EmfWriter::put32(info, c);   // blue, green, red, 0 in memory
        }
    }
    std::string pixels;
    const int rowSize = ((2 * bits + 31) / 32) * 4;
    for (int row = 1; row >= 0; --row) {   // the bottom row first
        std::string r(std::size_t(rowSize), '\0');
        for (int x = 0; x < 2; ++x) {
            const int i = row * 2 + x;
            const std::uint32_t c = colours[i];
            const int index = bits <= 8 ? i % (1 << bits) : i;
            const unsigned red = (c >> 16) & 0xFF, green = (c >> 8) & 0xFF, blue = c & 0xFF;
            if (bits <= 8) {
                const int bit = x * bits;
                r[std::size_t(bit / 8)] = char(r[std::size_t(bit / 8)] | (index << (8 - bits - bit % 8)));
            } else if (bits == 16) {
                const unsigned v = (red >> 3) << 11 | (green >> 2) << 5 | (blue >> 3);
                r[std::size_t(2 * x)] = char(v & 0xFF);
                r[std::size_t(2 * x + 1)] = char(v >> 8);
            } else {
                const std::size_t at = std::size_t(x * bits / 8);
                r[at] = char(blue);
                r[at + 1] = char(green);
                r[at + 2] = char(red);
            }
        }
        pixels += r;
    }
    return info + pixels;
}
