#pragma once
// The folder browser: CFolderDialog asks the user for a folder; the
// CStartFolderDialog opens it at a given folder and shows the folder under
// the selection as status text.
#include <string>

#include "platform/ui/dialog.h"
#include "platform/ui/modal.h"

class CFolderDialog {
public:
    // titleId > 0 names a string of the string table used as the title.
    // Every use browses from the top of the file system, so root must be
    // empty: the browser has no other root to offer.
    CFolderDialog(ui::Dialog* owner, const std::string& root, int titleId);
    virtual ~CFolderDialog();
    CFolderDialog(const CFolderDialog&) = delete;
    CFolderDialog& operator=(const CFolderDialog&) = delete;

    // Ignored while the browser is open.
    void SetFlags(unsigned flags);
    unsigned GetFlags() const { return m_flags; }
    const std::string& GetTitle() const { return m_title; }
    // Shows the browser; true when a folder was chosen (GetPath).
    bool Browse();
    const std::string& GetPath() const { return m_path; }
    // While the browser is open: select a folder, set the status text.
    void SetSelection(const std::string& path);
    void SetStatusText(const std::string& text);
    bool IsOpen() const { return m_browser != nullptr; }

protected:
    virtual void OnInitialized() {}
    // path is empty for an item that has no file-system path.
    virtual void OnSelChanged(const std::string& path) {}

private:
    ui::Dialog* m_owner;
    std::string m_title;
    unsigned m_flags = 0;
    std::string m_path;
    ui::FolderBrowserWindow* m_browser = nullptr;
};

class CStartFolderDialog : public CFolderDialog {
public:
    CStartFolderDialog(ui::Dialog* owner, int titleId);
    void SetStartFolder(const std::string& path) { m_startFolder = path; }

protected:
    void OnInitialized() override;
    void OnSelChanged(const std::string& path) override;

private:
    std::string m_startFolder;
};
