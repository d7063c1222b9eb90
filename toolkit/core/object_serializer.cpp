/*
 * Writes a parsed object back as PDF text, from "n g obj" to "endobj". WriteIndirectObject puts
 * the header and hands the root to tree(), which walks the children depth first while value()
 * writes each node's opening or whole text. All of it gathers in one buffer that goes to the sink
 * when full, before stream data, and when the serializer is destroyed. The overloads for a FILE
 * and for a string run the same path over a StringSink.
 */
#include <charconv>
#include <cstring>

#include "toolkit/core/output_sink.h"
#include "toolkit/core/pdf_object.h"

struct ObjectSerializer {
    explicit ObjectSerializer(OutputSink& sink) : out(sink) {}
    ObjectSerializer(const ObjectSerializer&) = delete;
    ObjectSerializer& operator=(const ObjectSerializer&) = delete;
    // The last bytes leave the buffer only here, so the sink must outlive the serializer.
    ~ObjectSerializer() { flush(); }

    OutputSink& out;
    // An object's text comes in many small pieces: they are gathered here
    // and handed to the sink in a few large ones.
    char pending[4096];
    std::size_t used = 0;

    void text(std::string_view s)
    {
        // An empty value may have no bytes behind it at all.
        if (s.empty())
            return;
        // With 4000 bytes pending, a 200-byte piece does not fit in the 96 left: the buffer is
        // flushed, then the piece is copied in. A piece of 5000 bytes goes straight to the sink,
        // after the flush, so the order of the text is kept.
        if (s.size() > sizeof pending - used) {
            flush();
            if (s.size() > sizeof pending) {
                out.Write(s);
                return;
            }
        }
        std::memcpy(pending + used, s.data(), s.size());
        used += s.size();
    }
    void number(long long v)
    {
        // The longest long long takes 20 characters with its sign, so to_chars cannot run out of
        // room.
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
        text({digits, static_cast<std::size_t>(end - digits)});
    }
    void flush()
    {
        if (used) {
            out.Write(pending, used);
            used = 0;
        }
    }

    void tree(PdfObject* node)
    {
        value(node);
        for (PdfObject* child : node->children()) {
            if (!child)
                continue;
            // Only arrays and dictionaries are descended into; other children are written by
            // value() alone. A stream gets no closing mark below, because its data child writes
            // the ">>".
            if (child->kind_ == KindArray || child->kind_ == KindDictionary)
                tree(child);
            else
                value(child);
        }
        if (node->kind_ == KindDictionary)
            text("\n>>");
        else if (node->kind_ == KindArray)
            text("]");
    }

    void value(PdfObject* node)
    {
        PdfObject* parent = node->parent_;
        std::string_view v = node->value();
        if (parent && parent->kind_ == KindName) {
            text(v);
            return;
        }
        // Only children of a dictionary or stream have a key to write; array items and the root go
        // without.
        bool inDictionary = parent && (parent->kind_ == KindDictionary || parent->kind_ == KindStream);
        auto keyPrefix = [&](std::string_view after) {
            text("\n/");
            text(node->key());
            text(after);
        };
        switch (static_cast<PdfObjectKind>(node->kind_)) {
        case KindBoolean:
        case KindInteger:
        case KindReal:
        case KindNull:
            if (inDictionary) {
                keyPrefix(" ");
                text(v);
            } else if (!v.empty()) {
                // The space keeps neighbours in an array apart: 1 and 2 come out as "[ 1 2]".
                text(" ");
                text(v);
            }
            break;
        case KindName:
            if (inDictionary) {
                keyPrefix("/");
                text(v);
            } else if (!v.empty()) {
                text("/");
                text(v);
            }
            break;
        case KindString:
            if (inDictionary)
                keyPrefix(" (");
            else
                text("(");
            // The bytes go out as stored: no escaping is done here, so the value must already be
            // valid between parentheses.
            text(v);
            text(")");
            break;
        case KindHexString:
            if (inDictionary)
                keyPrefix(" <");
            else
                text("<");
            text(v);
            text(">");
            break;
        case KindReference:
            if (inDictionary)
                keyPrefix(" ");
            else
                text(" ");
            number(node->objectNumber_);
            text(" ");
            number(node->generation_);
            text(" R");
            break;
        case KindArray:
            if (inDictionary) {
                text("/");
                text(node->key());
                text("[");
            } else if (!parent) {
                text("\n");
                text(node->key());
                text("[");
            } else {
                text("[");
            }
            break;
        case KindDictionary:
        case KindStream:
            if (inDictionary)
                keyPrefix("<<");
            else if (!parent)
                text("<<");
            else
                text("\n<<");
            break;
        case KindStreamData:
            text(">>\nstream\n");
            // Stream data bypasses the buffer. Without this flush it would reach the sink ahead of
            // the dictionary that describes it.
            flush();
            if (node->StreamLength())
                out.WriteStreamData(node->StreamBytes(), node->StreamLength());
            text("endstream");
            break;
        case KindEmpty:
        case KindDeleted:
            break;
        }
    }
};

int PdfObject::WriteIndirectObject(OutputSink& out)
{
    // kind_ is settled only by parsing, so this must come before the test below.
    EnsureParsed();
    if (kind_ == KindEmpty || kind_ == KindDeleted)
        return 0;
    ObjectSerializer s{out};
    s.number(objectNumber_);
    s.text(" ");
    s.number(generation_);
    s.text(" obj\n");
    // A null object keeps its number but has no body: only the header and "endobj" are written.
    if (kind_ != KindNull)
        s.tree(this);
    s.text("\nendobj\n");
    return 1;
}

int PdfObject::WriteIndirectObject(std::FILE* stream)
{
    if (!stream)
        return 0;
    std::string text;
    StringSink sink(text);
    int result = WriteIndirectObject(sink);
    if (result && !text.empty())
        std::fwrite(text.data(), 1, text.size(), stream);
    return result;
}

std::string PdfObject::ToText()
{
    // Stays empty for an empty or deleted object, as nothing is written then.
    std::string text;
    StringSink sink(text);
    WriteIndirectObject(sink);
    return text;
}
