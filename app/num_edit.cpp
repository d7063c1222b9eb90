#include "app/num_edit.h"

#include <functional>
#include <optional>

#include <QChar>
#include <QLineEdit>
#include <QString>
#include <QValidator>

#include "platform/text.h"

unsigned NumEditCharClass(char32_t ch)
{
    if (ch < 32)
        return kNumEditDigits | kNumEditLetters | kNumEditOther | kNumEditMinus;
    if (ch == U'-')
        return kNumEditMinus;
    if (ch >= U'0' && ch <= U'9')
        return kNumEditDigits;
    if (QChar::isLetter(ch))
        return kNumEditLetters;
    return kNumEditOther;
}

bool NumEditTextAllowed(unsigned mask, std::string_view utf8)
{
    const QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    const QList<uint> chars = text.toUcs4();
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const char32_t ch = chars[i];
        if ((NumEditCharClass(ch) & mask) == 0)
            return false;
        if (ch == U'-' && i != 0)
            return false;
    }
    return true;
}

namespace {

// Keeps text that was not typed key by key (pasted, dropped, composed) to the
// characters of the mask; what the keyboard types is checked in OnChar.
class MaskValidator : public QValidator {
public:
    MaskValidator(unsigned mask, std::function<void()> onRefused, QObject* parent)
        : QValidator(parent), mask_(mask), onRefused_(std::move(onRefused)) {}
    State validate(QString& input, int&) const override
    {
        if (NumEditTextAllowed(mask_, input.toUtf8().toStdString()))
            return Acceptable;
        if (onRefused_)
            onRefused_();
        return Invalid;
    }

private:
    unsigned mask_;
    std::function<void()> onRefused_;
};

} // namespace

bool CNumEdit::Attach(int id, ui::Dialog* parent, unsigned mask)
{
    mask_ = mask;
    return SubclassDlgItem(id, parent);
}

void CNumEdit::OnAttached()
{
    ui::Edit::OnAttached();
    if (auto* edit = qobject_cast<QLineEdit*>(widget()))
        edit->setValidator(new MaskValidator(mask_, [this] {
            if (!typing_)
                OnBadInput();
        }, edit));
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
