/*
 * Keeps the choices of a stamping run in public members, shows them in the controls and stores
 * three of them in setup.ini. A click changes a member first and then calls UpdateControls, which
 * derives check marks and enabled states from the members. The page choice and its numbers are not
 * stored, so a new page object starts with all pages. Settings are read when the dialog is
 * initialised and written when its window is destroyed.
 */
#include "app/global_page.h"

#include "app/folder_picker.h"
#include "app/program_dir.h"
#include "app/resource.h"
#include "platform/ini.h"
#include "platform/system.h"
#include "platform/text.h"

namespace {

constexpr std::string_view kSetupFile = "setup.ini";
constexpr std::string_view kSection = "Public";

// Ids of the page's labels and group boxes, which nothing refers to.
enum : int {
    IDC_GROUP_PAGE_RANGE = 2001,
    IDC_LABEL_TO,
    IDC_GROUP_SAVE_MODE,
    IDC_GROUP_VIEW,
};

// Where the program's save folder starts: the user's home folder.
std::string defaultSaveFolder()
{
    std::string home = platform::getEnv("HOME");
    // Both ways out give a folder that ends in a slash: the root when HOME is unset or empty,
    // otherwise /data/home turned into /data/home/.
    if (home.empty())
        return "/";
    if (home.back() != '/')
        home += '/';
    return home;
}

// The value is compared as long long before the cast, so a huge number in the file cannot wrap
// into the range. A value outside gives def, not the nearest limit: SaveMode=7 with the range 0 to
// 3 becomes 0.
int inRange(long long v, int lo, int hi, int def)
{
    return v >= lo && v <= hi ? static_cast<int>(v) : def;
}

// Indexed by the page choice, both for mapping the clicks and for checking the right button, so an
// entry moved here changes what its button does.
constexpr int kPageRadios[] = {IDC_RADIO_ALL_PAGES,  IDC_RADIO_PAGE,        IDC_RADIO_FROM_PAGE,
                               IDC_RADIO_ODD_PAGES,  IDC_RADIO_EVEN_PAGES,  IDC_RADIO_FIRST_PAGE,
                               IDC_RADIO_LAST_PAGE};
// Indexed by SaveModeValue: mode 2, kSaveBackup, picks IDC_SAVE_BACKUP.
constexpr int kSaveRadios[] = {IDC_SAVE_ASK, IDC_SAVE_OVERWRITE, IDC_SAVE_BACKUP,
                               IDC_SAVE_TO_FOLDER};

} // namespace

GlobalSettings LoadGlobalSettings()
{
    platform::IniFile ini;
    ini.load(GetProgramDirFile(kSetupFile));   // a missing file gives the defaults
    GlobalSettings s;
    s.SaveMode = inRange(ini.getInt(kSection, "SaveMode", kSaveAsk), kSaveAsk, kSaveToFolder, kSaveAsk);
    s.SavePath = ini.getString(kSection, "SavePath", defaultSaveFolder());
    s.AutoView = inRange(ini.getInt(kSection, "AutoView", 0), 0, 1, 0);
    return s;
}

bool SaveGlobalSettings(const GlobalSettings& s)
{
    const std::string path = GetProgramDirFile(kSetupFile);
    platform::IniFile ini;
    // Loaded first because the save writes this object back over the same file; keys that were not
    // read would be lost.
    ini.load(path);
    ini.set(kSection, "SaveMode", platform::formatInt(s.SaveMode));
    ini.set(kSection, "SavePath", s.SavePath);
    ini.set(kSection, "AutoView", s.AutoView == 1 ? "1" : "0");
    return ini.save(path);
}

CGlobalPage::CGlobalPage() : ui::Dialog(IDD_GLOBAL_PAGE)
{
    // The handler captures choice by value, since it runs long after the loop variable is gone.
    for (int choice = kPagesAll; choice <= kPagesLast; ++choice)
        MapCommand(kPageRadios[choice], [this, choice] { choosePages(choice); });
    for (int mode = kSaveAsk; mode <= kSaveToFolder; ++mode)
        MapCommand(kSaveRadios[mode], [this, mode] { setSaveMode(mode); });
    MapCommand(IDC_BROWSE, [this] { OnBrowse(); });
    MapCommand(IDC_VIEW_AFTER_STAMP, [this] {
        // Any value but 1 counts as off, here as in UpdateControls and SaveGlobalSettings.
        AutoView = AutoView == 1 ? 0 : 1;
        UpdateControls();
    });
    for (int id : {IDC_PAGE_NUMBER, IDC_FROM_PAGE, IDC_TO_PAGE})
        MapNotify(id, ui::Notify::Change, [this] { pageEditChanged(); });
    MapNotify(IDC_SAVE_PATH, ui::Notify::Change, [this] {
        // Pulls the typed text through DoDataExchange into PathText. SavePath follows at every
        // change, so SaveSettings can write the member without asking the control.
        UpdateData(true);
        SavePath = PathText;
    });
}

CGlobalPage::~CGlobalPage()
{
    // While this object is whole, so that the settings are written.
    DestroyWindow();
}

void CGlobalPage::BuildTemplate(ui::DialogTemplate& t)
{
    using K = ui::ControlKind;
    t.caption = "Global";
    t.dialogUnits = true;
    t.width = 334;
    t.height = 226;

    t.Add(K::GroupBox, IDC_GROUP_PAGE_RANGE, "Page Range", 4, 4, 158, 128);
    t.Add(K::RadioButton, IDC_RADIO_ALL_PAGES, "All Pages", 12, 18, 140, 12).group = true;
    t.Add(K::RadioButton, IDC_RADIO_PAGE, "Page", 12, 34, 50, 12);
    t.Add(K::Edit, IDC_PAGE_NUMBER, "", 66, 33, 34, 14);
    t.Add(K::RadioButton, IDC_RADIO_FROM_PAGE, "From Page", 12, 50, 54, 12);
    t.Add(K::Edit, IDC_FROM_PAGE, "", 66, 49, 34, 14);
    t.Add(K::Static, IDC_LABEL_TO, "To", 104, 51, 14, 10);
    t.Add(K::Edit, IDC_TO_PAGE, "", 120, 49, 34, 14);
    t.Add(K::RadioButton, IDC_RADIO_ODD_PAGES, "Odd Pages", 12, 66, 140, 12);
    t.Add(K::RadioButton, IDC_RADIO_EVEN_PAGES, "Even Pages", 12, 82, 140, 12);
    t.Add(K::RadioButton, IDC_RADIO_FIRST_PAGE, "First Page", 12, 98, 140, 12);
    t.Add(K::RadioButton, IDC_RADIO_LAST_PAGE, "Last Page", 12, 114, 140, 12);

    t.Add(K::GroupBox, IDC_GROUP_VIEW, "View", 168, 4, 162, 34);
    t.Add(K::CheckBox, IDC_VIEW_AFTER_STAMP, "View after stamp", 176, 18, 146, 12);

    t.Add(K::GroupBox, IDC_GROUP_SAVE_MODE, "Save Mode", 4, 136, 326, 86);
    t.Add(K::RadioButton, IDC_SAVE_ASK, "Always ask me", 12, 149, 310, 11).group = true;
    t.Add(K::RadioButton, IDC_SAVE_OVERWRITE, "Stamp PDF files and overwrite original files", 12, 161, 310, 11);
    t.Add(K::RadioButton, IDC_SAVE_BACKUP, "Stamp PDF files and backup original files (.bak)", 12, 173, 310, 11);
    t.Add(K::RadioButton, IDC_SAVE_TO_FOLDER, "Save to following directory", 12, 185, 200, 11);
    t.Add(K::Button, IDC_BROWSE, "Browse", 258, 183, 64, 15);
    t.Add(K::Edit, IDC_SAVE_PATH, "", 12, 202, 310, 14).codec = ui::TextCodec::Native;
}

void CGlobalPage::DoDataExchange(ui::DataExchange& dx)
{
    // The path is exchanged first: when a page field fails, the exchange stops there, and PathText
    // has its new text by then.
    ui::DDX_Text(dx, IDC_SAVE_PATH, PathText);
    ui::DDX_Text(dx, IDC_PAGE_NUMBER, PageNumber);
    if (dx.failed())
        return;
    ui::DDX_Text(dx, IDC_FROM_PAGE, FromPage);
    if (dx.failed())
        return;
    ui::DDX_Text(dx, IDC_TO_PAGE, ToPage);
}

bool CGlobalPage::OnInitDialog()
{
    ui::Dialog::OnInitDialog();
    pageNumberEdit_.Attach(IDC_PAGE_NUMBER, this, kNumEditDigits);
    fromPageEdit_.Attach(IDC_FROM_PAGE, this, kNumEditDigits);
    toPageEdit_.Attach(IDC_TO_PAGE, this, kNumEditDigits);
    // Fills only the members; the controls show the loaded values after the UpdateControls call
    // that follows.
    LoadSettings();
    UpdateControls();
    return true;
}

void CGlobalPage::OnDestroy()
{
    SaveSettings();
}

void CGlobalPage::LoadSettings()
{
    const GlobalSettings s = LoadGlobalSettings();
    SaveMode = s.SaveMode;
    SavePath = s.SavePath;
    AutoView = s.AutoView;
}

void CGlobalPage::SaveSettings() const
{
    SaveGlobalSettings({SaveMode, SavePath, AutoView});   // a failed write is not reported
}

void CGlobalPage::UpdateControls()
{
    // SaveMode is a public member, so the bounds are tested before it indexes the table; a value
    // outside leaves the buttons as they are.
    if (SaveMode >= kSaveAsk && SaveMode <= kSaveToFolder)
        CheckRadioButton(IDC_SAVE_ASK, IDC_SAVE_TO_FOLDER, kSaveRadios[SaveMode]);
    const bool toFolder = SaveMode == kSaveToFolder;
    GetDlgItem(IDC_BROWSE).EnableWindow(toFolder);
    GetDlgItem(IDC_SAVE_PATH).EnableWindow(toFolder);
    SetDlgItemText(IDC_SAVE_PATH, SavePath);

    CheckDlgButton(IDC_VIEW_AFTER_STAMP, AutoView == 1 ? 1 : 0);

    GetDlgItem(IDC_PAGE_NUMBER).EnableWindow(PageChoiceIndex == kPagesOne);
    GetDlgItem(IDC_FROM_PAGE).EnableWindow(PageChoiceIndex == kPagesFromTo);
    GetDlgItem(IDC_TO_PAGE).EnableWindow(PageChoiceIndex == kPagesFromTo);

    // The id span from 1032 to 1039 also takes in 1035, IDC_TO_PAGE, which is an edit and not a
    // radio button; keep this in mind when ids are renumbered.
    if (PageChoiceIndex >= kPagesAll && PageChoiceIndex <= kPagesLast)
        CheckRadioButton(IDC_RADIO_ALL_PAGES, IDC_RADIO_LAST_PAGE, kPageRadios[PageChoiceIndex]);
}

void CGlobalPage::choosePages(int choice)
{
    PageChoiceIndex = choice;
    // StampPageRange is derived from the choice and the three numbers, so a change to either has
    // to rebuild it; pageEditChanged does the same for the numbers.
    StampPageRange = PageRangeForChoice(choice, PageNumber, FromPage, ToPage);
    UpdateControls();
}

void CGlobalPage::pageEditChanged()
{
    // A field on its way to a number (emptied to type a new one) keeps the
    // value it had.
    for (const auto& [id, field] : {std::pair{int(IDC_PAGE_NUMBER), &PageNumber}, std::pair{int(IDC_FROM_PAGE), &FromPage},
                                    std::pair{int(IDC_TO_PAGE), &ToPage}})
        if (const std::optional<int> v = FieldInt(*this, id))
            *field = *v;
    // No UpdateControls is needed: which edits are enabled depends on the choice, not on the
    // numbers typed into them.
    StampPageRange = PageRangeForChoice(PageChoiceIndex, PageNumber, FromPage, ToPage);
}

void CGlobalPage::setSaveMode(int mode)
{
    SaveMode = mode;
    UpdateControls();
}

void CGlobalPage::OnBrowse()
{
    CStartFolderDialog dlg(this, IDS_SELECT_FOLDER);
    // The first flag limits the choice to folders of the file system, and the second asks for the
    // status line in which CStartFolderDialog shows the current folder.
    dlg.SetFlags(ui::BIF_RETURNONLYFSDIRS | ui::BIF_STATUSTEXT);
    dlg.SetStartFolder(SavePath);
    if (!dlg.Browse())
        return;
    std::string folder = dlg.GetPath();
    // Gives the folder the closing slash that the default save folder has too: /data/out becomes
    // /data/out/, while the root stays a single slash. An empty path also becomes the root.
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    SavePath = folder;
    // Comes after the assignment, because it ends in UpdateControls, which copies SavePath into
    // the edit.
    setSaveMode(kSaveToFolder);
}
