#pragma once
// The main dialog, created modeless in a fresh per-user folder, with every
// modal dialog scripted.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/resource.h"
#include "app/stamp_dlg.h"
#include "app_test_support.h"
#include "stamp_test_support.h"

namespace app_test {

class MainDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        stamp_test::ensureApplication();
        dlg = std::make_unique<CStampDlg>();
        ASSERT_TRUE(dlg->Create());
    }
    void TearDown() override
    {
        dlg->DestroyWindow();
        dlg.reset();
    }

    CFileListPage& page() { return dlg->m_fileListPage; }
    CFileListCtrl& list() { return dlg->m_fileListPage.List(); }

    // A file of that many bytes under the test folder (folders made as needed).
    std::string makeFile(const std::string& relative, std::size_t bytes = 10)
    {
        const std::string path = files.file(relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        stamp_test::writeText(path, std::string(bytes, 'x'));
        return path;
    }
    // Adds files as a drop does.
    void addFiles(const std::vector<std::string>& paths) { dlg->m_fileListPage.AddRows(paths); page().UpdateButtons(); }
    std::vector<std::string> column(int c)
    {
        std::vector<std::string> out;
        for (int r = 0; r < list().GetItemCount(); ++r)
            out.push_back(list().GetItemText(r, c));
        return out;
    }
    std::vector<int> selectedRows()
    {
        std::vector<int> out;
        for (int r = list().GetNextItem(-1, ui::LVNI_SELECTED); r != -1; r = list().GetNextItem(r, ui::LVNI_SELECTED))
            out.push_back(r);
        return out;
    }
    bool greyed(int id) { return (dlg->GetMenu()->GetMenuState(id) & ui::MF_GRAYED) != 0; }

    stamp_test::TempDir home;
    stamp_test::ScopedHome scopedHome{home.path()};
    stamp_test::TempDir files;
    StrictModal modal;
    std::unique_ptr<CStampDlg> dlg;
};

} // namespace app_test
