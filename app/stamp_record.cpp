/*
 * Builds fresh stamp records, storing the kind unchecked.
 */
#include "app/stamp_record.h"

StampRecord NewStampRecord(int type)
{
    StampRecord r;
    r.type = type;
    // Image stamps keep colour 0; their profile sections hold none.
    if (type == kStampText || type == kStampLine)
        r.color = kNewStampColor;
    return r;
}
