// Fuzz target: a whole file through the document open (header, trailer,
// cross-reference tables and streams, page tree) and every object's parse,
// object streams included.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "toolkit/core/message_output.h"
#include "toolkit/core/pdf_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = "/tmp/quillet_fuzz_" + std::to_string(getpid()) + ".pdf";
    static std::FILE* sink = std::fopen("/dev/null", "w");
    SetMessageOutput(sink);
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    PdfDocument doc;
    doc.Open(path);
    for (int i = 1; i < doc.objects.Size(); ++i)
        if (PdfObject* o = doc.objects.GetObject(i, 1))
            (void)o->ToText();
    return 0;
}
