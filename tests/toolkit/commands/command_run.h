#pragma once
// A quillet run in a folder of its own with a per-user folder of its own,
// for the tests of the document commands.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/toolkit/commands/program_fixture.h"

class CommandRun : public ::testing::Test {
protected:
    fixtures::TempDir dir;
    fixtures::TempDir home;

    static std::string quilletPath() { return std::string(PELORIN_BIN_DIR) + "/quillet"; }
    ChildRun quillet(std::vector<std::string> args)
    {
        args.insert(args.begin(), quilletPath());
        return RunProgram(args, {"PELORIN_HOME=" + home.path});
    }
    // A tool's standard output and error; the test fails when it exits non-zero.
    std::string tool(const std::vector<std::string>& args)
    {
        const ChildRun r = RunProgram(args);
        EXPECT_EQ(r.exitCode, 0) << args[0] << " " << (args.size() > 1 ? args[1] : "") << ": " << r.output;
        return r.output;
    }
    std::string summary(const std::string& what, const std::string& pdf)
    {
        return tool({"/usr/bin/python3", std::string(PELORIN_SOURCE_DIR) + "/tests/toolkit/commands/pdf_summary.py",
                     what, pdf});
    }
    std::string write(const std::string& name, const std::string& data)
    {
        const std::string path = dir / name;
        fixtures::writeFile(path, data);
        return path;
    }
    static bool exists(const std::string& path) { return std::ifstream(path).good(); }
};
