#include "toolkit/core/message_output.h"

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
