#include "toolkit/commands/quillet_main.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <unistd.h>

#include "platform/files.h"
#include "platform/paths.h"
#include "toolkit/commands/command_options.h"
#include "toolkit/commands/dispatcher.h"
#include "toolkit/core/message_output.h"

namespace {

// Why the log file cannot be opened, for the one line that says so.
std::string logProblemText(const std::string& path, int code)
{
    const std::string folder = platform::dirName(path);
    if (code == ENOENT && !folder.empty() && !platform::isDirectory(folder))
        return "the folder " + folder + " does not exist";
    if (code == EINVAL)
        return "it is not a regular file";
    if (code == EISDIR)
        return "it is a folder";
    return std::strerror(code ? code : EIO);
}

} // namespace

int QuilletMain(int argc, const char* const* argv)
{
    // Before anything is opened: the descriptors the caller left open, the
    // only ones that may take progress lines.
    platform::noteCallerDescriptors();
    // Past the file-size limit a write fails (and the save cleans up)
    // instead of the process dying with its temporary file left behind; a
    // pipe whose reader has gone fails the write that meets it, which is
    // then reported.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    // What the messages are written in, read before anything is said.
    ReadMessageEncoding();
    CommandLine line = ParseCommandLine(argc, argv);
    if (line.usage) {
        // Why the run does not start comes first, then what it would take.
        if (!line.problem.empty())
            std::fprintf(stderr, "%s\n", line.problem.c_str());
        std::fflush(stderr);
        std::fputs(UsageLine().c_str(), stdout);
        std::fflush(stdout);
        return 1;
    }
    // No file the run writes may be one it reads: checked before the log
    // is opened, so that a log named after an input is never appended to.
    const std::string clash = OutputOverInputProblem(line);
    if (!clash.empty()) {
        std::fprintf(stderr, "%s\n", clash.c_str());
        return 1;
    }
    RegisterRunInputs(line);
    std::FILE* log = nullptr;
    if (line.logGiven) {
        errno = 0;
        const int fd = platform::openLogFile(line.logPath, platform::Naming::User);
        const int code = errno;
        log = fd >= 0 ? ::fdopen(fd, "a") : nullptr;
        if (fd >= 0 && !log)
            ::close(fd);
        // The run goes on with its messages on standard error, and says so.
        if (!log)
            std::fprintf(stderr, "cannot write the log file %s: %s; messages go to standard error.\n",
                         line.logPath.c_str(), logProblemText(line.logPath, code).c_str());
        SetMessageOutput(log);
    }
    ReadCompressIni(platform::userFilePath("compress.ini"), line.options);
    ShowCopyrightNotice();
    // Only -in (and -log) given: the report of each file, which the log
    // keeps when it is named.
    Dispatcher dispatcher(line.options, line.outputPath.empty() && !RequestsCommand(line.options));
    const int result = dispatcher.ProcessInput(line.inputPath, line.outputPath);
    std::fflush(stdout);
    SetMessageOutput(nullptr);
    if (log)
        std::fclose(log);
    return result;
}
