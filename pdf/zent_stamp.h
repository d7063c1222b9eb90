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
// zentOpenPdf3's result for a file that cannot be opened for stamping at all
// (missing, not a regular file, read-only, no access, in use by another
// run): ZentOpenStamp gives -1 for it without a repair run.
inline constexpr int ZENT_OPEN_REFUSED = -4;
// keptLock: when the loader cannot read the file (-1), a descriptor of it
// that still holds its lock is left there for the repair run (else -1).
ZentOpenResult zentOpenPdf_Stamp(const char* path, int* keptLock = nullptr);
// 1 opened and loaded, -1 the loader cannot read the file, -2 encrypted, -3
// not a supported version line, ZENT_OPEN_REFUSED (also when another run
// holds the file's lock).  keptLock as for zentOpenPdf_Stamp.
int zentOpenPdf3(ZentContext* ctx, const char* path, int* keptLock = nullptr);
// The length of the document in the file open on fd: its length, or where a
// torn update after the last sound end of the file begins (the last "%%EOF"
// whose "startxref" names a sound section).  unfollowed: the bytes after that
// end hold whole updates that no sound "startxref" leads to, which the loader
// cannot read (the length is then the file's).
std::int64_t zentSoundLength(int fd, std::int64_t length, bool* unfollowed = nullptr);
// The path of a file beside the running program; with the fallback on and no
// file there, the bare name looked up in PATH (the bare name when not found).
std::string zentPathBesideProgram(const std::string& fileName, bool fallback);
// Runs the toolkit on a private copy of path beside it, which it rewrites in
// place (so that a document that did not load whole is not written), and
// puts the rewrite in path's place when the engine's loader reads it; path
// stays locked meanwhile.  1 replaced, 0 when path cannot be opened for
// stamping or is in use, the tool is missing or not named by a full path,
// cannot be started, prints its failure text, ends with a non-zero exit code
// or is stopped after its time limit, or when its result does not load
// (path is then as it was and no temporary file is left).  toolPath empty:
// the installed toolkit beside the program.  The open's own repair run
// goes the same way, but its rewrite takes path's place only at the close,
// once the stamps are appended to it.
int zentRepairWithToolkit(const char* path, const std::string& toolPath = std::string());
// Runs a child (argument vector; an environment of GS_LIB, the caller's
// settings folder as PELORIN_HOME and the repair copy's mark only) and reads
// its output until it ends: 1 when it ended with exit code 0, 0 when it
// could not be started, was stopped after the time limit, printed the
// toolkit's failure text or ended otherwise.  The last line of a child that
// failed is kept for ZentLastRepairProblem.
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
// Writes the copies of the pages that the page tree lists again (those not
// stamped as they are) and the kids arrays that name them; at the close,
// after the last page.
void zentWriteRepeatedListings(ZentContext* ctx);
// For a page's /Contents value: 1 when the first element of its content
// array names an object that opens a dictionary (a stream, not an array of
// them), 0 when it names another, -1 when it names none.
int zentContentsOpensDictionary(ZentContext* ctx, std::string_view value);
// True when the source holds the object under its number and its value is
// a dictionary.
bool zentObjectIsDictionary(ZentContext* ctx, std::int64_t number);

// ---- placement ------------------------------------------------------------
struct ZentPlacement {
    int a = 0, b = 0, cx = 0, cy = 0;
};
// Truncation toward zero of a page coordinate or length, held to a range
// far beyond any page (NaN gives 0) so that it never overflows an int.
int zentTruncCoord(double v);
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
// closes it (ZentCloseStamp).  A stamp that cannot be drawn appends nothing.
void zentStampDocumentAndClose(int handle);
// Closes the document that handle names without drawing or appending
// anything (ZentDiscardStamp).
void zentDiscardDocument(int handle);
