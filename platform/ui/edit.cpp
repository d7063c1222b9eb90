#include "platform/ui/edit.h"

#include <QComboBox>
#include <QLineEdit>

#include "platform/ui/widgets_p.h"

namespace ui {

namespace {
QLineEdit* lineEditOf(QWidget* w)
{
    if (auto* le = qobject_cast<QLineEdit*>(w))
        return le;
    if (auto* cb = qobject_cast<QComboBox*>(w))
        return cb->lineEdit();
    return nullptr;
}
} // namespace

Edit::~Edit() = default;

void Edit::OnAttached() {}

void Edit::GetSel(int& start, int& end) const
{
    start = end = 0;
    QLineEdit* le = lineEditOf(widget());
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
    if (QLineEdit* le = lineEditOf(widget())) {
        const QSignalBlocker block(le);
        le->insert(toQt(textAnsi, GetWnd().Codec()));
    }
}

void Edit::ScrollCaret()
{
    if (QLineEdit* le = lineEditOf(widget()))
        le->update();
}

} // namespace ui
