// AFM and PFM font metrics.
#include "pdf/zent_internal.h"

int zentLoadAfmFont(ZentContext*, ZentFont&, const char*, int, const char*) { return 0; }
int zentLoadPfmFont(ZentContext*, ZentFont&, const char*, int, const char*) { return 0; }
