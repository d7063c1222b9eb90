#pragma once
// Child processes started from an argument vector, never through a shell.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct ChildSpec {
    std::vector<std::string> argv;     // argv[0] is the program path
    // The child's whole environment, "NAME=value" each; the caller builds it.
    std::vector<std::string> env;
    int pollPauseMs = 100;             // pause between polls of the pipe
    std::size_t chunkSize = 8191;      // most bytes handed over per chunk
    int timeoutMs = 0;                 // 0: no limit; else the child is killed after it
    // Called with each chunk of the child's standard output and error (one
    // pipe); may be empty.
    std::function<void(std::string_view)> onOutput;
};

struct ChildResult {
    bool started = false;              // false: the program could not be started
    bool timedOut = false;             // killed after timeoutMs
    bool exited = false;               // ended normally (not by a signal)
    int exitCode = -1;                 // valid when exited
};

// Set to "1" in the environment of the toolkit's rewrite of the stamping
// engine's repair copy: the engine syncs that file itself before it takes
// the place of the file it stamps, so the toolkit does not sync it first.
inline constexpr const char* kRepairCopyVariable = "PELORIN_REPAIR_COPY";

// Starts the child with standard input from /dev/null and standard output and
// standard error on one pipe, reads the pipe until the child ends, and reaps it.
ChildResult runChild(const ChildSpec& spec);

// The shell's "open": starts the program that $PELORIN_OPEN names, else
// xdg-open, with the target as its one argument, detached (no zombie left).
// False when it could not be started.
bool shellOpen(const std::string& target);

// Starts argv (argv[0] a path, or a name looked up along $PATH) detached,
// with the caller's environment; false when it could not be started.
bool startDetached(const std::vector<std::string>& argv);

// The first line that a helper program (argv, with the caller's
// environment, for at most ten seconds) prints, without trailing blanks:
// "" when it prints nothing or fails, none when it could not be started.
std::optional<std::string> helperFirstLine(std::vector<std::string> argv);

// The desktop's default web browser as `xdg-settings get
// default-web-browser` names it: the command of its desktop entry, split
// into arguments and cut before the first field code for the target
// (%u, %U, %f or %F; other field codes are left out).  Empty when there is
// none.
std::vector<std::string> defaultWebBrowserCommand();

// The arguments of a desktop entry's Exec value, cut before the first
// target field code; empty when the value is malformed.
std::vector<std::string> desktopEntryCommand(std::string_view exec);

} // namespace platform
