#include "toolkit/core/content_lexer.h"

#include <algorithm>

namespace {

// An optional sign, then digits with at most one point, at least one digit.
bool isNumberText(std::string_view word)
{
    std::size_t i = word.empty() || (word[0] != '+' && word[0] != '-') ? 0 : 1;
    int digits = 0;
    bool point = false;
    for (; i < word.size(); ++i) {
        if (word[i] >= '0' && word[i] <= '9')
            ++digits;
        else if (word[i] == '.' && !point)
            point = true;
        else
            return false;
    }
    return digits > 0;
}

// A whole number of at most twelve digits, or -1.
long long wholeNumber(std::string_view text)
{
    if (text.empty() || text.size() > 12)
        return -1;
    long long v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

// The colour components of an inline image's colour space, 0 when its name
// does not tell them (a resource name).
int components(std::string_view space)
{
    if (space == "G" || space == "DeviceGray" || space == "I" || space == "Indexed")
        return 1;
    if (space == "RGB" || space == "DeviceRGB")
        return 3;
    if (space == "CMYK" || space == "DeviceCMYK")
        return 4;
    return 0;
}

// Most entries of an inline image's dictionary that are remembered.
constexpr std::size_t kImageEntries = 32;

} // namespace

bool IsContentOperator(const ContentToken& token)
{
    return token.kind == ContentToken::Keyword && token.depth == 0 && token.text != "true" &&
           token.text != "false" && token.text != "null";
}

// Where EI stands at the position, after white space, as a keyword; npos
// when it does not.
std::size_t ContentLexer::endAtEi(std::size_t at) const
{
    const std::size_t n = content_.size();
    while (at < n && IsContentWhite(static_cast<unsigned char>(content_[at])))
        ++at;
    if (content_.substr(at, 2) != "EI")
        return std::string_view::npos;
    if (at + 2 < n && !IsContentWhite(static_cast<unsigned char>(content_[at + 2])) &&
        !IsContentDelimiter(static_cast<unsigned char>(content_[at + 2])))
        return std::string_view::npos;
    return at;
}

// The end of the image data that starts at the position: by the length its
// dictionary gives, by the size of unfiltered samples, or by the end marker
// of an ASCII filter, where EI follows there; else before the first EI that
// stands between white space; else the end of the content.
std::size_t ContentLexer::imageDataEnd(std::size_t start) const
{
    const std::size_t n = content_.size();
    auto entry = [&](std::string_view shortKey, std::string_view key) {
        for (const ImageEntry& e : imageEntries_)
            if (e.key == shortKey || e.key == key)
                return e.value;
        return std::string_view();
    };
    auto followedByEi = [&](std::size_t length) {
        return length <= n - start && endAtEi(start + length) != std::string_view::npos;
    };
    const long long given = wholeNumber(entry("L", "Length"));
    if (given >= 0 && followedByEi(static_cast<std::size_t>(given)))
        return start + static_cast<std::size_t>(given);
    const std::string_view filter = entry("F", "Filter");
    if (filter.empty()) {
        const bool mask = entry("IM", "ImageMask") == "true";
        const long long width = wholeNumber(entry("W", "Width"));
        const long long height = wholeNumber(entry("H", "Height"));
        const long long bits = mask ? 1 : wholeNumber(entry("BPC", "BitsPerComponent"));
        const long long colours = mask ? 1 : components(entry("CS", "ColorSpace"));
        // Sizes past the content cannot be the data's.
        const long long limit = static_cast<long long>(n) + 1;
        if (width > 0 && height > 0 && bits > 0 && bits <= 16 && colours > 0 && width <= limit * 8 &&
            height <= limit) {
            const long long row = (width * colours * bits + 7) / 8;
            if (row <= limit && height <= limit / row && followedByEi(static_cast<std::size_t>(row * height)))
                return start + static_cast<std::size_t>(row * height);
        }
    } else if (filter == "AHx" || filter == "ASCIIHexDecode" || filter == "A85" || filter == "ASCII85Decode") {
        const bool hex = filter == "AHx" || filter == "ASCIIHexDecode";
        const std::size_t marker = content_.find(hex ? ">" : "~>", start);
        if (marker != std::string_view::npos && followedByEi(marker + (hex ? 1 : 2) - start))
            return marker + (hex ? 1 : 2);
    }
    for (std::size_t at = content_.find("EI", start); at != std::string_view::npos;
         at = content_.find("EI", at + 1)) {
        const bool before = at == start || IsContentWhite(static_cast<unsigned char>(content_[at - 1]));
        const bool after = at + 2 == n || IsContentWhite(static_cast<unsigned char>(content_[at + 2]));
        if (before && after)
            return at == start ? at : at - 1;
    }
    return n;
}

ContentToken ContentLexer::Next()
{
    const std::string_view s = content_;
    const std::size_t n = s.size();
    ContentToken t;
    t.depth = depth_;
    if (imageData_) {
        // One white-space byte ends ID; the data follows it.
        imageData_ = false;
        std::size_t start = position_;
        if (start < n && IsContentWhite(static_cast<unsigned char>(s[start])))
            ++start;
        const std::size_t end = imageDataEnd(start);
        t.kind = ContentToken::ImageData;
        t.text = s.substr(start, end - start);
        t.closed = end < n;
        position_ = end;
        return t;
    }
    while (position_ < n && IsContentWhite(static_cast<unsigned char>(s[position_])))
        ++position_;
    const std::size_t start = position_;
    if (start >= n) {
        t.text = s.substr(n);
        return t;
    }
    const char c = s[start];
    std::size_t end = start + 1;
    switch (c) {
    case '%':
        t.kind = ContentToken::Comment;
        while (end < n && s[end] != '\r' && s[end] != '\n')
            ++end;
        break;
    case '(': {
        t.kind = ContentToken::String;
        t.closed = false;
        int nesting = 1;
        while (end < n) {
            const char b = s[end++];
            if (b == '\\') {
                if (end < n)
                    ++end;
            } else if (b == '(') {
                ++nesting;
            } else if (b == ')' && --nesting == 0) {
                t.closed = true;
                break;
            }
        }
        break;
    }
    case '<':
        if (end < n && s[end] == '<') {
            t.kind = ContentToken::DictionaryStart;
            ++end;
            ++depth_;
        } else {
            t.kind = ContentToken::HexString;
            const std::size_t close = s.find('>', end);
            t.closed = close != std::string_view::npos;
            end = t.closed ? close + 1 : n;
        }
        break;
    case '>':
        if (end < n && s[end] == '>') {
            t.kind = ContentToken::DictionaryEnd;
            ++end;
            depth_ = std::max(0, depth_ - 1);
            t.depth = depth_;
        } else {
            t.kind = ContentToken::Stray;
        }
        break;
    case '[':
        t.kind = ContentToken::ArrayStart;
        ++depth_;
        break;
    case ']':
        t.kind = ContentToken::ArrayEnd;
        depth_ = std::max(0, depth_ - 1);
        t.depth = depth_;
        break;
    case ')':
    case '{':
    case '}':
        t.kind = ContentToken::Stray;
        break;
    default:
        // A name, or a run of regular bytes.
        while (end < n && !IsContentWhite(static_cast<unsigned char>(s[end])) &&
               !IsContentDelimiter(static_cast<unsigned char>(s[end])))
            ++end;
        t.kind = c == '/' ? ContentToken::Name
                 : isNumberText(s.substr(start, end - start)) ? ContentToken::Number
                                                              : ContentToken::Keyword;
        break;
    }
    t.text = s.substr(start, end - start);
    position_ = end;

    // An inline image: its dictionary's entries from BI to ID, then its data.
    if (IsContentOperator(t)) {
        if (t.text == "ID") {
            if (!imageDictionary_)
                imageEntries_.clear();
            imageData_ = true;
        } else {
            imageEntries_.clear();
        }
        imageDictionary_ = t.text == "BI";
        pendingKey_ = {};
    } else if (imageDictionary_ && t.kind != ContentToken::Comment) {
        if (pendingKey_.empty()) {
            if (t.depth == 0 && t.kind == ContentToken::Name)
                pendingKey_ = t.text.substr(1);
        } else if (!(t.kind == ContentToken::ArrayStart && t.depth == 0)) {
            // The value, or the first element of an array value.
            if (imageEntries_.size() < kImageEntries &&
                (t.kind == ContentToken::Name || t.kind == ContentToken::Number || t.kind == ContentToken::Keyword))
                imageEntries_.push_back({pendingKey_, t.kind == ContentToken::Name ? t.text.substr(1) : t.text});
            pendingKey_ = {};
        }
    }
    return t;
}
