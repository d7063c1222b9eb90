// Vector drawing into rasters: paths, fills, strokes, clipping, images and
// simple text, with an affine transform type for the callers' mappings.
#pragma once

#include <memory>
#include <string>

namespace platform::canvas {

// x' = xx * x + xy * y + x0,  y' = yx * x + yy * y + y0
struct Matrix {
    double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;
};

// The transform that applies a, then b.
Matrix multiply(const Matrix& a, const Matrix& b);
void transformPoint(const Matrix& m, double& x, double& y);

// A raster of 32-bit pixels 0xFFRRGGBB, rows `stride` bytes apart; with
// alpha, 0xAARRGGBB with the colours multiplied by the alpha.
class Raster {
public:
    // Nothing when the raster cannot be made.
    static std::unique_ptr<Raster> create(int width, int height, bool alpha = false);
    ~Raster();
    Raster(const Raster&) = delete;
    Raster& operator=(const Raster&) = delete;

    int width() const;
    int height() const;
    int stride() const;
    // The pixels, current with all drawing done so far.
    unsigned char* pixels();
    // To be called after the pixels were written directly.
    void changed();

private:
    friend class Canvas;
    explicit Raster(void* surface);
    void* surface_;
};

enum class FillRule { EvenOdd, Winding };
enum class LineCap { Round, Square, Butt };
enum class LineJoin { Round, Bevel, Miter };
// How paint meets what is there: over it, or as the difference (white
// paint inverts).
enum class Blend { Over, Difference };

struct TextExtents {
    double advanceX = 0;
};
struct FontExtents {
    double ascent = 0, descent = 0;
};

// A path taken out of a canvas, to be put back later.
class SavedPath {
public:
    ~SavedPath();
    SavedPath(const SavedPath&) = delete;
    SavedPath& operator=(const SavedPath&) = delete;

private:
    friend class Canvas;
    explicit SavedPath(void* path) : path_(path) {}
    void* path_;
};

class Canvas {
public:
    explicit Canvas(Raster& target);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    void save();
    void restore();

    void newPath();
    void moveTo(double x, double y);
    void lineTo(double x, double y);
    void curveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    void closePath();
    void rectangle(double x, double y, double w, double h);
    bool hasCurrentPoint() const;
    std::unique_ptr<SavedPath> takePath();   // the path is cleared
    void appendPath(const SavedPath& path);

    void setColour(double r, double g, double b);
    // The raster repeated over the plane, as the paint of what follows.
    void setPattern(const Raster& tile);
    // A colour running from (x0, y0) to (x1, y1), each rgb three values.
    void setLinearGradient(double x0, double y0, double x1, double y1, const double rgb0[3], const double rgb1[3]);
    // A triangle whose corners (x, y pairs) have the colours, shaded between.
    void setTriangleGradient(const double xy[6], const double rgb[9]);
    void setBlend(Blend blend);
    void setFillRule(FillRule rule);
    void fill(bool keepPath);
    void setLineWidth(double width);
    void setLineCap(LineCap cap);
    void setLineJoin(LineJoin join);
    void setMiterLimit(double limit);
    void setDash(const double* lengths, int count);
    void stroke();
    void clip();
    void resetClip();
    void paint();

    void translate(double x, double y);
    void scale(double sx, double sy);
    void rotate(double radians);
    void transform(const Matrix& m);
    // The raster with its origin at (x, y), pixels kept sharp (or, smooth,
    // averaged where it is shrunk), over the clip, at the opacity given.
    void paintRaster(const Raster& image, double x, double y, double opacity = 1, bool smooth = false);

    // Text in the face of that family (the desktop's sans-serif face when
    // empty or not installed).
    void selectFont(const std::string& family, bool italic, bool bold, double size);
    void selectFont(bool italic, bool bold, double size) { selectFont("", italic, bold, size); }
    TextExtents textExtents(const std::string& utf8) const;
    FontExtents fontExtents() const;
    void showText(const std::string& utf8);
    // The outlines of the text at the current point, added to the path.
    void textPath(const std::string& utf8);

    // Empty while drawing went well, else what went wrong.
    std::string problem() const;

private:
    void* cr_;
};

} // namespace platform::canvas
