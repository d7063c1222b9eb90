#include "toolkit/core/message_output.h"

#include <langinfo.h>

#include <cerrno>
#include <clocale>

#include "platform/text.h"
#include "toolkit/core/text_convert.h"

namespace {
std::FILE* g_messageOutput = nullptr;

bool isUtf8Name(std::string_view name)
{
    return AsciiUpper(name) == "UTF-8" || AsciiUpper(name) == "UTF8";
}

// The codeset of the environment's locale.  Only the character type is
// taken from the environment, and only while it is read: numbers and the
// byte classes the program tests stay those of the C locale.
std::string environmentCodeset()
{
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = current ? current : "C";
    std::string codeset;
    if (std::setlocale(LC_CTYPE, "")) {
        const char* name = nl_langinfo(CODESET);
        codeset = name ? name : "";
    }
    std::setlocale(LC_CTYPE, saved.c_str());
    // The C and POSIX locales say ASCII ("ANSI_X3.4-1968"), and a locale
    // that is not installed leaves the C locale.
    if (codeset.empty() || AsciiUpper(codeset) == "ANSI_X3.4-1968" || AsciiUpper(codeset) == "ASCII" ||
        AsciiUpper(codeset) == "US-ASCII" || isUtf8Name(codeset))
        return "UTF-8";
    return codeset;
}

std::string& encodingSlot()
{
    static std::string encoding = environmentCodeset();
    return encoding;
}
} // namespace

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
    bool ok = text.empty() || std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    ok = std::fflush(stdout) == 0 && ok;
    if (!ok && errno == 0)
        errno = EIO;
    return ok;
}

void ReadMessageEncoding()
{
    encodingSlot();
}

const std::string& MessageEncoding()
{
    return encodingSlot();
}

std::string LocalToMessageText(std::string_view local)
{
    const std::string utf8 = LocalToUtf8(local);
    if (MessageEncoding() == "UTF-8")
        return utf8;
    // An encoding iconv does not know is shown as UTF-8.
    return platform::utf8ToEncoding(utf8, MessageEncoding()).value_or(utf8);
}
