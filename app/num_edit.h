#pragma once
// An edit that accepts only the characters of a mask, typed or pasted.
#include <optional>
#include <string_view>

#include "platform/ui/edit.h"

// Character classes of the mask.
enum NumEditMask : unsigned {
    kNumEditDigits = 1,
    kNumEditLetters = 2,
    kNumEditOther = 4,    // other printable characters
    kNumEditMinus = 8,    // one leading minus sign
};

// The class of a character: a minus sign 8, a digit 1, a letter 2, another
// printable character 4; a control character (below 32) belongs to every
// class.
unsigned NumEditCharClass(char32_t ch);

// Whether a whole text (UTF-8) may stand in an edit of that mask: every
// character of an allowed class, and a minus sign only as the first one.
bool NumEditTextAllowed(unsigned mask, std::string_view utf8);

// Notification code sent to the parent with the edit's id when it refuses
// input; a parent that answers -1 keeps it from beeping.
constexpr unsigned kNumEditBadInput = 0x8000;

// The integer a numeric field of the page holds; none while it is empty, a
// lone "-" or not a number, so that typing never changes a value to one not
// meant and never pops a message.
std::optional<int> FieldInt(ui::Dialog& page, int id);
// Whether a field that holds no integer is on its way to one: empty, or a
// lone minus sign.
bool FieldOnItsWay(ui::Dialog& page, int id);

class CNumEdit : public ui::Edit {
public:
    CNumEdit() = default;
    // Attaches to the dialog's control id with the mask.
    bool Attach(int id, ui::Dialog* parent, unsigned mask);
    unsigned Mask() const { return mask_; }

protected:
    void OnChar(char32_t ch) override;
    // Line up adds 1 to the value, line down subtracts 1 (0 .. 32767).
    void OnVScroll(int request) override;
    void OnAttached() override;
    virtual void OnBadInput();

private:
    unsigned mask_ = kNumEditDigits;
    bool typing_ = false;
};
