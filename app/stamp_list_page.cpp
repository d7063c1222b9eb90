/*
 * Keeps three things in step for a stamp page: the records in Stamps, the controls that edit the
 * selected one, and the preview. A control's notification usually goes through Edit, which changes
 * the record and calls Refresh; Refresh writes the record back to the controls, repairs the list
 * rows and has the main dialog redraw. Those writes can raise notifications in turn, so while
 * refreshing_ is set a nested Refresh and the list's selection handler do nothing.
 */
#include "app/stamp_list_page.h"

#include <algorithm>

#include "app/recent_folders.h"
#include "app/stamp_dlg.h"
#include "platform/text.h"
#include "platform/ui/modal.h"

// The row index is stored as StampRecord::position and read by PlaceByPosition, so the order must
// match its cases: row 2, top right, is case 2 there.
const char* const kPositionItems[kAnchorCount] = {
    "Top-Left of the page.(default)", "Top-Center of the page.",   "Top-Right of the page.",
    "Right-Center of the page.",      "Right-Bottom of the page.", "Bottom-Center of the page.",
    "Left-Bottom of the page.",       "Left-Center of the page.",  "Center of the page."};

const char* const kSpacedFirstPositionItem = "Top-Left of the page. (default)";

namespace {
// Width of a stamp list's single column, in dialog units.
constexpr int kListColumnWidth = 116;
// Three parallel tables indexed by StampRecord::action, 0 to 3. A new action needs an entry in
// each and wider range checks in MapActionControls and ShowAction.
const char* const kActionItems[4] = {"(none)", "www link", "goto page", "open file"};
const char* const kActionLabels[4] = {"no action", "www Link", "Page No.", "Filename"};
const char* const kActionDefaults[4] = {"(none)", "http://www.", "1", ""};

// True for an empty text as well, since all_of finds nothing to reject; ScaleTyped relies on that
// while a field is empty.
bool allDigits(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}
} // namespace

void StampListPage::AddActionControls(ui::DialogTemplate& t, int x, int y)
{
    using K = ui::ControlKind;
    t.Add(K::Static, IDC_ACTION_LABEL, "Action", x, y + 2, 50, 10);
    t.Add(K::ComboList, IDC_ACTION, "", x + 54, y, 80, 14);
    t.Add(K::Static, IDC_LINK_LABEL, "no action", x, y + 20, 50, 10);
    t.Add(K::Edit, IDC_LINK_ARGUMENT, "", x + 54, y + 18, 108, 14);
    t.Add(K::Button, IDC_LINK_FILE, "...", x + 166, y + 18, 18, 14);
}

void StampListPage::MapActionControls()
{
    MapNotify(IDC_ACTION, ui::Notify::SelChange, [this] {
        Edit([this](StampRecord& r) {
            const int a = GetDlgItem(IDC_ACTION).GetCurSel();
            if (a < 0 || a > 3)
                return;
            r.action = a;
            // Choosing an action replaces the earlier link text, so a page number is not left
            // behind as a file name.
            r.link = kActionDefaults[a];
        });
    });
    MapNotify(IDC_LINK_ARGUMENT, ui::Notify::Change,
              [this] { Edit([this](StampRecord& r) { r.link = GetDlgItemText(IDC_LINK_ARGUMENT); }); });
    MapCommand(IDC_LINK_FILE, [this] {
        if (!SelectedStamp())
            return;
        ui::FileRequest request;
        request.fileName = "*.*";
        request.flags = ui::OFN_HIDEREADONLY | ui::OFN_OVERWRITEPROMPT;
        request.filters = ui::ParseFileFilter("ALL Files (*.*)|*.*||");
        std::string path;
        if (!ui::GetOpenFileName(this, StartInLastFolder(FileDialogKind::LinkFile, request), path))
            return;
        RememberDialogFolder(FileDialogKind::LinkFile, path);
        Edit([this, &path](StampRecord& r) { r.link = ChooserText(IDC_LINK_ARGUMENT, path); });
    });
}

void StampListPage::ShowAction(const StampRecord& r)
{
    // An action outside 0 to 3, say 7, is shown as 0 without changing the record: the argument
    // field and file button are disabled.
    const int action = r.action >= 0 && r.action <= 3 ? r.action : 0;
    GetDlgItem(IDC_ACTION).SetCurSel(action);
    if (GetDlgItemText(IDC_LINK_ARGUMENT) != r.link)
        SetDlgItemText(IDC_LINK_ARGUMENT, r.link);
    SetDlgItemText(IDC_LINK_LABEL, kActionLabels[action]);
    GetDlgItem(IDC_LINK_LABEL).EnableWindow(action != 0);
    GetDlgItem(IDC_LINK_ARGUMENT).EnableWindow(action != 0);
    GetDlgItem(IDC_LINK_FILE).EnableWindow(action == kActionOpenFile);
}

void StampListPage::ScaleTyped(int id, void (*write)(StampRecord&, int))
{
    // Edit is not used here, as it would run a full Refresh after every keystroke.
    StampRecord* r = SelectedStamp();
    if (!r)
        return;
    const std::string text = GetDlgItemText(id);
    // Clamping in long long comes before the cast to int, so a huge number ends at 1000000; a 0 is
    // below 1 and is stored as 100.
    const int v = static_cast<int>(std::clamp<long long>(platform::leadingInt(text), 0, 1000000));
    write(*r, v < 1 ? 100 : v);
    if (allDigits(text))
        RedrawPreview();
    else
        Refresh();
}

void StampListPage::ScaleChosen(int id, void (*write)(StampRecord&, int))
{
    ui::Wnd box = GetDlgItem(id);
    const int v = static_cast<int>(std::clamp<long long>(platform::leadingInt(box.GetLBText(box.GetCurSel())), 0, 1000000));
    Edit([write, v](StampRecord& r) { write(r, v < 1 ? 100 : v); });
}

// Covers the list control too, which is why Refresh enables the AlwaysEnabled controls after
// calling this.
void EnableChildControls(ui::Dialog& page, int enable)
{
    for (int id : page.ControlIds())
        page.GetDlgItem(id).EnableWindow(enable != 0);
}

void PaintColorSwatch(ui::Dialog& page, int color)
{
    page.GetDlgItem(IDC_STAMP_SWATCH).SetFillColor(static_cast<ui::COLORREF>(color));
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
    // Comes before the first use of list_, which DoDataExchange attaches to its control.
    ui::Dialog::OnInitDialog();
    list_.SetExtendedStyle(ui::LVS_EX_FLATSB | ui::LVS_EX_FULLROWSELECT | ui::LVS_EX_HEADERDRAGDROP |
                           ui::LVS_EX_GRIDLINES);
    ui::Rect width{0, 0, kListColumnWidth, 0};
    MapDialogRect(width);
    list_.InsertColumn(0, caption_ + " List", ui::LVCFMT_LEFT, width.right);
    // Compares pointers, not texts: only the first table entry matches, and pages other than text
    // get the spaced wording in its place.
    for (const char* item : kPositionItems)
        GetDlgItem(IDC_STAMP_POSITION).AddString(item == kPositionItems[0] && kind_ != kStampText
                                                     ? kSpacedFirstPositionItem
                                                     : item);
    for (const char* item : {"Overlay", "Underlay"})
        GetDlgItem(IDC_STAMP_LAYER).AddString(item);
    for (const char* item : kActionItems)
        GetDlgItem(IDC_ACTION).AddString(item);
    GetDlgItem(IDC_ACTION).SetCurSel(0);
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

// One handler serves several integer fields, told apart by the member pointer. A readable number
// is stored through Edit; a text that FieldOnItsWay accepts is left as typed and the record keeps
// its old value; otherwise the record's value is put back. The message needs a selected stamp and
// is held back during Refresh, when the page itself writes the fields.
void StampListPage::MapIntField(int id, int StampRecord::*field)
{
    MapNotify(id, ui::Notify::Change, [this, id, field] {
        if (const std::optional<int> v = FieldInt(*this, id)) {
            Edit([&](StampRecord& r) { r.*field = *v; });
        } else if (!FieldOnItsWay(*this, id) && !refreshing_ && SelectedStamp()) {
            // Not an integer: said so, and the stamp's value shown again.
            ui::AfxMessageBox("Please enter an integer.", ui::MB_OK | ui::MB_ICONEXCLAMATION, this);
            SetDlgItemText(id, platform::formatInt(SelectedStamp()->*field));
        }
    });
}

void StampListPage::Refresh()
{
    if (refreshing_)
        return;
    refreshing_ = true;
    // After a deletion the index can lie past the end: with three stamps and Selected 2, deleting
    // leaves two, so the selection is dropped.
    if (!HasSelection())
        Selected = -1;
    if (IsWindow()) {
        if (StampRecord* r = SelectedStamp()) {
            EnableChildControls(*this, 1);
            ShowStamp(*r);
        } else {
            EnableChildControls(*this, 0);
        }
        // Has to follow the disabling above: if the list stayed disabled, no row could be clicked
        // to get a selection back.
        for (int id : AlwaysEnabled())
            GetDlgItem(id).EnableWindow(true);
        // Rebuilt when the rows are not the stamps' (another count, or a
        // profile loaded with as many stamps as before).
        bool stale = list_.GetItemCount() != static_cast<int>(Stamps.size());
        // Skipped when the counts differ, so each index asked for has a row; it stops at the first
        // text that differs.
        for (std::size_t i = 0; !stale && i < Stamps.size(); ++i)
            stale = list_.GetItemText(static_cast<int>(i), 0) != RowText(Stamps[i]);
        if (stale) {
            list_.DeleteAllItems();
            for (std::size_t i = 0; i < Stamps.size(); ++i)
                list_.InsertItem(static_cast<int>(i), RowText(Stamps[i]));
        }
        // A rebuild loses the highlight, and AppendStamp sets Selected without one. Index -1
        // addresses all rows, so old highlights are cleared before the one row is set.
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

// Selected takes the old size, which is the new stamp's index once it is pushed. The row text is
// read before r is moved from, and with the row already in place Refresh need not rebuild the
// list.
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
    // Record and row go together so that their indexes stay aligned. Selected is kept: deleting
    // stamp 0 of three selects the former stamp 1.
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
    // The ui:: prefix matters, as the plain name would mean this method. On cancel the record
    // stays as it is; otherwise Edit looks the stamp up again.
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
    // Moving to another row reports one row losing the selected state and one gaining it; only the
    // gain passes.
    if (refreshing_ || !(info.newState & ui::LVIS_SELECTED) || (info.oldState & ui::LVIS_SELECTED))
        return;
    Selected = list_.GetNextItem(-1, ui::LVNI_SELECTED);
    Refresh();
}

