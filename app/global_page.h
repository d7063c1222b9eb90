#pragma once
// The "Global" page: the pages to stamp, the save mode with its folder and
// the view option of a whole stamping run.
#include <string>

#include "app/num_edit.h"
#include "app/page_range.h"
#include "platform/ui/dialog.h"

// Control ids of the page.
enum GlobalPageId : int {
    IDD_GLOBAL_PAGE = 136,
    IDC_FROM_PAGE = 1031,
    IDC_RADIO_ALL_PAGES = 1032,
    IDC_RADIO_PAGE = 1033,
    IDC_RADIO_FROM_PAGE = 1034,
    IDC_TO_PAGE = 1035,
    IDC_RADIO_ODD_PAGES = 1036,
    IDC_RADIO_EVEN_PAGES = 1037,
    IDC_RADIO_FIRST_PAGE = 1038,
    IDC_RADIO_LAST_PAGE = 1039,
    IDC_SAVE_ASK = 1040,
    IDC_SAVE_OVERWRITE = 1041,
    IDC_SAVE_BACKUP = 1042,
    IDC_SAVE_TO_FOLDER = 1043,
    IDC_BROWSE = 1044,
    IDC_SAVE_PATH = 1045,
    IDC_VIEW_AFTER_STAMP = 1046,
    IDC_PAGE_NUMBER = 1062,
};

// Save modes.
enum SaveModeValue : int {
    kSaveAsk = 0,
    kSaveOverwrite = 1,
    kSaveBackup = 2,
    kSaveToFolder = 3,
};

// The settings kept in setup.ini, section Public.
struct GlobalSettings {
    int SaveMode = kSaveAsk;
    std::string SavePath;    // a folder, native bytes
    int AutoView = 0;
};
// Reads setup.ini; missing or out-of-range values give the defaults.  The
// save folder defaults to the user's home folder rather than the root of the
// file system, which a user cannot write to.
GlobalSettings LoadGlobalSettings();
// Writes the three keys into setup.ini, keeping the rest of the file.
bool SaveGlobalSettings(const GlobalSettings& settings);

class CGlobalPage : public ui::Dialog {
public:
    CGlobalPage();
    ~CGlobalPage() override;

    // What the stamping run reads.  StampPageRange's first and second are
    // the pair for the engine's stamp page range.
    ::StampPageRange StampPageRange{};
    int SaveMode = kSaveAsk;
    std::string SavePath;
    int AutoView = 0;

    // The checked page-range button (a PageChoice) and the page edits.
    int PageChoiceIndex = kPagesAll;
    int PageNumber = 1;
    int FromPage = 1;
    int ToPage = 1;
    std::string PathText;

    void LoadSettings();
    void SaveSettings() const;
    void UpdateControls();
    void OnBrowse();

protected:
    void BuildTemplate(ui::DialogTemplate& t) override;
    void DoDataExchange(ui::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnDestroy() override;

private:
    void choosePages(int choice);
    void setSaveMode(int mode);
    void pageEditChanged();

    CNumEdit pageNumberEdit_;
    CNumEdit fromPageEdit_;
    CNumEdit toPageEdit_;
};
