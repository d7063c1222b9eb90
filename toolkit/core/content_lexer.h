#pragma once
// The tokens of content streams and of the texts written in their syntax
// (appearance streams, default appearance strings), for every reader of
// such content: white space, comments, literal and hexadecimal strings,
// names, numbers, array and dictionary brackets, keywords, and the data of
// inline images, which is never read as tokens.
#include <cstddef>
#include <string_view>
#include <vector>

struct ContentToken {
    enum Kind {
        End,               // no more content
        Number,            // an optional sign, digits and at most one point
        Name,              // "/" and the regular bytes after it, # escapes as written
        String,            // "(" to its balancing ")", escaped bytes passed over
        HexString,         // "<" to the next ">"
        ArrayStart,        // "["
        ArrayEnd,          // "]"
        DictionaryStart,   // "<<"
        DictionaryEnd,     // ">>"
        Keyword,           // any other run of regular bytes: operators, true, false, null
        ImageData,         // the bytes of an inline image, after ID and before EI
        Comment,           // "%" to the end of its line, the line break not included
        Stray,             // ")", ">", "{" or "}" standing alone
    };
    Kind kind = End;
    std::string_view text;   // the token's bytes in the content
    bool closed = true;      // false for a string or image data that the content cuts short
    int depth = 0;           // the arrays and dictionaries open around the token

    bool IsKeyword(std::string_view word) const { return kind == Keyword && text == word; }
};

// NUL, TAB, LF, FF, CR and space.
inline bool IsContentWhite(unsigned char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}
// ( ) < > [ ] { } / %
inline bool IsContentDelimiter(unsigned char c)
{
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
}

class ContentLexer {
public:
    explicit ContentLexer(std::string_view content) : content_(content) {}
    // The next token; after the keyword ID (outside arrays and dictionaries)
    // the image data that follows it, found by the entries of the image's
    // dictionary where they tell its size.
    ContentToken Next();

private:
    struct ImageEntry {
        std::string_view key, value;   // the value's first name, number or keyword
    };
    std::size_t imageDataEnd(std::size_t start) const;
    std::size_t endAtEi(std::size_t at) const;

    std::string_view content_;
    std::size_t position_ = 0;
    int depth_ = 0;
    bool imageData_ = false;        // ID was the last token
    bool imageDictionary_ = false;  // between BI and ID
    std::vector<ImageEntry> imageEntries_;
    std::string_view pendingKey_;
};

// True for a keyword that stands as an operator: outside arrays and
// dictionaries, and not true, false or null.
bool IsContentOperator(const ContentToken& token);

// Calls visit(operator, operands) for each operator of the content, with
// the tokens since the operator before it (comments and image data left
// out).  A keyword that isOperand(keyword) accepts stays an operand: the
// caller's own reading of a word that is no number by the syntax.
template <typename IsOperand, typename Visit>
void ForEachContentOperation(std::string_view content, IsOperand isOperand, Visit visit)
{
    ContentLexer lexer(content);
    std::vector<ContentToken> operands;
    for (ContentToken t = lexer.Next(); t.kind != ContentToken::End; t = lexer.Next()) {
        if (t.kind == ContentToken::Comment || t.kind == ContentToken::ImageData)
            continue;
        if (IsContentOperator(t) && !isOperand(t)) {
            visit(t, static_cast<const std::vector<ContentToken>&>(operands));
            operands.clear();
        } else {
            operands.push_back(t);
        }
    }
}
