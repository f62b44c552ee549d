// Drawing helpers shared by every piece of art: pixel buffers, blur and glow,
// and a few shapes. All drawing is vector drawing at the variant's own pixel
// scale; only soft light (glow, clouds) is made by blurring at that scale.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kovira::art {

/// A 2D point in content units.
struct Point {
    double x = 0;
    double y = 0;
};

using Polygon = std::vector<Point>;

/// An owned cairo image surface (premultiplied ARGB32) of a fixed pixel size.
class Image {
  public:
    Image() = default;
    /// A transparent image of width × height pixels (at least 1 × 1).
    Image(int width, int height);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    Image(Image&& other) noexcept;
    Image& operator=(Image&& other) noexcept;

    /// The surface; valid while the image lives.
    cairo_surface_t* surface() const { return surface_; }
    int width() const { return width_; }
    int height() const { return height_; }
    /// Bytes per row of the pixel data.
    int stride() const;
    /// Pixel data (call flush() after cairo drawing, markDirty() after writing).
    std::uint8_t* data() const;
    void flush() const;
    void markDirty() const;
    /// Alpha (0-255) of the pixel at x, y; 0 outside the image.
    int alphaAt(int x, int y) const;
    /// Writes the image as a PNG file; false when the file cannot be written.
    bool writePng(const std::string& path) const;

  private:
    cairo_surface_t* surface_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

/// A cairo context drawing on an image, scaled so that one unit is one content unit.
class Canvas {
  public:
    /// pixelsPerUnit is the variant's scale (1, 1.5, 2 or 4).
    Canvas(Image& image, double pixelsPerUnit);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    cairo_t* cr() const { return cr_; }
    double scale() const { return k_; }
    Image& image() const { return image_; }

  private:
    Image& image_;
    cairo_t* cr_;
    double k_;
};

/// Blurs an image in place with three box passes (close to a gaussian of sigma ≈ radius), in pixels.
void blur(Image& image, double radiusPixels);

/// Draws shape (in the canvas's current user space) into a layer, blurs it by radius content units
/// and paints it onto the canvas with the given alpha: the soft light around neon shapes.
void glow(const Canvas& canvas, double radius, double alpha, const std::function<void(cairo_t*)>& shape);

/// Paints the canvas's current source through a blurred mask of shape (whose own alpha shapes the
/// mask): soft-edged fills.
void softFill(const Canvas& canvas, double radius, double alpha, const std::function<void(cairo_t*)>& shape);

/// Adds a closed polygon to the current path.
void polygonPath(cairo_t* cr, const Polygon& polygon);

/// Adds a rounded rectangle to the current path.
void roundedRectPath(cairo_t* cr, double x, double y, double w, double h, double r);

/// Sets a white source with the given alpha.
void white(cairo_t* cr, double alpha);

/// Multiplies the colour of every pixel by rgb (alpha unchanged): the game's tint.
void tint(Image& image, double r, double g, double b);

/// A copy of part of an image.
Image crop(const Image& source, int x, int y, int w, int h);

}  // namespace kovira::art
