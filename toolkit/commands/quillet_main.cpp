#include "toolkit/commands/quillet_main.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "platform/files.h"
#include "platform/paths.h"
#include "toolkit/commands/command_options.h"
#include "toolkit/commands/dispatcher.h"
#include "toolkit/core/message_output.h"

int QuilletMain(int argc, const char* const* argv)
{
    // Past the file-size limit a write fails (and the save cleans up)
    // instead of the process dying with its temporary file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    CommandLine line = ParseCommandLine(argc, argv);
    if (line.usage) {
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
        const int fd = platform::openLogFile(line.logPath, platform::Naming::User);
        log = fd >= 0 ? ::fdopen(fd, "a") : nullptr;
        if (fd >= 0 && !log)
            ::close(fd);
        SetMessageOutput(log);   // null (cannot be opened): standard error
    }
    ReadCompressIni(platform::userFile("compress.ini"), line.options);
    ShowCopyrightNotice();
    Dispatcher dispatcher(line.options, argc - 1);
    const int result = dispatcher.ProcessInput(line.inputPath, line.outputPath);
    std::fflush(stdout);
    SetMessageOutput(nullptr);
    if (log)
        std::fclose(log);
    return result;
}
