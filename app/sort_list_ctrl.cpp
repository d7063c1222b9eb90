/*
 * Lets a report list sort by a clicked column and delete the data of its rows. A click arrives in
 * OnColumnClick, which works out the direction, stores it in the header, calls PrepareSort and
 * then sorts through CompareRows. CFileListCtrl::CompareRows reads column and direction back from
 * the header, so SetSortColumn has to come before SortItems. The item data of a row is a
 * CListRowData pointer kept as an integer, or 0.
 */
#include "app/sort_list_ctrl.h"

#include "platform/ui/dc.h"

CFileRow::CFileRow(int index, std::string name, std::string folder, std::string output, std::string size,
                   std::string date, std::string type)
    : m_index(index), m_name(std::move(name)), m_folder(std::move(folder)), m_output(std::move(output)),
      m_size(std::move(size)), m_date(std::move(date)), m_type(std::move(type))
{
}

const std::string& CFileRow::Column(int column) const
{
    // Static because the function returns a reference: a plain local would be gone by the time the
    // caller reads it.
    static const std::string none;
    switch (column) {
    case 0: return m_name;
    case 1: return m_folder;
    case 2: return m_output;
    case 3: return m_size;
    case 4: return m_date;
    case 5: return m_type;
    default: return none;
    }
}

int CompareNoCase(const std::string& a, const std::string& b)
{
    // The row texts are UTF-8 (file names and folders as the file system
    // has them); compared as characters, not bytes.
    return ui::CompareNoCase(a, b, ui::TextCodec::Native);
}

// ---- CSortHeaderCtrl ----

int CSortHeaderCtrl::SetSortColumn(int column, int flag)
{
    const int previous = m_nSortCol;
    m_nSortCol = column;
    m_bSortAsc = flag;
    // The flag is added to the present format, so the alignment that DrawItem reads is kept. The
    // former sort column stays owner-drawn, but loses its arrow because m_nSortCol no longer names
    // it.
    SetItemFormat(column, GetItemFormat(column) | ui::HDF_OWNERDRAW);
    Invalidate();
    return previous;
}

void CSortHeaderCtrl::ClearSortColumn()
{
    m_nSortCol = -1;
    m_bSortAsc = 1;
    Invalidate();
}

void CSortHeaderCtrl::DrawItem(ui::DrawItemInfo& info)
{
    ui::DC& dc = *info.dc;
    ui::Rect rc = info.rect;
    dc.FillSolidRect(rc, ui::GetSysColor(ui::COLOR_BTNFACE));

    // The width of a space is the unit of the whole layout. With u = 4 and a right edge of 100,
    // the arrow spans x 80 (R - u5) to 88 (R - u3) around its tip at 84, and the text of the
    // sorted column ends at 100 - 24 - 8 = 68.
    const int u = GetTextWidth(" ");
    const int format = GetItemFormat(info.item);
    unsigned drawFormat = ui::DT_SINGLELINE | ui::DT_VCENTER | ui::DT_END_ELLIPSIS | ui::DT_NOPREFIX;
    if ((format & ui::HDF_JUSTIFYMASK) == ui::HDF_CENTER)
        drawFormat |= ui::DT_CENTER;
    else if ((format & ui::HDF_JUSTIFYMASK) == ui::HDF_RIGHT)
        drawFormat |= ui::DT_RIGHT;

    ui::Rect text = rc;
    if (info.pressed)
        text.Offset(1, 2);   // the whole text rectangle, right edge included
    if (info.item == m_nSortCol)
        text.right -= 6 * u;
    text.left += 2 * u;
    text.right -= 2 * u;
    dc.SetBkMode(ui::TRANSPARENT);
    dc.SetTextColor(ui::GetSysColor(ui::COLOR_BTNTEXT));
    // In a very narrow column the margins use up the whole width; then no text is drawn.
    if (text.right > text.left)
        dc.DrawText(GetItemText(info.item), text, drawFormat);

    if (info.item != m_nSortCol)
        return;
    const int R = rc.right;
    const int top = 2 * u - 1;
    const int bottom = rc.bottom - 2 * u;
    const int u3 = 6 * u / 2;
    const int u5 = 10 * u / 2;
    const ui::COLORREF light = ui::GetSysColor(ui::COLOR_BTNHIGHLIGHT);
    const ui::COLORREF shadow = ui::GetSysColor(ui::COLOR_BTNSHADOW);
    if (m_bSortAsc) {
        // Upward arrow.
        dc.SelectPen(1, light);
        dc.MoveTo(R - 4 * u, top);
        dc.LineTo(R - u3, bottom);
        dc.LineTo(R - u5 - 2, bottom);
        dc.SelectPen(1, shadow);
        dc.MoveTo(R - u5 - 1, bottom - 1);
        dc.LineTo(R - 4 * u, top - 1);
    } else {
        // Downward arrow.
        dc.SelectPen(1, light);
        dc.MoveTo(R - u3, top);
        dc.LineTo(R - 4 * u - 1, bottom + 1);
        dc.SelectPen(1, shadow);
        dc.MoveTo(R - 4 * u - 1, bottom);
        dc.LineTo(R - u5 - 1, top);
        dc.LineTo(R - u3, top);
    }
}

// ---- CSortListCtrl ----

CSortListCtrl::CSortListCtrl(bool sortable, bool deleteRowData)
    : m_bSortable(sortable), m_bDeleteRowData(deleteRowData)
{
}

CSortListCtrl::~CSortListCtrl()
{
    // The rows' data goes with the control, while this class can still
    // delete it.
    if (IsWindow())
        DeleteAllItems();
}

void CSortListCtrl::PreSubclassWindow()
{
    ui::ListCtrl::PreSubclassWindow();
    if (m_bSortable)
        m_header.SubclassHeader(*this);
}

void CSortListCtrl::OnColumnClick(int column)
{
    // A newly clicked column starts with flag 1; further clicks on it give 0, 1, 0 and so on.
    const int flag = column != m_header.m_nSortCol ? 1 : (m_header.m_bSortAsc ? 0 : 1);
    if (!m_bSortable)
        return;
    if (IsReportView())
        m_header.SetSortColumn(column, flag);
    PrepareSort(column);
    SortItems([this](std::uintptr_t a, std::uintptr_t b) {
        return CompareRows(reinterpret_cast<const CListRowData*>(a), reinterpret_cast<const CListRowData*>(b));
    });
}

void CSortListCtrl::OnDeleteItem(int row, std::uintptr_t data)
{
    // Rows without data hold 0 and are skipped. The virtual destructor of CListRowData lets this
    // delete free a whole CFileRow, so a pointer obtained from GetRow is dead once its row is
    // removed.
    if (m_bDeleteRowData && data != 0)
        delete reinterpret_cast<CListRowData*>(data);
}

// ---- CFileListCtrl ----

void CFileListCtrl::PrepareSort(int column)
{
    if (column != 2)
        return;
    // CompareRows sees the row data and not the cells, so the present Output texts are copied over
    // before SortItems runs.
    for (int row = 0; row < GetItemCount(); ++row)
        if (CFileRow* data = GetRow(row))
            data->m_output = GetItemText(row, 2);
}

int CFileListCtrl::CompareRows(const CListRowData* a, const CListRowData* b) const
{
    // The cast gives null for a row without data as well as for another row type; such a pair
    // counts as equal.
    const auto* ra = dynamic_cast<const CFileRow*>(a);
    const auto* rb = dynamic_cast<const CFileRow*>(b);
    if (!ra || !rb)
        return 0;
    const int column = Header().m_nSortCol;
    // The column is -1 until one is sorted and again after ClearSortColumn.
    if (column < 0 || column > 5)
        return 0;
    int result = CompareNoCase(ra->Column(column), rb->Column(column));
    if (Header().m_bSortAsc == 1)
        result = -result;
    return result;
}
