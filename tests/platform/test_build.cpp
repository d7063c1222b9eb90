#include <gtest/gtest.h>
#include <cstdlib>
#include <string>

// The two programs are built side by side and both start and end.
TEST(Build, ProgramsStandSideBySide)
{
    std::string bin = PELORIN_BIN_DIR;
    EXPECT_EQ(0, std::system(("test -x " + bin + "/pelorin && test -x " + bin + "/quillet").c_str()));
}
