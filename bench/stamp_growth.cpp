// stamp_growth: stamps one file over and over through the engine's public
// entry points and shows how the file and the time per stamp grow.
//
//   stamp_growth [--pages N] [--counts 100,1000,4000] [--dir FOLDER]
//
// Writes a file of N pages (10 by default), then runs one open, one line
// stamp on every page and one close per stamp, up to the largest count; at
// each count it prints the file's size, the mean time per stamp since the
// previous count, the time and size of the last stamp, and how many updates
// so far held no stamp at all (no stream: no page was stamped).  The file is
// removed at the end.  Build it without sanitizers for figures worth
// comparing:
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release
//   cmake --build build/bench --target stamp_growth
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pdf/zent.h"

namespace {

// A document of `pages` pages, each with a short text content stream.
std::string makeDocument(int pages) {
    std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    auto object = [&](const std::string& body) {
        offsets.push_back(out.size());
        out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    std::string kids;
    for (int p = 0; p < pages; ++p)
        kids += std::to_string(4 + 2 * p) + " 0 R ";
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int p = 0; p < pages; ++p) {
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
               "/Contents " + std::to_string(5 + 2 * p) + " 0 R >>");
        const std::string text = "BT /F1 24 Tf 72 700 Td (Page " + std::to_string(p + 1) + ") Tj ET";
        object("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream");
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t off : offsets) {
        char row[24];
        std::snprintf(row, sizeof row, "%010zu 00000 n \n", off);
        out += row;
    }
    out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// True when the file's bytes from offset on hold a stream.
bool holdsStream(const std::string& path, long long offset) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    bool found = false;
    std::string carry;
    if (fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0) {
        std::vector<char> buf(1 << 20);
        std::size_t n;
        while (!found && (n = std::fread(buf.data(), 1, buf.size(), f)) > 0) {
            carry.append(buf.data(), n);
            found = carry.find("stream\n") != std::string::npos;
            carry.erase(0, carry.size() > 8 ? carry.size() - 8 : 0);
        }
    }
    std::fclose(f);
    return found;
}

long long fileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

int usage() {
    std::fprintf(stderr, "usage: stamp_growth [--pages N] [--counts 100,1000,4000] [--dir FOLDER]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int pages = 10;
    std::vector<int> counts = {100, 1000, 4000};
    std::string dir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    for (int i = 1; i < argc; ++i) {
        if (i + 1 >= argc)
            return usage();
        if (std::strcmp(argv[i], "--pages") == 0) {
            pages = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--counts") == 0) {
            counts.clear();
            for (const char* p = argv[++i]; *p;) {
                counts.push_back(std::atoi(p));
                p = std::strchr(p, ',');
                if (!p)
                    break;
                ++p;
            }
        } else if (std::strcmp(argv[i], "--dir") == 0) {
            dir = argv[++i];
        } else {
            return usage();
        }
    }
    std::sort(counts.begin(), counts.end());
    if (pages < 1 || counts.empty() || counts.front() < 1)
        return usage();

    // The engine's settings go to a folder of the run's own.
    const std::string home = dir + "/stamp_growth_home_" + std::to_string(getpid());
    mkdir(home.c_str(), 0700);
    setenv("PELORIN_HOME", home.c_str(), 1);
    const std::string path = dir + "/stamp_growth_" + std::to_string(getpid()) + ".pdf";
    {
        const std::string doc = makeDocument(pages);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(doc.data(), 1, doc.size(), f) != doc.size() || std::fclose(f) != 0) {
            std::fprintf(stderr, "stamp_growth: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    std::printf("%d pages, %lld bytes\n", pages, fileSize(path));
    std::printf("%8s %14s %16s %16s %14s %12s\n", "stamps", "file bytes", "ms/stamp (mean)", "ms (last stamp)",
                "bytes (last)", "unstamped");

    using Clock = std::chrono::steady_clock;
    int done = 0;
    int unstamped = 0;
    int status = 0;
    double intervalMs = 0;
    for (int target : counts) {
        intervalMs = 0;
        const int first = done;
        double lastMs = 0;
        long long lastBytes = 0;
        while (done < target) {
            const long long before = fileSize(path);
            const auto start = Clock::now();
            const int h = ZentOpenStamp(path.c_str());
            if (h <= 0) {
                std::fprintf(stderr, "stamp_growth: open %d failed (%d)\n", done + 1, h);
                status = 1;
                break;
            }
            ZentAddLineStamp(h, -9, -9, -9, -9, 2, 0xFF, 0, 0, 0, 0, 50, 0);
            ZentCloseStamp(h);
            lastMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            if (!ZentLastCloseAppended()) {
                std::fprintf(stderr, "stamp_growth: stamp %d appended nothing\n", done + 1);
                status = 1;
                break;
            }
            intervalMs += lastMs;
            lastBytes = fileSize(path) - before;
            if (!holdsStream(path, before))
                ++unstamped;
            ++done;
        }
        if (status != 0)
            break;
        std::printf("%8d %14lld %16.2f %16.2f %14lld %12d\n", done, fileSize(path), intervalMs / (done - first),
                    lastMs, lastBytes, unstamped);
        std::fflush(stdout);
    }
    unlink(path.c_str());
    unlink((home + "/config.ini").c_str());
    rmdir(home.c_str());
    return status;
}
