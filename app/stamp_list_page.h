#pragma once
// What the three stamp pages (text, image, line) share: a tab page that owns
// the ordered list of its stamps and the index of the selected one.
#include <string>
#include <vector>

#include "app/stamp_record.h"
#include "platform/ui/dialog.h"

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

    // The page's central update.  The page has no controls yet: Refresh only
    // drops a selection that no longer names a stamp (after a profile was
    // loaded, for example).
    virtual void Refresh();

protected:
    StampListPage(int templateId, int kind, std::string caption)
        : ui::Dialog(templateId), kind_(kind), caption_(std::move(caption)) {}
    void BuildTemplate(ui::DialogTemplate& t) override;

private:
    int kind_;
    std::string caption_;
};
