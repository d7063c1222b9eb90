#include "toolkit/core/message_output.h"

#include <cerrno>

namespace {
std::FILE* g_messageOutput = nullptr;
}

std::FILE* MessageOutput()
{
    return g_messageOutput ? g_messageOutput : stderr;
}

void SetMessageOutput(std::FILE* stream)
{
    g_messageOutput = stream;
}

bool WriteStandardOutput(std::string_view text)
{
    errno = 0;
    bool ok = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    ok = std::fflush(stdout) == 0 && ok;
    if (!ok && errno == 0)
        errno = EIO;
    return ok;
}
