// Fuzz target: a whole file through the image passes, compressstream and the
// removal switches, then saved.  The first four bytes choose the settings:
// the colour and 1-bit targets, the quality, the size and which removals run.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "toolkit/commands/recompress.h"
#include "toolkit/commands/removals.h"
#include "toolkit/core/filters.h"
#include "toolkit/core/message_output.h"
#include "toolkit/core/pdf_document.h"

// Writes the bytes after a four-byte header to a scratch file, opens it as a document and edits
// its objects in place: image passes first, then stream compression, then removals, then the save.
// A target of 0 skips its image pass, and a file that does not open ends the run early. The
// scratch paths and the message sink are static, so they are made once per process.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    static const std::string in = "/tmp/quillet_fuzz_rc_" + std::to_string(getpid()) + ".pdf";
    static const std::string out = "/tmp/quillet_fuzz_rc_" + std::to_string(getpid()) + "_out.pdf";
    static std::FILE* sink = std::fopen("/dev/null", "w");
    SetMessageOutput(sink);
    SetDecodedSizeLimit(std::size_t(64) << 20);
    const int colour = data[0] & 3, mono = (data[0] >> 2) & 3;
    const bool compressStreams = data[0] & 0x10;
    // Bytes 0 to 127 give a quality of 0 to 100, wrapping after 100 (byte 101 gives 0); the upper
    // half gives -1.
    const int quality = data[1] < 128 ? data[1] % 101 : -1;
    const int imageSize = data[2] < 128 ? data[2] % 120 : 0;
    const int removals = data[3];
    if (std::FILE* f = std::fopen(in.c_str(), "wb")) {
        std::fwrite(data + 4, 1, size - 4, f);
        std::fclose(f);
    }
    PdfDocument doc;
    if (doc.Open(in) != 0)
        return 0;
    if (colour)
        RecompressColorImages(doc.objects, colour, quality, imageSize);
    if (mono)
        RecompressMonoImages(doc.objects, mono, quality, imageSize);
    if (compressStreams)
        CompressStreams(doc.objects);
    using Removal = int (*)(PdfObjectTable&);
    const Removal all[] = {RemoveComment,      RemoveBookmarks,   RemoveMetadata,
                           RemoveJavaScript,   RemoveThumb,       RemoveEmbeddedFile,
                           RemovePrivateData,  RemoveNamesDestination, RemoveForm};
    for (int i = 0; i < 9; ++i)
        if ((removals >> (i % 8)) & 1 && (i < 8 || (data[0] & 0x20)))
            all[i](doc.objects);
    doc.Save(out);
    return 0;
}
