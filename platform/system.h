#pragma once
// Small system services.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace platform {

// The user's login name (getpwuid(geteuid()), else $USER, else "").
std::string userName();
// Milliseconds from a monotonic clock.
std::uint64_t tickCountMs();
// Local time of now, or of t.
std::tm localTimeNow();
std::tm localTime(std::time_t t);
// Debugger output: one line to standard error.
void debugOutput(std::string_view line);
// getenv as a string; "" when unset.
std::string getEnv(const char* name);

} // namespace platform
