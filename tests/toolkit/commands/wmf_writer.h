#pragma once
// A small writer of Windows metafiles for the tests: a placeable header for
// a box in twips, the metafile header, then records of 16-bit words.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

class WmfWriter {
public:
    // The picture's box, in units of which `perInch` make an inch.
    explicit WmfWriter(int width = 1440, int height = 960, int perInch = 1440)
        : width_(width), height_(height), perInch_(perInch)
    {
    }

    // A record of the function with its parameters (16-bit words each).
    WmfWriter& record(std::uint16_t function, std::initializer_list<int> words)
    {
        return record(function, std::vector<int>(words));
    }
    // The same with the words given, then bytes (a bitmap, padded to a word).
    WmfWriter& record(std::uint16_t function, const std::vector<int>& given, std::string bytes = "")
    {
        std::vector<int> words = given;
        if (bytes.size() % 2)
            bytes.push_back('\0');
        for (std::size_t i = 0; i < bytes.size(); i += 2)
            words.push_back(std::uint8_t(bytes[i]) | std::uint8_t(bytes[i + 1]) << 8);
        std::string r;
        put32(r, std::uint32_t(3 + words.size()));
        put16(r, function);
        for (int w : words)
            put16(r, std::uint16_t(w));
        records_ += r;
        if (3 + words.size() > largest_)
            largest_ = 3 + words.size();
        return *this;
    }
    // The two words of a colour 0x00BBGGRR.
    static int low(std::uint32_t c) { return int(c & 0xFFFF); }
    static int high(std::uint32_t c) { return int(c >> 16); }

    // Without the placeable header: the metafile header and the records.
    std::string unplaced() const { return bytes().substr(22); }

    std::string bytes() const
    {
        std::string placeable;
        put32(placeable, 0x9AC6CDD7u);
        put16(placeable, 0);
        for (int v : {0, 0, width_, height_})
            put16(placeable, std::uint16_t(v));
        put16(placeable, std::uint16_t(perInch_));
        put32(placeable, 0);
        std::uint16_t sum = 0;
        for (std::size_t i = 0; i < 20; i += 2)
            sum ^= std::uint16_t(std::uint8_t(placeable[i]) | std::uint8_t(placeable[i + 1]) << 8);
        put16(placeable, sum);
        const std::string end("\x03\0\0\0\0\0", 6);   // EOF
        std::string header;
        put16(header, 1);   // in memory
        put16(header, 9);   // header words
        put16(header, 0x0300);
        put32(header, std::uint32_t(9 + (records_.size() + end.size()) / 2));
        put16(header, 8);   // objects
        put32(header, std::uint32_t(largest_));
        put16(header, 0);
        return placeable + header + records_ + end;
    }

private:
    static void put16(std::string& s, std::uint16_t v)
    {
        s.push_back(char(v & 0xFF));
        s.push_back(char(v >> 8));
    }
    static void put32(std::string& s, std::uint32_t v)
    {
        put16(s, std::uint16_t(v & 0xFFFF));
        put16(s, std::uint16_t(v >> 16));
    }
    int width_, height_, perInch_;
    std::string records_;
    std::size_t largest_ = 3;
};
