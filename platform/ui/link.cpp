/*
 * Implements the link control on a QLabel; colour, underline, tooltip and cursor are kept in the
 * label alone, so the getters read them back from there.
 */
#include "platform/ui/link.h"

#include <QCursor>
#include <QFontMetrics>
#include <QLabel>
#include <QPalette>

#include "platform/ui/widgets_p.h"

namespace ui {

namespace {
QLabel* labelOf(const Control& c) { return qobject_cast<QLabel*>(NativeWidget(c)); }
} // namespace

void LinkCtrl::SetTextColor(COLORREF color)
{
    if (QLabel* l = labelOf(*this)) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, QColor(GetRValue(color), GetGValue(color), GetBValue(color)));
        l->setPalette(p);
    }
}

COLORREF LinkCtrl::GetTextColor() const
{
    QLabel* l = labelOf(*this);
    if (!l)
        return 0;
    // Read from the palette, so before any SetTextColor this is the colour that the label
    // inherits.
    const QColor c = l->palette().color(QPalette::WindowText);
    return RGB(c.red(), c.green(), c.blue());
}

void LinkCtrl::SetUnderline(bool underline)
{
    if (QLabel* l = labelOf(*this)) {
        QFont f = l->font();
        f.setUnderline(underline);
        l->setFont(f);
        l->update();
    }
}

bool LinkCtrl::IsUnderlined() const
{
    QLabel* l = labelOf(*this);
    return l && l->font().underline();
}

void LinkCtrl::SetToolTip(std::string_view textAnsi)
{
    if (QLabel* l = labelOf(*this))
        l->setToolTip(toQt(textAnsi, GetWnd().Codec()));
}

std::string LinkCtrl::GetToolTip() const
{
    QLabel* l = labelOf(*this);
    return l ? fromQt(l->toolTip(), GetWnd().Codec()) : std::string();
}

bool LinkCtrl::SetHandCursor()
{
    QLabel* l = labelOf(*this);
    if (!l)
        return false;
    l->setCursor(QCursor(Qt::PointingHandCursor));
    return true;
}

bool LinkCtrl::HasHandCursor() const
{
    QLabel* l = labelOf(*this);
    // WA_SetCursor tells a cursor set on the label itself from one it merely inherits from its
    // parent.
    return l && l->testAttribute(Qt::WA_SetCursor) && l->cursor().shape() == Qt::PointingHandCursor;
}

void LinkCtrl::FitToText()
{
    QLabel* l = labelOf(*this);
    if (!l)
        return;
    const QFontMetrics fm(l->font());
    // The width is measured from the plainText property, not from the label's own text.
    const QString text = l->property("plainText").toString();
    // With margin 2, a text 50 px wide gives 50 + 4 + 1 = 55 px.
    l->resize(fm.horizontalAdvance(text) + 2 * l->margin() + 1, fm.height());
}

void LinkCtrl::RedrawNow()
{
    // repaint paints before it returns, while update would wait for the event loop.
    if (QLabel* l = labelOf(*this))
        l->repaint();
}

} // namespace ui
