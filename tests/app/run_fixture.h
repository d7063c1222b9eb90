#pragma once
// Whole stamping runs with the real engine: the main dialog shown, PDFs made
// at test time, the outputs read back with poppler and qpdf.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/stamping_run.h"
#include "main_dialog_fixture.h"
#include "platform/files.h"
#include "platform/ui/native.h"
#include "tests/toolkit/commands/program_fixture.h"

namespace app_test {

namespace fs = std::filesystem;

// A PPM image as its size and RGB bytes.
struct Pixmap {
    int width = 0, height = 0;
    std::string rgb;
    const unsigned char* at(int x, int y) const
    {
        return reinterpret_cast<const unsigned char*>(rgb.data()) + 3 * (static_cast<std::size_t>(y) * width + x);
    }
};

// The names in a folder, sorted (temporary files included).
inline std::vector<std::string> sortedEntries(const std::string& folder)
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

inline bool IsRed(const unsigned char* p) { return p[0] > 200 && p[1] < 60 && p[2] < 60; }

class RunTest : public MainDialogTest {
protected:
    void SetUp() override
    {
        MainDialogTest::SetUp();
        dlg->ShowWindow(true);
    }
    void TearDown() override
    {
        ui::SetPumpHook({});
        MainDialogTest::TearDown();
    }
    std::string pdf(const std::string& relative, int pages = 3)
    {
        const std::string path = files.file(relative);
        fs::create_directories(fs::path(path).parent_path());
        stamp_test::writeText(path, MakeTextPdf(pages));
        return path;
    }
    // A fresh output folder, with its trailing slash, chosen for save mode 3.
    std::string saveToFolder(const std::string& relative)
    {
        const std::string out = files.file(relative) + "/";
        fs::create_directories(out);
        dlg->m_globalPage.SaveMode = kSaveToFolder;
        dlg->m_globalPage.SavePath = out;
        return out;
    }
    void addRedLine(int position = 1)
    {
        dlg->m_linePage.OnAdd();
        StampRecord& r = dlg->m_linePage.Stamps.back();
        r.color = 0x0000FF;
        r.lineWidth = 6;
        r.position = position;
        r.zoomW = 50;
    }
    // Scrolls the file list so that its Output column shows first.
    void treeScrollToOutput()
    {
        auto* tree = qobject_cast<QTreeView*>(ui::NativeWidget(list()));
        if (tree)
            tree->horizontalScrollBar()->setValue(tree->header()->sectionPosition(2));
        ui::PumpMessages();
    }
    void clickStamping() { QTest::mouseClick(ui::NativeWidget(page().GetDlgItem(IDC_STAMPING)), Qt::LeftButton); }
    // The text of one page, by pdftotext.
    std::string pageText(const std::string& path, int page)
    {
        const std::string p = std::to_string(page);
        return RunProgram({"/usr/bin/pdftotext", "-f", p, "-l", p, path, "-"}).output;
    }
    // Page 1 rendered by pdftoppm at the resolution.
    Pixmap render(const std::string& path, int dpi = 36)
    {
        const std::string base = files.file("render");
        RunProgram({"/usr/bin/pdftoppm", "-r", std::to_string(dpi), "-f", "1", "-l", "1", "-singlefile", path, base});
        std::string ppm;
        Pixmap pm;
        if (!platform::readWholeFile(base + ".ppm", ppm))
            return pm;
        int maxv = 0, offset = 0;
        if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &pm.width, &pm.height, &maxv, &offset) != 3)
            return pm;
        pm.rgb = ppm.substr(static_cast<std::size_t>(offset) + 1);
        return pm;
    }
    // Red pixels of page 1 by the ninth of the page they lie in.
    std::vector<int> redByNinth(const std::string& path)
    {
        const Pixmap pm = render(path);
        std::vector<int> ninths(9, 0);
        for (int y = 0; y < pm.height; ++y)
            for (int x = 0; x < pm.width; ++x)
                if (IsRed(pm.at(x, y)))
                    ++ninths[(y * 3 / pm.height) * 3 + x * 3 / pm.width];
        return ninths;
    }
};

} // namespace app_test
