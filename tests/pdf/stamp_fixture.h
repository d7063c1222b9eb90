#pragma once
// Helpers for the stamping tests: small PDF files written at test time with
// correct cross-reference offsets, hand-made incremental updates, temporary
// folders, and the outside tools (qpdf, pdftoppm) run as children.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pdf/zent.h"
#include "platform/process.h"

extern char** environ;

namespace stamptest {

// The engine's settings (its debug-log switch) go to a folder of the test's
// own, never to the user's.
inline const bool kPrivateHome = [] {
    std::string home = std::string("/tmp/zentstamp-home-") + std::to_string(getpid());
    mkdir(home.c_str(), 0700);
    setenv("PELORIN_HOME", home.c_str(), 1);
    return true;
}();

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

// A fresh folder, removed with its files at the end of the test.
struct TempDir {
    std::string path;
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/zentstamp-XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data())) path = buf.data();
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// Runs a program (argument vector, no shell, looked up along PATH) with
// this process's environment; returns its exit status (-1 when it could not
// be started or was killed) and collects its standard output and error.
inline int run(const std::vector<std::string>& args, std::string* output = nullptr) {
    platform::ChildSpec spec;
    spec.argv = args;
    for (char** e = environ; e && *e; ++e) spec.env.emplace_back(*e);
    spec.pollPauseMs = 1;
    std::string out;
    spec.onOutput = [&out](std::string_view chunk) { out.append(chunk); };
    const platform::ChildResult r = platform::runChild(spec);
    if (!r.started) return -1;
    if (output) *output = out;
    return r.exited ? r.exitCode : -1;
}

// qpdf --check passes without errors or warnings.
inline bool qpdfCheck(const std::string& path, std::string* output = nullptr) {
    std::string out;
    int rc = run({"qpdf", "--check", path}, &out);
    if (output) *output = out;
    return rc == 0;
}

// ---- building PDF files ---------------------------------------------------

// Objects by number (bodies without "n 0 obj" and "endobj"), written in
// number order with one classic cross-reference table.
struct PdfBuilder {
    std::string header = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::map<int, std::string> objects;
    std::string trailerExtra;   // e.g. "/Info 9 0 R"
    int root = 1;
    std::map<int, std::string> headers;  // spelt otherwise than "n 0 obj\n"

    std::string build() const {
        std::string out = header;
        int size = objects.empty() ? 1 : objects.rbegin()->first + 1;
        std::vector<long long> offsets(static_cast<std::size_t>(size), -1);
        for (const auto& [n, body] : objects) {
            offsets[static_cast<std::size_t>(n)] = static_cast<long long>(out.size());
            const auto spelt = headers.find(n);
            out += (spelt != headers.end() ? spelt->second : std::to_string(n) + " 0 obj\n") + body + "\nendobj\n";
        }
        long long xref = static_cast<long long>(out.size());
        out += "xref\n0 " + std::to_string(size) + "\n";
        for (int i = 0; i < size; ++i) {
            char row[32];
            if (i == 0 || offsets[static_cast<std::size_t>(i)] < 0)
                std::snprintf(row, sizeof row, "%010d %05d f \n", 0, i == 0 ? 65535 : 0);
            else
                std::snprintf(row, sizeof row, "%010lld 00000 n \n", offsets[static_cast<std::size_t>(i)]);
            out += row;
        }
        out += "trailer\n<< /Size " + std::to_string(size) + " /Root " + std::to_string(root) + " 0 R " +
               trailerExtra + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return out;
    }
};

// The value after the last "startxref".
inline long long lastStartxref(const std::string& pdf) {
    std::size_t at = pdf.rfind("startxref");
    return at == std::string::npos ? 0 : std::atoll(pdf.c_str() + at + 9);
}

// Appends an incremental update that replaces or adds the given objects.
inline std::string appendUpdate(const std::string& base, const std::map<int, std::string>& objects, int size,
                                int root = 1, const std::string& trailerExtra = "") {
    std::string out = base;
    std::map<int, long long> offsets;
    for (const auto& [n, body] : objects) {
        offsets[n] = static_cast<long long>(out.size());
        out += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
    }
    long long xref = static_cast<long long>(out.size());
    out += "xref\n";
    for (const auto& [n, off] : offsets) {
        char row[32];
        std::snprintf(row, sizeof row, "%010lld 00000 n \n", off);
        out += std::to_string(n) + " 1\n" + row;
    }
    out += "trailer\n<< /Size " + std::to_string(size) + " /Root " + std::to_string(root) + " 0 R /Prev " +
           std::to_string(lastStartxref(base)) + " " + trailerExtra + " >>\nstartxref\n" + std::to_string(xref) +
           "\n%%EOF\n";
    return out;
}

inline std::string streamObject(const std::string& data) {
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// One page description for simpleDocument.
struct PageSpec {
    std::string box = "/MediaBox [0 0 200 300]";   // the page's own box keys
    std::string extra;                           // further keys (/Rotate ...)
    std::string content;                         // page content operators
};

// A document of the given pages under one /Pages node: catalog 1, pages 2,
// then for each page its page object and its content stream.
inline PdfBuilder simpleDocument(const std::vector<PageSpec>& pages, const std::string& pagesExtra = "") {
    PdfBuilder b;
    std::string kids;
    int n = 3;
    for (const PageSpec& p : pages) {
        kids += std::to_string(n) + " 0 R ";
        b.objects[n] = "<< /Type /Page /Parent 2 0 R " + p.box + " " + p.extra +
                       " /Resources << >> /Contents " + std::to_string(n + 1) + " 0 R >>";
        b.objects[n + 1] = streamObject(p.content);
        n += 2;
    }
    b.objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
    b.objects[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " " +
                   pagesExtra + " >>";
    return b;
}

// The pages of the placement table: every rotation, on a plain media box and
// on a crop box whose origin is not zero.
struct PageVariant {
    std::string box;
    int rotate;
    int W, H;   // the page as displayed
};

inline std::vector<PageVariant> pageVariants() {
    std::vector<PageVariant> v;
    for (int r : {0, 90, 180, 270}) {
        bool swap = r == 90 || r == 270;
        v.push_back({"/MediaBox [0 0 200 300]", r, swap ? 300 : 200, swap ? 200 : 300});
        v.push_back({"/MediaBox [0 0 300 360] /CropBox [30 40 230 290]", r, swap ? 250 : 200, swap ? 200 : 250});
    }
    // What shows is the crop box within the media box; corners may be
    // given the wrong way round.
    for (int r : {0, 90}) {
        bool swap = r == 90;
        v.push_back({"/MediaBox [0 0 300 360] /CropBox [-30 -40 330 400]", r, swap ? 360 : 300, swap ? 300 : 360});
        v.push_back({"/MediaBox [0 0 300 360] /CropBox [100 60 400 400]", r, swap ? 300 : 200, swap ? 200 : 300});
        v.push_back({"/MediaBox [300 360 0 0]", r, swap ? 360 : 300, swap ? 300 : 360});
        v.push_back({"/MediaBox [0 0 300 360] /CropBox [230 290 30 40]", r, swap ? 250 : 200, swap ? 200 : 250});
    }
    return v;
}

inline PdfBuilder variantDocument() {
    std::vector<PageSpec> pages;
    for (const PageVariant& pv : pageVariants())
        pages.push_back({pv.box, "/Rotate " + std::to_string(pv.rotate), ""});
    return simpleDocument(pages);
}

// ---- rendering ------------------------------------------------------------

struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* at(int x, int y) const {
        return &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3];
    }
};

// Renders one page (1-based) at 72 dots per inch: one pixel per point of
// the page as displayed.
inline Image readPpm(const std::string& path) {
    Image img;
    std::string data = readFile(path);
    std::istringstream in(data);
    std::string magic;
    int maxval = 0;
    in >> magic >> img.width >> img.height >> maxval;
    in.get();
    if (magic != "P6" || maxval != 255) return Image{};
    std::size_t count = static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height) * 3;
    img.rgb.resize(count);
    in.read(reinterpret_cast<char*>(img.rgb.data()), static_cast<std::streamsize>(count));
    return img;
}

inline Image renderPage(const std::string& pdf, int page, const std::string& dir) {
    std::string prefix = dir + "/render" + std::to_string(page);
    std::string p = std::to_string(page);
    if (run({"pdftoppm", "-r", "72", "-cropbox", "-f", p, "-l", p, "-singlefile", pdf, prefix}) != 0) return Image{};
    return readPpm(prefix + ".ppm");
}

// Renders the first `pages` pages in one run.
inline std::vector<Image> renderPages(const std::string& pdf, int pages, const std::string& dir) {
    std::vector<Image> images(static_cast<std::size_t>(pages));
    const std::string prefix = dir + "/pages";
    if (run({"pdftoppm", "-r", "72", "-cropbox", "-l", std::to_string(pages), pdf, prefix}) != 0) return images;
    const int digits = static_cast<int>(std::to_string(pages).size());
    for (int i = 0; i < pages; ++i) {
        std::string n = std::to_string(i + 1);
        images[static_cast<std::size_t>(i)] =
            readPpm(prefix + "-" + std::string(static_cast<std::size_t>(std::max(0, digits - static_cast<int>(n.size()))), '0') + n + ".ppm");
    }
    return images;
}

struct Box {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;   // inclusive pixel bounds; empty when x1 < x0
    bool empty() const { return x1 < x0; }
};

inline Box boundingBox(const Image& img, const std::function<bool(const unsigned char*)>& match) {
    Box b{img.width, img.height, -1, -1};
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (match(img.at(x, y))) {
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x);
                b.y1 = std::max(b.y1, y);
            }
    if (b.x1 < 0) return Box{};
    return b;
}

inline bool isDark(const unsigned char* p) { return p[0] < 128 && p[1] < 128 && p[2] < 128; }

// ---- stamping -------------------------------------------------------------

struct LineStamp {
    int anchor = -1;
    int width = 6;
    int colour = 0;   // 0 becomes near-black
    int shiftX = 0, shiftY = 0;
    int rotate = 0;
    int layer = 0;
    int widthPercent = 50;
    int heightPercent = 0;
    int rangeFirst = 0, rangeCount = 0;
};

// Stamps path in place with the given line stamps; false when it cannot be
// opened.
inline bool stamp(const std::string& path, const std::vector<LineStamp>& stamps) {
    int h = ZentOpenStamp(path.c_str());
    if (h <= 0) return false;
    ZentSetOption(h, 201, 0, 0, path.c_str(), nullptr);
    for (const LineStamp& s : stamps) {
        ZentSetOption(h, 131, s.rangeFirst, s.rangeCount, nullptr, nullptr);
        EXPECT_EQ(1, ZentAddLineStamp(h, s.anchor, s.anchor, s.anchor, s.anchor, s.width, s.colour, s.shiftX,
                                      s.shiftY, s.rotate, s.layer, s.widthPercent, s.heightPercent));
    }
    ZentCloseStamp(h);
    return true;
}

} // namespace stamptest
