#pragma once
// Walking PDF object syntax in a text by tokens: the end of one value
// (dictionary, array, string, name, number, reference), the closing bracket
// of a dictionary or array, and a key among the entries of one dictionary,
// so that nested dictionaries, arrays and strings are never mistaken for the
// entries of the outer one.
#include <cstddef>
#include <string_view>

inline constexpr std::size_t kZentSyntaxEnd = std::string_view::npos;

// First byte at or after pos that is neither white space nor in a comment.
std::size_t zentSyntaxSkipSpace(std::string_view text, std::size_t pos);
// Position just after the value that begins at pos (white space first
// skipped); a reference "n g R" counts as one value.  npos when the value
// does not end inside the text.
std::size_t zentSyntaxSkipValue(std::string_view text, std::size_t pos);
// For "<<" or "[" at open: the position of the matching ">>" or "]"; npos
// when it does not close.
std::size_t zentSyntaxClose(std::string_view text, std::size_t open);
// For "<<" at open: the position of the "/" of key among the dictionary's
// own entries (exact name, not a prefix, #xx escapes decoded), npos when
// absent or when the dictionary does not close.  keyEnd, when given,
// receives where the key as written ends.
std::size_t zentSyntaxFindKey(std::string_view text, std::size_t open, std::string_view key,
                              std::size_t* keyEnd = nullptr);
// True when the text at pos is "n g R".
bool zentSyntaxIsReference(std::string_view text, std::size_t pos, std::size_t* end = nullptr);
