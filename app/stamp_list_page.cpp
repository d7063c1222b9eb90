#include "app/stamp_list_page.h"

void StampListPage::Refresh()
{
    if (!HasSelection())
        Selected = -1;
}

void StampListPage::BuildTemplate(ui::DialogTemplate& t)
{
    t.caption = caption_;
    t.width = 620;
    t.height = 270;
}
