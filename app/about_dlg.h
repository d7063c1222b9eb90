#pragma once
// The About box.
#include <string>

#include "platform/ui/dialog.h"

// The build text, "Build: " and the program's build date ("Dec 15 2026").
std::string BuildDateText();

class CAboutDlg : public ui::Dialog {
public:
    CAboutDlg();
    std::string m_strBuild;

protected:
    void BuildTemplate(ui::DialogTemplate& t) override;
    void DoDataExchange(ui::DataExchange& dx) override;
    bool OnInitDialog() override;

private:
    std::string m_webTarget;
    std::string m_mailTarget;
};
