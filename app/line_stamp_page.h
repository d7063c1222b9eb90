#pragma once
// The "Line Stamp" tab page: the list of line stamps and the fields of the
// selected one (length by page width or height, length, width, colour,
// placement).
#include "app/stamp_list_page.h"

enum LineStampPageId : int {
    IDC_LINE_LIST = 1053,
    IDC_LINE_LENGTH_BY = 1027,
    IDC_LINE_LENGTH_SCALE = 1028,
    IDC_LINE_WIDTH = 1061,
};

// The list row of every line stamp.
inline constexpr const char* kLineRowText = "__________________";

class CLineStampPage : public StampListPage {
public:
    static constexpr int kTemplateId = 133;
    CLineStampPage();
    void OnAdd();

protected:
    void BuildTemplate(ui::DialogTemplate& t) override;
    bool OnInitDialog() override;
    std::vector<int> AlwaysEnabled() const override { return {IDC_STAMP_ADD, IDC_LINE_LIST}; }
    void ShowStamp(StampRecord& r) override;
    std::string RowText(StampRecord& r) override;

private:
    void lengthTyped();
};
