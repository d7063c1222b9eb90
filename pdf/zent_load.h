#pragma once
// Loading a source document for stamping (cross-reference chain, trailer,
// catalog, page tree) and the small services about one source page: its
// boxes, its rotation and the procedure sets that the stamps need.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pdf/zent_internal.h"


// ---- loader ---------------------------------------------------------------
// 1 loaded; 0 the file cannot be read this way; -2 the file is encrypted.
int zentLoad_header(ZentContext* ctx);
// True when a trailer or a cross-reference stream dictionary anywhere in the
// file at path has an /Encrypt entry other than null (looked for once the
// loader and the repair run could not read the file).
bool zentFileNamesEncryption(const char* path);
int zentRecursionAllPage(ZentContext* ctx);
// The node's /Count; 0 when the node has no /Kids or no /Count.
std::int64_t zentNodeCount(ZentContext* ctx, std::string_view nodeText);
// The text of a document information entry (a PDF string, or a reference
// to one) in UTF-8.
std::string zentDecodeInfoText(ZentContext* ctx, std::string_view value);

// ---- page boxes, rotation, procedure sets ---------------------------------
// Reads /MediaBox then /CropBox (the crop box wins) into the origin and size;
// media (four floats, may be null) receives the /MediaBox numbers as written.
// 1; 0 for an empty text.  Values not found stay as the caller set them.
int zentReadPageBox(ZentContext* ctx, std::string_view text, float& x0, float& y0, float& width,
                    float& height, float* media = nullptr);
// Reads the four numbers of one box key; false when the key or its array is
// missing.
bool zentReadBoxKey(ZentContext* ctx, std::string_view text, std::string_view key, float box[4]);
struct ZentDict;
// The box under key in a scanned dictionary (an array, or a reference to
// one, whose numbers may be given by reference), corners in order; false
// without one (no key, or a value that is no array).
bool zentDictBox(ZentContext* ctx, std::string_view text, const ZentDict& dict, std::string_view key, float box[4]);
// The /Rotate of a scanned dictionary, 0 to 359; -1 without one (no key, or
// a value that is no number: null, a reference to an object the file does
// not hold).  A number given by reference is read through its object.
int zentDictRotate(ZentContext* ctx, std::string_view text, const ZentDict& dict);
// The value that a value given by reference stands for: the value of the
// referenced object (what follows its "n g obj"); any other value as it
// is.  Empty, as for null, when the reference names no object of the file
// (a free or missing row, number 0, a header of another number) or the
// object's value is itself a reference.  holder keeps the bytes read.
std::string_view zentResolvedValue(ZentContext* ctx, std::string_view value, std::string& holder);
// The page frame (ZentPageFrame) from a page's text.
ZentPageFrame zentReadPageFrame(ZentContext* ctx, std::string_view text);
// The same from boxes already read (corners in order; null for none).
ZentPageFrame zentPageFrameOf(const float* media, const float* crop, int rotate);
// A decimal number at pos as the box reader reads it (0 for none).
float zentBoxNumber(std::string_view text, std::size_t pos);
// Sets the context's rotation from /Rotate (0 without the key, normalised to
// 0..359); for 90 and 270 exchanges a with b and c with d.
void zentReadRotate(ZentContext* ctx, std::string_view text, float& a, float& b, float& c, float& d);
// The matrix that makes the stamps stand upright on a rotated page: it
// maps the page as displayed onto the page's own coordinates.  False, and
// m untouched, when the page is not turned.
bool zentRotationMatrix(ZentContext* ctx, double m[6]);
// Writes that matrix as a "cm" (nothing for a page that is not turned).
void zentWriteRotationMatrix(ZentContext* ctx);
// A rectangle (llx, lly, urx, ury) of the page as displayed, as the
// axis-aligned rectangle it covers in the page's own coordinates.
void zentRotateRectToPage(ZentContext* ctx, float rect[4]);
// Adds the procedure sets the page needs to the resources text that starts
// at `from` (an inline dictionary, or a whole resources object's text).
void zentMergeProcSet(ZentContext* ctx, std::string& text, std::size_t from = 0);
void zentAddProcSetNames(ZentContext* ctx, std::string& arrayText);
