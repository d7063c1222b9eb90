// The bookmark and action import fed damaged bookmark files: every run ends
// with an outline or a refusal, and the document still saves.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <random>

#include "tests/toolkit/commands/outline_fixture.h"
#include "toolkit/commands/bookmarks.h"
#include "toolkit/commands/command_workspace.h"
#include "toolkit/core/message_output.h"
#include "toolkit/core/pdf_document.h"

// Exports a bookmark file once from a sample outline, then 300 times damages a fresh copy of it,
// imports that into a newly opened document and, on every 25th run, saves the result. Damage does
// not pile up, since each run starts from the good text. The seed is fixed, so a failing run
// number stands for the same damage again.
TEST(BookmarkImport, DamagedFilesNeverCrash)
{
    fixtures::TempDir dir;
    ::setenv("PELORIN_HOME", dir.path.c_str(), 1);
    std::FILE* log = std::fopen((dir / "log.txt").c_str(), "w");
    SetMessageOutput(log);
    const std::string pdf = dir / "outline.pdf", xml = dir / "marks.xml";
    fixtures::writeFile(pdf, OutlinePdf());
    {
        PdfDocument document;
        ASSERT_EQ(document.Open(pdf), 0);
        CommandWorkspace workspace(document.objects);
        ASSERT_EQ(GetBookmark(workspace, xml, document.Pages()), 0);
    }
    const std::string good = fixtures::readFile(xml);
    // Also keeps the modulo below from dividing by zero: 8 changes of 39 bytes take away 312 at
    // most.
    ASSERT_GT(good.size(), 1000u);
    std::mt19937 random(7);
    const char bytes[] = "<>/\"=&;,-0123456789 \t\nAFTBMKDest";
    for (int run = 0; run < 300; ++run) {
        std::string damaged = good;
        const int changes = 1 + int(random() % 8);
        for (int i = 0; i < changes; ++i) {
            const std::size_t at = random() % damaged.size();
            if (random() % 3 == 0)
                damaged.erase(at, random() % 40);
            else
                damaged[at] = bytes[random() % (sizeof bytes - 1)];
        }
        fixtures::writeFile(xml, damaged);
        PdfDocument document;
        ASSERT_EQ(document.Open(pdf), 0);
        CommandWorkspace workspace(document.objects);
        // The result is ignored because a refusal is as good as an import here.
        SetBookmark(workspace, xml, document.Pages());
        if (run % 25 == 0)
            EXPECT_EQ(document.Save(dir / "out.pdf"), 0);
    }
    // Detached before the close, so that no later message is written to a closed file.
    SetMessageOutput(nullptr);
    std::fclose(log);
}
