#include <gtest/gtest.h>

#include "app/program_dir.h"
#include "platform/paths.h"
#include "stamp_test_support.h"

// Settings and what the program writes go to the per-user folder; what ships
// with the program is found beside the executable.
TEST(ProgramDirFile, SettingsInTheUserFolderShippedFilesBesideTheProgram)
{
    stamp_test::TempDir home;
    stamp_test::ScopedHome scoped(home.path());
    EXPECT_EQ(home.file("setup.ini"), GetProgramDirFile("setup.ini"));
    EXPECT_EQ(home.file("Error.log"), GetProgramDirFile("Error.log"));
    EXPECT_EQ(platform::programDir() + "/pelorin_win.htm", GetProgramDirFile("pelorin_win.htm"));
    EXPECT_EQ(platform::programDir() + "/quillet", GetProgramDirFile("quillet"));
}
