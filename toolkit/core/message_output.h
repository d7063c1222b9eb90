#pragma once
// The toolkit's one message stream: standard error until the command line
// names a log file.
#include <cstdio>

std::FILE* MessageOutput();
// Sets the stream (null restores standard error).  The caller keeps
// ownership of the stream.
void SetMessageOutput(std::FILE* stream);
