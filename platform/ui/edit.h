#pragma once
// An edit control object that sees each typed character first.
#include <functional>
#include <string>
#include <string_view>

#include "platform/ui/dialog.h"

namespace ui {

// Whether a character is a letter of any script.
bool IsLetterChar(char32_t ch);

// Vertical scroll requests.
enum : int { SB_LINEUP = 0, SB_LINEDOWN = 1 };

class Edit : public Control {
public:
    Edit() = default;
    ~Edit() override;
    // The text selection (start, end) in characters.
    void GetSel(int& start, int& end) const;
    void SetSel(int start, int end);
    void ReplaceSel(std::string_view textAnsi);
    // Scrolls the caret into view.
    void ScrollCaret();

protected:
    // A typed character (its Unicode value; control characters below 32).
    // The default hands it to the edit, as DefaultChar does.
    virtual void OnChar(char32_t ch) { DefaultChar(); }
    // Up and down scroll requests (arrow keys and the mouse wheel).
    virtual void OnVScroll(int request) {}
    // Lets the edit handle the character being processed.
    void DefaultChar();
    // Every new text of the edit, typed or pasted, dropped or composed,
    // passes the filter first (UTF-8); a text it refuses is not taken.  Set
    // it once attached; an empty function takes every text.
    void SetTextFilter(std::function<bool(std::string_view utf8)> filter);
    void OnAttached() override;

private:
    friend struct EditAccess;
    void* pendingEvent_ = nullptr;
};

} // namespace ui
