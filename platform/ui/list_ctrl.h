#pragma once
// Report-view list control with a header, and the header control.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/ui/dialog.h"

namespace ui {

// Row states.
enum : unsigned {
    LVIS_FOCUSED = 0x0001,
    LVIS_SELECTED = 0x0002,
};
// GetNextItem flags.
enum : unsigned {
    LVNI_ALL = 0x0000,
    LVNI_SELECTED = 0x0002,
};
// Column and header item formats.
enum : int {
    LVCFMT_LEFT = 0,
    LVCFMT_RIGHT = 1,
    LVCFMT_CENTER = 2,
};
enum : int {
    HDF_LEFT = 0,
    HDF_RIGHT = 1,
    HDF_CENTER = 2,
    HDF_JUSTIFYMASK = 3,
    HDF_OWNERDRAW = 0x8000,
};
// Extended list styles (the ones the program sets).
enum : unsigned {
    LVS_EX_GRIDLINES = 0x0001,
    LVS_EX_HEADERDRAGDROP = 0x0010,
    LVS_EX_FULLROWSELECT = 0x0020,
    LVS_EX_FLATSB = 0x0100,
};

class ListCtrl;

// What the header asks its owner to draw for an owner-drawn item.
struct DrawItemInfo {
    int item = 0;
    DC* dc = nullptr;
    Rect rect;                   // the item's rectangle in header pixels
    bool pressed = false;
};

class HeaderCtrl {
public:
    HeaderCtrl() = default;
    virtual ~HeaderCtrl();
    HeaderCtrl(const HeaderCtrl&) = delete;
    HeaderCtrl& operator=(const HeaderCtrl&) = delete;
    // Attaches to the header of a list; false when the list has no window.
    bool SubclassHeader(ListCtrl& list);
    bool IsWindow() const { return list_ != nullptr; }
    int GetItemCount() const;
    std::string GetItemText(int item) const;
    int GetItemFormat(int item) const;        // HDF_*
    void SetItemFormat(int item, int format);
    void Invalidate();
    // The header's font: the width of a text in pixels.
    int GetTextWidth(std::string_view textAnsi) const;
    // Draws one owner-drawn item.
    virtual void DrawItem(DrawItemInfo& info) {}
    ListCtrl* list() const { return list_; }
    void detach() { list_ = nullptr; }
private:
    ListCtrl* list_ = nullptr;
};

// Rows hold texts per column and one integer of item data.  Deleting a row
// (DeleteItem, DeleteAllItems, or the window going) calls OnDeleteItem with
// its data first.
class ListCtrl : public Control {
public:
    ListCtrl() = default;
    ~ListCtrl() override;

    void SetExtendedStyle(unsigned styles);
    int InsertColumn(int column, std::string_view heading, int format = LVCFMT_LEFT, int width = 100);
    int GetColumnCount() const;
    // The width of a text in the list's font, in pixels.
    int GetStringWidth(std::string_view text) const;
    bool SetColumnWidth(int column, int width);
    int GetColumnWidth(int column) const;

    // Inserts a row with the text of column 0; returns its index, -1 on failure.
    int InsertItem(int row, std::string_view text);
    bool SetItemText(int row, int column, std::string_view text);
    std::string GetItemText(int row, int column) const;
    bool SetItemData(int row, std::uintptr_t data);
    std::uintptr_t GetItemData(int row) const;
    // The desktop's icon for that file in column 0.
    void SetItemFileIcon(int row, const std::string& path);
    bool DeleteItem(int row);
    bool DeleteAllItems();
    int GetItemCount() const;
    int GetSelectedCount() const;
    // The next row after start (-1: from the first) with the flags, -1 when none.
    int GetNextItem(int start, unsigned flags) const;
    bool SetItemState(int row, unsigned state, unsigned mask);
    unsigned GetItemState(int row, unsigned mask) const;
    bool EnsureVisible(int row, bool partialOK);
    // false: the rows and the vertical scroll bar are not painted until true
    // again, which paints them whole (the header and the horizontal scroll
    // bar are painted as they change).
    void SetRedraw(bool redraw);
    // Orders the rows with a comparison of their data (negative: a first).
    bool SortItems(const std::function<int(std::uintptr_t a, std::uintptr_t b)>& compare);
    bool IsReportView() const { return true; }

    // ---- What a user does, for tests ----
    void SimulateColumnClick(int column);
    // Selects the row as a click does (others cleared unless addToSelection).
    void SimulateSelect(int row, bool addToSelection = false);
    void SimulateDoubleClick(int row);
    void SimulateRightClick(int row);

    // Layer internals.
    void notifyColumnClick(int column) { OnColumnClick(column); }
    void notifyDelete(int row, std::uintptr_t data) { OnDeleteItem(row, data); }
    void setHeader(HeaderCtrl* header) { header_ = header; }
    HeaderCtrl* header() const { return header_; }
    void OnWindowDestroyed() override;

protected:
    // A click on a column header.
    virtual void OnColumnClick(int column) {}
    // A row goes; data is its item data.
    virtual void OnDeleteItem(int row, std::uintptr_t data) {}
    void OnAttached() override;

private:
    HeaderCtrl* header_ = nullptr;
};

} // namespace ui
