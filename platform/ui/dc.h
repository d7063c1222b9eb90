#pragma once
// Painting: a device context over a Qt painter, off-screen bitmaps and the
// program icon.
#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/types.h"

class QPainter;
class QImage;
class QIcon;

namespace ui {

// DrawText formats.
enum : unsigned {
    DT_LEFT = 0x0000,
    DT_CENTER = 0x0001,
    DT_RIGHT = 0x0002,
    DT_VCENTER = 0x0004,
    DT_BOTTOM = 0x0008,
    DT_SINGLELINE = 0x0020,
    DT_NOPREFIX = 0x0800,
    DT_END_ELLIPSIS = 0x8000,
};
enum : int { TRANSPARENT = 1, OPAQUE = 2 };

// The system colours of the running style.
COLORREF GetSysColor(int index);

// The program icon (a stamp drawn by the program itself).
class Icon {
public:
    Icon();
    ~Icon();
    Icon(const Icon&);
    Icon& operator=(const Icon&);
    bool IsNull() const;
    const QIcon& qicon() const;
private:
    std::shared_ptr<QIcon> icon_;
    friend Icon LoadProgramIcon();
};
Icon LoadProgramIcon();

// An off-screen 32-bit image.
class Bitmap {
public:
    Bitmap();
    ~Bitmap();
    Bitmap(const Bitmap&);
    Bitmap& operator=(const Bitmap&);
    // Makes a new image of that size (its pixels undefined until filled).
    bool Create(int width, int height);
    void Destroy();
    bool IsNull() const;
    int Width() const;
    int Height() const;
    void Fill(COLORREF color);
    COLORREF GetPixel(int x, int y) const;
    bool SavePng(const std::string& path) const;
    // Replaces the image by top-down rows of red, green, blue and alpha bytes.
    bool FromRgba(int width, int height, const unsigned char* rows);
    QImage& qimage();
    const QImage& qimage() const;
private:
    std::unique_ptr<QImage> image_;
};

// A device context: texts are Windows-1252 unless DrawTextNative is used.
class DC {
public:
    explicit DC(QPainter& painter);
    // A context that paints into a bitmap for as long as it lives.
    explicit DC(Bitmap& target);
    ~DC();
    DC(const DC&) = delete;
    DC& operator=(const DC&) = delete;

    void FillSolidRect(const Rect& r, COLORREF color);
    // A solid pen of that width and colour for MoveTo / LineTo / Rectangle.
    void SelectPen(int width, COLORREF color);
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    void SetTextColor(COLORREF color);
    void SetBkMode(int mode);
    // Draws text into r with DT_* format.
    void DrawText(std::string_view textAnsi, const Rect& r, unsigned format);
    void DrawTextNative(std::string_view textUtf8, const Rect& r, unsigned format);
    Size GetTextExtent(std::string_view textAnsi) const;
    // The font for texts from now on: a face name, a height in pixels.
    void SelectFont(std::string_view faceAnsi, int pixelHeight, bool bold, bool italic);
    void DrawBitmap(int x, int y, const Bitmap& bitmap);
    // Draws the bitmap turned counter-clockwise by degrees about the centre
    // of box, its own size scaled by the factor.
    void DrawBitmapRotated(const Bitmap& bitmap, const Rect& box, int degrees, double scaleX = 1, double scaleY = 1);
    // A frame of the pen's colour around r.
    void FrameRect(const Rect& r, COLORREF color);
    void DrawIcon(int x, int y, const Icon& icon, int size = 32);
    QPainter& painter() { return *painter_; }

private:
    std::unique_ptr<QPainter> own_;
    QPainter* painter_;
    Point pos_;
};

} // namespace ui
