#pragma once
// The "Image Stamp" tab page: the list of image stamps.
#include "app/stamp_list_page.h"

class CImageStampPage : public StampListPage {
public:
    static constexpr int kTemplateId = 132;
    CImageStampPage() : StampListPage(kTemplateId, kStampImage, "Image Stamp") {}
};
