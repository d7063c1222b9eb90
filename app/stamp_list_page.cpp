#include "app/stamp_list_page.h"

#include "app/stamp_dlg.h"
#include "platform/text.h"
#include "platform/ui/modal.h"

const char* const kPositionItems[kAnchorCount] = {
    "Top-Left of the page.(default)", "Top-Center of the page.",   "Top-Right of the page.",
    "Right-Center of the page.",      "Right-Bottom of the page.", "Bottom-Center of the page.",
    "Left-Bottom of the page.",       "Left-Center of the page.",  "Center of the page."};

namespace {
// Width of a stamp list's single column, in dialog units.
constexpr int kListColumnWidth = 116;
} // namespace

void EnableChildControls(ui::Dialog& page, int enable)
{
    for (int id : page.ControlIds())
        page.GetDlgItem(id).EnableWindow(enable != 0);
}

void PaintColorSwatch(ui::Dialog& page, int color)
{
    page.GetDlgItem(IDC_STAMP_SWATCH).SetFillColor(static_cast<ui::COLORREF>(color));
}

std::optional<int> FieldInt(ui::Dialog& page, int id)
{
    const std::optional<long long> v = platform::parseInt(page.GetDlgItemText(id));
    if (!v || *v < -2147483647LL - 1 || *v > 2147483647LL)
        return std::nullopt;
    return static_cast<int>(*v);
}

void StampListPage::BuildTemplate(ui::DialogTemplate& t)
{
    t.caption = caption_;
    t.dialogUnits = true;
    t.width = 334;
    t.height = 226;
}

void StampListPage::AddPlacementControls(ui::DialogTemplate& t, int x, int y)
{
    using K = ui::ControlKind;
    t.Add(K::Static, 2101, "Position", x, y + 2, 50, 10);
    t.Add(K::ComboList, IDC_STAMP_POSITION, "", x + 54, y, 130, 14);
    t.Add(K::Static, 2102, "Rotate", x, y + 20, 50, 10);
    t.Add(K::Edit, IDC_STAMP_ROTATE, "0", x + 54, y + 18, 40, 14);
    t.Add(K::Static, 2103, "Layers", x + 100, y + 20, 30, 10);
    t.Add(K::ComboList, IDC_STAMP_LAYER, "", x + 132, y + 18, 52, 14);
    t.Add(K::Static, 2104, "Translate X", x, y + 38, 50, 10);
    t.Add(K::Edit, IDC_STAMP_SHIFT_X, "0", x + 54, y + 36, 40, 14);
    t.Add(K::Static, 2105, "Translate Y", x + 100, y + 38, 50, 10);
    t.Add(K::Edit, IDC_STAMP_SHIFT_Y, "0", x + 152, y + 36, 32, 14);
}

void StampListPage::DoDataExchange(ui::DataExchange& dx) { ui::DDX_Control(dx, listId_, list_); }

bool StampListPage::OnInitDialog()
{
    ui::Dialog::OnInitDialog();
    list_.SetExtendedStyle(ui::LVS_EX_FLATSB | ui::LVS_EX_FULLROWSELECT | ui::LVS_EX_HEADERDRAGDROP |
                           ui::LVS_EX_GRIDLINES);
    ui::Rect width{0, 0, kListColumnWidth, 0};
    MapDialogRect(width);
    list_.InsertColumn(0, caption_ + " List", ui::LVCFMT_LEFT, width.right);
    for (const char* item : kPositionItems)
        GetDlgItem(IDC_STAMP_POSITION).AddString(item);
    for (const char* item : {"Overlay", "Underlay"})
        GetDlgItem(IDC_STAMP_LAYER).AddString(item);
    MapCommand(IDC_STAMP_DEL, [this] { OnDel(); });
    MapCommand(IDC_STAMP_COLOR, [this] { ChooseColor(); });
    MapNotify(IDC_STAMP_POSITION, ui::Notify::SelChange,
              [this] { Edit([this](StampRecord& r) { r.position = GetDlgItem(IDC_STAMP_POSITION).GetCurSel(); }); });
    MapNotify(IDC_STAMP_LAYER, ui::Notify::SelChange,
              [this] { Edit([this](StampRecord& r) { r.layer = GetDlgItem(IDC_STAMP_LAYER).GetCurSel(); }); });
    MapIntField(IDC_STAMP_ROTATE, &StampRecord::rotate);
    MapIntField(IDC_STAMP_SHIFT_X, &StampRecord::shift_lr);
    MapIntField(IDC_STAMP_SHIFT_Y, &StampRecord::shift_tb);
    MapListNotify(listId_, ui::Notify::ItemChanged, [this](const ui::ListNotifyInfo& i) { OnListItemChanged(i); });
    return true;
}

void StampListPage::MapIntField(int id, int StampRecord::*field)
{
    MapNotify(id, ui::Notify::Change, [this, id, field] {
        if (const std::optional<int> v = FieldInt(*this, id))
            Edit([&](StampRecord& r) { r.*field = *v; });
    });
}

void StampListPage::Refresh()
{
    if (refreshing_)
        return;
    refreshing_ = true;
    if (!HasSelection())
        Selected = -1;
    if (IsWindow()) {
        if (StampRecord* r = SelectedStamp()) {
            EnableChildControls(*this, 1);
            ShowStamp(*r);
        } else {
            EnableChildControls(*this, 0);
        }
        for (int id : AlwaysEnabled())
            GetDlgItem(id).EnableWindow(true);
        if (list_.GetItemCount() != static_cast<int>(Stamps.size())) {
            list_.DeleteAllItems();
            for (std::size_t i = 0; i < Stamps.size(); ++i)
                list_.InsertItem(static_cast<int>(i), RowText(Stamps[i]));
        }
        if (HasSelection() && !(list_.GetItemState(Selected, ui::LVIS_SELECTED) & ui::LVIS_SELECTED)) {
            list_.SetItemState(-1, 0, ui::LVIS_SELECTED);
            list_.SetItemState(Selected, ui::LVIS_SELECTED | ui::LVIS_FOCUSED, ui::LVIS_SELECTED | ui::LVIS_FOCUSED);
        }
        RedrawPreview();
    }
    refreshing_ = false;
}

// Sets a field's text only when it differs, so that the caret of the field
// being typed in stays where it is.
static void showInt(ui::Dialog& page, int id, int value)
{
    const std::optional<int> now = FieldInt(page, id);
    if (!now || *now != value)
        page.SetDlgItemText(id, platform::formatInt(value));
}

void StampListPage::ShowStamp(StampRecord& r)
{
    GetDlgItem(IDC_STAMP_POSITION).SetCurSel(r.position);
    GetDlgItem(IDC_STAMP_LAYER).SetCurSel(r.layer);
    showInt(*this, IDC_STAMP_ROTATE, r.rotate);
    showInt(*this, IDC_STAMP_SHIFT_X, r.shift_lr);
    showInt(*this, IDC_STAMP_SHIFT_Y, r.shift_tb);
    if (HasControl(IDC_STAMP_SWATCH))
        PaintColorSwatch(*this, r.color);
}

void StampListPage::AppendStamp(StampRecord r)
{
    Selected = static_cast<int>(Stamps.size());
    list_.InsertItem(Selected, RowText(r));
    Stamps.push_back(std::move(r));
    Refresh();
}

void StampListPage::OnDel()
{
    if (!HasSelection())
        return;
    Stamps.erase(Stamps.begin() + Selected);
    list_.DeleteItem(Selected);
    Refresh();
}

void StampListPage::ChooseColor()
{
    StampRecord* r = SelectedStamp();
    if (!r)
        return;
    ui::COLORREF color = static_cast<ui::COLORREF>(r->color);
    if (ui::ChooseColor(this, color, true, color))
        Edit([color](StampRecord& s) { s.color = static_cast<int>(color); });
}

void StampListPage::RedrawPreview()
{
    if (auto* dlg = dynamic_cast<CStampDlg*>(GetParentDialog()))
        dlg->RedrawPreview();
}

void StampListPage::OnListItemChanged(const ui::ListNotifyInfo& info)
{
    if (refreshing_ || !(info.newState & ui::LVIS_SELECTED) || (info.oldState & ui::LVIS_SELECTED))
        return;
    Selected = list_.GetNextItem(-1, ui::LVNI_SELECTED);
    Refresh();
}

