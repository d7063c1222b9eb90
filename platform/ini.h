#pragma once
// Ini files as the programs' settings files use them: case-insensitive section and key names, defaults for what is
// missing, writes that create the file, section and key and keep everything
// else in the file as it was.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

// One ini file held in memory.  Lines that are not sections or keys
// (comments, odd lines) are kept and written back unchanged.
class IniFile {
public:
    IniFile() = default;
    // Reads the file; a missing file gives an empty IniFile and false.
    bool load(const std::string& path);
    // Writes the whole file through a temporary file beside it and a rename.
    bool save(const std::string& path) const;

    std::optional<std::string> get(std::string_view section, std::string_view key) const;
    std::string getString(std::string_view section, std::string_view key, std::string_view def) const;
    // As the Windows call: the leading decimal integer of the value (an
    // optional sign), 0 when the value does not start with one, def when the
    // key is missing.
    long long getInt(std::string_view section, std::string_view key, long long def) const;
    void set(std::string_view section, std::string_view key, std::string_view value);
    // For a file built afresh from start to end: a section header, and a
    // key into the last section, appended without looking for either (set
    // searches the file, too slow for long files).  Line breaks in names and
    // values are dropped with what follows, as by set.
    void appendSection(std::string_view section);
    void appendKey(std::string_view key, std::string_view value);
    void removeKey(std::string_view section, std::string_view key);
    void removeSection(std::string_view section);
    std::vector<std::string> sections() const;
    std::vector<std::string> keys(std::string_view section) const;
    bool hasSection(std::string_view section) const;
    // The lines of the first section of that name, blanks trimmed, without
    // blank lines and comments (what the Windows section reader returns).
    std::vector<std::string> sectionLines(std::string_view section) const;
    // The file's bytes as save() writes them.
    std::string text() const;

private:
    friend class IniIndex;
    bool findSection(std::string_view section, std::size_t& header, std::size_t& end) const;
    void insertLine(std::size_t at, std::string line);
    void eraseLines(std::size_t first, std::size_t end);

    std::vector<std::string> lines_;  // without their LF; a CR stays in the line
    bool finalNewline_ = true;        // the last line ended with LF
    bool crlf_ = false;               // new lines end with CR LF, as the file's first one
};

// The keys of an IniFile gathered in one pass, for reading long files: a
// look-up costs the same however long the file is.  The same rules as
// IniFile::get: the first section of a name counts and, within it, the first
// key of a name.
class IniIndex {
public:
    using Keys = std::unordered_map<std::string, std::string>;   // lower-case name -> value
    explicit IniIndex(const IniFile& file);
    // Null when the file has no such section.
    const Keys* find(std::string_view section) const;
    static std::optional<std::string_view> get(const Keys* keys, std::string_view key);
    // Section names as the file first spells them, in file order, each once.
    const std::vector<std::string>& sections() const { return order_; }

private:
    std::unordered_map<std::string, Keys> sections_;
    std::vector<std::string> order_;
};

// One-call forms, each reading (and for writes, rewriting) the file.
std::string iniReadString(const std::string& path, std::string_view section,
                          std::string_view key, std::string_view def);
long long iniReadInt(const std::string& path, std::string_view section,
                     std::string_view key, long long def);
bool iniWriteString(const std::string& path, std::string_view section,
                    std::string_view key, std::string_view value);

} // namespace platform
