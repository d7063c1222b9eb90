/*
 * Holds an INI file as its raw lines and edits those in place, so comments, blank lines and
 * unknown text survive a load and save. Lookups parse the lines afresh through parseLine and
 * findSection; names are compared without regard to ASCII case, and the first section and key of a
 * name win. Changes stay in memory until save. IniIndex makes one pass over a loaded file for
 * repeated lookups and does not follow later edits. The functions at the end load the file anew on
 * each call.
 */
#include "platform/ini.h"

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace platform {

namespace {

// A carriage return counts as blank, so lines from CRLF files parse like the others.
bool isIniBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// The result is a view into the caller's text and lasts only as long as that text.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && isIniBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isIniBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only A to Z are folded: "Key" equals "KEY", while bytes outside ASCII must match exactly.
bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

// Names and values never hold a line break: it would start a new line in
// the file.  What follows one is dropped.
std::string_view oneLine(std::string_view s)
{
    std::size_t cut = s.find_first_of("\r\n");
    return cut == std::string_view::npos ? s : s.substr(0, cut);
}

enum class Kind { Other, Section, Key };

// Both views point into the line that was parsed, so they must be used before that line is changed
// or erased.
struct Line {
    Kind kind = Kind::Other;
    std::string_view name;  // section or key name
    std::string_view value; // key value
};

// Sorts a line into section, key or other. " Name = a=b " gives the name "Name" and the value
// "a=b", because the first equals sign splits it. Blank lines, comments, lines without an equals
// sign and lines with nothing before it are Other.
Line parseLine(std::string_view raw)
{
    Line out;
    std::string_view t = trim(raw);
    if (t.empty() || t.front() == ';')
        return out;
    if (t.front() == '[') {
        std::string_view inner = t.substr(1);
        std::size_t close = inner.find(']');
        out.kind = Kind::Section;
        // A missing closing bracket is tolerated: the rest of the line is the name. Text after the
        // bracket is ignored.
        out.name = trim(close == std::string_view::npos ? inner : inner.substr(0, close));
        return out;
    }
    std::size_t eq = t.find('=');
    if (eq == std::string_view::npos)
        return out;
    out.name = trim(t.substr(0, eq));
    if (out.name.empty())
        return out;
    out.kind = Kind::Key;
    out.value = trim(t.substr(eq + 1));
    return out;
}

bool endsWithCr(const std::string& s)
{
    return !s.empty() && s.back() == '\r';
}

} // namespace

// Index range [first line after the header, next header) of the first
// section of that name; false when there is none.
bool IniFile::findSection(std::string_view section, std::size_t& header, std::size_t& end) const
{
    section = trim(section);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        Line l = parseLine(lines_[i]);
        if (l.kind == Kind::Section && sameName(l.name, section)) {
            // header is the index of the section line itself, so its keys start at header + 1. For
            // the lines [a], x=1, [b], section a gives header 0 and end 2. Neither output is set
            // when the result is false.
            header = i;
            end = i + 1;
            while (end < lines_.size() && parseLine(lines_[end]).kind != Kind::Section)
                ++end;
            return true;
        }
    }
    return false;
}

bool IniFile::load(const std::string& path)
{
    // Reset before reading, so a failed load leaves an empty file and not the previous contents.
    lines_.clear();
    finalNewline_ = true;
    crlf_ = false;
    std::string data;
    if (!readWholeFile(path, data))
        return false;
    std::size_t pos = 0;
    while (pos < data.size()) {
        std::size_t nl = data.find('\n', pos);
        // The last piece has no line break: "a\nb" gives two lines and clears finalNewline_, which
        // lets text() reproduce the data exactly.
        if (nl == std::string::npos) {
            lines_.push_back(data.substr(pos));
            finalNewline_ = false;
            break;
        }
        lines_.push_back(data.substr(pos, nl - pos));
        pos = nl + 1;
    }
    // The first line decides for the whole file. A lone line that ends in a carriage return but
    // has no line feed does not count as CRLF.
    crlf_ = !lines_.empty() && endsWithCr(lines_.front()) && (lines_.size() > 1 || finalNewline_);
    return true;
}

std::string IniFile::text() const
{
    // The reverse of load. Carriage returns are still part of the stored lines, so only line feeds
    // are added.
    std::string out;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        out += lines_[i];
        if (i + 1 < lines_.size() || finalNewline_)
            out += '\n';
    }
    return out;
}

bool IniFile::save(const std::string& path) const
{
    return writeFileAtomic(path, text());
}

// A key with an empty value returns an empty string; nullopt means that the section or key is
// missing.
std::optional<std::string> IniFile::get(std::string_view section, std::string_view key) const
{
    std::size_t header, end;
    if (!findSection(section, header, end))
        return std::nullopt;
    key = trim(key);
    for (std::size_t i = header + 1; i < end; ++i) {
        Line l = parseLine(lines_[i]);
        if (l.kind == Kind::Key && sameName(l.name, key))
            return std::string(l.value);
    }
    return std::nullopt;
}

std::string IniFile::getString(std::string_view section, std::string_view key, std::string_view def) const
{
    std::optional<std::string> v = get(section, key);
    // def stands in only for a missing key. An empty value is returned as it is, unlike in getInt.
    return v ? *v : std::string(def);
}

long long IniFile::getInt(std::string_view section, std::string_view key, long long def) const
{
    std::optional<std::string> v = get(section, key);
    // An empty value reads as missing, as with the Windows call.
    if (!v || v->empty())
        return def;
    return leadingInt(*v);
}

void IniFile::insertLine(std::size_t at, std::string line)
{
    // Added here, so callers pass the bare text and new lines match the file's endings.
    if (crlf_)
        line += '\r';
    if (at >= lines_.size()) {
        // The former last line gets its line break now.
        lines_.push_back(std::move(line));
        finalNewline_ = true;
    } else {
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
    }
}

void IniFile::eraseLines(std::size_t first, std::size_t end)
{
    // When the tail goes, the new last line is one that had a line break after it, so the flag
    // must say so.
    if (end >= lines_.size())
        finalNewline_ = true;
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(first), lines_.begin() + static_cast<std::ptrdiff_t>(end));
}

void IniFile::set(std::string_view section, std::string_view key, std::string_view value)
{
    // Cleaned before the search, so that the name looked for is the one that would be written.
    section = trim(oneLine(section));
    key = trim(oneLine(key));
    value = trim(oneLine(value));
    if (key.empty())
        return;
    std::size_t header, end;
    if (!findSection(section, header, end)) {
        insertLine(lines_.size(), "[" + std::string(section) + "]");
        insertLine(lines_.size(), std::string(key) + "=" + std::string(value));
        return;
    }
    // Starts at the header, so a section without keys gets the new one right below it. Otherwise
    // it goes after the last key, ahead of trailing blanks and comments: with the header at 0, a
    // key at 1 and a blank at 2, it is inserted at 2.
    std::size_t lastKey = header;
    for (std::size_t i = header + 1; i < end; ++i) {
        Line l = parseLine(lines_[i]);
        if (l.kind != Kind::Key)
            continue;
        if (sameName(l.name, key)) {
            // Keep the key as the file spells it and the line's own ending.
            bool cr = endsWithCr(lines_[i]);
            // l.name points into the line being replaced. This works because the new string is
            // complete before the assignment.
            lines_[i] = std::string(l.name) + "=" + std::string(value);
            if (cr)
                lines_[i] += '\r';
            return;
        }
        lastKey = i;
    }
    insertLine(lastKey + 1, std::string(key) + "=" + std::string(value));
}

void IniFile::removeKey(std::string_view section, std::string_view key)
{
    std::size_t header, end;
    if (!findSection(section, header, end))
        return;
    key = trim(key);
    // Runs backwards so that an erased line does not shift those still to be visited. Duplicates
    // of the key go too, but only in the first section of that name.
    for (std::size_t i = end; i-- > header + 1;) {
        Line l = parseLine(lines_[i]);
        if (l.kind == Kind::Key && sameName(l.name, key))
            eraseLines(i, i + 1);
    }
}

void IniFile::removeSection(std::string_view section)
{
    std::size_t header, end;
    // Repeats until no section of the name is left. Comments inside a section go with it.
    while (findSection(section, header, end))
        eraseLines(header, end);
}

// Adds a header even when the name already exists. appendKey writes at the end of the file, so its
// keys fall into whichever section comes last.
void IniFile::appendSection(std::string_view section)
{
    insertLine(lines_.size(), "[" + std::string(trim(oneLine(section))) + "]");
}

void IniFile::appendKey(std::string_view key, std::string_view value)
{
    key = trim(oneLine(key));
    if (!key.empty())
        insertLine(lines_.size(), std::string(key) + "=" + std::string(trim(oneLine(value))));
}

// try_emplace keeps the first value of a repeated key, which matches IniFile::get. Keys ahead of
// the first section are skipped, and order_ keeps the names as the file spells them.
IniIndex::IniIndex(const IniFile& file)
{
    Keys* current = nullptr;
    for (const std::string& raw : file.lines_) {
        const Line l = parseLine(raw);
        if (l.kind == Kind::Section) {
            auto [it, fresh] = sections_.try_emplace(asciiLower(l.name));
            if (fresh)
                order_.emplace_back(l.name);
            current = fresh ? &it->second : nullptr;   // a later section of the name is not read
        } else if (l.kind == Kind::Key && current) {
            current->try_emplace(asciiLower(l.name), l.value);
        }
    }
}

// Null for an unknown section; get accepts that null, so the two calls can be chained.
const IniIndex::Keys* IniIndex::find(std::string_view section) const
{
    auto it = sections_.find(asciiLower(trim(section)));
    return it == sections_.end() ? nullptr : &it->second;
}

std::optional<std::string_view> IniIndex::get(const Keys* keys, std::string_view key)
{
    if (!keys)
        return std::nullopt;
    auto it = keys->find(asciiLower(trim(key)));
    if (it == keys->end())
        return std::nullopt;
    // Points into the index's own storage, so it must not outlive the index.
    return std::string_view(it->second);
}

// Lists each name once, in file order and in its first spelling.
std::vector<std::string> IniFile::sections() const
{
    std::vector<std::string> out;
    for (const std::string& raw : lines_) {
        Line l = parseLine(raw);
        if (l.kind != Kind::Section)
            continue;
        bool seen = false;
        for (const std::string& s : out)
            seen = seen || sameName(s, l.name);
        if (!seen)
            out.emplace_back(l.name);
    }
    return out;
}

std::vector<std::string> IniFile::keys(std::string_view section) const
{
    std::vector<std::string> out;
    std::size_t header, end;
    if (!findSection(section, header, end))
        return out;
    for (std::size_t i = header + 1; i < end; ++i) {
        Line l = parseLine(lines_[i]);
        if (l.kind != Kind::Key)
            continue;
        bool seen = false;
        for (const std::string& k : out)
            seen = seen || sameName(k, l.name);
        if (!seen)
            out.emplace_back(l.name);
    }
    return out;
}

// Unlike keys, this also returns lines without an equals sign, and repeated ones, trimmed and in
// file order.
std::vector<std::string> IniFile::sectionLines(std::string_view section) const
{
    std::vector<std::string> out;
    std::size_t header, end;
    if (!findSection(section, header, end))
        return out;
    for (std::size_t i = header + 1; i < end; ++i) {
        std::string_view t = trim(lines_[i]);
        if (!t.empty() && t.front() != ';')
            out.emplace_back(t);
    }
    return out;
}

bool IniFile::hasSection(std::string_view section) const
{
    std::size_t header, end;
    return findSection(section, header, end);
}

std::string iniReadString(const std::string& path, std::string_view section, std::string_view key,
                          std::string_view def)
{
    IniFile ini;
    // The result is not checked: a failed load leaves no lines, so the lookup returns def.
    ini.load(path);
    return ini.getString(section, key, def);
}

long long iniReadInt(const std::string& path, std::string_view section, std::string_view key, long long def)
{
    IniFile ini;
    ini.load(path);
    return ini.getInt(section, key, def);
}

bool iniWriteString(const std::string& path, std::string_view section, std::string_view key,
                    std::string_view value)
{
    IniFile ini;
    // A file that exists but cannot be read is not replaced by a new one.
    if (!ini.load(path) && fileExists(path))
        return false;
    // Only this key's line changes; the rest is written back as read. A missing file starts empty
    // and is created by the save.
    ini.set(section, key, value);
    return ini.save(path);
}

} // namespace platform
