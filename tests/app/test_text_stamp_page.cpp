// The text stamp page through real clicks and keys.
#include <gtest/gtest.h>

#include <QTest>

#include <filesystem>

#include "app/text_stamp_page.h"
#include "main_dialog_fixture.h"
#include "platform/ui/native.h"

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
    const std::string dir = std::string(PELORIN_BIN_DIR) + "/../screenshots";
    std::filesystem::create_directories(dir);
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
