// Fuzz target: the XML reader, then the writer over what it built.
#include <cstddef>
#include <cstdint>

#include "toolkit/core/xml_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    XmlDocument doc;
    doc.Parse(reinterpret_cast<const char*>(data), size);
    (void)doc.ToText();
    return 0;
}
