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

// A raster of 32-bit pixels 0xFFRRGGBB, rows `stride` bytes apart.
class Raster {
public:
    // Nothing when the raster cannot be made.
    static std::unique_ptr<Raster> create(int width, int height);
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
    void setFillRule(FillRule rule);
    void fill(bool keepPath);
    void setLineWidth(double width);
    void setLineCap(LineCap cap);
    void setLineJoin(LineJoin join);
    void setDash(const double* lengths, int count);
    void stroke();
    void clip();
    void resetClip();
    void paint();

    void translate(double x, double y);
    void scale(double sx, double sy);
    // The raster with its origin at (x, y), pixels kept sharp, over the clip.
    void paintRaster(const Raster& image, double x, double y);

    // Text in the desktop's sans-serif face.
    void selectFont(bool italic, bool bold, double size);
    TextExtents textExtents(const std::string& utf8) const;
    FontExtents fontExtents() const;
    void showText(const std::string& utf8);

    // Empty while drawing went well, else what went wrong.
    std::string problem() const;

private:
    void* cr_;
};

} // namespace platform::canvas
