/*
 * Gives font tests a fixed environment and fonts they can shape. Initializing kFontConfig writes a
 * fontconfig file and points FONTCONFIG_FILE at it, so lookups do not depend on the user's own
 * settings. Separately, FontBuilder holds the values a test may change, and build() turns them
 * into big-endian tables through put16 and put32, then joins these behind a table directory. The
 * result is meant for metric, name and character map readers: glyf and loca are only four zero
 * bytes unless the test supplies them.
 */
#pragma once
// Font fixtures made at test time: a fontconfig configuration of the test's
// own over the installed font packages, and small TrueType fonts built table
// by table.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fonttest {

// FONTCONFIG_FILE names a configuration of the tests' own before any lookup:
// the four font packages, the metric aliases, the URW aliases of Symbol and
// ZapfDingbats and the generic last resort.
inline const bool kFontConfig = [] {
    const std::string dir = "/tmp/zentfonts-" + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    std::ofstream out(dir + "/fonts.conf");
    out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
           "<dir>/usr/share/fonts/truetype/liberation2</dir>\n<dir>/usr/share/fonts/truetype/dejavu</dir>\n"
           "<dir>/usr/share/fonts/opentype/urw-base35</dir>\n<dir>/usr/share/fonts/truetype/wqy</dir>\n"
           "<cachedir>" << dir << "/cache</cachedir>\n"
           "<include>/etc/fonts/conf.d/30-metric-aliases.conf</include>\n"
           "<include>/etc/fonts/conf.d/61-urw-standard-symbols-ps.conf</include>\n"
           "<include>/etc/fonts/conf.d/61-urw-d050000l.conf</include>\n"
           "<include>/etc/fonts/conf.d/49-sansserif.conf</include>\n"
           "<include>/etc/fonts/conf.d/60-latin.conf</include>\n</fontconfig>\n";
    // The stream is still open here; its destructor writes out what is buffered when the lambda
    // returns, so no font lookup may be added inside this lambda.
    setenv("FONTCONFIG_FILE", (dir + "/fonts.conf").c_str(), 1);
    return true;
}();

// Keeps only the low 16 bits, high byte first. Signed values are passed in two's complement: -200
// is stored as 0xFF38.
inline void put16(std::string& s, unsigned v) {
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
    s.push_back(static_cast<char>(v & 0xFF));
}
inline void put32(std::string& s, unsigned long v) {
    put16(s, static_cast<unsigned>((v >> 16) & 0xFFFF));
    put16(s, static_cast<unsigned>(v & 0xFFFF));
}

// A format 4 subtable mapping first..last to glyphs 1.. (idDelta), with
// the closing 0xFFFF segment.
inline std::string format4(unsigned first, unsigned last) {
    std::string s;
    const unsigned segs = 2;
    put16(s, 4);
    put16(s, 16 + 8 * segs);
    put16(s, 0);
    put16(s, 2 * segs);
    put16(s, 2);
    put16(s, 0);
    put16(s, 0);
    put16(s, last);
    put16(s, 0xFFFF);
    put16(s, 0);
    put16(s, first);
    put16(s, 0xFFFF);
    // The glyph is the code plus this delta, modulo 65536. For first 0x20 the delta is 0xFFE1, so
    // 0x20 gives glyph 1 and 0x7E gives glyph 95. The unsigned subtraction wraps as intended.
    put16(s, (1 - first) & 0xFFFF);
    // A delta of 1 takes 0xFFFF to glyph 0, the missing glyph. The two zero range offsets that
    // follow make both segments use their delta and not a glyph array.
    put16(s, 1);
    put16(s, 0);
    put16(s, 0);
    return s;
}

struct NameRecord {
    unsigned platform, language, id;
    std::string text;  // bytes as stored
};

// Right for ASCII only, where the high byte of each unit is zero; "Test Face" becomes 18 bytes.
inline std::string utf16be(const std::string& ascii) {
    std::string s;
    for (char c : ascii) {
        s.push_back('\0');
        s.push_back(c);
    }
    return s;
}

// The tables of a small TrueType font; change them, then build().
struct FontBuilder {
    // build() replaces the tables it makes itself, so a test's own head or cmap put here is lost;
    // glyf, loca and extra tags are kept. A tag must be exactly four characters, as it is copied
    // into the directory unpadded.
    std::map<std::string, std::string> tables;
    std::vector<std::pair<std::pair<unsigned, unsigned>, std::string>> cmaps = {{{3, 1}, format4(0x20, 0x7E)}};
    std::vector<NameRecord> names = {{3, 0x409, 4, utf16be("Test Face")}, {3, 0x409, 6, utf16be("TestFace-Regular")}};
    unsigned unitsPerEm = 1000;
    std::vector<unsigned> advances = {500, 600, 700};  // glyph 0, 1, 2...; the last repeats
    // Glyph 0 plus the 95 characters from 0x20 to 0x7E that the default cmap maps.
    unsigned numGlyphs = 96;
    int typoDescender = -200, typoAscender = 800;
    unsigned os2Version = 4, firstChar = 0x20, weight = 400;
    int capHeight = 700, xHeight = 500;
    bool truncateMaxp = false;  // maxp of version 0.5, six bytes, as the last table

    std::string build() {
        std::string head;
        put32(head, 0x10000);
        put32(head, 0x10000);
        put32(head, 0);
        put32(head, 0x5F0F3CF5);
        put16(head, 0);
        put16(head, unitsPerEm);
        head.append(16, '\0');
        put16(head, static_cast<unsigned>(-100) & 0xFFFF);
        put16(head, static_cast<unsigned>(-250) & 0xFFFF);
        put16(head, 1000);
        put16(head, 900);
        head.append(10, '\0');
        tables["head"] = head;
        std::string hhea;
        put32(hhea, 0x10000);
        hhea.append(30, '\0');
        // Tells a reader how many full advance entries hmtx holds, so both must come from the same
        // vector. Glyphs past that count have only a side bearing there and take the last advance:
        // 700 for glyphs 2 to 95 by default.
        put16(hhea, static_cast<unsigned>(advances.size()));
        tables["hhea"] = hhea;
        std::string maxp;
        put32(maxp, truncateMaxp ? 0x5000 : 0x10000);
        put16(maxp, numGlyphs);
        if (!truncateMaxp) maxp.append(26, '\0');
        tables["maxp"] = maxp;
        std::string hmtx;
        for (unsigned a : advances) {
            put16(hmtx, a);
            put16(hmtx, 0);
        }
        for (unsigned g = static_cast<unsigned>(advances.size()); g < numGlyphs; ++g) put16(hmtx, 0);
        tables["hmtx"] = hmtx;
        std::string cmap;
        put16(cmap, 0);
        put16(cmap, static_cast<unsigned>(cmaps.size()));
        std::string bodies;
        for (const auto& c : cmaps) {
            put16(cmap, c.first.first);
            put16(cmap, c.first.second);
            // Offsets count from the start of the cmap table, past the header and all records.
            // With two 32-byte subtables they are 20 and 52. The offset has to be taken before the
            // body is appended.
            put32(cmap, 4 + 8 * cmaps.size() + bodies.size());
            bodies += c.second;
        }
        tables["cmap"] = cmap + bodies;
        std::string name;
        put16(name, 0);
        put16(name, static_cast<unsigned>(names.size()));
        put16(name, static_cast<unsigned>(6 + 12 * names.size()));
        std::string storage;
        for (const NameRecord& r : names) {
            put16(name, r.platform);
            // The encoding is derived, not stored in NameRecord: 1 (Unicode BMP) for the Windows
            // platform, 0 for others.
            put16(name, r.platform == 3 ? 1 : 0);
            put16(name, r.language);
            put16(name, r.id);
            put16(name, static_cast<unsigned>(r.text.size()));
            // Counted from the start of the string storage, not of the table: with the default
            // names, 0 and 18.
            put16(name, static_cast<unsigned>(storage.size()));
            storage += r.text;
        }
        tables["name"] = name + storage;
        std::string post;
        put32(post, 0x30000);
        // The italic angle in 16.16 fixed point: -12 degrees is stored as 0xFFF40000.
        put32(post, static_cast<unsigned long>(-12 * 65536L) & 0xFFFFFFFFUL);
        put16(post, static_cast<unsigned>(-75) & 0xFFFF);
        put16(post, 50);
        put32(post, 0);
        post.append(16, '\0');
        tables["post"] = post;
        std::string os2;
        put16(os2, os2Version);
        put16(os2, 500);
        put16(os2, weight);
        os2.append(58, '\0');
        put16(os2, firstChar);
        put16(os2, 0x7E);
        put16(os2, static_cast<unsigned>(typoAscender) & 0xFFFF);
        put16(os2, static_cast<unsigned>(typoDescender) & 0xFFFF);
        os2.append(6, '\0');
        // The table grows with its version: 78 bytes for 0, 86 for 1 and 96 from 2 on. Below
        // version 2, xHeight and capHeight are not written at all.
        if (os2Version >= 1) os2.append(8, '\0');
        if (os2Version >= 2) {
            put16(os2, static_cast<unsigned>(xHeight) & 0xFFFF);
            put16(os2, static_cast<unsigned>(capHeight) & 0xFFFF);
            os2.append(6, '\0');
        }
        tables["OS/2"] = os2;
        if (!tables.count("glyf")) tables["glyf"] = std::string(4, '\0');
        if (!tables.count("loca")) tables["loca"] = std::string(4, '\0');

        // maxp last when it is truncated, so that it ends the file.
        std::vector<std::string> order;
        // The map yields tags in ascending byte order, which is the order a font directory should
        // have; a truncated maxp gives that up to stand last.
        for (const auto& t : tables)
            if (!(truncateMaxp && t.first == "maxp")) order.push_back(t.first);
        if (truncateMaxp) order.push_back("maxp");
        std::string out;
        put32(out, 0x10000);
        put16(out, static_cast<unsigned>(order.size()));
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        std::string data;
        std::size_t base = 12 + 16 * order.size();
        for (const std::string& tag : tables.count("") ? order : order) {
            const std::string& t = tables[tag];
            out += tag;
            put32(out, 0);
            // Offsets count from the start of the file. With the usual ten tables the directory
            // ends at 12 + 160 = 172, where the first table begins.
            put32(out, base + data.size());
            put32(out, t.size());
            data += t;
            // Padding keeps each table on a four-byte boundary, while the directory holds the
            // unpadded length. A truncated maxp gets none, so the file ends right after its six
            // bytes and a longer read would run past the end.
            if (!(truncateMaxp && tag == "maxp"))
                while (data.size() % 4) data.push_back('\0');
        }
        return out + data;
    }
};

}  // namespace fonttest
