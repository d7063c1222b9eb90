#pragma once
// Temporary folders and small file helpers for the desktop program's tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <QCoreApplication>

#include "platform/ui/app.h"
#include "../platform/temp_dir.h"

namespace stamp_test {

// The one Qt application of the test program, made on first use.  It lives
// until the process ends: taken down by the exit handlers, after Qt's own
// globals, it would crash.
inline void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    static ui::Application* app = new ui::Application(argc, argv, "Pelorin");
    (void)app;
}

// A fresh folder that is removed with the object.
using TempDir = ::TempDir;

// Where the tests leave their screenshots to be looked at: beside the
// build's programs, made on first use.
inline std::string screenshotDir()
{
    const std::string dir = std::string(PELORIN_BIN_DIR) + "/../screenshots";
    std::filesystem::create_directories(dir);
    return dir;
}

// Sets an environment variable for the object's lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name)) {
            had_ = true;
            old_ = old;
        }
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

// Points PELORIN_HOME (where the settings live) at a folder.
class ScopedHome : public ScopedEnv {
public:
    explicit ScopedHome(const std::string& dir) : ScopedEnv("PELORIN_HOME", dir) {}
};

inline void writeText(const std::string& path, const std::string& text) { writeBytes(path, text); }
inline std::string readText(const std::string& path) { return readBytes(path); }

} // namespace stamp_test
