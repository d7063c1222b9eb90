#pragma once
// Installed fonts: the file of the face that the system's font configuration
// matches for a family name, weight and slant, read whole; a face of a font
// collection comes out as a font file of its own.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The font file and the face inside it that the configuration matches for
// a family, by the rule of installedFontData below.
struct MatchedFace {
    std::string file;
    int index = 0;
};
std::optional<MatchedFace> matchInstalledFace(const std::string& family, bool bold, bool italic);

// The font data of the installed face for family (bold: weight 700, italic:
// an italic slant).  Only the family itself or a name the configuration binds
// to it counts: the configuration's last-resort default face does not, and
// gives nullopt, as does a face whose file cannot be read.
std::optional<std::vector<unsigned char>> installedFontData(const std::string& family, bool bold, bool italic);

// Face `index` of a TrueType or OpenType collection ("ttcf") as a standalone
// font: its table directory and tables, offsets renumbered.  Data that is no
// collection is returned unchanged; nullopt when the collection is damaged or
// has no such face.
std::optional<std::vector<unsigned char>> standaloneFace(const std::vector<unsigned char>& data, int index);

}  // namespace platform
