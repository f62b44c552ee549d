/*
 * Wraps cairo image surfaces and builds the soft light of the artwork on them. A shape is drawn
 * into a separate layer with the canvas's size and transform, blurred there as raw bytes, and
 * composited back pixel for pixel. Code that touches the bytes directly flushes the surface first
 * and marks it dirty afterwards, so that cairo and the byte access agree on the content.
 */
#include "Draw.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace kovira::art {

// Sizes below 1 are raised to 1: a request for 0 × 5 gives 1 × 5, and width() and height() report
// the raised size.
Image::Image(int width, int height) : width_(std::max(1, width)), height_(std::max(1, height)) {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
}

Image::~Image() {
    if (surface_) cairo_surface_destroy(surface_);
}

// The source is left with no surface and size 0 × 0, so the surface is destroyed once, by its new
// owner.
Image::Image(Image&& other) noexcept
    : surface_(std::exchange(other.surface_, nullptr)),
      width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)) {}

Image& Image::operator=(Image&& other) noexcept {
    // Without this test a self-move would destroy the surface it is about to keep.
    if (this != &other) {
        if (surface_) cairo_surface_destroy(surface_);
        surface_ = std::exchange(other.surface_, nullptr);
        width_ = std::exchange(other.width_, 0);
        height_ = std::exchange(other.height_, 0);
    }
    return *this;
}

// Cairo chooses the row length, which may exceed 4 × width, so rows must be stepped by this value.
int Image::stride() const { return cairo_image_surface_get_stride(surface_); }
std::uint8_t* Image::data() const { return cairo_image_surface_get_data(surface_); }
void Image::flush() const { cairo_surface_flush(surface_); }
void Image::markDirty() const { cairo_surface_mark_dirty(surface_); }

int Image::alphaAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    const auto* row = data() + static_cast<std::size_t>(y) * stride();
    // Read as one native 32-bit value, alpha is the top byte on either byte order: 0x80402010
    // gives 128. Nothing is flushed here, so pending drawing must be flushed by the caller.
    std::uint32_t px;
    std::memcpy(&px, row + 4 * x, 4);
    return static_cast<int>(px >> 24);
}

bool Image::writePng(const std::string& path) const {
    return cairo_surface_write_to_png(surface_, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

Canvas::Canvas(Image& image, double pixelsPerUnit)
    : image_(image), cr_(cairo_create(image.surface())), k_(pixelsPerUnit) {
    cairo_scale(cr_, k_, k_);
}

// The flush makes the drawing readable as bytes once the canvas goes out of scope, and it needs
// the image to outlive the canvas.
Canvas::~Canvas() {
    cairo_destroy(cr_);
    image_.flush();
}

namespace {

// One horizontal box pass over all four premultiplied channels; radius in whole pixels.
void boxPass(std::uint8_t* src, std::uint8_t* dst, int w, int h, int stride, int r, bool horizontal) {
    // A line is a row or a column, and step is the distance in bytes between neighbours on it. src
    // and dst must be different buffers, because the running sum later subtracts input values
    // whose output has already been written.
    const int n = horizontal ? w : h;
    const int lines = horizontal ? h : w;
    const int step = horizontal ? 4 : stride;
    const int window = 2 * r + 1;
    for (int line = 0; line < lines; ++line) {
        std::uint8_t* in = horizontal ? src + static_cast<std::size_t>(line) * stride : src + 4 * line;
        std::uint8_t* out = horizontal ? dst + static_cast<std::size_t>(line) * stride : dst + 4 * line;
        for (int c = 0; c < 4; ++c) {
            int sum = 0;
            // pixels outside the image count as transparent
            for (int i = 0; i <= r && i < n; ++i) sum += in[i * step + c];
            for (int i = 0; i < n; ++i) {
                out[i * step + c] = static_cast<std::uint8_t>((sum + window / 2) / window);
                const int add = i + r + 1;
                const int sub = i - r;
                if (add < n) sum += in[add * step + c];
                if (sub >= 0) sum -= in[sub * step + c];
            }
        }
    }
}

}  // namespace

void blur(Image& image, double radiusPixels) {
    const int r =
        static_cast<int>(std::lround(radiusPixels * 0.58));  // three passes of this give sigma ≈ radius
    // Radii below about 0.86 pixels round to 0 and leave the image unchanged.
    if (r < 1) return;
    image.flush();
    const int w = image.width(), h = image.height(), stride = image.stride();
    // Uses the image's own stride, since boxPass applies one stride to both buffers. Each
    // horizontal pass writes here and the vertical one writes back, so the result ends in the
    // image.
    std::vector<std::uint8_t> tmp(static_cast<std::size_t>(stride) * h);
    std::uint8_t* px = image.data();
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(px, tmp.data(), w, h, stride, r, true);
        boxPass(tmp.data(), px, w, h, stride, r, false);
    }
    image.markDirty();
}

namespace {

// Copying the canvas's matrix puts the shape on the same pixels as if drawn directly. The context
// is new, so colour, line width and the like must be set by the shape itself.
Image layerFor(const Canvas& canvas, const std::function<void(cairo_t*)>& shape) {
    Image layer(canvas.image().width(), canvas.image().height());
    cairo_t* cr = cairo_create(layer.surface());
    cairo_matrix_t m;
    cairo_get_matrix(canvas.cr(), &m);
    cairo_set_matrix(cr, &m);
    shape(cr);
    cairo_destroy(cr);
    layer.flush();
    return layer;
}

void paintLayer(const Canvas& canvas, const Image& layer, double alpha) {
    cairo_t* cr = canvas.cr();
    cairo_save(cr);
    // The layer is already in pixels; under the canvas's scale it would be enlarged a second time.
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, layer.surface(), 0, 0);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
}

}  // namespace

void glow(const Canvas& canvas, double radius, double alpha, const std::function<void(cairo_t*)>& shape) {
    Image layer = layerFor(canvas, shape);
    // Converts units to pixels: a radius of 2 at scale 4 blurs by 8 pixels, so the glow looks
    // equally wide at every scale.
    blur(layer, radius * canvas.scale());
    paintLayer(canvas, layer, alpha);
}

void softFill(const Canvas& canvas, double radius, double alpha, const std::function<void(cairo_t*)>& shape) {
    Image mask = layerFor(canvas, [&](cairo_t* cr) {
        // The shape may just leave a path, which is filled here; if it fills for itself, the path
        // is used up and this fill adds nothing.
        shape(cr);
        cairo_set_source_rgba(cr, 1, 1, 1, 1);
        cairo_fill(cr);
    });
    blur(mask, radius * canvas.scale());
    cairo_t* cr = canvas.cr();
    cairo_save(cr);
    cairo_pattern_t* src = cairo_get_source(cr);
    // cairo_get_source only lends the pattern, and the source is replaced below, so a reference is
    // held until the end.
    cairo_pattern_reference(src);
    cairo_identity_matrix(cr);
    // cairo_mask_surface takes no alpha, so the source is first painted into a group at that
    // alpha, and the group is then shown through the mask.
    cairo_push_group(cr);
    cairo_set_source(cr, src);
    cairo_paint_with_alpha(cr, alpha);
    cairo_pop_group_to_source(cr);
    cairo_mask_surface(cr, mask.surface(), 0, 0);
    cairo_pattern_destroy(src);
    cairo_restore(cr);
}

void polygonPath(cairo_t* cr, const Polygon& polygon) {
    if (polygon.empty()) return;
    cairo_move_to(cr, polygon[0].x, polygon[0].y);
    for (std::size_t i = 1; i < polygon.size(); ++i) cairo_line_to(cr, polygon[i].x, polygon[i].y);
    cairo_close_path(cr);
}

void roundedRectPath(cairo_t* cr, double x, double y, double w, double h, double r) {
    // Limits the radius to half the shorter side: 194 × 26 with r = 16 gets 13, which makes the
    // ends half circles.
    r = std::min({r, w / 2, h / 2});
    // Keeps cairo_arc from drawing a line from the end of an earlier path to this one.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 1.5 * M_PI);
    cairo_close_path(cr);
}

void white(cairo_t* cr, double alpha) { cairo_set_source_rgba(cr, 1, 1, 1, alpha); }

void tint(Image& image, double r, double g, double b) {
    image.flush();
    // ARGB32 bytes lie as blue, green, red, alpha on little-endian machines, hence this order. 256
    // stands for 1.0, so 255 stays 255 and 200 at 0.5 gives 100. Factors must lie in 0 to 1, or
    // colour could exceed alpha or wrap.
    const int mul[3] = {static_cast<int>(b * 256), static_cast<int>(g * 256), static_cast<int>(r * 256)};
    for (int y = 0; y < image.height(); ++y) {
        std::uint8_t* row = image.data() + static_cast<std::size_t>(y) * image.stride();
        for (int x = 0; x < image.width(); ++x)
            for (int c = 0; c < 3; ++c)
                row[4 * x + c] = static_cast<std::uint8_t>((row[4 * x + c] * mul[c]) >> 8);
    }
    image.markDirty();
}

Image crop(const Image& source, int x, int y, int w, int h) {
    Image out(w, h);
    cairo_t* cr = cairo_create(out.surface());
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    // The negative offset brings source pixel (x, y) to (0, 0); parts of the area beyond the
    // source come out transparent.
    cairo_set_source_surface(cr, source.surface(), -x, -y);
    cairo_paint(cr);
    cairo_destroy(cr);
    out.flush();
    return out;
}

}  // namespace kovira::art
