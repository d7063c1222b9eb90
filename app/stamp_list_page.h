#pragma once
// What the three stamp pages (text, image, line) share: a tab page that owns
// the ordered list of its stamps and the index of the selected one, the list
// control that shows them, and the placement fields (position, rotation,
// translation, layer) with their handlers.  Every handler writes one field
// of the selected stamp and calls Refresh, which validates the selection,
// enables the controls, shows the stamp, rebuilds the list and redraws the
// preview.
#include <optional>
#include <string>
#include <vector>

#include "app/num_edit.h"
#include "app/stamp_record.h"
#include "platform/ui/dialog.h"
#include "platform/ui/list_ctrl.h"

// Control ids the stamp pages share.
enum StampPageId : int {
    IDC_STAMP_ADD = 1005,
    IDC_STAMP_DEL = 1006,
    IDC_STAMP_POSITION = 1009,
    IDC_STAMP_LAYER = 1018,
    IDC_STAMP_ROTATE = 1020,
    IDC_STAMP_SHIFT_X = 1021,
    IDC_STAMP_SHIFT_Y = 1022,
    IDC_STAMP_COLOR = 1059,
    IDC_STAMP_SWATCH = 1060,
    // The link action of text and image stamps.
    IDC_LINK_FILE = 1024,
    IDC_LINK_ARGUMENT = 1049,
    IDC_LINK_LABEL = 1056,
    IDC_ACTION_LABEL = 1057,
    IDC_ACTION = 1058,
};

// The anchors of the position lists, in order, as the text page lists them;
// the image and line pages write the first with a blank before "(default)".
extern const char* const kPositionItems[kAnchorCount];
extern const char* const kSpacedFirstPositionItem;

// Enables or disables every control of a stamp page.
void EnableChildControls(ui::Dialog& page, int enable);
// Shows the colour in the page's swatch (control 1060).
void PaintColorSwatch(ui::Dialog& page, int color);

class StampListPage : public ui::Dialog {
public:
    // The page's stamps, all of its kind, in list order.  Stamp profiles
    // save and load these lists; the stamping run copies them.
    std::vector<StampRecord> Stamps;
    // Index into Stamps, -1 for none.
    int Selected = -1;

    int Kind() const { return kind_; }
    bool HasSelection() const { return Selected >= 0 && Selected < static_cast<int>(Stamps.size()); }
    StampRecord* SelectedStamp() { return HasSelection() ? &Stamps[static_cast<std::size_t>(Selected)] : nullptr; }
    ui::ListCtrl& List() { return list_; }

    // The page's central update.
    virtual void Refresh();
    void OnDel();

protected:
    StampListPage(int templateId, int kind, std::string caption, int listId)
        : ui::Dialog(templateId), caption_(std::move(caption)), kind_(kind), listId_(listId) {}
    void BuildTemplate(ui::DialogTemplate& t) override;
    void DoDataExchange(ui::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

    // Adds the placement controls (position, rotate, translate, layer) at
    // (x, y) in dialog units.
    void AddPlacementControls(ui::DialogTemplate& t, int x, int y);
    // The link action's controls at (x, y), their handlers, and showing them.
    void AddActionControls(ui::DialogTemplate& t, int x, int y);
    void MapActionControls();
    void ShowAction(const StampRecord& r);
    // A scale or length typed into an editable drop-down: write gets the
    // value (below 1: 100).  While the text is all digits (empty too) only
    // the preview follows, so that typing is not disturbed.
    void ScaleTyped(int id, void (*write)(StampRecord&, int));
    void ScaleChosen(int id, void (*write)(StampRecord&, int));
    // The controls enabled whatever the selection.
    virtual std::vector<int> AlwaysEnabled() const = 0;
    // Record to controls.
    virtual void ShowStamp(StampRecord& r);
    // The text of a stamp's list row.
    virtual std::string RowText(StampRecord& r) { return r.string; }
    // Runs write on the selected stamp, then refreshes; nothing without one.
    template <class F>
    void Edit(F write)
    {
        if (StampRecord* r = SelectedStamp()) {
            write(*r);
            Refresh();
        }
    }
    // A numeric field's handler: writes the value when the field holds one.
    void MapIntField(int id, int StampRecord::*field);
    void AppendStamp(StampRecord r);
    void ChooseColor();
    void RedrawPreview();
    std::string caption_;

private:
    void OnListItemChanged(const ui::ListNotifyInfo& info);
    int kind_;
    int listId_;
    ui::ListCtrl list_;
    bool refreshing_ = false;
};

// A stamp page that shows its list only.
template <int PageTemplate, int StampKind, int ListId>
class StampListOnlyPage : public StampListPage {
public:
    static constexpr int kTemplateId = PageTemplate;
    static constexpr int kListId = ListId;
    explicit StampListOnlyPage(std::string caption) : StampListPage(PageTemplate, StampKind, std::move(caption), ListId) {}

protected:
    void BuildTemplate(ui::DialogTemplate& t) override
    {
        StampListPage::BuildTemplate(t);
        t.Add(ui::ControlKind::ListView, ListId, "", 4, 4, 124, 194);
    }
    std::vector<int> AlwaysEnabled() const override { return {ListId}; }
    void ShowStamp(StampRecord&) override {}
};
