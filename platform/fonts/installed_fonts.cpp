// Installed fonts (see installed_fonts.h): face matching comes from the
// fonts module (fonts_api.h); font collections are taken apart here.
#include "platform/fonts/installed_fonts.h"

#include <fstream>
#include <iterator>

#include "platform/fonts/fonts_api.h"
#include "platform/module.h"

namespace platform {

namespace {

// Reads four bytes as a big-endian number, the byte order of font files. It checks no bounds, so
// callers must first make sure that at + 4 stays within the data.
std::uint32_t be32(const std::vector<unsigned char>& d, std::size_t at) {
    return (std::uint32_t(d[at]) << 24) | (std::uint32_t(d[at + 1]) << 16) | (std::uint32_t(d[at + 2]) << 8) | d[at + 3];
}

void put32(std::vector<unsigned char>& d, std::size_t at, std::uint32_t v) {
    d[at] = static_cast<unsigned char>(v >> 24);
    d[at + 1] = static_cast<unsigned char>(v >> 16);
    d[at + 2] = static_cast<unsigned char>(v >> 8);
    d[at + 3] = static_cast<unsigned char>(v);
}

}  // namespace

// The static is set once per process and keeps a null result too, so a module that failed to load
// is not tried again.
const fonts_module::Api* fonts_module::table() {
    static const fonts_module::Api* const api =
        programModuleTable<fonts_module::Api>(fonts_module::kModuleFile, fonts_module::kEntryPoint,
                                              fonts_module::kRevision, "no installed font can be used");
    return api;
}

// Copies the face's directory to the front of a new buffer, then appends each table and rewrites
// its offset, because offsets in a collection count from the start of the whole file. With 10
// tables the directory takes 12 + 16 * 10 = 172 bytes, so the first table lands at 172; if it is
// 54 bytes long it ends at 226 and the next starts at 228.
std::optional<std::vector<unsigned char>> standaloneFace(const std::vector<unsigned char>& data, int index) {
    if (data.size() < 12 || data[0] != 't' || data[1] != 't' || data[2] != 'c' || data[3] != 'f') return data;
    const std::uint32_t count = be32(data, 8);
    if (index < 0 || static_cast<std::uint32_t>(index) >= count || 12 + 4 * static_cast<std::size_t>(count) > data.size())
        return std::nullopt;
    const std::size_t face = be32(data, 12 + 4 * static_cast<std::size_t>(index));
    if (face + 12 > data.size()) return std::nullopt;
    const std::size_t tables = (std::size_t(data[face + 4]) << 8) | data[face + 5];
    const std::size_t headerSize = 12 + 16 * tables;
    if (face + headerSize > data.size()) return std::nullopt;
    std::vector<unsigned char> out(data.begin() + static_cast<std::ptrdiff_t>(face),
                                   data.begin() + static_cast<std::ptrdiff_t>(face + headerSize));
    for (std::size_t t = 0; t < tables; ++t) {
        const std::size_t rec = 12 + 16 * t;
        const std::size_t offset = be32(out, rec + 8), length = be32(out, rec + 12);
        // Comparing length with what remains after offset avoids a sum that could wrap where
        // size_t is 32 bits.
        if (offset > data.size() || length > data.size() - offset) return std::nullopt;
        while (out.size() % 4) out.push_back(0);
        // The new offset must be taken after the padding and before the insert, while the buffer's
        // size is still the table's start.
        put32(out, rec + 8, static_cast<std::uint32_t>(out.size()));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(offset),
                   data.begin() + static_cast<std::ptrdiff_t>(offset + length));
    }
    return out;
}

// The file and face index of the installed face for family, by the rule of
// installedFontData.
std::optional<MatchedFace> matchInstalledFace(const std::string& family, bool bold, bool italic) {
    // An empty name returns before the module is loaded. A match therefore implies a usable table,
    // which measureTextWidth relies on when it calls through it unchecked.
    if (family.empty()) return std::nullopt;
    const fonts_module::Api* api = fonts_module::table();
    return api ? api->matchInstalledFace(family, bold, italic) : std::nullopt;
}

std::optional<std::vector<unsigned char>> installedFontData(const std::string& family, bool bold, bool italic) {
    const std::optional<MatchedFace> face = matchInstalledFace(family, bold, italic);
    if (!face) return std::nullopt;
    std::ifstream in(face->file, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return standaloneFace(data, face->index);
}

}  // namespace platform
