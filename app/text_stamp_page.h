#pragma once
// The "Text Stamp" tab page: the list of text stamps.
#include "app/stamp_list_page.h"

class CTextStampPage : public StampListOnlyPage<130, kStampText, 1003> {
public:
    CTextStampPage() : StampListOnlyPage("Text Stamp") {}
};
