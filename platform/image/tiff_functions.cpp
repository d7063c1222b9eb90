/*
 * Loads the table of libtiff functions on the first call and keeps the result, so a failure is not
 * retried.
 */
#include "platform/image/tiff_functions.h"

#include "platform/module.h"

namespace platform {

const TiffFunctions* tiffFunctions() {
    static const TiffFunctions* const loaded = programModuleTable<TiffFunctions>(
        tiff_module::kModuleFile, tiff_module::kEntryPoint, tiff_module::kRevision, "TIFF files cannot be read");
    return loaded;
}

}  // namespace platform
