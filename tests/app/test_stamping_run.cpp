// The stamping run: the run's stamps, and whole runs with the real engine
// over PDFs made at test time, checked by qpdf and poppler.
#include <gtest/gtest.h>

#include <QTest>

#include <filesystem>

#include "app/stamping_run.h"
#include "main_dialog_fixture.h"
#include "platform/files.h"
#include "platform/ui/native.h"
#include "tests/toolkit/commands/program_fixture.h"

using app_test::MainDialogTest;
namespace fs = std::filesystem;

TEST(StampingRun, CollectsEveryStampReadyForTheEngine)
{
    StampRecord t = NewStampRecord(kStampText);
    t.fontcode = 4;
    t.fontname = "left over";
    StampRecord sys = NewStampRecord(kStampText);
    sys.systemFont = 1;
    sys.fontname = "DejaVu Sans Bold Italic";
    sys.position = 8;
    StampRecord img = NewStampRecord(kStampImage);
    img.position = 3;
    StampRecord byHeight = NewStampRecord(kStampLine);
    byHeight.lengthByHeight = 1;
    byHeight.zoomW = byHeight.zoomH = 40;
    StampRecord byWidth = NewStampRecord(kStampLine);
    byWidth.zoomW = byWidth.zoomH = 60;
    std::vector<StampRecord> lines(300, byWidth);
    lines[0] = byHeight;

    const std::vector<StampRecord> run = CollectRunStamps({t, sys}, {img}, lines);
    ASSERT_EQ(run.size(), 303u) << "stamps past the 300th are passed on";
    EXPECT_EQ(run[0].position, -1);
    EXPECT_EQ(run[0].position2, -1);
    EXPECT_EQ(run[0].fontcode, 200);
    EXPECT_EQ(run[0].fontname, "");
    EXPECT_EQ(run[1].position, -9);
    EXPECT_EQ(run[1].fontcode, 0);
    EXPECT_EQ(run[1].fontname, "DejaVu Sans Bold Italic");
    EXPECT_EQ(run[2].type, kStampImage);
    EXPECT_EQ(run[2].position, -4);
    EXPECT_EQ(run[3].zoomW, 0);
    EXPECT_EQ(run[3].zoomH, 40);
    EXPECT_EQ(run[4].zoomW, 60);
    EXPECT_EQ(run[4].zoomH, 0);
    const int codes[] = {100, 101, 102, 103, 200, 201, 202, 203, 300, 301, 302, 303, 400};
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(EngineFontCode(i), codes[i]) << i;
    EXPECT_EQ(EngineFontCode(13), 13);
}

TEST(StampingRun, ErrorEntriesKeepThePathsAsTheyAre)
{
    EXPECT_EQ(FormatErrorEntry(OpenErrorLine(-1), "/in/100%s.pdf", "/out/100%s.pdf"),
              "input  file:/in/100%s.pdf\noutput file:/out/100%s.pdf\nError:Open the PDF file failed.\n\n");
    const struct {
        int result;
        const char* line;
    } cases[] = {{0, "Error:parameter error.\n\n"},
                 {-2, "Error:Password protected PDF file.\n\n"},
                 {-3, "Error:Version too low (must above PDF-1.1).\n\n"},
                 {-7, "Error:Abnormity.\n\n"}};
    for (const auto& c : cases)
        EXPECT_EQ(OpenErrorLine(c.result), c.line) << c.result;
}

namespace {
class RunTest : public MainDialogTest {
protected:
    void SetUp() override
    {
        MainDialogTest::SetUp();
        dlg->ShowWindow(true);
    }
    std::string pdf(const std::string& relative, int pages = 3)
    {
        const std::string path = files.file(relative);
        fs::create_directories(fs::path(path).parent_path());
        stamp_test::writeText(path, MakeTextPdf(pages));
        return path;
    }
    void addRedLine()
    {
        dlg->m_linePage.OnAdd();
        StampRecord& r = dlg->m_linePage.Stamps.back();
        r.color = 0x0000FF;
        r.lineWidth = 6;
        r.position = 1;   // top centre
        r.zoomW = 50;
    }
    void clickStamping() { QTest::mouseClick(ui::NativeWidget(page().GetDlgItem(IDC_STAMPING)), Qt::LeftButton); }
    // Red pixels of page 1 rendered at 36 dpi, by the ninth of the page they lie in.
    std::vector<int> redByNinth(const std::string& path)
    {
        const std::string base = files.file("render");
        RunProgram({"/usr/bin/pdftoppm", "-r", "36", "-f", "1", "-l", "1", path, base});
        std::string ppm;
        for (const auto& name : {base + "-1.ppm", base + "-01.ppm"})
            if (platform::readWholeFile(name, ppm))
                break;
        std::vector<int> ninths(9, 0);
        int w = 0, h = 0, maxv = 0, offset = 0;
        if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &maxv, &offset) != 3)
            return ninths;
        const unsigned char* px = reinterpret_cast<const unsigned char*>(ppm.data()) + offset + 1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const unsigned char* p = px + 3 * (y * w + x);
                if (p[0] > 200 && p[1] < 60 && p[2] < 60)
                    ++ninths[(y * 3 / h) * 3 + x * 3 / w];
            }
        return ninths;
    }
};
} // namespace

TEST_F(RunTest, SaveToFolderStampsCopiesAndLogsEachFailure)
{
    app_test::OpenRecorder opener(files);
    const std::string a = pdf("in/a.pdf"), b = pdf("in/100%b.pdf");
    const std::string notPdf = files.file("in/c.pdf");
    stamp_test::writeText(notPdf, "not a pdf at all\n");
    const std::string secret = files.file("in/secret.pdf");
    RunProgram({"/usr/bin/qpdf", "--encrypt", "u", "o", "128", "--use-aes=y", "--", a, secret});
    ASSERT_TRUE(fs::exists(secret));
    const std::string before = stamp_test::readText(a);
    addFiles({a, b, notPdf, secret});
    addRedLine();
    const std::string out = files.file("out") + "/";
    fs::create_directories(out);
    dlg->m_globalPage.SaveMode = kSaveToFolder;
    dlg->m_globalPage.SavePath = out;

    clickStamping();
    for (const std::string& name : {"a.pdf", "100%b.pdf"}) {
        EXPECT_TRUE(QpdfCheck(out + name)) << name;
        const std::vector<int> red = redByNinth(out + name);
        EXPECT_GT(red[1], 0) << name << ": the line lies in the top-centre ninth";
        EXPECT_EQ(red[4] + red[7], 0) << name;
    }
    EXPECT_EQ(stamp_test::readText(a), before) << "inputs stay as they were";
    EXPECT_EQ(column(2)[0], out + "a.pdf");
    EXPECT_EQ(column(2)[2], "Error:Version too low (must above PDF-1.1).\n\n");
    EXPECT_EQ(column(2)[3], "Error:Password protected PDF file.\n\n");
    const std::string log = stamp_test::readText(CFileListPage::ErrorLogPath());
    EXPECT_EQ(log, "input  file:" + notPdf + "\noutput file:" + out + "c.pdf\nError:Version too low (must above PDF-1.1).\n\n" +
                       "input  file:" + secret + "\noutput file:" + out + "secret.pdf\nError:Password protected PDF file.\n\n");
    EXPECT_EQ(opener.Opened(1), (std::vector<std::string>{CFileListPage::ErrorLogPath()}))
        << "only the log is opened: view after stamp is off";
    EXPECT_EQ(dlg->GetDlgItem(IDC_PROGRESS).GetPos(), 0);
    EXPECT_EQ(dlg->GetDlgItemText(IDC_FROM_TEXT), "");
}

TEST_F(RunTest, BackupModeKeepsTheOriginalBesideTheStampedFile)
{
    app_test::OpenRecorder opener(files);
    const std::string a = pdf("bak/a.pdf");
    const std::string before = stamp_test::readText(a);
    addFiles({a});
    addRedLine();
    dlg->m_globalPage.SaveMode = kSaveBackup;
    dlg->m_globalPage.AutoView = 1;
    clickStamping();
    EXPECT_EQ(stamp_test::readText(a + ".bak"), before);
    const std::string after = stamp_test::readText(a);
    EXPECT_GT(after.size(), before.size());
    EXPECT_EQ(after.substr(0, before.size()), before) << "the update is appended";
    EXPECT_TRUE(QpdfCheck(a));
    EXPECT_FALSE(fs::exists(CFileListPage::ErrorLogPath()));
    EXPECT_EQ(opener.Opened(1), (std::vector<std::string>{a})) << "view after stamp";
}

TEST_F(RunTest, AskModeAsksForTheFolderOnceAndAboutEachExistingTarget)
{
    const std::string a = pdf("ask/a.pdf"), b = pdf("ask/b.pdf"), c = pdf("ask/c.pdf");
    addFiles({a, b, c});
    addRedLine();
    const std::string out = files.file("asked");
    fs::create_directories(out);
    stamp_test::writeText(out + "/b.pdf", "old");
    dlg->m_globalPage.SaveMode = kSaveAsk;
    modal.Folder(out);
    modal.MessageBoxAnswer(ui::IDOK, [&](const ui::ModalRequest& r) {
        EXPECT_EQ(r.text, out + "/b.pdf existed.\nAre you sure to overwrite it?");
        EXPECT_EQ(r.caption, "Pelorin");
    });
    clickStamping();
    for (const char* name : {"/a.pdf", "/b.pdf", "/c.pdf"})
        EXPECT_TRUE(QpdfCheck(out + name)) << name;
    EXPECT_EQ(dlg->m_globalPage.SavePath, out + "/");

    // Cancel at the question ends the run there.
    modal.Folder(out);
    modal.MessageBoxAnswer(ui::IDCANCEL);
    clickStamping();
    EXPECT_EQ(dlg->GetDlgItem(IDC_PROGRESS).GetPos(), 0);
}

TEST_F(RunTest, NoStampsOrNoSelectionIsSaid)
{
    addFiles({pdf("none/a.pdf")});
    modal.MessageBoxAnswer(ui::IDOK, [](const ui::ModalRequest& r) {
        EXPECT_EQ(r.text, "Please add some stamps before you stamp your PDF files!");
    });
    clickStamping();
    addRedLine();
    modal.MessageBoxAnswer(ui::IDOK, [](const ui::ModalRequest& r) {
        EXPECT_EQ(r.text, "Please select some PDF files before you preview them!");
    });
    dlg->SimulateCommand(ID_PREVIEW);
}

// A copy that fails (the save folder is gone) stamps nothing and says so;
// the input stays as it was.
TEST_F(RunTest, AFailedCopyIsLoggedAndNothingIsStamped)
{
    app_test::OpenRecorder opener(files);
    const std::string a = pdf("copy/a.pdf");
    const std::string before = stamp_test::readText(a);
    addFiles({a});
    addRedLine();
    const std::string gone = files.file("gone") + "/";
    dlg->m_globalPage.SaveMode = kSaveToFolder;
    dlg->m_globalPage.SavePath = gone;
    clickStamping();
    EXPECT_EQ(column(2)[0], "Error:Copy the PDF file failed.\n\n");
    EXPECT_EQ(stamp_test::readText(CFileListPage::ErrorLogPath()),
              "input  file:" + a + "\noutput file:" + gone + "a.pdf\nError:Copy the PDF file failed.\n\n");
    EXPECT_EQ(stamp_test::readText(a), before);
    EXPECT_FALSE(fs::exists(gone));
    opener.Opened(1);
}
