/*
 * Runs the main window: five pages behind a tab, a preview of the stamps and the menu commands.
 * The constructor ties command ids to handlers, OnCreate makes the pages, OnInitDialog fits them
 * into the tab and ShowPage shows one of them. The Stamps lists of the text, image and line pages
 * are the shared state: the profile functions save and load them, and RedrawPreview draws them
 * into m_preview, the bitmap that OnPaint copies to the window. OnOK and OnCancel both pass
 * through ConfirmClose.
 */
#include "app/stamp_dlg.h"

#include "app/about_dlg.h"
#include "app/hyperlink.h"
#include "app/recent_folders.h"
#include "app/resource.h"
#include "app/stamp_preview.h"
#include "app/stamp_profile.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/ui/modal.h"

// The order must match Page(): title i labels the tab that shows Page(i).
const char* const kPageTitles[5] = {"PDF File List", "Text Stamp", "Image Stamp", "Line Stamp", "Global"};

// The items carry just ids, so a new one also needs a MapCommand in the constructor and, if it
// depends on the list, a line in UpdateMenuState.
ui::Menu BuildMainMenu()
{
    ui::Menu file;
    file.AppendMenu(ui::MF_STRING, ID_ADD_FILES, "&Add Files...\tInsert")
        .AppendMenu(ui::MF_STRING, ID_ADD_DIRECTORIES, "Add &Directories...")
        .AppendMenu(ui::MF_STRING, ID_STAMPING, "&Stamping")
        .AppendMenu(ui::MF_STRING, ID_PREVIEW, "&Preview PDF File")
        .AppendMenu(ui::MF_SEPARATOR)
        .AppendMenu(ui::MF_STRING, ID_EXIT, "&Exit");
    ui::Menu edit;
    edit.AppendMenu(ui::MF_STRING, ID_VIEW_ORIGINAL, "&View Original PDF\tEnter")
        .AppendMenu(ui::MF_STRING, ID_VIEW_STAMPED, "View &Stamped PDF")
        .AppendMenu(ui::MF_SEPARATOR)
        .AppendMenu(ui::MF_STRING, ID_MOVE_UP, "Move &Up\tCTRL+O")
        .AppendMenu(ui::MF_STRING, ID_MOVE_DOWN, "Move &Down\tCTRL+P")
        .AppendMenu(ui::MF_SEPARATOR)
        .AppendMenu(ui::MF_STRING, ID_DELETE_SELECTED, "D&elete Selected Items\tDel")
        .AppendMenu(ui::MF_STRING, ID_CLEAR_ALL, "&Clear All Items");
    ui::Menu option;
    option.AppendMenu(ui::MF_STRING, ID_SAVE_PROFILE, "&Save Stamp Profile...")
        .AppendMenu(ui::MF_STRING, ID_LOAD_PROFILE, "&Load Stamp Profile...");
    ui::Menu help;
    help.AppendMenu(ui::MF_STRING, ID_HELP_CONTENTS, "&Help")
        .AppendMenu(ui::MF_SEPARATOR)
        .AppendMenu(ui::MF_STRING, ID_TECHNICAL_SUPPORT, "&Technical Support...")
        .AppendMenu(ui::MF_STRING, ID_ON_THE_WEB, "&On the web")
        .AppendMenu(ui::MF_SEPARATOR)
        .AppendMenu(ui::MF_STRING, ID_ABOUT, "&About...");
    ui::Menu bar;
    bar.AppendPopup("File(&F)", file)
        .AppendPopup("Edit(&E)", edit)
        .AppendPopup("Option(&O)", option)
        .AppendPopup("Help(&H)", help);
    return bar;
}

CStampDlg::CStampDlg() : ui::Dialog(IDD_STAMP_DIALOG), m_hIcon(ui::LoadProgramIcon())
{
    // The handlers capture this, so they are bound to this one object and must not outlive it.
    MapCommand(ID_ADD_FILES, [this] { OnAddFiles(); });
    MapCommand(ID_ADD_DIRECTORIES, [this] { OnAddDirectories(); });
    MapCommand(ID_STAMPING, [this] { OnStamping(); });
    MapCommand(ID_PREVIEW, [this] { OnPreview(); });
    MapCommand(ID_EXIT, [this] { OnExit(); });
    MapCommand(ID_VIEW_ORIGINAL, [this] { OnViewOriginal(); });
    MapCommand(ID_VIEW_STAMPED, [this] { OnViewStamped(); });
    MapCommand(ID_MOVE_UP, [this] { OnMoveUp(); });
    MapCommand(ID_MOVE_DOWN, [this] { OnMoveDown(); });
    MapCommand(ID_DELETE_SELECTED, [this] { OnDeleteSelected(); });
    MapCommand(ID_CLEAR_ALL, [this] { OnClearAll(); });
    MapCommand(ID_SAVE_PROFILE, [this] { OnSaveProfile(); });
    MapCommand(ID_LOAD_PROFILE, [this] { OnLoadProfile(); });
    MapCommand(ID_HELP_CONTENTS, [this] { OnHelp(); });
    MapCommand(ID_TECHNICAL_SUPPORT, [this] { OnTechnicalSupport(); });
    MapCommand(ID_ON_THE_WEB, [this] { OnWeb(); });
    MapCommand(ID_ABOUT, [this] { OnAbout(); });
    MapNotify(IDC_TAB, ui::Notify::SelChange, [this] { OnTabSelChange(); });
}

// Member objects are destroyed after this body, so the window is taken down while the pages still
// exist.
CStampDlg::~CStampDlg() { DestroyWindow(); }

void CStampDlg::BuildTemplate(ui::DialogTemplate& t)
{
    t.caption = "Zentrik Pelorin v2.0";
    t.dialogUnits = true;
    t.width = 460;
    t.height = 300;
    // The tab ends at 5 + 338 = 343, which leaves a gap of 6 before the preview group at 349; the
    // group ends at 455, 5 short of the dialog's width.
    t.Add(ui::ControlKind::Tab, IDC_TAB, "", 5, 5, 338, 246);
    t.Add(ui::ControlKind::GroupBox, IDC_PREVIEW_GROUP, "Preview", 349, 5, 106, 150);
    t.Add(ui::ControlKind::Static, 0, "From:", 5, 256, 26, 10);
    t.Add(ui::ControlKind::Static, IDC_FROM_TEXT, "", 33, 256, 422, 10).codec = ui::TextCodec::Native;
    t.Add(ui::ControlKind::Static, 0, "To:", 5, 270, 26, 10);
    t.Add(ui::ControlKind::Static, IDC_TO_TEXT, "", 33, 270, 422, 10).codec = ui::TextCodec::Native;
    t.Add(ui::ControlKind::Progress, IDC_PROGRESS, "", 5, 285, 450, 10);
}

ui::Dialog* CStampDlg::Page(int index)
{
    // An index outside 0 to 4 gives null. The loops in OnCreate, OnInitDialog and ShowPage use the
    // result unchecked, so their bounds must stay within these cases.
    switch (index) {
    case 0: return &m_fileListPage;
    case 1: return &m_textPage;
    case 2: return &m_imagePage;
    case 3: return &m_linePage;
    case 4: return &m_globalPage;
    default: return nullptr;
    }
}

void CStampDlg::OnCreate()
{
    SetMenu(BuildMainMenu());
    // The pages have to be created before OnInitDialog moves them and updates the file list's
    // buttons.
    for (int i = 0; i < 5; ++i)
        Page(i)->Create(this);
}

bool CStampDlg::OnInitDialog()
{
    ui::Dialog::OnInitDialog();

    const std::string about = LoadAppString(IDS_ABOUTBOX);
    // The item's id comes back through OnSysCommand, not through the mapped commands of the menu
    // bar.
    if (!about.empty()) {
        GetSystemMenu().AppendMenu(ui::MF_SEPARATOR);
        GetSystemMenu().AppendMenu(ui::MF_STRING, ui::IDM_ABOUTBOX, about);
    }
    SetIcon(m_hIcon, true);
    SetIcon(m_hIcon, false);

    ui::Wnd tab = GetDlgItem(IDC_TAB);
    for (int i = 0; i < 5; ++i)
        tab.InsertItem(i, kPageTitles[i]);

    ui::Rect area = tab.GetWindowRect();
    // Needs the items inserted above, since the label height is read from the first one. With
    // labels 20 high, the pages start 23 below the top of the tab, clear of the labels.
    const ui::Rect item = tab.GetItemRect(0);
    area.left += 2;
    area.right -= 2;
    area.bottom -= 2;
    area.top += item.Height() + 3;
    for (int i = 0; i < 5; ++i)
        Page(i)->MoveWindow(area);

    ShowPage(0);
    // The settings file of the file list is hidden on Windows; here it lies
    // in the per-user folder, which needs no such attribute.
    ClearPreview();
    m_fileListPage.UpdateButtons();
    return true;
}

void CStampDlg::ShowPage(int index)
{
    GetDlgItem(IDC_TAB).SetCurTab(index);
    // One pass both shows the chosen page and hides the rest, so no record of the former page is
    // needed.
    for (int i = 0; i < 5; ++i)
        Page(i)->ShowWindow(i == index);
}

void CStampDlg::OnTabSelChange()
{
    ShowPage(GetDlgItem(IDC_TAB).GetCurTab());
    // The image files may have changed or gone while another page was shown.
    RedrawPreview();
}

void CStampDlg::OnSysCommand(unsigned id, long param)
{
    // The system uses the low four bits of a system command id itself, so they are masked off
    // before comparing: 0xF012 becomes 0xF010. For the match to work, IDM_ABOUTBOX must have those
    // bits clear.
    if ((id & 0xFFF0) == ui::IDM_ABOUTBOX)
        OnAbout();
    else
        ui::Dialog::OnSysCommand(id, param);
}

void CStampDlg::OnAbout()
{
    CAboutDlg about;
    about.DoModal(this);
}

void CStampDlg::ClearPreview()
{
    const ui::Rect r = PreviewRect();
    // The bitmap takes its size from the preview rectangle at this moment; if it can't be created,
    // nothing is filled.
    if (m_preview.Create(r.Width(), r.Height()))
        m_preview.Fill(ui::RGB(255, 255, 255));
    Invalidate();
}

void CStampDlg::RedrawPreview()
{
    // Makes up for a bitmap that is not there yet; if it still can't be created, the redraw is
    // given up.
    if (m_preview.IsNull())
        ClearPreview();
    if (m_preview.IsNull())
        return;
    m_preview.Fill(ui::RGB(255, 255, 255));
    {
        // The inner block ends the DC, and so its work on the bitmap, before the repaint is asked
        // for.
        ui::DC dc(m_preview);
        const ui::Rect canvas{0, 0, m_preview.Width(), m_preview.Height()};
        // The order decides what covers what: images are drawn over texts, and lines over both.
        for (const StampRecord& r : m_textPage.Stamps)
            DrawTextStampPreview(r, dc, canvas);
        for (const StampRecord& r : m_imagePage.Stamps)
            DrawImageStampPreview(r, dc, canvas);
        for (const StampRecord& r : m_linePage.Stamps)
            DrawLineStampPreview(r, dc, canvas);
    }
    Invalidate();
}

ui::Rect CStampDlg::PreviewRect()
{
    // Below the group's title, inside its frame.
    ui::Rect r = GetDlgItem(IDC_PREVIEW_GROUP).GetWindowRect();
    // The base unit's height stands for the title line: with 16, the top moves down by 18 and the
    // other three sides in by 2.
    const ui::Point base = ui::DialogBaseUnits();
    r.Deflate(2, base.y + 2, 2, 2);
    return r;
}

void CStampDlg::OnPaint(ui::DC& dc)
{
    if (IsIconic()) {
        const ui::Rect client = GetClientRect();
        // Centres the 32 pixel icon; the + 1 rounds an odd remainder up, so a client width of 101
        // gives x = 35.
        dc.DrawIcon((client.Width() - 32 + 1) / 2, (client.Height() - 32 + 1) / 2, m_hIcon);
        return;
    }
    if (!m_preview.IsNull()) {
        const ui::Rect r = PreviewRect();
        dc.DrawBitmap(r.left, r.top, m_preview);
    }
}

void CStampDlg::UpdateMenuState()
{
    ui::Menu* menu = GetMenu();
    if (!menu)
        return;
    // Everything is worked out from the list on each call. Commands on the whole list need a row,
    // those on chosen files need a selection, and viewing a stamped file needs a stamped one in
    // it. Ids not set here, such as ID_ADD_FILES, keep their state.
    CFileListCtrl& list = m_fileListPage.List();
    const int rows = list.GetItemCount();
    const int selected = list.GetSelectedCount();
    auto set = [menu](int id, bool enable) {
        menu->EnableMenuItem(id, enable ? ui::MF_ENABLED : (ui::MF_GRAYED | ui::MF_DISABLED));
    };
    set(ID_STAMPING, rows != 0);
    set(ID_PREVIEW, selected != 0);
    set(ID_VIEW_ORIGINAL, selected != 0);
    set(ID_VIEW_STAMPED, m_fileListPage.HasStampedSelection() != 0);
    set(ID_MOVE_UP, selected != 0);
    set(ID_MOVE_DOWN, selected != 0);
    set(ID_DELETE_SELECTED, selected != 0);
    set(ID_CLEAR_ALL, rows != 0);
}

namespace {
// Shared by the save and the open dialog; the overwrite prompt matters just for saving.
ui::FileRequest ProfileRequest()
{
    ui::FileRequest request;
    request.defaultExt = std::string(kProfileDefaultExt);
    request.fileName = std::string(kProfileInitialName);
    request.flags = ui::OFN_HIDEREADONLY | ui::OFN_OVERWRITEPROMPT;
    request.filters = ui::ParseFileFilter(kProfileFilter);
    return StartInLastFolder(FileDialogKind::Profile, request);
}
} // namespace

bool CStampDlg::SaveProfile(const std::string& path)
{
    return SaveStampProfile(path, m_textPage.Stamps, m_imagePage.Stamps, m_linePage.Stamps);
}

// Unlike OnLoadProfile, this shows no message and does not refresh the pages; that is left to the
// caller.
bool CStampDlg::LoadProfile(const std::string& path)
{
    return LoadStampProfile(path, m_textPage.Stamps, m_imagePage.Stamps, m_linePage.Stamps);
}

void CStampDlg::OnSaveProfile()
{
    std::string path;
    if (!ui::GetSaveFileName(this, ProfileRequest(), path))
        return;
    // Reached only with a chosen path, as a cancelled dialog has returned above. The folder is
    // remembered even if the saving then fails.
    RememberDialogFolder(FileDialogKind::Profile, path);
    if (!SaveProfile(path))
        ui::AfxMessageBox(kProfileSaveFailed, ui::MB_OK | ui::MB_ICONERROR, this);
}

void CStampDlg::OnLoadProfile()
{
    std::string path;
    if (!ui::GetOpenFileName(this, ProfileRequest(), path))
        return;
    RememberDialogFolder(FileDialogKind::Profile, path);
    ProfileLoadReport report;
    // Loads straight into the pages' own lists. Total failure and a damaged but readable profile
    // are told apart: the first gives an error, the second a warning built from the report.
    if (!LoadStampProfile(path, m_textPage.Stamps, m_imagePage.Stamps, m_linePage.Stamps, &report))
        ui::AfxMessageBox(ProfileLoadFailedText(path), ui::MB_OK | ui::MB_ICONERROR, this);
    else if (report.damaged())
        ui::AfxMessageBox(ProfileDamagedText(path, report), ui::MB_OK | ui::MB_ICONWARNING, this);
    // Done after a failed load too, so that the pages show whatever their lists now hold.
    m_textPage.Refresh();
    m_imagePage.Refresh();
    m_linePage.Refresh();
}

void CStampDlg::OnHelp()
{
    const std::string path = platform::programDirFile(kHelpFileName);
    // The file is looked for first, so a missing page is never handed to the shell. As with
    // ShellExecute, a result of 32 or less means failure.
    if (!platform::fileExists(path) || OpenWithShellOrBrowser(path) <= 32)
        ui::AfxMessageBox("Unable to open the help page " + path + ".", ui::MB_OK | ui::MB_ICONERROR, this);
}

void CStampDlg::OnTechnicalSupport() { OpenLink(kSupportMailLink); }

void CStampDlg::OnWeb() { OpenLink(kProductWebAddress); }

void CStampDlg::OpenLink(const std::string& target)
{
    // As the About box's links: a failed open is told.
    if (const int result = OpenWithShellOrBrowser(target); result <= 32)
        ReportLinkError(result, this);
}

bool CStampDlg::ConfirmClose()
{
    // The question comes up only during a run; answering No keeps the dialog open and leaves the
    // running flag alone.
    if (m_fileListPage.m_bRunning &&
        ui::AfxMessageBox("Are you sure to end conversion and quit?", ui::MB_YESNO | ui::MB_ICONQUESTION, this) ==
            ui::IDNO)
        return false;
    // Cleared before the caller ends the dialog, so the page no longer counts as running when the
    // window goes.
    m_fileListPage.m_bRunning = 0;
    return true;
}

void CStampDlg::OnOK()
{
    // Differs from OnCancel just in the result code, which CStampApp::InitInstance does not look
    // at.
    if (ConfirmClose())
        EndDialog(ui::IDOK);
}

void CStampDlg::OnCancel()
{
    if (ConfirmClose())
        EndDialog(ui::IDCANCEL);
}
