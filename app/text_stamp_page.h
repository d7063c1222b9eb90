#pragma once
// The "Text Stamp" tab page: the list of text stamps.
#include "app/stamp_list_page.h"

class CTextStampPage : public StampListPage {
public:
    static constexpr int kTemplateId = 130;
    CTextStampPage() : StampListPage(kTemplateId, kStampText, "Text Stamp") {}
};
