/*
 * Checks a numeric edit control inside a small host dialog, by typed keys, pasted text and the up
 * and down arrows. Each host is built with a mask of permitted character kinds and counts the
 * refusals and changes its edit reports. The tests compare those counts with the text left in the
 * field, so both a wrongly accepted character and a missing or extra report show up. A host must
 * be created before its edit is used, because the edit is attached while the dialog initialises.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>

#include <string>

#include "platform/ui/native.h"
#include "app/num_edit.h"
#include "platform/ui/modal.h"
#include "stamp_test_support.h"

namespace {

constexpr int kEditId = 1062;

// A dialog with one edit that counts the refusals it is told of and keeps
// the edit from beeping.
class EditHost : public ui::Dialog {
public:
    explicit EditHost(unsigned mask) : ui::Dialog(999), mask_(mask) {}
    CNumEdit edit;
    int refusals = 0;
    int changes = 0;

protected:
    void BuildTemplate(ui::DialogTemplate& t) override
    {
        t.Add(ui::ControlKind::Edit, kEditId, "", 10, 10, 100, 22);
    }
    bool OnInitDialog() override
    {
        ui::Dialog::OnInitDialog();
        // Attached after the base's initialisation, to the control that BuildTemplate added under
        // the same id.
        edit.Attach(kEditId, this, mask_);
        MapNotify(kEditId, ui::Notify::Change, [this] { ++changes; });
        return true;
    }
    long OnCommand(int id, unsigned code) override
    {
        // Returning -1 here answers the refusal, and the base never sees it; other commands go on
        // to the base.
        if (id == kEditId && code == kNumEditBadInput) {
            ++refusals;
            return -1;
        }
        return ui::Dialog::OnCommand(id, code);
    }

private:
    unsigned mask_;
};

class NumEditTest : public ::testing::Test {
protected:
    void SetUp() override { stamp_test::ensureApplication(); }
};

// Reaches the Qt widget for paste and insert, which put in several characters at once. The result
// is null if the control is not backed by a QLineEdit.
QLineEdit* lineEdit(EditHost& host)
{
    return qobject_cast<QLineEdit*>(ui::NativeWidget(host.GetDlgItem(kEditId)));
}

} // namespace

TEST_F(NumEditTest, TypedCharactersOutsideTheMaskAreRefused)
{
    struct Case {
        unsigned mask;
        const char* typed;
        const char* text;
        int refusals;
    };
    // Typed text is judged key by key: in "12a-3" the a and the minus are refused, one report
    // each, and the digits around them stay, giving 123.
    const Case cases[] = {
        {kNumEditDigits, "12a-3", "123", 2},
        {kNumEditDigits, "4 5.6", "456", 2},
        {kNumEditDigits, "12\b3", "13", 0},        // backspace is a control character
        {kNumEditLetters, "ab1c", "abc", 1},
        {kNumEditDigits | kNumEditMinus, "-5", "-5", 0},
        {kNumEditDigits | kNumEditMinus, "5-", "5", 0},   // not leading: put back silently
        {kNumEditDigits | kNumEditMinus, "--7", "-7", 0},
        {kNumEditOther, "a.1,", ".,", 2},
    };
    for (const Case& c : cases) {
        // A new host for each case starts with an empty field and a refusal count of zero.
        EditHost host(c.mask);
        ASSERT_TRUE(host.Create());
        host.GetDlgItem(kEditId).SimulateKeys(c.typed);
        EXPECT_EQ(c.text, host.GetDlgItemText(kEditId)) << c.typed;
        EXPECT_EQ(c.refusals, host.refusals) << c.typed;
    }
}

TEST_F(NumEditTest, PastedTextOutsideTheMaskIsRefused)
{
    EditHost host(kNumEditDigits);
    ASSERT_TRUE(host.Create());
    QLineEdit* le = lineEdit(host);
    ASSERT_NE(nullptr, le);
    host.GetDlgItem(kEditId).SimulateKeys("12");

    for (const char* bad : {"3a", "-4", "5 6", "\xD9\xA3"}) {   // the last: an Arabic-Indic digit
        QGuiApplication::clipboard()->setText(QString::fromUtf8(bad));
        le->paste();
        EXPECT_EQ("12", host.GetDlgItemText(kEditId)) << bad;
    }
    // A paste is taken or refused as a whole with one report: "3a" does not leave its 3 behind,
    // and four bad pastes make four refusals.
    EXPECT_EQ(4, host.refusals);

    QGuiApplication::clipboard()->setText("345");
    le->paste();
    EXPECT_EQ("12345", host.GetDlgItemText(kEditId));
    EXPECT_EQ(4, host.refusals);

    EditHost signedHost(kNumEditDigits | kNumEditMinus);
    ASSERT_TRUE(signedHost.Create());
    QLineEdit* sle = lineEdit(signedHost);
    sle->insert("-12");
    EXPECT_EQ("-12", signedHost.GetDlgItemText(kEditId));
    sle->insert("-3");   // a second minus sign
    EXPECT_EQ("-12", signedHost.GetDlgItemText(kEditId));
    // The inserted second minus is reported, whereas one typed in the wrong place is put back
    // without a report.
    EXPECT_EQ(1, signedHost.refusals);
}

TEST_F(NumEditTest, UpAndDownStepTheValueWithinRange)
{
    struct Case {
        const char* text;
        unsigned key;
        const char* after;
        int refusals;
    };
    // The range runs from 0 to 32767. A step past either end, or from an empty field, leaves the
    // text alone and counts as a refusal.
    const Case cases[] = {
        {"5", ui::VK_UP, "6", 0},
        {"5", ui::VK_DOWN, "4", 0},
        {"0", ui::VK_DOWN, "0", 1},
        {"32767", ui::VK_UP, "32767", 1},
        {"", ui::VK_UP, "", 1},
    };
    for (const Case& c : cases) {
        EditHost host(kNumEditDigits);
        ASSERT_TRUE(host.Create());
        host.SetDlgItemText(kEditId, c.text);
        host.SimulateKey(kEditId, c.key);
        EXPECT_EQ(c.after, host.GetDlgItemText(kEditId)) << c.text;
        EXPECT_EQ(c.refusals, host.refusals) << c.text;
        // A stepped value is a change the parent hears of.
        EXPECT_EQ(c.refusals == 0 ? 1 : 0, host.changes) << c.text;
    }
}
