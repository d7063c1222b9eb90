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
// stamp was taken and drawn and the update was appended, else 1 (2 for bad
// arguments); a file with a stamp that was refused or could not be drawn is
// left as it was.
//
// Text stamps, links, further files and the Bates counter:
//   --text anchor,shiftX,shiftY,rotate,colour,alignment,layer,outline,size FONT TEXT
//   --link action,number TARGET   the link of the next text or image stamp
//   --file PATH                   a further file stamped with the same stamps
//   --bates N                     the Bates counter at the start of the run
// FONT and TEXT are UTF-8; they reach the engine in Windows-1252, or in GBK
// when the font name is not plain ASCII (a Chinese face name).  The files are
// stamped in turn, so Bates numbers run on from one file to the next.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/zent.h"
#include "platform/text.h"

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
    bool isLine = false;
    std::vector<int> values;
    const char* image = nullptr;
    bool isText = false;
    std::string font, text;  // in the engine's code page
    int linkAction = 0, linkNumber = 0;
    std::string linkTarget;
    const char* link() const { return linkTarget.empty() ? nullptr : linkTarget.c_str(); }
};

bool plainAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// One file stamped with the actions: 0 when every stamp was taken and the
// update was appended, else 1.
int stampFile(const char* file, const std::vector<Action>& actions) {
    const int handle = ZentOpenStamp(file);
    if (handle <= 0) {
        std::fprintf(stderr, "zentstamp: cannot open %s (%d)\n", file, handle);
        return 1;
    }
    ZentSetOption(handle, ZentOptSourceName, 0, 0, file, nullptr);
    int failed = 0;
    for (const Action& a : actions) {
        const std::vector<int>& v = a.values;
        if (a.isText) {
            if (ZentAddTextStamp(handle, v[0], v[0], 0, 0, a.text.c_str(), v[4], v[5], v[1], v[2], v[3], v[6],
                                 v[7], 0, a.font.c_str(), v[8], a.linkAction, a.link(), a.linkNumber) != 1) {
                std::fprintf(stderr, "zentstamp: text stamp refused\n");
                ++failed;
            }
            continue;
        }
        if (a.image) {
            if (ZentAddImageStamp(handle, v[0], v[0], 0, 0, a.image, v[1], v[2], v[3], v[4], v[5], v[6],
                                  a.linkAction, a.link(), a.linkNumber) != 1) {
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
    // A refused stamp fails the file before anything was drawn: it is left
    // as it was.
    if (failed) {
        ZentDiscardStamp(handle);
        std::fprintf(stderr, "zentstamp: nothing was written to %s; the file is as it was\n", file);
        return 1;
    }
    ZentCloseStamp(handle);
    const int appended = ZentLastCloseAppended();
    if (appended == -1) {
        std::fprintf(stderr, "zentstamp: a stamp could not be drawn; nothing was written to %s\n", file);
        return 1;
    }
    if (appended != 1) {
        std::fprintf(stderr, "zentstamp: the update could not be written to %s; the file is as it was\n",
                     file);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    const char* file = argv[1];
    std::vector<Action> actions;
    std::vector<const char*> moreFiles;
    int linkAction = 0, linkNumber = 0;
    std::string linkTarget;
    auto takeLink = [&](Action& a) {
        a.linkAction = linkAction;
        a.linkNumber = linkNumber;
        a.linkTarget = linkTarget;
        linkAction = linkNumber = 0;
        linkTarget.clear();
    };
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--file") == 0 && i + 1 < argc) {
            moreFiles.push_back(argv[++i]);
            continue;
        }
        if (std::strcmp(argv[i], "--bates") == 0 && i + 1 < argc) {
            int start = 0;
            if (!parseInt(argv[++i], start)) return usage();
            ZentSetOption(0, ZentOptBatesStart, start, 0, nullptr, nullptr);
            continue;
        }
        if (std::strcmp(argv[i], "--link") == 0 && i + 2 < argc) {
            std::vector<int> v;
            if (!parseList(argv[i + 1], 2, v)) return usage();
            linkAction = v[0];
            linkNumber = v[1];
            linkTarget = platform::utf8ToCp1252(argv[i + 2]);
            i += 2;
            continue;
        }
        if (std::strcmp(argv[i], "--text") == 0 && i + 3 < argc) {
            Action a;
            a.isText = true;
            if (!parseList(argv[i + 1], 9, a.values)) {
                std::fprintf(stderr, "zentstamp: bad values: %s\n", argv[i + 1]);
                return 2;
            }
            const std::string font = argv[i + 2];
            const bool gbk = !plainAscii(font);
            a.font = gbk ? platform::utf8ToGbk(font) : font;
            a.text = gbk ? platform::utf8ToGbk(argv[i + 3]) : platform::utf8ToCp1252(argv[i + 3]);
            takeLink(a);
            actions.push_back(std::move(a));
            i += 3;
            continue;
        }
        const bool line = std::strcmp(argv[i], "--line") == 0;
        const bool pages = std::strcmp(argv[i], "--pages") == 0;
        const bool image = std::strcmp(argv[i], "--image") == 0;
        if ((!line && !pages && !image) || i + (image ? 2 : 1) >= argc)
            return usage();
        Action a;
        a.isLine = line;
        if (image) {
            a.image = argv[++i];
            takeLink(a);
        }
        if (!parseList(argv[++i], line ? 9 : image ? 7 : 2, a.values)) {
            std::fprintf(stderr, "zentstamp: bad values: %s\n", argv[i]);
            return 2;
        }
        actions.push_back(std::move(a));
    }

    int result = stampFile(file, actions);
    for (const char* more : moreFiles)
        result |= stampFile(more, actions);
    return result;
}
