// Whether a file that neither the loader nor the repair run could read is
// encrypted: the /Encrypt entry of any trailer or cross-reference stream,
// looked for over the whole file.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pdf/zent_load.h"
#include "pdf/zent_reader.h"

namespace {

// Bytes read at a time, and the most that one dictionary is read for.
constexpr std::int64_t kBlock = std::int64_t{1} << 20;
constexpr std::int64_t kDictionaryReach = 65536;
// How far before a cross-reference stream's "/XRef" its header is looked for.
constexpr std::int64_t kHeaderReach = 4096;

std::string readAt(int fd, std::int64_t offset, std::int64_t count) {
    std::string out(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)), '\0');
    std::size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(offset + static_cast<std::int64_t>(got)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return out;
}

// True when the dictionary scanned from text has an /Encrypt entry whose
// value is not null.
bool encrypts(std::string_view text, const ZentDict& dict) {
    const ZentDictEntry* e = dict.find(text, "/Encrypt");
    return e != nullptr && !zentEntryValue(text, *e).empty() && zentEntryValue(text, *e) != "null";
}

// The trailer whose keyword ends at offset.
bool trailerEncrypts(int fd, std::int64_t offset) {
    const std::string text = readAt(fd, offset, kDictionaryReach);
    ZentDict dict;
    return zentScanDict(text, 0, dict) && encrypts(text, dict);
}

// The dictionary that holds the name "/XRef" at offset, when it is a
// cross-reference stream's: the object whose header comes last before it.
bool streamEncrypts(int fd, std::int64_t offset) {
    const std::int64_t from = std::max<std::int64_t>(0, offset - kHeaderReach);
    const std::string text = readAt(fd, from, offset - from + kDictionaryReach);
    const std::size_t at = static_cast<std::size_t>(offset - from);
    const std::size_t header = std::string_view(text).substr(0, at).rfind("obj");
    if (header == std::string_view::npos) return false;
    ZentDict dict;
    if (!zentScanDict(text, header + 3, dict) || at < dict.open || at > dict.close) return false;
    const ZentDictEntry* type = dict.find(text, "/Type");
    return type != nullptr && zentDecodeName(zentEntryValue(text, *type)) == "/XRef" && encrypts(text, dict);
}

} // namespace

bool zentFileNamesEncryption(const char* path) {
    if (path == nullptr) return false;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st {};
    bool found = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const std::int64_t length = st.st_size;
        const std::string_view words[2] = {"trailer", "/XRef"};
        // Each block reaches into the next by the longer word's length, so
        // that a word across the boundary is found in the block where it
        // starts.
        for (std::int64_t at = 0; at < length && !found; at += kBlock) {
            const std::string block = readAt(fd, at, std::min(kBlock + 8, length - at));
            for (int w = 0; w < 2 && !found; ++w) {
                for (std::size_t k = block.find(words[w]); k != std::string::npos && !found;
                     k = block.find(words[w], k + 1)) {
                    if (static_cast<std::int64_t>(k) >= kBlock) break;
                    const std::int64_t offset = at + static_cast<std::int64_t>(k);
                    if (w == 0) {
                        // The keyword starts a token: not the end of a word
                        // or the inside of a string.
                        const bool starts = k > 0 ? zentIsWindowSpace(static_cast<unsigned char>(block[k - 1]))
                                                  : offset == 0 || zentIsWindowSpace(static_cast<unsigned char>(readAt(fd, offset - 1, 1)[0]));
                        found = starts && trailerEncrypts(fd, offset + 7);
                    } else {
                        found = streamEncrypts(fd, offset);
                    }
                }
            }
            if (static_cast<std::int64_t>(block.size()) < std::min(kBlock, length - at)) break;
        }
    }
    ::close(fd);
    return found;
}
