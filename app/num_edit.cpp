/*
 * Limits what an edit takes to the character classes of a mask. A typed key is judged in OnChar,
 * other text by the filter that OnAttached installs, and both report a refusal through OnBadInput,
 * where the parent can stop the beep. typing_ links the two: it keeps the filter quiet while
 * OnChar tries out a minus sign. FieldInt and FieldOnItsWay let a page read a field that is still
 * being typed.
 */
#include "app/num_edit.h"

#include <optional>

#include "platform/text.h"

unsigned NumEditCharClass(char32_t ch)
{
    // Matches every non-zero mask, so that Backspace (8) and other control keys reach DefaultChar
    // in OnChar.
    if (ch < 32)
        return kNumEditDigits | kNumEditLetters | kNumEditOther | kNumEditMinus;
    if (ch == U'-')
        return kNumEditMinus;
    if (ch >= U'0' && ch <= U'9')
        return kNumEditDigits;
    if (ui::IsLetterChar(ch))
        return kNumEditLetters;
    return kNumEditOther;
}

bool NumEditTextAllowed(unsigned mask, std::string_view utf8)
{
    const std::u16string units = platform::utf8ToUtf16(utf8);
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t ch = units[i];
        const std::size_t first = i;
        // Joins a surrogate pair so that it is classed as one character: D83D DE00 gives 0x10000 +
        // 0xF400 + 0x200 = 0x1F600. The ++i steps over the low half; an unpaired half is classed
        // by itself.
        if (ch >= 0xD800 && ch < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
            ch = 0x10000 + ((ch - 0xD800) << 10) + (units[++i] - 0xDC00);
        if ((NumEditCharClass(ch) & mask) == 0)
            return false;
        if (ch == U'-' && first != 0)
            return false;
    }
    return true;
}

bool CNumEdit::Attach(int id, ui::Dialog* parent, unsigned mask)
{
    mask_ = mask;
    return SubclassDlgItem(id, parent);
}

void CNumEdit::OnAttached()
{
    ui::Edit::OnAttached();
    // Text that was not typed key by key (pasted, dropped, composed) keeps to
    // the characters of the mask too; typed keys are checked in OnChar.
    SetTextFilter([this](std::string_view utf8) {
        if (NumEditTextAllowed(mask_, utf8))
            return true;
        if (!typing_)
            OnBadInput();
        return false;
    });
}

void CNumEdit::OnChar(char32_t ch)
{
    if ((NumEditCharClass(ch) & mask_) == 0) {
        OnBadInput();
        return;
    }
    if (ch != U'-') {
        DefaultChar();
        return;
    }
    // A minus sign only as the one leading character.
    const std::string before = GetWindowText();
    if (!before.empty() && before.front() == '-')
        return;
    int start = 0, end = 0;
    GetSel(start, end);
    typing_ = true;   // a misplaced minus is put back without a beep
    DefaultChar();
    typing_ = false;
    const std::string after = GetWindowText();
    // With the caret after the 1 of "12", a minus does not end up in front, so the former text and
    // selection are put back.
    if (after.empty() || after.front() != '-') {
        SetWindowText(before);
        SetSel(start, end);
    }
}

void CNumEdit::OnVScroll(int request)
{
    int step = 0;
    if (request == ui::SB_LINEUP)
        step = 1;
    else if (request == ui::SB_LINEDOWN)
        step = -1;
    else
        return;
    ui::Wnd wnd = GetWnd();
    wnd.SetFocus();
    const std::optional<long long> value = platform::parseInt(GetWindowText());
    // A field without a number takes the refusal path. At 32767 a step up gives 32768 and at 0 a
    // step down gives -1; both are refused and the text stays.
    const long long next = value ? *value + step : -1;
    if (!value || next < 0 || next > 32767) {
        OnBadInput();
    } else {
        SetWindowText(platform::formatInt(next));
        // The user changed the value: the parent hears of it as of typing.
        if (ui::Dialog* parent = GetParent())
            parent->dispatchNotify(GetDlgCtrlID(), ui::Notify::Change);
    }
    SetSel(0, -1);
    ScrollCaret();
}

void CNumEdit::OnBadInput()
{
    ui::Dialog* parent = GetParent();
    if (!parent || parent->SendCommand(GetDlgCtrlID(), kNumEditBadInput) != -1)
        ui::MessageBeep();
}

std::optional<int> FieldInt(ui::Dialog& page, int id)
{
    const std::optional<long long> v = platform::parseInt(page.GetDlgItemText(id));
    // Checked as long long before the cast: 2147483648 gives no value instead of a wrapped one.
    if (!v || *v < -2147483647LL - 1 || *v > 2147483647LL)
        return std::nullopt;
    return static_cast<int>(*v);
}

bool FieldOnItsWay(ui::Dialog& page, int id)
{
    const std::string text = page.GetDlgItemText(id);
    return text.empty() || text == "-";
}
