#pragma once
// The stock note icons: 15 glyphs drawn in a 20 by 20 unit box, each with a
// normal and a down appearance content in which the operators "rg" and
// "RG" stand without operands where the note colour goes.
#include <string_view>

struct NoteIconRow {
    int index;
    std::string_view name;
    std::string_view normal;
    std::string_view down;
};

inline constexpr int kNoteIconCount = 15;
extern const NoteIconRow NoteIconTable[kNoteIconCount];
// The row whose name equals the name exactly, or null.  The empty name is
// row 8, the folded sheet of a plain note.
const NoteIconRow* FindNoteIcon(std::string_view name);
// The row that a note with this icon name is drawn with: its own row, else
// row 8 (so an unknown icon, the standard "Note" among them, still gets a
// glyph).
const NoteIconRow& NoteIconForDrawing(std::string_view name);
