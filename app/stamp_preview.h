#pragma once
// The preview: every stamp of the three lists drawn at a reduced scale onto
// a white canvas that stands for one page.  The geometry and the sample
// texts are plain functions.
#include <ctime>
#include <string>
#include <string_view>

#include "app/stamp_record.h"
#include "platform/ui/dc.h"

// Top-left corner of a w x h box at anchor p (0..8) in a W x H area.
void PlaceByPosition(int p, int W, int H, int w, int h, int& x, int& y);
// Turns (x, y), first truncated to integers, by angle degrees.
void RotatePoint(float& x, float& y, int angle);
// The size of the box that a w x h box turned by angle degrees spans.
ui::Size RotatedBoxSize(int w, int h, int angle);
// The angle the engine draws: a negative one plus 360.
int PreviewAngle(int rotate);

// The stamp text with sample values for its codes, at the time now.
std::string ExpandSampleDynamicText(std::string_view text, const std::tm& now);
// Decodes the literal "( ... )" or hexadecimal "< ... >" string that starts
// at pos (blanks skipped); returns the position after it, pos when there is
// none.  An unclosed string runs to the end of the text.
std::size_t UnescapePdfString(std::string& out, std::string_view text, std::size_t pos);
// Bates sample: the trailing digits printed back at their width, "000001"
// appended when the text ends in none.
void FormatBatesSample(std::string& text);
// The face shown for a text stamp, " Bold" and " Italic" appended as stored.
std::string PreviewFontName(const StampRecord& r);
// The preview's font size in points: a third of the stamp's (a size of 0 or
// below counts as 16, as the engine takes it).
int PreviewFontPoints(const StampRecord& r);

void DrawTextStampPreview(const StampRecord& r, ui::DC& dc, const ui::Rect& canvas);
void DrawImageStampPreview(const StampRecord& r, ui::DC& dc, const ui::Rect& canvas);
void DrawLineStampPreview(const StampRecord& r, ui::DC& dc, const ui::Rect& canvas);
