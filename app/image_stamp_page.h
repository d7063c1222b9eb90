#pragma once
// The "Image Stamp" tab page: the list of image stamps and the fields of the
// selected one (scales, placement, link action).
#include "app/stamp_list_page.h"

enum ImageStampPageId : int {
    IDC_IMAGE_LIST = 1050,
    IDC_IMAGE_WIDTH_SCALE = 1051,
    IDC_IMAGE_HEIGHT_SCALE = 1052,
};

// The image chooser's filter, in the "text|patterns|...|" form.
extern const char* const kImageFileFilter;

class CImageStampPage : public StampListPage {
public:
    static constexpr int kTemplateId = 132;
    CImageStampPage();
    void OnAdd();

protected:
    void BuildTemplate(ui::DialogTemplate& t) override;
    bool OnInitDialog() override;
    std::vector<int> AlwaysEnabled() const override { return {IDC_STAMP_ADD, IDC_IMAGE_LIST}; }
    void ShowStamp(StampRecord& r) override;
};
