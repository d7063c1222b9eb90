#pragma once
// Basic types and constants of the dialog layer: rectangles, colours, result
// codes, style flags and key codes with the values the dialog code uses.
#include <cstdint>

namespace ui {

// A colour with red in the low byte, then green, then blue.
using COLORREF = std::uint32_t;
constexpr COLORREF RGB(int r, int g, int b)
{
    return COLORREF(r & 0xFF) | (COLORREF(g & 0xFF) << 8) | (COLORREF(b & 0xFF) << 16);
}
constexpr int GetRValue(COLORREF c) { return int(c & 0xFF); }
constexpr int GetGValue(COLORREF c) { return int((c >> 8) & 0xFF); }
constexpr int GetBValue(COLORREF c) { return int((c >> 16) & 0xFF); }

struct Point {
    int x = 0;
    int y = 0;
};

struct Size {
    int cx = 0;
    int cy = 0;
};

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    void Offset(int dx, int dy) { left += dx; right += dx; top += dy; bottom += dy; }
    void Deflate(int l, int t, int r, int b) { left += l; top += t; right -= r; bottom -= b; }
    bool operator==(const Rect&) const = default;
};

// Dialog and message box results.
enum : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDABORT = 3,
    IDRETRY = 4,
    IDIGNORE = 5,
    IDYES = 6,
    IDNO = 7,
};

// Message box styles (buttons in the low nibble, icon in the next one).
enum : unsigned {
    MB_OK = 0x00,
    MB_OKCANCEL = 0x01,
    MB_YESNOCANCEL = 0x03,
    MB_YESNO = 0x04,
    MB_ICONERROR = 0x10,
    MB_ICONSTOP = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_TYPEMASK = 0x0F,
    MB_ICONMASK = 0xF0,
};

// Menu item flags.
enum : unsigned {
    MF_ENABLED = 0x0000,
    MF_GRAYED = 0x0001,
    MF_DISABLED = 0x0002,
    MF_CHECKED = 0x0008,
    MF_POPUP = 0x0010,
    MF_SEPARATOR = 0x0800,
    MF_STRING = 0x0000,
};
// GetMenuState of an id that is not in the menu.
constexpr unsigned MENU_ITEM_NOT_FOUND = 0xFFFFFFFFu;

// System menu command of the About entry (the low four bits are free).
constexpr unsigned IDM_ABOUTBOX = 0x0010;

// Key codes of key-down messages.
enum : unsigned {
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    VK_F1 = 0x70,
    // Letters and digits are their upper-case ASCII codes ('A', '0').
};
// Modifier bits delivered with a key.
enum : unsigned {
    MOD_CONTROL = 0x1,
    MOD_SHIFT = 0x2,
    MOD_ALT = 0x4,
};

// How a control's text is held by the program: Ansi texts are Windows-1252
// bytes (converted to and from Unicode here); Native texts are file-system
// paths and other bytes that are shown and returned as UTF-8 unchanged;
// FaceName texts are font face names, Windows-1252 bytes when the name
// fits there, else GBK bytes (a Chinese face), told apart by the first byte
// as the engine does (0x80 or above: GBK).
enum class TextCodec { Ansi, Native, FaceName };

// System colours (GetSysColor).
enum : int {
    COLOR_WINDOW = 5,
    COLOR_WINDOWTEXT = 8,
    COLOR_HIGHLIGHT = 13,
    COLOR_HIGHLIGHTTEXT = 14,
    COLOR_BTNFACE = 15,
    COLOR_BTNSHADOW = 16,
    COLOR_GRAYTEXT = 17,
    COLOR_BTNTEXT = 18,
    COLOR_BTNHIGHLIGHT = 20,
};

} // namespace ui
