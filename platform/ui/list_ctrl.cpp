/*
 * Builds a report list with a header from a flat QTreeWidget. ListWidget turns Qt's signals for
 * double clicks, right clicks and selection into notifications to the dialog, while a click on a
 * heading goes to the attached ListCtrl. Row data and column formats live in the items under
 * kDataRole and kFormatRole, where both the control objects and the painting code find them.
 * ListCtrl and HeaderCtrl point at each other, so whichever goes first has to clear the other's
 * link.
 */
#include "platform/ui/list_ctrl.h"

#include <QApplication>
#include <QCursor>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <algorithm>
#include <vector>

#include "platform/ui/widgets_p.h"

namespace ui {

namespace {
// Every cell of a row is as high as a cell with an icon, so that a row
// measured while the icon column is scrolled out of view keeps its height.
class RowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The height is the larger of the cell's own and that of the same cell measured with an icon;
    // the width stays as the base class gives it.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const QWidget* view = opt.widget;
        QStyle* style = view ? view->style() : QApplication::style();
        opt.features |= QStyleOptionViewItem::HasDecoration;
        const auto* items = qobject_cast<const QAbstractItemView*>(view);
        QSize icon = items ? items->iconSize() : QSize();
        if (!icon.isValid()) {
            const int side = style->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view);
            icon = QSize(side, side);
        }
        opt.decorationSize = icon;
        // An empty cell would be measured without a line of text, so one letter stands in for it.
        if (opt.text.isEmpty())
            opt.text = QStringLiteral("X");
        size.setHeight(std::max(size.height(), style->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), view).height()));
        return size;
    }
    // A cell too narrow for its text shows the whole text as its tooltip.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override
    {
        if (event && view && event->type() == QEvent::ToolTip && index.isValid()) {
            const QString text = index.data(Qt::DisplayRole).toString();
            // The wanted width includes margins and icon: 120 px in an 80 px column shows the
            // tooltip, 60 px goes on to the base class.
            if (!text.isEmpty() && QStyledItemDelegate::sizeHint(option, index).width() > option.rect.width()) {
                QToolTip::showText(event->globalPos(), text, view->viewport(), option.rect);
                return true;
            }
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
};

ListWidget* listOf(const Control& c) { return dynamic_cast<ListWidget*>(NativeWidget(c)); }
} // namespace

// ---- Widgets ----

HeaderView::HeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void HeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    const int format = model() ? model()->headerData(logicalIndex, Qt::Horizontal, kFormatRole).toInt() : 0;
    // Owner drawing needs both the column's HDF_OWNERDRAW bit and an attached HeaderCtrl; if
    // either is missing, Qt paints the section.
    if (!owner || !(format & HDF_OWNERDRAW)) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }
    painter->save();
    painter->setFont(font());
    DC dc(*painter);
    DrawItemInfo info;
    info.item = logicalIndex;
    info.dc = &dc;
    // Right and bottom are one past the last pixel: left 10 and width 50 give 60, where
    // QRect::right() would give 59.
    info.rect = Rect{rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
    info.pressed = pressed == logicalIndex;
    owner->DrawItem(info);
    painter->restore();
}

void HeaderView::mousePressEvent(QMouseEvent* e)
{
    pressed = logicalIndexAt(e->position().toPoint());
    QHeaderView::mousePressEvent(e);
    viewport()->update();
}

void HeaderView::mouseReleaseEvent(QMouseEvent* e)
{
    // Cleared before the base class runs, since that may emit sectionClicked and its handler
    // should already find the section released.
    pressed = -1;
    QHeaderView::mouseReleaseEvent(e);
    viewport()->update();
}

ListWidget::ListWidget(Dialog* dialog, int id, QWidget* parent) : QTreeWidget(parent), dialog_(dialog), id_(id)
{
    header_ = new HeaderView(this);
    setHeader(header_);
    setItemDelegate(new RowDelegate(this));
    setColumnCount(0);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setSortingEnabled(false);
    // The rows are sorted by the list's owner on a click of a section, so the
    // sections stay clickable without the view's own sorting (turning that
    // off made them unclickable).
    header_->setSectionsClickable(true);
    header_->setStretchLastSection(false);

    connect(header_, &QHeaderView::sectionClicked, this, [this](int column) {
        if (ListCtrl* o = owner())
            o->notifyColumnClick(column);
    });
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int column) {
        ListNotifyInfo info;
        info.item = indexOfTopLevelItem(item);
        info.subItem = column;
        dialog_->dispatchListNotify(id_, Notify::DblClk, info);
    });
    // The position is in viewport pixels, so the viewport maps it to the screen. A click below the
    // last row reports item -1.
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        ListNotifyInfo info;
        QTreeWidgetItem* item = itemAt(pos);
        info.item = item ? indexOfTopLevelItem(item) : -1;
        const QPoint g = viewport()->mapToGlobal(pos);
        info.point = Point{g.x(), g.y()};
        dialog_->dispatchListNotify(id_, Notify::RClick, info);
    });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection& deselected) {
                // SortItems raises suppress while it takes rows out and puts them back, so that
                // the dialog hears nothing of it.
                if (suppress)
                    return;
                // A selected row brings one index per column; keeping column 0 reports it once.
                // With three columns, row 4 arrives as three indexes and leaves as the single
                // number 4.
                auto rows = [](const QItemSelection& sel) {
                    std::vector<int> out;
                    for (const QModelIndex& i : sel.indexes())
                        if (i.column() == 0)
                            out.push_back(i.row());
                    std::sort(out.begin(), out.end());
                    out.erase(std::unique(out.begin(), out.end()), out.end());
                    return out;
                };
                // Rows that lost the selection are reported first: moving it from row 2 to row 5
                // sends row 2 with oldState LVIS_SELECTED, then row 5 with newState LVIS_SELECTED.
                for (int row : rows(deselected)) {
                    ListNotifyInfo info;
                    info.item = row;
                    info.oldState = LVIS_SELECTED;
                    info.newState = 0;
                    dialog_->dispatchListNotify(id_, Notify::ItemChanged, info);
                }
                for (int row : rows(selected)) {
                    ListNotifyInfo info;
                    info.item = row;
                    info.oldState = 0;
                    info.newState = LVIS_SELECTED;
                    dialog_->dispatchListNotify(id_, Notify::ItemChanged, info);
                }
            });
}

// The pending layout runs first, as the bar's maximum is out of date until then; a saved 300 with
// a maximum of 180 becomes 180. The header takes the bar's offset so that headings stay above
// their cells.
void ListWidget::restoreHorizontal(int value)
{
    executeDelayedItemsLayout();
    QScrollBar* bar = horizontalScrollBar();
    bar->setValue(std::min(value, bar->maximum()));
    header_->setOffset(bar->value());
}

// Null while no control object is attached to this id, or when the attached one is not a ListCtrl.
ListCtrl* ListWidget::owner() const { return dynamic_cast<ListCtrl*>(dialog_->attachedControl(id_)); }

// ---- HeaderCtrl ----

HeaderCtrl::~HeaderCtrl()
{
    // The list is still there: the pointers that its widget and the list itself hold to this
    // object are cleared, so that neither uses it once destroyed.
    if (list_) {
        if (auto* w = listOf(*list_))
            w->headerView()->owner = nullptr;
        list_->setHeader(nullptr);
    }
}

// Links this header, the list and the widget's header view, which then paints owner-drawn sections
// through this object. Without a widget nothing is linked, so the list has to be attached first.
bool HeaderCtrl::SubclassHeader(ListCtrl& list)
{
    auto* w = listOf(list);
    if (!w)
        return false;
    list_ = &list;
    list.setHeader(this);
    w->headerView()->owner = this;
    return true;
}

int HeaderCtrl::GetItemCount() const
{
    auto* w = list_ ? listOf(*list_) : nullptr;
    return w ? w->columnCount() : 0;
}

std::string HeaderCtrl::GetItemText(int item) const
{
    auto* w = list_ ? listOf(*list_) : nullptr;
    if (!w || item < 0 || item >= w->columnCount())
        return {};
    return fromQt(w->headerItem()->text(item), TextCodec::Ansi);
}

int HeaderCtrl::GetItemFormat(int item) const
{
    auto* w = list_ ? listOf(*list_) : nullptr;
    if (!w || item < 0 || item >= w->columnCount())
        return 0;
    return w->headerItem()->data(item, kFormatRole).toInt();
}

void HeaderCtrl::SetItemFormat(int item, int format)
{
    auto* w = list_ ? listOf(*list_) : nullptr;
    if (!w || item < 0 || item >= w->columnCount())
        return;
    // paintSection reads this value back through the model, so HDF_OWNERDRAW set here hands the
    // column's painting to DrawItem. InsertColumn keeps only the justification bits, so the flag
    // has to be set after the column exists.
    w->headerItem()->setData(item, kFormatRole, format);
}

void HeaderCtrl::Invalidate()
{
    if (auto* w = list_ ? listOf(*list_) : nullptr)
        w->headerView()->viewport()->update();
}

int HeaderCtrl::GetTextWidth(std::string_view textAnsi) const
{
    auto* w = list_ ? listOf(*list_) : nullptr;
    const QFontMetrics fm(w ? w->headerView()->font() : QApplication::font());
    return fm.horizontalAdvance(toQt(textAnsi, TextCodec::Ansi));
}

// ---- ListCtrl ----

ListCtrl::~ListCtrl()
{
    if (header_)
        header_->detach();
}

void ListCtrl::OnAttached() {}

// Rows are deleted while the widget still exists, so that OnDeleteItem runs for each and a derived
// class can release what its row data refers to; from the destructor a derived override could no
// longer be reached.
void ListCtrl::OnWindowDestroyed()
{
    DeleteAllItems();
    if (header_) {
        if (auto* w = listOf(*this))
            w->headerView()->owner = nullptr;
        header_->detach();
        header_ = nullptr;
    }
}

void ListCtrl::SetExtendedStyle(unsigned styles)
{
    auto* w = listOf(*this);
    if (!w)
        return;
    w->headerView()->setSectionsMovable((styles & LVS_EX_HEADERDRAGDROP) != 0);
    w->setAllColumnsShowFocus((styles & LVS_EX_FULLROWSELECT) != 0);
    if (styles & LVS_EX_GRIDLINES)
        w->setStyleSheet(QStringLiteral("QTreeView::item { border-right: 1px solid palette(midlight);"
                                        " border-bottom: 1px solid palette(midlight); }"
                                        "QTreeView::item:selected { background: palette(highlight);"
                                        " color: palette(highlighted-text); }"));
}

// QTreeWidget's column count grows only at the end, so headings and formats are copied, the new
// one is put in its place and all are written back. Inserting Type at 1 into Name, Size gives
// Name, Type, Size. The position is clamped to 0..n and returned.
int ListCtrl::InsertColumn(int column, std::string_view heading, int format, int width)
{
    auto* w = listOf(*this);
    if (!w)
        return -1;
    const int n = w->columnCount();
    column = std::clamp(column, 0, n);
    QTreeWidgetItem* head = w->headerItem();
    std::vector<std::pair<QString, int>> cols;
    for (int i = 0; i < n; ++i)
        cols.emplace_back(head->text(i), head->data(i, kFormatRole).toInt());
    cols.insert(cols.begin() + column, {toQt(heading, TextCodec::Ansi), format & HDF_JUSTIFYMASK});
    w->setColumnCount(n + 1);
    for (int i = 0; i <= n; ++i) {
        head->setText(i, cols[std::size_t(i)].first);
        head->setData(i, kFormatRole, cols[std::size_t(i)].second);
        const int j = cols[std::size_t(i)].second & HDF_JUSTIFYMASK;
        head->setTextAlignment(i, (j == HDF_RIGHT ? Qt::AlignRight : j == HDF_CENTER ? Qt::AlignHCenter : Qt::AlignLeft) |
                                      Qt::AlignVCenter);
    }
    w->setColumnWidth(column, width);
    return column;
}

int ListCtrl::GetColumnCount() const
{
    auto* w = listOf(*this);
    return w ? w->columnCount() : 0;
}

int ListCtrl::GetStringWidth(std::string_view text) const
{
    auto* w = listOf(*this);
    return w ? w->fontMetrics().horizontalAdvance(toQt(text, GetWnd().Codec())) : 0;
}

bool ListCtrl::SetColumnWidth(int column, int width)
{
    auto* w = listOf(*this);
    if (!w || column < 0 || column >= w->columnCount())
        return false;
    w->setColumnWidth(column, width);
    return true;
}

int ListCtrl::GetColumnWidth(int column) const
{
    auto* w = listOf(*this);
    return w ? w->columnWidth(column) : 0;
}

// Returns the row really used: with three rows, 10 becomes 3, an append. The widget owns the item
// once it is inserted. A list without columns refuses the row with -1.
int ListCtrl::InsertItem(int row, std::string_view text)
{
    auto* w = listOf(*this);
    if (!w || w->columnCount() == 0)
        return -1;
    row = std::clamp(row, 0, w->topLevelItemCount());
    auto* item = new QTreeWidgetItem;
    const TextCodec codec = GetWnd().Codec();
    item->setText(0, toQt(text, codec));
    item->setData(0, kDataRole, QVariant::fromValue<qulonglong>(0));
    for (int c = 0; c < w->columnCount(); ++c) {
        const int j = w->headerItem()->data(c, kFormatRole).toInt() & HDF_JUSTIFYMASK;
        item->setTextAlignment(c, (j == HDF_RIGHT ? Qt::AlignRight : j == HDF_CENTER ? Qt::AlignHCenter : Qt::AlignLeft) |
                                      Qt::AlignVCenter);
    }
    w->insertTopLevelItem(row, item);
    return row;
}

bool ListCtrl::SetItemText(int row, int column, std::string_view text)
{
    auto* w = listOf(*this);
    QTreeWidgetItem* item = w ? w->topLevelItem(row) : nullptr;
    if (!item || column < 0 || column >= w->columnCount())
        return false;
    item->setText(column, toQt(text, GetWnd().Codec()));
    return true;
}

std::string ListCtrl::GetItemText(int row, int column) const
{
    auto* w = listOf(*this);
    QTreeWidgetItem* item = w ? w->topLevelItem(row) : nullptr;
    if (!item || column < 0 || column >= w->columnCount())
        return {};
    return fromQt(item->text(column), GetWnd().Codec());
}

bool ListCtrl::SetItemData(int row, std::uintptr_t data)
{
    auto* w = listOf(*this);
    QTreeWidgetItem* item = w ? w->topLevelItem(row) : nullptr;
    if (!item)
        return false;
    item->setData(0, kDataRole, QVariant::fromValue<qulonglong>(data));
    return true;
}

std::uintptr_t ListCtrl::GetItemData(int row) const
{
    auto* w = listOf(*this);
    QTreeWidgetItem* item = w ? w->topLevelItem(row) : nullptr;
    return item ? std::uintptr_t(item->data(0, kDataRole).toULongLong()) : 0;
}

void ListCtrl::SetItemFileIcon(int row, const std::string& path)
{
    auto* w = listOf(*this);
    QTreeWidgetItem* item = w ? w->topLevelItem(row) : nullptr;
    if (!item)
        return;
    static QFileIconProvider provider;
    item->setIcon(0, provider.icon(QFileInfo(QString::fromUtf8(path.c_str()))));
}

// OnDeleteItem runs first, while the row and its texts can still be read. takeTopLevelItem gives
// up the widget's ownership, so the delete is what frees the item.
bool ListCtrl::DeleteItem(int row)
{
    auto* w = listOf(*this);
    QTreeWidgetItem* item = w ? w->topLevelItem(row) : nullptr;
    if (!item)
        return false;
    OnDeleteItem(row, std::uintptr_t(item->data(0, kDataRole).toULongLong()));
    // The handler may have changed the list.
    item = w->topLevelItem(row);
    if (item)
        delete w->takeTopLevelItem(row);
    return true;
}

bool ListCtrl::DeleteAllItems()
{
    auto* w = listOf(*this);
    if (!w)
        return false;
    // From the last row up, so that deleting one does not shift the numbers of those still to go;
    // DeleteItem rather than clear() lets OnDeleteItem see each row.
    for (int row = w->topLevelItemCount() - 1; row >= 0; --row)
        DeleteItem(row);
    return true;
}

int ListCtrl::GetItemCount() const
{
    auto* w = listOf(*this);
    return w ? w->topLevelItemCount() : 0;
}

int ListCtrl::GetSelectedCount() const
{
    auto* w = listOf(*this);
    if (!w)
        return 0;
    int n = 0;
    for (int i = 0; i < w->topLevelItemCount(); ++i)
        n += w->topLevelItem(i)->isSelected() ? 1 : 0;
    return n;
}

// The search begins after start, so passing each result back in walks the list. With rows 1 and 4
// selected and LVNI_SELECTED, -1 gives 1, 1 gives 4 and 4 gives -1.
int ListCtrl::GetNextItem(int start, unsigned flags) const
{
    auto* w = listOf(*this);
    if (!w)
        return -1;
    for (int i = start < 0 ? 0 : start + 1; i < w->topLevelItemCount(); ++i)
        if (!(flags & LVNI_SELECTED) || w->topLevelItem(i)->isSelected())
            return i;
    return -1;
}

// mask names the states to change and state holds their new values: state 0 with mask
// LVIS_SELECTED deselects. Focus can be given here but not taken away. Selection changes reach the
// dialog as ItemChanged. Row -1 means every row.
bool ListCtrl::SetItemState(int row, unsigned state, unsigned mask)
{
    auto* w = listOf(*this);
    if (!w)
        return false;
    auto apply = [&](int r) {
        QTreeWidgetItem* item = w->topLevelItem(r);
        if (!item)
            return false;
        if (mask & LVIS_SELECTED)
            item->setSelected((state & LVIS_SELECTED) != 0);
        if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED))
            w->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
        return true;
    };
    if (row == -1) {
        for (int r = 0; r < w->topLevelItemCount(); ++r)
            apply(r);
        return true;
    }
    return apply(row);
}

unsigned ListCtrl::GetItemState(int row, unsigned mask) const
{
    auto* w = listOf(*this);
    QTreeWidgetItem* item = w ? w->topLevelItem(row) : nullptr;
    if (!item)
        return 0;
    unsigned state = 0;
    if (item->isSelected())
        state |= LVIS_SELECTED;
    if (w->currentItem() == item)
        state |= LVIS_FOCUSED;
    return state & mask;
}

bool ListCtrl::EnsureVisible(int row, bool partialOK)
{
    auto* w = listOf(*this);
    QTreeWidgetItem* item = w ? w->topLevelItem(row) : nullptr;
    if (!item)
        return false;
    // Rows come into view up or down; the columns in view stay.
    const int horizontal = w->horizontalScrollBar()->value();
    // Column 0 is what scrollToItem aims at, so it can also move the list sideways.
    w->scrollToItem(item, QAbstractItemView::EnsureVisible);
    w->restoreHorizontal(horizontal);
    return true;
}

void ListCtrl::SetRedraw(bool redraw)
{
    auto* w = listOf(*this);
    if (!w)
        return;
    for (QWidget* part : {static_cast<QWidget*>(w->viewport()), static_cast<QWidget*>(w->verticalScrollBar())})
        if (part->updatesEnabled() != redraw)
            part->setUpdatesEnabled(redraw);
}

// compare receives only the row data; a negative result puts its first argument ahead. The items
// themselves are reordered, so texts, icons and data travel with them, while selection, focus and
// scroll position belong to the view and are saved and restored.
bool ListCtrl::SortItems(const std::function<int(std::uintptr_t, std::uintptr_t)>& compare)
{
    auto* w = listOf(*this);
    if (!w)
        return false;
    struct Row {
        QTreeWidgetItem* item;
        std::uintptr_t data;
        bool selected;
    };
    std::vector<Row> rows;
    QTreeWidgetItem* current = w->currentItem();
    // The view keeps its place: the rows change under it.
    const int horizontal = w->horizontalScrollBar()->value();
    const int vertical = w->verticalScrollBar()->value();
    ++w->suppress;
    for (int i = 0; i < w->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = w->topLevelItem(i);
        rows.push_back({item, std::uintptr_t(item->data(0, kDataRole).toULongLong()), item->isSelected()});
    }
    while (w->topLevelItemCount() > 0)
        w->takeTopLevelItem(0);
    // Equal rows keep their order, so sorting by name and then by type leaves names in order
    // within each type.
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) { return compare(a.data, b.data) < 0; });
    for (const Row& r : rows)
        w->addTopLevelItem(r.item);
    for (const Row& r : rows)
        r.item->setSelected(r.selected);
    if (current)
        w->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    // This comes before the vertical bar, because it runs the pending layout and so gives that bar
    // its range for the new rows.
    w->restoreHorizontal(horizontal);
    w->verticalScrollBar()->setValue(vertical);
    --w->suppress;
    return true;
}

void ListCtrl::SimulateColumnClick(int column)
{
    if (auto* w = listOf(*this))
        emit w->headerView()->sectionClicked(column);
}

void ListCtrl::SimulateSelect(int row, bool addToSelection)
{
    auto* w = listOf(*this);
    QTreeWidgetItem* item = w ? w->topLevelItem(row) : nullptr;
    if (!item)
        return;
    // One call sets both focus and selection, and the change reports ItemChanged as a user's click
    // does. With addToSelection the other rows stay selected.
    w->setCurrentItem(item, 0,
                      addToSelection ? QItemSelectionModel::Select | QItemSelectionModel::Rows
                                     : QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void ListCtrl::SimulateDoubleClick(int row)
{
    auto* w = listOf(*this);
    QTreeWidgetItem* item = w ? w->topLevelItem(row) : nullptr;
    if (!item)
        return;
    SimulateSelect(row);
    emit w->itemDoubleClicked(item, 0);
}

void ListCtrl::SimulateRightClick(int row)
{
    auto* w = listOf(*this);
    if (!w)
        return;
    // A row that does not exist, such as -1, stands for a click near the top left corner; on an
    // empty list that reports item -1.
    QPoint pos(4, 4);
    if (QTreeWidgetItem* item = w->topLevelItem(row)) {
        // A right click inside a selection keeps all of it; one on an unselected row selects that
        // row alone first.
        if (!item->isSelected())
            SimulateSelect(row);
        pos = w->visualItemRect(item).center();
    }
    emit w->customContextMenuRequested(pos);
}

} // namespace ui
