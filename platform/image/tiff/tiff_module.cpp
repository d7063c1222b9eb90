// The module that holds libtiff for the programs: its one entry point hands
// over the table of the functions they call.
#include "platform/image/tiff_functions.h"

extern "C" __attribute__((visibility("default"))) const platform::TiffFunctions*
pelorin_tiff_functions(int revision) {
    static const platform::TiffFunctions functions{
        TIFFClientOpen,
        TIFFOpenExt,
        TIFFClose,
        TIFFOpenOptionsAlloc,
        TIFFOpenOptionsFree,
        TIFFOpenOptionsSetMaxSingleMemAlloc,
        TIFFOpenOptionsSetErrorHandlerExtR,
        TIFFOpenOptionsSetWarningHandlerExtR,
        TIFFSetErrorHandler,
        TIFFSetWarningHandler,
        TIFFNumberOfDirectories,
        TIFFSetDirectory,
        TIFFGetField,
        TIFFGetFieldDefaulted,
        TIFFIsTiled,
        TIFFNumberOfStrips,
        TIFFRawStripSize,
        TIFFReadRawStrip,
        TIFFReverseBits,
        TIFFScanlineSize,
        TIFFReadScanline,
        TIFFReadRGBAImageOriented,
    };
    return revision == platform::tiff_module::kRevision ? &functions : nullptr;
}
