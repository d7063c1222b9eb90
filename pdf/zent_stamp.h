#pragma once
// Opening a document for stamping (with the repair run through the console
// toolkit), the page stamping driver, stamp placement and line stamps.
#include <cstdint>
#include <string>
#include <vector>

struct ZentContext;

// ---- opening and repair ---------------------------------------------------
// Result of zentOpenPdf_Stamp: a context, or the failure code -1, -2 or -3.
struct ZentOpenResult {
    ZentContext* ctx = nullptr;
    int code = -1;
};
ZentOpenResult zentOpenPdf_Stamp(const char* path);
int zentOpenPdf3(ZentContext* ctx, const char* path);
// The path of a file beside the running program; with the fallback on and no
// file there, the bare name looked up in PATH (the bare name when not found).
std::string zentPathBesideProgram(const std::string& fileName, bool fallback);
// Runs the toolkit on path to rewrite it in place: 1 when the run ended
// normally, 0 when the tool is missing, cannot be started, prints its failure
// text or is stopped after its time limit.  toolPath empty: the installed
// toolkit beside the program.
int zentRepairWithToolkit(const char* path, const std::string& toolPath = std::string());
// Runs a child (argument vector, environment of GS_LIB only) and reads its
// output until it ends: 1 when it ended, 0 when it could not be started, was
// stopped after the time limit, or printed the toolkit's failure text.
int zentRunChildProcess(const std::vector<std::string>& argv);
// ZentOpenStamp with the repair tool given explicitly (empty: the default).
int zentOpenStampWithTool(const char* path, const std::string& toolPath);
// Time limit of one repair run.
inline constexpr int kZentRepairTimeoutMs = 10 * 60 * 1000;

// ---- page stamping driver -------------------------------------------------
void zentBeginStampPage(ZentContext* ctx, int index);
void zentEndStampPage(ZentContext* ctx, int index);
int zentMarkObjectChanged(ZentContext* ctx, int number);
// Writes a changed source object at the current output offset, which
// becomes its offset, and lists it among the changed objects.
void zentWriteChangedObject(ZentContext* ctx, int number, const std::string& text);

// ---- placement ------------------------------------------------------------
struct ZentPlacement {
    int a = 0, b = 0, cx = 0, cy = 0;
};
void zentShiftOffsets(ZentContext* ctx, int shiftX, int shiftY, int& dx, int& dy);
void zentRotatePoint(float& x, float& y, int angle);
void zentRotatedBoxSize(float& width, float& height, int angle);
// Placement of a box of w x h at (x, y) in the page frame W x H; a pair of
// equal codes -1..-9 is one of the nine presets.
ZentPlacement zentPlaceBox(int x, int y, int w, int h, float pageWidth, float pageHeight);

// ---- line stamps ----------------------------------------------------------
int zentDrawLineStamp(ZentContext* ctx, int x1, int y1, int x2, int y2, int width, int colour,
                      int shiftX, int shiftY, int rotate, int layer, int widthPercent,
                      int heightPercent);

// Draws the stamps of the document that handle names, appends the update and
// closes it (ZentCloseStamp).
void zentStampDocumentAndClose(int handle);
