#pragma once
// The stamping engine's public entry points.  A document is named by a handle
// from 1 to 1023 that ZentOpenStamp returns; every other entry point takes it
// first (ZentSetOption code 270 does not look at it).

// Opens a PDF file for stamping.  Returns a handle (1 to 1023); 0 for a null
// or empty path; -1 when the file cannot be opened or read (also after one
// repair run) or no handle is free; -2 for an encrypted file; -3 when the
// version line is not one of %PDF-1.0 to %PDF-1.6.
int ZentOpenStamp(const char* path);

// Option codes of ZentSetOption.
enum ZentOptionCode : int {
    ZentOptStampPageRange = 131,  // int1 first page, int2 count (see the page filter)
    ZentOptSourceName = 201,      // text1; null or empty: the opened path
    ZentOptBatesStart = 270,      // int1 the new counter value; no handle needed
};

// Option codes: 131 stamp page range (int1 first, int2 count), 201 source
// name (text1; null or empty: the opened path), 270 Bates counter start.
int ZentSetOption(int handle, int code, int int1, int int2, const char* text1,
                  const char* text2);

// Each adder stores one stamp for the pages of the current page range.
// Results: 1 stored, 0 refused; the image adder gives -1 for a box of 14400
// or more.
int ZentAddImageStamp(int handle, int x, int y, int width, int height, const char* imagePath,
                      int shiftX, int shiftY, int rotate, int layer, int widthPercent,
                      int heightPercent, int action, const char* linkText, int linkNumber);
int ZentAddTextStamp(int handle, int x, int y, int width, int height, const char* text,
                     int colour, int alignment, int shiftX, int shiftY, int rotate, int layer,
                     int outline, int fontCode, const char* fontName, int fontSize, int action,
                     const char* linkText, int linkNumber);
int ZentAddLineStamp(int handle, int x1, int y1, int x2, int y2, int width, int colour,
                     int shiftX, int shiftY, int rotate, int layer, int widthPercent,
                     int heightPercent);

// Draws the stamps, appends the incremental update, closes the file and frees
// the handle.  A handle that names no open document is ignored.  When a
// stamp cannot be drawn (an image that cannot be read, one too large) the
// close appends nothing.
void ZentCloseStamp(int handle);

// Closes the file and frees the handle without drawing or appending
// anything: the file keeps its bytes (a file that the open repaired keeps
// the bytes it had before).  For a run that gives the file up, for example
// after a stamp was refused.  A handle that names no open document is
// ignored.
void ZentDiscardStamp(int handle);

// 1 when the last ZentCloseStamp appended its update and the file was synced;
// -1 when a stamp could not be drawn, so that nothing was appended; 0 when it
// appended nothing and left the file as it was for another reason: writing
// or syncing failed (a full disk, a file size limit), the update would have
// numbered objects beyond what the engine reads back, the file that the open
// repaired could not take the input's place, the handle named no open
// document, or the document was discarded.
int ZentLastCloseAppended();

// Why the repair run of the last ZentOpenStamp failed, in the toolkit's own
// words: the last line it wrote that says why (not its failure text after
// such a line), without the name of the copy it worked on.  "" when the
// open ran no repair, the repair succeeded, or the toolkit could not be
// started or said nothing.
const char* ZentLastRepairProblem();

// Image conversion.  Format codes: 1 BMP, 2 GIF, 3 JPEG, 4 PNG, 5 ICO,
// 6 TIFF, 7 TGA, 8 PCX, 9 WBMP, 10 WMF/EMF, 11 JPEG 2000, 12 JPEG 2000 code
// stream, 13 PGX, 14 PNM, 15 Sun raster.
// 6 (TIFF), 4 (PNG) or 3 (JPEG) from the file's first bytes, else 0.
int zentSniffImageType(const char* path);
// Converts source into target in the format of target's extension (every
// page from a TIFF to a TIFF); 1 when the target was written, else 0.
int zentConvertImage(const char* source, const char* target);
// Bits per pixel of the image as stored, -1 when it cannot be read.
int zentImageBitsPerPixel(const char* path);
// The extension of the file a picture that the engine does not draw itself
// is converted into: ".png" when some of its pixels are transparent, else
// ".jpg" from 4 bits per pixel on and ".tif" below; null when the picture
// cannot be read.
const char* zentConvertedImageSuffix(const char* path);
