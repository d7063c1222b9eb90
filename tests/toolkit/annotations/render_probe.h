#pragma once
// One-page PDF files made from a content stream, checked by qpdf and drawn by
// poppler's pdftoppm, so that tests can look at the pixels of what the
// drawing routines write.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/toolkit/commands/program_fixture.h"
#include "tests/toolkit/core/pdf_fixtures.h"

namespace probe {

// An RGB raster as pdftoppm writes it (binary PPM), rows from the top.
struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
    // The colour at (x, y) from the top-left corner; white outside.
    std::array<int, 3> rgb(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return {255, 255, 255};
        const std::size_t i = 3 * (std::size_t(y) * std::size_t(width) + std::size_t(x));
        return {pixels[i], pixels[i + 1], pixels[i + 2]};
    }
    // The mean of the three components.
    int at(int x, int y) const
    {
        const auto c = rgb(x, y);
        return (c[0] + c[1] + c[2]) / 3;
    }
    int darkCount() const
    {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                n += at(x, y) < 128;
        return n;
    }
};

// True when the colour is within 60 of each component of the expected one.
inline bool near(const std::array<int, 3>& c, int r, int g, int b)
{
    return std::abs(c[0] - r) < 60 && std::abs(c[1] - g) < 60 && std::abs(c[2] - b) < 60;
}

inline Image readPpm(const std::string& bytes)
{
    Image g;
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
    if (token() != "P6")
        return g;
    g.width = std::atoi(token().c_str());
    g.height = std::atoi(token().c_str());
    token();   // maximum value
    ++pos;
    const std::size_t size = 3 * std::size_t(g.width) * std::size_t(g.height);
    if (pos + size > bytes.size())
        return Image{};
    g.pixels.assign(bytes.begin() + std::ptrdiff_t(pos), bytes.begin() + std::ptrdiff_t(pos + size));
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
inline Image render(const fixtures::TempDir& dir, const std::string& pdf, const std::string& name = "probe")
{
    const std::string path = dir / (name + ".pdf");
    fixtures::writeFile(path, pdf);
    EXPECT_TRUE(QpdfCheck(path)) << path;
    const ChildRun r = RunProgram({"/usr/bin/pdftoppm", "-r", "72", "-singlefile", path, dir / name});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("Syntax Error"), std::string::npos) << r.output;
    return readPpm(fixtures::readFile(dir / (name + ".ppm")));
}

} // namespace probe
