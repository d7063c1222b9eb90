// TrueType and OpenType font reader.
#include "pdf/zent_internal.h"

int zentLoadTrueTypeFont(ZentContext*, ZentFont&, const char*, int, const char*, int) { return 0; }
