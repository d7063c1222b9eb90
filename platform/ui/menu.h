#pragma once
// Menus as data: items with command ids, texts and states, and pop-up
// sub-menus.  A menu set on a dialog (Dialog::SetMenu) or shown through
// TrackPopupMenu is built from this model; enabling an item of a dialog's
// menu updates the shown bar at once.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/types.h"

namespace ui {

struct MenuItem {
    unsigned flags = 0;      // MF_* (MF_SEPARATOR, MF_GRAYED, MF_CHECKED, MF_POPUP)
    int id = 0;              // command id; 0 for separators and pop-ups
    std::string text;        // Windows-1252; "&" marks the mnemonic, "\t" starts the key label
    std::vector<MenuItem> popup;   // items of a pop-up sub-menu
    bool IsSeparator() const { return (flags & MF_SEPARATOR) != 0; }
    bool IsPopup() const { return (flags & MF_POPUP) != 0; }
    bool IsGrayed() const { return (flags & (MF_GRAYED | MF_DISABLED)) != 0; }
};

class Menu {
public:
    Menu() = default;

    // Appends a command item (flags MF_STRING plus state bits) or a
    // separator (MF_SEPARATOR; id and text ignored).
    Menu& AppendMenu(unsigned flags, int id = 0, std::string_view text = {});
    // Appends a pop-up sub-menu.
    Menu& AppendPopup(std::string_view text, const Menu& sub);

    // Sets the state of the item with command id (searching sub-menus) to
    // MF_ENABLED or MF_GRAYED / MF_DISABLED; returns its previous state bits,
    // MENU_ITEM_NOT_FOUND when there is none.
    unsigned EnableMenuItem(int id, unsigned enable);
    unsigned CheckMenuItem(int id, unsigned check);
    // State bits of the item with command id, MENU_ITEM_NOT_FOUND when absent.
    unsigned GetMenuState(int id) const;
    // Text of the item with command id ("" when absent).
    std::string GetMenuString(int id) const;

    int GetMenuItemCount() const { return int(items_.size()); }
    // Item at a position of this level.
    const MenuItem& GetItem(int pos) const { return items_.at(std::size_t(pos)); }
    // Sub-menu at a position of this level, as its own menu (a copy).
    Menu GetSubMenu(int pos) const;
    const std::vector<MenuItem>& Items() const { return items_; }
    std::vector<MenuItem>& Items() { return items_; }

    // Called with the command id after an item's state changed (used by the
    // dialog that shows the menu).
    void SetChangeHook(std::function<void(int id)> hook) { hook_ = std::move(hook); }

private:
    std::vector<MenuItem> items_;
    std::function<void(int)> hook_;
};

// Finds an item by command id in a list of items and their sub-menus.
MenuItem* FindMenuItem(std::vector<MenuItem>& items, int id);
const MenuItem* FindMenuItem(const std::vector<MenuItem>& items, int id);

} // namespace ui
