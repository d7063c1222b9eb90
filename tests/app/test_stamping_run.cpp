// The stamping run: the run's stamps, and whole runs with the real engine
// over PDFs made at test time, checked by qpdf and poppler.
#include <sys/stat.h>

#include <fstream>
#include <set>

#include "run_fixture.h"
#include "folder_keys.h"
#include "app/stamp_profile.h"
#include "platform/paths.h"
#include "tests/toolkit/commands/emf_writer.h"

using app_test::RunTest;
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


TEST_F(RunTest, SaveToFolderStampsCopiesAndLogsEachFailure)
{
    app_test::OpenRecorder opener(files);
    const std::string a = pdf("in/a.pdf"), b = pdf("in/100%b.pdf");
    const std::string notPdf = files.file("in/50%s c.pdf");
    stamp_test::writeText(notPdf, "not a pdf at all\n");
    const std::string secret = files.file("in/secret.pdf");
    RunProgram({"/usr/bin/qpdf", "--encrypt", "u", "o", "128", "--use-aes=y", "--", a, secret});
    ASSERT_TRUE(fs::exists(secret));
    const std::string missing = pdf("in/missing.pdf");
    const std::string before = stamp_test::readText(a), beforeNotPdf = stamp_test::readText(notPdf),
                      beforeSecret = stamp_test::readText(secret);
    addFiles({a, b, notPdf, secret, missing});
    fs::remove(missing);
    addRedLine();
    const std::string out = saveToFolder("out");

    clickStamping();
    for (const char* name : {"a.pdf", "100%b.pdf"}) {
        EXPECT_TRUE(QpdfCheck(out + name)) << name;
        const std::vector<int> red = redByNinth(out + name);
        EXPECT_GT(red[1], 0) << name << ": the line lies in the top-centre ninth";
        EXPECT_EQ(red[4] + red[7], 0) << name;
    }
    EXPECT_EQ(stamp_test::readText(a), before) << "inputs stay as they were";
    EXPECT_EQ(stamp_test::readText(notPdf), beforeNotPdf);
    EXPECT_EQ(stamp_test::readText(secret), beforeSecret);
    // The cells show the error lines without their line ends.
    EXPECT_EQ(column(2), (std::vector<std::string>{out + "a.pdf", out + "100%b.pdf",
                                                   "Error:This is not a PDF file (it has no %PDF- version line).",
                                                   "Error:Password protected PDF file.",
                                                   "Error:Open the PDF file failed."}));
    EXPECT_EQ(app_test::sortedEntries(out), (std::vector<std::string>{"100%b.pdf", "a.pdf"}))
        << "a file that failed leaves nothing in the output folder";
    EXPECT_FALSE(fs::exists(out + "missing.pdf"));
    const std::string log = stamp_test::readText(CFileListPage::ErrorLogPath());
    EXPECT_EQ(log, "input  file:" + notPdf + "\noutput file:" + out +
                       "50%s c.pdf\nError:This is not a PDF file (it has no %PDF- version line).\n\n" + "input  file:" + secret +
                       "\noutput file:" + out + "secret.pdf\nError:Password protected PDF file.\n\n" +
                       "input  file:" + missing + "\noutput file:" + out + "missing.pdf\nError:Open the PDF file failed.\n\n");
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

// Each run in backup mode keeps the file as it was before that run: a
// backup already there (or anything else of that name) is kept and the new
// one takes the next free name.  A backup that cannot be written at all
// stamps nothing in place and says so.
TEST_F(RunTest, BackingUpAgainKeepsEveryEarlierBackup)
{
    app_test::OpenRecorder opener(files);
    const std::string a = pdf("again/a.pdf");
    fs::create_directories(a + ".2.bak");   // a folder holds that name
    addFiles({a});
    addRedLine();
    dlg->m_globalPage.SaveMode = kSaveBackup;
    std::vector<std::string> versions{stamp_test::readText(a)};
    for (int run = 0; run < 3; ++run) {
        clickStamping();
        versions.push_back(stamp_test::readText(a));
        EXPECT_GT(versions.back().size(), versions[versions.size() - 2].size()) << "run " << run;
    }
    EXPECT_EQ(stamp_test::readText(a + ".bak"), versions[0]) << "the original";
    EXPECT_EQ(stamp_test::readText(a + ".1.bak"), versions[1]);
    EXPECT_TRUE(fs::is_directory(a + ".2.bak"));
    EXPECT_EQ(stamp_test::readText(a + ".3.bak"), versions[2]);
    EXPECT_TRUE(QpdfCheck(a));
    EXPECT_FALSE(fs::exists(CFileListPage::ErrorLogPath()));

    // A name that leaves no room for the suffix: no backup can be made.
    const std::string longName = pdf("long/" + std::string(251, 'n') + ".pdf");
    const std::string before = stamp_test::readText(longName);
    list().DeleteAllItems();
    addFiles({longName});
    clickStamping();
    const std::string line = "Error:Backup the PDF file failed.\n\n";
    EXPECT_EQ(column(2), (std::vector<std::string>{CellText(line)}));
    EXPECT_EQ(stamp_test::readText(CFileListPage::ErrorLogPath()),
              "input  file:" + longName + "\noutput file:" + longName + "\n" + line);
    EXPECT_EQ(stamp_test::readText(longName), before);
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

// A copy that fails stamps nothing and says so: a save folder that is gone,
// a read-only old target (kept as it was, not reported as new).  The input
// stays as it was.
TEST_F(RunTest, AFailedCopyIsLoggedAndNothingIsStamped)
{
    app_test::OpenRecorder opener(files);
    const std::string a = pdf("copy/a.pdf");
    const std::string before = stamp_test::readText(a);
    addFiles({a});
    addRedLine();
    const std::string gone = files.file("gone") + "/";
    const std::string locked = files.file("locked") + "/";
    fs::create_directories(locked);
    stamp_test::writeText(locked + "a.pdf", "old target");
    fs::permissions(locked + "a.pdf", fs::perms::owner_read);
    // The copy's name in the output folder is made up by the program: a
    // link there is never written through.
    const std::string linked = files.file("linked") + "/";
    fs::create_directories(linked);
    stamp_test::writeText(files.file("elsewhere.pdf"), "elsewhere");
    fs::create_symlink(files.file("elsewhere.pdf"), linked + "a.pdf");
    const struct {
        int mode;
        std::string folder, output, line;
    } cases[] = {
        {kSaveToFolder, gone, gone + "a.pdf",
         "Error:Copy the PDF file failed. The folder " + files.file("gone") + " does not exist.\n\n"},
        {kSaveToFolder, locked, locked + "a.pdf", "Error:Copy the PDF file failed.\n\n"},
        {kSaveToFolder, linked, linked + "a.pdf", "Error:Copy the PDF file failed.\n\n"},
    };
    int opened = 0;
    for (const auto& c : cases) {
        dlg->m_globalPage.SaveMode = c.mode;
        dlg->m_globalPage.SavePath = c.folder;
        // The overwrite question; for the folder that is gone, the word
        // that it is not there.
        modal.MessageBoxAnswer(ui::IDOK);
        clickStamping();
        EXPECT_EQ(column(2)[0], CellText(c.line)) << c.output;
        EXPECT_EQ(stamp_test::readText(CFileListPage::ErrorLogPath()),
                  "input  file:" + a + "\noutput file:" + c.output + "\n" + c.line);
        EXPECT_EQ(stamp_test::readText(a), before);
        ++opened;
        EXPECT_EQ(opener.Opened(opened).size(), static_cast<std::size_t>(opened)) << "the log is opened";
    }
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_EQ(stamp_test::readText(locked + "a.pdf"), "old target");
    EXPECT_EQ(stamp_test::readText(files.file("elsewhere.pdf")), "elsewhere");
    EXPECT_TRUE(fs::is_symlink(linked + "a.pdf"));
}

// Stamping in place never copies a file onto itself: overwrite and backup
// modes, and a save folder that is the input's own folder reached through a
// link, all append the update to the input, whose old bytes stay its prefix.
TEST_F(RunTest, InPlaceStampingKeepsTheOriginalBytesAsPrefix)
{
    const std::string a = pdf("inplace/a.pdf");
    fs::create_directory_symlink(files.file("inplace"), files.file("via-link"));
    addFiles({a});
    addRedLine();
    const struct {
        int mode;
        std::string folder;
        bool backup;
    } cases[] = {{kSaveOverwrite, "", false}, {kSaveBackup, "", true}, {kSaveToFolder, files.file("via-link") + "/", false}};
    for (const auto& c : cases) {
        const std::string before = stamp_test::readText(a);
        fs::remove(a + ".bak");
        dlg->m_globalPage.SaveMode = c.mode;
        dlg->m_globalPage.SavePath = c.folder;
        if (!c.folder.empty())
            modal.MessageBoxAnswer(ui::IDOK);   // the target exists: it is the input
        clickStamping();
        const std::string after = stamp_test::readText(a);
        EXPECT_GT(after.size(), before.size()) << c.mode;
        EXPECT_EQ(after.substr(0, before.size()), before) << c.mode;
        EXPECT_TRUE(QpdfCheck(a)) << c.mode;
        EXPECT_EQ(fs::exists(a + ".bak"), c.backup) << c.mode;
        if (c.backup) {
            EXPECT_EQ(stamp_test::readText(a + ".bak"), before);
        }
        EXPECT_FALSE(fs::exists(CFileListPage::ErrorLogPath())) << c.mode;
    }
}

// A text stamp reaches the engine with its codes; each page shows its own
// numbers, and the file name code names the input, not the copy.
TEST_F(RunTest, TextStampsShowTheirCodesPerPage)
{
    const std::string a = pdf("text/report.pdf");
    addFiles({a});
    StampRecord r = NewStampRecord(kStampText);
    r.string = "Stamp \\p of \\c \\f";
    r.fontcode = 8;
    r.position = 5;
    dlg->m_textPage.Stamps = {r};
    const std::string out = files.file("text-out") + "/";
    fs::create_directories(out);
    dlg->m_globalPage.SaveMode = kSaveToFolder;
    dlg->m_globalPage.SavePath = out;
    clickStamping();
    ASSERT_TRUE(QpdfCheck(out + "report.pdf"));
    for (int p = 1; p <= 3; ++p) {
        const ChildRun text = RunProgram({"/usr/bin/pdftotext", "-f", std::to_string(p), "-l", std::to_string(p),
                                          out + "report.pdf", "-"});
        EXPECT_NE(text.output.find("Stamp " + std::to_string(p) + " of 3 report.pdf"), std::string::npos)
            << "page " << p << ": " << text.output;
    }
}

// An image stamp from a GIF goes to the engine as a converted temporary
// copy, which is gone after the run.
TEST_F(RunTest, ImageStampsAreEmbeddedAndTheirConvertedCopiesRemoved)
{
    const std::string a = pdf("img/a.pdf", 1);
    const std::string gif = files.file("img/mark.gif");
    RunProgram({"/usr/bin/convert", "-size", "40x20", "xc:blue", gif});
    addFiles({a});
    StampRecord r = NewStampRecord(kStampImage);
    r.string = gif;
    dlg->m_imagePage.Stamps = {r};
    const std::string out = files.file("img-out") + "/";
    fs::create_directories(out);
    dlg->m_globalPage.SaveMode = kSaveToFolder;
    dlg->m_globalPage.SavePath = out;
    // The run's temporary files go to a folder of this test's own, so that
    // what other tests leave in the shared one does not count.
    const std::string tmp = files.file("tmp");
    fs::create_directories(tmp);
    stamp_test::ScopedEnv tmpdir("TMPDIR", tmp);
    auto converted = [&tmp] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(tmp))
            n += e.path().extension() == ".jpg" || e.path().extension() == ".tif";
        return n;
    };
    const int before = converted();
    clickStamping();
    ASSERT_TRUE(QpdfCheck(out + "a.pdf"));
    const ChildRun list = RunProgram({"/usr/bin/pdfimages", "-list", out + "a.pdf"});
    EXPECT_NE(list.output.find("image      40    20"), std::string::npos) << list.output;
    EXPECT_EQ(converted(), before);
    EXPECT_FALSE(fs::exists(CFileListPage::ErrorLogPath()));
}

// An image stamp from an enhanced metafile: played by the platform's
// player into the converted copy, embedded at the frame's size and shown
// on the page (red on the left of the stamp, blue on the right).
TEST_F(RunTest, EnhancedMetafileStampsAreDrawn)
{
    const std::string a = pdf("emf/a.pdf", 1);
    EmfWriter emf;
    emf.record(39, {1, 0, 0x0000FF, 0}).record(37, {1}).record(37, {std::int32_t(0x80000008)});
    emf.record(43, {0, 0, 48, 96}).record(39, {2, 0, 0xFF0000, 0}).record(37, {2}).record(43, {48, 0, 96, 96});
    const std::string picture = files.file("emf/logo.emf");
    {
        std::ofstream f(picture, std::ios::binary);
        f << emf.bytes();
    }
    addFiles({a});
    StampRecord r = NewStampRecord(kStampImage);
    r.string = picture;
    dlg->m_imagePage.Stamps = {r};
    const std::string out = files.file("emf-out") + "/";
    fs::create_directories(out);
    dlg->m_globalPage.SaveMode = kSaveToFolder;
    dlg->m_globalPage.SavePath = out;
    clickStamping();
    ASSERT_TRUE(QpdfCheck(out + "a.pdf"));
    EXPECT_FALSE(fs::exists(CFileListPage::ErrorLogPath()));
    const ChildRun list = RunProgram({"/usr/bin/pdfimages", "-list", out + "a.pdf"});
    EXPECT_NE(list.output.find("image      96    96"), std::string::npos) << list.output;
    const app_test::Pixmap shown = render(out + "a.pdf", 72);
    ASSERT_GT(shown.width, 0);
    int left = shown.width, right = -1, blueLeft = shown.width;
    for (int y = 0; y < shown.height; ++y)
        for (int x = 0; x < shown.width; ++x) {
            const auto* c = reinterpret_cast<const unsigned char*>(shown.rgb.data()) +
                            (std::size_t(y) * std::size_t(shown.width) + std::size_t(x)) * 3;
            if (c[0] > 200 && c[1] < 60 && c[2] < 60)
                left = std::min(left, x), right = std::max(right, x);
            if (c[2] > 200 && c[0] < 60 && c[1] < 60)
                blueLeft = std::min(blueLeft, x);
        }
    ASSERT_GE(right, left);
    EXPECT_GT(blueLeft, right - 2);
}

// "Stamping" chosen again while a run works asks first: No lets it go on,
// Yes stops it before its next file.  The progress follows each file and is
// reset when the run stops; no log is opened.
TEST_F(RunTest, StampingAgainAsksAndYesStopsBeforeTheNextFile)
{
    app_test::OpenRecorder opener(files);
    const std::string a = pdf("stop/a.pdf"), b = pdf("stop/b.pdf"), c = pdf("stop/c.pdf");
    addFiles({a, b, c});
    addRedLine();
    const std::string out = saveToFolder("stop-out");
    const auto question = [](const ui::ModalRequest& r) {
        EXPECT_EQ(r.text, "Are you sure to end the current conversion?");
        EXPECT_EQ(r.style, unsigned(ui::MB_YESNO | ui::MB_ICONQUESTION));
    };
    std::vector<std::string> progress;
    ui::SetPumpHook([&] {
        const std::string from = dlg->GetDlgItemText(IDC_FROM_TEXT);
        progress.push_back(from + " > " + dlg->GetDlgItemText(IDC_TO_TEXT) + " " +
                           std::to_string(dlg->GetDlgItem(IDC_PROGRESS).GetPos()));
        if (from == a || from == b) {
            modal.MessageBoxAnswer(from == a ? ui::IDNO : ui::IDYES, question);
            clickStamping();
        }
    });
    clickStamping();
    ui::SetPumpHook({});
    EXPECT_EQ(progress, (std::vector<std::string>{a + " > " + out + "a.pdf 33", b + " > " + out + "b.pdf 66", " >  0"}));
    EXPECT_EQ(page().m_bRunning, 0);
    EXPECT_TRUE(QpdfCheck(out + "a.pdf"));
    EXPECT_TRUE(QpdfCheck(out + "b.pdf")) << "the file under way is finished";
    EXPECT_FALSE(fs::exists(out + "c.pdf"));
    EXPECT_EQ(column(2), (std::vector<std::string>{out + "a.pdf", out + "b.pdf", ""}));
    // Nothing but what the test opens itself reaches the opener.
    list().SimulateSelect(2);
    page().ViewOriginal();
    EXPECT_EQ(opener.Opened(1), (std::vector<std::string>{c}));
}

// What the run changes reaches the screen: when each file takes longer
// than the interval between paints, the progress bar, the From and To texts
// and the list are on the screen as they are at every step; after a run
// that went too fast to paint each step they are too.
TEST_F(RunTest, TheScreenShowsTheRunsProgress)
{
    QWidget* window = ui::NativeWidget(dlg->GetDlgItem(IDC_PROGRESS))->window();
    const struct {
        const char* name;
        QWidget* widget;
    } parts[] = {{"progress bar", ui::NativeWidget(dlg->GetDlgItem(IDC_PROGRESS))},
                 {"From", ui::NativeWidget(dlg->GetDlgItem(IDC_FROM_TEXT))},
                 {"To", ui::NativeWidget(dlg->GetDlgItem(IDC_TO_TEXT))},
                 {"list", ui::NativeWidget(list())}};
    // The window as the screen shows it (what was painted last).
    auto onScreen = [window] {
        const QRect g = window->geometry();
        return window->screen()->grabWindow(0, g.x(), g.y(), g.width(), g.height()).toImage();
    };
    // The parts whose pixels on the screen differ from the window drawn now.
    auto stale = [&] {
        const QImage screen = onScreen().convertToFormat(QImage::Format_RGB32);
        const QImage now = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        std::string names;
        for (const auto& part : parts) {
            const QRect r(part.widget->mapTo(window, QPoint(0, 0)), part.widget->size());
            if (screen.copy(r) != now.copy(r))
                names += std::string(part.name) + ";";
        }
        return names;
    };
    ASSERT_EQ(onScreen().size(), window->size());
    std::vector<std::string> inputs;
    for (int i = 0; i < 24; ++i)
        inputs.push_back(pdf("paint/f" + std::to_string(100 + i) + ".pdf", 1));
    addFiles(inputs);
    addRedLine();
    saveToFolder("paint-out");

    std::vector<std::string> steps;
    ui::SetPumpHook([&] {
        steps.push_back(dlg->GetDlgItemText(IDC_FROM_TEXT) + ": " + stale());
        std::this_thread::sleep_for(std::chrono::milliseconds(60));   // a slow file
    });
    clickStamping();
    ui::SetPumpHook({});
    ASSERT_EQ(steps.size(), inputs.size() + 1);
    for (std::size_t i = 0; i < inputs.size(); ++i)
        EXPECT_EQ(steps[i], inputs[i] + ": ");
    EXPECT_EQ(steps.back(), ": ");

    saveToFolder("paint-again");
    clickStamping();   // fast: most steps are not painted
    EXPECT_EQ(stale(), "");
    EXPECT_EQ(dlg->GetDlgItem(IDC_PROGRESS).GetPos(), 0);
}

// While a run works the list keeps its rows: deleting, clearing, moving and
// adding are refused; a sort only reorders them, and each file's Output cell
// is still its own.
TEST_F(RunTest, TheListKeepsItsRowsDuringARun)
{
    const std::string b = pdf("keep/b.pdf"), a = pdf("keep/a.pdf"), c = pdf("keep/c.pdf");
    addFiles({b, a, c});
    addRedLine();
    const std::string out = saveToFolder("keep-out");
    bool done = false;
    ui::SetPumpHook([&] {
        if (done)
            return;
        done = true;
        const auto refused = [](const ui::ModalRequest& r) {
            EXPECT_EQ(r.text, "Stamp is running, please click \"Stamping\" button to stop it first.");
        };
        list().SimulateSelect(0);
        for (int id : {ID_DELETE_SELECTED, ID_CLEAR_ALL, ID_MOVE_DOWN}) {
            modal.MessageBoxAnswer(ui::IDOK, refused);
            dlg->SimulateCommand(id);
        }
        modal.MessageBoxAnswer(ui::IDOK, refused);
        page().SimulateDrop({pdf("keep/d.pdf")});
        list().SimulateColumnClick(0);   // descending by name: c, b, a
    });
    clickStamping();
    EXPECT_EQ(column(0), (std::vector<std::string>{"c.pdf", "b.pdf", "a.pdf"}));
    EXPECT_EQ(column(2), (std::vector<std::string>{out + "c.pdf", out + "b.pdf", out + "a.pdf"}));
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf"})
        EXPECT_TRUE(QpdfCheck(out + name)) << name;
}

// A read-only file is stamped into a copy in every mode that makes one (a
// save folder, the "always ask" dialog, a preview); each copy can be
// written, and the preview copy is gone when the program ends.  Stamping it
// in place is refused with an entry that says why, and makes no ".bak".
TEST_F(RunTest, ReadOnlyFilesAreStampedIntoCopiesAndRefusedInPlace)
{
    app_test::OpenRecorder opener(files);
    const std::string a = pdf("ro/a.pdf");
    fs::permissions(a, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string before = stamp_test::readText(a);
    addFiles({a});
    addRedLine();
    auto ownerWritable = [](const std::string& path) {
        return (fs::status(path).permissions() & fs::perms::owner_write) != fs::perms::none;
    };

    const std::string out = saveToFolder("ro-out");
    clickStamping();
    EXPECT_EQ(column(2)[0], out + "a.pdf");
    EXPECT_TRUE(QpdfCheck(out + "a.pdf"));
    EXPECT_GT(redByNinth(out + "a.pdf")[1], 0);
    EXPECT_TRUE(ownerWritable(out + "a.pdf"));

    const std::string asked = files.file("ro-asked.pdf");
    dlg->m_globalPage.SaveMode = kSaveAsk;
    modal.SaveFile(asked);
    clickStamping();
    EXPECT_EQ(column(2)[0], asked);
    EXPECT_TRUE(QpdfCheck(asked));
    EXPECT_TRUE(ownerWritable(asked));

    list().SimulateSelect(0);
    dlg->SimulateCommand(ID_PREVIEW);
    const std::string preview = column(2)[0];
    ASSERT_NE(preview, asked);
    EXPECT_TRUE(QpdfCheck(preview));
    EXPECT_TRUE(ownerWritable(preview));

    const std::string readOnly = "Error:The PDF file is read-only, so it cannot be stamped in place (choose a save "
                                 "folder, or allow writing to the file).\n\n";
    for (int mode : {kSaveOverwrite, kSaveBackup}) {
        dlg->m_globalPage.SaveMode = mode;
        clickStamping();
        EXPECT_EQ(column(2)[0], CellText(readOnly)) << mode;
        EXPECT_EQ(stamp_test::readText(CFileListPage::ErrorLogPath()),
                  "input  file:" + a + "\noutput file:" + a + "\n" + readOnly)
            << mode;
        EXPECT_FALSE(fs::exists(a + ".bak")) << mode;
    }
    EXPECT_EQ(stamp_test::readText(a), before);
    dlg->DestroyWindow();
    EXPECT_FALSE(fs::exists(preview)) << "the preview copy is deleted at exit";
}

// A file the engine refuses for its first line gets the line that names
// the cause: a version above 1.6 (as PyMuPDF and qpdf's AES-256 write), no
// version line at all (a text file, an empty file), a version line that
// holds no number or does not begin the file, and a version that is really
// too low.  No copy of a failed file stays in the output folder, and an old
// file of its name there stays as it was.
TEST_F(RunTest, VersionLinesThatCannotBeStampedAreToldApart)
{
    app_test::OpenRecorder opener(files);
    const std::string good = pdf("ver/good.pdf", 1);
    const std::string fitz = files.file("ver/fitz17.pdf");
    RunProgram({"/usr/bin/python3", "-c",
                "import fitz,sys\nd=fitz.open()\np=d.new_page()\np.insert_text((72,72),'PyMuPDF')\nd.save(sys.argv[1])",
                fitz});
    ASSERT_EQ(stamp_test::readText(fitz).substr(0, 8), "%PDF-1.7");
    const std::string aes = files.file("ver/aes256.pdf");
    RunProgram({"/usr/bin/qpdf", "--encrypt", "u", "o", "256", "--", good, aes});
    ASSERT_EQ(stamp_test::readText(aes).substr(0, 8), "%PDF-1.7");
    const std::string goodBytes = stamp_test::readText(good);
    auto edited = [&](const std::string& name, const std::string& bytes) {
        const std::string path = files.file("ver/" + name);
        stamp_test::writeText(path, bytes);
        return path;
    };
    const std::string text = edited("notes.pdf", "Shopping list\nmilk\n");
    const std::string empty = edited("empty.pdf", "");
    const std::string v20 = edited("v20.pdf", "%PDF-2.0" + goodBytes.substr(8));
    const std::string v09 = edited("v09.pdf", "%PDF-0.9" + goodBytes.substr(8));
    const std::string noNumber = edited("nonumber.pdf", "%PDF-x.y" + goodBytes.substr(8));
    const std::string late = edited("late.pdf", "garbage\n" + goodBytes);
    const struct {
        std::string path, line;
    } cases[] = {
        {fitz, "Error:Version too high (PDF-1.7; only PDF-1.0 to PDF-1.6 can be stamped).\n\n"},
        {aes, "Error:Version too high (PDF-1.7; only PDF-1.0 to PDF-1.6 can be stamped).\n\n"},
        {v20, "Error:Version too high (PDF-2.0; only PDF-1.0 to PDF-1.6 can be stamped).\n\n"},
        {text, "Error:This is not a PDF file (it has no %PDF- version line).\n\n"},
        {empty, "Error:This is not a PDF file (it has no %PDF- version line).\n\n"},
        {noNumber, "Error:The PDF version line holds no version number.\n\n"},
        {late, "Error:The PDF version line is not at the start of the file.\n\n"},
        {v09, "Error:Version too low (must above PDF-1.1).\n\n"},
    };
    std::vector<std::string> inputs = {good};
    for (const auto& c : cases)
        inputs.push_back(c.path);
    addFiles(inputs);
    addRedLine();
    const std::string out = saveToFolder("ver-out");
    stamp_test::writeText(out + "notes.pdf", "an old file of that name");
    modal.MessageBoxAnswer(ui::IDOK);   // overwrite it?
    clickStamping();
    EXPECT_EQ(column(2)[0], out + "good.pdf");
    std::string log;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(column(2)[i + 1], CellText(cases[i].line)) << cases[i].path;
        log += "input  file:" + cases[i].path + "\noutput file:" + out + fs::path(cases[i].path).filename().string() +
               "\n" + cases[i].line;
    }
    EXPECT_EQ(stamp_test::readText(CFileListPage::ErrorLogPath()), log);
    EXPECT_EQ(app_test::sortedEntries(out), (std::vector<std::string>{"good.pdf", "notes.pdf"}));
    EXPECT_EQ(stamp_test::readText(out + "notes.pdf"), "an old file of that name");
    // For a look at the Output cells of a run with failures.
    treeScrollToOutput();
    EXPECT_TRUE(dlg->SaveScreenshot(stamp_test::screenshotDir() + "/run_with_failures.png"));
}

// Each run starts with empty Output cells for the rows it walks: a run
// stopped after its first file, and an "always ask" run whose folder
// question is cancelled, show no path of an earlier run.
TEST_F(RunTest, OutputCellsAreClearedWhenARunStarts)
{
    const std::string a = pdf("clear/a.pdf", 1), b = pdf("clear/b.pdf", 1), c = pdf("clear/c.pdf", 1);
    addFiles({a, b, c});
    addRedLine();
    const std::string out = saveToFolder("clear-out");
    clickStamping();
    ASSERT_EQ(column(2), (std::vector<std::string>{out + "a.pdf", out + "b.pdf", out + "c.pdf"}));

    fs::remove_all(out);
    fs::create_directories(out);
    ui::SetPumpHook([&] {
        if (dlg->GetDlgItemText(IDC_FROM_TEXT) == a) {
            ui::SetPumpHook({});
            modal.MessageBoxAnswer(ui::IDYES);
            clickStamping();
        }
    });
    clickStamping();
    EXPECT_EQ(column(2), (std::vector<std::string>{out + "a.pdf", "", ""}));

    dlg->m_globalPage.SaveMode = kSaveAsk;
    modal.Cancel(ui::ModalKind::Folder);
    clickStamping();
    EXPECT_EQ(column(2), (std::vector<std::string>{"", "", ""}));
}

// With one file, the "always ask" dialog names the input it saves.
TEST_F(RunTest, TheSaveDialogNamesTheInput)
{
    const std::string a = pdf("named/report.pdf", 1);
    addFiles({a});
    addRedLine();
    dlg->m_globalPage.SaveMode = kSaveAsk;
    const std::string target = files.file("named-copy.pdf");
    modal.SaveFile(target, [](const ui::ModalRequest& r) {
        EXPECT_EQ(r.file.title, "Save the stamped copy of report.pdf");
        EXPECT_EQ(r.file.fileName, "report.pdf");
        EXPECT_EQ(r.file.defaultExt, "pdf");
    });
    clickStamping();
    EXPECT_TRUE(QpdfCheck(target));
}

// A picture the engine does not draw itself is converted into a file that
// keeps what it shows: a PNG for one with transparent pixels, a JPEG from 4
// bits per pixel on, a TIFF below.
TEST(StampingRun, ConvertedPicturesKeepTheirTransparency)
{
    stamp_test::TempDir dir;
    const struct {
        std::vector<std::string> made;
        const char* suffix;
    } cases[] = {
        {{"-size", "8x8", "xc:red", "-bordercolor", "none", "-border", "2", dir.file("alpha.tga")}, ".png"},
        {{"-size", "8x8", "xc:red", "-type", "TrueColor", dir.file("rgb.bmp")}, ".jpg"},
        {{"-size", "8x8", "xc:black", "-monochrome", "BMP3:" + dir.file("mono.bmp")}, ".tif"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"/usr/bin/convert"};
        args.insert(args.end(), c.made.begin(), c.made.end());
        RunProgram(args);
        const std::string source = c.made.back().substr(c.made.back().find(':') + 1);
        const std::string converted = ConvertStampImage(source);
        ASSERT_GE(converted.size(), 4u) << source;
        EXPECT_EQ(converted.substr(converted.size() - 4), c.suffix) << source;
        std::remove(converted.c_str());
    }
}

// The folder question of save mode 0 takes the folder typed into the real
// browser: the stamped copies go there, and so does the save folder.
TEST_F(RunTest, TheAskedFolderIsTheTypedOne)
{
    const std::string a = pdf("typed/a.pdf"), b = pdf("typed/b.pdf");
    addFiles({a, b});
    addRedLine();
    const std::string parent = files.file("targets");
    for (int i = 0; i < 34; ++i)
        fs::create_directories(parent + "/t" + std::to_string(i));
    dlg->m_globalPage.SaveMode = kSaveAsk;
    dlg->m_globalPage.SavePath = parent + "/";
    ui::ModalHost* scripted = ui::SetModalHost(nullptr);   // the real browser
    for (int round = 0; round < 3; ++round) {
        const std::string target = parent + "/t" + std::to_string(5 + round * 10);
        app_test::FolderKeys keys(target, round == 1 ? app_test::FolderKeys::kChooseButton : app_test::FolderKeys::kEnter);
        clickStamping();
        EXPECT_TRUE(keys.result().dialogSeen);
        EXPECT_EQ(app_test::sortedEntries(target), (std::vector<std::string>{"a.pdf", "b.pdf"})) << "round " << round;
        EXPECT_TRUE(QpdfCheck(target + "/a.pdf"));
        EXPECT_EQ(dlg->m_globalPage.SavePath, target + "/");
        EXPECT_FALSE(fs::exists(parent + "/a.pdf")) << "nothing in the folder shown";
        dlg->m_globalPage.SavePath = parent + "/";
    }
    ui::SetModalHost(scripted);
}

// Two files of one run never write one output: Add Directories on a tree
// whose sub-folders hold two files named report.pdf, saved into one folder
// (typed on the Global page, or asked for at the run's start).  The first
// report.pdf is stamped (after the question about an old file of its name
// there), the second is refused without a question, in its row and in
// Error.log, and the first one's output stays.
TEST_F(RunTest, TwoFilesOfOneRunNeverWriteOneOutput)
{
    app_test::OpenRecorder opener(files);   // the log is opened after the run
    const std::string first = pdf("tree/a/report.pdf", 2), other = pdf("tree/b/other.pdf", 1),
                      second = pdf("tree/b/report.pdf", 3);
    modal.Folder(files.file("tree"));
    QTest::mouseClick(ui::NativeWidget(page().GetDlgItem(IDC_ADD_DIRECTORIES)), Qt::LeftButton);
    ASSERT_EQ(column(0), (std::vector<std::string>{"report.pdf", "other.pdf", "report.pdf"}));
    addRedLine();
    const std::string refused = SharedOutputLine(first);
    EXPECT_EQ(refused, "Error:The output file is also that of " + first +
                           ", an earlier file of this run; this file was not stamped.\n\n");
    for (const int mode : {kSaveToFolder, kSaveAsk}) {
        SCOPED_TRACE(mode);
        const std::string out = saveToFolder("shared-out-" + std::to_string(mode));
        stamp_test::writeText(out + "report.pdf", "an old file of that name");
        dlg->m_globalPage.SaveMode = mode;
        if (mode == kSaveAsk)
            modal.Folder(out);
        modal.MessageBoxAnswer(ui::IDOK, [&](const ui::ModalRequest& r) {
            EXPECT_EQ(r.text, out + "report.pdf existed.\nAre you sure to overwrite it?");
        });
        clickStamping();
        EXPECT_EQ(column(2), (std::vector<std::string>{out + "report.pdf", out + "other.pdf", CellText(refused)}));
        EXPECT_EQ(app_test::sortedEntries(out), (std::vector<std::string>{"other.pdf", "report.pdf"}));
        ASSERT_TRUE(QpdfCheck(out + "report.pdf"));
        EXPECT_EQ(RunProgram({"/usr/bin/qpdf", "--show-npages", out + "report.pdf"}).output, "2\n")
            << "the first report.pdf's output";
        EXPECT_GT(redByNinth(out + "report.pdf")[1], 0);
        EXPECT_EQ(stamp_test::readText(CFileListPage::ErrorLogPath()),
                  "input  file:" + second + "\noutput file:" + out + "report.pdf\n" + refused);
    }
    EXPECT_EQ(RunProgram({"/usr/bin/qpdf", "--show-npages", second}).output, "3\n") << "the inputs stay";
}

namespace {
enum class LinkKind { Hard, Symbolic };
const char* LinkName(LinkKind kind) { return kind == LinkKind::Hard ? "hard link" : "symbolic link"; }
// A second name at "at" for the file "to".
void MakeLink(LinkKind kind, const std::string& to, const std::string& at)
{
    if (kind == LinkKind::Hard)
        fs::create_hard_link(to, at);
    else
        fs::create_symlink(to, at);
}
// Whether "at" is still the link made by MakeLink.
bool StillLinked(LinkKind kind, const std::string& to, const std::string& at)
{
    return (kind == LinkKind::Symbolic) == fs::is_symlink(at) && fs::equivalent(to, at);
}
} // namespace

// An output that is another name of an input (a hard or a symbolic link at
// the output's name, as a snapshot or a de-duplicating tool leaves) is
// written as a new file that takes the link's place: the link to the row's
// own input, and one to another input of the run.  The inputs keep their
// bytes.  A file the engine refuses leaves its link as it was.
TEST_F(RunTest, AnOutputThatIsALinkToAnInputTakesTheLinksPlace)
{
    app_test::OpenRecorder opener(files);   // the log is opened after the run
    const std::string a = pdf("in/a.pdf", 2), b = pdf("in2/b.pdf", 1);
    const std::string notPdf = files.file("in/c.pdf");
    stamp_test::writeText(notPdf, "not a pdf at all\n");
    addFiles({a, b, notPdf});
    addRedLine();
    const std::string beforeA = stamp_test::readText(a), beforeB = stamp_test::readText(b);
    for (const LinkKind kind : {LinkKind::Hard, LinkKind::Symbolic}) {
        SCOPED_TRACE(LinkName(kind));
        const std::string out = saveToFolder(std::string("links-") + (kind == LinkKind::Hard ? "hard" : "sym"));
        MakeLink(kind, a, out + "a.pdf");        // the row's own input
        MakeLink(kind, a, out + "b.pdf");        // the input of another row
        MakeLink(kind, notPdf, out + "c.pdf");   // a file the engine refuses
        for (const char* name : {"a.pdf", "b.pdf", "c.pdf"})
            modal.MessageBoxAnswer(ui::IDOK, [&, name](const ui::ModalRequest& r) {
                EXPECT_EQ(r.text, out + name + " existed.\nAre you sure to overwrite it?");
            });
        clickStamping();
        EXPECT_EQ(stamp_test::readText(a), beforeA) << "the input is never written through a link";
        EXPECT_EQ(stamp_test::readText(b), beforeB);
        EXPECT_EQ(stamp_test::readText(notPdf), "not a pdf at all\n");
        EXPECT_EQ(column(2), (std::vector<std::string>{out + "a.pdf", out + "b.pdf",
                                                       "Error:This is not a PDF file (it has no %PDF- version line)."}));
        const struct {
            const char* name;
            const char* pages;
        } written[] = {{"a.pdf", "2\n"}, {"b.pdf", "1\n"}};
        for (const auto& w : written) {
            const std::string path = out + w.name;
            EXPECT_FALSE(fs::is_symlink(path)) << w.name;
            EXPECT_EQ(fs::hard_link_count(path), 1u) << w.name;
            ASSERT_TRUE(QpdfCheck(path)) << w.name;
            EXPECT_EQ(RunProgram({"/usr/bin/qpdf", "--show-npages", path}).output, w.pages) << w.name;
            EXPECT_NE(pageText(path, 1).find("Page 1"), std::string::npos) << w.name;
            EXPECT_GT(redByNinth(path)[1], 0) << w.name << " is stamped";
        }
        EXPECT_TRUE(StillLinked(kind, notPdf, out + "c.pdf")) << "a file that failed leaves the link as it was";
        EXPECT_EQ(app_test::sortedEntries(out), (std::vector<std::string>{"a.pdf", "b.pdf", "c.pdf"}))
            << "nothing else is left in the output folder";
    }
}

// No output is written over another input of the run: with a save folder
// that holds an input of the same name, the other file of that name is
// refused without a question (in its row and in Error.log), and the input
// in the save folder is stamped where it is.
TEST_F(RunTest, NoOutputIsWrittenOverAnotherInput)
{
    app_test::OpenRecorder opener(files);   // the log is opened after the run
    const std::string elsewhere = pdf("src/report.pdf", 2), there = pdf("dest/report.pdf", 1);
    const std::string before = stamp_test::readText(elsewhere), beforeThere = stamp_test::readText(there);
    addFiles({elsewhere, there});
    addRedLine();
    dlg->m_globalPage.SaveMode = kSaveToFolder;
    dlg->m_globalPage.SavePath = files.file("dest") + "/";
    modal.MessageBoxAnswer(ui::IDOK, [&](const ui::ModalRequest& r) {
        EXPECT_EQ(r.text, there + " existed.\nAre you sure to overwrite it?") << "asked once, for the file itself";
    });
    clickStamping();
    const std::string refused = InputOutputLine(there);
    EXPECT_EQ(refused, "Error:The output file is " + there +
                           ", an input file of this run, which is never written over; this file was not stamped.\n\n");
    EXPECT_EQ(column(2), (std::vector<std::string>{CellText(refused), there}));
    EXPECT_EQ(stamp_test::readText(CFileListPage::ErrorLogPath()),
              "input  file:" + elsewhere + "\noutput file:" + there + "\n" + refused);
    EXPECT_EQ(stamp_test::readText(elsewhere), before);
    ASSERT_TRUE(QpdfCheck(there));
    EXPECT_EQ(RunProgram({"/usr/bin/qpdf", "--show-npages", there}).output, "1\n") << "its own pages";
    EXPECT_EQ(stamp_test::readText(there).substr(0, beforeThere.size()), beforeThere) << "stamped in place";
    EXPECT_GT(redByNinth(there)[1], 0);
}

// A file the engine refuses writes no output, so a later file of the same
// name from another folder is stamped into the save folder all the same
// (asked about an old file there again, since the old file is still there).
TEST_F(RunTest, AFileThatWroteNothingHoldsNoOutput)
{
    app_test::OpenRecorder opener(files);   // the log is opened after the run
    const std::string refusedFile = files.file("A/report.pdf");
    fs::create_directories(files.file("A"));
    stamp_test::writeText(refusedFile, "a text file, not a PDF\n");
    const std::string sound = pdf("B/report.pdf", 2);
    addFiles({refusedFile, sound});
    addRedLine();
    const std::string notPdf = "Error:This is not a PDF file (it has no %PDF- version line).";
    for (const bool oldFile : {false, true}) {
        SCOPED_TRACE(oldFile ? "an old file there" : "a new name");
        const std::string out = saveToFolder(oldFile ? "one-out-old" : "one-out");
        if (oldFile) {
            stamp_test::writeText(out + "report.pdf", "an old file of that name");
            for (int i = 0; i < 2; ++i)
                modal.MessageBoxAnswer(ui::IDOK, [&](const ui::ModalRequest& r) {
                    EXPECT_EQ(r.text, out + "report.pdf existed.\nAre you sure to overwrite it?");
                });
        }
        clickStamping();
        EXPECT_EQ(column(2), (std::vector<std::string>{notPdf, out + "report.pdf"}));
        ASSERT_TRUE(QpdfCheck(out + "report.pdf"));
        EXPECT_EQ(RunProgram({"/usr/bin/qpdf", "--show-npages", out + "report.pdf"}).output, "2\n");
        EXPECT_GT(redByNinth(out + "report.pdf")[1], 0);
        EXPECT_EQ(stamp_test::readText(CFileListPage::ErrorLogPath()),
                  "input  file:" + refusedFile + "\noutput file:" + out + "report.pdf\n" + notPdf + "\n\n")
            << "only the refused file is logged";
        EXPECT_EQ(app_test::sortedEntries(out), (std::vector<std::string>{"report.pdf"}));
    }
    treeScrollToOutput();
    EXPECT_TRUE(dlg->SaveScreenshot(stamp_test::screenshotDir() + "/refused_then_same_name.png"));
}

// A file is one of the files the run reads only while it is stamped: once
// the run is over nothing refuses to write a file for having been an input
// (a file that takes a deleted input's inode later is no input either), so
// a stamp profile saved there afterwards is saved.
TEST_F(RunTest, NoFileStaysAnInputOnceTheRunIsOver)
{
    const std::string a = pdf("was-input/a.pdf", 1);
    addFiles({a});
    addRedLine();
    saveToFolder("was-input-out");
    clickStamping();
    ASSERT_EQ(column(2)[0], files.file("was-input-out") + "/a.pdf");
    EXPECT_FALSE(platform::isRegisteredInput(a));
    EXPECT_TRUE(SaveStampProfile(a, {}, {}, dlg->m_linePage.Stamps)) << "the file is written over as asked";
}

// A ".bak" that is a link to the file itself (hard or symbolic, as
// de-duplicating tools leave identical files) holds no old bytes: the run
// makes a real backup beside it and leaves the link alone.
TEST_F(RunTest, ABackupThatIsTheFileItselfIsNoBackup)
{
    const std::string hard = pdf("dedup/hard.pdf", 1), symbolic = pdf("dedup/symbolic.pdf", 1);
    const struct {
        LinkKind kind;
        std::string doc;
    } cases[] = {{LinkKind::Hard, hard}, {LinkKind::Symbolic, symbolic}};
    std::vector<std::string> before;
    for (const auto& c : cases) {
        before.push_back(stamp_test::readText(c.doc));
        MakeLink(c.kind, c.doc, c.doc + ".bak");
    }
    addFiles({hard, symbolic});
    addRedLine();
    dlg->m_globalPage.SaveMode = kSaveBackup;
    clickStamping();
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(LinkName(c.kind));
        ASSERT_TRUE(QpdfCheck(c.doc));
        EXPECT_GT(redByNinth(c.doc)[1], 0) << "the file is stamped";
        EXPECT_EQ(stamp_test::readText(c.doc + ".1.bak"), before[i]) << "a real backup holds the old bytes";
        EXPECT_TRUE(QpdfCheck(c.doc + ".1.bak"));
        EXPECT_TRUE(StillLinked(c.kind, c.doc, c.doc + ".bak"));
    }
    EXPECT_FALSE(fs::exists(CFileListPage::ErrorLogPath()));
}

// Backup mode makes a backup only of a file that is stamped: a text file
// named .pdf and a PDF 1.7 file, which the engine refuses, get none however
// often they are tried.  A file whose newest backup holds its bytes is not
// backed up again.
TEST_F(RunTest, OnlyAFileThatIsStampedIsBackedUp)
{
    app_test::OpenRecorder opener(files);   // the log is opened after the run
    const std::string notes = files.file("refused/notes.pdf");
    fs::create_directories(files.file("refused"));
    stamp_test::writeText(notes, "Shopping list\nmilk\n");
    const std::string fitz = files.file("refused/fitz17.pdf");
    RunProgram({"/usr/bin/python3", "-c",
                "import fitz,sys\nd=fitz.open()\np=d.new_page()\np.insert_text((72,72),'PyMuPDF')\nd.save(sys.argv[1])",
                fitz});
    ASSERT_EQ(stamp_test::readText(fitz).substr(0, 8), "%PDF-1.7");
    const std::string good = pdf("refused/good.pdf", 1);
    const std::string goodBytes = stamp_test::readText(good);
    addFiles({notes, fitz, good});
    addRedLine();
    dlg->m_globalPage.SaveMode = kSaveBackup;
    for (int run = 0; run < 3; ++run)
        clickStamping();
    EXPECT_EQ(column(2), (std::vector<std::string>{"Error:This is not a PDF file (it has no %PDF- version line).",
                                                   "Error:Version too high (PDF-1.7; only PDF-1.0 to PDF-1.6 can be "
                                                   "stamped).",
                                                   good}));
    EXPECT_EQ(app_test::sortedEntries(files.file("refused")),
              (std::vector<std::string>{"fitz17.pdf", "good.pdf", "good.pdf.1.bak", "good.pdf.2.bak", "good.pdf.bak",
                                        "notes.pdf"}));
    EXPECT_EQ(stamp_test::readText(good + ".bak"), goodBytes);

    // The same bytes as the newest backup: that backup stands for it.
    const std::string twice = pdf("same/a.pdf", 1);
    EXPECT_EQ(BackupBeside(twice), twice + ".bak");
    EXPECT_EQ(BackupBeside(twice), twice + ".bak");
    stamp_test::writeText(twice + ".1.bak", "an older state");
    EXPECT_EQ(BackupBeside(twice), twice + ".2.bak") << "the newest backup holds other bytes";
    EXPECT_EQ(BackupBeside(twice), twice + ".2.bak");
    EXPECT_EQ(app_test::sortedEntries(files.file("same")),
              (std::vector<std::string>{"a.pdf", "a.pdf.1.bak", "a.pdf.2.bak", "a.pdf.bak"}));
    EXPECT_EQ(stamp_test::readText(twice + ".2.bak"), stamp_test::readText(twice));
}

namespace {
// The bytes this process has written so far (write calls of every kind),
// -1 when the system does not say.
long long BytesWritten()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "wchar:")
            return value;
    return -1;
}
} // namespace

// Each failure adds its entry at the end of Error.log: the log stays the
// one file it was after the first entry (never written again whole), holds
// every entry in order, and the run writes about as much as the log holds.
TEST_F(RunTest, EachFailureIsAppendedToTheLog)
{
    app_test::OpenRecorder opener(files);   // the log is opened after the run
    std::vector<std::string> inputs;
    for (int i = 0; i < 150; ++i) {
        inputs.push_back(files.file("refused/file-with-a-longer-name-" + std::to_string(100 + i) + ".pdf"));
        fs::create_directories(files.file("refused"));
        stamp_test::writeText(inputs.back(), "not a pdf\n");
    }
    addFiles(inputs);
    addRedLine();
    dlg->m_globalPage.SaveMode = kSaveOverwrite;
    std::set<std::pair<std::uintmax_t, std::uintmax_t>> logs;   // device and inode seen
    std::size_t seen = 0;
    ui::SetPumpHook([&] {
        struct stat st {};
        if (::stat(CFileListPage::ErrorLogPath().c_str(), &st) == 0) {
            logs.insert({st.st_dev, st.st_ino});
            ++seen;
        }
    });
    const long long before = BytesWritten();
    clickStamping();
    const long long written = BytesWritten() - before;
    ui::SetPumpHook({});
    EXPECT_EQ(seen, inputs.size()) << "the log is there from the first failure on";
    EXPECT_EQ(logs.size(), 1u) << "the log was replaced by a new file";
    std::string expected;
    for (const std::string& input : inputs)
        expected += FormatErrorEntry(kNotPdfLine, input, input);
    const std::string log = stamp_test::readText(CFileListPage::ErrorLogPath());
    EXPECT_EQ(log, expected);
    if (before >= 0) {
        EXPECT_LT(written, static_cast<long long>(log.size()) + (256 << 10)) << "bytes written for a log of "
                                                                             << log.size();
    }
}

// A save folder that is not there is named when the run starts, in every
// row and in Error.log; a save "folder" that is a file too.  Nothing is
// made in its place and the input stays.
TEST_F(RunTest, AMissingSaveFolderIsNamed)
{
    app_test::OpenRecorder opener(files);   // the log is opened after the run
    const std::string a = pdf("nofolder/a.pdf", 1), b = pdf("nofolder/b.pdf", 1);
    const std::string before = stamp_test::readText(a);
    addFiles({a, b});
    addRedLine();
    const std::string gone = files.file("typed/not-there");
    const std::string plain = files.file("typed-file");
    stamp_test::writeText(plain, "a file");
    const struct {
        std::string savePath, why;
    } cases[] = {
        {plain + "/", plain + " is not a folder"},
        {gone, "the folder " + gone + " does not exist"},
        {gone + "/", "the folder " + gone + " does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.savePath);
        dlg->m_globalPage.SaveMode = kSaveToFolder;
        dlg->m_globalPage.SavePath = c.savePath;
        modal.MessageBoxAnswer(ui::IDOK, [&](const ui::ModalRequest& r) {
            EXPECT_EQ(r.text, "The stamped files cannot be saved into the save folder: " + c.why +
                                  ".\nEvery file of this run fails; please choose an existing folder on the Global "
                                  "page.");
            EXPECT_EQ(r.style, unsigned(ui::MB_OK | ui::MB_ICONWARNING));
        });
        clickStamping();
        std::string why = c.why;
        why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
        const std::string line = "Error:Copy the PDF file failed. " + why + ".\n\n";
        EXPECT_EQ(CopyFailedLine(platform::joinPath(c.savePath, "a.pdf")), line);
        EXPECT_EQ(column(2), (std::vector<std::string>{CellText(line), CellText(line)}));
        const std::string folder = platform::dirName(platform::joinPath(c.savePath, "a.pdf")) + "/";
        EXPECT_EQ(stamp_test::readText(CFileListPage::ErrorLogPath()),
                  "input  file:" + a + "\noutput file:" + folder + "a.pdf\n" + line + "input  file:" + b +
                      "\noutput file:" + folder + "b.pdf\n" + line);
    }
    list().SetColumnWidth(2, 560);   // the whole error line in sight
    treeScrollToOutput();
    EXPECT_TRUE(dlg->SaveScreenshot(stamp_test::screenshotDir() + "/missing_save_folder.png"));
    EXPECT_FALSE(fs::exists(files.file("typed")));
    EXPECT_EQ(stamp_test::readText(plain), "a file");
    EXPECT_EQ(stamp_test::readText(a), before);
}

// A file cut short fails with the reason its repair run gave, after the
// open's own words, in its row and in Error.log: the object the cut runs
// through (the last page's content) could not be read to its end.
TEST_F(RunTest, AFailedRepairSaysWhy)
{
    app_test::OpenRecorder opener(files);   // the log is opened after the run
    const std::string whole = MakeTextPdf(3);
    const std::size_t cut = whole.rfind("(Page 3)") + 4;
    const std::string a = files.file("cut/a.pdf");
    fs::create_directories(files.file("cut"));
    stamp_test::writeText(a, whole.substr(0, cut));
    // The object whose text the cut runs through.
    const std::size_t header = whole.rfind(" 0 obj", cut);
    ASSERT_NE(header, std::string::npos);
    const std::size_t number = whole.rfind('\n', header) + 1;
    const std::string object = whole.substr(number, header - number);
    addFiles({a});
    addRedLine();
    const std::string out = saveToFolder("cut-out");
    clickStamping();
    const std::string line = "Error:Open the PDF file failed. quillet could not repair it: object " + object +
                             " could not be read to its end.\n\n";
    EXPECT_EQ(column(2), (std::vector<std::string>{CellText(line)}));
    EXPECT_EQ(stamp_test::readText(CFileListPage::ErrorLogPath()),
              "input  file:" + a + "\noutput file:" + out + "a.pdf\n" + line);
    EXPECT_EQ(stamp_test::readText(a), whole.substr(0, cut));
    EXPECT_TRUE(app_test::sortedEntries(out).empty());
    list().SetColumnWidth(2, 560);   // the whole error line in sight
    treeScrollToOutput();
    EXPECT_TRUE(dlg->SaveScreenshot(stamp_test::screenshotDir() + "/failed_repair.png"));
}
