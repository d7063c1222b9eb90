#include "app/stamp_profile.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>

#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace {

constexpr std::string_view kCountSection = "stamp";
constexpr std::string_view kCountKey = "num";
constexpr std::string_view kSectionPrefix = "stamp";
// Strings are taken up to this many bytes, as the program always has.
constexpr std::size_t kMaxStringBytes = 1023;

// Ranges of the numeric fields.  Positions and sizes are PDF points; no
// page is larger than 14400 points.
constexpr int kMaxPoints = 14400;
constexpr int kMaxZoomPercent = 10000;
constexpr int kMaxLineWidth = 1000;
constexpr int kMaxColor = 0xFFFFFF;

std::string sectionName(long long n)
{
    return std::string(kSectionPrefix) + platform::formatInt(n);
}

// ---- writing ----

// Builds the profile afresh in one pass (IniFile::set would search the
// whole file for every key, too slow for a long list).  A text holding a
// line break cannot be kept in an ini line: the profile then does not fit.
class ProfileWriter {
public:
    void section(std::string_view name) { ini_.appendSection(name); }
    void begin(long long n) { section(sectionName(n)); }
    void put(std::string_view key, int v) { ini_.appendKey(key, platform::formatInt(v)); }
    void put(std::string_view key, const std::string& s)
    {
        if (s.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            fits_ = false;
        ini_.appendKey(key, s);
    }
    bool fits() const { return fits_; }
    bool save(const std::string& path) const { return ini_.save(path); }

private:
    platform::IniFile ini_;
    bool fits_ = true;
};

void putPlacement(ProfileWriter& w, const StampRecord& r)
{
    w.put("shift_lr", r.shift_lr);
    w.put("shift_tb", r.shift_tb);
    w.put("rotate", r.rotate);
    w.put("layer", r.layer);
}

void writeText(ProfileWriter& w, const StampRecord& r)
{
    w.put("type", kStampText);
    w.put("position", r.position);
    w.put("string", r.string);
    w.put("color", r.color);
    w.put("alignment", r.alignment);
    putPlacement(w, r);
    w.put("hollow", r.hollow);
    if (r.systemFont == 1)
        w.put("fontname", r.fontname);
    else
        w.put("fontcode", r.fontcode);
    w.put("fontsize", r.fontsize);
    w.put("link", r.link);
    w.put("action", r.action);
}

void writeImage(ProfileWriter& w, const StampRecord& r)
{
    w.put("type", kStampImage);
    w.put("position", r.position);
    w.put("string", r.string);
    putPlacement(w, r);
    w.put("zoomW", r.zoomW);
    w.put("zoomH", r.zoomH);
    w.put("link", r.link);
    w.put("action", r.action);
}

void writeLine(ProfileWriter& w, const StampRecord& r)
{
    w.put("type", kStampLine);
    w.put("position", r.position);
    w.put("lineWidth", r.lineWidth);
    w.put("color", r.color);
    putPlacement(w, r);
    if (r.lengthByHeight == 1)
        w.put("zoomH", r.zoomH);
    else
        w.put("zoomW", r.zoomW);
}

// ---- reading ----

class ProfileReader {
public:
    explicit ProfileReader(const platform::IniIndex::Keys* keys) : keys_(keys) {}

    std::optional<std::string_view> get(std::string_view key) const { return platform::IniIndex::get(keys_, key); }
    bool has(std::string_view key) const { return get(key).has_value(); }
    // As the ini files' integers: the leading number of the value; def when
    // the key is missing or its value empty.
    long long raw(std::string_view key, long long def) const
    {
        std::optional<std::string_view> v = get(key);
        return v && !v->empty() ? platform::leadingInt(*v) : def;
    }

    // A choice among lo..hi; anything else gives def.
    int choice(std::string_view key, int def, int lo, int hi) const
    {
        long long v = raw(key, def);
        return v >= lo && v <= hi ? static_cast<int>(v) : def;
    }
    // A size: at or below 0 gives def, above max gives max.
    int size(std::string_view key, int def, int max) const
    {
        long long v = raw(key, def);
        if (v <= 0)
            return def;
        return v > max ? max : static_cast<int>(v);
    }
    int clamped(std::string_view key, int def, int lo, int hi) const
    {
        long long v = raw(key, def);
        return v < lo ? lo : v > hi ? hi : static_cast<int>(v);
    }
    // Degrees; a turn of more than a full circle keeps its remainder.
    int angle(std::string_view key) const { return static_cast<int>(raw(key, 0) % 360); }

    std::string text(std::string_view key, std::string_view def) const
    {
        std::string s(get(key).value_or(def));
        if (s.size() > kMaxStringBytes)
            s.resize(kMaxStringBytes);
        return s;
    }

private:
    const platform::IniIndex::Keys* keys_;
};

void readPlacement(const ProfileReader& in, StampRecord& r)
{
    r.position = in.choice("position", 0, 0, kAnchorCount - 1);
    r.shift_lr = in.clamped("shift_lr", 0, -kMaxPoints, kMaxPoints);
    r.shift_tb = in.clamped("shift_tb", 0, -kMaxPoints, kMaxPoints);
    r.rotate = in.angle("rotate");
    r.layer = in.choice("layer", 0, 0, 1);
}

void readLinkAction(const ProfileReader& in, StampRecord& r)
{
    r.link = in.text("link", "");
    r.action = in.choice("action", kActionNone, kActionNone, kActionOpenFile);
}

void readText(const ProfileReader& in, StampRecord& r)
{
    r.hollow = in.choice("hollow", 0, 0, 1);
    // 0..2 align without word wrap, 16..18 with it.
    r.alignment = in.choice("alignment", kAlignCenter, 0, kAlignRight);
    if (r.alignment > 2 && r.alignment < kAlignLeft)
        r.alignment = kAlignCenter;
    r.color = in.choice("color", 0, 0, kMaxColor);
    r.string = in.text("string", " ");
    int fontcode = in.choice("fontcode", 0, 0, static_cast<int>(kStandardFontNames.size()) - 1);
    std::string fontname = in.text("fontname", "");
    if (!fontname.empty()) {
        r.systemFont = 1;
        r.fontname = std::move(fontname);
    } else {
        r.systemFont = 0;
        r.fontcode = fontcode;
    }
    r.fontsize = in.size("fontsize", 16, kMaxPoints);
    readLinkAction(in, r);
}

void readImage(const ProfileReader& in, StampRecord& r)
{
    r.string = in.text("string", " ");
    r.zoomW = in.size("zoomW", 100, kMaxZoomPercent);
    r.zoomH = in.size("zoomH", 100, kMaxZoomPercent);
    readLinkAction(in, r);
}

void readLine(const ProfileReader& in, StampRecord& r)
{
    r.lineWidth = in.size("lineWidth", 1, kMaxLineWidth);
    r.color = in.choice("color", 0, 0, kMaxColor);
    // Only the length that the line follows is stored.
    r.lengthByHeight = in.has("zoomH") ? 1 : 0;
    r.zoomH = in.size("zoomH", 100, kMaxZoomPercent);
    r.zoomW = in.size("zoomW", 100, kMaxZoomPercent);
}

// The number N of a section named "stampN" (N as written by the saver: no
// sign, no leading zero), or 0.
long long stampSectionNumber(std::string_view name)
{
    if (name.size() <= kSectionPrefix.size() ||
        platform::asciiLower(name.substr(0, kSectionPrefix.size())) != kSectionPrefix)
        return 0;
    std::string_view digits = name.substr(kSectionPrefix.size());
    if (digits.front() < '1' || digits.front() > '9')
        return 0;
    long long n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size())
        return 0;
    return n;
}

} // namespace

bool SaveStampProfile(const std::string& path, const std::vector<StampRecord>& textStamps,
                      const std::vector<StampRecord>& imageStamps,
                      const std::vector<StampRecord>& lineStamps)
{
    ProfileWriter w;
    const long long total = static_cast<long long>(textStamps.size() + imageStamps.size() +
                                                   lineStamps.size());
    w.section(kCountSection);
    w.put(kCountKey, static_cast<int>(std::min<long long>(total, 0x7FFFFFFF)));

    long long n = 0;
    for (const StampRecord& r : textStamps) {
        w.begin(++n);
        writeText(w, r);
    }
    for (const StampRecord& r : imageStamps) {
        w.begin(++n);
        writeImage(w, r);
    }
    for (const StampRecord& r : lineStamps) {
        w.begin(++n);
        writeLine(w, r);
    }
    // Written afresh through a temporary file and a rename: nothing of an
    // older profile stays, and a failed write leaves the old file whole.
    return w.fits() && w.save(path);
}

bool LoadStampProfile(const std::string& path, std::vector<StampRecord>& textStamps,
                      std::vector<StampRecord>& imageStamps,
                      std::vector<StampRecord>& lineStamps, ProfileLoadReport* report)
{
    ProfileLoadReport unused;
    ProfileLoadReport& out = report ? *report : unused;
    out = {};
    platform::IniFile file;
    if (!file.load(path))
        return false;
    const platform::IniIndex ini(file);
    const long long count = ProfileReader(ini.find(kCountSection)).raw(kCountKey, 0);
    out.declared = count;
    if (count <= 0)
        return false;

    // The sections that exist among stamp1 .. stamp<count>, in number order:
    // the count itself may be anything, the file holds what there is.
    std::vector<std::pair<long long, const platform::IniIndex::Keys*>> found;
    for (const std::string& name : ini.sections()) {
        long long n = stampSectionNumber(name);
        if (n >= 1 && n <= count)
            found.emplace_back(n, ini.find(name));
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<StampRecord> text, image, line;
    for (const auto& [n, keys] : found) {
        ProfileReader in(keys);
        const long long type = in.raw("type", -1);
        if (type != kStampText && type != kStampImage && type != kStampLine)
            continue;
        StampRecord r;
        r.type = static_cast<int>(type);
        readPlacement(in, r);
        if (type == kStampText) {
            readText(in, r);
            text.push_back(std::move(r));
        } else if (type == kStampImage) {
            readImage(in, r);
            image.push_back(std::move(r));
        } else {
            readLine(in, r);
            line.push_back(std::move(r));
        }
    }
    out.loaded = static_cast<long long>(text.size() + image.size() + line.size());
    textStamps = std::move(text);
    imageStamps = std::move(image);
    lineStamps = std::move(line);
    return true;
}

std::string ProfileLoadFailedText(const std::string& path)
{
    return "Cannot load the stamp profile " + path + ": it holds no stamp list.";
}

std::string ProfileDamagedText(const std::string& path, const ProfileLoadReport& report)
{
    return "The stamp profile " + path + " is damaged: " + platform::formatInt(report.loaded) + " of its " +
           platform::formatInt(report.declared) + " stamps could be read.";
}
