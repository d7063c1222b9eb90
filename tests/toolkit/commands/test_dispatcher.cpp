// Batch listing and batch output paths.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/toolkit/core/pdf_fixtures.h"
#include "toolkit/commands/dispatcher.h"

// Runs the two path helpers of batch work against temporary folders made on the spot. ListPdfFiles
// gets a folder, a name pattern and a list, and is held to its count and to the list it leaves
// behind; BatchOutputPath gets an output and an input path, first as plain text and then with a
// folder that exists on the disk.
TEST(ListPdfFiles, MatchesNamesAndSkipsFolders)
{
    fixtures::TempDir dir;
    for (const char* name : {"b.pdf", "a.PDF", "c.txt", "d.pdf.bak"})
        fixtures::writeFile(dir / name, "x");
    ASSERT_EQ(::mkdir((dir / "folder.pdf").c_str(), 0700), 0);
    // The stale entry must be gone afterwards, which shows that the list is replaced, not added
    // to.
    std::vector<std::string> list = {"stale"};
    EXPECT_EQ(ListPdfFiles(dir.path, "*.pdf", list), 2);
    EXPECT_EQ(list, (std::vector<std::string>{dir / "a.PDF", dir / "b.pdf"}));
    EXPECT_EQ(ListPdfFiles(dir.path + "/", "b*.pdf", list), 1);
    EXPECT_EQ(list, (std::vector<std::string>{dir / "b.pdf"}));
    EXPECT_EQ(ListPdfFiles(dir.path, "", list), 0);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(ListPdfFiles(dir / "missing", "*.pdf", list), 0);
}

TEST(BatchOutputPath, FolderOfTheOutputAndTheInputName)
{
    struct Case {
        const char* output;
        const char* input;
        const char* expected;
    } cases[] = {
        {"/out/", "/in/report.pdf", "/out/report.pdf"},
        {"/out", "/in/report.pdf", "/report.pdf"},          // the output's own name is dropped
        {"/out/name.pdf", "/in/x.y.PDF", "/out/x.y.pdf"},
        {"plain", "/in/a.pdf", "a.pdf"},
        {"", "/in/a.pdf", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BatchOutputPath(c.output, c.input), c.expected) << c.output << " " << c.input;
    // An existing folder is written into, with or without its "/".
    fixtures::TempDir dir;
    EXPECT_EQ(BatchOutputPath(dir.path, "/in/a.pdf"), dir / "a.pdf");
    EXPECT_EQ(BatchOutputPath(dir.path + "/", "/in/a.pdf"), dir / "a.pdf");
}
