#pragma once
// Every modal interaction of the program goes through one interface:
// message boxes, file open and save dialogs, the folder browser, the colour
// and font choosers, pop-up menus and modal dialogs.  The program installs
// the Qt host (the default); a test installs a ScriptedModal, which answers
// from a script, records every call and reports a call it has no answer for.
//
// Texts in requests are UTF-8 (converted from the program's Windows-1252
// texts by the helpers below); paths are native file-system paths.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/menu.h"
#include "platform/ui/types.h"

namespace ui {

class Dialog;

enum class ModalKind { MessageBox, FileOpen, FileSave, Folder, Color, Font, PopupMenu, Dialog };
const char* ModalKindName(ModalKind kind);

// Open and save dialog flags.
enum : unsigned {
    OFN_READONLY = 0x00000001,
    OFN_OVERWRITEPROMPT = 0x00000002,
    OFN_HIDEREADONLY = 0x00000004,
    OFN_PATHMUSTEXIST = 0x00000800,
    OFN_FILEMUSTEXIST = 0x00001000,
    OFN_ALLOWMULTISELECT = 0x00000200,
    OFN_EXPLORER = 0x00080000,
};
// Folder browser flags.
enum : unsigned {
    BIF_RETURNONLYFSDIRS = 0x0001,
    BIF_STATUSTEXT = 0x0004,
};

struct FileFilter {
    std::string description;   // "PDF Files(*.pdf)"
    std::string patterns;      // "*.pdf" or "*.jpg;*.jpeg"
};
// Splits a filter written as "description|patterns|description|patterns||".
std::vector<FileFilter> ParseFileFilter(std::string_view filter);

struct FileRequest {
    std::string title;          // empty: the default title
    std::string initialDir;     // native path; may be empty
    std::string fileName;       // initial file name ("*.spf" and the like)
    std::string defaultExt;     // without the dot
    std::vector<FileFilter> filters;
    unsigned flags = 0;         // OFN_*
};

// The folder browser while it is open: what the program may ask of it.
class FolderBrowserWindow {
public:
    virtual ~FolderBrowserWindow() = default;
    virtual void SetSelection(const std::string& path) = 0;
    virtual void SetStatusText(const std::string& text) = 0;
};

struct FolderRequest {
    std::string title;
    unsigned flags = 0;         // BIF_*
    // Called once right after the browser opens.
    std::function<void(FolderBrowserWindow&)> onInitialized;
    // Called when the selection moves; path is empty for an item that has no
    // file-system path.
    std::function<void(FolderBrowserWindow&, const std::string& path)> onSelChanged;
};

struct FontChoice {
    std::string faceName;       // UTF-8
    int height = 0;             // character height in pixels (may be negative, as given)
    int weight = 400;           // 400 normal, 700 bold
    bool italic = false;
};

struct ModalRequest {
    ModalKind kind = ModalKind::MessageBox;
    Dialog* owner = nullptr;
    // MessageBox
    std::string text;
    std::string caption;
    unsigned style = 0;         // MB_*
    // FileOpen, FileSave
    FileRequest file;
    // Folder
    FolderRequest folder;
    // Color
    COLORREF color = 0;
    bool fullOpen = false;
    // Font
    FontChoice font;
    // PopupMenu: the menu shown and its screen position
    Menu menu;
    Point pos;
    // Dialog: the modal dialog, created and initialised, about to run
    Dialog* dialog = nullptr;
};

struct ModalAnswer {
    // MessageBox: the button (IDYES, IDNO, IDOK, IDCANCEL); Dialog: its end
    // code; PopupMenu: the chosen command, 0 for none; file, folder, colour
    // and font choosers: IDOK or IDCANCEL.
    int result = IDCANCEL;
    std::vector<std::string> paths;   // file choosers: the chosen files; Folder: [0] the folder
    COLORREF color = 0;
    FontChoice font;
};

class ModalHost {
public:
    virtual ~ModalHost() = default;
    virtual ModalAnswer Run(ModalRequest& request) = 0;
};

// The host in force; the Qt host unless a test installed another.
ModalHost& CurrentModalHost();
// Installs a host (nullptr restores the Qt host); returns the previous one.
ModalHost* SetModalHost(ModalHost* host);

// ---- The program's calls (texts in Windows-1252 unless said otherwise) ----

// The application's title, the caption of its message boxes.
const std::string& AfxGetAppTitle();
void AfxSetAppTitle(std::string_view titleAnsi);

int MessageBox(Dialog* owner, std::string_view textAnsi, std::string_view captionAnsi, unsigned style);
// A message box with the application's title as caption.
int AfxMessageBox(std::string_view textAnsi, unsigned style = MB_OK, Dialog* owner = nullptr);
// The same with a text that holds native (UTF-8) bytes, such as a path.
int MessageBoxNative(Dialog* owner, std::string_view textUtf8, std::string_view captionAnsi, unsigned style);

// Open dialog; true with at least one path when the user chose.
bool GetOpenFileNames(Dialog* owner, const FileRequest& request, std::vector<std::string>& paths);
bool GetOpenFileName(Dialog* owner, const FileRequest& request, std::string& path);
bool GetSaveFileName(Dialog* owner, const FileRequest& request, std::string& path);
bool BrowseForFolder(Dialog* owner, const FolderRequest& request, std::string& path);
bool ChooseColor(Dialog* owner, COLORREF initial, bool fullOpen, COLORREF& chosen);
bool ChooseFont(Dialog* owner, const FontChoice& initial, FontChoice& chosen);
// Shows a pop-up menu at a screen position; the chosen command or 0.
int TrackPopupMenu(Dialog* owner, const Menu& menu, Point screenPos);

// ---- Scripted answers for tests ----

struct ModalCall {
    ModalRequest request;                    // copy of what was asked (callbacks cleared)
    std::vector<std::string> statusTexts;    // Folder: every status text set while open
    std::vector<std::string> selections;     // Folder: every SetSelection path
};

class ScriptedModal : public ModalHost {
public:
    // Installs itself; the destructor puts the previous host back.
    ScriptedModal();
    ~ScriptedModal() override;
    ScriptedModal(const ScriptedModal&) = delete;
    ScriptedModal& operator=(const ScriptedModal&) = delete;

    using Check = std::function<void(const ModalRequest&)>;

    // Queues the answer to the next call of that kind; check, when given,
    // sees the request first.  Calls must come in the order of the script.
    ScriptedModal& Expect(ModalKind kind, ModalAnswer answer, Check check = {});
    ScriptedModal& MessageBoxAnswer(int button, Check check = {});
    ScriptedModal& OpenFiles(std::vector<std::string> paths, Check check = {});
    ScriptedModal& SaveFile(std::string path, Check check = {});
    // Folder: the browser moves its selection through selChanges (each path,
    // "" for an item without a file-system path) before the answer.
    ScriptedModal& Folder(std::string path, std::vector<std::string> selChanges = {}, Check check = {});
    ScriptedModal& Color(COLORREF color, Check check = {});
    ScriptedModal& Font(FontChoice font, Check check = {});
    ScriptedModal& Popup(int command, Check check = {});
    // A modal dialog: script runs with the dialog (created, initialised) and
    // returns its end code.
    ScriptedModal& RunDialog(std::function<int(Dialog&)> script, Check check = {});
    // The chooser of that kind is cancelled (folder: selChanges still run).
    ScriptedModal& Cancel(ModalKind kind, Check check = {});

    ModalAnswer Run(ModalRequest& request) override;

    const std::vector<ModalCall>& Calls() const { return calls_; }
    // Calls that had no scripted answer, or whose kind was not the one the
    // script expected next, each described in one line.
    const std::vector<std::string>& Failures() const { return failures_; }
    std::size_t Pending() const { return script_.size() - next_; }
    // Called at once for each failure (tests report it to their framework).
    std::function<void(const std::string&)> onFailure;

private:
    struct Step {
        ModalKind kind;
        ModalAnswer answer;
        Check check;
        std::vector<std::string> selChanges;
        std::function<int(Dialog&)> dialogScript;
    };
    ScriptedModal& push(Step step);
    std::vector<Step> script_;
    std::size_t next_ = 0;
    std::vector<ModalCall> calls_;
    std::vector<std::string> failures_;
    ModalHost* previous_ = nullptr;
};

} // namespace ui
