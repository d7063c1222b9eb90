// What whole runs write, read back with poppler and qpdf: the pages each
// page choice stamps, fonts, Bates numbers across files and runs, preview
// copies, where stamps land against the preview, long paths and links, and
// stamps that cannot be drawn.
#include "run_fixture.h"

#include <QComboBox>
#include <QLineEdit>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/global_page.h"
#include "app/text_stamp_page.h"
#include "platform/paths.h"
#include "tests/pdf/font_fixture.h"

using app_test::RunTest;
namespace fs = std::filesystem;

namespace {

class OutputTest : public RunTest {
protected:
    void SetUp() override
    {
        (void)fonttest::kFontConfig;   // the tests' own font set
        RunTest::SetUp();
    }
    QWidget* native(ui::Dialog& page, int id) { return ui::NativeWidget(page.GetDlgItem(id)); }
    void click(ui::Dialog& page, int id) { QTest::mouseClick(native(page, id), Qt::LeftButton); }
    // Clicks a check or radio button on its label, where it takes clicks.
    void clickLabel(ui::Dialog& page, int id)
    {
        QWidget* w = native(page, id);
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(std::min(w->width() / 2, 12), w->height() / 2));
    }
    // Replaces a field's text key by key: End, a Backspace per character,
    // then the text.
    void type(ui::Dialog& page, int id, const std::string& text)
    {
        QWidget* w = native(page, id);
        if (auto* cb = qobject_cast<QComboBox*>(w))
            w = cb->lineEdit();
        w->setFocus();
        QTest::keyClick(w, Qt::Key_End);
        for (std::size_t n = page.GetDlgItemText(id).size(); n > 0; --n)
            QTest::keyClick(w, Qt::Key_Backspace);
        QTest::keyClicks(w, QString::fromStdString(text));
    }
    // A text stamp added through the text page: its text typed, then Add.
    StampRecord& addText(const std::string& text)
    {
        type(dlg->m_textPage, IDC_TEXT_STRING, text);
        click(dlg->m_textPage, IDC_STAMP_ADD);
        return dlg->m_textPage.Stamps.back();
    }
    // The ninth (0..8, row by row) holding the most red pixels of the
    // preview canvas.
    int previewNinth()
    {
        const ui::Bitmap& c = dlg->m_preview;
        std::vector<int> ninths(9, 0);
        for (int y = 0; y < c.Height(); ++y)
            for (int x = 0; x < c.Width(); ++x)
                if (c.GetPixel(x, y) == ui::RGB(255, 0, 0))
                    ++ninths[(y * 3 / c.Height()) * 3 + x * 3 / c.Width()];
        return static_cast<int>(std::max_element(ninths.begin(), ninths.end()) - ninths.begin());
    }
    static int mostRed(const std::vector<int>& ninths)
    {
        return static_cast<int>(std::max_element(ninths.begin(), ninths.end()) - ninths.begin());
    }
};

} // namespace

// Each of the Global page's seven page choices, made with its own buttons
// and fields, stamps exactly those pages of a seven-page file.
TEST_F(OutputTest, EachPageChoiceStampsExactlyItsPages)
{
    const std::string a = pdf("pages/a.pdf", 7);
    addFiles({a});
    addText("MARKED");
    CGlobalPage& global = dlg->m_globalPage;
    dlg->GetDlgItem(IDC_TAB).SimulateSelect(4);
    const struct {
        int radio;
        std::vector<std::pair<int, std::string>> fields;
        std::vector<int> pages;
    } cases[] = {
        {IDC_RADIO_ALL_PAGES, {}, {1, 2, 3, 4, 5, 6, 7}},
        {IDC_RADIO_PAGE, {{IDC_PAGE_NUMBER, "4"}}, {4}},
        {IDC_RADIO_FROM_PAGE, {{IDC_FROM_PAGE, "2"}, {IDC_TO_PAGE, "5"}}, {2, 3, 4, 5}},
        {IDC_RADIO_ODD_PAGES, {}, {1, 3, 5, 7}},
        {IDC_RADIO_EVEN_PAGES, {}, {2, 4, 6}},
        {IDC_RADIO_FIRST_PAGE, {}, {1}},
        {IDC_RADIO_LAST_PAGE, {}, {7}},
    };
    int run = 0;
    for (const auto& c : cases) {
        clickLabel(global, c.radio);
        for (const auto& [id, text] : c.fields)
            type(global, id, text);
        const std::string out = saveToFolder("pages-out" + std::to_string(run++));
        clickStamping();
        ASSERT_TRUE(QpdfCheck(out + "a.pdf")) << c.radio;
        std::vector<int> stamped;
        for (int p = 1; p <= 7; ++p) {
            const std::string text = pageText(out + "a.pdf", p);
            EXPECT_NE(text.find("Page " + std::to_string(p)), std::string::npos) << text;
            if (text.find("MARKED") != std::string::npos)
                stamped.push_back(p);
        }
        EXPECT_EQ(stamped, c.pages) << "radio " << c.radio;
    }
}

// A standard font chosen from the list and an installed face from the font
// chooser both reach the file: the standard one by its name, the installed
// one as a TrueType font found through the tests' own font set.
TEST_F(OutputTest, StandardAndInstalledFontsReachTheFile)
{
    const std::string a = pdf("fonts/a.pdf", 1);
    addFiles({a});
    dlg->GetDlgItem(IDC_TAB).SimulateSelect(1);
    CTextStampPage& text = dlg->m_textPage;
    addText("Standard words");
    text.GetDlgItem(IDC_TEXT_STANDARD_FONT).SimulateSelect(9);   // Helvetica-Bold
    addText("Installed words");
    text.GetDlgItem(IDC_STAMP_POSITION).SimulateSelect(8);
    clickLabel(text, IDC_TEXT_SYSTEM_FONT);
    ui::FontChoice face;
    face.faceName = "DejaVu Sans";
    face.height = -(20 * ui::ScreenDpiY() + 36) / 72;
    face.weight = 700;
    modal.Font(face);
    click(text, IDC_TEXT_CHOOSE_FONT);
    ASSERT_EQ(text.Stamps.back().fontname, "DejaVu Sans Bold");
    const std::string out = saveToFolder("fonts-out");
    clickStamping();
    ASSERT_TRUE(QpdfCheck(out + "a.pdf"));
    const std::string fonts = RunProgram({"/usr/bin/pdffonts", out + "a.pdf"}).output;
    EXPECT_NE(fonts.find("Helvetica-Bold                       Type 1"), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("DejaVuSans-Bold                      TrueType          WinAnsi          no"), std::string::npos)
        << fonts;
    const std::string words = pageText(out + "a.pdf", 1);
    EXPECT_NE(words.find("Standard words"), std::string::npos) << words;
    EXPECT_NE(words.find("Installed words"), std::string::npos) << words;
}

// Bates numbers run on from page to page and from file to file within a run,
// and start again with the next run.
TEST_F(OutputTest, BatesNumbersRunOnAcrossFilesAndRestartEachRun)
{
    const std::string a = pdf("bates/a.pdf", 2), b = pdf("bates/b.pdf", 2);
    addFiles({a, b});
    dlg->GetDlgItem(IDC_TAB).SimulateSelect(1);
    type(dlg->m_textPage, IDC_TEXT_STRING, "No. ");
    dlg->m_textPage.GetDlgItem(IDC_TEXT_DYNAMIC).SimulateSelect(13);
    click(dlg->m_textPage, IDC_STAMP_ADD);
    ASSERT_EQ(dlg->m_textPage.Stamps.back().string, "No. \\B(000001)");
    for (const char* run : {"bates-1/", "bates-2/"}) {
        const std::string out = saveToFolder(run);
        clickStamping();
        std::vector<std::string> numbers;
        for (const char* name : {"a.pdf", "b.pdf"})
            for (int p = 1; p <= 2; ++p) {
                const std::string text = pageText(out + name, p);
                const auto at = text.find("No. ");
                numbers.push_back(at == std::string::npos ? text : text.substr(at + 4, 6));
            }
        EXPECT_EQ(numbers, (std::vector<std::string>{"000001", "000002", "000003", "000004"})) << run;
    }
}

// A preview stamps the selected rows into temporary copies and opens each,
// whatever the view option says; the inputs stay as they were, and the
// copies go when the program ends.
TEST_F(OutputTest, PreviewCopiesAreOpenedAndGoneWhenTheProgramEnds)
{
    app_test::OpenRecorder opener(files);
    const std::string a = pdf("preview/a.pdf", 1), b = pdf("preview/b.pdf", 1);
    const std::string beforeA = stamp_test::readText(a), beforeB = stamp_test::readText(b);
    // Temporary files in a folder of the test's own.
    const std::string tmpDir = files.file("tmp");
    fs::create_directories(tmpDir);
    stamp_test::ScopedEnv tmpdir("TMPDIR", tmpDir);
    addFiles({a, b});
    addText("PREVIEWED");
    dlg->m_globalPage.AutoView = 0;
    dlg->m_globalPage.SaveMode = kSaveAsk;   // a preview asks nothing
    list().SimulateSelect(1);
    dlg->SimulateCommand(ID_PREVIEW);
    list().SimulateSelect(0);
    list().SimulateSelect(1, true);
    dlg->SimulateCommand(ID_PREVIEW);
    const std::vector<std::string> opened = opener.Opened(3);
    ASSERT_EQ(opened.size(), 3u);
    for (const std::string& copy : opened) {
        EXPECT_EQ(fs::path(copy).parent_path(), fs::path(tmpDir)) << copy;
        EXPECT_EQ(fs::path(copy).extension(), ".pdf");
        EXPECT_TRUE(QpdfCheck(copy)) << copy;
        EXPECT_NE(pageText(copy, 1).find("PREVIEWED"), std::string::npos);
    }
    EXPECT_EQ(column(2), (std::vector<std::string>{opened[1], opened[2]}));
    EXPECT_EQ(stamp_test::readText(a), beforeA);
    EXPECT_EQ(stamp_test::readText(b), beforeB);
    dlg->DestroyWindow();
    for (const std::string& copy : opened)
        EXPECT_FALSE(fs::exists(copy)) << copy;
}

// At each anchor a stamp lies in the same ninth of the preview canvas as of
// the page that poppler renders; Translate Y and rotation move it the same
// way in both.
TEST_F(OutputTest, StampsLieWhereThePreviewShowsThem)
{
    const std::string a = pdf("anchors/a.pdf", 1);
    addFiles({a});
    addRedLine();
    StampRecord& line = dlg->m_linePage.Stamps.back();
    line.lineWidth = 10;
    line.zoomW = 20;
    int run = 0;
    auto both = [&](int& preview, std::vector<int>& pdfNinths) {
        dlg->RedrawPreview();
        preview = previewNinth();
        const std::string out = saveToFolder("anchors-" + std::to_string(run++));
        clickStamping();
        pdfNinths = redByNinth(out + "a.pdf");
    };
    for (int p = 0; p < 9; ++p) {
        line.position = p;
        int preview = -1;
        std::vector<int> ninths;
        both(preview, ninths);
        EXPECT_EQ(preview, mostRed(ninths)) << "anchor " << p;
    }
    line.position = 8;
    line.shift_tb = 300;
    {
        int preview = -1;
        std::vector<int> ninths;
        both(preview, ninths);
        EXPECT_EQ(preview, 7) << "Translate Y moves the stamp down";
        EXPECT_EQ(mostRed(ninths), 7);
    }
    // A long line about the centre, turned by 45 degrees: its right half
    // rises in both.
    line.shift_tb = 0;
    line.zoomW = 90;
    line.rotate = 45;
    dlg->RedrawPreview();
    const ui::Bitmap& c = dlg->m_preview;
    long previewRise = 0;
    for (int y = 0; y < c.Height(); ++y)
        for (int x = c.Width() / 2 + 5; x < c.Width(); ++x)
            if (c.GetPixel(x, y) == ui::RGB(255, 0, 0))
                previewRise += c.Height() / 2 - y;
    const std::string out = saveToFolder("anchors-turned");
    clickStamping();
    const app_test::Pixmap pm = render(out + "a.pdf");
    long pdfRise = 0;
    for (int y = 0; y < pm.height; ++y)
        for (int x = pm.width / 2 + 5; x < pm.width; ++x)
            if (app_test::IsRed(pm.at(x, y)))
                pdfRise += pm.height / 2 - y;
    EXPECT_GT(previewRise, 0);
    EXPECT_GT(pdfRise, 0);
}

// Paths far longer than the old 512-byte buffers, a link of 600 characters
// and an entry of more than 1000 bytes all go whole.
TEST_F(OutputTest, LongPathsLinksAndEntriesGoWhole)
{
    std::string deep = "long";
    for (int i = 0; i < 5; ++i)
        deep += "/" + std::string(120, static_cast<char>('a' + i));
    const std::string a = pdf(deep + "/a.pdf", 1);
    const std::string gone = files.file(deep + "/" + std::string(200, 'g') + ".pdf");
    ASSERT_GT(a.size(), 620u);
    addFiles({a});
    page().SimulateDrop({gone});   // not there: listed, then failing
    StampRecord& r = addText("LINKED");
    r.action = 1;
    r.link = "http://example.org/" + std::string(600, 'x');
    const std::string out = saveToFolder(deep + "/out");
    clickStamping();
    ASSERT_TRUE(QpdfCheck(out + "a.pdf"));
    const std::string qdf = files.file("a.qdf");
    RunProgram({"/usr/bin/qpdf", "--qdf", "--object-streams=disable", out + "a.pdf", qdf});
    EXPECT_NE(stamp_test::readText(qdf).find("(" + r.link + ")"), std::string::npos) << "the whole link";
    const std::string entry = "input  file:" + gone + "\noutput file:" + out + fs::path(gone).filename().string() +
                              "\nError:Open the PDF file failed.\n\n";
    ASSERT_GT(entry.size(), 1000u);
    EXPECT_EQ(stamp_test::readText(CFileListPage::ErrorLogPath()), entry);
}

// Image stamps that cannot be drawn (a file that is no image, a file that is
// gone) draw nothing in the preview.  A run with a stamp whose file is gone
// or is no picture does not start and names the files; a picture that can
// no longer be read once the run is under way marks each file failed with
// an entry that names it, and leaves no copy without it in the output
// folder.  The input stays as it was.
TEST_F(OutputTest, ImagesThatCannotBeDrawnAreReported)
{
    app_test::OpenRecorder opener(files);
    const std::string a = pdf("bad/a.pdf", 1);
    const std::string before = stamp_test::readText(a);
    const std::string notImage = files.file("bad/picture.png");
    const std::string text = "this is not a picture at all\n";
    stamp_test::writeText(notImage, text);
    const std::string gone = files.file("bad/gone.gif");
    addFiles({a});
    for (const std::string& path : {notImage, gone}) {
        StampRecord r = NewStampRecord(kStampImage);
        r.string = path;
        dlg->m_imagePage.Stamps.push_back(r);
    }
    dlg->RedrawPreview();
    const ui::Bitmap& c = dlg->m_preview;
    int marked = 0;
    for (int y = 0; y < c.Height(); ++y)
        for (int x = 0; x < c.Width(); ++x)
            marked += c.GetPixel(x, y) != ui::RGB(255, 255, 255);
    EXPECT_EQ(marked, 0);
    addRedLine();
    const std::string out = saveToFolder("bad-out");
    list().SetItemText(0, 2, "/an/earlier/output.pdf");
    const auto named = [](const std::vector<std::string>& paths) {
        std::string text = "The image file of an image stamp cannot be read:\n";
        for (const std::string& path : paths)
            text += path + "\n";
        return text + "Please choose the image again or delete the stamp.";
    };
    for (const auto& paths : {std::vector<std::string>{notImage, gone}, std::vector<std::string>{notImage}}) {
        modal.MessageBoxAnswer(ui::IDOK, [&](const ui::ModalRequest& r) {
            EXPECT_EQ(r.text, named(paths));
            EXPECT_EQ(r.style, unsigned(ui::MB_ICONERROR));
        });
        clickStamping();
        EXPECT_TRUE(app_test::sortedEntries(out).empty());
        EXPECT_FALSE(fs::exists(CFileListPage::ErrorLogPath()));
        EXPECT_EQ(column(2)[0], "/an/earlier/output.pdf") << "a run that does not start changes no row";
        EXPECT_EQ(stamp_test::readText(a), before);
        dlg->m_imagePage.Stamps.resize(1);   // the gone file's stamp deleted
    }

    // A picture when the run starts, text by the time the file is stamped.
    const auto spoiledOnTheWay = [&] {
        RunProgram({"/usr/bin/convert", "-size", "8x8", "xc:red", "PNG:" + notImage});
        ui::SetPumpHook([&] { stamp_test::writeText(notImage, text); });
    };
    spoiledOnTheWay();
    clickStamping();
    ui::SetPumpHook({});
    const std::string line = "Error:A stamp could not be added (image " + notImage + ").\n\n";
    EXPECT_EQ(stamp_test::readText(CFileListPage::ErrorLogPath()),
              "input  file:" + a + "\noutput file:" + out + "a.pdf\n" + line);
    EXPECT_EQ(column(2)[0], CellText(line));
    EXPECT_TRUE(app_test::sortedEntries(out).empty()) << "no copy without the stamp";
    EXPECT_EQ(stamp_test::readText(a), before);
    EXPECT_EQ(opener.Opened(1), (std::vector<std::string>{CFileListPage::ErrorLogPath()}));

    // Stamped in place, the file is left as it was.
    dlg->m_globalPage.SaveMode = kSaveOverwrite;
    spoiledOnTheWay();
    clickStamping();
    ui::SetPumpHook({});
    EXPECT_EQ(column(2)[0], CellText(line));
    EXPECT_EQ(stamp_test::readText(a), before);
}

// Every dynamic-text code reaches the file expanded for its page: the
// document information, page numbers with an offset, the input's name and
// path (not the copy's), a backslash, a new line, the date and the time.
TEST_F(OutputTest, EveryDynamicTextCodeIsExpandedPerPage)
{
    std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>",
                                       "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 /MediaBox [0 0 612 792] >>"};
    for (int p = 0; p < 2; ++p) {
        const std::string content = "BT /F1 12 Tf 72 400 Td (Body " + std::to_string(p + 1) + ") Tj ET";
        bodies.push_back("<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(4 + 2 * p) +
                         " 0 R /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>");
        bodies.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    bodies.push_back("<< /Title (Report title) /Author (Ann Author) /Subject (Topic) >>");
    const std::string a = files.file("codes/codes.pdf");
    fs::create_directories(files.file("codes"));
    stamp_test::writeText(a, fixtures::classicPdf(bodies, " /Info 7 0 R"));
    addFiles({a});
    StampRecord r = NewStampRecord(kStampText);
    r.string = "T=\\T A=\\A S=\\S p=\\p P=\\P+10 c=\\c bs=\\\\ d=\\d D=\\D t=\\t\\nf=\\f\\nF=\\F";
    r.fontcode = 8;
    r.fontsize = 10;
    r.alignment = kAlignLeft;
    dlg->m_textPage.Stamps = {r};
    const std::string out = saveToFolder("codes-out");
    clickStamping();
    ASSERT_TRUE(QpdfCheck(out + "codes.pdf"));
    for (int p = 1; p <= 2; ++p) {
        const std::string text = pageText(out + "codes.pdf", p);
        const std::string n = std::to_string(p);
        for (const std::string& want : {"T=Report title A=Ann Author S=Topic p=" + n + " P=" + std::to_string(10 + p) +
                                            " c=2 bs=\\ d=",
                                        std::string("\nf=codes.pdf\n"), "\nF=" + a + "\n"})
            EXPECT_NE(text.find(want), std::string::npos) << "page " << p << ": " << want << "\n" << text;
        const auto at = text.find(" d=");
        int v[9] = {};
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_EQ(std::sscanf(text.c_str() + at, " d=%d-%d-%d D=%d-%d-%d t=%d:%d:%d", &v[0], &v[1], &v[2], &v[3], &v[4],
                              &v[5], &v[6], &v[7], &v[8]),
                  9)
            << text;
    }
}

// Two text stamps that both carry a Bates number (a header and a footer)
// take a number each: every Bates number printed advances the count, as
// the Help says.
TEST_F(OutputTest, EachBatesNumberPrintedTakesTheNextNumber)
{
    const std::string a = pdf("twobates/a.pdf", 2);
    addFiles({a});
    dlg->GetDlgItem(IDC_TAB).SimulateSelect(1);
    for (const int position : {1, 5}) {   // top centre, bottom centre
        type(dlg->m_textPage, IDC_TEXT_STRING, "");
        dlg->m_textPage.GetDlgItem(IDC_TEXT_DYNAMIC).SimulateSelect(13);
        click(dlg->m_textPage, IDC_STAMP_ADD);
        dlg->m_textPage.GetDlgItem(IDC_STAMP_POSITION).SimulateSelect(position);
    }
    ASSERT_EQ(dlg->m_textPage.Stamps.size(), 2u);
    const std::string out = saveToFolder("twobates-out");
    clickStamping();
    ASSERT_TRUE(QpdfCheck(out + "a.pdf"));
    const std::string pages[] = {pageText(out + "a.pdf", 1), pageText(out + "a.pdf", 2)};
    for (const auto& [page, numbers] : {std::pair{0, std::pair{"000001", "000002"}}, {1, {"000003", "000004"}}}) {
        EXPECT_NE(pages[page].find(numbers.first), std::string::npos) << pages[page];
        EXPECT_NE(pages[page].find(numbers.second), std::string::npos) << pages[page];
    }
    const std::string help = stamp_test::readText(platform::programDir() + "/pelorin_win.htm");
    EXPECT_NE(help.find("counts on from <i>start</i> with every\nBates number printed in the run"), std::string::npos);
    EXPECT_NE(help.find("page 1 shows\n000001 and 000002, page 2 000003 and 000004"), std::string::npos);
}
