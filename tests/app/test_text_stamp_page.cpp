// The text stamp page through real clicks and keys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>

#include "app/text_stamp_page.h"
#include "main_dialog_fixture.h"
#include "platform/text.h"
#include "platform/ui/native.h"
#include "tests/toolkit/commands/program_fixture.h"

using app_test::MainDialogTest;

namespace {
class TextPageTest : public MainDialogTest {
protected:
    void SetUp() override
    {
        MainDialogTest::SetUp();
        dlg->ShowWindow(true);
        dlg->GetDlgItem(IDC_TAB).SimulateSelect(1);
    }
    CTextStampPage& page() { return dlg->m_textPage; }
    QWidget* native(int id) { return ui::NativeWidget(page().GetDlgItem(id)); }
    void click(int id) { QTest::mouseClick(native(id), Qt::LeftButton); }
    bool enabled(int id) { return page().GetDlgItem(id).IsWindowEnabled(); }
};
} // namespace

TEST_F(TextPageTest, AddEnablesByFontKindAndEditsTheSelectedText)
{
    const int always[] = {IDC_STAMP_ADD, IDC_TEXT_STRING, IDC_TEXT_LIST, IDC_TEXT_DYNAMIC, IDC_TEXT_DYNAMIC_LABEL};
    for (int id : page().ControlIds()) {
        const bool expected = std::find(std::begin(always), std::end(always), id) != std::end(always);
        EXPECT_EQ(enabled(id), expected) << id;
    }
    EXPECT_EQ(page().GetDlgItemText(IDC_TEXT_STRING), "Text Stamp");

    page().GetDlgItem(IDC_TEXT_DYNAMIC).SimulateSelect(4);
    EXPECT_EQ(page().GetDlgItemText(IDC_TEXT_STRING), "Text Stamp\\P+");
    click(IDC_STAMP_ADD);
    ASSERT_EQ(page().Stamps.size(), 1u);
    EXPECT_EQ(page().Stamps[0].string, "Text Stamp\\P+");
    EXPECT_EQ(page().Stamps[0].color, 0x010101);
    EXPECT_EQ(page().Selected, 0);
    EXPECT_TRUE(enabled(IDC_TEXT_STANDARD_FONT));
    EXPECT_FALSE(enabled(IDC_TEXT_CHOOSE_FONT));
    EXPECT_FALSE(enabled(IDC_LINK_ARGUMENT));

    click(IDC_TEXT_SYSTEM_FONT);
    EXPECT_EQ(page().Stamps[0].systemFont, 1);
    EXPECT_FALSE(enabled(IDC_TEXT_STANDARD_FONT));
    ASSERT_TRUE(enabled(IDC_TEXT_CHOOSE_FONT));
    ui::FontChoice bold;
    bold.faceName = "DejaVu Serif";
    bold.height = -(12 * ui::ScreenDpiY() + 36) / 72;
    bold.weight = 700;
    bold.italic = true;
    modal.Font(bold);
    click(IDC_TEXT_CHOOSE_FONT);
    EXPECT_EQ(page().Stamps[0].fontname, "DejaVu Serif Bold Italic");
    EXPECT_EQ(page().Stamps[0].fontsize, 12);
    EXPECT_EQ(page().GetDlgItemText(IDC_TEXT_FONT_NAME), "DejaVu Serif Bold Italic");

    page().GetDlgItem(IDC_TEXT_ALIGN).SimulateSelect(2);
    EXPECT_EQ(page().Stamps[0].alignment, kAlignRight);
    page().GetDlgItem(IDC_ACTION).SimulateSelect(1);
    EXPECT_EQ(page().Stamps[0].action, 1);
    EXPECT_EQ(page().Stamps[0].link, "http://www.");
    EXPECT_TRUE(enabled(IDC_LINK_ARGUMENT));
    EXPECT_FALSE(enabled(IDC_LINK_FILE));
    EXPECT_EQ(page().GetDlgItemText(IDC_LINK_LABEL), "www Link");

    QWidget* text = native(IDC_TEXT_STRING);
    text->setFocus();
    QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(text, "Draft");
    click(IDC_TEXT_EDIT);
    EXPECT_EQ(page().Stamps[0].string, "Draft");
    EXPECT_EQ(page().List().GetItemText(0, 0), "Draft");

    // The preview shows the text somewhere on the canvas.
    int dark = 0;
    for (int y = 0; y < dlg->m_preview.Height(); ++y)
        for (int x = 0; x < dlg->m_preview.Width(); ++x)
            dark += dlg->m_preview.GetPixel(x, y) != ui::RGB(255, 255, 255);
    EXPECT_GT(dark, 10);
    const std::string dir = stamp_test::screenshotDir();
    EXPECT_TRUE(dlg->SaveScreenshot(dir + "/text_page.png"));

    click(IDC_STAMP_DEL);
    EXPECT_EQ(page().Selected, -1);
}

TEST_F(TextPageTest, AStoredIndexAlignmentShowsItsChoice)
{
    StampRecord r = NewStampRecord(kStampText);
    r.string = "x";
    r.alignment = 2;
    page().Stamps = {r};
    page().List().DeleteAllItems();
    page().Refresh();
    page().List().SimulateSelect(0);
    EXPECT_EQ(page().GetDlgItem(IDC_TEXT_ALIGN).GetLBText(page().GetDlgItem(IDC_TEXT_ALIGN).GetCurSel()), "Right Align");
}

// Chosen texts are held as the same texts typed would be: a face from the
// font chooser in the code page of its name (Windows-1252, a Chinese face in
// GBK, which a stamped file then names), a file from the link's chooser in
// Windows-1252 like the typed link; each shows again as chosen.
TEST_F(TextPageTest, ChosenFacesAndFilesAreHeldInTheCodePage)
{
    click(IDC_STAMP_ADD);
    click(IDC_TEXT_SYSTEM_FONT);
    const struct {
        const char* face;
        const char* held;
    } faces[] = {{"\xe5\xae\x8b\xe4\xbd\x93", "\xcb\xce\xcc\xe5"},   // 宋体 in UTF-8 and GBK
                 {"Caf\xc3\xa9 Sans", "Caf\xe9 Sans"},
                 {"DejaVu Sans", "DejaVu Sans"}};
    for (const auto& f : faces) {
        ui::FontChoice chosen;
        chosen.faceName = f.face;
        chosen.height = -16;
        modal.Font(chosen);
        click(IDC_TEXT_CHOOSE_FONT);
        EXPECT_EQ(page().Stamps[0].fontname, f.held) << f.face;
        EXPECT_EQ(ui::ToDisplay(page().GetDlgItemText(IDC_TEXT_FONT_NAME), ui::TextCodec::FaceName), f.face);
        EXPECT_EQ(ui::NativeWidget(page().GetDlgItem(IDC_TEXT_FONT_NAME))->property("text").toString().toStdString(),
                  f.face);
        // Chosen again, the chooser starts at the face as it was chosen.
        ui::FontChoice again = chosen;
        modal.Font(again, [&](const ui::ModalRequest& r) { EXPECT_EQ(r.font.faceName, f.face); });
        click(IDC_TEXT_CHOOSE_FONT);
    }

    // Stamped, the chosen Chinese face is named by its GBK bytes: pdffonts
    // shows a GBK font whose base font is the GBK name, and the file holds
    // no trace of the name's UTF-8 bytes.
    {
        ui::FontChoice song;
        song.faceName = faces[0].face;
        song.height = -16;
        modal.Font(song);
        click(IDC_TEXT_CHOOSE_FONT);
        const std::string input = files.file("song.pdf");
        stamp_test::writeText(input, MakeTextPdf(1));
        const std::string out = files.file("stamped") + "/";
        std::filesystem::create_directories(out);
        dlg->m_globalPage.SaveMode = kSaveToFolder;
        dlg->m_globalPage.SavePath = out;
        addFiles({input});
        dlg->SimulateCommand(ID_STAMPING);
        const std::string stamped = out + "song.pdf";
        ASSERT_EQ(column(2), std::vector<std::string>{stamped});
        EXPECT_TRUE(QpdfCheck(stamped));
        const std::string fonts = RunProgram({"/usr/bin/pdffonts", stamped}).output;
        std::string gbkLine;
        for (std::size_t start = 0, nl; (nl = fonts.find('\n', start)) != std::string::npos; start = nl + 1)
            if (fonts.compare(start, 5, std::string(faces[0].held) + " ") == 0)
                gbkLine = fonts.substr(start, nl - start);
        EXPECT_NE(gbkLine.find("CID Type 0"), std::string::npos) << fonts;
        EXPECT_NE(gbkLine.find("GBK-EUC-H"), std::string::npos) << fonts;
        const std::string bytes = stamp_test::readText(stamped);
        EXPECT_NE(bytes.find("/BaseFont /#CB#CE#CC#E5"), std::string::npos);
        EXPECT_EQ(bytes.find("#E5#AE#8B"), std::string::npos);
        EXPECT_EQ(bytes.find("#e5#ae#8b"), std::string::npos);
        EXPECT_EQ(bytes.find(faces[0].face), std::string::npos);
    }

    page().GetDlgItem(IDC_ACTION).SimulateSelect(3);
    const std::string chosenFile = files.file("caf\xc3\xa9.pdf");
    modal.OpenFiles({chosenFile});
    click(IDC_LINK_FILE);
    const std::string held = page().Stamps[0].link;
    EXPECT_EQ(held, platform::utf8ToCp1252(chosenFile));
    EXPECT_EQ(ui::NativeWidget(page().GetDlgItem(IDC_LINK_ARGUMENT))->property("text").toString().toStdString(),
              chosenFile);
    // The same name typed into the edit gives the same bytes.
    QWidget* edit = native(IDC_LINK_ARGUMENT);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    for (const QChar ch : QString::fromStdString(chosenFile))   // key events carrying each character
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    EXPECT_EQ(page().Stamps[0].link, held);
}

// A numeric field that is given letters says so and shows the stamp's
// value again; emptied or holding a lone minus it waits for the number.
TEST_F(TextPageTest, NumericFieldsRefuseTextThatIsNoInteger)
{
    click(IDC_STAMP_ADD);
    for (int id : {int(IDC_STAMP_ROTATE), int(IDC_STAMP_SHIFT_X), int(IDC_STAMP_SHIFT_Y), int(IDC_TEXT_SIZE)}) {
        QWidget* w = native(id);
        w->setFocus();
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w, Qt::Key_Backspace);
        if (id == IDC_STAMP_ROTATE)
            QTest::keyClicks(w, "-");
        QTest::keyClicks(w, "12");
        const std::string kept = page().GetDlgItemText(id);
        modal.MessageBoxAnswer(ui::IDOK, [](const ui::ModalRequest& r) { EXPECT_EQ(r.text, "Please enter an integer."); });
        QTest::keyClicks(w, "a");
        EXPECT_EQ(page().GetDlgItemText(id), kept) << id;
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        modal.MessageBoxAnswer(ui::IDOK);
        QTest::keyClicks(w, "b");
        EXPECT_EQ(page().GetDlgItemText(id), kept) << id;
    }
    EXPECT_EQ(page().Stamps[0].rotate, -12);
    EXPECT_EQ(page().Stamps[0].shift_lr, 12);
    EXPECT_EQ(page().Stamps[0].fontsize, 12);
}

// Characters that the stamp's code page cannot carry are named when the
// stamp is added or its text changed; the stamp keeps the code page's bytes.
TEST_F(TextPageTest, CharactersTheStampCannotHoldAreNamed)
{
    QWidget* edit = native(IDC_TEXT_STRING);
    auto type = [&](const QString& latin, const QString& composed) {
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, latin);
        // Characters beyond the keyboard come from the input method.
        QInputMethodEvent commit;
        commit.setCommitString(composed);
        QApplication::sendEvent(edit, &commit);
    };
    const std::string zhong = "\xE4\xB8\xAD", wen = "\xE6\x96\x87";
    std::string told;
    type("Zh:", QString::fromUtf8("\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD"));
    modal.MessageBoxAnswer(ui::IDOK, [&](const ui::ModalRequest& r) {
        told = r.text;
        EXPECT_EQ(r.style, unsigned(ui::MB_OK | ui::MB_ICONWARNING));
    });
    click(IDC_STAMP_ADD);
    ASSERT_EQ(page().Stamps.size(), 1u);
    EXPECT_EQ(page().Stamps[0].string, "Zh:???") << "the code page's bytes";
    EXPECT_EQ(told, "The stamp's font holds its text in the Windows-1252 code page, which cannot carry these "
                    "characters: " + zhong + " (U+4E2D), " + wen + " (U+6587).\n"
                    "The stamp shows and prints \"?\" in their place.");
    EXPECT_TRUE(dlg->SaveScreenshot(stamp_test::screenshotDir() + "/lost-characters.png"));

    // Edit with one such character; then a text the code page holds whole
    // (letters of Western European languages and the euro sign) asks nothing.
    type("caf", QString::fromUtf8("\xC3\xA9 \xE2\x82\xAC\xE2\x84\xA2\xE2\x80\x94\xCE\xA9"));
    modal.MessageBoxAnswer(ui::IDOK, [&](const ui::ModalRequest& r) { told = r.text; });
    click(IDC_TEXT_EDIT);
    EXPECT_EQ(page().Stamps[0].string, "caf\xE9 \x80\x99\x97?");
    EXPECT_NE(told.find("this character: \xCE\xA9 (U+03A9)."), std::string::npos) << told;
    type("caf", QString::fromUtf8("\xC3\xA9 \xE2\x82\xAC"));
    click(IDC_TEXT_EDIT);
    click(IDC_STAMP_ADD);
    EXPECT_EQ(page().Stamps.size(), 2u);
    EXPECT_EQ(page().Stamps[1].string, "caf\xE9 \x80");
}

// A stamp shown by a click on its row fills the text field with its text,
// so that Edit changes what it shows: add FIRST and SECOND, click FIRST,
// Edit.  While one stamp stays shown, a text typed for it stays when
// another field of it changes, and Edit takes it.
TEST_F(TextPageTest, AClickedStampShowsItsOwnText)
{
    QWidget* edit = native(IDC_TEXT_STRING);
    auto type = [&](const char* text) {
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, text);
    };
    auto* tree = qobject_cast<QTreeWidget*>(ui::NativeWidget(page().List()));
    ASSERT_NE(tree, nullptr);
    auto clickRow = [&](int row) {
        const QRect at = tree->visualItemRect(tree->topLevelItem(row));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at.center());
    };
    type("FIRST");
    click(IDC_STAMP_ADD);
    type("SECOND");
    click(IDC_STAMP_ADD);
    page().GetDlgItem(IDC_TEXT_STANDARD_FONT).SimulateSelect(9);
    ASSERT_EQ(page().Stamps.size(), 2u);

    clickRow(0);
    EXPECT_EQ(page().Selected, 0);
    EXPECT_EQ(page().GetDlgItemText(IDC_TEXT_STRING), "FIRST");
    EXPECT_EQ(page().GetDlgItem(IDC_TEXT_STANDARD_FONT).GetCurSel(), 0);
    EXPECT_TRUE(dlg->SaveScreenshot(stamp_test::screenshotDir() + "/text_page_first_shown.png"));
    click(IDC_TEXT_EDIT);
    EXPECT_EQ(page().Stamps[0].string, "FIRST");
    EXPECT_EQ(page().Stamps[1].string, "SECOND");

    type("FIRST, again");
    QWidget* size = native(IDC_TEXT_SIZE);
    QTest::mouseClick(size, Qt::LeftButton);
    QTest::keyClick(size, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(size, "20");
    EXPECT_EQ(page().Stamps[0].fontsize, 20);
    EXPECT_EQ(page().GetDlgItemText(IDC_TEXT_STRING), "FIRST, again") << "the typed text stays";
    click(IDC_TEXT_EDIT);
    EXPECT_EQ(page().Stamps[0].string, "FIRST, again");
    EXPECT_EQ(page().List().GetItemText(0, 0), "FIRST, again");

    clickRow(1);
    EXPECT_EQ(page().GetDlgItemText(IDC_TEXT_STRING), "SECOND");
    EXPECT_EQ(page().GetDlgItem(IDC_TEXT_STANDARD_FONT).GetCurSel(), 9);
    clickRow(0);
    EXPECT_EQ(page().GetDlgItemText(IDC_TEXT_STRING), "FIRST, again");
    // Deleting the shown stamp shows the next one's text.
    click(IDC_STAMP_DEL);
    EXPECT_EQ(page().Selected, 0);
    EXPECT_EQ(page().GetDlgItemText(IDC_TEXT_STRING), "SECOND");
}
