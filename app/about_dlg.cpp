#include "app/about_dlg.h"

#include <sstream>

#include "app/resource.h"
#include "platform/process.h"

std::string BuildDateText()
{
    // __DATE__ is "Mmm dd yyyy" with the day padded by a blank.
    std::istringstream in(__DATE__);
    std::string month, day, year;
    in >> month >> day >> year;
    return "Build: " + month + " " + day + " " + year;
}

CAboutDlg::CAboutDlg() : ui::Dialog(IDD_ABOUTBOX)
{
    MapCommand(ui::IDOK, [this] { OnOK(); });
    MapNotify(IDC_WEB_LINK, ui::Notify::Clicked, [this] { platform::shellOpen(m_webTarget); });
    MapNotify(IDC_MAIL_LINK, ui::Notify::Clicked, [this] { platform::shellOpen(m_mailTarget); });
}

void CAboutDlg::BuildTemplate(ui::DialogTemplate& t)
{
    t.caption = "Zentrik pelorin";
    t.width = 360;
    t.height = 170;
    t.Add(ui::ControlKind::Icon, 0, "", 16, 16, 32, 32);
    t.Add(ui::ControlKind::Static, 0, "Zentrik pelorin v2.0", 64, 14, 200, 20);
    t.Add(ui::ControlKind::Static, 0, "Copyright (C) 2026 The pelorin developers", 64, 36, 280, 20);
    t.Add(ui::ControlKind::Link, IDC_WEB_LINK, kProductWebText, 64, 62, 200, 20);
    t.Add(ui::ControlKind::Link, IDC_MAIL_LINK, kSupportMailText, 64, 86, 200, 20);
    t.Add(ui::ControlKind::Static, IDC_BUILD_TEXT, "", 64, 110, 200, 20);
    t.Add(ui::ControlKind::DefButton, ui::IDOK, "OK", 272, 128, 76, 28);
}

void CAboutDlg::DoDataExchange(ui::DataExchange& dx) { ui::DDX_Text(dx, IDC_BUILD_TEXT, m_strBuild); }

bool CAboutDlg::OnInitDialog()
{
    m_mailTarget = kSupportMailLink;
    m_webTarget = kProductWebAddress;
    m_strBuild = BuildDateText();
    ui::Dialog::OnInitDialog();
    return true;
}
