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

#include <filesystem>

#include "folder_keys.h"
#include "stamp_test_support.h"

// The folder typed into the real browser's Directory field is the answer,
// round after round: with Enter, the accept button, a pick from the
// completion list, a completion by Tab, and a trailing slash; and when the
// window loses the keyboard while the path is typed, so that the list
// still has the shown folder selected from the text typed before.
TEST(FolderPicker, TheTypedFolderIsTheOneChosen)
{
    stamp_test::ensureApplication();
    stamp_test::TempDir dir;
    // A folder of 34 entries, so that the completion list pops up under the
    // Directory field as the user types.
    for (int i = 0; i < 30; ++i)
        std::filesystem::create_directory(dir.file("sub" + std::to_string(i)));
    for (int i = 0; i < 4; ++i)
        stamp_test::writeText(dir.file("file" + std::to_string(i) + ".pdf"), "x");
    int popups = 0;
    for (int round = 0; round < 16; ++round) {
        const std::string target = dir.file("sub" + std::to_string((round * 2 + 1) % 30));
        const auto finish = static_cast<app_test::FolderKeys::Finish>(round % 4);
        CStartFolderDialog dlg(nullptr, IDS_SELECT_FOLDER);
        dlg.SetFlags(ui::BIF_RETURNONLYFSDIRS | ui::BIF_STATUSTEXT);
        dlg.SetStartFolder(round % 2 ? dir.path() + "/" : dir.path());
        app_test::FolderKeys keys(round >= 6 ? target + "/" : target, finish,
                                  round == 0 ? stamp_test::screenshotDir() + "/folder-picker.png" : "");
        if (round >= 12)
            keys.LeaveTheWindowMidway();
        const bool chosen = dlg.Browse();
        EXPECT_TRUE(keys.result().dialogSeen);
        EXPECT_FALSE(keys.result().stillOpen) << "round " << round;
        popups += keys.result().popupSeen;
        EXPECT_TRUE(chosen) << "round " << round;
        EXPECT_EQ(dlg.GetPath(), target) << "round " << round << (keys.result().popupSeen ? " (completion shown)" : "");
    }
    EXPECT_GT(popups, 0) << "the completion list came up in no round";
}
