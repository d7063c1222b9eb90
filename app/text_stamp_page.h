#pragma once
// The "Text Stamp" tab page: the list of text stamps and the fields of the
// selected one (text with dynamic-text codes, font, size, colour, alignment,
// outline, placement, link action).
#include "app/stamp_list_page.h"

enum TextStampPageId : int {
    IDC_TEXT_LIST = 1003,
    IDC_TEXT_STRING = 1004,
    IDC_TEXT_EDIT = 1007,
    IDC_TEXT_DYNAMIC = 1008,
    IDC_TEXT_ADOBE_FONT = 1010,
    IDC_TEXT_STANDARD_FONT = 1011,
    IDC_TEXT_CHOOSE_FONT = 1012,
    IDC_TEXT_ALIGN = 1013,
    IDC_TEXT_SYSTEM_FONT = 1014,
    IDC_TEXT_FONT_NAME = 1015,
    IDC_TEXT_SIZE = 1016,
    IDC_TEXT_OUTLINE = 1026,
    IDC_TEXT_DYNAMIC_LABEL = 1054,
};

// The dynamic-text items and the codes they append.
struct DynamicTextItem {
    const char* item;
    const char* code;
};
extern const DynamicTextItem kDynamicTextItems[14];

// The characters of a UTF-8 text that the Windows-1252 code page of a
// stamp's text cannot carry, each once, in the order of the text.
std::vector<std::string> CharactersNotInCodePage(std::string_view utf8);
// The warning that names them.
std::string CodePageWarningText(const std::vector<std::string>& characters);

class CTextStampPage : public StampListPage {
public:
    static constexpr int kTemplateId = 130;
    CTextStampPage();
    void OnAdd();
    void OnEdit();
    void Refresh() override;

protected:
    void BuildTemplate(ui::DialogTemplate& t) override;
    bool OnInitDialog() override;
    std::vector<int> AlwaysEnabled() const override
    {
        return {IDC_STAMP_ADD, IDC_TEXT_STRING, IDC_TEXT_LIST, IDC_TEXT_DYNAMIC, IDC_TEXT_DYNAMIC_LABEL};
    }
    void ShowStamp(StampRecord& r) override;

private:
    // Tells the user which characters of the text field the stamp could not
    // take (CharactersNotInCodePage of the field's text before it was taken).
    void WarnOfLostCharacters(const std::vector<std::string>& lost);
    void OnDynamicText();
    void OnChooseFont();
    // The stamp whose text the text field was last given, and that text.
    int m_shownIndex = -1;
    std::string m_shownText;
};
