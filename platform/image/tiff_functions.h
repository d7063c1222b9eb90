#pragma once
// libtiff's functions, reached through a module of our own (tiff/) that is
// loaded on the first call, so that a run that never reads a TIFF file never
// maps libtiff and the codec libraries behind it.  Both sides are built
// together from this one header; the module refuses a caller built against
// another revision of it.
#include <tiffio.h>

namespace platform {

struct TiffFunctions {
    decltype(&::TIFFClientOpen) ClientOpen;
    decltype(&::TIFFOpenExt) OpenExt;
    decltype(&::TIFFClose) Close;
    decltype(&::TIFFOpenOptionsAlloc) OpenOptionsAlloc;
    decltype(&::TIFFOpenOptionsFree) OpenOptionsFree;
    decltype(&::TIFFOpenOptionsSetMaxSingleMemAlloc) OpenOptionsSetMaxSingleMemAlloc;
    decltype(&::TIFFOpenOptionsSetErrorHandlerExtR) OpenOptionsSetErrorHandlerExtR;
    decltype(&::TIFFOpenOptionsSetWarningHandlerExtR) OpenOptionsSetWarningHandlerExtR;
    decltype(&::TIFFSetErrorHandler) SetErrorHandler;
    decltype(&::TIFFSetWarningHandler) SetWarningHandler;
    decltype(&::TIFFNumberOfDirectories) NumberOfDirectories;
    decltype(&::TIFFSetDirectory) SetDirectory;
    decltype(&::TIFFGetField) GetField;
    decltype(&::TIFFGetFieldDefaulted) GetFieldDefaulted;
    decltype(&::TIFFIsTiled) IsTiled;
    decltype(&::TIFFNumberOfStrips) NumberOfStrips;
    decltype(&::TIFFRawStripSize) RawStripSize;
    decltype(&::TIFFReadRawStrip) ReadRawStrip;
    decltype(&::TIFFReverseBits) ReverseBits;
    decltype(&::TIFFScanlineSize) ScanlineSize;
    decltype(&::TIFFReadScanline) ReadScanline;
    decltype(&::TIFFReadRGBAImageOriented) ReadRGBAImageOriented;
};

namespace tiff_module {
// Raised whenever TiffFunctions changes.
inline constexpr int kRevision = 1;
// Looked for beside the running program, then in ../lib from there.
inline constexpr const char* kModuleFile = "pelorin_tiff.so";
inline constexpr const char* kEntryPoint = "pelorin_tiff_functions";
}  // namespace tiff_module

// The functions, loaded once per process; null, said once on stderr, when
// the module cannot be loaded.
const TiffFunctions* tiffFunctions();
// The same table, for a caller that has found it there.
inline const TiffFunctions& tiffLib() { return *tiffFunctions(); }

}  // namespace platform
