#include "platform/system.h"

#include "platform/fd.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace platform {

std::string userName()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name
        && *found->pw_name)
        return found->pw_name;
    return getEnv("USER");
}

std::uint64_t tickCountMs()
{
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::tm localTimeNow()
{
    return localTime(std::time(nullptr));
}

std::tm localTime(std::time_t t)
{
    // localtime_r need not read the time zone itself; do it once.
    static std::once_flag zoneRead;
    std::call_once(zoneRead, [] { ::tzset(); });
    std::tm out{};
    if (!::localtime_r(&t, &out))
        out = std::tm{};
    return out;
}

void debugOutput(std::string_view line)
{
    std::string text(line);
    if (text.empty() || text.back() != '\n')
        text += '\n';
    // One write for the whole line, so that lines of concurrent writers do
    // not interleave.
    writeAll(STDERR_FILENO, text);
}

std::string getEnv(const char* name)
{
    if (!name)
        return "";
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

} // namespace platform
