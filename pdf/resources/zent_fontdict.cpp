// The fonts in the stamped file: the resource entries of the fonts a page
// used, merged into the page's resources, and at the end of the document one
// dictionary per font of the table (a plain one for a standard name, a Type1
// or TrueType one with widths and a descriptor, a Type0 one for a Chinese
// font).  Font programs are never embedded.
#include <cstring>
#include <string>

#include "pdf/zent_internal.h"
#include "pdf/zent_reader.h"
#include "pdf/zent_stamp.h"
#include "pdf/zent_syntax.h"

namespace {

// Puts the document's fonts into PDF syntax in two stages. For a page, zentMergeFontResources
// turns the usedOnPage flags into "/F" entries, clears them and edits the page's resources, or the
// separate font dictionary these refer to. At the end, zentWriteFonts writes the objects those
// entries point to, under the numbers the records got when they entered the table. Records hold
// local object numbers; globalNumber shifts them wherever a reference is written.
const char* const kStandardNames[] = {
    "Courier",     "Courier-Bold",     "Courier-Oblique", "Courier-BoldOblique", "Helvetica",
    "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique", "Symbol",     "Times-Roman",
    "Times-Bold",  "Times-Italic",     "Times-BoldItalic", "ZapfDingbats"};

bool isStandardName(const std::string& name) {
    for (const char* n : kStandardNames)
        if (name == n) return true;
    return false;
}

void writeName(ZentContext* ctx, const std::string& name) { zentWriteNameEscaped(ctx, name.data(), name.size()); }

// "/Widths[ " and the 256 widths in rows of 16, each row followed by a blank.
void writeWidths(ZentContext* ctx, const ZentFont& font) {
    // Leaves the array open: the caller must write the closing bracket.
    zentPuts(ctx, "/FirstChar 0 ");
    zentPuts(ctx, "/LastChar 255 ");
    zentPuts(ctx, "/Widths[ ");
    std::string row;
    for (int r = 0; r < 16; ++r) {
        row.clear();
        for (int k = 0; k < 16; ++k) {
            row.push_back(' ');
            zentFormatInteger(row, font.widths[r * 16 + k], 0, ' ', 10);
        }
        row.push_back(' ');
        zentPuts(ctx, std::string_view(row));
    }
}

const char* encodingName(ZentContext* ctx, const ZentFont& font) {
    // Null means that no /Encoding is written. It stands for the negative indexes, a font's own
    // encoding or a CMap, as well as for an empty slot.
    if (font.encodingIndex < 0) return nullptr;
    const ZentEncoding* e = zentEncodingAt(ctx, font.encodingIndex);
    return e ? e->pdfName : nullptr;
}

// New objects are numbered after those of the source file: local 5 with 100 source objects is
// referred to as 105. zentBeginObject is given the local number instead.
long globalNumber(ZentContext* ctx, int local) { return static_cast<long>(local) + ctx->sourceObjectCount; }

// The first dictionary of an object's text, from the "<<" after its header
// (or the first "<<" of the text when it has no header).
std::size_t firstDictionary(std::string_view text) {
    std::size_t open = text.find("<<", zentObjectValueStart(text));
    return open == std::string_view::npos ? kZentSyntaxEnd : open;
}

void finishSimpleFont(ZentContext* ctx, const ZentFont& font, const char* key, const std::string& baseFont);

}  // namespace

void zentSetFontFlags(ZentContext* ctx, ZentFont& font) {
    (void)ctx;
    // A Chinese font has kind 6 and keeps the flags its loader set. For the others bits are only
    // added, so flags left from an earlier use of the record would stay.
    if (font.kind < 0 || font.kind > 3) return;
    if (font.fixedPitch != 0) font.flags |= 1;
    if (font.encodingScheme && *font.encodingScheme == "AdobeStandardEncoding")
        font.flags |= 0x20;
    else
        font.flags |= 4;
    if (font.italicAngle < 0) font.flags |= 0x40;
    const std::string& n = font.name;
    // "Caps" counts anywhere in the name, "SC" only as its last two letters.
    if (n.find("Caps") != std::string::npos || (n.size() >= 2 && n.compare(n.size() - 2, 2, "SC") == 0))
        font.flags |= 0x20000;
    if (n.find("Bold") != std::string::npos || font.stemV > 135) font.flags |= 0x40000;
}

// Reading the flags also clears them, so a second call for the same page returns an empty string.
// With name base 0 and 100 source objects, the font at index 2 with object number 5 gives "/F2 105
// 0 R ".
std::string zentUsedFontEntries(ZentContext* ctx, std::string_view text, std::size_t dictOpen) {
    std::string out;
    if (!zentValid(ctx)) return out;
    auto& fonts = ctx->fontTable.fonts;
    for (std::size_t i = 0; i < fonts.size(); ++i) {
        if (fonts[i].usedOnPage != 1) continue;
        // Cleared before the duplicate check, so a font whose entry is left out does not carry
        // over to the next page.
        fonts[i].usedOnPage = 0;
        // "/F%d %ld 0 R "
        char entry[64];
        // Two decimal numbers of at most 20 characters and 8 fixed bytes make 48, which fits the
        // buffer.
        std::memcpy(entry, "/F", 2);
        char* at = zentDecimal(entry + 2, static_cast<std::int64_t>(ctx->fontNameBase) + static_cast<std::int64_t>(i));
        const std::string_view key(entry, static_cast<std::size_t>(at - entry));
        // A dictionary shared by several pages has the entry already.
        if (dictOpen != kZentSyntaxEnd && zentSyntaxFindKey(text, dictOpen, key) != kZentSyntaxEnd) continue;
        *at++ = ' ';
        at = zentDecimal(at, globalNumber(ctx, fonts[i].objectNumber));
        std::memcpy(at, " 0 R ", 5);
        out.append(entry, at + 5);
    }
    return out;
}

void zentAppendFontEntries(ZentContext* ctx, std::string& text) {
    if (!zentValid(ctx)) return;
    std::size_t open = firstDictionary(text);
    std::size_t close = open == kZentSyntaxEnd ? kZentSyntaxEnd : zentSyntaxClose(text, open);
    // Returning here leaves the usedOnPage flags set; zentMergeFontResources therefore checks for
    // a whole dictionary before it calls this.
    if (close == kZentSyntaxEnd) return;
    // The entries are complete in a string of their own before the insertion changes the text they
    // were checked against.
    text.insert(close, zentUsedFontEntries(ctx, text, open));
}

// The entries go to one of four places: a new /Font dictionary, the inline one, the object a
// reference names, or a dictionary that replaces an unusable value.
void zentMergeFontResources(ZentContext* ctx, std::string& text, std::size_t from) {
    if (!zentValid(ctx)) return;
    bool any = false;
    for (const ZentFont& f : ctx->fontTable.fonts) any = any || f.usedOnPage == 1;
    if (!any) return;
    // Text that holds no whole dictionary is left alone; the page's flags
    // are cleared all the same, so the next page starts afresh.
    auto giveUp = [&] { zentUsedFontEntries(ctx); };
    if (from >= text.size()) return giveUp();
    std::size_t open = from;
    if (text.compare(from, 2, "<<") != 0) {
        open = firstDictionary(std::string_view(text).substr(from));
        if (open == kZentSyntaxEnd) return giveUp();
        // The search ran on the text after from, so its result is shifted back: from 10 and a find
        // at 8 give 18.
        open += from;
    }
    if (zentSyntaxClose(text, open) == kZentSyntaxEnd) return giveUp();

    std::size_t keyEnd = 0;
    std::size_t key = zentSyntaxFindKey(text, open, "/Font", &keyEnd);
    if (key == kZentSyntaxEnd) {
        // Placed right behind the opening "<<". Without a /Font key there are no entries to
        // compare with, so none are passed.
        text.insert(open + 2, "/Font << " + zentUsedFontEntries(ctx) + " >> ");
        return;
    }
    std::size_t v = zentSyntaxSkipSpace(text, keyEnd);
    if (text.compare(v, 2, "<<") == 0) {
        std::size_t close = zentSyntaxClose(text, v);
        // Duplicates are looked up in the font dictionary at v, not in the resources around it.
        if (close != kZentSyntaxEnd) text.insert(close, zentUsedFontEntries(ctx, text, v));
        else giveUp();
        return;
    }
    std::size_t refEnd = 0;
    if (zentSyntaxIsReference(text, v, &refEnd)) {
        const int number = static_cast<int>(zentTextNumber(text, v));
        std::string object = zentReadObjectText(ctx, number);
        std::size_t dict = object.empty() ? kZentSyntaxEnd : firstDictionary(object);
        // The text read must start with the number asked for and hold a closed dictionary. That
        // also ensures that zentAppendFontEntries gets past its own checks and clears the flags.
        if (zentTextNumber(object) == number && dict != kZentSyntaxEnd && zentSyntaxClose(object, dict) != kZentSyntaxEnd) {
            zentAppendFontEntries(ctx, object);
            // The page's text stays as it is, since its reference still names this object.
            zentWriteChangedObject(ctx, number, object);
            return;
        }
    } else {
        refEnd = zentSyntaxSkipValue(text, v);
    }
    // A value that is no font dictionary (null, a broken reference): the page
    // gets a font dictionary of its own in its place.
    if (refEnd == kZentSyntaxEnd) return giveUp();
    // Only the value is replaced: "/Font null" becomes "/Font << /F2 105 0 R  >>".
    text.replace(v, refEnd - v, "<< " + zentUsedFontEntries(ctx) + " >>");
}

void zentWriteFonts(ZentContext* ctx) {
    if (!zentValid(ctx)) return;
    // Each record is written whether or not a page used it, because usedOnPage was already cleared
    // page by page. A kind not listed here writes nothing.
    for (std::size_t i = 0; i < ctx->fontTable.fonts.size(); ++i) {
        const int kind = ctx->fontTable.fonts[i].kind;
        const int index = static_cast<int>(i);
        if (kind == ZENT_FONT_TYPE1 || kind == ZENT_FONT_MMTYPE1)
            zentWriteType1Font(ctx, index);
        else if (kind == ZENT_FONT_OPENTYPE_CFF || kind == ZENT_FONT_TRUETYPE)
            zentWriteTrueTypeFont(ctx, index);
        else if (kind == ZENT_FONT_CJK)
            zentWriteCjkFont(ctx, index);
    }
}

void zentWriteType1Font(ZentContext* ctx, int index) {
    const ZentFont* f = zentFontAt(ctx, index);
    if (!f) return;
    const ZentFont& font = *f;
    zentBeginObject(ctx, font.objectNumber);
    zentPuts(ctx, " <<");
    zentPuts(ctx, "/Type /Font ");
    const char* enc = encodingName(ctx, font);
    // Viewers know the metrics of the standard fonts, so widths and descriptor are left out and
    // the object ends here.
    if (isStandardName(font.name)) {
        zentPuts(ctx, "/Subtype /Type1 ");
        if (enc) zentPrintf(ctx, "/Encoding /%s ", enc);
        // The name equals an entry of kStandardNames, all plain letters and hyphens, so it needs
        // no escaping.
        zentPrintf(ctx, "/BaseFont /%s ", font.name);
        zentPuts(ctx, ">>\n");
        zentPuts(ctx, "endobj\n");
        return;
    }
    zentPuts(ctx, font.kind == ZENT_FONT_MMTYPE1 ? "/Subtype /MMType1 " : "/Subtype /Type1 ");
    writeWidths(ctx, font);
    zentPuts(ctx, "]  ");
    if (enc) zentPrintf(ctx, "/Encoding /%s ", enc);
    // Also closes the font's object, so nothing more can be added to it after this call.
    finishSimpleFont(ctx, font, "/BaseFont /", font.name);
}

void zentWriteTrueTypeFont(ZentContext* ctx, int index) {
    const ZentFont* f = zentFontAt(ctx, index);
    if (!f) return;
    const ZentFont& font = *f;
    zentBeginObject(ctx, font.objectNumber);
    zentPuts(ctx, " <<");
    zentPuts(ctx, "/Type /Font ");
    // An OpenType font with CFF outlines counts as Type1 in PDF; the other kind sent here is
    // TrueType.
    zentPuts(ctx, font.kind == ZENT_FONT_OPENTYPE_CFF ? "/Subtype /Type1 " : "/Subtype /TrueType ");
    writeWidths(ctx, font);
    zentPuts(ctx, "] ");
    if (font.encodingIndex != -1) {
        const char* enc = encodingName(ctx, font);
        if (enc) zentPrintf(ctx, "/Encoding/%s ", enc);
    }
    finishSimpleFont(ctx, font, "/BaseFont/", font.familyName ? *font.familyName : font.name);
}

void zentWriteCjkFont(ZentContext* ctx, int index) {
    const ZentFont* f = zentFontAt(ctx, index);
    if (!f) return;
    const ZentFont& font = *f;
    const std::string cmap = font.encodingScheme ? *font.encodingScheme : std::string("GBK-EUC-H");
    zentBeginObject(ctx, font.objectNumber);
    zentPuts(ctx, " <<");
    zentPuts(ctx, "/Type /Font ");
    zentPuts(ctx, "/Subtype /Type0 ");
    zentPuts(ctx, "/BaseFont /");
    // A Chinese name holds bytes of 0x80 and above, which must be escaped in a PDF name.
    writeName(ctx, font.name);
    zentPrintf(ctx, "/Encoding /%s ", cmap);
    // The number is taken while the Type0 object is still open, because the reference comes first;
    // the descendant itself starts after endobj, as indirect objects cannot nest. The descriptor
    // is handled the same way.
    const int descendant = zentAllocObjectId(ctx);
    zentPrintf(ctx, "/DescendantFonts[%ld 0 R] ", globalNumber(ctx, descendant));
    zentPuts(ctx, ">>\n");
    zentPuts(ctx, "endobj\n");

    zentBeginObject(ctx, descendant);
    zentPuts(ctx, " <<");
    zentPuts(ctx, "/Type /Font ");
    zentPuts(ctx, "/Subtype /CIDFontType0 ");
    zentPuts(ctx, "/BaseFont /");
    writeName(ctx, font.name);
    const int descriptor = zentAllocObjectId(ctx);
    zentPrintf(ctx, "/FontDescriptor %ld 0 R ", globalNumber(ctx, descriptor));
    // An ordering outside the table falls back to row 0. The record's default of 5 is such a
    // value, one past the last row.
    const int ordering = font.ordering >= 0 && font.ordering < 5 ? font.ordering : 0;
    zentPrintf(ctx, "/CIDSystemInfo<</Registry(Adobe)/Ordering(%s)/Supplement %d>> ",
               zentCjkOrderings[ordering].ordering, zentCjkOrderings[ordering].supplement);
    // With neither /W nor /DW written, the PDF default width of 1000 applies to each glyph.
    zentPuts(ctx, ">>\n");
    zentPuts(ctx, "endobj\n");
    zentWriteFontDescriptor(ctx, font, descriptor, -1);
}

// objectNumber is a local number the caller has already allocated and referred to. No font file
// key is written, whatever fontFileObject holds.
void zentWriteFontDescriptor(ZentContext* ctx, const ZentFont& font, int objectNumber, int fontFileObject) {
    (void)fontFileObject;
    if (!zentValid(ctx)) return;
    zentBeginObject(ctx, objectNumber);
    zentPuts(ctx, " <<");
    zentPuts(ctx, "/Type /FontDescriptor ");
    zentPrintf(ctx, "/Ascent %d ", font.ascender);
    zentPrintf(ctx, "/CapHeight %d ", font.capHeight);
    zentPrintf(ctx, "/Descent %d ", font.descender);
    zentPrintf(ctx, "/Flags %ld ", font.flags);
    // The box is kept as floats; the casts drop the fraction, so -143.7 is written as -143.
    zentPrintf(ctx, "/FontBBox[%d %d %d %d] ", static_cast<int>(font.fontBBox[0]), static_cast<int>(font.fontBBox[1]),
               static_cast<int>(font.fontBBox[2]), static_cast<int>(font.fontBBox[3]));
    zentPuts(ctx, "/FontName /");
    writeName(ctx, font.name);
    zentPuts(ctx, " ");
    zentPrintf(ctx, "/ItalicAngle %d ", static_cast<int>(font.italicAngle));
    zentPrintf(ctx, "/StemV %d ", font.stemV);
    // StemH and XHeight are optional keys and are left out at 0, the value a record starts with.
    // StemV is written even when it is 0.
    if (font.stemH > 0) zentPrintf(ctx, "/StemH %d ", font.stemH);
    if (font.xHeight > 0) zentPrintf(ctx, "/XHeight %d ", font.xHeight);
    zentPuts(ctx, ">>\n");
    zentPuts(ctx, "endobj\n");
}

namespace {

// The base font name, the descriptor reference, the end of the font's
// object and the descriptor object.
void finishSimpleFont(ZentContext* ctx, const ZentFont& font, const char* key, const std::string& baseFont) {
    zentPuts(ctx, key);
    writeName(ctx, baseFont);
    zentPuts(ctx, " ");
    const int descriptor = zentAllocObjectId(ctx);
    zentPrintf(ctx, "/FontDescriptor %ld 0 R ", globalNumber(ctx, descriptor));
    zentPuts(ctx, ">>\n");
    zentPuts(ctx, "endobj\n");
    // Written only now because the font's object had to be closed first.
    zentWriteFontDescriptor(ctx, font, descriptor, -1);
}

}  // namespace
