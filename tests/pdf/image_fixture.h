#pragma once
// Image fixtures made at test time with ImageMagick, libtiff's tools and
// jpegtran, byte edits of JPEG segments, and the outside readers of the
// stamped output (pdfimages, qpdf).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_doc_fixture.h"
#include "pdf/resources/zent_image.h"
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

// The decoded data of object n as qpdf filters it; mutool decodes the run
// length data that qpdf leaves alone.
inline std::string filteredStream(const std::string& pdf, int object) {
    std::string out;
    if (run({"qpdf", "--show-object=" + std::to_string(object), "--filtered-stream-data", pdf}, &out) == 0) return out;
    run({"mutool", "show", "-b", pdf, std::to_string(object)}, &out);
    return out;
}

} // namespace imagetest

namespace imagetest {

// Deterministic samples: w x h pixels of n components.
inline std::string samples(int w, int h, int n, int seed = 1) {
    std::string s(static_cast<std::size_t>(w) * h * n, '\0');
    unsigned v = static_cast<unsigned>(seed) * 2654435761u;
    for (char& c : s) {
        v = v * 1103515245u + 12345u;
        c = static_cast<char>((v >> 16) & 0xFF);
    }
    return s;
}

// The image XObjects of a stamped file: object number and dictionary text,
// in file order.
struct XObject {
    int number = 0;
    std::string dict;
};

inline std::vector<XObject> imageXObjects(const std::string& pdf) {
    std::vector<XObject> found;
    const std::string key = " 0 obj\n <</Width ";
    for (std::size_t p = pdf.find(key); p != std::string::npos; p = pdf.find(key, p + 1)) {
        std::size_t start = pdf.rfind('\n', p);
        start = start == std::string::npos ? 0 : start + 1;
        XObject x;
        x.number = std::atoi(pdf.c_str() + start);
        std::size_t end = pdf.find(">>\nstream\n", p);
        x.dict = pdf.substr(p + 7, end == std::string::npos ? std::string::npos : end + 2 - p - 7);
        found.push_back(x);
    }
    return found;
}

// Stamps a one-page document (200 x 300, the given content) with the
// image at the centre; returns the stamped file's path.
inline std::string stampOnePage(const stamptest::TempDir& dir, const std::string& image,
                                const std::string& content = "", const std::string& name = "one.pdf") {
    stamptest::PageSpec page;
    page.content = content;
    const std::string path = dir.file(name);
    writeFile(path, stamptest::simpleDocument({page}).build());
    int h = ZentOpenStamp(path.c_str());
    EXPECT_GT(h, 0);
    if (h <= 0) return path;
    ZentAddImageStamp(h, -9, -9, 0, 0, image.c_str(), 0, 0, 0, 0, 100, 100, 0, nullptr, 0);
    ZentCloseStamp(h);
    std::string out;
    EXPECT_TRUE(stamptest::qpdfCheck(path, &out)) << out;
    return path;
}

} // namespace imagetest

namespace imagetest {

// Opens an image on a fresh captured document: the open's result, what was
// written, and a copy of the slot while it is in use.
struct OpenedImage {
    int result = -1;
    std::string out;
    ZentImageSlot slot;
};

inline OpenedImage openImage(const char* type, const std::string& path, const char* option = "", int value = 0,
                             int sourceObjects = 0) {
    enginetest::CapturedDoc d;
    d.ctx->sourceObjectCount = sourceObjects;
    OpenedImage o;
    o.result = zentOpenImageFile(d.ctx, type, path.c_str(), option, value);
    if (o.result >= 0) o.slot = d.ctx->imageSlots[static_cast<std::size_t>(o.result)];
    o.out = d.all();
    return o;
}

} // namespace imagetest
