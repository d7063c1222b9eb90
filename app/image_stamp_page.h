#pragma once
// The "Image Stamp" tab page: the list of image stamps.
#include "app/stamp_list_page.h"

class CImageStampPage : public StampListOnlyPage<132, kStampImage, 1052> {
public:
    CImageStampPage() : StampListOnlyPage("Image Stamp") {}
};
