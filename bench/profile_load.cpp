// Saves and loads a stamp profile of 20,000 stamps (all three kinds) and
// prints the seconds each took.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/stamp_profile.h"
#include "platform/files.h"

// Returns 0 after a full round trip, and 1 without printing figures when the save, the load or the
// count check fails.
int main()
{
    std::vector<StampRecord> text, image, line;
    for (int i = 0; i < 20000; ++i) {
        StampRecord r = NewStampRecord(i % 3 == 0 ? kStampText : i % 3 == 1 ? kStampImage : kStampLine);
        r.string = r.type == kStampLine ? "" : "stamp number " + std::to_string(i);
        r.position = i % 9;
        (r.type == kStampText ? text : r.type == kStampImage ? image : line).push_back(r);
    }
    const std::string path = platform::makeTempFile(".spf");
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    if (!SaveStampProfile(path, text, image, line))
        return 1;
    const auto t1 = Clock::now();
    std::vector<StampRecord> t, im, l;
    // Only the total is compared (6667 + 6667 + 6666), not the contents of the stamps.
    if (!LoadStampProfile(path, t, im, l) || t.size() + im.size() + l.size() != 20000)
        return 1;
    const auto t2 = Clock::now();
    platform::deleteFile(path);
    std::printf("profile of 20000 stamps: save %.3f s, load %.3f s\n",
                std::chrono::duration<double>(t1 - t0).count(), std::chrono::duration<double>(t2 - t1).count());
    return 0;
}
