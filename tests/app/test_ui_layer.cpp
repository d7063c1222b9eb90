// The dialog layer: data exchange, user notifications, radio groups, text
// conversion, list rows, menus and the scripted modal host.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "platform/ui/native.h"
#include "platform/ui/edit.h"
#include "platform/ui/list_ctrl.h"
#include "platform/ui/modal.h"
#include "stamp_test_support.h"

namespace {

// Exercises the ui layer on a small sample dialog whose handlers only count, so a test can tell a
// user action from a change made by the program. The fixture creates the dialog while a scripted
// modal host is in place; tests then set fields or controls, move values with UpdateData (false
// towards the controls, true back into the fields) and compare both sides. Two subclasses, of the
// edit and the list control, attach to controls of that dialog to watch characters and row
// deletions. The menu, filter and modal host tests need no dialog.
enum { kEdit = 10, kCombo = 11, kCheck = 12, kButton = 13, kNumber = 14, kPath = 15, kList = 16,
       kA1 = 20, kA2 = 21, kA3 = 22, kB1 = 30, kB2 = 31 };

class SampleDialog : public ui::Dialog {
public:
    SampleDialog() : ui::Dialog(900)
    {
        MapNotify(kEdit, ui::Notify::Change, [this] { ++changes; });
        MapNotify(kCombo, ui::Notify::SelChange, [this] { ++selChanges; });
        MapNotify(kCheck, ui::Notify::Clicked, [this] { ++clicks; });
        MapCommand(kButton, [this] { ++commands; });
    }
    std::string text;
    int choice = -1;
    int checked = 0;
    int number = 0;
    std::string path;
    int groupA = -1;
    int groupB = -1;
    int changes = 0, selChanges = 0, clicks = 0, commands = 0;
    // Grows by one entry per key seen, taken or not; eatKeys is the answer PreTranslateMessage
    // gives.
    std::vector<ui::Msg> keys;
    bool eatKeys = false;

protected:
    void BuildTemplate(ui::DialogTemplate& t) override
    {
        t.caption = "Sample";
        t.width = 400;
        t.height = 300;
        t.Add(ui::ControlKind::Edit, kEdit, "", 10, 10, 100, 20);
        t.Add(ui::ControlKind::ComboList, kCombo, "", 10, 40, 100, 20);
        t.Add(ui::ControlKind::CheckBox, kCheck, "Check", 10, 70, 100, 20);
        t.Add(ui::ControlKind::Button, kButton, "Go", 10, 100, 100, 20);
        t.Add(ui::ControlKind::Edit, kNumber, "", 10, 130, 100, 20);
        // The native codec makes this edit hold UTF-8, while kEdit keeps its default conversion
        // from and to Windows-1252.
        t.Add(ui::ControlKind::Edit, kPath, "", 10, 160, 100, 20).codec = ui::TextCodec::Native;
        t.Add(ui::ControlKind::ListView, kList, "", 200, 10, 190, 100);
        // The group flag opens a radio group that runs until the next flagged button, so kA1 to
        // kA3 form one group and kB1 and kB2 the other.
        t.Add(ui::ControlKind::RadioButton, kA1, "A1", 200, 120, 60, 20).group = true;
        t.Add(ui::ControlKind::RadioButton, kA2, "A2", 200, 140, 60, 20);
        t.Add(ui::ControlKind::RadioButton, kA3, "A3", 200, 160, 60, 20);
        t.Add(ui::ControlKind::RadioButton, kB1, "B1", 300, 120, 60, 20).group = true;
        t.Add(ui::ControlKind::RadioButton, kB2, "B2", 300, 140, 60, 20);
    }
    void DoDataExchange(ui::DataExchange& dx) override
    {
        ui::DDX_Text(dx, kEdit, text);
        ui::DDX_CBIndex(dx, kCombo, choice);
        ui::DDX_Check(dx, kCheck, checked);
        ui::DDX_Text(dx, kNumber, number);
        ui::DDX_Text(dx, kPath, path);
        // Only the first button of a group is named; the int is the zero-based position of the
        // checked button in that group, or -1 for none.
        ui::DDX_Radio(dx, kA1, groupA);
        ui::DDX_Radio(dx, kB1, groupB);
    }
    bool OnInitDialog() override
    {
        // The three items make 0 to 2 valid selections, which the exchange of choice = 2 relies
        // on.
        for (const char* item : {"zero", "one", "two"})
            GetDlgItem(kCombo).AddString(item);
        return ui::Dialog::OnInitDialog();
    }
    bool PreTranslateMessage(const ui::Msg& msg) override
    {
        // Recorded before the answer is given, so a key that is then kept from the control still
        // shows up in keys.
        keys.push_back(msg);
        return eatKeys;
    }
};

class LayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt needs its application object before any widget exists, so this comes ahead of Create.
        stamp_test::ensureApplication();
        modal.onFailure = [](const std::string& line) { ADD_FAILURE() << line; };
        ASSERT_TRUE(dlg.Create());
    }
    // Declared before dlg and therefore destroyed after it: the scripted host is in place for the
    // dialog's whole life.
    ui::ScriptedModal modal;
    SampleDialog dlg;
};

// Reads the Unicode text straight from the Qt widget, past the codec that GetDlgItemText applies.
// The cast gives null for anything but a line edit, so pass edit controls only.
QString widgetText(ui::Wnd w) { return qobject_cast<QLineEdit*>(ui::NativeWidget(w))->text(); }

} // namespace

TEST_F(LayerTest, DataExchangeNeverRunsChangeHandlersButUserActionsDo)
{
    dlg.text = "hello";
    dlg.choice = 2;
    dlg.checked = 1;
    dlg.number = -12;
    dlg.groupA = 1;
    ASSERT_TRUE(dlg.UpdateData(false));
    dlg.SetDlgItemText(kEdit, "again");
    dlg.GetDlgItem(kCombo).SetCurSel(1);
    // The counters never go down, so a sum of 0 proves that none of the three handlers ran.
    EXPECT_EQ(dlg.changes + dlg.selChanges + dlg.clicks, 0);
    EXPECT_EQ(dlg.GetDlgItemText(kNumber), "-12");
    EXPECT_EQ(dlg.IsDlgButtonChecked(kA2), 1);

    dlg.GetDlgItem(kEdit).SimulateTyping("typed");
    dlg.GetDlgItem(kCombo).SimulateSelect(0);
    dlg.GetDlgItem(kCheck).SimulateClick();
    dlg.GetDlgItem(kButton).SimulateClick();
    // Typing five characters in one SimulateTyping call counts as a single change.
    EXPECT_EQ(dlg.changes, 1);
    EXPECT_EQ(dlg.selChanges, 1);
    EXPECT_EQ(dlg.clicks, 1);
    EXPECT_EQ(dlg.commands, 1);

    ASSERT_TRUE(dlg.UpdateData(true));
    EXPECT_EQ(dlg.text, "typed");
    EXPECT_EQ(dlg.choice, 0);
    // The exchange had checked the box, so the one click cleared it.
    EXPECT_EQ(dlg.checked, 0);
    // A disabled control does not answer the user.
    dlg.GetDlgItem(kButton).EnableWindow(false);
    dlg.GetDlgItem(kButton).SimulateClick();
    EXPECT_EQ(dlg.commands, 1);
}

TEST_F(LayerTest, AnIntegerFieldThatHoldsNoIntegerStopsTheExchange)
{
    // Blanks around a number are accepted; a trailing letter, an empty text and a number too large
    // for a 32-bit int are refused.
    const struct {
        const char* text;
        bool ok;
        int value;
    } cases[] = {{"42", true, 42}, {" -7 ", true, -7}, {"12x", false, 0}, {"", false, 0}, {"99999999999", false, 0}};
    for (const auto& c : cases) {
        // Without this reset, the -7 of the case before could still stand here when "12x" is
        // refused.
        dlg.number = 0;
        dlg.SetDlgItemText(kNumber, c.text);
        if (!c.ok)
            modal.MessageBoxAnswer(ui::IDOK, [](const ui::ModalRequest& r) { EXPECT_EQ(r.text, "Please enter an integer."); });
        EXPECT_EQ(dlg.UpdateData(true), c.ok) << c.text;
        EXPECT_EQ(dlg.number, c.value) << c.text;
    }
    // An answer is queued for refused texts only, so an empty queue shows that each of the three
    // raised its message box.
    EXPECT_EQ(modal.Pending(), 0u);
}

TEST_F(LayerTest, RadioButtonsClearOnlyTheirOwnGroup)
{
    // B2 is checked first, so that the clicks in group A would clear it if the groups were not
    // kept apart.
    dlg.GetDlgItem(kB2).SimulateClick();
    dlg.GetDlgItem(kA1).SimulateClick();
    dlg.GetDlgItem(kA3).SimulateClick();
    ASSERT_TRUE(dlg.UpdateData(true));
    EXPECT_EQ(dlg.groupA, 2);
    EXPECT_EQ(dlg.groupB, 1);
    EXPECT_EQ(dlg.IsDlgButtonChecked(kA1), 0);

    dlg.groupA = -1;
    dlg.UpdateData(false);
    for (int id : {kA1, kA2, kA3})
        EXPECT_EQ(dlg.IsDlgButtonChecked(id), 0);
    EXPECT_EQ(dlg.IsDlgButtonChecked(kB2), 1);
}

TEST_F(LayerTest, AnsiTextsAreConvertedNativeTextsPassUnchanged)
{
    dlg.SetDlgItemText(kEdit, "caf\xE9 \x80");
    EXPECT_EQ(widgetText(dlg.GetDlgItem(kEdit)), QString::fromUtf8("café €"));
    EXPECT_EQ(dlg.GetDlgItemText(kEdit), "caf\xE9 \x80");
    // What Windows-1252 cannot hold comes back as '?'.
    dlg.GetDlgItem(kEdit).SimulateTyping("");
    // Set through Qt because SetDlgItemText takes Windows-1252 bytes here, which cannot express
    // this character.
    qobject_cast<QLineEdit*>(ui::NativeWidget(dlg.GetDlgItem(kEdit)))->setText(QString::fromUtf8("日"));
    EXPECT_EQ(dlg.GetDlgItemText(kEdit), "?");

    dlg.SetDlgItemText(kPath, "/tmp/caf\xC3\xA9.pdf");
    EXPECT_EQ(widgetText(dlg.GetDlgItem(kPath)), QString::fromUtf8("/tmp/café.pdf"));
    EXPECT_EQ(dlg.GetDlgItemText(kPath), "/tmp/caf\xC3\xA9.pdf");
}

TEST_F(LayerTest, KeysPassPreTranslateMessageWithTheirTarget)
{
    dlg.SimulateKey(kEdit, 'X');
    ASSERT_EQ(dlg.keys.size(), 1u);
    EXPECT_EQ(dlg.keys[0].targetId, kEdit);
    EXPECT_EQ(dlg.keys[0].key, unsigned('X'));
    EXPECT_EQ(widgetText(dlg.GetDlgItem(kEdit)), "x") << "a key not taken reaches the control";

    dlg.eatKeys = true;
    dlg.SimulateKey(kEdit, 'Y');
    EXPECT_EQ(widgetText(dlg.GetDlgItem(kEdit)), "x");
    // eatKeys is still true, yet the key and its modifier are recorded.
    dlg.SimulateKey(kList, ui::VK_DELETE, ui::MOD_CONTROL);
    EXPECT_EQ(dlg.keys.back().key, unsigned(ui::VK_DELETE));
    EXPECT_EQ(dlg.keys.back().modifiers, unsigned(ui::MOD_CONTROL));
}

namespace {
class DigitsOnly : public ui::Edit {
protected:
    void OnChar(char32_t ch) override
    {
        // Codes below 32 must pass too, or backspace (8) would stop working. A character reaches
        // the control only through DefaultChar; leaving the call out drops it.
        if (ch < 32 || (ch >= '0' && ch <= '9'))
            DefaultChar();
        else
            ++refused;
    }
public:
    int refused = 0;
};

class RecordingList : public ui::ListCtrl {
public:
    std::vector<std::uintptr_t> deleted;
protected:
    // Receives the row's item data, which identifies the row even after sorting has changed its
    // index.
    void OnDeleteItem(int, std::uintptr_t data) override { deleted.push_back(data); }
};
} // namespace

TEST_F(LayerTest, AnEditObjectSeesEachTypedCharacterFirst)
{
    DigitsOnly edit;
    ASSERT_TRUE(edit.SubclassDlgItem(kNumber, &dlg));
    dlg.SetDlgItemText(kNumber, "");
    // 4 is kept, a and - are refused, 2 is kept and then removed by the backspace, and 7 follows:
    // "47" with two refusals.
    dlg.GetDlgItem(kNumber).SimulateKeys("4a-2\b7");
    EXPECT_EQ(dlg.GetDlgItemText(kNumber), "47");
    EXPECT_EQ(edit.refused, 2);
}

TEST_F(LayerTest, ListRowsHandTheirDataToTheDeleteHandler)
{
    RecordingList list;
    ASSERT_TRUE(list.SubclassDlgItem(kList, &dlg));
    list.InsertColumn(0, "Name", ui::LVCFMT_LEFT, 80);
    list.InsertColumn(1, "Size", ui::LVCFMT_RIGHT, 80);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(list.InsertItem(i, "row" + std::to_string(i)), i);
        list.SetItemText(i, 1, std::to_string(i * 10));
        list.SetItemData(i, std::uintptr_t(100 + i));
    }
    // Rows run from 0 to 2 and columns from 0 to 1, so both calls are one past the end.
    EXPECT_FALSE(list.SetItemText(3, 0, "none"));
    EXPECT_FALSE(list.SetItemText(0, 2, "no column"));
    // The comparison gets the rows' data, not their texts; b - a puts the largest first, giving
    // 102, 101, 100.
    list.SortItems([](std::uintptr_t a, std::uintptr_t b) { return int(b) - int(a); });
    EXPECT_EQ(list.GetItemText(0, 0), "row2");
    EXPECT_EQ(list.GetItemText(0, 1), "20");

    // Row 1 holds 101 both before and after the sort.
    list.DeleteItem(1);
    EXPECT_EQ(list.deleted, (std::vector<std::uintptr_t>{101}));
    dlg.DestroyWindow();   // the remaining rows go with the window
    EXPECT_EQ(list.deleted.size(), 3u);
    EXPECT_FALSE(list.IsWindow());
}

TEST(LayerMenu, ItemsAreFoundInSubMenusAndKeepTheirPreviousState)
{
    ui::Menu sub;
    sub.AppendMenu(ui::MF_STRING, 7, "Seven").AppendMenu(ui::MF_SEPARATOR).AppendMenu(ui::MF_GRAYED, 8, "Eight");
    ui::Menu bar;
    bar.AppendPopup("File", sub);
    // EnableMenuItem returns the state from before the call, here the grayed state given when the
    // item was appended.
    EXPECT_EQ(bar.EnableMenuItem(8, ui::MF_ENABLED), unsigned(ui::MF_GRAYED));
    EXPECT_EQ(bar.EnableMenuItem(7, ui::MF_GRAYED), unsigned(ui::MF_ENABLED));
    EXPECT_TRUE(bar.GetMenuState(7) & ui::MF_GRAYED);
    EXPECT_EQ(bar.GetMenuState(99), ui::MENU_ITEM_NOT_FOUND);
    EXPECT_EQ(bar.EnableMenuItem(99, ui::MF_GRAYED), ui::MENU_ITEM_NOT_FOUND);
    // The separator counts as an item.
    EXPECT_EQ(bar.GetSubMenu(0).GetMenuItemCount(), 3);
    EXPECT_EQ(bar.GetMenuString(8), "Eight");
}

TEST(LayerModal, FilterTextsSplitIntoPairs)
{
    const auto f = ui::ParseFileFilter("PDF file (*.pdf)|*.pdf|All (*.*)|*.*||");
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].description, "PDF file (*.pdf)");
    EXPECT_EQ(f[1].patterns, "*.*");
    EXPECT_TRUE(ui::ParseFileFilter("").empty());
    // A single closing bar ends the last pair as well as a double one does.
    EXPECT_EQ(ui::ParseFileFilter("pelorin file (*.spf)|*.spf|").size(), 1u);
}

TEST(LayerModal, ScriptedHostRecordsCallsAndReportsWhatWasNotScripted)
{
    ui::ModalHost* before = &ui::CurrentModalHost();
    {
        ui::ScriptedModal modal;
        EXPECT_EQ(&ui::CurrentModalHost(), &modal);
        std::vector<std::string> reported;
        modal.onFailure = [&](const std::string& line) { reported.push_back(line); };
        // Answers are used up in the order they are queued, and each fits only its own kind of
        // dialog.
        modal.MessageBoxAnswer(ui::IDYES).Color(ui::RGB(1, 2, 3));

        EXPECT_EQ(ui::MessageBox(nullptr, "Sure?", "Title", ui::MB_YESNO), ui::IDYES);
        // The colour chooser was expected next: a message box now fails and
        // gets the answer that does nothing.
        EXPECT_EQ(ui::MessageBox(nullptr, "Again?", "Title", ui::MB_YESNO), ui::IDNO);
        ui::COLORREF c = 0;
        // The message box that failed did not use up the queued colour, so it is still there for
        // this call.
        EXPECT_TRUE(ui::ChooseColor(nullptr, 0, true, c));
        EXPECT_EQ(c, ui::RGB(1, 2, 3));
        std::string path = "kept";
        EXPECT_FALSE(ui::GetSaveFileName(nullptr, {}, path)) << "nothing scripted";
        EXPECT_EQ(path, "kept");

        // Calls that failed are recorded too: two message boxes, the colour chooser and the save
        // dialog.
        ASSERT_EQ(modal.Calls().size(), 4u);
        EXPECT_EQ(modal.Calls()[1].request.text, "Again?");
        ASSERT_EQ(modal.Failures().size(), 2u);
        EXPECT_EQ(reported, modal.Failures());
        EXPECT_NE(modal.Failures()[1].find("unscripted"), std::string::npos);
        EXPECT_EQ(modal.Pending(), 0u);
    }
    // Leaving the block destroys the scripted host, which must put the previous one back.
    EXPECT_EQ(&ui::CurrentModalHost(), before);
}
