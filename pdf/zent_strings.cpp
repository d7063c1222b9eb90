// Engine texts (single-byte or UTF-16BE with a byte-order mark), the PDF
// escapes for literal strings and names, and the resource configuration file
// that lists font metrics, font program and encoding files by name.
#include "pdf/zent_internal.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Measures, copies and escapes engine texts for PDF output, and keeps a table that leads from a
// category and a key to a file path. A text counts as UTF-16BE when it starts with the bytes FE
// FF, and this choice decides how its end is found. The table is filled from a configuration file,
// read at most once per context and, when the caller allows it, on the first lookup. Physical
// lines are stripped of comments and joined into logical lines, which the loader sorts into
// directories, category names and entries.
bool isUtf16(const char* text) {
    return static_cast<unsigned char>(text[0]) == 0xFE && static_cast<unsigned char>(text[1]) == 0xFF;
}

// zentAddResource drops entries of other categories without an error, so a new category in the
// file has no effect until it is listed here.
const char* const kAcceptedCategories[] = {"FontAFM", "FontPFM", "FontOutline", "Encoding"};

bool acceptedCategory(const char* name) {
    for (const char* c : kAcceptedCategories)
        if (std::strcmp(c, name) == 0)
            return true;
    return false;
}

// One physical line of at most 1023 bytes; a longer line comes in pieces.
bool readPhysicalLine(std::FILE* file, std::string& line) {
    char buf[1024];
    if (!std::fgets(buf, sizeof buf, file))
        return false;
    // The newline that fgets keeps is still in the line; zentStripResourceComment takes it off.
    line.assign(buf);
    return true;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

// Counts bytes, not characters, byte-order mark included, up to the first two zero bytes in a row:
// FE FF 00 41 00 00 gives 4.
int zentUtf16Length(const char* text) {
    if (!text)
        return 0;
    int i = 0;
    while (!(text[i] == 0 && text[i + 1] == 0))
        ++i;
    return i;
}

// Size in bytes with the terminator, one zero byte or two: "abc" gives 4 and FE FF 00 41 00 00
// gives 6. Null gives 0, which sets it apart from an empty text with 1.
int zentTextSize(const char* text) {
    if (!text)
        return 0;
    // The test for a zero first byte keeps isUtf16 from reading past the single byte of an empty
    // text.
    if (text[0] != 0 && isUtf16(text))
        return zentUtf16Length(text) + 2;
    return static_cast<int>(std::strlen(text)) + 1;
}

char* zentStrDup(ZentContext* ctx, const char* text) {
    if (!text)
        return nullptr;
    const int size = zentTextSize(text);
    // One byte more than the size is taken, so a further zero follows the copied terminator.
    auto* copy = static_cast<char*>(zentAlloc(ctx, static_cast<std::size_t>(size) + 1, "string"));
    if (!copy)
        return nullptr;
    std::memcpy(copy, text, static_cast<std::size_t>(size));
    copy[size] = 0;
    return copy;
}

void zentWriteLiteral(ZentContext* ctx, const void* bytes, std::size_t length) {
    if (!zentValid(ctx))
        return;
    const auto* p = static_cast<const unsigned char*>(bytes);
    // Each byte takes two at most, and the parentheses two more: a short
    // string is put together on the stack.
    char area[512];
    std::string held;
    // Up to 255 bytes fit the stack area, as 2 * 255 + 2 is 512; from 256 on the string holds the
    // output. It is resized before its data pointer is taken and must not change size after that.
    char* const begin = 2 * length + 2 <= sizeof area ? area : (held.resize(2 * length + 2), held.data());
    char* at = begin;
    *at++ = '(';
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char b = p[i];
        // A PDF reader turns a bare carriage return inside a literal string into a line feed,
        // which would alter binary or UTF-16 data, so both line ends are written as escapes.
        // Parentheses and the backslash would otherwise end, nest or escape: a(b becomes (a\(b).
        switch (b) {
        case '\n':
            *at++ = '\\';
            *at++ = 'n';
            break;
        case '\r':
            *at++ = '\\';
            *at++ = 'r';
            break;
        case '(':
        case ')':
        case '\\':
            *at++ = '\\';
            *at++ = static_cast<char>(b);
            break;
        default:
            *at++ = static_cast<char>(b);
        }
    }
    *at++ = ')';
    zentWriteBytes(ctx, begin, static_cast<std::size_t>(at - begin));
}

// Null writes nothing at all, while an empty text writes "()". The byte-order mark is written
// along with the text, since it tells a reader that the string is UTF-16BE.
void zentWriteTextString(ZentContext* ctx, const char* text) {
    if (!text)
        return;
    std::size_t length;
    if (text[0] != 0 && isUtf16(text))
        length = static_cast<std::size_t>(zentUtf16Length(text));
    else
        length = std::strlen(text);
    zentWriteLiteral(ctx, text, length);
}

void zentWriteNameEscaped(ZentContext* ctx, const void* bytes, std::size_t length) {
    if (!zentValid(ctx))
        return;
    static const char hex[] = "0123456789ABCDEF";
    const auto* p = static_cast<const unsigned char*>(bytes);
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char b = p[i];
        // Blanks, control bytes, bytes above 0x7E, delimiters and "#" itself become "#" with two
        // hex digits: "A B" gives A#20B. The leading slash of the name is left to the caller. The
        // range test comes first, because strchr would also find a zero byte at the end of its
        // list.
        if (b < 0x21 || b > 0x7E || std::strchr("()<>[]{}/%#", b)) {
            out.push_back('#');
            out.push_back(hex[b >> 4]);
            out.push_back(hex[b & 15]);
        } else {
            out.push_back(static_cast<char>(b));
        }
    }
    zentWriteBytes(ctx, out.data(), out.size());
}

// ---------------------------------------------------------------------------
// Resource configuration file

void zentStripResourceComment(std::string& line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        // A percent sign after a backslash is no comment, and both characters stay in the line.
        if (line[i] == '%' && (i == 0 || line[i - 1] != '\\')) {
            line.resize(i);
            break;
        }
    }
    // Trimming after the cut makes a continuation backslash the last character even when blanks or
    // a comment follow it.
    while (!line.empty()) {
        const char c = line.back();
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            line.pop_back();
        else
            break;
    }
}

std::optional<std::string> zentReadResourceLine(ZentContext* ctx, std::FILE* file) {
    (void)ctx;
    if (!file)
        return std::nullopt;
    std::string line;
    for (;;) {
        if (!readPhysicalLine(file, line))
            return std::nullopt;
        zentStripResourceComment(line);
        if (!line.empty())
            break;
    }
    std::string text = line;
    // A final backslash joins the next physical line: "a \" followed by "b" gives "a b". A blank
    // line or the end of the file ends the joining, and the text gathered so far is still
    // returned.
    while (!text.empty() && text.back() == '\\') {
        text.pop_back();
        if (!readPhysicalLine(file, line))
            break;
        zentStripResourceComment(line);
        if (line.empty())
            break;
        text += line;
    }
    return text;
}

void zentAddResource(ZentContext* ctx, const char* category, const char* key, const char* value,
                     const char* directory) {
    if (!zentValid(ctx) || !category || !key || !value)
        return;
    if (!acceptedCategory(category))
        return;
    ZentResourceCategory* cat = nullptr;
    for (auto& c : ctx->resourceCategories)
        if (c.name == category) {
            cat = &c;
            break;
        }
    if (!cat) {
        ctx->resourceCategories.push_back(ZentResourceCategory{category, {}});
        cat = &ctx->resourceCategories.back();
    }
    // A null directory and an empty one differ: null drops a leading "./" from the value, empty
    // takes the value unchanged. Otherwise "fonts" and "x.afm" give "fonts/x.afm".
    std::string path;
    if (directory) {
        if (*directory) {
            path.assign(directory);
            path.push_back('/');
            path.append(value);
        } else {
            path = value;
        }
    } else {
        path = value;
        if (path.compare(0, 2, "./") == 0)
            path.erase(0, 2);
    }
    // Duplicate keys are kept, and since zentFindResource stops at the first match, the earlier
    // entry wins.
    cat->entries.push_back(ZentResourceEntry{key, path});
}

void zentLoadResourceFile(ZentContext* ctx) {
    if (!zentValid(ctx) || ctx->resourceFileLoaded == 1)
        return;
    // Set before the file is opened, so a file that cannot be opened is reported once and not
    // tried again at each lookup.
    ctx->resourceFileLoaded = 1;
    // A single blank names no file: without the variable and a configured
    // path nothing is read.
    const char* env = std::getenv(" ");
    const char* chosen = env && *env                          ? env
                         : !ctx->resourceFilePath.empty()     ? ctx->resourceFilePath.c_str()
                                                              : " ";
    const std::string path(chosen);
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "r"));
    if (!file) {
        zentError(ctx, ZENT_ERR_FILE, path.c_str());
        return;
    }
    // Header: everything up to and including the first line that starts with ".".
    std::string line;
    bool headerDone = false;
    while (readPhysicalLine(file.get(), line)) {
        if (!line.empty() && line[0] == '.') {
            headerDone = true;
            break;
        }
    }
    // Without a line that starts with "." the whole file counts as header and no entry is taken
    // from it.
    if (!headerDone)
        return;

    std::optional<std::string> directory;
    if (!ctx->resourcePrefix.empty())
        directory = ctx->resourcePrefix;
    std::string category;
    bool inCategory = false;
    while (auto logical = zentReadResourceLine(ctx, file.get())) {
        const std::string& text = *logical;
        // Outside a category, a line that starts with "/" sets the directory for the entries after
        // it, until another such line replaces it: "/fonts" gives "fonts" and "//usr/fonts" gives
        // "/usr/fonts". Another line there names a category, which lasts until a line that starts
        // with ".".
        if (!inCategory) {
            if (text[0] == '/') {
                std::string prefix = text.substr(1);
                if (prefix.compare(0, 2, "./") == 0)
                    prefix.erase(0, 2);
                directory = prefix;
            } else {
                category = text;
                inCategory = true;
            }
            continue;
        }
        if (text[0] == '.') {
            inCategory = false;
            continue;
        }
        std::size_t eq = std::string::npos;
        // The search starts at 1, so a key has at least one character. An equals sign after a
        // backslash belongs to the key, and the backslash stays in it.
        for (std::size_t i = 1; i < text.size(); ++i)
            if (text[i] == '=' && text[i - 1] != '\\') {
                eq = i;
                break;
            }
        if (eq == std::string::npos)
            continue;
        const std::string key = text.substr(0, eq);
        std::string value = text.substr(eq + 1);
        bool useDirectory = directory.has_value();
        // A doubled equals sign bypasses the directory: under "fonts", "A=a.pfb" gives
        // "fonts/a.pfb", but "A==/b/a.pfb" gives "/b/a.pfb".
        if (!value.empty() && value[0] == '=') {
            value.erase(0, 1);
            useDirectory = false;
        }
        zentAddResource(ctx, category.c_str(), key.c_str(), value.c_str(),
                        useDirectory ? directory->c_str() : nullptr);
    }
}

// The result points into the stored entry, so it must not be used after zentFreeResources or after
// more entries are added, which can move it.
const char* zentFindResource(ZentContext* ctx, const char* category, const char* key,
                             int loadIfNeeded) {
    if (!zentValid(ctx) || !category || !key)
        return nullptr;
    if (loadIfNeeded && !ctx->resourceFileLoaded)
        zentLoadResourceFile(ctx);
    for (const auto& c : ctx->resourceCategories) {
        if (c.name != category)
            continue;
        for (const auto& e : c.entries)
            if (e.key == key)
                return e.path.c_str();
        // An unknown key in a known category is an ordinary miss without an error. A category
        // comes into being with its first entry, so one that has none ends in the error below.
        return nullptr;
    }
    zentError(ctx, ZENT_ERR_INTERNAL, "resource category missing");
    return nullptr;
}

void zentFreeResources(ZentContext* ctx) {
    if (!zentValid(ctx))
        return;
    ctx->resourceCategories.clear();
    ctx->resourceCategories.shrink_to_fit();
}
