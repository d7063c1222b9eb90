#pragma once
// The toolkit's one message stream: standard error until the command line
// names a log file.
#include <cstdio>
#include <string_view>

std::FILE* MessageOutput();
// Sets the stream (null restores standard error).  The caller keeps
// ownership of the stream.
void SetMessageOutput(std::FILE* stream);

// Writes all of text to standard output and flushes it: false (errno set,
// EIO when the stream set none) when a write fails, a full device or a
// pipe whose reader has gone among the causes.
bool WriteStandardOutput(std::string_view text);
