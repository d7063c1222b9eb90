#pragma once
// Inside the metafile player: one device state and the drawing of enhanced
// metafile records, which the Windows metafile reader feeds with records
// of the same meaning.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/metafile/metafile.h"

namespace platform::metafile::detail {

// Where the metafile's device lies on the picture, and the device state a
// play begins with.
struct Setup {
    int width = 0, height = 0;
    // The reference device, in pixels per millimetre.
    double pxPerMmX = 96 / 25.4, pxPerMmY = 96 / 25.4;
    // Device to picture: (device - frame) x scale.
    double frameX = 0, frameY = 0, scaleX = 1, scaleY = 1;
    // A Windows metafile is played with its window mapped onto the whole
    // picture (anisotropically), as a program plays it into a frame.
    bool mappedWindow = false;
    double winOrgX = 0, winOrgY = 0, winExtX = 1, winExtY = 1;
};

// What the reader of a metafile calls for each of its records.
class Records {
public:
    virtual ~Records() = default;
    // Draws one enhanced-metafile record (its whole bytes, type and size
    // included); false, drawing nothing, once the picture's work allowance
    // is spent.
    virtual bool play(const std::uint8_t* record, std::size_t size) = 0;
    // Names a kind of record left out.
    virtual void leaveOut(const std::string& what) = 0;
};

// Whether a picture of w by h pixels can be drawn; false with the reason.
bool fitsPicture(double w, double h, std::int64_t maxPixels, std::string& problem);
// A white picture of the setup's size, drawn by feed.
bool render(const Setup& setup, const std::function<void(Records&)>& feed, Bitmap& out, std::string& problem,
            Report* report);

// Playing the two kinds.
bool playEnhanced(std::string_view data, Bitmap& out, std::string& problem, Report* report, std::int64_t maxPixels);
bool playWindows(std::string_view data, Bitmap& out, std::string& problem, Report* report, std::int64_t maxPixels);

// Limits of a picture.
constexpr int kMaxBitmapSide = 30000;

} // namespace platform::metafile::detail
