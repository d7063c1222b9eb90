// The folder pickers: start folder, status texts and cancelling.
#include <gtest/gtest.h>

#include "app/folder_picker.h"
#include "app/resource.h"
#include "app_test_support.h"

TEST(FolderPicker, ShowsTheStartFolderThenEachSelectionAndReturnsTheChoice)
{
    app_test::StrictModal modal;
    CStartFolderDialog dlg(nullptr, IDS_SELECT_FOLDER);
    dlg.SetFlags(ui::BIF_RETURNONLYFSDIRS | ui::BIF_STATUSTEXT);
    dlg.SetStartFolder("/srv/start");
    modal.Folder("/srv/chosen", {"/srv/a", "", "/srv/b"}, [](const ui::ModalRequest& r) {
        EXPECT_EQ(r.folder.title, "Please select a folder,");
        EXPECT_EQ(r.folder.flags, unsigned(ui::BIF_RETURNONLYFSDIRS | ui::BIF_STATUSTEXT));
    });
    ASSERT_TRUE(dlg.Browse());
    EXPECT_EQ(dlg.GetPath(), "/srv/chosen");
    EXPECT_FALSE(dlg.IsOpen());
    const ui::ModalCall& call = modal.Calls().at(0);
    EXPECT_EQ(call.selections, (std::vector<std::string>{"/srv/start"}));
    EXPECT_EQ(call.statusTexts, (std::vector<std::string>{"/srv/start", "/srv/a", "", "/srv/b"}));

    // Cancelling answers false and keeps the earlier result.
    modal.Cancel(ui::ModalKind::Folder);
    EXPECT_FALSE(dlg.Browse());
    EXPECT_EQ(dlg.GetPath(), "/srv/chosen");
}

namespace {
// Tries to change the flags while the browser is open.
class FlagChanger : public CFolderDialog {
public:
    FlagChanger() : CFolderDialog(nullptr, "", 0) {}
protected:
    void OnInitialized() override { SetFlags(0x40); }
};
} // namespace

TEST(FolderPicker, FlagsStayWhileTheBrowserIsOpen)
{
    app_test::StrictModal modal;
    FlagChanger dlg;
    dlg.SetFlags(ui::BIF_RETURNONLYFSDIRS);
    EXPECT_EQ(dlg.GetTitle(), "") << "no title without a string id";
    modal.Folder("/x");
    dlg.Browse();
    EXPECT_EQ(dlg.GetFlags(), unsigned(ui::BIF_RETURNONLYFSDIRS));
}
