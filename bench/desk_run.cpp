// desk_run: one whole stamping run of the desktop program, offscreen and
// scripted, for the benchmark that sets it against the engine driver.
//
//   desk_run IN_FOLDER OUT_FOLDER
//
// Lists the ".pdf" files of IN_FOLDER (in name order) in the main dialog,
// adds a text stamp "Page \p of \c" (Helvetica, 16 pt, top left) and a red
// line of half the page width at the top centre, chooses save mode 3 into
// OUT_FOLDER and chooses "Stamping".  Prints the run's wall time in seconds;
// the exit code is 0 when every file was stamped, else 1 (2 for bad
// arguments).  Set QT_QPA_PLATFORM=offscreen and PELORIN_HOME first.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/resource.h"
#include "app/stamp_dlg.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/ui/app.h"
#include "platform/ui/modal.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: desk_run IN_FOLDER OUT_FOLDER\n");
        return 2;
    }
    const std::string in = argv[1];
    std::string out = argv[2];
    if (out.empty() || out.back() != '/')
        out += '/';
    std::vector<platform::DirEntry> entries;
    if (!platform::listDirectory(in, entries)) {
        std::fprintf(stderr, "desk_run: cannot list %s\n", in.c_str());
        return 2;
    }
    std::vector<std::string> files;
    for (const auto& e : entries)
        if (!e.isDirectory && platform::asciiLower(platform::extension(e.name)) == ".pdf")
            files.push_back(platform::joinPath(in, e.name));
    std::sort(files.begin(), files.end());

    ui::Application app(argc, argv, "Pelorin");
    ui::ScriptedModal modal;   // a dialog the run should not show fails it
    bool unexpected = false;
    modal.onFailure = [&unexpected](const std::string& line) {
        std::fprintf(stderr, "desk_run: %s\n", line.c_str());
        unexpected = true;
    };
    CStampDlg dlg;
    if (!dlg.Create())
        return 1;
    dlg.ShowWindow(true);
    dlg.m_fileListPage.AddRows(files);
    dlg.m_fileListPage.UpdateButtons();

    StampRecord text = NewStampRecord(kStampText);
    text.string = "Page \\p of \\c";
    text.fontcode = 8;
    text.color = 0x010101;
    dlg.m_textPage.Stamps = {text};
    StampRecord line = NewStampRecord(kStampLine);
    line.position = 1;
    line.lineWidth = 2;
    line.color = 0x0000FF;
    line.zoomW = line.zoomH = 50;
    dlg.m_linePage.Stamps = {line};
    dlg.m_textPage.Refresh();
    dlg.m_linePage.Refresh();
    dlg.m_globalPage.SaveMode = kSaveToFolder;
    dlg.m_globalPage.SavePath = out;

    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    dlg.SimulateCommand(ID_STAMPING);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();

    int stamped = 0;
    for (int r = 0; r < dlg.m_fileListPage.List().GetItemCount(); ++r)
        stamped += dlg.m_fileListPage.List().GetItemText(r, 2) == out + dlg.m_fileListPage.List().GetItemText(r, 0);
    std::printf("%.3f\n", seconds);
    dlg.DestroyWindow();
    if (stamped != static_cast<int>(files.size()) || unexpected) {
        std::fprintf(stderr, "desk_run: %d of %zu files stamped\n", stamped, files.size());
        return 1;
    }
    return 0;
}
