/*
 * Lays out an About box in code, binds its two links and build text to members, and fills them in
 * OnInitDialog. The ids in BuildTemplate must match those in DoDataExchange, or a member has no
 * control to bind to.
 */
#include "app/about_dlg.h"

#include <sstream>

#include "app/resource.h"

std::string BuildDateText()
{
    // __DATE__ is "Mmm dd yyyy" with the day padded by a blank.
    std::istringstream in(__DATE__);
    std::string month, day, year;
    in >> month >> day >> year;
    // Reading with >> drops the padding blank, so "Dec  5 2026" gives "Build: Dec 5 2026".
    return "Build: " + month + " " + day + " " + year;
}

CAboutDlg::CAboutDlg() : ui::Dialog(IDD_ABOUTBOX)
{
    MapCommand(ui::IDOK, [this] { OnOK(); });
}

void CAboutDlg::BuildTemplate(ui::DialogTemplate& t)
{
    t.caption = "Zentrik pelorin";
    t.dialogUnits = true;
    t.width = 220;
    t.height = 92;
    t.Add(ui::ControlKind::Icon, 0, "", 8, 8, 20, 20);
    t.Add(ui::ControlKind::Static, 0, "Zentrik pelorin v2.0", 36, 8, 176, 10);
    t.Add(ui::ControlKind::Static, 0, "Copyright (C) 2026 The pelorin developers", 36, 20, 176, 10);
    t.Add(ui::ControlKind::Link, IDC_WEB_LINK, kProductWebText, 36, 34, 176, 10);
    t.Add(ui::ControlKind::Link, IDC_MAIL_LINK, kSupportMailText, 36, 46, 176, 10);
    t.Add(ui::ControlKind::Static, IDC_BUILD_TEXT, "", 36, 58, 120, 10);
    t.Add(ui::ControlKind::DefButton, ui::IDOK, "OK", 162, 72, 50, 15);
}

void CAboutDlg::DoDataExchange(ui::DataExchange& dx)
{
    ui::DDX_Control(dx, IDC_WEB_LINK, m_webLink);
    ui::DDX_Control(dx, IDC_MAIL_LINK, m_mailLink);
    ui::DDX_Text(dx, IDC_BUILD_TEXT, m_strBuild);
}

bool CAboutDlg::OnInitDialog()
{
    m_mailLink.SetURL(kSupportMailLink);
    m_webLink.SetURL(kProductWebAddress);
    m_mailLink.SetUnderline(0);
    m_webLink.SetUnderline(0);
    // Set ahead of the base call, so that the text is ready for the exchange that shows it.
    m_strBuild = BuildDateText();
    ui::Dialog::OnInitDialog();
    return true;
}
