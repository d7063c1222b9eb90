#include "app/stamp_list_page.h"

void StampListPage::Refresh()
{
    if (!HasSelection())
        Selected = -1;
}

void StampListPage::BuildTemplate(ui::DialogTemplate& t)
{
    t.caption = caption_;
    t.dialogUnits = true;
    t.width = 334;
    t.height = 226;
}
