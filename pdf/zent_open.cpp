// Opening a document for stamping, with one repair run of the console
// toolkit for a file that the loader cannot read.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/system.h"
#include "pdf/zent_internal.h"
#include "pdf/zent_load.h"
#include "pdf/zent_reader.h"
#include "pdf/zent_stamp.h"

namespace {

const char* const kSrc = "pdf/main";
const char* const kOpenSrc = "pdf/zent_5";
const std::string_view kFailureText = "Cann't open input file";

// Looks a bare program name up in the folders of PATH.  Only absolute
// folders count: a relative one ("." or an empty entry) would run whatever
// program of that name lies in the working folder.
std::string findInPath(const std::string& name) {
    std::string path = platform::getEnv("PATH");
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(start, end - start);
        if (!dir.empty() && dir[0] == '/') {
            std::string candidate = platform::joinPath(dir, name);
            if (platform::isRegularFile(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return std::string();
}

// ---- reading the file's end -------------------------------------------------

// Reads up to count bytes from offset into out (fewer at the file's end),
// keeping out's storage.
void readInto(int fd, std::int64_t offset, std::int64_t count, std::string& out) {
    out.clear();
    if (offset < 0 || count <= 0) return;
    out.resize(static_cast<std::size_t>(count));
    std::size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
}

std::string readBytes(int fd, std::int64_t offset, std::int64_t count) {
    std::string out;
    readInto(fd, offset, count, out);
    return out;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f'; }

// Position of the last occurrence of token in text, npos when none.
std::size_t lastOf(std::string_view text, std::string_view token) { return text.rfind(token); }

// The reads of the checks of the file's end.  Small reads are served from
// one block of the file held in memory, and the "trailer" keywords of the
// bytes looked at are found once and remembered, so that the many looks of
// a tail of many "startxref" lines at nearby bytes (each one looks at the
// 64 KB before it) read each byte about once.
class EndReader {
public:
    EndReader(int fd, std::int64_t length) : fd_(fd), length_(length) {}

    // Up to count bytes from offset (fewer at the file's end).  The view
    // lasts until the next call.
    std::string_view bytes(std::int64_t offset, std::int64_t count) {
        count = std::min(count, length_ - offset);
        if (offset < 0 || count <= 0) return {};
        const std::int64_t held = static_cast<std::int64_t>(block_.size());
        if (offset >= blockStart_ && offset + count <= blockStart_ + held)
            return std::string_view(block_).substr(static_cast<std::size_t>(offset - blockStart_),
                                                   static_cast<std::size_t>(count));
        // A short look elsewhere (at the section a "startxref" names) leaves
        // the block where the walk over the tail is; the last one is kept.
        if (count <= kShort) {
            if (offset != shortStart_ || shortBytes_.size() < static_cast<std::size_t>(count)) {
                shortStart_ = offset;
                readInto(fd_, offset, kShort, shortBytes_);
            }
            return std::string_view(shortBytes_).substr(0, static_cast<std::size_t>(count));
        }
        if (count > kBlock / 2) {
            readInto(fd_, offset, count, large_);
            return large_;
        }
        // The block is centred on the bytes asked for: the checks walk the
        // tail forwards and backwards.
        blockStart_ = std::max<std::int64_t>(0, offset - (kBlock - count) / 2);
        readInto(fd_, blockStart_, std::min(kBlock, length_ - blockStart_), block_);
        const std::int64_t got = static_cast<std::int64_t>(block_.size());
        if (offset >= blockStart_ + got) return {};
        return std::string_view(block_).substr(static_cast<std::size_t>(offset - blockStart_),
                                               static_cast<std::size_t>(std::min(count, blockStart_ + got - offset)));
    }

    // True when a "trailer" keyword lies whole in [from, to).
    bool trailerIn(std::int64_t from, std::int64_t to) {
        constexpr std::int64_t kWord = 7;
        // The keywords that begin in [from, last) are the ones that fit.
        const std::int64_t last = to - kWord + 1;
        if (from < 0 || last <= from) return false;
        if (scannedFrom_ < scannedTo_ && from <= scannedTo_ && last >= scannedFrom_) {
            if (from < scannedFrom_) scanTrailers(from, scannedFrom_, true);
            if (last > scannedTo_) scanTrailers(scannedTo_, last, false);
        } else {
            trailers_.clear();
            scannedFrom_ = scannedTo_ = from;
            scanTrailers(from, last, false);
        }
        // What was found far from the bytes asked for is let go.
        if (scannedTo_ - scannedFrom_ > kKeep) {
            if (from - scannedFrom_ < scannedTo_ - last) {
                scannedTo_ = std::max(last, scannedFrom_ + kKeep);
                while (!trailers_.empty() && trailers_.back() >= scannedTo_) trailers_.pop_back();
            } else {
                scannedFrom_ = std::min(from, scannedTo_ - kKeep);
                while (!trailers_.empty() && trailers_.front() < scannedFrom_) trailers_.pop_front();
            }
        }
        const auto it = std::lower_bound(trailers_.begin(), trailers_.end(), from);
        return it != trailers_.end() && *it < last;
    }

private:
    static constexpr std::int64_t kBlock = std::int64_t{1} << 20;
    static constexpr std::int64_t kShort = 64;
    static constexpr std::int64_t kKeep = std::int64_t{4} << 20;

    // Records the "trailer" keywords that begin in [from, to), which lies
    // before (front) or after the part already scanned.
    void scanTrailers(std::int64_t from, std::int64_t to, bool front) {
        std::vector<std::int64_t> found;
        std::string part;
        for (std::int64_t at = from; at < to; at += kBlock) {
            const std::int64_t end = std::min(to, at + kBlock);
            readInto(fd_, at, std::min(end + 6, length_) - at, part);
            for (std::size_t k = part.find("trailer"); k != std::string::npos && at + static_cast<std::int64_t>(k) < end;
                 k = part.find("trailer", k + 1))
                found.push_back(at + static_cast<std::int64_t>(k));
        }
        if (front) {
            trailers_.insert(trailers_.begin(), found.begin(), found.end());
            scannedFrom_ = from;
        } else {
            trailers_.insert(trailers_.end(), found.begin(), found.end());
            scannedTo_ = to;
        }
    }

    int fd_;
    std::int64_t length_;
    std::int64_t blockStart_ = 0;
    std::string block_, large_;
    std::int64_t shortStart_ = -1;
    std::string shortBytes_;
    // Every "trailer" that begins in [scannedFrom_, scannedTo_), in order.
    std::int64_t scannedFrom_ = 0, scannedTo_ = 0;
    std::deque<std::int64_t> trailers_;
};

// The offset a "startxref" keyword at `at` names, -1 when no number follows.
std::int64_t startxrefValue(EndReader& file, std::int64_t at, std::int64_t length) {
    const std::string_view text = file.bytes(at + 9, std::min<std::int64_t>(64, length - at - 9));
    std::size_t p = 0;
    while (p < text.size() && isBlank(text[p])) ++p;
    if (p >= text.size() || !isDigit(text[p])) return -1;
    std::int64_t value = 0;
    for (; p < text.size() && isDigit(text[p]); ++p) {
        value = value * 10 + (text[p] - '0');
        if (value > length) return -1;
    }
    return value;
}

// True when text (after blanks) begins with an object header "N G obj";
// with `prefix`, also when the text ends inside one ("12 0 o").
bool startsWithObjectHeader(std::string_view h, bool prefix = false) {
    std::size_t q = 0;
    while (q < h.size() && isBlank(h[q])) ++q;
    const std::size_t n = q;
    while (q < h.size() && isDigit(h[q])) ++q;
    if (q == n) return false;
    for (int part = 0; part < 2; ++part) {
        const std::size_t blanks = q;
        while (q < h.size() && isBlank(h[q])) ++q;
        if (q == h.size()) return prefix;
        if (q == blanks) return false;
        if (part == 1) break;
        const std::size_t g = q;
        while (q < h.size() && isDigit(h[q])) ++q;
        if (q == h.size()) return prefix;
        if (q == g) return false;
    }
    const std::string_view rest = h.substr(q, 3);
    return rest == "obj" || (prefix && rest.size() < 3 && std::string_view("obj").substr(0, rest.size()) == rest);
}

// True when text (after blanks) begins with the keyword "xref"; with
// `prefix`, also when the text ends inside it.
bool startsWithXref(std::string_view h, bool prefix = false) {
    std::size_t q = 0;
    while (q < h.size() && isBlank(h[q])) ++q;
    const std::string_view rest = h.substr(q, 4);
    return rest == "xref" || (prefix && !rest.empty() && rest.size() < 4 && std::string_view("xref").substr(0, rest.size()) == rest);
}

// True when the "startxref" keyword at `at` names a section that stands
// before it: a classic table ("xref" ... "trailer", the trailer in the
// 64 KB before the keyword) or a cross-reference stream ("N G obj").
bool soundStartxref(EndReader& file, std::int64_t at, std::int64_t length) {
    const std::int64_t section = startxrefValue(file, at, length);
    if (section < 0 || section >= at) return false;
    const std::string_view head = file.bytes(section, std::min<std::int64_t>(64, at - section));
    if (startsWithXref(head)) return file.trailerIn(std::max(section, at - 65536), at);
    return startsWithObjectHeader(head);
}

// True when some "startxref" in [from, to) names a sound section.
bool holdsSoundStartxref(EndReader& file, int fd, std::int64_t from, std::int64_t to, std::int64_t length) {
    constexpr std::int64_t kStep = 1 << 20;
    for (std::int64_t at = from; at < to; at += kStep - 16) {
        const std::string block = readBytes(fd, at, std::min(kStep, to - at));
        for (std::size_t k = block.find("startxref"); k != std::string::npos; k = block.find("startxref", k + 1)) {
            if (soundStartxref(file, at + static_cast<std::int64_t>(k), length)) return true;
        }
        if (static_cast<std::int64_t>(block.size()) < std::min(kStep, to - at)) break;
    }
    return false;
}

// The parts of the file that hold data, in order ([start, end) each): the
// holes of a sparse file hold only zeros.  The whole file when the file
// system does not tell, or tells of very many parts.
std::vector<std::pair<std::int64_t, std::int64_t>> dataParts(int fd, std::int64_t length) {
    std::vector<std::pair<std::int64_t, std::int64_t>> parts;
    std::int64_t at = 0;
    while (at < length) {
        const off_t data = ::lseek(fd, static_cast<off_t>(at), SEEK_DATA);
        if (data < 0 && errno == ENXIO) break;
        if (data < 0 || parts.size() >= 4096) return {{0, length}};
        off_t hole = ::lseek(fd, data, SEEK_HOLE);
        if (hole < 0 || hole > length) hole = static_cast<off_t>(length);
        parts.emplace_back(data, hole);
        at = hole;
    }
    return parts;
}

// The sound "%%EOF" last in the file: its end with the line end and blanks
// that follow it; -1 when there is none.  A "%%EOF" is sound when the last
// "startxref" in the 1,024 bytes before it names a sound section.
std::int64_t lastSoundEnd(EndReader& file, int fd, std::int64_t length) {
    constexpr std::int64_t kStep = 1 << 20;
    const auto parts = dataParts(fd, length);
    std::size_t part = parts.size();
    std::int64_t to = length;
    while (to > 0) {
        // A hole holds no "%%EOF": the search goes on at the end of the data
        // before it.
        while (part > 0 && parts[part - 1].first >= to) --part;
        if (part == 0) break;
        to = std::min(to, parts[part - 1].second);
        const std::int64_t from = std::max<std::int64_t>(0, to - kStep);
        // Overlap: a "%%EOF" across the block boundary is found whole.
        const std::string block = readBytes(fd, from, std::min(length, to + 4) - from);
        for (std::size_t k = lastOf(block, "%%EOF"); k != std::string::npos;
             k = k == 0 ? std::string::npos : block.rfind("%%EOF", k - 1)) {
            const std::int64_t eof = from + static_cast<std::int64_t>(k);
            if (eof >= to) continue;
            const std::int64_t lookFrom = std::max<std::int64_t>(0, eof - 1024);
            const std::size_t sx = lastOf(file.bytes(lookFrom, eof - lookFrom), "startxref");
            if (sx == std::string::npos || !soundStartxref(file, lookFrom + static_cast<std::int64_t>(sx), length))
                continue;
            std::int64_t end = eof + 5;
            const std::string after = readBytes(fd, end, std::min<std::int64_t>(4096, length - end));
            std::size_t b = 0;
            while (b < after.size() && isBlank(after[b])) ++b;
            return end + static_cast<std::int64_t>(b);
        }
        to = from;
    }
    return -1;
}

// The longest tail after the document that is read to tell what it holds:
// a longer one is never cut, and goes to the repair run.
constexpr std::int64_t kTailReadLimit = std::int64_t{64} << 20;

// True when the bytes at p (after white space and comments) begin as an
// update does: an object header or "xref", or they end inside one.
bool startsUpdate(std::string_view t, std::size_t p) {
    const std::string_view rest = t.substr(std::min(zentSkipPdfSpace(t, p), t.size()));
    return startsWithObjectHeader(rest, true) || startsWithXref(rest, true);
}

// The trailers in t[from, to): "trailer" dictionaries that close, and
// cross-reference streams whose data ends there.  `foreign`: one of them is
// not the trailer of an update of this engine's (which alone holds the key
// /Zentrik).
struct TrailersSeen {
    bool any = false;
    bool foreign = false;
};

TrailersSeen trailersIn(std::string_view t, std::size_t from, std::size_t to) {
    TrailersSeen seen;
    const std::string_view part = t.substr(0, to);
    for (std::size_t k = part.find("trailer", from); k != std::string_view::npos; k = part.find("trailer", k + 7)) {
        const std::size_t open = zentSkipPdfSpace(part, k + 7);
        if (part.substr(open, 2) != "<<" || zentValueEnd(part, open) == kZentNoPos) continue;
        ZentDict dict;
        seen.any = true;
        seen.foreign = seen.foreign || !zentScanDict(part, open, dict) || dict.find(part, "/Zentrik") == nullptr;
    }
    for (std::size_t k = part.find("/XRef", from); k != std::string_view::npos; k = part.find("/XRef", k + 5)) {
        // The value of a /Type key ("/XRefStm" is a key of a table's trailer).
        if (k + 5 < part.size() && !zentIsTokenEnd(static_cast<unsigned char>(part[k + 5]))) continue;
        std::size_t b = k;
        while (b > from && zentIsWindowSpace(static_cast<unsigned char>(part[b - 1]))) --b;
        if (b < from + 5 || part.substr(b - 5, 5) != "/Type") continue;
        if (part.find("endstream", k) != std::string_view::npos) seen.any = seen.foreign = true;
    }
    return seen;
}

// What the bytes after the document hold, from `from` (the end of the
// update whose section the loader reads) to the file's end.  The toolkit
// reads a file's tail by the same rule:
// - white space alone, or bytes that do not begin as an update does (an
//   object header or "xref"; no reader takes them for one): nothing, read
//   past and kept;
// - updates written whole, which no sound startxref names: the bytes up to
//   the last "%%EOF" when they hold a trailer, and the bytes after that
//   "%%EOF" (all of them when there is none) when they begin as an update
//   and hold a trailer that closes and is not this engine's own (the engine
//   writes "%%EOF" last: an update of its own without one was cut short).
//   They are the newest update, which must not be lost;
// - anything else that begins as an update after that "%%EOF" is torn (it
//   ends inside an object, a table or a trailer, or is an update of this
//   engine's own without its end): the document is read as it was before
//   it, and only such bytes are cut off.
struct TailShape {
    std::int64_t wholeEnd;     // the end of the whole updates; `from` when none
    std::int64_t tornAt = -1;  // where the torn bytes begin; -1 when none
};

TailShape tailShape(int fd, std::int64_t from, std::int64_t length) {
    TailShape shape{from};
    // Too long to be read to tell: never cut.
    if (length - from > kTailReadLimit) {
        shape.wholeEnd = length;
        return shape;
    }
    const std::string t = readBytes(fd, from, length - from);
    const std::size_t start = zentSkipPdfSpace(t, 0);
    if (start >= t.size() || !startsUpdate(t, start)) return shape;
    std::size_t open = start;
    if (const std::size_t lastEnd = t.rfind("%%EOF"); lastEnd != std::string::npos && lastEnd >= start) {
        open = lastEnd + 5;
        while (open < t.size() && zentIsWindowSpace(static_cast<unsigned char>(t[open]))) ++open;
        if (trailersIn(t, start, lastEnd).any) shape.wholeEnd = from + static_cast<std::int64_t>(open);
    }
    if (zentSkipPdfSpace(t, open) >= t.size() || !startsUpdate(t, open)) return shape;
    if (trailersIn(t, open, t.size()).foreign)
        shape.wholeEnd = length;
    else
        shape.tornAt = from + static_cast<std::int64_t>(open);
    return shape;
}

} // namespace

std::int64_t zentSoundLength(int fd, std::int64_t length, bool* unfollowed) {
    if (unfollowed) *unfollowed = false;
    if (length <= 0) return length;
    EndReader file(fd, length);
    // The common case: the last "startxref" of the file's end names a sound
    // section and only its number, blanks and the end marker follow it.
    {
        const std::int64_t from = std::max<std::int64_t>(0, length - 1024);
        const std::string tail = readBytes(fd, from, length - from);
        const std::size_t sx = lastOf(tail, "startxref");
        if (sx != std::string::npos && soundStartxref(file, from + static_cast<std::int64_t>(sx), length)) {
            std::size_t p = sx + 9;
            while (p < tail.size() && isBlank(tail[p])) ++p;
            while (p < tail.size() && isDigit(tail[p])) ++p;
            while (p < tail.size() && (isBlank(tail[p]) || std::string_view("%EOF").find(tail[p]) != std::string_view::npos)) ++p;
            if (p == tail.size()) return length;
        }
    }
    // Else what follows the last sound end decides.  A sound "startxref"
    // among those bytes names a section the loader follows: nothing there
    // is cut.
    const std::int64_t end = lastSoundEnd(file, fd, length);
    if (end < 0 || end >= length) return length;
    const TailShape tail = tailShape(fd, end, length);
    if (tail.wholeEnd == end && tail.tornAt < 0) return length;
    if (holdsSoundStartxref(file, fd, end, length, length)) return length;
    if (tail.wholeEnd > end) {
        // Whole updates the loader cannot reach: kept, and read by the
        // repair run.
        if (unfollowed) *unfollowed = true;
        return length;
    }
    return tail.tornAt;
}

namespace {

bool supportedVersionLine(const std::string& head) {
    if (head.size() < 8) return false;
    if (!zentStartsWithNoCase(head, 0, "%PDF-1.")) return false;
    return head[7] >= '0' && head[7] <= '6';
}

// A write past the file size limit must fail (and be cut back), not end the
// program: the signal is ignored unless the program handles it itself.
void ignoreFileSizeSignal() {
    struct sigaction current {};
    if (::sigaction(SIGXFSZ, nullptr, &current) != 0) return;
    if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGXFSZ, &ignore, nullptr);
    }
}

// The lock of every change in place (the platform's): exclusive, over the
// whole file, held by the open file description, so neither a second run
// nor a second open in this process can take it.
bool lockWhole(int fd) { return platform::lockWholeFile(fd); }

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Opens path for stamping: a regular file that its owner may write, opened
// for reading and appending and locked whole; st receives its status.  The
// lock can only be taken once the file is open, so the path is looked at
// again when the lock is held: a file that another run put in its place
// meanwhile (and then let go) is opened anew.  The descriptor, or -1 for a
// file that cannot be opened for stamping or is in use.
int openLocked(const char* path, struct stat& st) {
    constexpr int kAttempts = 8;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // The open does not wait for a pipe or a device: anything but a
        // regular file is refused after it.  The file's mode is never
        // changed.
        const int fd = platform::openForAppend(path);
        if (fd < 0) {
            zentLogMessage("zentOpenPdf3, open file fail: %s, %s:%d\n", path, kOpenSrc, __LINE__);
            return -1;
        }
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0) {
            // Not a regular file, or one marked read-only.
            zentLogMessage("zentOpenPdf3, open file fail: %s, %s:%d\n", path, kOpenSrc, __LINE__);
            ::close(fd);
            return -1;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        if (!lockWhole(fd)) {
            zentLogMessage("zentOpenPdf3, file in use: %s, %s:%d\n", path, kOpenSrc, __LINE__);
            ::close(fd);
            return -1;
        }
        struct stat now {};
        if (::stat(path, &now) == 0 && sameFile(now, st)) return fd;
        ::close(fd);
    }
    zentLogMessage("zentOpenPdf3, file in use: %s, %s:%d\n", path, kOpenSrc, __LINE__);
    return -1;
}

} // namespace

int zentOpenPdf3(ZentContext* ctx, const char* path, int* keptLock) {
    if (keptLock) *keptLock = -1;
    if (!zentValid(ctx) || path == nullptr) return -1;
    // One descriptor serves the checks, the load and the appending.
    struct stat st {};
    const int fd = openLocked(path, st);
    if (fd < 0) return ZENT_OPEN_REFUSED;
    const std::string head = readBytes(fd, 0, 8);
    if (!supportedVersionLine(head)) {
        zentLogMessage("zentOpenPdf3, Check PDF version number error: %s, %s:%d\n", head.c_str(), kOpenSrc, __LINE__);
        ::close(fd);
        return -3;
    }
    ctx->mode = ZENT_MODE_STAMP;
    zentInitDocument(ctx);
    zentLogMessage("zentOpenPdf3, %s:%d\n", kOpenSrc, __LINE__);
    ctx->sourceFile = ::fdopen(fd, "a+b");
    if (ctx->sourceFile == nullptr) {
        ::close(fd);
        return -1;
    }
    zentLogMessage("zentOpenPdf3, %s:%d\n", kOpenSrc, __LINE__);
    ctx->writeProc = zentFileWrite;
    ctx->readProc = zentFileRead;
    ctx->seekProc = zentFileSeek;
    ctx->tellProc = zentFileTell;
    ctx->sourcePath = std::string(path);
    zentLogMessage("zentOpenPdf3, %s:%d\n", kOpenSrc, __LINE__);
    // The document ends at the last sound end of the file: a torn update
    // after it (a run that was killed while appending) is read past, and cut
    // off before the first byte is appended.
    const std::int64_t length = static_cast<std::int64_t>(st.st_size);
    bool unfollowed = false;
    ctx->sourceLength = zentSoundLength(fd, length, &unfollowed);
    ctx->tornTailAt = ctx->sourceLength < length ? ctx->sourceLength : -1;
    ctx->fileLength = length;
    int r = zentLoad_header(ctx);
    // Stamped after the document the loader read, an update that follows
    // it whole would be left out of the stamped file: it goes to the
    // repair run (unless the file is encrypted, which the loader says).
    if (r == 1 && unfollowed) {
        zentLogMessage("zentOpenPdf3, an update after the document cannot be followed: %s, %s:%d\n", path, kOpenSrc,
                       __LINE__);
        r = 0;
    }
    if (r != 1) {
        // The repair run that follows keeps the file locked: a descriptor
        // of the same open file holds the lock when this one is closed.
        int kept = r != -2 && keptLock ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
        zentCloseSourceFile(ctx);
        // A lock of the older kind (held by the process, not the open file)
        // went with the close and is taken again.
        if (kept >= 0 && !lockWhole(kept)) {
            ::close(kept);
            kept = -1;
        }
        if (keptLock) *keptLock = kept;
        return r == -2 ? -2 : -1;
    }
    ctx->output->flushedBytes = ctx->sourceLength;
    ignoreFileSizeSignal();
    zentLogMessage("zentOpenPdf3, %s:%d\n", kOpenSrc, __LINE__);
    return 1;
}

ZentOpenResult zentOpenPdf_Stamp(const char* path, int* keptLock) {
    ZentOpenResult result;
    if (keptLock) *keptLock = -1;
    ZentContext* ctx = zentCreateContext();
    if (ctx == nullptr) return result;
    int r = zentOpenPdf3(ctx, path, keptLock);
    zentLogMessage("zentOpenPdf_Stamp: %s:%d\n", kOpenSrc, __LINE__);
    if (r == 1) {
        result.ctx = ctx;
        result.code = 1;
        return result;
    }
    zentDeleteContext(ctx);
    result.code = r;
    return result;
}

std::string zentPathBesideProgram(const std::string& fileName, bool fallback) {
    std::string beside = platform::programDirFile(fileName);
    if (!fallback || platform::fileExists(beside)) return beside;
    std::string found = findInPath(fileName);
    return found.empty() ? fileName : found;
}

namespace {
// The reason the last open's repair run gave for its failure.
std::string g_repairProblem;
}  // namespace

const char* ZentLastRepairProblem() { return g_repairProblem.c_str(); }

int zentRunChildProcess(const std::vector<std::string>& argv) {
    g_repairProblem.clear();
    if (argv.empty() || argv[0].empty()) return 0;
    std::string line;
    for (const std::string& a : argv) {
        // The command line as it is logged: options bare, paths quoted.
        if (!line.empty()) line += ' ';
        line += (!a.empty() && a[0] == '-') ? a : "\"" + a + "\"";
    }
    platform::debugOutput(line);

    platform::ChildSpec spec;
    // An argument vector: a file name is one argument whatever it holds.
    spec.argv = argv;
    // The child's environment holds only the caller's GS_LIB, when it is
    // set, the caller's settings folder (so that the child reads the
    // settings of the run that started it, and no others) and the mark of a
    // rewrite of the engine's own repair copy.  The values are passed
    // whole, however long.
    if (const char* gs = std::getenv("GS_LIB")) spec.env.push_back(std::string("GS_LIB=") + gs);
    spec.env.push_back("PELORIN_HOME=" + platform::userDirPath());
    spec.env.push_back(std::string(platform::kRepairCopyVariable) + "=1");
    spec.pollPauseMs = 100;
    spec.chunkSize = 8191;
    spec.timeoutMs = kZentRepairTimeoutMs;

    // The failure text is looked for across chunk boundaries: the end of the
    // previous chunk is kept in front of the next one.  Of the rest only
    // the last line that says why is kept (its first kMostLineBytes), the
    // reason of a failure: not the line of the file's start, and not the
    // failure text after a line with the reason.
    constexpr std::size_t kMostLineBytes = 1000;
    bool failed = false;
    std::string carry, current, lastLine;
    auto endLine = [&]() {
        const bool says = current.find_first_not_of(" \t") != std::string::npos &&
                          current.rfind("begin process file ", 0) != 0 &&
                          (lastLine.empty() || current.find(kFailureText) == std::string::npos);
        if (says) lastLine = current;
        current.clear();
    };
    spec.onOutput = [&](std::string_view chunk) {
        std::string text = carry;
        text.append(chunk);
        for (char& c : text)
            if (c == '\b') c = ' ';
        for (std::size_t i = carry.size(); i < text.size(); ++i) {
            if (text[i] == '\n' || text[i] == '\r') endLine();
            else if (current.size() < kMostLineBytes) current += text[i];
        }
        if (failed) return;
        if (text.find(kFailureText) != std::string::npos) {
            failed = true;
            return;
        }
        std::size_t keep = kFailureText.size() - 1;
        carry = text.size() > keep ? text.substr(text.size() - keep) : text;
    };
    platform::ChildResult result = platform::runChild(spec);
    endLine();
    // A tool that reports a failure through its exit code has failed too.
    if (!result.started || result.timedOut || failed || !result.exited || result.exitCode != 0) {
        if (result.started && !result.timedOut) g_repairProblem = lastLine;
        return 0;
    }
    return 1;
}

namespace {

const std::string kRepairPrefix = ".pelorin-repair-";

// Removes the repair files that runs which no longer live left in dir (a
// run killed while its repair was under way).
void removeStaleRepairFiles(const std::string& dir) {
    std::vector<platform::DirEntry> entries;
    if (!platform::listDirectory(dir, entries)) return;
    for (const platform::DirEntry& e : entries) {
        if (e.isDirectory || e.isSymlink || e.name.rfind(kRepairPrefix, 0) != 0) continue;
        // ".pelorin-repair-<pid>-XXXXXX.pdf"
        const std::string rest = e.name.substr(kRepairPrefix.size());
        const std::size_t dash = rest.find('-');
        if (dash == 0 || dash == std::string::npos || rest.size() != dash + 11 || rest.compare(dash + 7, 4, ".pdf") != 0)
            continue;
        if (!std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(dash), isDigit)) continue;
        const long pid = std::strtol(rest.c_str(), nullptr, 10);
        if (pid <= 0 || pid == ::getpid()) continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        ::unlink(platform::joinPath(dir, e.name).c_str());
    }
}

// A repair file that an earlier process left in the folder is removed at
// the first open of a file there, once per folder and process.
void removeStaleRepairFilesOnce(const std::string& dir) {
    static std::mutex lock;
    static std::set<std::string> done;
    std::lock_guard<std::mutex> hold(lock);
    if (done.insert(dir).second) removeStaleRepairFiles(dir);
}

// Why the repair of target was given up, in the log and on the debugger
// output.
void repairRefused(const std::string& target, const std::string& why) {
    zentLogMessage("zentRepairWithToolkit, %s is not repaired: %s, %s:%d\n", target.c_str(), why.c_str(), kOpenSrc,
                   __LINE__);
    platform::debugOutput("The file " + target + " is not repaired: " + why + ".");
}

// The resolved path of the file that path names, when it is still the file
// open on `held`; empty otherwise.
std::string heldTarget(const char* path, int held) {
    char* resolved = ::realpath(path, nullptr);
    if (resolved == nullptr) return std::string();
    std::string target(resolved);
    std::free(resolved);
    struct stat locked {}, now {};
    if (::fstat(held, &locked) != 0 || ::stat(target.c_str(), &now) != 0 || !sameFile(locked, now))
        return std::string();
    return target;
}

// The toolkit's rewrite of the input, held by the locked descriptor
// `input`, as a private file beside target: a copy of the input that the
// toolkit rewrites in place, opened through the door as the file that is to
// take target's place (the owner, group and mode are kept; a file with more
// than one name is refused).  The toolkit's rule for a save over its own
// input then holds: a document that did not load whole (objects it could not
// read, pages its page tree does not reach) is not written, and the run
// fails.  false when the tool is missing, is not named by a full path, or
// fails (nothing is left then).
bool repairedCopy(const std::string& target, const platform::ChangeLock& lock, int input, const std::string& toolPath,
                  platform::OutputFile& copy) {
    const std::string tool = toolPath.empty() ? zentPathBesideProgram("quillet", true) : toolPath;
    // Only a program named by its full path runs, never one that a bare or
    // relative name would find in the working folder.
    if (tool.empty() || tool[0] != '/' || !platform::isRegularFile(tool)) return false;
    struct stat st {};
    if (::fstat(input, &st) != 0) return false;
    platform::OutputFile::Options options;
    options.mode = st.st_mode & 07777;
    options.inPlace = &lock;
    options.tempPrefix = kRepairPrefix;
    options.tempSuffix = ".pdf";
    if (!copy.open(target, options)) {
        repairRefused(target, copy.problem());
        return false;
    }
    // Holes of a sparse input stay holes in the copy.
    bool ok = platform::copyFileBytes(input, copy.fd()) && copy.closeTemp();
    if (ok) ok = zentRunChildProcess({tool, "-in", copy.tempPath(), "-o", copy.tempPath()}) == 1;
    if (!ok) {
        // The reason names the user's file, not the private copy: what
        // follows the copy's name, or the line with the file's name in its
        // place.
        std::string& why = g_repairProblem;
        const std::string named = copy.tempPath() + ": ";
        if (const std::size_t at = why.find(named); at != std::string::npos) {
            why.erase(0, at + named.size());
        } else {
            for (std::size_t at = why.find(copy.tempPath()); at != std::string::npos;
                 at = why.find(copy.tempPath(), at + target.size()))
                why.replace(at, copy.tempPath().size(), target);
        }
        copy.discard();
    }
    return ok;
}

// True when the engine's loader reads the file.
bool loadsForStamping(const std::string& path) {
    ZentOpenResult r = zentOpenPdf_Stamp(path.c_str());
    if (r.ctx == nullptr) return false;
    zentDeleteContext(r.ctx);
    return true;
}

// The open of a file that the loader cannot read, whose lock `held` keeps:
// the toolkit's rewrite is opened in its place, and stands in for it until
// the close (see ZentContext::standIn).  `held` is taken over.
ZentOpenResult openRepaired(const char* path, const std::string& toolPath, int held) {
    ZentOpenResult r;
    auto lock = std::make_shared<platform::ChangeLock>();
    if (!lock->adopt(held)) {
        ::close(held);
        return r;
    }
    const std::string target = heldTarget(path, held);
    auto copy = std::make_shared<platform::OutputFile>();
    if (target.empty() || !repairedCopy(target, *lock, held, toolPath, *copy)) return r;
    r = zentOpenPdf_Stamp(copy->tempPath().c_str());
    if (r.ctx == nullptr) return r;
    r.ctx->standIn = copy;
    r.ctx->inputPath = target;
    r.ctx->inputLock = lock;
    // The name of the document is the one the caller gave (the file name of
    // dynamic text, the new file identifier).
    r.ctx->sourcePath = std::string(path);
    return r;
}

} // namespace

int zentPutStandInPlace(ZentContext* ctx) {
    if (!zentValid(ctx) || !ctx->standIn) return 1;
    // The input must still be the file that was locked at the open, as it
    // was then: one that was put in its place or changed since is not
    // replaced.  The stamped file takes the input's mode as it is now.
    if (!ctx->standIn->commit()) {
        repairRefused(ctx->inputPath, ctx->standIn->problem());
        return 0;
    }
    ctx->standIn.reset();
    return 1;
}

void zentDropStandIn(ZentContext* ctx) {
    if (!zentValid(ctx)) return;
    ctx->standIn.reset();
    ctx->inputLock.reset();
    ctx->inputPath.clear();
}

int zentSourceStillInPlace(ZentContext* ctx) {
    if (!zentValid(ctx) || ctx->standIn || !ctx->sourceFile || !ctx->sourcePath) return 1;
    // The update went to the file that was opened; the name must still lead
    // to it for the stamping to have reached the user's file.
    platform::FileStamp opened, named;
    if (platform::fileStamp(fileno(ctx->sourceFile), opened) && platform::fileStamp(*ctx->sourcePath, named) &&
        opened == named)
        return 1;
    zentLogMessage("zentCloseDocument, the file was replaced while it was stamped: %s, %s:%d\n",
                   ctx->sourcePath->c_str(), kOpenSrc, __LINE__);
    return 0;
}

int zentRepairWithToolkit(const char* path, const std::string& toolPath) {
    if (path == nullptr || *path == '\0') return 0;
    // The input stays locked while it is repaired, and is replaced only by
    // a rewrite that the engine can load.
    struct stat st {};
    const int held = openLocked(path, st);
    if (held < 0) return 0;
    platform::ChangeLock lock;
    lock.adopt(held);
    const std::string target = heldTarget(path, held);
    platform::OutputFile copy;
    int ok = !target.empty() && repairedCopy(target, lock, held, toolPath, copy) ? 1 : 0;
    if (ok == 1 && !loadsForStamping(copy.tempPath())) ok = 0;
    if (ok == 1 && !copy.commit()) {
        repairRefused(target, copy.problem());
        ok = 0;
    }
    return ok;
}

int zentOpenStampWithTool(const char* path, const std::string& toolPath) {
    g_repairProblem.clear();
    zentLogMessage("ZentOpenStamp: %s, %s:%d\n", path ? path : "", kSrc, __LINE__);
    if (path == nullptr || *path == '\0') return 0;
    const std::string folder = platform::dirName(path);
    removeStaleRepairFilesOnce(folder.empty() ? "." : folder);
    int held = -1;
    ZentOpenResult r = zentOpenPdf_Stamp(path, &held);
    // A file that the loader cannot read is repaired while it stays locked;
    // the rewrite takes its place only when the stamps were appended to it.
    if (r.code == -1 && held >= 0) {
        r = openRepaired(path, toolPath, held);
        // The toolkit never rewrites an encrypted file; the loader sees an
        // /Encrypt entry only in the classic trailers it reads.  A file whose
        // repair failed is looked at once more for one, so that it is
        // refused as encrypted rather than as unreadable.
        if (r.ctx == nullptr && zentFileNamesEncryption(path)) {
            zentLogMessage("ZentOpenStamp: %s is encrypted, %s:%d\n", path, kSrc, __LINE__);
            platform::debugOutput(std::string("The file ") + path + " is encrypted: it cannot be stamped.");
            return -2;
        }
    } else if (held >= 0) {
        ::close(held);
    }
    // A file that cannot be opened for stamping at all gets no repair run.
    if (r.code == -1 || r.code == ZENT_OPEN_REFUSED) return -1;
    if (r.code == -2 || r.code == -3) return r.code;
    if (r.ctx == nullptr) return -1;
    zentLogMessage("ZentOpenStamp: %s:%d\n", kSrc, __LINE__);
    int handle = SetZentID(r.ctx);
    if (handle == 0) {
        zentLogMessage("ZentOpenStamp: SetZentID error %s:%d\n", kSrc, __LINE__);
        zentCloseAndDeleteContext(r.ctx);
        return -1;
    }
    zentSetDocumentDefaults(r.ctx, 0);
    zentLogMessage("ZentOpenStamp: return OK at here. %s:%d\n", kSrc, __LINE__);
    return handle;
}
