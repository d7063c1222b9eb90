#pragma once
// Image fixtures made at test time with ImageMagick, libtiff's tools and
// jpegtran, byte edits of JPEG segments, and the outside readers of the
// stamped output (pdfimages, qpdf).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stamp_fixture.h"

namespace imagetest {

using stamptest::readFile;
using stamptest::run;
using stamptest::writeFile;

// Runs a tool that writes `path`; the test fails when it cannot.
inline std::string make(const std::vector<std::string>& args, const std::string& path) {
    std::string out;
    int rc = run(args, &out);
    EXPECT_EQ(0, rc) << args[0] << " failed: " << out;
    return path;
}

// convert <args...> path
inline std::string convert(const std::string& path, std::vector<std::string> args) {
    args.insert(args.begin(), "convert");
    args.push_back(path);
    return make(args, path);
}

// A w x h image whose top half is red and bottom half blue.
inline std::string twoBands(const std::string& path, int w, int h, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"-size", std::to_string(w) + "x" + std::to_string(h / 2), "xc:#FF0000",
                                     "-size", std::to_string(w) + "x" + std::to_string(h - h / 2), "xc:#0000FF",
                                     "-append"};
    args.insert(args.end(), extra.begin(), extra.end());
    return convert(path, args);
}

// Offset of the first JPEG segment with this marker, npos when none.
inline std::size_t findSegment(const std::string& jpeg, unsigned char marker) {
    std::size_t p = 2;
    while (p + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[p]) == 0xFF) {
        unsigned char m = static_cast<unsigned char>(jpeg[p + 1]);
        if (m == marker) return p;
        if (m == 0xDA) break;
        std::size_t len = static_cast<unsigned char>(jpeg[p + 2]) << 8 | static_cast<unsigned char>(jpeg[p + 3]);
        p += 2 + len;
    }
    return std::string::npos;
}

inline std::string cutSegment(std::string jpeg, unsigned char marker) {
    std::size_t p = findSegment(jpeg, marker);
    if (p == std::string::npos) return jpeg;
    std::size_t len = static_cast<unsigned char>(jpeg[p + 2]) << 8 | static_cast<unsigned char>(jpeg[p + 3]);
    return jpeg.erase(p, 2 + len);
}

// Rows of `pdfimages -list`, header lines dropped, split at blanks.
inline std::vector<std::vector<std::string>> imageList(const std::string& pdf) {
    std::string out;
    run({"pdfimages", "-list", pdf}, &out);
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(out);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        if (n++ < 2) continue;
        std::istringstream words(line);
        std::vector<std::string> row;
        std::string w;
        while (words >> w) row.push_back(w);
        if (!row.empty()) rows.push_back(row);
    }
    return rows;
}

// The decoded data of object n as qpdf filters it.
inline std::string filteredStream(const std::string& pdf, int object) {
    std::string out;
    run({"qpdf", "--show-object=" + std::to_string(object), "--filtered-stream-data", pdf}, &out);
    return out;
}

} // namespace imagetest
