/*
 * Builds the page of line stamps. A line has one length scale in percent, measured against the
 * page's width or height; edits store it in both zoomW and zoomH, so switching the measure
 * afterwards keeps the number. Handlers write the controls into the selected record, and ShowStamp
 * writes a record back into the controls. RowText supplies a fixed list text for a line that has
 * none.
 */
#include "app/line_stamp_page.h"

#include <algorithm>

#include "platform/text.h"

CLineStampPage::CLineStampPage() : StampListPage(kTemplateId, kStampLine, "Line Stamp", IDC_LINE_LIST)
{
    MapCommand(IDC_STAMP_ADD, [this] { OnAdd(); });
    MapNotify(IDC_LINE_LENGTH_BY, ui::Notify::SelChange, [this] {
        // Index 1 is "Page Height" by the order in which OnInitDialog adds the items; any other
        // index, also that of no selection, means the width.
        Edit([this](StampRecord& r) { r.lengthByHeight = GetDlgItem(IDC_LINE_LENGTH_BY).GetCurSel() == 1 ? 1 : 0; });
    });
    MapNotify(IDC_LINE_LENGTH_SCALE, ui::Notify::Change, [this] { lengthTyped(); });
    MapNotify(IDC_LINE_LENGTH_SCALE, ui::Notify::SelChange, [this] {
        ui::Wnd scale = GetDlgItem(IDC_LINE_LENGTH_SCALE);
        const int v = static_cast<int>(platform::leadingInt(scale.GetLBText(scale.GetCurSel())));
        // Choosing 80 sets both scales to 80; an entry that gives less than 1 falls back to 100,
        // as in lengthTyped.
        Edit([v](StampRecord& r) { r.zoomW = r.zoomH = v < 1 ? 100 : v; });
    });
}

void CLineStampPage::BuildTemplate(ui::DialogTemplate& t)
{
    using K = ui::ControlKind;
    StampListPage::BuildTemplate(t);
    t.Add(K::ListView, IDC_LINE_LIST, "", 4, 4, 124, 194);
    t.Add(K::Button, IDC_STAMP_ADD, "Add", 4, 204, 58, 16);
    t.Add(K::Button, IDC_STAMP_DEL, "Del", 70, 204, 58, 16);
    const int x = 138;
    t.Add(K::Static, 2001, "Line Length = ", x, 6, 64, 10);
    t.Add(K::ComboList, IDC_LINE_LENGTH_BY, "", x + 66, 4, 118, 14);
    t.Add(K::Static, 2002, "Length Scale (%)", x, 24, 64, 10);
    t.Add(K::ComboEdit, IDC_LINE_LENGTH_SCALE, "", x + 66, 22, 60, 14);
    t.Add(K::Static, 2003, "Line Width", x, 42, 64, 10);
    t.Add(K::Edit, IDC_LINE_WIDTH, "0", x + 66, 40, 60, 14);
    t.Add(K::Button, IDC_STAMP_COLOR, "Color", x, 58, 60, 15);
    t.Add(K::Frame, IDC_STAMP_SWATCH, "", x + 66, 58, 60, 15);
    AddPlacementControls(t, x, 84);
}

bool CLineStampPage::OnInitDialog()
{
    StampListPage::OnInitDialog();
    for (const char* item : {"Page Width", "Page Height"})
        GetDlgItem(IDC_LINE_LENGTH_BY).AddString(item);
    for (int i = 1; i <= 500; ++i)
        GetDlgItem(IDC_LINE_LENGTH_SCALE).AddString(platform::formatInt(i));
    GetDlgItem(IDC_LINE_LENGTH_BY).SetCurSel(0);
    GetDlgItem(IDC_STAMP_POSITION).SetCurSel(0);
    GetDlgItem(IDC_STAMP_LAYER).SetCurSel(0);
    MapIntField(IDC_LINE_WIDTH, &StampRecord::lineWidth);
    Refresh();
    return true;
}

std::string CLineStampPage::RowText(StampRecord& r)
{
    if (r.string.empty())
        r.string = kLineRowText;   // line stamps loaded from a profile carry no text
    return r.string;
}

void CLineStampPage::ShowStamp(StampRecord& r)
{
    StampListPage::ShowStamp(r);
    if (r.zoomW <= 0)
        r.zoomW = 100;
    if (r.zoomH <= 0)
        r.zoomH = 100;
    GetDlgItem(IDC_LINE_LENGTH_BY).SetCurSel(r.lengthByHeight == 1 ? 1 : 0);
    // Shows the scale that goes with the measure. A record may hold two different ones: with zoomW
    // 80 and zoomH 120, the box shows 120 for the page height and 80 for the width.
    const std::string length = platform::formatInt(r.lengthByHeight == 1 ? r.zoomH : r.zoomW);
    if (GetDlgItemText(IDC_LINE_LENGTH_SCALE) != length)
        SetDlgItemText(IDC_LINE_LENGTH_SCALE, length);
    // Compared as a number rather than as text, so the field is rewritten only when it gives no
    // number or a different width.
    const std::optional<int> width = FieldInt(*this, IDC_LINE_WIDTH);
    if (!width || *width != r.lineWidth)
        SetDlgItemText(IDC_LINE_WIDTH, platform::formatInt(r.lineWidth));
}

void CLineStampPage::OnAdd()
{
    StampRecord r = NewStampRecord(kStampLine);
    r.string = kLineRowText;
    r.color = kNewStampColor;
    AppendStamp(std::move(r));
}

void CLineStampPage::lengthTyped()
{
    // Null when there is no selected stamp to edit; the typed text then changes nothing.
    StampRecord* r = SelectedStamp();
    if (!r)
        return;
    const std::string text = GetDlgItemText(IDC_LINE_LENGTH_SCALE);
    // Clamped while still a long long, so the cast cannot overflow: 5000000 becomes 1000000 and -3
    // becomes 0, which the next line turns into 100.
    const int v = static_cast<int>(std::clamp<long long>(platform::leadingInt(text), 0, 1000000));
    r->zoomW = r->zoomH = v < 1 ? 100 : v;
    // While the text is all digits (empty too) the user is typing a number:
    // the field is left as it is and only the preview follows.
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        RedrawPreview();
    else
        Refresh();
}
