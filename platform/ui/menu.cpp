/*
 * Builds a menu tree held by value, looks commands up in it and changes their state. Each id-based
 * method goes through FindMenuItem, a depth-first search that also reaches nested pop-ups. The two
 * state setters then call the change hook, if set, after the new flags are stored.
 */
#include "platform/ui/menu.h"

namespace ui {

MenuItem* FindMenuItem(std::vector<MenuItem>& items, int id)
{
    for (auto& item : items) {
        // A pop-up is searched but never matched itself, so looking up id 0 cannot return one.
        if (item.IsPopup()) {
            if (auto* found = FindMenuItem(item.popup, id))
                return found;
        } else if (!item.IsSeparator() && item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

const MenuItem* FindMenuItem(const std::vector<MenuItem>& items, int id)
{
    // The cast only shares the search; nothing is written and the result is const again.
    return FindMenuItem(const_cast<std::vector<MenuItem>&>(items), id);
}

Menu& Menu::AppendMenu(unsigned flags, int id, std::string_view text)
{
    MenuItem item;
    item.flags = flags & ~unsigned(MF_POPUP);
    if (!item.IsSeparator()) {
        item.id = id;
        item.text = std::string(text);
    }
    items_.push_back(std::move(item));
    return *this;
}

Menu& Menu::AppendPopup(std::string_view text, const Menu& sub)
{
    MenuItem item;
    item.flags = MF_POPUP;
    item.text = std::string(text);
    // The items are copied, so later changes to sub do not show here.
    item.popup = sub.items_;
    items_.push_back(std::move(item));
    return *this;
}

unsigned Menu::EnableMenuItem(int id, unsigned enable)
{
    MenuItem* item = FindMenuItem(items_, id);
    if (!item)
        return MENU_ITEM_NOT_FOUND;
    const unsigned previous = item->flags & (MF_GRAYED | MF_DISABLED);
    // Only the two enable bits change: a checked item stays checked when it is grayed.
    item->flags = (item->flags & ~unsigned(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    if (hook_)
        hook_(id);
    return previous;
}

unsigned Menu::CheckMenuItem(int id, unsigned check)
{
    MenuItem* item = FindMenuItem(items_, id);
    if (!item)
        return MENU_ITEM_NOT_FOUND;
    const unsigned previous = item->flags & MF_CHECKED;
    item->flags = (item->flags & ~unsigned(MF_CHECKED)) | (check & MF_CHECKED);
    if (hook_)
        hook_(id);
    return previous;
}

unsigned Menu::GetMenuState(int id) const
{
    const MenuItem* item = FindMenuItem(items_, id);
    return item ? item->flags : MENU_ITEM_NOT_FOUND;
}

std::string Menu::GetMenuString(int id) const
{
    const MenuItem* item = FindMenuItem(items_, id);
    return item ? item->text : std::string();
}

Menu Menu::GetSubMenu(int pos) const
{
    Menu sub;
    if (pos >= 0 && std::size_t(pos) < items_.size() && items_[std::size_t(pos)].IsPopup())
        sub.items_ = items_[std::size_t(pos)].popup;
    return sub;
}

} // namespace ui
