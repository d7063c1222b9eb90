#pragma once
// A link text control: its colour, underline, tooltip and cursor, and the
// mouse entering and leaving it.  The control kind is ControlKind::Link; a
// click reaches the control first (OnChildNotify), then the dialog.
#include <string>
#include <string_view>

#include "platform/ui/dialog.h"

namespace ui {

class LinkCtrl : public Control {
public:
    void SetTextColor(COLORREF color);
    COLORREF GetTextColor() const;
    void SetUnderline(bool underline);
    bool IsUnderlined() const;
    void SetToolTip(std::string_view textAnsi);
    std::string GetToolTip() const;
    // The desktop's pointing-hand cursor over the control; false when the
    // desktop has none.
    bool SetHandCursor();
    bool HasHandCursor() const;
    // Makes the control as wide and high as its text, keeping its left and
    // top edge.
    void FitToText();
    // Repaints at once.
    void RedrawNow();

    // Layer internals.
    void notifyMouseMove(bool inside) { OnMouseMove(inside); }

protected:
    // The mouse moved over the control (inside) or left it.
    virtual void OnMouseMove(bool inside) {}
};

// The number of warning beeps sounded so far (MessageBeep).
int BeepCount();

} // namespace ui
