#pragma once
// Ini files as the programs' settings files use them: case-insensitive section and key names, defaults for what is
// missing, writes that create the file, section and key and keep everything
// else in the file as it was.
#include <optional>
#include <string>
#include <string_view>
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
    bool findSection(std::string_view section, std::size_t& header, std::size_t& end) const;
    void insertLine(std::size_t at, std::string line);
    void eraseLines(std::size_t first, std::size_t end);

    std::vector<std::string> lines_;  // without their LF; a CR stays in the line
    bool finalNewline_ = true;        // the last line ended with LF
    bool crlf_ = false;               // new lines end with CR LF, as the file's first one
};

// One-call forms, each reading (and for writes, rewriting) the file.
std::string iniReadString(const std::string& path, std::string_view section,
                          std::string_view key, std::string_view def);
long long iniReadInt(const std::string& path, std::string_view section,
                     std::string_view key, long long def);
bool iniWriteString(const std::string& path, std::string_view section,
                    std::string_view key, std::string_view value);

} // namespace platform
