#pragma once
// One-page PDF files made from a content stream, checked by qpdf and drawn by
// poppler's pdftoppm, so that tests can look at the pixels of what the
// drawing routines write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/toolkit/commands/program_fixture.h"
#include "tests/toolkit/core/pdf_fixtures.h"

namespace probe {

// A gray raster as pdftoppm writes it (binary PGM), rows from the top.
struct Gray {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
    // The pixel at (x, y) from the top-left corner; 255 outside.
    int at(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return 255;
        return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
    // The darkest pixel of the square of side 2r + 1 around (x, y).
    int darkest(int x, int y, int r = 1) const
    {
        int best = 255;
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx)
                best = std::min(best, at(x + dx, y + dy));
        return best;
    }
    int darkCount() const
    {
        int n = 0;
        for (unsigned char p : pixels)
            n += p < 128;
        return n;
    }
};

inline Gray readPgm(const std::string& bytes)
{
    Gray g;
    std::size_t pos = 0;
    auto token = [&]() {
        while (pos < bytes.size() && (std::isspace(static_cast<unsigned char>(bytes[pos])) || bytes[pos] == '#')) {
            if (bytes[pos] == '#')
                while (pos < bytes.size() && bytes[pos] != '\n')
                    ++pos;
            else
                ++pos;
        }
        std::string t;
        while (pos < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[pos])))
            t += bytes[pos++];
        return t;
    };
    if (token() != "P5")
        return g;
    g.width = std::atoi(token().c_str());
    g.height = std::atoi(token().c_str());
    token();   // maximum value
    ++pos;
    if (pos + std::size_t(g.width) * std::size_t(g.height) > bytes.size())
        return Gray{};
    g.pixels.assign(bytes.begin() + std::ptrdiff_t(pos),
                    bytes.begin() + std::ptrdiff_t(pos + std::size_t(g.width) * std::size_t(g.height)));
    return g;
}

// A one-page file: the page's box, rotation and content; extra objects
// (numbered from 5) and page resources may be added.
inline std::string pagePdf(const std::string& content, int rotate = 0, const std::string& mediaBox = "0 0 400 300",
                           const std::string& resources = "", const std::vector<std::string>& extra = {})
{
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [" + mediaBox + "] /Rotate " + std::to_string(rotate) +
            " /Contents 4 0 R /Resources << " + resources + " >> >>",
        fixtures::streamObject("", content),
    };
    bodies.insert(bodies.end(), extra.begin(), extra.end());
    return fixtures::classicPdf(bodies, "");
}

// Writes the file, checks it with qpdf and draws it at 72 dpi (one pixel per
// point); poppler must not complain about the file.
inline Gray render(const fixtures::TempDir& dir, const std::string& pdf, const std::string& name = "probe")
{
    const std::string path = dir / (name + ".pdf");
    fixtures::writeFile(path, pdf);
    EXPECT_TRUE(QpdfCheck(path)) << path;
    const ChildRun r = RunProgram({"/usr/bin/pdftoppm", "-gray", "-r", "72", "-singlefile", path, dir / name});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("Syntax Error"), std::string::npos) << r.output;
    return readPgm(fixtures::readFile(dir / (name + ".pgm")));
}

} // namespace probe
