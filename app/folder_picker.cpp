/*
 * Runs the folder browser through two callbacks that publish the live browser window in m_browser,
 * so that a derived dialog can select a folder or set the status text while the window is up.
 * Browse drops that pointer when the call comes back, and a browse without a choice leaves the
 * earlier path in place.
 */
#include "app/folder_picker.h"

#include "app/resource.h"

CFolderDialog::CFolderDialog(ui::Dialog* owner, [[maybe_unused]] const std::string& root, int titleId)
    : m_owner(owner)
{
    if (titleId > 0)
        m_title = LoadAppString(titleId);
}

CFolderDialog::~CFolderDialog() = default;

void CFolderDialog::SetFlags(unsigned flags)
{
    if (!IsOpen())
        m_flags = flags;
}

bool CFolderDialog::Browse()
{
    ui::FolderRequest request;
    request.title = ui::ToDisplay(m_title, ui::TextCodec::Ansi);
    request.flags = m_flags;
    request.onInitialized = [this](ui::FolderBrowserWindow& w) {
        m_browser = &w;
        OnInitialized();
    };
    request.onSelChanged = [this](ui::FolderBrowserWindow& w, const std::string& path) {
        m_browser = &w;
        OnSelChanged(path);
    };
    std::string chosen;
    const bool ok = ui::BrowseForFolder(m_owner, request, chosen);
    // From here IsOpen is false: SetFlags takes effect again, and SetSelection and SetStatusText
    // do nothing instead of reaching a closed window.
    m_browser = nullptr;
    if (ok)
        m_path = chosen;
    return ok;
}

void CFolderDialog::SetSelection(const std::string& path)
{
    if (m_browser)
        m_browser->SetSelection(path);
}

void CFolderDialog::SetStatusText(const std::string& text)
{
    if (m_browser)
        m_browser->SetStatusText(text);
}

CStartFolderDialog::CStartFolderDialog(ui::Dialog* owner, int titleId) : CFolderDialog(owner, std::string(), titleId) {}

void CStartFolderDialog::OnInitialized()
{
    SetSelection(m_startFolder);
    SetStatusText(m_startFolder);
}

void CStartFolderDialog::OnSelChanged(const std::string& path) { SetStatusText(path); }
