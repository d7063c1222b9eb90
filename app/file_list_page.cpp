/*
 * Fills a list with PDF files from a file dialog, a folder scan or a drop, and stamps them one
 * after another. The three sources meet in AddRows, which leaves out files already listed.
 * RunStamping copies the rows, gets an output path for each from MakeOutputPath and passes the
 * file to StampFile, whose result ends up in the Output column and the error log. The run is a
 * plain loop that pumps messages in ShowProgress, so clicks and keys arrive in the middle of it.
 * m_bRunning therefore both locks the list against changes and carries the request to stop.
 */
#include "app/file_list_page.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <utility>

#include "app/resource.h"
#include "app/folder_picker.h"
#include "app/program_dir.h"
#include "app/stamping_run.h"
#include "pdf/zent.h"
#include "app/stamp_dlg.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/ui/modal.h"

// The columns are addressed by number throughout: GetInputPath joins 1 and 0, StampedOutput reads
// 2, AddRows fills 3 to 5. A new order here needs the same change in those places and in
// kColumnWidths.
const char* const kFileListColumns[6] = {"Filename", "Filepath", "Output", "Size", "Date", "Type"};
namespace {
// Pixels at a font whose average character is 6 pixels wide; the columns
// grow and shrink with the dialog font.
constexpr int kColumnWidths[6] = {150, 120, 80, 120, 150, 150};
constexpr int kColumnFontWidth = 6;
constexpr const char* kIniSection = "Parameter";
constexpr const char* kIniKey = "InitialDir";

// The folder part of a path with its trailing separator ("/a/b/" for
// "/a/b/c.pdf"), "" for a bare name.
std::string FolderWithSeparator(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
} // namespace

// Gives 0 for a column outside 0 to 5, so a wrong index never reads past the width table.
int FileListColumnWidth(int column)
{
    if (column < 0 || column >= 6)
        return 0;
    const int unit = ui::DialogBaseUnits().x;
    // Adding half the divisor rounds to the nearest pixel instead of down. With a font unit of 8
    // the Output column gives (80 * 8 + 3) / 6 = 107, where plain division would give 106.
    return (kColumnWidths[column] * unit + kColumnFontWidth / 2) / kColumnFontWidth;
}

std::string InitialDirIniPath() { return platform::userFile("winpelorin.ini"); }

// The result is empty when no folder has been stored yet, so callers must accept "" as a start
// folder.
std::string ReadInitialDir() { return platform::iniReadString(InitialDirIniPath(), kIniSection, kIniKey, ""); }

void WriteInitialDir(const std::string& folder)
{
    platform::iniWriteString(InitialDirIniPath(), kIniSection, kIniKey, folder);
}

// Judges by the extension alone, in any letter case: "A.PDF" is taken. The file is neither opened
// nor checked for existence.
void AddIfPdfFile(const std::string& path, std::vector<std::string>& list)
{
    if (platform::asciiLower(platform::extension(path)) == ".pdf")
        list.push_back(path);
}

namespace {
// Walks depth first and appends to the list. The visited set is shared by the whole walk, so a
// folder reached by two paths is read once, under the path met first.
void ScanInto(const std::string& folder, std::vector<std::string>& list, int recurse,
              std::set<std::pair<dev_t, ino_t>>& visited)
{
    // The device and inode pair identifies the folder whatever its path, and stat follows links,
    // so a link back to a parent is recognised. The pair is inserted before the folder is read;
    // otherwise such a loop would recurse without end. A folder that cannot be examined or listed
    // is passed over without a message.
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !visited.insert({st.st_dev, st.st_ino}).second)
        return;
    std::vector<platform::DirEntry> entries;
    if (!platform::listDirectory(folder, entries))
        return;
    // In name order, whatever order the file system keeps.
    std::sort(entries.begin(), entries.end(), [](const platform::DirEntry& a, const platform::DirEntry& b) {
        // Names that differ only in case compare equal here, and the plain comparison then
        // decides, so that "A.pdf" comes before "a.pdf" on each scan.
        const int c = CompareNoCase(a.name, b.name);
        return c != 0 ? c < 0 : a.name < b.name;
    });
    for (const auto& entry : entries) {
        const std::string path = platform::joinPath(folder, entry.name);
        if (entry.isDirectory) {   // a link to a folder too; the visited set ends loops
            if (recurse == 1)
                ScanInto(path, list, recurse, visited);
        } else {
            AddIfPdfFile(path, list);
        }
    }
}
} // namespace

// With recurse 1 the subfolders are scanned too and the finds are added to what the list already
// holds; with another value the list is emptied first and the one folder is read. The return value
// is the size of the whole list, earlier entries included. An empty folder name returns 0 and
// leaves the list alone.
int ScanFolderForPdf(const std::string& folder, std::vector<std::string>& list, int recurse)
{
    if (folder.empty())
        return 0;
    if (recurse != 1)
        list.clear();
    std::set<std::pair<dev_t, ino_t>> visited;
    ScanInto(folder, list, recurse, visited);
    return int(list.size());
}

// Appends the chosen files to paths and remembers their folder for the next dialog. A cancelled
// dialog changes neither. The files are not filtered by extension, since the second filter lets
// the user pick other names on purpose.
void BrowsePdfFiles(ui::Dialog* owner, std::vector<std::string>& paths)
{
    ui::FileRequest request;
    request.title = "pelorin";
    request.initialDir = ReadInitialDir();
    request.defaultExt = "PDF";
    request.filters = {{"PDF Files(*.pdf)", "*.pdf"}, {"ALL Files(*.*)", "*.*"}};
    request.flags = ui::OFN_EXPLORER | ui::OFN_ALLOWMULTISELECT | ui::OFN_FILEMUSTEXIST | ui::OFN_HIDEREADONLY;
    std::vector<std::string> chosen;
    if (!ui::GetOpenFileNames(owner, request, chosen))
        return;
    // A single file stores its folder with the trailing separator, several store the folder of the
    // first one through dirName.
    if (chosen.size() == 1) {
        WriteInitialDir(FolderWithSeparator(chosen.front()));
        paths.push_back(chosen.front());
        return;
    }
    for (const auto& path : chosen)
        paths.push_back(path);
    WriteInitialDir(platform::dirName(chosen.front()));
}

// Counts 1000 bytes to the KB and cuts off the rest: 123456 bytes give "  123 KB", and 999 bytes
// give "    0 KB". The number is padded to five places and grows wider beyond that.
std::string FormatSizeText(std::int64_t bytes)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%5lld KB", static_cast<long long>(bytes / 1000));
    return buf;
}

std::string FormatDateText(std::int64_t unixTime)
{
    const std::tm t = platform::localTime(static_cast<std::time_t>(unixTime));
    char buf[64];
    // tm counts years from 1900 and months from 0, so a tm_year of 126 with a tm_mon of 0 prints
    // as 2026-01.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

// ---- CFileListPage ----

CFileListPage::CFileListPage() : ui::Dialog(IDD_FILE_LIST_PAGE)
{
    MapCommand(IDC_ADD_FILES, [this] { AddFiles(); });
    MapCommand(IDC_ADD_DIRECTORIES, [this] { AddDirectories(); });
    // The same button starts and stops a run; ToggleStamping decides which by m_bRunning.
    MapCommand(IDC_STAMPING, [this] { ToggleStamping(0); });
    MapListNotify(IDC_FILE_LIST, ui::Notify::DblClk, [this](const ui::ListNotifyInfo& i) { OnDblClkList(i); });
    MapListNotify(IDC_FILE_LIST, ui::Notify::RClick, [this](const ui::ListNotifyInfo& i) { OnRClickList(i); });
    MapListNotify(IDC_FILE_LIST, ui::Notify::ItemChanged,
                  [this](const ui::ListNotifyInfo& i) { OnItemChangedList(i); });
}

// The window is destroyed here, while the members and the overrides of this class still exist.
// Once the base destructor runs, a virtual call no longer reaches this class's OnDestroy, and
// m_previewFiles is gone.
CFileListPage::~CFileListPage() { DestroyWindow(); }

void CFileListPage::BuildTemplate(ui::DialogTemplate& t)
{
    t.dialogUnits = true;
    t.width = 334;
    t.height = 226;
    t.Add(ui::ControlKind::ListView, IDC_FILE_LIST, "", 4, 4, 326, 196).codec = ui::TextCodec::Native;
    t.Add(ui::ControlKind::Button, IDC_ADD_FILES, "Add PDF Files", 4, 206, 80, 16);
    t.Add(ui::ControlKind::Button, IDC_ADD_DIRECTORIES, "Add Directories", 90, 206, 80, 16);
    t.Add(ui::ControlKind::Button, IDC_STAMPING, "Stamping", 250, 206, 80, 16);
}

void CFileListPage::DoDataExchange(ui::DataExchange& dx) { ui::DDX_Control(dx, IDC_FILE_LIST, m_list); }

bool CFileListPage::OnInitDialog()
{
    // m_list has to be bound to its control, through DoDataExchange, before the styles and columns
    // below can be set on it.
    ui::Dialog::OnInitDialog();
    m_list.SetExtendedStyle(ui::LVS_EX_FLATSB | ui::LVS_EX_FULLROWSELECT | ui::LVS_EX_HEADERDRAGDROP |
                            ui::LVS_EX_GRIDLINES);
    for (int i = 0; i < 6; ++i)
        m_list.InsertColumn(i, kFileListColumns[i], ui::LVCFMT_LEFT, FileListColumnWidth(i));
    // The date's digits may be wider than the average character: the column
    // takes the whole text.
    constexpr int kCellMargins = 16;
    // The sample has the shape of FormatDateText's result. At a column width of 150, a measured
    // text of 130 needs 146 and changes nothing, while one of 140 needs 156 and widens the column.
    const int dateWidth = m_list.GetStringWidth("8888-88-88 88:88:88");
    if (dateWidth + kCellMargins > m_list.GetColumnWidth(4))
        m_list.SetColumnWidth(4, dateWidth + kCellMargins);
    DragAcceptFiles(true);
    UpdateButtons();
    return true;
}

// Preview copies are kept until the window goes, because a viewer opened on one by ViewAfterStamp
// may still be reading it.
void CFileListPage::OnDestroy()
{
    for (const auto& path : m_previewFiles) {
        platform::setArchiveOnly(path);   // gone whatever mode it was given
        platform::deleteFile(path);
    }
    m_previewFiles.clear();
}

// Null when the parent is not the main dialog, so callers test the result before using its pages.
CStampDlg* CFileListPage::MainDialog() { return dynamic_cast<CStampDlg*>(GetParentDialog()); }

void CFileListPage::AddFiles()
{
    std::vector<std::string> paths;
    BrowsePdfFiles(this, paths);
    AddRows(paths);
    UpdateButtons();
}

void CFileListPage::AddDirectories()
{
    CStartFolderDialog dlg(this, IDS_SELECT_FOLDER);
    dlg.SetFlags(ui::BIF_RETURNONLYFSDIRS | ui::BIF_STATUSTEXT);
    dlg.SetStartFolder(ReadInitialDir());
    if (dlg.Browse()) {
        // The folder is remembered even if the scan finds no PDF in it.
        WriteInitialDir(dlg.GetPath());
        std::vector<std::string> paths;
        if (ScanFolderForPdf(dlg.GetPath(), paths, 1) > 0)
            AddRows(paths);
    }
    UpdateButtons();
}

// Takes the dropped paths that end in ".pdf"; a dropped folder without that ending is skipped, not
// scanned.
void CFileListPage::OnDropFiles(const std::vector<std::string>& dropped)
{
    std::vector<std::string> paths;
    for (const auto& path : dropped)
        AddIfPdfFile(path, paths);
    AddRows(paths);
    UpdateButtons();
}

// Rebuilds the path from the visible cells, so the texts of columns 0 and 1 have to stay exactly
// as AddRows wrote them.
std::string CFileListPage::GetInputPath(int row)
{
    return platform::joinPath(m_list.GetItemText(row, 1), m_list.GetItemText(row, 0));
}

// Each method that adds, moves or removes rows calls this first. The message loop keeps running
// during a run, so these commands can arrive then, and a true result means the user has been told
// and the caller must return.
bool CFileListPage::RefusedWhileRunning()
{
    if (!m_bRunning)
        return false;
    ui::AfxMessageBox("Stamp is running, please click \"Stamping\" button to stop it first.", ui::MB_ICONERROR, this);
    return true;
}

// Appends a row for each path that is not listed yet, then names the ones left out in a single
// message. Files are compared by RealPath, so two spellings that resolve to one path count as one
// file.
void CFileListPage::AddRows(const std::vector<std::string>& paths)
{
    if (RefusedWhileRunning())
        return;
    // A file already listed is not listed again.
    std::set<std::string> listed;
    for (int row = 0; row < m_list.GetItemCount(); ++row)
        listed.insert(RealPath(GetInputPath(row)));

    std::vector<std::string> already;
    bool added = false;
    for (const auto& path : paths) {
        // The insert both tests and records the path, which also catches a file that appears twice
        // within the same batch.
        if (!listed.insert(RealPath(path)).second) {
            already.push_back(path);
            continue;
        }
        const int row = m_list.GetItemCount();
        const std::string name = platform::baseName(path);
        const std::string folder = FolderWithSeparator(path);
        std::string size;
        std::string date;
        struct stat st {};
        // If stat fails, the row is still added, with the size and date cells left empty.
        if (::stat(path.c_str(), &st) == 0) {
            size = FormatSizeText(static_cast<std::int64_t>(st.st_size));
            date = FormatDateText(static_cast<std::int64_t>(st.st_mtime));
        }
        const std::string type = ui::ShellFileTypeName(path);
        // Column 0 must be written first: SetCellText inserts the row for it, and the other cells
        // need that row to exist.
        SetCellText(name, row, 0);
        m_list.SetItemFileIcon(row, path);
        SetCellText(folder, row, 1);
        SetCellText(size, row, 3);
        SetCellText(date, row, 4);
        SetCellText(type, row, 5);
        // The address of this object serves as the row's identity. RunStamping uses it to find a
        // row again after the list has been sorted.
        auto* data = new CFileRow(row, name, folder, "", size, date, type);
        m_list.SetItemData(row, reinterpret_cast<std::uintptr_t>(data));
        m_list.EnsureVisible(row, false);
        added = true;
    }
    // The rows now follow no column's order.
    if (added && m_list.Header().m_nSortCol != -1)
        m_list.Header().ClearSortColumn();
    if (!already.empty()) {
        // One row per file, so that no file is stamped twice in one run.
        std::string text = already.size() == 1 ? "This file is already in the list and was not added again:\n"
                                               : "These files are already in the list and were not added again:\n";
        constexpr std::size_t kNamedMost = 20;
        // The message stays short for large batches: with 23 repeated files, 20 are named and the
        // last line reads "(and 3 more)".
        for (std::size_t i = 0; i < already.size() && i < kNamedMost; ++i)
            text += "\n" + already[i];
        if (already.size() > kNamedMost)
            text += "\n(and " + std::to_string(already.size() - kNamedMost) + " more)";
        ui::MessageBoxNative(this, text, ui::AfxGetAppTitle(), ui::MB_ICONINFORMATION);
    }
}

// Writing column 0 inserts a new row at that index and pushes later rows down; any other column
// overwrites a cell of an existing row. A state or data of -1 leaves that property untouched, and
// a negative row is ignored.
void CFileListPage::SetCellText(const std::string& text, int row, int column, int state, std::intptr_t data)
{
    if (row < 0)
        return;
    if (column == 0)
        m_list.InsertItem(row, text);
    else
        m_list.SetItemText(row, column, text);
    if (state != -1)
        m_list.SetItemState(row, unsigned(state), ui::LVIS_SELECTED | ui::LVIS_FOCUSED);
    if (data != -1)
        m_list.SetItemData(row, std::uintptr_t(data));
}

// Exchanges two rows in place, cell by cell. Equal or out-of-range indexes do nothing, which
// MoveUp and MoveDown rely on at the ends of the list.
void CFileListPage::SwapRows(int a, int b)
{
    const int count = m_list.GetItemCount();
    if (a == b || a < 0 || b < 0 || a >= count || b >= count)
        return;
    for (int column = 0; column < 6; ++column) {
        const std::string ta = m_list.GetItemText(a, column);
        m_list.SetItemText(a, column, m_list.GetItemText(b, column));
        m_list.SetItemText(b, column, ta);
    }
    // The item data moves with the texts, since it identifies the file and not the position.
    const std::uintptr_t da = m_list.GetItemData(a);
    m_list.SetItemData(a, m_list.GetItemData(b));
    m_list.SetItemData(b, da);
    // Row -1 addresses all rows. Clearing the selection here lets the caller select just the row
    // that moved.
    m_list.SetItemState(-1, 0, ui::LVIS_SELECTED);
}

// Moves the first selected row; with several selected, the others stay in place and lose their
// selection in SwapRows. On the last row the swap does nothing and the selection is left as it
// was.
void CFileListPage::MoveDown()
{
    if (RefusedWhileRunning())
        return;
    const int r = m_list.GetNextItem(-1, ui::LVNI_SELECTED);
    if (r < 0)
        return;
    SwapRows(r, r + 1);
    if (r + 1 < m_list.GetItemCount()) {
        m_list.SetItemState(r + 1, ui::LVIS_SELECTED | ui::LVIS_FOCUSED, ui::LVIS_SELECTED | ui::LVIS_FOCUSED);
        m_list.EnsureVisible(r + 1, false);
    }
}

// The mirror of MoveDown: row 0 asks for a swap with -1, which SwapRows ignores, and the selection
// stays.
void CFileListPage::MoveUp()
{
    if (RefusedWhileRunning())
        return;
    const int r = m_list.GetNextItem(-1, ui::LVNI_SELECTED);
    if (r < 0)
        return;
    SwapRows(r, r - 1);
    if (r - 1 >= 0) {
        m_list.SetItemState(r - 1, ui::LVIS_SELECTED | ui::LVIS_FOCUSED, ui::LVIS_SELECTED | ui::LVIS_FOCUSED);
        m_list.EnsureVisible(r - 1, false);
    }
}

void CFileListPage::DeleteSelected()
{
    if (RefusedWhileRunning())
        return;
    // The search restarts from the top after each deletion, because the rows below a deleted one
    // move up and an index kept from before would skip one.
    for (int r = m_list.GetNextItem(-1, ui::LVNI_SELECTED); r != -1; r = m_list.GetNextItem(-1, ui::LVNI_SELECTED))
        m_list.DeleteItem(r);
    UpdateButtons();
}

void CFileListPage::ClearAll()
{
    if (RefusedWhileRunning())
        return;
    m_list.DeleteAllItems();
    UpdateButtons();
}

// Opens each selected file in its own viewer call. The list does not change here, so the search
// can go on from the last row found.
void CFileListPage::ViewOriginal()
{
    for (int r = m_list.GetNextItem(-1, ui::LVNI_SELECTED); r != -1; r = m_list.GetNextItem(r, ui::LVNI_SELECTED))
        platform::shellOpen(GetInputPath(r));
}

void CFileListPage::OnDblClkList(const ui::ListNotifyInfo&)
{
    if (m_list.GetSelectedCount() > 0)
        ViewOriginal();
}

// The Output cell holds either the path of a stamped file or an error text, as ShowOutcome wrote
// it. Testing whether such a file exists tells them apart, and the result is empty for a row with
// nothing to open.
std::string CFileListPage::StampedOutput(int row)
{
    std::string output = m_list.GetItemText(row, 2);
    if (!output.empty() && !platform::fileExists(output))
        output.clear();   // an error line of the last run, or a file gone since
    return output;
}

// One selected row with an existing output is enough for 1; the menu uses this to enable "View
// Stamped PDF".
int CFileListPage::HasStampedSelection()
{
    if (m_list.GetItemCount() == 0)
        return 0;
    for (int r = m_list.GetNextItem(-1, ui::LVNI_SELECTED); r != -1; r = m_list.GetNextItem(r, ui::LVNI_SELECTED))
        if (!StampedOutput(r).empty())
            return 1;
    return 0;
}

void CFileListPage::ViewStamped()
{
    for (int r = m_list.GetNextItem(-1, ui::LVNI_SELECTED); r != -1; r = m_list.GetNextItem(r, ui::LVNI_SELECTED))
        if (const std::string output = StampedOutput(r); !output.empty())
            platform::shellOpen(output);
}

void CFileListPage::OnRClickList(const ui::ListNotifyInfo& info) { ShowContextMenu(info.point); }

// Builds the menu anew each time, so the grey items reflect the list and selection of this moment.
// The chosen command calls the same methods as the buttons and keys.
void CFileListPage::ShowContextMenu(ui::Point screenPos)
{
    ui::Menu menu;
    menu.AppendMenu(ui::MF_STRING, ID_CTX_ADD_FILES, "&Add Files\tInter")
        .AppendMenu(ui::MF_STRING, ID_CTX_ADD_DIRECTORY, "Add &Direcotry")
        .AppendMenu(ui::MF_STRING, ID_CTX_STAMPING, "&Stamping")
        .AppendMenu(ui::MF_STRING, ID_PREVIEW, "&Preview PDF File")
        .AppendMenu(ui::MF_SEPARATOR)
        .AppendMenu(ui::MF_STRING, ID_VIEW_ORIGINAL, "&View Original PDF\tEnter")
        .AppendMenu(ui::MF_STRING, ID_VIEW_STAMPED, "View &Stamped PDF")
        .AppendMenu(ui::MF_SEPARATOR)
        .AppendMenu(ui::MF_STRING, ID_MOVE_UP, "Move &Up\tCTRL+O")
        .AppendMenu(ui::MF_STRING, ID_MOVE_DOWN, "Move &Down\tCTRL+P")
        .AppendMenu(ui::MF_SEPARATOR)
        .AppendMenu(ui::MF_STRING, ID_DELETE_SELECTED, "D&elete Selected Items\tDEL")
        .AppendMenu(ui::MF_STRING, ID_CLEAR_ALL, "&Clear All Items");
    const unsigned grey = ui::MF_GRAYED | ui::MF_DISABLED;
    const bool empty = m_list.GetItemCount() == 0;
    const bool none = m_list.GetSelectedCount() == 0;
    // Stamping and clearing work on the whole list and need a row; the commands in the next group
    // work on the selection and need a selected one.
    for (int id : {ID_CTX_STAMPING, ID_CLEAR_ALL})
        if (empty)
            menu.EnableMenuItem(id, grey);
    for (int id : {ID_PREVIEW, ID_VIEW_ORIGINAL, ID_MOVE_UP, ID_MOVE_DOWN, ID_DELETE_SELECTED})
        if (none)
            menu.EnableMenuItem(id, grey);
    if (!HasStampedSelection())
        menu.EnableMenuItem(ID_VIEW_STAMPED, grey);

    // The call returns the chosen id, and a menu closed without a choice falls through to the
    // default.
    switch (ui::TrackPopupMenu(this, menu, ui::Point{screenPos.x + 1, screenPos.y + 1})) {
    case ID_CTX_ADD_FILES: AddFiles(); break;
    case ID_CTX_ADD_DIRECTORY: AddDirectories(); break;
    case ID_CTX_STAMPING: ToggleStamping(0); break;
    case ID_PREVIEW: ToggleStamping(1); break;
    case ID_VIEW_ORIGINAL: ViewOriginal(); break;
    case ID_VIEW_STAMPED: ViewStamped(); break;
    case ID_DELETE_SELECTED: DeleteSelected(); break;
    case ID_CLEAR_ALL: ClearAll(); break;
    case ID_MOVE_UP: MoveUp(); break;
    case ID_MOVE_DOWN: MoveDown(); break;
    default: break;
    }
}

bool CFileListPage::PreTranslateMessage(const ui::Msg& msg)
{
    // Every key for the page or one of its controls comes to the page.
    if (msg.type == ui::Msg::KeyDown) {
        // The key counts as handled whether or not OnKeyDown has a use for it, so no control sees
        // it afterwards. A key that a control needs must be passed on there.
        SendKeyDown(msg.key, msg.modifiers);
        return true;
    }
    return false;
}

// The page's single place for keyboard commands. Letters act with Ctrl held and are otherwise
// dropped.
void CFileListPage::OnKeyDown(unsigned key, unsigned modifiers)
{
    const bool ctrl = (modifiers & ui::MOD_CONTROL) != 0;
    switch (key) {
    case ui::VK_RETURN: ViewOriginal(); break;
    // Escape closes the main window, whichever control of the page has the
    // focus.
    case ui::VK_ESCAPE:
        if (CStampDlg* dlg = MainDialog())
            dlg->dispatchCancel();
        break;
    case ui::VK_PRIOR:
    case ui::VK_NEXT:
    case ui::VK_LEFT:
    case ui::VK_UP:
    case ui::VK_RIGHT:
    // PreTranslateMessage has taken these keys away from the list, so they are sent to its window
    // directly; without this the selection could not be moved by keyboard.
    case ui::VK_DOWN: m_list.GetWnd().SendKeyDown(key, modifiers); break;
    case ui::VK_INSERT: AddFiles(); break;
    case ui::VK_DELETE: DeleteSelected(); break;
    case 'A':
        if (ctrl)
            m_list.SetItemState(-1, ui::LVIS_SELECTED, ui::LVIS_SELECTED);
        break;
    case 'O':
        if (ctrl)
            MoveUp();
        break;
    case 'P':
        if (ctrl)
            MoveDown();
        break;
    default: break;
    }
}

void CFileListPage::OnItemChangedList(const ui::ListNotifyInfo& info)
{
    // Acts when a row goes from unselected to selected and ignores other changes, such as a moved
    // focus.
    if ((info.newState & ui::LVIS_SELECTED) && !(info.oldState & ui::LVIS_SELECTED))
        UpdateButtons();
}

// Starts a run or, when called during one, asks whether to end it. The second call comes from
// inside the first, through the messages that ShowProgress pumps. Answering yes just clears the
// flag; RunStamping sees it before the next file and returns.
void CFileListPage::ToggleStamping(int preview)
{
    if (!m_bRunning) {
        // Set around the call and not inside RunStamping, so that each early return there also
        // ends the running state.
        m_bRunning = 1;
        RunStamping(preview);
        m_bRunning = 0;
        return;
    }
    if (ui::AfxMessageBox("Are you sure to end the current conversion?", ui::MB_YESNO | ui::MB_ICONQUESTION, this) ==
        ui::IDYES)
        m_bRunning = 0;
}

std::string CFileListPage::ErrorLogPath() { return GetProgramDirFile("Error.log"); }

// Chooses where the stamped copy goes and asks the user where the save mode calls for it. An empty
// result, from a cancelled question or a temporary file that could not be made, ends the whole run
// and not just this file. runFolder belongs to the caller and carries the picked folder from one
// file to the next.
std::string CFileListPage::MakeOutputPath(const std::string& name, const std::string& folder, int preview,
                                          std::string& runFolder)
{
    // A preview ignores the save mode and writes a temporary file, noted in m_previewFiles so that
    // OnDestroy can delete it.
    if (preview) {
        std::string path = platform::makeTempFile(".pdf");
        if (!path.empty())
            m_previewFiles.push_back(path);
        return path;
    }
    CStampDlg* dlg = MainDialog();
    if (!dlg)
        return {};
    CGlobalPage& global = dlg->m_globalPage;
    const std::string input = platform::joinPath(folder, name);
    std::string output;
    switch (global.SaveMode) {
    case kSaveAsk:
        // The count is that of the whole list: a single listed file gets a save dialog with a free
        // choice of name, several share a folder and keep their own names.
        if (m_list.GetItemCount() == 1) {
            ui::FileRequest request;
            // The dialog names the file it saves: the input's name.
            request.title = "Save the stamped copy of " + name;
            request.fileName = name;
            request.defaultExt = "pdf";
            request.flags = ui::OFN_HIDEREADONLY | ui::OFN_OVERWRITEPROMPT;
            request.filters = ui::ParseFileFilter("PDF file (*.pdf)|*.pdf||");
            if (!ui::GetSaveFileName(this, request, output))
                return {};
        } else {
            // The folder is asked for at the first file and reused after that. Picking "/out"
            // makes runFolder "/out/", so the name can simply be appended, and SavePath offers the
            // same folder next time.
            if (runFolder.empty()) {
                CStartFolderDialog picker(this, IDS_SELECT_FOLDER);
                picker.SetFlags(ui::BIF_RETURNONLYFSDIRS | ui::BIF_STATUSTEXT);
                picker.SetStartFolder(global.SavePath);
                if (!picker.Browse())
                    return {};
                runFolder = picker.GetPath();
                if (runFolder.empty() || runFolder.back() != '/')
                    runFolder += '/';
                global.SavePath = runFolder;
            }
            output = runFolder + name;
        }
        break;
    case kSaveOverwrite:
    case kSaveBackup:
        // Both modes write onto the input itself, so the question about overwriting below is
        // skipped. StampFile tells them apart when it decides on a backup.
        return input;
    case kSaveToFolder:
        output = platform::joinPath(global.SavePath, name);
        break;
    default:
        return {};
    }
    // An output that an earlier file of this run has, or that is another
    // input of it, is refused when the file comes to be stamped, without a
    // question.
    if (platform::fileExists(output) && RunOutputOwner(output).empty() && RunInputAt(output, input).empty() &&
        ui::MessageBoxNative(this, output + " existed.\nAre you sure to overwrite it?", "Pelorin",
                             ui::MB_OKCANCEL | ui::MB_ICONWARNING) == ui::IDCANCEL)
        return {};
    return output;
}

// Names the input whose output already went to this place in the current run, or "" if the place
// is free.
std::string CFileListPage::RunOutputOwner(const std::string& output) const
{
    if (const auto at = m_runOutputs.find(RealPath(output)); at != m_runOutputs.end())
        return at->second;
    // The path lookup misses a file reached under a different name, such as a second hard link;
    // the file id finds it. An output that does not exist yet has no id, and the path alone
    // decides.
    platform::FileId id;
    if (platform::fileId(output, id))
        if (const auto at = m_runOutputIds.find(id); at != m_runOutputIds.end())
            return at->second;
    return {};
}

// Names another input of this run that sits where the output would go. A file's own input does not
// count, as overwriting it is what the in-place modes do.
std::string CFileListPage::RunInputAt(const std::string& output, const std::string& input) const
{
    const std::string own = RealPath(input);
    const auto at = m_runInputFiles.find(OutputEntry(output));
    return at != m_runInputFiles.end() && at->first != own ? at->second : std::string();
}

// Called after a successful stamping, when the output exists and its file id can be read. emplace
// keeps the first owner if the place is already recorded.
void CFileListPage::TakeRunOutput(const std::string& output, const std::string& input)
{
    m_runOutputs.emplace(RealPath(output), input);
    platform::FileId id;
    if (platform::fileId(output, id))
        m_runOutputIds.emplace(id, input);
}

// Sets the progress values and then lets waiting messages through, which is when a click on
// Stamping can reach ToggleStamping. Code after a call must expect the list to be sorted or
// m_bRunning to be cleared.
void CFileListPage::ShowProgress(const std::string& from, const std::string& to, int percent, int row)
{
    // While files go by faster than the eye follows, what the run changes
    // (the progress bar, the From and To texts, the list's rows) is painted
    // at most every kProgressPaintMs, all at once after the values are set;
    // the values are set every time, and the reset at the end (row -1) is
    // painted at once.  The rest of the window is painted as it changes.
    constexpr std::uint64_t kProgressPaintMs = 40;
    const std::uint64_t now = platform::tickCountMs();
    const bool paint = row < 0 || now - m_lastProgressPaint >= kProgressPaintMs;
    CStampDlg* dlg = MainDialog();
    // Turns redrawing off or on for the run's controls together. If this call does not paint, they
    // stay off until a later one does, so a run has to end with a row of -1.
    auto hold = [this, dlg](bool held) {
        if (dlg)
            for (const int id : {IDC_PROGRESS, IDC_FROM_TEXT, IDC_TO_TEXT})
                dlg->GetDlgItem(id).SetRedraw(!held);
        m_list.SetRedraw(!held);
    };
    hold(true);
    if (dlg) {
        dlg->GetDlgItem(IDC_PROGRESS).SetPos(percent);
        dlg->SetDlgItemText(IDC_FROM_TEXT, from);
        dlg->SetDlgItemText(IDC_TO_TEXT, to);
    }
    if (row >= 0 && row < m_list.GetItemCount())
        m_list.EnsureVisible(row, true);
    UpdateButtons();
    // For example, with the last paint at 1000 ms, a call at 1030 sets its values unseen and one
    // at 1040 paints them.
    if (paint) {
        hold(false);
        m_lastProgressPaint = now;
    }
    // Comes last, so messages are handled with the new values already in place.
    ui::PumpMessages();
}

// A preview is opened regardless of the AutoView setting; a normal run opens its files when
// AutoView is 1.
void CFileListPage::ViewAfterStamp(const std::string& path, int preview)
{
    CStampDlg* dlg = MainDialog();
    if (!path.empty() && (preview == 1 || (dlg && dlg->m_globalPage.AutoView == 1)))
        platform::shellOpen(path);
}

void CFileListPage::AppendErrorLog(const std::string& entry)
{
    // Each entry is added at the log's end; what is there stays as it is.
    if (platform::appendToLog(ErrorLogPath(), entry, platform::Naming::Program))
        m_errorLogWritten = true;
}

// Logs each error line, even for a file that succeeded, and fills the Output cell. A result of 1
// or more shows the output path, which StampedOutput later reads back. A lower one shows the first
// error, or a text made from the result code when there is none.
void CFileListPage::ShowOutcome(const StampOutcome& outcome, const std::string& input, const std::string& output,
                                int row)
{
    for (const std::string& line : outcome.errors)
        AppendErrorLog(FormatErrorEntry(line, input, output));
    const std::string cell = outcome.result >= 1 ? output
                             : CellText(outcome.errors.empty() ? OpenErrorLine(outcome.result) : outcome.errors.front());
    // The row is negative when the file can no longer be found in the list; the log entries are
    // written all the same.
    if (row >= 0)
        m_list.SetItemText(row, 2, cell);
}

// Stamps one file and returns the engine's result, where 1 or more means success. The cell and the
// log are updated before the viewer opens.
int CFileListPage::StampFile(const std::string& input, const std::string& output, const StampPageRange& range,
                             const std::vector<StampRecord>& stamps, int preview, int row)
{
    CStampDlg* dlg = MainDialog();
    // Nothing is stamped in place without its ".bak"; the engine's open
    // comes first, so that a file it refuses gets none.
    const bool backup = !preview && dlg && dlg->m_globalPage.SaveMode == kSaveBackup;
    // The ids of all inputs of the run go along, so the call can also compare the output against
    // them.
    const StampOutcome outcome = StampOneFile(stamps, range, input, output, backup, m_runInputIds);
    ShowOutcome(outcome, input, output, row);
    if (outcome.result >= 1)
        ViewAfterStamp(output, preview);
    return outcome.result;
}

// Checks what could spoil the whole run, takes a copy of the rows, records the inputs and then
// stamps file by file. It returns early if a check fails, a question is cancelled or m_bRunning is
// cleared. Files finished by then keep their outputs.
void CFileListPage::RunStamping(int preview)
{
    const int count = m_list.GetItemCount();
    CStampDlg* dlg = MainDialog();
    if (count == 0 || !dlg)
        return;
    // The log and the records of outputs and inputs belong to a single run. Left over, they would
    // refuse outputs because of files stamped earlier.
    platform::deleteFile(ErrorLogPath());
    m_errorLogWritten = false;
    m_runOutputs.clear();
    m_runOutputIds.clear();
    m_runInputFiles.clear();
    m_runInputIds.clear();
    const std::vector<StampRecord> stamps =
        CollectRunStamps(dlg->m_textPage.Stamps, dlg->m_imagePage.Stamps, dlg->m_linePage.Stamps);
    if (stamps.empty()) {
        ui::AfxMessageBox("Please add some stamps before you stamp your PDF files!", ui::MB_ICONERROR, this);
        return;
    }
    const StampPageRange range = dlg->m_globalPage.StampPageRange;
    ZentSetOption(0, ZentOptBatesStart, 0, 0, nullptr, nullptr);

    // The rows as they are now: the run works from these whatever happens to
    // the list while it runs (the list refuses changes meanwhile).  A row is
    // followed by its data, so that a sort during the run still fills the
    // Output cell of the file stamped.
    struct Row {
        std::uintptr_t data;
        std::string name, folder;
        int index;   // where the row was when the run started
    };
    // Where the row is now: where it was, unless the list was sorted since.
    auto rowNow = [this](const Row& row) {
        // The starting index is tried first, so an unsorted list costs one comparison; after a
        // sort the rows are searched. -1 means the row is gone.
        if (row.index < m_list.GetItemCount() && m_list.GetItemData(row.index) == row.data)
            return row.index;
        for (int r = 0; r < m_list.GetItemCount(); ++r)
            if (m_list.GetItemData(r) == row.data)
                return r;
        return -1;
    };
    std::vector<Row> rows;
    // A normal run takes all rows, a preview the selected ones.
    for (int r = 0; r < count; ++r)
        if (!preview || (m_list.GetItemState(r, ui::LVIS_SELECTED) & ui::LVIS_SELECTED))
            rows.push_back({m_list.GetItemData(r), m_list.GetItemText(r, 0), m_list.GetItemText(r, 1), r});
    // An empty selection is possible for a preview alone, since an empty list has already returned
    // above.
    if (preview && rows.empty()) {
        ui::AfxMessageBox("Please select some PDF files before you preview them!", ui::MB_ICONERROR, this);
        return;
    }
    // An image stamp whose file is gone would leave every file without it.
    if (const std::vector<std::string> unreadable = UnreadableStampImages(stamps); !unreadable.empty()) {
        std::string text = "The image file of an image stamp cannot be read:\n";
        for (const std::string& path : unreadable)
            text += path + "\n";
        text += "Please choose the image again or delete the stamp.";
        ui::MessageBoxNative(this, text, ui::AfxGetAppTitle(), ui::MB_ICONERROR);
        return;
    }
    // A save folder that is not there is named before the first file fails
    // for it.
    if (!preview && dlg->m_globalPage.SaveMode == kSaveToFolder)
        if (const std::string why =
                MissingFolderText(platform::dirName(platform::joinPath(dlg->m_globalPage.SavePath, "x")));
            !why.empty())
            ui::MessageBoxNative(this,
                                 "The stamped files cannot be saved into the save folder: " + why +
                                     ".\nEvery file of this run fails; please choose an existing folder on the "
                                     "Global page.",
                                 ui::AfxGetAppTitle(), ui::MB_OK | ui::MB_ICONWARNING);
    // No output of this run is written over one of its inputs.
    for (const Row& row : rows) {
        const std::string input = platform::joinPath(row.folder, row.name);
        // The inputs have to be recorded before the first file is stamped; otherwise an early
        // output could land on an input that comes later in the list. The real path is the key
        // that RunInputAt looks up.
        m_runInputFiles.emplace(RealPath(input), input);
        if (platform::FileId id; platform::fileId(input, id))
            m_runInputIds.push_back(id);
    }
    // The rows this run walks show no output of an earlier run.
    for (const Row& row : rows)
        if (const int r = rowNow(row); r >= 0 && !m_list.GetItemText(r, 2).empty())
            m_list.SetItemText(r, 2, "");
    std::string runFolder;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The flag is read between files, so a stop lets the file in progress finish. The reset
        // call clears the texts and turns painting back on.
        if (!m_bRunning) {
            ShowProgress("", "", 0, -1);
            return;
        }
        const Row& row = rows[i];
        const std::string input = platform::joinPath(row.folder, row.name);
        const std::string output = MakeOutputPath(row.name, row.folder, preview, runFolder);
        // A cancelled dialog stops here, and the remaining rows keep their empty Output cells.
        if (output.empty()) {
            ShowProgress("", "", 0, -1);
            return;
        }
        // Looked up after MakeOutputPath, whose dialogs handle messages and so leave time for a
        // sort.
        const int now = rowNow(row);
        const int position = preview ? now : static_cast<int>(i);
        // The second file of four shows (1 + 1) * 100 / 4 = 50. A preview counts by the row's
        // place in the whole list instead, so previewing just the third row of four shows 75.
        ShowProgress(input, output, (position + 1) * 100 / count, now);
        // Two files of one run never write one output (the later one is
        // refused), and no file is written over another input of the run.
        std::string refusal;
        // A preview skips these checks, as its output is a temporary file of its own.
        if (!preview) {
            if (const std::string owner = RunOutputOwner(output); !owner.empty())
                refusal = SharedOutputLine(owner);
            else if (const std::string other = RunInputAt(output, input); !other.empty())
                refusal = InputOutputLine(other);
        }
        if (!refusal.empty()) {
            StampOutcome refused;
            // A refusal takes the same path as a failed stamping, so it appears in the cell and
            // the log, and the run goes on with the next file.
            refused.result = -1;
            refused.errors.push_back(refusal);
            ShowOutcome(refused, input, output, rowNow(row));
            continue;
        }
        // An output is the file's only once the file wrote it.
        if (StampFile(input, output, range, stamps, preview, rowNow(row)) >= 1 && !preview)
            TakeRunOutput(output, input);
    }
    // Row -1 forces a paint, which releases the controls that ShowProgress may still be holding
    // back.
    ShowProgress("", "", 0, -1);
    // The log is opened only when a file failed.
    if (m_errorLogWritten)
        platform::shellOpen(ErrorLogPath());
}

// To be called after each change in the number of rows: Stamping is enabled while the list has at
// least one, and the main window's menu is brought into line.
void CFileListPage::UpdateButtons()
{
    GetDlgItem(IDC_STAMPING).EnableWindow(m_list.GetItemCount() > 0);
    if (CStampDlg* dlg = MainDialog())
        dlg->UpdateMenuState();
}
