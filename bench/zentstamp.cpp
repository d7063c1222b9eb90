// zentstamp: stamps one PDF file through the engine's public entry points,
// for benchmarks and for trying the engine by hand.
//
//   zentstamp FILE [--pages first,count] [--line anchor,shiftX,shiftY,rotate,width,colour,layer,byW,byH]...
//             [--image IMAGE anchor,shiftX,shiftY,rotate,layer,widthPercent,heightPercent]...
//
// anchor is a position code from -1 to -9; colour a Windows colour value
// (red in the low byte; 0x prefix for hexadecimal); byW and byH the line's
// length in per cent of the page width or height.  --pages may stand before
// any --line and applies to the stamps after it.  The file is changed in
// place (an incremental update is appended).  The exit code is 0 when every
// stamp was taken and the update was appended, else 1 (2 for bad arguments).
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/zent.h"

namespace {

bool parseInt(std::string_view s, int& out) {
    int base = 10;
    bool negative = false;
    if (!s.empty() && s[0] == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    long long v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || s.empty())
        return false;
    v = negative ? -v : v;
    if (v < INT32_MIN || v > 0xFFFFFFFFLL)
        return false;
    out = static_cast<int>(static_cast<unsigned>(v & 0xFFFFFFFF));
    return true;
}

bool parseList(const char* text, std::size_t count, std::vector<int>& out) {
    out.clear();
    std::string_view s(text);
    while (true) {
        const std::size_t comma = s.find(',');
        int v = 0;
        if (!parseInt(s.substr(0, comma), v))
            return false;
        out.push_back(v);
        if (comma == std::string_view::npos)
            break;
        s.remove_prefix(comma + 1);
    }
    return out.size() == count;
}

int usage() {
    std::fprintf(stderr,
                 "usage: zentstamp FILE [--pages first,count] "
                 "[--line anchor,shiftX,shiftY,rotate,width,colour,layer,byW,byH]... "
                 "[--image IMAGE anchor,shiftX,shiftY,rotate,layer,widthPercent,heightPercent]...\n");
    return 2;
}

struct Action {
    bool isLine;
    std::vector<int> values;
    const char* image = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    const char* file = argv[1];
    std::vector<Action> actions;
    for (int i = 2; i < argc; ++i) {
        const bool line = std::strcmp(argv[i], "--line") == 0;
        const bool pages = std::strcmp(argv[i], "--pages") == 0;
        const bool image = std::strcmp(argv[i], "--image") == 0;
        if ((!line && !pages && !image) || i + (image ? 2 : 1) >= argc)
            return usage();
        Action a{line, {}};
        if (image)
            a.image = argv[++i];
        if (!parseList(argv[++i], line ? 9 : image ? 7 : 2, a.values)) {
            std::fprintf(stderr, "zentstamp: bad values: %s\n", argv[i]);
            return 2;
        }
        actions.push_back(std::move(a));
    }

    const int handle = ZentOpenStamp(file);
    if (handle <= 0) {
        std::fprintf(stderr, "zentstamp: cannot open %s (%d)\n", file, handle);
        return 1;
    }
    ZentSetOption(handle, ZentOptSourceName, 0, 0, file, nullptr);
    int failed = 0;
    for (const Action& a : actions) {
        const std::vector<int>& v = a.values;
        if (a.image) {
            if (ZentAddImageStamp(handle, v[0], v[0], 0, 0, a.image, v[1], v[2], v[3], v[4], v[5], v[6], 0,
                                  nullptr, 0) != 1) {
                std::fprintf(stderr, "zentstamp: image stamp refused\n");
                ++failed;
            }
            continue;
        }
        if (!a.isLine) {
            ZentSetOption(handle, ZentOptStampPageRange, v[0], v[1], nullptr, nullptr);
            continue;
        }
        if (ZentAddLineStamp(handle, v[0], v[0], v[0], v[0], v[4], v[5], v[1], v[2], v[3], v[6],
                             v[7], v[8]) != 1) {
            std::fprintf(stderr, "zentstamp: line stamp refused\n");
            ++failed;
        }
    }
    ZentCloseStamp(handle);
    if (!ZentLastCloseAppended()) {
        std::fprintf(stderr, "zentstamp: the update could not be written to %s; the file is as it was\n",
                     file);
        return 1;
    }
    return failed ? 1 : 0;
}
