#pragma once
// The About box.
#include <string>

#include "app/hyperlink.h"
#include "platform/ui/dialog.h"

// The build text, "Build: " and the program's build date ("Dec 15 2026").
std::string BuildDateText();

class CAboutDlg : public ui::Dialog {
public:
    CAboutDlg();
    std::string m_strBuild;
    CHyperLink m_webLink;
    CHyperLink m_mailLink;

protected:
    void BuildTemplate(ui::DialogTemplate& t) override;
    void DoDataExchange(ui::DataExchange& dx) override;
    bool OnInitDialog() override;
};
