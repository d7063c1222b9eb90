#pragma once
// One stamp as the desktop program keeps it, and the kinds and defaults that
// the stamp pages, the preview and the stamping run share.
#include <array>
#include <string>
#include <string_view>

// Kinds of stamp (`StampRecord::type`).
constexpr int kStampEmpty = 0;   // an unused slot of the run array
constexpr int kStampImage = 1;
constexpr int kStampText = 2;
constexpr int kStampLine = 3;

// Colour given to a newly added text or line stamp (Windows colour value:
// red in the low byte, then green, then blue).
constexpr int kNewStampColor = 0x010101;

// Alignment codes of text stamps: 16 plus the index of the alignment list.
constexpr int kAlignLeft = 16;
constexpr int kAlignCenter = 17;
constexpr int kAlignRight = 18;

// Link actions of text and image stamps.
constexpr int kActionNone = 0;
constexpr int kActionWebLink = 1;
constexpr int kActionGotoPage = 2;
constexpr int kActionOpenFile = 3;

// Anchors on the page (`StampRecord::position` on the stamp pages).
constexpr int kAnchorCount = 9;   // 0 top-left .. 8 centre

// The standard-font list of text stamps; `fontcode` is an index into it.
inline constexpr std::array<std::string_view, 13> kStandardFontNames = {
    "Times-Roman",     "Times-Bold",          "Times-Italic",
    "Times-Bold-Italic", "Courier",           "Courier-Bold",
    "Courier-Oblique", "Courier-Bold-Oblique", "Helvetica",
    "Helvetica-Bold",  "Helvetica-Oblique",   "Helvetica-Bold-Oblique",
    "Symbol"};

// A plain value: copying it copies every field.  Integers are signed 32-bit.
// Text fields (`string` of a text stamp, `link`, `fontname`) hold bytes of the
// Windows-1252 code page, as the engine takes them; a Chinese face name in
// `fontname` is GBK.  The pages convert to and from the UTF-8 of the user
// interface.  An image stamp's `string` is a file path and keeps the bytes
// of the file system.
struct StampRecord {
    int type = kStampEmpty;
    // Anchor 0..8 on the pages; -(anchor + 1) in a slot of the run array.
    int position = 0;
    int position2 = 0;
    // Text stamp: the text with its dynamic-text codes; image stamp: the
    // image file path; line stamp: the list row text.
    std::string string;
    int color = 0;
    int rotate = 0;
    int layer = 0;       // 0 over the page content, 1 under it
    int hollow = 0;      // text drawn as an outline
    int shift_lr = 0;
    int shift_tb = 0;
    // Face name of an installed font, followed by " Bold" and/or " Italic".
    std::string fontname;
    int systemFont = 0;  // 1: the installed font `fontname`; 0: `fontcode`
    int fontcode = 0;    // index into kStandardFontNames (engine code in a run slot)
    int fontsize = 16;
    int alignment = kAlignCenter;
    int zoomW = 100;     // image: width scale; line: percent of the page width
    int zoomH = 100;     // image: height scale; line: percent of the page height
    int lineWidth = 1;
    int lengthByHeight = 0;  // line: 1 the length follows the page height
    std::string link;    // argument of the link action
    int action = kActionNone;

    bool operator==(const StampRecord&) const = default;
};

// A record with every default and the given kind; text and line stamps get
// the colour of a new stamp.
StampRecord NewStampRecord(int type);
