// The PDF file list page: adding files and folders, drops, sorting, moving,
// deleting, keys, the context menu and the shell's open.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include <QHeaderView>
#include <QScrollBar>
#include <QToolTip>
#include <QHelpEvent>
#include <QTest>
#include <QTreeWidget>

#include "app/file_list_page.h"
#include "platform/ui/native.h"
#include "main_dialog_fixture.h"
#include "platform/ini.h"
#include "platform/paths.h"
#include "platform/ui/dc.h"

using app_test::MainDialogTest;
namespace fs = std::filesystem;

namespace {
// Takes the list by value, so the caller's copy keeps its order. The sort is bytewise, capitals
// before small letters, and serves the checks where only the set of entries matters and not their
// order.
std::vector<std::string> sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}
} // namespace

TEST(FileListScan, FindsPdfFilesOfEveryLevelOnceAndSurvivesLinkLoops)
{
    stamp_test::TempDir dir;
    const std::string root = dir.file("root");
    fs::create_directories(root + "/sub/deeper");
    // Four of the six names end in .pdf in some mix of letter case; notes.txt and e.pdfx must be
    // passed over, the second because its extension merely begins with pdf.
    for (const char* name : {"a.pdf", "B.PDF", "notes.txt", "sub/c.Pdf", "sub/deeper/d.pdf", "sub/e.pdfx"})
        stamp_test::writeText(root + "/" + name, "x");
    // A link back up the tree and a second link to the same folder.
    fs::create_directory_symlink(root, root + "/sub/loop");
    // d.pdf can now be reached as sub/deeper/d.pdf, as again/d.pdf and through sub/loop over and
    // over. The count of 4 below holds only if a folder already visited is not entered a second
    // time.
    fs::create_directory_symlink(root + "/sub/deeper", root + "/again");

    std::vector<std::string> found;
    EXPECT_EQ(ScanFolderForPdf(root, found, 1), 4);
    std::vector<std::string> names;
    // Only the file names are compared: the path reported for d.pdf depends on whether the walk
    // enters "again" or "sub/deeper" first.
    for (const auto& path : found)
        names.push_back(fs::path(path).filename().string());
    EXPECT_EQ(sorted(names), sorted({"B.PDF", "a.pdf", "c.Pdf", "d.pdf"}))
        << "each file once, whichever way the tree leads to it";

    // Without recursion the list is emptied first and sub-folders are left out.
    std::vector<std::string> flat{"stale"};
    // The seeded "stale" entry would turn up as a third element in the next check if the scan
    // appended to the list. The link "again" is a folder too, so d.pdf stays out.
    EXPECT_EQ(ScanFolderForPdf(root, flat, 0), 2);
    EXPECT_EQ(sorted(flat), sorted({root + "/B.PDF", root + "/a.pdf"}));
    // A folder written with a trailing separator joins the same way.
    std::vector<std::string> slash;
    // Plain joining would give "root//a.pdf" here, which the comparison with the first flat scan
    // would catch.
    ScanFolderForPdf(root + "/", slash, 0);
    EXPECT_EQ(sorted(slash), sorted(flat));

    std::vector<std::string> none;
    // An empty name and a folder that does not exist both count as nothing found; neither may
    // throw.
    EXPECT_EQ(ScanFolderForPdf("", none, 1), 0);
    EXPECT_EQ(ScanFolderForPdf(dir.file("missing"), none, 1), 0);
}

TEST(FileListCells, SizeTextIsKilobytesRightAlignedAndSixtyFourBit)
{
    // The expected text is bytes divided by 1000 with the rest cut off, padded on the left to five
    // digits: 999 gives 0, 1500 gives 1, and 99999999 gives 99999, which just fills the field. A
    // larger number widens the text and is not cut. 5'000'000'000 does not fit in 32 bits, so a
    // narrowed size would show here.
    const struct {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "    0 KB"},
        {999, "    0 KB"},
        {1500, "    1 KB"},
        {99999999, "99999 KB"},
        {5'000'000'000LL, "5000000 KB"},   // above 4 GB
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatSizeText(c.bytes), c.text) << c.bytes;
}

TEST(FileListCells, DateTextIsLocalTime)
{
    const char* old = std::getenv("TZ");
    // Copied before setenv runs, because the pointer from getenv may no longer be valid once the
    // variable is changed.
    const std::string saved = old ? old : "";
    setenv("TZ", "UTC", 1);
    // Makes the C library read TZ again; without it the conversion could go on using the zone
    // loaded earlier.
    tzset();
    EXPECT_EQ(FormatDateText(0), "1970-01-01 00:00:00");
    EXPECT_EQ(FormatDateText(1'700'000'000), "2023-11-14 22:13:20");
    // A variable that was not set is removed again and not left as an empty string. The tests
    // share one process, so later ones would otherwise run in UTC.
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(MainDialogTest, AddPdfFilesFillsTheSixColumnsAndKeepsTheFolder)
{
    const std::string a = makeFile("docs/a.pdf", 1500);
    const std::string b = makeFile("docs/b.pdf", 999);
    // The picker's answer is queued before the command, because the picker opens and is answered
    // inside SimulateCommand. The callback checks the request the page made; the start folder is
    // empty since the settings folder is fresh.
    modal.OpenFiles({a, b}, [](const ui::ModalRequest& r) {
        EXPECT_EQ(r.file.title, "pelorin");
        EXPECT_EQ(r.file.defaultExt, "PDF");
        EXPECT_EQ(r.file.initialDir, "");
        EXPECT_TRUE(r.file.flags & ui::OFN_ALLOWMULTISELECT);
        ASSERT_EQ(r.file.filters.size(), 2u);
        EXPECT_EQ(r.file.filters[0].description, "PDF Files(*.pdf)");
        EXPECT_EQ(r.file.filters[1].patterns, "*.*");
    });
    dlg->SimulateCommand(ID_ADD_FILES);

    // An assertion that stops the test, as the checks below read cells of both rows and all six
    // columns.
    ASSERT_EQ(list().GetItemCount(), 2);
    ASSERT_EQ(list().GetColumnCount(), 6);
    const std::pair<const char*, int> columns[] = {{"Filename", 150}, {"Filepath", 120}, {"Output", 80},
                                                   {"Size", 120},     {"Date", 150},     {"Type", 150}};
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(list().Header().GetItemText(c), columns[c].first) << c;
        // The width in the table is scaled by the dialog's horizontal base unit over 6 and rounded
        // to nearest. With a unit of 8 the Output column is (80 * 8 + 3) / 6 = 107 pixels; with a
        // unit of 6 it stays 80.
        EXPECT_EQ(list().GetColumnWidth(c), (columns[c].second * ui::DialogBaseUnits().x + 3) / 6) << c;
    }
    const std::pair<int, const char*> buttons[] = {{1002, "Add PDF Files"}, {1004, "Add Directories"}, {1003, "Stamping"}};
    for (const auto& [id, text] : buttons)
        EXPECT_EQ(page().GetDlgItemText(id), text) << id;
    EXPECT_EQ(column(0), (std::vector<std::string>{"a.pdf", "b.pdf"}));
    EXPECT_EQ(column(1), (std::vector<std::string>{files.file("docs/"), files.file("docs/")}));
    EXPECT_EQ(column(2), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(column(3), (std::vector<std::string>{"    1 KB", "    0 KB"}));
    // The time of the file just made is not known in advance, so only the length is checked:
    // "2023-11-14 22:13:20" has 19 characters.
    EXPECT_EQ(list().GetItemText(0, 4).size(), 19u);
    EXPECT_EQ(page().GetInputPath(1), b);
    // A folder cell without its trailing separator still joins with the name.
    list().SetItemText(0, 1, files.file("docs"));
    EXPECT_EQ(page().GetInputPath(0), a);
    // The row data keeps the texts of the time the row was added.
    ASSERT_NE(list().GetRow(1), nullptr);
    EXPECT_EQ(list().GetRow(1)->m_index, 1);
    EXPECT_EQ(list().GetRow(1)->m_size, "    0 KB");

    // The pickers now start in that folder; a cancel changes nothing.
    const std::string ini = platform::userFile("winpelorin.ini");
    // The setting holds the folder without the trailing slash that the Filepath cells carry.
    EXPECT_EQ(platform::iniReadString(ini, "Parameter", "InitialDir", "?"), files.file("docs"));
    modal.Cancel(ui::ModalKind::FileOpen,
                 [&](const ui::ModalRequest& r) { EXPECT_EQ(r.file.initialDir, files.file("docs")); });
    dlg->SimulateCommand(ID_ADD_FILES);
    EXPECT_EQ(list().GetItemCount(), 2);
    EXPECT_EQ(platform::iniReadString(ini, "Parameter", "InitialDir", "?"), files.file("docs"));
    // The "Stamping" button follows the rows.
    EXPECT_TRUE(page().GetDlgItem(IDC_STAMPING).IsWindowEnabled());
}

TEST_F(MainDialogTest, TheSameFileIsListedOnce)
{
    const std::string a = makeFile("d/a.pdf");
    const std::string b = makeFile("d/b.pdf");
    fs::create_symlink(a, files.file("d/link-to-a.pdf"));
    // The user hears which files were listed already.
    modal.MessageBoxAnswer(ui::IDOK, [&](const ui::ModalRequest& r) {
        // The rejected paths are listed as the caller spelled them and in the order given, not in
        // the form they resolve to.
        EXPECT_EQ(r.text, "These files are already in the list and were not added again:\n\n" + a + "\n" +
                              files.file("d/./a.pdf") + "\n" + files.file("d/../d/a.pdf") + "\n" +
                              files.file("d/link-to-a.pdf"));
        EXPECT_EQ(r.style, unsigned(ui::MB_ICONINFORMATION));
    });
    // Five spellings of one file: the first is added, and the other four (the repeat, the two with
    // dot segments and the link) go into a single message. Comparing the path texts alone would
    // catch only the plain repeat.
    addFiles({a, a, files.file("d/./a.pdf"), files.file("d/../d/a.pdf"), files.file("d/link-to-a.pdf")});
    EXPECT_EQ(list().GetItemCount(), 1);

    // Adding the folder afterwards brings only what is not listed yet.
    modal.Folder(files.file("d"));
    modal.MessageBoxAnswer(ui::IDOK, [&](const ui::ModalRequest& r) {
        // The message is checked piece by piece, so the order in which the scan comes upon a.pdf
        // and the link is left open. b.pdf must not be named, because it was new and is added by
        // this very command.
        EXPECT_EQ(r.text.find("These files are already in the list and were not added again:\n\n"), 0u);
        EXPECT_NE(r.text.find("\n" + a), std::string::npos);
        EXPECT_NE(r.text.find("\n" + files.file("d/link-to-a.pdf")), std::string::npos);
        EXPECT_EQ(r.text.find("b.pdf"), std::string::npos);
    });
    dlg->SimulateCommand(ID_ADD_DIRECTORIES);
    EXPECT_EQ(sorted(column(0)), (std::vector<std::string>{"a.pdf", "b.pdf"}));
    (void)b;
}

TEST_F(MainDialogTest, AddDirectoriesScansSubFoldersFromThePickersFolder)
{
    makeFile("tree/one.pdf");
    makeFile("tree/inner/TWO.PDF");
    makeFile("tree/inner/skip.txt");
    // Written straight into the settings, so the folder picker has a known start folder without an
    // earlier add.
    platform::iniWriteString(platform::userFile("winpelorin.ini"), "Parameter", "InitialDir", files.path());

    // The script moves through two selections before it accepts "tree": a sub-folder, then an item
    // that has no path. Each is expected to update the status line, which the recorded call shows
    // below.
    modal.Folder(files.file("tree"), {files.file("tree/inner"), ""}, [](const ui::ModalRequest& r) {
        EXPECT_EQ(r.folder.title, "Please select a folder,");
        EXPECT_EQ(r.folder.flags, unsigned(ui::BIF_RETURNONLYFSDIRS | ui::BIF_STATUSTEXT));
    });
    dlg->SimulateCommand(ID_ADD_DIRECTORIES);

    EXPECT_EQ(sorted(column(0)), (std::vector<std::string>{"TWO.PDF", "one.pdf"}));
    const ui::ModalCall& call = modal.Calls().back();
    EXPECT_EQ(call.selections, (std::vector<std::string>{files.path()}));
    EXPECT_EQ(call.statusTexts, (std::vector<std::string>{files.path(), files.file("tree/inner"), ""}))
        << "the start folder, then each selection; an item without a path shows nothing";
    // For the folder picker the chosen folder itself is remembered, whereas adding files remembers
    // the folder that holds them.
    EXPECT_EQ(platform::iniReadString(platform::userFile("winpelorin.ini"), "Parameter", "InitialDir", ""),
              files.file("tree"));
}

TEST_F(MainDialogTest, DroppedPdfFilesAreAddedOthersIgnored)
{
    const std::string a = makeFile("drop/a.pdf");
    const std::string b = makeFile("drop/B.PDF");
    const std::string t = makeFile("drop/c.txt");
    makeFile("drop/folder/inner.pdf");
    // The dropped folder holds inner.pdf, which must not appear: a drop takes PDF files only and
    // does not look into folders, unlike the Add Directories command. The rows keep the order of
    // the drop.
    page().SimulateDrop({a, b, t, files.file("drop/folder")});
    EXPECT_EQ(column(0), (std::vector<std::string>{"a.pdf", "B.PDF"}));
    EXPECT_FALSE(greyed(ID_STAMPING));
}

TEST_F(MainDialogTest, NothingIsAddedWhileARunIsActive)
{
    // Set by hand, so the page believes a run is active while no engine is working.
    page().m_bRunning = 1;
    modal.MessageBoxAnswer(ui::IDOK, [](const ui::ModalRequest& r) {
        EXPECT_EQ(r.text, "Stamp is running, please click \"Stamping\" button to stop it first.");
        EXPECT_EQ(r.caption, ui::AfxGetAppTitle());
        EXPECT_EQ(r.style & ui::MB_ICONMASK, unsigned(ui::MB_ICONERROR));
    });
    page().SimulateDrop({makeFile("a.pdf")});
    EXPECT_EQ(list().GetItemCount(), 0);

    // A folder without PDF files has nothing to add, so nothing to refuse.
    fs::create_directories(files.file("no-pdf"));
    // No message box answer is queued for this folder; the refusal is expected only when there are
    // files to add.
    modal.Folder(files.file("no-pdf"));
    dlg->SimulateCommand(ID_ADD_DIRECTORIES);
    // This folder holds the a.pdf made for the drop above, so the scan finds something and the
    // refusal comes.
    modal.Folder(files.path());
    modal.MessageBoxAnswer(ui::IDOK);
    dlg->SimulateCommand(ID_ADD_DIRECTORIES);
    EXPECT_EQ(list().GetItemCount(), 0);
    // No run will end and clear the flag, so it is put back before TearDown destroys the window.
    page().m_bRunning = 0;
}

TEST_F(MainDialogTest, ColumnClicksSortDescendingThenAscending)
{
    // Sizes and times are chosen to give telling orders. Names and sizes both run C, b, a from the
    // top, while the dates run a, C, b; the date click between them makes sure that the size click
    // has rows to move. The capital in C.pdf shows that letter case is ignored: sorted by bytes it
    // would come last when descending.
    const std::string b = makeFile("s/b.pdf", 20000);
    const std::string a = makeFile("s/a.pdf", 3000);
    const std::string c = makeFile("s/C.pdf", 100000);
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(b, now - std::chrono::hours(48));
    fs::last_write_time(a, now - std::chrono::hours(1));
    fs::last_write_time(c, now - std::chrono::hours(24));
    addFiles({b, a, c});
    CSortHeaderCtrl& header = list().Header();

    list().SimulateColumnClick(0);
    EXPECT_EQ(column(0), (std::vector<std::string>{"C.pdf", "b.pdf", "a.pdf"})) << "first click: Z to A";
    EXPECT_EQ(header.m_nSortCol, 0);
    // The flag reads 1 once the rows run from Z to A and 0 after the second click, so go by these
    // values and not by the name when using it.
    EXPECT_EQ(header.m_bSortAsc, 1);
    EXPECT_TRUE(header.GetItemFormat(0) & ui::HDF_OWNERDRAW);

    list().SimulateColumnClick(0);
    EXPECT_EQ(column(0), (std::vector<std::string>{"a.pdf", "b.pdf", "C.pdf"})) << "second click: A to Z";
    EXPECT_EQ(header.m_bSortAsc, 0);

    // A column clicked for the first time starts descending, even though the column before it was
    // left ascending.
    list().SimulateColumnClick(4);
    EXPECT_EQ(column(0), (std::vector<std::string>{"a.pdf", "C.pdf", "b.pdf"})) << "date: newest first";
    list().SimulateColumnClick(3);
    EXPECT_EQ(column(0), (std::vector<std::string>{"C.pdf", "b.pdf", "a.pdf"})) << "size: largest first";
    // Texts and row data move together.
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(list().GetRow(r)->m_name, list().GetItemText(r, 0));

    // Output cells, written after the rows were added, sort as they are now.
    list().SetItemText(0, 2, "/out/b");
    // The Output texts were empty when the rows were added, so a sort that used the row data would
    // find nothing to compare. Descending puts the error line first because "E" has a higher code
    // than "/".
    list().SetItemText(1, 2, "/out/c");
    list().SetItemText(2, 2, "Error:Open the PDF file failed.\n\n");
    list().SimulateColumnClick(2);
    EXPECT_EQ(column(2), (std::vector<std::string>{"Error:Open the PDF file failed.\n\n", "/out/c", "/out/b"}));
}

namespace {
// Reaches the Qt tree behind the list wrapper, for the tests that need real mouse events, scroll
// bars or row geometry.
QTreeWidget* treeOf(CFileListCtrl& list) { return qobject_cast<QTreeWidget*>(ui::NativeWidget(list)); }
} // namespace

// A real click on a header section sorts, as the column-click tests above.
TEST_F(MainDialogTest, MouseClickOnAHeaderSectionSorts)
{
    addFiles({makeFile("k/b.pdf"), makeFile("k/a.pdf"), makeFile("k/c.pdf")});
    dlg->ShowWindow(true);
    QHeaderView* header = treeOf(list())->header();
    ASSERT_TRUE(header->sectionsClickable());
    // The middle of the section, away from its edges, where a press would start a column resize.
    // The position is relative to the viewport, and the click has to go there too, since a header
    // view receives its mouse events through its viewport.
    const QPoint at(header->sectionViewportPosition(0) + header->sectionSize(0) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(column(0), (std::vector<std::string>{"c.pdf", "b.pdf", "a.pdf"}));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(column(0), (std::vector<std::string>{"a.pdf", "b.pdf", "c.pdf"}));
}

// Rows keep their height (the icon's) when the list is scrolled past the
// icon column and a row moves.
TEST_F(MainDialogTest, MoveDownWhileScrolledRightKeepsTheRowHeight)
{
    addFiles({makeFile("r/1.pdf"), makeFile("r/2.pdf"), makeFile("r/3.pdf")});
    dlg->ShowWindow(true);
    ui::PumpMessages();
    QTreeWidget* tree = treeOf(list());
    // Measured before anything is scrolled or moved; the loop at the end holds all three rows to
    // this value, not just the one that moved.
    const int height = tree->visualItemRect(tree->topLevelItem(0)).height();
    ASSERT_FALSE(tree->topLevelItem(0)->icon(0).isNull());
    ASSERT_GE(height, 16);
    list().SimulateSelect(0);
    QScrollBar* bar = tree->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the columns are wider than the list";
    bar->setValue(bar->maximum());
    // The column's left edge plus its width is its right edge; below 0 means that no part of the
    // icon column is left on screen.
    ASSERT_LT(tree->header()->sectionViewportPosition(0) + tree->header()->sectionSize(0), 0)
        << "the name column is out of view";
    dlg->SimulateCommand(ID_MOVE_DOWN);
    ui::PumpMessages();
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(tree->visualItemRect(tree->topLevelItem(r)).height(), height) << r;
}

// The sort column's header item carries an arrow: pointing up after the first
// click (descending), down after the second.
TEST_F(MainDialogTest, SortArrowPointsUpThenDown)
{
    addFiles({makeFile("h/a.pdf"), makeFile("h/b.pdf")});
    CSortHeaderCtrl& header = list().Header();
    // The arrow scales with the width of a space, so the probe points are derived from it. If u
    // were 4, top would be 7 and bottom 16; the upward arrow's base would be probed at (134, 16)
    // and the downward arrow's top edge at (130, 7).
    const int u = header.GetTextWidth(" ");
    ASSERT_GT(u, 0);
    const int width = 150, height = 24;
    const int R = width, top = 2 * u - 1, bottom = height - 2 * u;
    const ui::COLORREF face = ui::GetSysColor(ui::COLOR_BTNFACE);
    const ui::COLORREF light = ui::GetSysColor(ui::COLOR_BTNHIGHLIGHT);
    const ui::COLORREF shadow = ui::GetSysColor(ui::COLOR_BTNSHADOW);
    auto draw = [&](int item) {
        ui::Bitmap bmp;
        EXPECT_TRUE(bmp.Create(width, height));
        // Magenta goes down first, so that a pixel which DrawItem leaves unpainted is not mistaken
        // for the button face.
        bmp.Fill(ui::RGB(255, 0, 255));
        {
            // The inner block ends the device context's life before the bitmap it draws on is
            // returned.
            ui::DC dc(bmp);
            ui::DrawItemInfo info;
            info.item = item;
            info.dc = &dc;
            info.rect = ui::Rect{0, 0, width, height};
            header.DrawItem(info);
        }
        return bmp;
    };

    list().SimulateColumnClick(0);
    ui::Bitmap up = draw(0);
    EXPECT_EQ(up.GetPixel(R - 4 * u, bottom), light) << "base of the upward arrow";
    EXPECT_EQ(up.GetPixel(R - 5 * u, top), face);
    // Another column has no arrow.
    ui::Bitmap other = draw(1);
    // The same two points as for column 0, so a difference can come only from the arrow and not
    // from the background.
    EXPECT_EQ(other.GetPixel(R - 4 * u, bottom), face);
    EXPECT_EQ(other.GetPixel(R - 5 * u, top), face);

    list().SimulateColumnClick(0);
    ui::Bitmap down = draw(0);
    EXPECT_EQ(down.GetPixel(R - 5 * u, top), shadow) << "top edge of the downward arrow";
    EXPECT_EQ(down.GetPixel(R - 4 * u + u / 2, bottom - 1), face);
}

TEST_F(MainDialogTest, MovesOnlyTheFirstSelectedRowAndKeepsItSelected)
{
    addFiles({makeFile("m/1.pdf"), makeFile("m/2.pdf"), makeFile("m/3.pdf")});
    list().SimulateSelect(0);
    // Adds row 2 to the selection. The move must take row 0 alone, and afterwards only the moved
    // row is selected, so row 2 loses its mark.
    list().SimulateSelect(2, true);

    dlg->SimulateCommand(ID_MOVE_DOWN);
    EXPECT_EQ(column(0), (std::vector<std::string>{"2.pdf", "1.pdf", "3.pdf"}));
    EXPECT_EQ(selectedRows(), (std::vector<int>{1}));
    EXPECT_EQ(list().GetRow(1)->m_name, "1.pdf");

    dlg->SimulateCommand(ID_MOVE_UP);
    // The first move up undoes the move down; the second finds the row at the top and must change
    // neither the order nor the selection.
    dlg->SimulateCommand(ID_MOVE_UP);   // at the top: nothing moves
    EXPECT_EQ(column(0), (std::vector<std::string>{"1.pdf", "2.pdf", "3.pdf"}));
    EXPECT_EQ(selectedRows(), (std::vector<int>{0}));

    list().SimulateSelect(2);
    dlg->SimulateCommand(ID_MOVE_DOWN);   // the last row stays where it is
    EXPECT_EQ(column(0), (std::vector<std::string>{"1.pdf", "2.pdf", "3.pdf"}));
}

TEST_F(MainDialogTest, DeleteSelectedAndClearAll)
{
    addFiles({makeFile("x/1.pdf"), makeFile("x/2.pdf"), makeFile("x/3.pdf")});
    list().SimulateSelect(0);
    // Two rows with a gap between them: once row 0 is gone, 3.pdf sits at index 1 and no longer at
    // 2. Only 2.pdf may remain, so the deletion has to allow for that shift.
    list().SimulateSelect(2, true);
    dlg->SimulateCommand(ID_DELETE_SELECTED);
    EXPECT_EQ(column(0), (std::vector<std::string>{"2.pdf"}));
    // The surviving row is not selected, so the delete command has nothing to act on.
    EXPECT_TRUE(greyed(ID_DELETE_SELECTED));

    dlg->SimulateCommand(ID_CLEAR_ALL);
    EXPECT_EQ(list().GetItemCount(), 0);
    EXPECT_TRUE(greyed(ID_STAMPING));
    EXPECT_FALSE(page().GetDlgItem(IDC_STAMPING).IsWindowEnabled());
}

TEST_F(MainDialogTest, KeysOfTheList)
{
    app_test::OpenRecorder opener(files);
    const std::string one = makeFile("k/1.pdf");
    addFiles({one, makeFile("k/2.pdf"), makeFile("k/3.pdf")});
    list().SimulateSelect(0);

    dlg->m_fileListPage.SimulateKey(IDC_FILE_LIST, ui::VK_DOWN);
    EXPECT_EQ(selectedRows(), (std::vector<int>{1})) << "arrows reach the list";
    // Ctrl+O moves up and Ctrl+P moves down, as the context menu states. Row 1 was selected by the
    // arrow key, so 2.pdf goes to the top and then comes back, still selected.
    dlg->m_fileListPage.SimulateKey(IDC_FILE_LIST, 'O', ui::MOD_CONTROL);
    EXPECT_EQ(column(0), (std::vector<std::string>{"2.pdf", "1.pdf", "3.pdf"}));
    dlg->m_fileListPage.SimulateKey(IDC_FILE_LIST, 'P', ui::MOD_CONTROL);
    EXPECT_EQ(column(0), (std::vector<std::string>{"1.pdf", "2.pdf", "3.pdf"}));
    EXPECT_EQ(selectedRows(), (std::vector<int>{1}));

    list().SimulateSelect(0);
    dlg->m_fileListPage.SimulateKey(IDC_FILE_LIST, ui::VK_RETURN);
    EXPECT_EQ(opener.Opened(1), (std::vector<std::string>{one}));

    // Row -1 addresses all rows, and a state of 0 under the selected mask clears their selection.
    // UpdateButtons then greys the menu, so that the later change can be credited to Ctrl+A alone.
    list().SetItemState(-1, 0, ui::LVIS_SELECTED);
    page().UpdateButtons();
    ASSERT_TRUE(greyed(ID_DELETE_SELECTED));
    dlg->m_fileListPage.SimulateKey(IDC_FILE_LIST, 'A', ui::MOD_CONTROL);
    EXPECT_EQ(selectedRows(), (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(greyed(ID_DELETE_SELECTED)) << "the menu follows a selection made by key";
    dlg->m_fileListPage.SimulateKey(IDC_FILE_LIST, ui::VK_DELETE);
    EXPECT_EQ(list().GetItemCount(), 0);

    // Insert opens the file picker, so its cancel has to be queued before the key is sent.
    modal.Cancel(ui::ModalKind::FileOpen);
    dlg->m_fileListPage.SimulateKey(IDC_FILE_LIST, ui::VK_INSERT);
}

TEST_F(MainDialogTest, ContextMenuGreysByStateAndRunsTheChoice)
{
    const std::string a = makeFile("c/a.pdf");
    addFiles({a, makeFile("c/b.pdf")});
    // An Output cell holding an error line is not a stamped file.
    list().SetItemText(0, 2, "Error:Open the PDF file failed.\n\n");
    modal.Popup(ID_DELETE_SELECTED, [](const ui::ModalRequest& r) {
        const ui::Menu& m = r.menu;
        EXPECT_EQ(app_test::MenuLines(m.Items()),
                  (std::vector<std::string>{"32783 &Add Files\tInter", "32784 Add &Direcotry", "32785 &Stamping",
                                            "32786 &Preview PDF File", "-", "32787 &View Original PDF\tEnter",
                                            "32788 View &Stamped PDF", "-", "32791 Move &Up\tCTRL+O",
                                            "32792 Move &Down\tCTRL+P", "-", "32789 D&elete Selected Items\tDEL",
                                            "32790 &Clear All Items"}));
        for (int id : {ID_CTX_ADD_FILES, ID_CTX_STAMPING, ID_PREVIEW, ID_VIEW_ORIGINAL, ID_DELETE_SELECTED, ID_CLEAR_ALL})
            EXPECT_FALSE(m.GetMenuState(id) & ui::MF_GRAYED) << id;
        // The Output cell is not empty, but it holds an error text and no existing file, so there
        // is nothing to view.
        EXPECT_TRUE(m.GetMenuState(ID_VIEW_STAMPED) & ui::MF_GRAYED);
    });
    list().SimulateRightClick(0);
    // The test made no selection of its own, yet the choice deleted a.pdf: the command acts on the
    // row that was right-clicked.
    EXPECT_EQ(column(0), (std::vector<std::string>{"b.pdf"}));

    // A stamped output that exists makes "View Stamped PDF" available.
    list().SetItemText(0, 2, a);
    app_test::OpenRecorder opener(files);
    modal.Popup(ID_VIEW_STAMPED, [](const ui::ModalRequest& r) {
        EXPECT_FALSE(r.menu.GetMenuState(ID_VIEW_STAMPED) & ui::MF_GRAYED);
    });
    list().SimulateRightClick(0);
    EXPECT_EQ(opener.Opened(1), (std::vector<std::string>{a}));

    dlg->SimulateCommand(ID_CLEAR_ALL);
    modal.Popup(0, [](const ui::ModalRequest& r) {
        for (int id : {ID_CTX_STAMPING, ID_CLEAR_ALL, ID_PREVIEW, ID_VIEW_ORIGINAL, ID_VIEW_STAMPED, ID_MOVE_UP,
                       ID_MOVE_DOWN, ID_DELETE_SELECTED})
            EXPECT_TRUE(r.menu.GetMenuState(id) & ui::MF_GRAYED) << id;
        EXPECT_FALSE(r.menu.GetMenuState(ID_CTX_ADD_FILES) & ui::MF_GRAYED);
    });
    // Row -1 is a click beside the rows. With the list empty only adding makes sense, so the
    // commands that need a row are greyed.
    list().SimulateRightClick(-1);
}

TEST_F(MainDialogTest, DoubleClickOpensTheOriginal)
{
    app_test::OpenRecorder opener(files);
    const std::string b = makeFile("v/b.pdf");
    addFiles({makeFile("v/a.pdf"), b});
    // The second row is used, so opening whatever comes first would not pass.
    list().SimulateDoubleClick(1);
    EXPECT_EQ(opener.Opened(1), (std::vector<std::string>{b}));
}

TEST_F(MainDialogTest, PreviewFilesGoWithThePage)
{
    const std::string a = makeFile("tmp/preview1.pdf");
    const std::string b = makeFile("tmp/preview2.pdf");
    // Lies in the same folder as the previews but is not in the page's list, so it must outlive
    // them: the clean-up goes by the list and does not empty the folder.
    const std::string kept = makeFile("tmp/input.pdf");
    page().m_previewFiles = {a, b};
    // The fixture's TearDown calls DestroyWindow again, so a second call on a destroyed dialog has
    // to be accepted.
    dlg->DestroyWindow();
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
    EXPECT_TRUE(fs::exists(kept));
}

// Scrolled to its right-hand columns by clicks on the scroll bar, the list
// stays there when the header of a column in view is clicked and when files
// are added, and its header moves with its rows.  The Date column shows its
// whole text.
TEST_F(MainDialogTest, TheListKeepsItsScrollAndItsHeaderInStep)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 30; ++i)
        paths.push_back(makeFile("s/" + std::to_string(100 + i) + ".pdf", 1000 * std::size_t(i)));
    addFiles(paths);
    dlg->ShowWindow(true);
    ui::PumpMessages();
    QTreeWidget* tree = treeOf(list());
    QHeaderView* header = tree->header();
    QScrollBar* bar = tree->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // Each click lands in the groove just left of the right arrow button, taken to be as wide as
    // the bar is high: 380 on a bar of 400 by 16. It pages the view to the right; the limit of 20
    // clicks keeps a bar that does not react from hanging the test.
    for (int i = 0; i < 20 && bar->value() < bar->maximum(); ++i)
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() - bar->height() - 4, bar->height() / 2));
    ASSERT_EQ(bar->value(), bar->maximum());
    const int scrolled = bar->value();
    EXPECT_EQ(header->offset(), scrolled);

    const int date = 4;
    const QFontMetrics fm(tree->font());
    // The 8 extra pixels leave room for the cell's margins beside the bare text width.
    EXPECT_GE(tree->columnWidth(date), fm.horizontalAdvance(QString::fromStdString(column(date)[0])) + 8)
        << "the date fits its column";
    const QPoint at(header->sectionViewportPosition(date) + header->sectionSize(date) / 2, header->height() / 2);
    ASSERT_GT(at.x(), 0) << "the Date header is in view";
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    ui::PumpMessages();
    EXPECT_EQ(bar->value(), scrolled) << "a click on a header keeps the view where it is";
    EXPECT_EQ(header->offset(), bar->value());

    addFiles({makeFile("s/late.pdf")});
    ui::PumpMessages();
    EXPECT_EQ(bar->value(), scrolled) << "adding keeps the view where it is";
    EXPECT_EQ(header->offset(), bar->value()) << "the header labels stay above their columns";
    const QRect last = tree->visualItemRect(tree->topLevelItem(list().GetItemCount() - 1));
    // Scrolling down to the new row is wanted; only the horizontal position had to stay put.
    EXPECT_TRUE(tree->viewport()->rect().intersects(last)) << "the new row is scrolled into view";
}

// A folder's files are listed in name order, letter case aside, sub-folders
// in their place among them, whatever order the file system keeps.  Rows
// added to a sorted list follow no column any more: the arrow goes.
TEST_F(MainDialogTest, AddDirectoriesListsNamesInOrderAndClearsTheSortArrow)
{
    dlg->ShowWindow(true);
    addFiles({makeFile("first.pdf")});
    QHeaderView* header = treeOf(list())->header();
    const QPoint at(header->sectionViewportPosition(0) + header->sectionSize(0) / 2, header->height() / 2);
    // Sorting a single row changes no order, but it sets the sort column, which the add below must
    // reset.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_EQ(list().Header().m_nSortCol, 0);

    for (const char* name : {"dir/doc167.pdf", "dir/zeta/y.pdf", "dir/doc10.pdf", "dir/Doc02.pdf", "dir/beta.pdf",
                             "dir/doc146.pdf", "dir/Alpha/x.pdf", "dir/doc01.pdf", "dir/Alpha/B.pdf", "dir/alpha2.pdf"})
        makeFile(name);
    modal.Folder(files.file("dir"));
    QTest::mouseClick(ui::NativeWidget(page().GetDlgItem(IDC_ADD_DIRECTORIES)), Qt::LeftButton);
    // first.pdf stays on top because new rows go to the end. Within "dir" the folder Alpha comes
    // before alpha2.pdf and brings B.pdf and x.pdf with it, Doc02 falls between doc01 and doc10
    // despite its capital, and zeta's y.pdf closes the list.
    EXPECT_EQ(column(0), (std::vector<std::string>{"first.pdf", "B.pdf", "x.pdf", "alpha2.pdf", "beta.pdf",
                                                   "doc01.pdf", "Doc02.pdf", "doc10.pdf", "doc146.pdf", "doc167.pdf",
                                                   "y.pdf"}));
    EXPECT_EQ(list().Header().m_nSortCol, -1) << "no sort arrow over rows that are not sorted";
    // The next click sorts again, first descending.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(list().Header().m_nSortCol, 0);
    EXPECT_EQ(column(0).front(), "y.pdf");
}

// A cell too narrow for its text shows the whole text as its tooltip; a
// cell whose text fits shows none.
TEST_F(MainDialogTest, ATruncatedCellShowsItsWholeTextAsTooltip)
{
    dlg->ShowWindow(true);
    // Two long folder names overflow the Filepath column, while the short file name fits its own,
    // so one row gives both cases.
    const std::string deep = "a folder with a rather long name/and another one below it/report.pdf";
    const std::string path = makeFile(deep);
    addFiles({path});
    QTreeWidget* tree = treeOf(list());
    QTest::qWait(50);
    auto tipAt = [tree](int column) {
        const QRect cell = tree->visualRect(tree->model()->index(0, column));
        const QPoint local = cell.center();
        // The tooltip event is sent directly, without waiting for the mouse to rest. It needs the
        // point twice: in viewport coordinates to find the cell, and in screen coordinates to
        // place the tip.
        QHelpEvent help(QEvent::ToolTip, local, tree->viewport()->mapToGlobal(local));
        QApplication::sendEvent(tree->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
    };
    EXPECT_EQ(tipAt(1), platform::dirName(path) + "/") << "the whole folder";
    QWidget* tip = nullptr;
    // Qt's tooltip window is a private class without a public accessor, so it is looked up by
    // class name among the top-level widgets.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible())
            tip = w;
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->grab().save(QString::fromStdString(stamp_test::screenshotDir() + "/tooltip.png")));
    EXPECT_TRUE(dlg->SaveScreenshot(stamp_test::screenshotDir() + "/tooltip-window.png"));
    QToolTip::hideText();
    tipAt(0);
    // Qt hides a tooltip after a short delay, so the old one may still be up when the event for
    // column 0 returns, and that call's result is ignored. The loop allows up to 200 * 10 ms = 2 s
    // for it to go.
    for (int i = 0; i < 200 && QToolTip::isVisible(); ++i)
        QTest::qWait(10);
    EXPECT_FALSE(QToolTip::isVisible()) << "report.pdf fits its cell";
}
