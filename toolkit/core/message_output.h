#pragma once
// The toolkit's one message stream: standard error until the command line
// names a log file.
#include <cstdio>
#include <string>
#include <string_view>

std::FILE* MessageOutput();
// Sets the stream (null restores standard error).  The caller keeps
// ownership of the stream.
void SetMessageOutput(std::FILE* stream);

// Writes all of text to standard output and flushes it: false (errno set,
// EIO when the stream set none) when a write fails, a full device or a
// pipe whose reader has gone among the causes.
bool WriteStandardOutput(std::string_view text);

// The character encoding of what is written for a person (the messages,
// the report, the log): that of the user's locale as the environment
// names it (LC_ALL, LC_CTYPE, LANG), read once, before the first use or at
// ReadMessageEncoding.  The C and POSIX locales, which name no encoding
// beyond ASCII, get UTF-8, as the terminals in use today show it.
void ReadMessageEncoding();
const std::string& MessageEncoding();
// Local text (a document's text) in the message encoding, each character
// as itself; one the encoding lacks is "?".
std::string LocalToMessageText(std::string_view local);
