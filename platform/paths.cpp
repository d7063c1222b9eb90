/*
 * Works out where the program and the user's settings live, and cuts and joins paths as plain
 * text. The per-user functions all build on userDirPath(), so a run that creates the folder and
 * one that only reads agree on it. Environment variables come first there, then the home folder.
 */
#include "platform/paths.h"

#include "platform/files.h"
#include "platform/system.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace platform {

std::string programDir()
{
    std::vector<char> buf(4096);
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return ".";
        // readlink cuts a long target without an error and adds no terminator, so a full buffer
        // may be incomplete: 4096 bytes back means another try with 8192.
        if (static_cast<std::size_t>(n) < buf.size()) {
            std::string exe(buf.data(), static_cast<std::size_t>(n));
            std::string dir = dirName(exe);
            return dir.empty() ? "." : dir;
        }
        buf.resize(buf.size() * 2);
    }
}

std::string programDirFile(std::string_view name)
{
    return joinPath(programDir(), name);
}

static std::string homeDir()
{
    std::string home = getEnv("HOME");
    if (!home.empty())
        return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    // A user without an entry gives 0 with found left null, so both are tested. pw_dir points into
    // buf and is copied before buf goes.
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return "/tmp";
}

std::string userDirPath()
{
    std::string dir = getEnv("PELORIN_HOME");
    if (dir.empty()) {
        std::string xdg = getEnv("XDG_CONFIG_HOME");
        dir = joinPath(xdg.empty() ? joinPath(homeDir(), ".config") : xdg, "pelorin");
    }
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

std::string userDir()
{
    std::string dir = userDirPath();
    makeDirectories(dir);
    return dir;
}

std::string userFile(std::string_view name)
{
    return joinPath(userDir(), name);
}

std::string userFilePath(std::string_view name)
{
    return joinPath(userDirPath(), name);
}

std::string joinPath(std::string_view dir, std::string_view name)
{
    if (dir.empty())
        return std::string(name);
    while (!name.empty() && name.front() == '/')
        name.remove_prefix(1);
    while (dir.size() > 1 && dir.back() == '/')
        dir.remove_suffix(1);
    std::string out(dir);
    // Only the root still ends in "/" here: "/" and "b" give "/b", while "/a//" and "/b" give
    // "/a/b".
    if (out.back() != '/')
        out += '/';
    out += name;
    return out;
}

std::string dirName(std::string_view path)
{
    std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return "";
    std::string_view dir = path.substr(0, slash);
    while (!dir.empty() && dir.back() == '/')
        dir.remove_suffix(1);
    // Nothing is left when the only slashes lead the path: "/name" lies in "/".
    if (dir.empty())
        return "/";
    return std::string(dir);
}

std::string baseName(std::string_view path)
{
    std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string stem(std::string_view path)
{
    std::string base = baseName(path);
    // A leading dot counts too: ".profile" has an empty stem.
    std::size_t dot = base.rfind('.');
    return dot == std::string::npos ? base : base.substr(0, dot);
}

std::string extension(std::string_view path)
{
    std::string base = baseName(path);
    std::size_t dot = base.rfind('.');
    return dot == std::string::npos ? std::string() : base.substr(dot);
}

std::string asciiLower(std::string_view s)
{
    std::string out(s);
    // Bytes outside A to Z stay as they are, so UTF-8 text is kept whole whatever the locale.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace platform
