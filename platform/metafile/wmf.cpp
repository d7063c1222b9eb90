// Windows metafiles: each record read into the enhanced record of the same
// meaning and drawn by the one player, in the frame the placeable header
// gives (else the window extent the records set).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/metafile/player.h"
#include "platform/text.h"

namespace platform::metafile::detail {
namespace {

// Compared with the first four bytes of the file. On a match the plain header starts at byte 22
// and the records at byte 40; otherwise they start at 0 and 18.
constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7u;
constexpr std::size_t kPlaceableSize = 22, kHeaderSize = 18;
// A metafile without a placeable header is drawn a pixel a logical unit,
// scaled down to this many pixels on its longer side when larger.
constexpr double kLargestUnframedSide = 4096;

// A view of little-endian bytes owned by someone else. Reads past the end give 0, so a caller that
// must tell a missing field from a zero one compares offsets with n itself. u32 checks its two
// halves apart: with n = 5, u32(2) yields the low half and a zero high half.
struct Words {
    const std::uint8_t* p;
    std::size_t n;
    std::uint16_t u16(std::size_t o) const { return o + 2 <= n ? std::uint16_t(p[o] | p[o + 1] << 8) : 0; }
    std::int16_t i16(std::size_t o) const { return std::int16_t(u16(o)); }
    std::uint32_t u32(std::size_t o) const { return std::uint32_t(u16(o)) | std::uint32_t(u16(o + 2)) << 16; }
};

// An enhanced record being put together.
class Emr {
public:
    // The second word is a placeholder for the record's size, which done() fills in once the
    // length is known.
    explicit Emr(std::uint32_t type) { put(type), put(0); }
    Emr& put(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b_.push_back(std::uint8_t(v >> (8 * i)));
        return *this;
    }
    Emr& puts(std::int32_t v) { return put(std::uint32_t(v)); }
    // Appends raw bytes with no alignment. Whoever puts 32-bit fields after an odd run pads first,
    // as the text records do before their spacing array; padding at the very end is left to
    // done().
    Emr& bytes(const std::uint8_t* p, std::size_t n)
    {
        b_.insert(b_.end(), p, p + n);
        return *this;
    }
    // Sixteen zero bytes for the bounding rectangle that leads many drawing records. The Windows
    // records carry no such rectangle, so it stays empty.
    Emr& bounds() { return put(0).put(0).put(0).put(0); }
    std::size_t size() const { return b_.size(); }
    // Finishes the record: pads to a multiple of four, then writes the padded length at byte 4. A
    // text record of 76 fixed bytes and 5 characters grows from 81 to 84 and states 84. The result
    // refers to the member buffer, so it is good only while this object lives and is not added to.
    const std::vector<std::uint8_t>& done()
    {
        while (b_.size() % 4)
            b_.push_back(0);
        const std::uint32_t n = std::uint32_t(b_.size());
        for (int i = 0; i < 4; ++i)
            b_[4 + std::size_t(i)] = std::uint8_t(n >> (8 * i));
        return b_;
    }

private:
    std::vector<std::uint8_t> b_;
};

// The header and palette size of a DIB at p (n bytes), or 0 when it does
// not hold together.
std::size_t dibInfoSize(const Words& w, std::size_t at)
{
    // `at` is an offset into the whole view, while the size returned counts from `at`. Headers
    // under 40 bytes give 0, which makes dibRecord drop the record.
    const std::uint32_t header = w.u32(at);
    if (header < 40 || at + header > w.n)
        return 0;
    const int bits = w.u16(at + 14);
    const std::uint32_t compression = w.u32(at + 16);
    std::uint32_t colours = w.u32(at + 32);
    std::size_t size = header;
    // With compression 3 a 40-byte header is followed by three 4-byte colour masks; longer headers
    // hold the masks within themselves.
    if (compression == 3 && header == 40)
        size += 12;
    // A colour count of 0, or one too large for the depth, means the full palette. At 4 bits and
    // count 0 that is 16 entries of 4 bytes, so a 40-byte header gives 40 + 64 = 104.
    if (bits <= 8) {
        if (colours == 0 || colours > (1u << bits))
            colours = 1u << bits;
        size += std::size_t(colours) * 4;
    }
    return at + size <= w.n ? size : 0;
}

// Turns one record at a time into its enhanced counterpart and hands it to Records. The object
// table, the origins and the selected palette carry over between calls, so a single Reader must
// see all the records of a play, in file order.
class Reader {
public:
    explicit Reader(Records& records) : out_(records) {}

    // Plays the records from `at`; false once the work allowance is spent.
    bool record(const Words& r, std::uint16_t function);

private:
    Records& out_;
    // Position i here is the player's object i + 1. The player is told the number when an object
    // is made, so both sides must agree on which slots are taken.
    std::vector<bool> slots_;   // the object table: used or free
    // The origins as the records set them, for the records that move them.
    struct Origins {
        double winX = 0, winY = 0, vpX = 0, vpY = 0;
    };
    // Starts at zero and follows the set and offset records, because the offsets are sent on as
    // absolute origins.
    Origins origins_;
    // Pushed and popped along with the SAVEDC and RESTOREDC records, so that an offset after a
    // restore starts from the restored origin.
    std::vector<Origins> savedOrigins_;
    // 0 means none selected; the records that change a palette do nothing then.
    std::int32_t palette_ = 0;   // the palette selected, as the player's index
    // Set when the player refuses a record and not cleared again; from then on emit() and
    // dibRecord() return false, which ends the feeding loop.
    bool stopped_ = false;

    // Its result is passed straight up as the result of record(): false means stop, not that this
    // one record was bad.
    bool emit(Emr& e)
    {
        const std::vector<std::uint8_t>& b = e.done();
        if (!out_.play(b.data(), b.size()))
            stopped_ = true;
        return !stopped_;
    }
    // For records made only of 32-bit fields: simple(27, {x, y}) sends 16 bytes, being type, size
    // and the two values.
    bool simple(std::uint32_t type, std::initializer_list<std::int32_t> values)
    {
        Emr e(type);
        for (std::int32_t v : values)
            e.puts(v);
        return emit(e);
    }
    // The next free slot of the object table, as the player's index (from 1).
    std::uint32_t newObject()
    {
        // Creating records do not say which slot they fill; later records count on the lowest free
        // one. With slots 0, 1 and 2 taken and 1 deleted, the next object goes to slot 1 and
        // becomes the player's 2.
        std::size_t i = 0;
        while (i < slots_.size() && slots_[i])
            ++i;
        if (i == slots_.size())
            slots_.push_back(true);
        slots_[i] = true;
        return std::uint32_t(i + 1);
    }
    void leaveOut(std::uint16_t function, const char* name, const char* why = "")
    {
        (void)function;
        out_.leaveOut(std::string(name) + " records" + why);
    }
    bool dibRecord(const Words& r, std::size_t dibAt, std::uint32_t type, const std::vector<std::int32_t>& before,
                   const std::vector<std::int32_t>& after, std::size_t dibFieldAt);
};

// Shared by the records that carry a DIB. `before` holds the fields ahead of the four DIB offsets
// and sizes, `after` those behind them, and the DIB's bytes come last. dibAt is where the DIB
// starts in the Windows record.
bool Reader::dibRecord(const Words& r, std::size_t dibAt, std::uint32_t type, const std::vector<std::int32_t>& before,
                       const std::vector<std::int32_t>& after, std::size_t dibFieldAt)
{
    // The enhanced record's fields, with its DIB's offsets and sizes at
    // dibFieldAt, and the DIB after them.
    const std::size_t info = dibAt < r.n ? dibInfoSize(r, dibAt) : 0;
    // A DIB that is cut short or malformed drops just this record; the play goes on unless it had
    // already stopped.
    if (info == 0)
        return !stopped_;
    // All the bytes after header and palette count as pixels. This cannot go below zero, since
    // dibInfoSize has checked that header and palette fit.
    const std::size_t bits = r.n - dibAt - info;
    Emr e(type);
    for (std::int32_t v : before)
        e.puts(v);
    // Checks the caller's layout: type and size take 8 bytes and each field 4. Nineteen fields
    // give 8 + 76 = 84 for the blits, ten give 48, two give 16. Adding a field to a list without
    // moving dibFieldAt makes the record vanish here.
    if (e.size() != dibFieldAt)
        return !stopped_;
    // Offsets count from the start of the enhanced record. For a stretched blit: 84 + 16 + 2 x 4 =
    // 108, so the DIB header starts at byte 108 and the pixels at 108 + info.
    const std::size_t fixed = dibFieldAt + 16 + after.size() * 4;
    e.put(std::uint32_t(fixed)).put(std::uint32_t(info)).put(std::uint32_t(fixed + info)).put(std::uint32_t(bits));
    for (std::int32_t v : after)
        e.puts(v);
    // Header, palette and pixels lie next to each other in the source too, so one copy covers both
    // parts.
    e.bytes(r.p + dibAt, r.n - dibAt);
    return emit(e);
}

// Parameters are counted in bytes from the record's first parameter word.
bool Reader::record(const Words& r, std::uint16_t function)
{
    // These take an index in 16-bit words, not bytes; s keeps the sign, u does not, and colour
    // reads two words. Windows records store their parameters last first, which is why the calls
    // below run backwards: a line to (30, 40) is stored as 40, 30 and read as s(1), s(0).
    auto s = [&](std::size_t word) { return std::int32_t(r.i16(2 * word)); };
    auto u = [&](std::size_t word) { return std::int32_t(r.u16(2 * word)); };
    auto colour = [&](std::size_t word) { return std::int32_t(r.u32(2 * word)); };
    switch (function) {
    case 0x0201: return simple(25, {colour(0)});                                  // SETBKCOLOR
    case 0x0102: return simple(18, {u(0)});                                       // SETBKMODE
    case 0x0103: return simple(17, {u(0)});                                       // SETMAPMODE
    case 0x0104: return simple(20, {u(0)});                                       // SETROP2
    case 0x0106: return simple(19, {u(0)});                                       // SETPOLYFILLMODE
    case 0x0107: return simple(21, {u(0)});                                       // SETSTRETCHBLTMODE
    case 0x0209: return simple(24, {colour(0)});                                  // SETTEXTCOLOR
    case 0x012E: return simple(22, {u(0)});                                       // SETTEXTALIGN
    case 0x020B:                                                                  // SETWINDOWORG
        origins_.winX = s(1), origins_.winY = s(0);
        return simple(10, {s(1), s(0)});
    case 0x020C: return simple(9, {s(1), s(0)});                                  // SETWINDOWEXT
    case 0x020D:                                                                  // SETVIEWPORTORG
        origins_.vpX = s(1), origins_.vpY = s(0);
        return simple(12, {s(1), s(0)});
    case 0x020E: return simple(11, {s(1), s(0)});                                 // SETVIEWPORTEXT
    case 0x020F:                                                                  // OFFSETWINDOWORG
        // Sent as a plain origin record holding the total: an origin of 100 moved by -20 goes out
        // as 80.
        origins_.winX += s(1), origins_.winY += s(0);
        return simple(10, {std::int32_t(origins_.winX), std::int32_t(origins_.winY)});
    case 0x0211:                                                                  // OFFSETVIEWPORTORG
        origins_.vpX += s(1), origins_.vpY += s(0);
        return simple(12, {std::int32_t(origins_.vpX), std::int32_t(origins_.vpY)});
    case 0x0410: return simple(32, {s(3), s(2), s(1), s(0)});                     // SCALEWINDOWEXT
    case 0x0412: return simple(31, {s(3), s(2), s(1), s(0)});                     // SCALEVIEWPORTEXT
    case 0x0213: return simple(54, {s(1), s(0)});                                 // LINETO
    case 0x0214: return simple(27, {s(1), s(0)});                                 // MOVETO
    case 0x0415: return simple(29, {s(3), s(2), s(1), s(0)});                     // EXCLUDECLIPRECT
    case 0x0416: return simple(30, {s(3), s(2), s(1), s(0)});                     // INTERSECTCLIPRECT
    case 0x0220: return simple(26, {s(1), s(0)});                                 // OFFSETCLIPRGN
    case 0x0418: return simple(42, {s(3), s(2), s(1), s(0)});                     // ELLIPSE
    case 0x041B: return simple(43, {s(3), s(2), s(1), s(0)});                     // RECTANGLE
    case 0x061C: return simple(44, {s(5), s(4), s(3), s(2), s(1), s(0)});         // ROUNDRECT
    case 0x0817:                                                                  // ARC
    case 0x0830:                                                                  // CHORD
    case 0x081A:                                                                  // PIE
        return simple(function == 0x0817 ? 45 : function == 0x0830 ? 46 : 47,
                      {s(7), s(6), s(5), s(4), s(3), s(2), s(1), s(0)});
    case 0x041F: return simple(15, {s(3), s(2), colour(0)});                      // SETPIXEL
    // The last field is the fill mode: 0 fills up to a border of the given colour. EXTFLOODFILL
    // brings its own mode in its first word, which shifts its other parameters by one.
    case 0x0419: return simple(53, {s(3), s(2), colour(0), 0});                   // FLOODFILL
    case 0x0548: return simple(53, {s(4), s(3), colour(1), u(0)});                // EXTFLOODFILL
    case 0x001E:                                                                  // SAVEDC
        savedOrigins_.push_back(origins_);
        return simple(33, {});
    case 0x0127: {                                                                // RESTOREDC
        std::int32_t n = s(0);
        // A negative n counts back from the newest save: -1 takes one entry, -2 takes two and
        // keeps the older. An empty stack ends the loop early, while n itself is passed on
        // unchanged.
        for (std::int32_t i = n; i < 0 && !savedOrigins_.empty(); ++i) {
            origins_ = savedOrigins_.back();
            savedOrigins_.pop_back();
        }
        return simple(34, {n});
    }
    case 0x0324:                                                                  // POLYGON
    case 0x0325: {                                                                // POLYLINE
        const std::uint32_t count = r.u16(0);
        // Returning true skips the record and lets the play continue. Three points need 2 + 12 =
        // 14 bytes.
        if (2 + std::size_t(count) * 4 > r.n)
            return true;
        // Types 86 and 87 take 16-bit points, so the coordinates are copied as they stand.
        Emr e(function == 0x0324 ? 86 : 87);
        e.bounds().put(count).bytes(r.p + 2, std::size_t(count) * 4);
        return emit(e);
    }
    case 0x0538: {                                                                // POLYPOLYGON
        const std::uint32_t polys = r.u16(0);
        if (2 + std::size_t(polys) * 2 > r.n)
            return true;
        // Cannot wrap: even 65535 polygons of 65535 points add up to 4294836225, which still fits
        // 32 bits.
        std::uint32_t total = 0;
        for (std::uint32_t i = 0; i < polys; ++i)
            total += r.u16(2 + 2 * std::size_t(i));
        const std::size_t pointsAt = 2 + std::size_t(polys) * 2;
        if (pointsAt + std::size_t(total) * 4 > r.n)
            return true;
        Emr e(91);
        e.bounds().put(polys).put(total);
        // The point counts widen from 16 to 32 bits, but the points themselves stay 16-bit and
        // follow in one run.
        for (std::uint32_t i = 0; i < polys; ++i)
            e.put(r.u16(2 + 2 * std::size_t(i)));
        e.bytes(r.p + pointsAt, std::size_t(total) * 4);
        return emit(e);
    }
    case 0x0521: {                                                                // TEXTOUT
        const std::uint32_t count = r.u16(0);
        // The string is padded to an even length and the position follows it, y first. Five
        // characters occupy bytes 2 to 7 with padding, so y is at 8 and x at 10.
        const std::size_t at = 2 + ((std::size_t(count) + 1) & ~std::size_t(1));
        if (at + 4 > r.n)
            return true;
        Emr e(83);
        e.bounds().put(1).put(0).put(0);
        // 76 is where the string starts, straight after the fixed fields: 56 bytes up to and
        // including the options, then five zero words for the rectangle and the spacing offset.
        e.puts(r.i16(at + 2)).puts(r.i16(at)).put(count).put(76).put(0);
        e.put(0).put(0).put(0).put(0).put(0);
        e.bytes(r.p + 2, count);
        return emit(e);
    }
    case 0x0A32: {                                                                // EXTTEXTOUT
        const std::int32_t y = r.i16(0), x = r.i16(2);
        const std::uint32_t count = r.u16(4), options = r.u16(6);
        // Either of the two rectangle options (opaque 2, clipped 4) puts four extra words at bytes
        // 8 to 15, pushing the text from byte 8 to byte 16.
        const bool rect = options & 6;
        const std::size_t textAt = rect ? 16 : 8;
        if (textAt + count > r.n)
            return true;
        const std::size_t dxAt = textAt + ((std::size_t(count) + 1) & ~std::size_t(1));
        // No flag announces the spacing array; it is taken as present when the record is long
        // enough for one word per character. With a rectangle and 5 characters the text is at 16,
        // the array at 22, and the record needs 32 bytes.
        const bool spacing = dxAt + std::size_t(count) * 2 <= r.n && count > 0 && dxAt < r.n;
        const std::size_t stringAt = 76, dxOut = (stringAt + count + 3) & ~std::size_t(3);
        Emr e(83);
        e.bounds().put(1).put(0).put(0);
        // Bit 0x100 is cleared, and the rectangle's four fields are written in either case, as
        // zeros when there is none, so the string stays at byte 76.
        e.puts(x).puts(y).put(count).put(std::uint32_t(stringAt)).put(options & ~0x100u);
        if (rect)
            e.puts(r.i16(8)).puts(r.i16(10)).puts(r.i16(12)).puts(r.i16(14));
        else
            e.put(0).put(0).put(0).put(0);
        e.put(spacing ? std::uint32_t(dxOut) : 0);
        e.bytes(r.p + textAt, count);
        // Brings the record to the 4-byte boundary the spacing offset names: with 5 characters,
        // from 81 to 84. The spacings are then widened to 32 bits with their sign.
        while (e.size() < dxOut)
            e.bytes(reinterpret_cast<const std::uint8_t*>("\0"), 1);
        if (spacing)
            for (std::uint32_t i = 0; i < count; ++i)
                e.puts(r.i16(dxAt + 2 * std::size_t(i)));
        return emit(e);
    }
    case 0x012D: {                                                                // SELECTOBJECT
        const std::uint32_t slot = r.u16(0);
        // Only a slot in use is passed on; selecting a free slot or one beyond the table does
        // nothing.
        if (slot < slots_.size() && slots_[slot])
            return simple(37, {std::int32_t(slot + 1)});
        return true;
    }
    case 0x01F0: {                                                                // DELETEOBJECT
        const std::uint32_t slot = r.u16(0);
        if (slot < slots_.size() && slots_[slot]) {
            // Frees the slot for the next object. If it held the selected palette that is
            // forgotten too, or later palette records would name whatever object takes the number
            // next.
            slots_[slot] = false;
            if (palette_ == std::int32_t(slot + 1))
                palette_ = 0;
            return simple(40, {std::int32_t(slot + 1)});
        }
        return true;
    }
    case 0x02FA:                                                                  // CREATEPENINDIRECT
        return simple(38, {std::int32_t(newObject()), u(0), s(1), s(2), colour(3)});
    case 0x02FC:                                                                  // CREATEBRUSHINDIRECT
        return simple(39, {std::int32_t(newObject()), u(0), colour(1), u(3)});
    case 0x02FB: {                                                                // CREATEFONTINDIRECT
        // Builds a record of 104 bytes: five sizes widened to 32 bits, eight one-byte attributes
        // copied from byte 10, and the face name from byte 18 in a fixed field of 32 UTF-16 units.
        Emr e(82);
        e.put(newObject());
        e.puts(s(0)).puts(s(1)).puts(s(2)).puts(s(3)).puts(s(4));
        std::uint8_t flags[8] = {};
        for (std::size_t i = 0; i < 8; ++i)
            flags[i] = 10 + i < r.n ? r.p[10 + i] : 0;
        e.bytes(flags, 8);
        std::string face;
        // The name ends at a zero byte, after 32 bytes or at the end of the record, whichever
        // comes first; the rest of the fixed field is filled with zeros.
        for (std::size_t i = 18; i < r.n && i < 18 + 32 && r.p[i]; ++i)
            face.push_back(char(r.p[i]));
        const std::u16string units = platform::cp1252ToUtf16(face);
        for (std::size_t i = 0; i < 32; ++i) {
            const std::uint16_t c = i < units.size() ? std::uint16_t(units[i]) : 0;
            const std::uint8_t two[2] = {std::uint8_t(c & 0xFF), std::uint8_t(c >> 8)};
            e.bytes(two, 2);
        }
        return emit(e);
    }
    case 0x0142: {                                                                // DIBCREATEPATTERNBRUSH
        // Taken before the bitmap is looked at, so that a brush that is replaced or dropped still
        // uses up its slot and the objects after it keep their numbers.
        const std::uint32_t index = newObject();
        if (r.u16(0) == 3) {   // an old device-dependent bitmap
            leaveOut(function, "META_DIBCREATEPATTERNBRUSH", " of device-dependent bitmaps");
            // A solid mid-grey brush stands in, so that shapes filled with it still show.
            return simple(39, {std::int32_t(index), 0, 0x808080, 0});
        }
        return dibRecord(r, 4, 94, {std::int32_t(index), u(1)}, {}, 16);
    }
    case 0x00F7: {                                                                // CREATEPALETTE
        const std::uint32_t count = r.u16(2);
        // Taken before the length check for the same reason: even a palette cut short uses up its
        // slot.
        const std::uint32_t index = newObject();
        if (4 + std::size_t(count) * 4 > r.n)
            return true;
        Emr e(49);
        // Two 16-bit fields packed into one word, version 0x300 low and entry count high: 16
        // entries give 0x00100300. The 4-byte entries are copied unchanged.
        e.put(index).put(0x300u | count << 16).bytes(r.p + 4, std::size_t(count) * 4);
        return emit(e);
    }
    case 0x01F9:                                                                  // CREATEPATTERNBRUSH
    case 0x06FF: {                                                                // CREATEREGION
        // A slot taken; the player makes a grey brush of an old bitmap brush.
        const std::uint32_t index = newObject();
        if (function == 0x01F9) {
            leaveOut(function, "META_CREATEPATTERNBRUSH");
            return simple(39, {std::int32_t(index), 0, 0x808080, 0});
        }
        if (function == 0x06FF)
            leaveOut(function, "META_CREATEREGION");
        return true;
    }
    case 0x061D: {                                                                // PATBLT
        // Sent as a blit without a source: the 14 zero words stand for the source position,
        // transform, colours and DIB fields, giving the 100 bytes of a full record of type 76.
        Emr e(76);
        e.bounds().puts(s(5)).puts(s(4)).puts(s(3)).puts(s(2)).put(r.u32(0));
        for (int i = 0; i < 14; ++i)
            e.put(0);
        return emit(e);
    }
    case 0x0940:                                                                  // DIBBITBLT
    case 0x0B41: {                                                                // DIBSTRETCHBLT
        const bool stretch = function == 0x0B41;
        const std::size_t fields = stretch ? 10 : 8;   // words before the DIB
        // The length alone tells the form without a bitmap: 9 words for DIBBITBLT, 11 for
        // DIBSTRETCHBLT. The extra word sits before the destination height, so the rectangle
        // starts at word 5 or 7.
        if (r.n == 2 * (fields + 1)) {
            // Without a bitmap (a word more before the rectangle): the
            // pattern over the destination.
            const std::size_t d = fields - 3;
            Emr e(76);
            e.bounds().puts(s(d + 3)).puts(s(d + 2)).puts(s(d + 1)).puts(s(d)).put(r.u32(0));
            for (int i = 0; i < 14; ++i)
                e.put(0);
            return emit(e);
        }
        const std::uint32_t rop = r.u32(0);
        const float identity[6] = {1, 0, 0, 1, 0, 0};
        std::vector<std::int32_t> before;
        if (stretch)
            before = {0, 0, 0, 0, s(9), s(8), s(7), s(6), std::int32_t(rop), s(5), s(4)};
        else
            before = {0, 0, 0, 0, s(7), s(6), s(5), s(4), std::int32_t(rop), s(3), s(2)};
        // The source transform is stored as floats, so their bit patterns are copied rather than
        // their values converted: 1.0 must go in as 0x3F800000, not as 1.
        for (float f : identity) {
            std::int32_t bits;
            std::memcpy(&bits, &f, 4);
            before.push_back(bits);
        }
        before.push_back(0xFFFFFF);
        before.push_back(0);   // RGB colours
        std::vector<std::int32_t> after;
        // Only type 77 has a source size, and it comes after the DIB fields; hence `after` rather
        // than `before`.
        if (stretch)
            after = {s(3), s(2)};
        return dibRecord(r, 2 * fields, stretch ? 77 : 76, before, after, 84);
    }
    case 0x0F43: {                                                                // STRETCHDIB
        // The enhanced record has the source size ahead of the DIB fields and the destination size
        // behind them, after the colour usage and raster operation.
        std::vector<std::int32_t> before = {0, 0, 0, 0, s(10), s(9), s(6), s(5), s(4), s(3)};
        return dibRecord(r, 22, 81, before, {u(2), std::int32_t(r.u32(0)), s(8), s(7)}, 48);
    }
    case 0x0D33: {                                                                // SETDIBTODEV
        // As above, but the trailing fields are colour usage, first scan line and number of scan
        // lines, which the Windows record stores as words 0, 2 and 1.
        std::vector<std::int32_t> before = {0, 0, 0, 0, s(8), s(7), s(4), s(3), s(6), s(5)};
        return dibRecord(r, 18, 80, before, {u(0), u(2), u(1)}, 48);
    }
    case 0x0105:   // SETRELABS: nothing on any device
    case 0x0231:   // SETMAPPERFLAGS: no font matching to steer
    case 0x0626:   // ESCAPE: no printer here
    case 0x0108:   // SETTEXTCHAREXTRA
        // A spacing of zero changes nothing, so only a nonzero one is reported as left out.
        if (function == 0x0108 && r.i16(0) != 0)
            leaveOut(function, "META_SETTEXTCHAREXTRA");
        return true;
    case 0x020A: return simple(120, {s(1), s(0)});                                // SETTEXTJUSTIFICATION
    case 0x0234: {                                                                // SELECTPALETTE
        const std::uint32_t slot = r.u16(0);
        if (slot < slots_.size() && slots_[slot]) {
            // Remembered because the records that alter or resize a palette name none and mean the
            // selected one.
            palette_ = std::int32_t(slot + 1);
            return simple(48, {palette_});
        }
        return true;
    }
    case 0x0035: return simple(52, {});                                           // REALIZEPALETTE
    case 0x0037:                                                                  // SETPALENTRIES
    case 0x0436: {                                                                // ANIMATEPALETTE
        // Both records hold a first index, a count and then 4-byte entries, and both are sent as
        // type 50 for the selected palette.
        const std::uint32_t start = r.u16(0), count = r.u16(2);
        if (palette_ == 0 || 4 + std::size_t(count) * 4 > r.n)
            return true;
        Emr e(50);
        e.puts(palette_).put(start).put(count).bytes(r.p + 4, std::size_t(count) * 4);
        return emit(e);
    }
    case 0x0139:                                                                  // RESIZEPALETTE
        return palette_ ? simple(51, {palette_, u(0)}) : true;
    case 0x0228: leaveOut(function, "META_FILLREGION"); return true;
    case 0x0429: leaveOut(function, "META_FRAMEREGION"); return true;
    case 0x012A: leaveOut(function, "META_INVERTREGION"); return true;
    case 0x012B: leaveOut(function, "META_PAINTREGION"); return true;
    case 0x012C: leaveOut(function, "META_SELECTCLIPREGION"); return true;
    case 0x0922: leaveOut(function, "META_BITBLT", " of device-dependent bitmaps"); return true;
    case 0x0B23: leaveOut(function, "META_STRETCHBLT", " of device-dependent bitmaps"); return true;
    default:
        // Unknown functions are passed over without a report, and the play continues.
        return true;
    }
}

} // namespace

bool playWindows(std::string_view data, Bitmap& out, std::string& problem, Report* report, std::int64_t maxPixels)
{
    const Words file{reinterpret_cast<const std::uint8_t*>(data.data()), data.size()};
    const bool placeable = file.u32(0) == kPlaceableKey;
    const std::size_t headerAt = placeable ? kPlaceableSize : 0;
    // The header states its own length in words, 9 for 18 bytes. The length check covers both
    // headers, so the fixed fields read later are all present.
    if (data.size() < headerAt + kHeaderSize || file.u16(headerAt + 2) != 9) {
        problem = "not a Windows metafile";
        return false;
    }
    // Every record must lie inside the file before anything is drawn; the
    // window the records set first frames a metafile without a placeable
    // header.
    const std::size_t first = headerAt + kHeaderSize;
    bool haveOrigin = false, haveExtent = false;
    double orgX = 0, orgY = 0, extX = 0, extY = 0;
    // Stays at the end of the file if no closing record turns up; the drawing loop stops at the
    // same place as this one.
    std::size_t end = data.size();
    for (std::size_t at = first; at < data.size();) {
        const std::uint32_t words = file.u32(at);
        // Three words are a record's own size and function, so anything less is malformed, and a
        // size of 0 would keep the loop from advancing. Dividing the bytes left by 2 avoids
        // doubling a 32-bit count read from the file.
        if (at + 6 > data.size() || words < 3 || words > (data.size() - at) / 2) {
            problem = "a record at byte " + std::to_string(at) + " does not fit the file";
            return false;
        }
        const std::uint16_t function = file.u16(at + 4);
        // Function 0 closes the metafile; whatever follows is neither checked nor drawn.
        if (function == 0) {
            end = at;
            break;
        }
        // Five words are the 6-byte record head and two parameters, y before x. Only the first
        // origin and the first extent count; later ones are left for the play itself.
        if (function == 0x020B && !haveOrigin && words >= 5)
            haveOrigin = true, orgY = file.i16(at + 6), orgX = file.i16(at + 8);
        if (function == 0x020C && !haveExtent && words >= 5)
            haveExtent = true, extY = file.i16(at + 6), extX = file.i16(at + 8);
        at += std::size_t(words) * 2;
    }
    Setup setup;
    double w = 0, h = 0;
    setup.mappedWindow = true;
    if (placeable) {
        const double left = file.i16(6), top = file.i16(8), right = file.i16(10), bottom = file.i16(12);
        const double perInch = file.u16(14);
        if (perInch == 0) {
            problem = "the metafile's frame is empty";
            return false;
        }
        // Frame units to inches to pixels at 96 an inch, rounded to the nearest: 2000 units at
        // 1440 an inch give 133. The size uses absolute values, while the extent below keeps its
        // sign so that a mirrored frame stays mirrored.
        w = std::floor(std::fabs(right - left) * 96 / perInch + 0.5);
        h = std::floor(std::fabs(bottom - top) * 96 / perInch + 0.5);
        setup.winOrgX = left, setup.winOrgY = top, setup.winExtX = right - left, setup.winExtY = bottom - top;
    } else {
        // Ruling out zero extents here also keeps the division by the longer side below sound.
        if (!haveExtent || extX == 0 || extY == 0) {
            problem = "the Windows metafile gives no frame (neither a placeable header nor a window extent)";
            return false;
        }
        w = std::fabs(extX), h = std::fabs(extY);
        const double longer = std::max(w, h);
        if (longer > kLargestUnframedSide) {
            // Both sides shrink by the same factor: 8192 by 1024 becomes 4096 by 512. A very thin
            // picture keeps at least one pixel. The window extent below stays unscaled, since the
            // window is mapped onto the whole picture anyway.
            w = std::max(1.0, std::floor(w * kLargestUnframedSide / longer + 0.5));
            h = std::max(1.0, std::floor(h * kLargestUnframedSide / longer + 0.5));
        }
        setup.winOrgX = orgX, setup.winOrgY = orgY, setup.winExtX = extX, setup.winExtY = extY;
    }
    // Must come before the casts: the sizes are still doubles here and are judged before being
    // narrowed to int.
    if (!fitsPicture(w, h, maxPixels, problem))
        return false;
    setup.width = int(w);
    setup.height = int(h);
    return render(
        setup,
        [&](Records& records) {
            Reader reader(records);
            for (std::size_t at = first; at < end;) {
                // Walks the same records as the first pass, which has ensured that each is at
                // least 6 bytes and lies within the file; without that, size - 6 could wrap
                // around.
                const std::size_t size = std::size_t(file.u32(at)) * 2;
                const Words r{file.p + at + 6, size - 6};
                if (!reader.record(r, file.u16(at + 4))) {
                    if (report)
                        report->stoppedAt = at;
                    break;
                }
                at += size;
            }
        },
        out, problem, report);
}

} // namespace platform::metafile::detail
