/*
 * Gives each test a folder of its own, made by the constructor and deleted with its contents by
 * the destructor, plus helpers that write and read whole files as raw bytes.
 */
#pragma once
// A fresh folder per test, removed at the end, so that tests run in parallel.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

class TempDir {
public:
    TempDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pelorin-test-XXXXXX").string();
        // mkdtemp fills in the X's in place, so it needs the writable buffer.
        if (::mkdtemp(tmpl.data()))
            path_ = tmpl;
        EXPECT_FALSE(path_.empty());
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void writeBytes(const std::string& path, const std::string& data)
{
    std::ofstream(path, std::ios::binary) << data;
}

inline std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as empty.
    return std::string(std::istreambuf_iterator<char>(in), {});
}
