#pragma once
// Image slots, image XObjects and the readers that fill them (JPEG, PNG,
// TIFF, GIF), the image stamp renderer and the parameter interface.
#include <cstddef>
#include <string>

struct ZentContext;
struct ZentDataSource;
struct ZentImageKey;

// Image sizes from this many pixels on are refused before anything is
// written.
inline constexpr int kZentImageSizeLimit = 14400;

// ---- slots and XObjects ---------------------------------------------------
void zentInitImages(ZentContext* ctx);
void zentClearImageSlot(ZentContext* ctx, int slot);
void zentGrowImageSlots(ZentContext* ctx);
void zentReleaseImageSlot(ZentContext* ctx, int slot);
void zentCloseAllImages(ZentContext* ctx);
void zentInitXObjects(ZentContext* ctx);
int zentAddXObject(ZentContext* ctx, int kind, int objectNumber);
// Marks an entry as used on the current page: the next merge of the page's
// resources names it (and clears the mark).
void zentMarkXObjectUsed(ZentContext* ctx, int entry);
void zentFreeXObjects(ZentContext* ctx);

// Open operations: the slot index; -1 when the file is refused, -2 when its
// header gives a size of kZentImageSizeLimit pixels or more.  Nothing is
// written for a refused file.
int zentOpenImageFile(ZentContext* ctx, const char* type, const char* path, const char* option,
                      int value);
int zentOpenImageByType(ZentContext* ctx, int typeCode, const char* path);
int zentOpenImagePage(ZentContext* ctx, int typeCode, const char* path, int page);

// 0 when an image of w x h pixels may be written; -2 when a side reaches
// the size limit; -1 when a side is not positive.
int zentCheckImageSize(double width, double height);
// Writes the slot's image XObject (called by the readers).
void zentWriteImage(ZentContext* ctx, int slot, int first);
void zentDrawImage(ZentContext* ctx, int slot, float x, float y, float scale);
void zentPlaceImage(ZentContext* ctx, int slot, float x, float y, float scale);
void zentCloseImageSlot(ZentContext* ctx, int slot);
void zentCloseImage(ZentContext* ctx, int slot);
// Adds the entries used on the page to resources text (an inline
// dictionary starting at `from`, or a whole resources object's text).
void zentMergeXObjectResources(ZentContext* ctx, std::string& text, std::size_t from = 0);
void zentAppendXObjectEntries(ZentContext* ctx, std::string& text);

// ---- readers --------------------------------------------------------------
// reader(context, slot, path, option keyword, option value): the slot index
// or a negative refusal as the open operations give it.
int zentReadJpeg(ZentContext* ctx, int slot, const char* path, const char* option, int value);
int zentReadPng(ZentContext* ctx, int slot, const char* path, const char* option, int value);
int zentReadTiff(ZentContext* ctx, int slot, const char* path, const char* option, int value);
int zentReadGif(ZentContext* ctx, int slot, const char* path, const char* option, int value);
// End procedure of sources that own one buffer in `data`.
void zentFreeSourceBuffer(ZentContext* ctx, ZentDataSource* source);

// ---- parameters -----------------------------------------------------------
int zentFindParameter(const char* name);
void zentSetValue(ZentContext* ctx, const char* name, float value);
float zentGetValue(ZentContext* ctx, const char* name, float modifier);
float zentGetImageValue(ZentContext* ctx, int code, int slot);

// ---- images read once a run -----------------------------------------------
// An image file as the stamps name it and as it is on the disk: a file that
// has not changed since it was read is not read again.
// The key of the file that path names now; false when it cannot be told.
bool zentImageKeyOf(const char* path, ZentImageKey& key);
// Opens the image remembered under key by writing again, under new object
// numbers, what its reading wrote; the slot, or -1 when none is remembered.
int zentOpenRememberedImage(ZentContext* ctx, const ZentImageKey& key);
// Around an open of an image file: what the reader writes is remembered
// under key when the open succeeds (slot 0 or more).
void zentBeginImageRecording(ZentContext* ctx);
void zentEndImageRecording(ZentContext* ctx, const ZentImageKey& key, int slot);

// ---- image stamps and conversion ------------------------------------------
// 1 drawn; -1 refused by the image's size or a zoomed size beyond the
// integers (no conversion is tried then); 0 not drawn.
int zentDrawImageStamp(ZentContext* ctx, int x, int y, int width, int height, const char* imagePath,
                       int shiftX, int shiftY, int rotate, int layer, int widthPercent,
                       int heightPercent, int action, const char* linkText, int linkNumber);
// remember: the key the image is remembered under (the stamp's own file,
// when imagePath is a converted copy of it); none when null.
int zentRenderImageStamp(ZentContext* ctx, int x, int y, int width, int height, const char* imagePath,
                         int shiftX, int shiftY, int rotate, int layer, int widthPercent,
                         int heightPercent, int action, const char* linkText, int linkNumber,
                         const ZentImageKey* remember = nullptr);
// Converts the file named by path into a new temporary file; on success
// path names that file (which the caller removes) and the result is 1.
int zentConvertToTempImage(ZentContext* ctx, std::string& path);
std::string zentImageExtension(const std::string& path);
int zentImageFormatFromExt(const std::string& ext);
int zentConvertImageFile(const char* source, const char* target);
