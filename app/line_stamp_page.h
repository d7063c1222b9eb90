#pragma once
// The "Line Stamp" tab page: the list of line stamps.
#include "app/stamp_list_page.h"

class CLineStampPage : public StampListPage {
public:
    static constexpr int kTemplateId = 133;
    CLineStampPage() : StampListPage(kTemplateId, kStampLine, "Line Stamp") {}
};
