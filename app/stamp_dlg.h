#pragma once
// The main dialog: five tab pages, the preview area, the run's progress, the
// menu with every command, and the About box.
#include <string>

#include "app/file_list_page.h"
#include "app/global_page.h"
#include "app/image_stamp_page.h"
#include "app/line_stamp_page.h"
#include "app/text_stamp_page.h"
#include "platform/ui/dc.h"
#include "platform/ui/dialog.h"

// The help page beside the program.
inline constexpr const char* kHelpFileName = "pelorin_win.htm";

// Tab titles, in order.
extern const char* const kPageTitles[5];

class CStampDlg : public ui::Dialog {
public:
    CStampDlg();
    ~CStampDlg() override;

    void ShowPage(int index);
    void UpdateMenuState();
    void ClearPreview();
    // Clears the canvas and draws every stamp of the three lists on it.
    void RedrawPreview();
    bool SaveProfile(const std::string& path);
    bool LoadProfile(const std::string& path);

    void OnAddFiles() { m_fileListPage.AddFiles(); }
    void OnAddDirectories() { m_fileListPage.AddDirectories(); }
    void OnStamping() { m_fileListPage.ToggleStamping(0); }
    void OnPreview() { m_fileListPage.ToggleStamping(1); }
    void OnViewOriginal() { m_fileListPage.ViewOriginal(); }
    void OnViewStamped() { m_fileListPage.ViewStamped(); }
    void OnMoveUp() { m_fileListPage.MoveUp(); }
    void OnMoveDown() { m_fileListPage.MoveDown(); }
    void OnDeleteSelected() { m_fileListPage.DeleteSelected(); }
    void OnClearAll() { m_fileListPage.ClearAll(); }
    void OnExit() { OnOK(); }
    void OnSaveProfile();
    void OnLoadProfile();
    void OnHelp();
    void OnTechnicalSupport();
    void OnWeb();
    // Opens a web or mail address, and says so when it cannot be opened.
    void OpenLink(const std::string& target);
    void OnAbout();

    CFileListPage m_fileListPage;
    CTextStampPage m_textPage;
    CImageStampPage m_imagePage;
    CLineStampPage m_linePage;
    CGlobalPage m_globalPage;
    // The preview canvas, as wide and high as the preview area.
    ui::Bitmap m_preview;

    ui::Dialog* Page(int index);
    // Where the preview canvas lies in the dialog.
    ui::Rect PreviewRect();

protected:
    void BuildTemplate(ui::DialogTemplate& t) override;
    void OnCreate() override;
    bool OnInitDialog() override;
    void OnSysCommand(unsigned id, long param) override;
    void OnPaint(ui::DC& dc) override;
    void OnOK() override;
    void OnCancel() override;

private:
    void OnTabSelChange();
    bool ConfirmClose();
    ui::Icon m_hIcon;
};

// The main menu.
ui::Menu BuildMainMenu();
