// Fuzz target: one indirect object's text through the parser and back out
// through the serializer.
#include <cstddef>
#include <cstdint>

#include "toolkit/core/pdf_object.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    PdfObject root;
    root.ParseIndirectObject(text, text + size);
    (void)root.ToText();
    (void)root.Find("Length");
    return 0;
}
