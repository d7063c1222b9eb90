/*
 * Implements an edit control object over a Qt line edit, which either is the control's widget
 * itself or sits inside an editable drop-down; methods that find no line edit change nothing.
 */
#include "platform/ui/edit.h"

#include <QChar>
#include <QComboBox>
#include <QLineEdit>
#include <QValidator>

#include "platform/ui/widgets_p.h"

namespace ui {

namespace {
QLineEdit* lineEditOf(QWidget* w)
{
    if (auto* le = qobject_cast<QLineEdit*>(w))
        return le;
    // A drop-down that is not editable has no line edit, so this can yield null too.
    if (auto* cb = qobject_cast<QComboBox*>(w))
        return cb->lineEdit();
    return nullptr;
}
// Hands each new text of the line edit to the control's filter.
class FilterValidator : public QValidator {
public:
    FilterValidator(std::function<bool(std::string_view)> filter, QObject* parent)
        : QValidator(parent), filter_(std::move(filter)) {}
    State validate(QString& input, int&) const override
    {
        const QByteArray utf8 = input.toUtf8();
        // Invalid, unlike Intermediate, makes the line edit refuse the change and keep its former
        // text.
        return filter_(std::string_view(utf8.constData(), std::size_t(utf8.size()))) ? Acceptable : Invalid;
    }

private:
    std::function<bool(std::string_view)> filter_;
};
} // namespace

bool IsLetterChar(char32_t ch) { return QChar::isLetter(ch); }

Edit::~Edit() = default;

void Edit::SetTextFilter(std::function<bool(std::string_view utf8)> filter)
{
    QLineEdit* le = lineEditOf(NativeWidget(*this));
    if (!le)
        return;
    const QValidator* old = le->validator();
    // setValidator does not free the validator it replaces, so the old one is deleted, but only
    // after the line edit has let go of it.
    le->setValidator(filter ? new FilterValidator(std::move(filter), le) : nullptr);
    delete old;
}

void Edit::OnAttached() {}

void Edit::GetSel(int& start, int& end) const
{
    start = end = 0;
    QLineEdit* le = lineEditOf(NativeWidget(*this));
    if (!le)
        return;
    if (le->hasSelectedText()) {
        start = int(le->selectionStart());
        end = start + int(le->selectedText().size());
    } else {
        start = end = int(le->cursorPosition());
    }
}

void Edit::SetSel(int start, int end) { GetWnd().SetSel(start, end); }

void Edit::ReplaceSel(std::string_view textAnsi)
{
    if (QLineEdit* le = lineEditOf(NativeWidget(*this))) {
        // A change made by the program must not run the handlers meant for typing.
        const QSignalBlocker block(le);
        le->insert(toQt(textAnsi, GetWnd().Codec()));
    }
}

void Edit::ScrollCaret()
{
    if (QLineEdit* le = lineEditOf(NativeWidget(*this)))
        le->update();
}

} // namespace ui
