/*
 * Paints in Win32 terms on top of Qt: a DC translates its calls to a QPainter, which it either
 * borrows from the caller or owns for an off-screen Bitmap. Icon and Bitmap wrap the Qt image
 * types and count as null while they hold nothing. A DC on a Bitmap paints straight into its
 * image, so that Bitmap must outlive the DC and must not be recreated or destroyed meanwhile.
 */
#include "platform/ui/dc.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>

#include "platform/ui/widgets_p.h"

namespace ui {

namespace {
QColor qcolor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
COLORREF colorref(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }
QRect qrect(const Rect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }
} // namespace

COLORREF GetSysColor(int index)
{
    // Read anew on each call, so the answer follows a change of palette; an index not listed gives
    // black.
    const QPalette pal = QApplication::palette();
    switch (index) {
    case COLOR_WINDOW: return colorref(pal.color(QPalette::Base));
    case COLOR_WINDOWTEXT: return colorref(pal.color(QPalette::Text));
    case COLOR_HIGHLIGHT: return colorref(pal.color(QPalette::Highlight));
    case COLOR_HIGHLIGHTTEXT: return colorref(pal.color(QPalette::HighlightedText));
    case COLOR_BTNFACE: return colorref(pal.color(QPalette::Button));
    case COLOR_BTNSHADOW: return colorref(pal.color(QPalette::Dark));
    case COLOR_GRAYTEXT: return colorref(pal.color(QPalette::Disabled, QPalette::Text));
    case COLOR_BTNTEXT: return colorref(pal.color(QPalette::ButtonText));
    case COLOR_BTNHIGHLIGHT: return colorref(pal.color(QPalette::Light));
    default: return RGB(0, 0, 0);
    }
}

// ---- Icon ----

Icon::Icon() = default;
Icon::~Icon() = default;
Icon::Icon(const Icon&) = default;
Icon& Icon::operator=(const Icon&) = default;
bool Icon::IsNull() const { return !icon_ || icon_->isNull(); }
const QIcon& Icon::qicon() const
{
    static const QIcon empty;
    return icon_ ? *icon_ : empty;
}

Icon LoadProgramIcon()
{
    // A sheet of paper with a round red stamp on it.
    static std::shared_ptr<QIcon> cached;
    // Drawn once, then shared: each returned Icon points to the same QIcon. Drawing pixmaps needs
    // the QApplication to exist.
    if (!cached) {
        auto icon = std::make_shared<QIcon>();
        for (int size : {16, 32, 48}) {
            QPixmap pix(size, size);
            pix.fill(Qt::transparent);
            QPainter p(&pix);
            p.setRenderHint(QPainter::Antialiasing);
            // The picture is laid out on a square of 32 units: at 16 pixels u is 0.5 and at 48 it
            // is 1.5. The outline is kept at least one pixel wide.
            const double u = size / 32.0;
            p.setPen(QPen(QColor(90, 90, 90), std::max(1.0, u)));
            p.setBrush(Qt::white);
            p.drawRect(QRectF(5 * u, 2 * u, 18 * u, 26 * u));
            p.setPen(QPen(QColor(200, 30, 30), 2.5 * u));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPointF(20 * u, 21 * u), 8.5 * u, 8.5 * u);
            p.drawLine(QPointF(15 * u, 21 * u), QPointF(25 * u, 21 * u));
            p.end();
            icon->addPixmap(pix);
        }
        cached = icon;
    }
    Icon result;
    result.icon_ = cached;
    return result;
}

// ---- Bitmap ----

Bitmap::Bitmap() = default;
Bitmap::~Bitmap() = default;
// Each Bitmap has its own QImage object; Qt lets the two share pixels until one of them is
// changed.
Bitmap::Bitmap(const Bitmap& other) : image_(other.image_ ? std::make_unique<QImage>(*other.image_) : nullptr) {}
Bitmap& Bitmap::operator=(const Bitmap& other)
{
    if (this != &other)
        image_ = other.image_ ? std::make_unique<QImage>(*other.image_) : nullptr;
    return *this;
}

bool Bitmap::FromRgba(int width, int height, const unsigned char* rows)
{
    if (width <= 0 || height <= 0 || !rows)
        return false;
    // img only refers to the caller's rows, four bytes a pixel with no padding. The conversion to
    // another format makes a copy, so the caller may free the rows afterwards.
    QImage img(rows, width, height, width * 4, QImage::Format_RGBA8888);
    image_ = std::make_unique<QImage>(img.convertToFormat(QImage::Format_ARGB32));
    return !image_->isNull();
}

bool Bitmap::Create(int width, int height)
{
    if (width <= 0 || height <= 0) {
        image_.reset();
        return false;
    }
    image_ = std::make_unique<QImage>(width, height, QImage::Format_RGB32);
    return !image_->isNull();
}

void Bitmap::Destroy() { image_.reset(); }
bool Bitmap::IsNull() const { return !image_ || image_->isNull(); }
int Bitmap::Width() const { return image_ ? image_->width() : 0; }
int Bitmap::Height() const { return image_ ? image_->height() : 0; }

void Bitmap::Fill(COLORREF color)
{
    if (image_)
        image_->fill(qcolor(color));
}

COLORREF Bitmap::GetPixel(int x, int y) const
{
    // Outside the image the answer is 0xFFFFFFFF, which no RGB value equals.
    if (!image_ || !image_->valid(x, y))
        return 0xFFFFFFFFu;
    return colorref(image_->pixelColor(x, y));
}

bool Bitmap::SavePng(const std::string& path) const
{
    return image_ && image_->save(QString::fromUtf8(path.c_str()), "PNG");
}

QImage& Bitmap::qimage()
{
    if (!image_)
        image_ = std::make_unique<QImage>();
    return *image_;
}

const QImage& Bitmap::qimage() const
{
    static const QImage empty;
    return image_ ? *image_ : empty;
}

// ---- DC ----

DC::DC(QPainter& painter) : painter_(&painter) {}

DC::DC(Bitmap& target) : own_(std::make_unique<QPainter>(&target.qimage())), painter_(own_.get()) {}

DC::~DC() = default;

void DC::FillSolidRect(const Rect& r, COLORREF color) { painter_->fillRect(qrect(r), qcolor(color)); }

void DC::SelectPen(int width, COLORREF color)
{
    // Width 0 is Qt's cosmetic pen, one pixel wide under any scale. Qt also draws text with the
    // pen, so this changes the text colour too.
    QPen pen(qcolor(color));
    pen.setWidth(std::max(0, width));
    pen.setCapStyle(Qt::FlatCap);
    painter_->setPen(pen);
}

void DC::MoveTo(int x, int y) { pos_ = Point{x, y}; }

void DC::LineTo(int x, int y)
{
    painter_->drawLine(pos_.x, pos_.y, x, y);
    pos_ = Point{x, y};
}

void DC::SetTextColor(COLORREF color)
{
    // Only the colour is replaced; the width set by SelectPen stays, but later lines take the text
    // colour.
    QPen pen = painter_->pen();
    pen.setColor(qcolor(color));
    painter_->setPen(pen);
}

void DC::SetBkMode(int mode) { painter_->setBackgroundMode(mode == OPAQUE ? Qt::OpaqueMode : Qt::TransparentMode); }

void DC::DrawText(std::string_view textAnsi, const Rect& r, unsigned format)
{
    DrawTextNative(ToDisplay(textAnsi, TextCodec::Ansi), r, format);
}

void DC::DrawTextNative(std::string_view textUtf8, const Rect& r, unsigned format)
{
    QString text = QString::fromUtf8(textUtf8.data(), qsizetype(textUtf8.size()));
    // Horizontal and vertical place are chosen separately. Centre wins when the bit for right or
    // bottom is set as well, and left and top are the fallback.
    int flags = 0;
    flags |= (format & DT_CENTER) ? Qt::AlignHCenter : (format & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
    flags |= (format & DT_VCENTER) ? Qt::AlignVCenter : (format & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
    if (format & DT_SINGLELINE)
        flags |= Qt::TextSingleLine;
    const QRect qr = qrect(r);
    if (format & DT_END_ELLIPSIS)
        text = painter_->fontMetrics().elidedText(text, Qt::ElideRight, qr.width());
    painter_->drawText(qr, flags, text);
}

void DC::SelectFont(std::string_view faceAnsi, int pixelHeight, bool bold, bool italic)
{
    QFont f(toQt(faceAnsi, TextCodec::FaceName));
    // Qt rejects a pixel size of 0 or less, so such heights become 1.
    f.setPixelSize(std::max(1, pixelHeight));
    f.setBold(bold);
    f.setItalic(italic);
    painter_->setFont(f);
}

void DC::DrawBitmapRotated(const Bitmap& bitmap, const Rect& box, int degrees, double scaleX, double scaleY)
{
    if (bitmap.IsNull())
        return;
    painter_->save();
    painter_->setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Moves the origin to the middle of box, turns, then scales, so that the scaling follows the
    // bitmap's own axes. Drawing from minus half the size puts its middle on the origin. Qt turns
    // clockwise for positive angles, hence the minus sign.
    painter_->translate((box.left + box.right) / 2.0, (box.top + box.bottom) / 2.0);
    painter_->rotate(-degrees);
    painter_->scale(scaleX, scaleY);
    const QImage& img = bitmap.qimage();
    painter_->drawImage(QPointF(-img.width() / 2.0, -img.height() / 2.0), img);
    painter_->restore();
}

void DC::FrameRect(const Rect& r, COLORREF color)
{
    painter_->save();
    painter_->setPen(QPen(QColor(GetRValue(color), GetGValue(color), GetBValue(color)), 1));
    painter_->setBrush(Qt::NoBrush);
    // A one-pixel pen makes drawRect cover one pixel more than the given size: for a 10 by 5
    // rectangle, 9 by 4 is passed and the frame spans 10 by 5 pixels.
    painter_->drawRect(QRect(r.left, r.top, r.Width() - 1, r.Height() - 1));
    painter_->restore();
}

Size DC::GetTextExtent(std::string_view textAnsi) const
{
    // The height is that of the font, whatever the text, even an empty one.
    const QFontMetrics fm = painter_->fontMetrics();
    return Size{fm.horizontalAdvance(toQt(textAnsi, TextCodec::Ansi)), fm.height()};
}

void DC::DrawBitmap(int x, int y, const Bitmap& bitmap)
{
    if (!bitmap.IsNull())
        painter_->drawImage(x, y, bitmap.qimage());
}

void DC::DrawIcon(int x, int y, const Icon& icon, int size)
{
    if (!icon.IsNull())
        painter_->drawPixmap(x, y, icon.qicon().pixmap(size, size));
}

} // namespace ui
