/*
 * Turns rectangles, rounded rectangles, circles and polylines into points and gives them to the
 * canvas in pixels. Rect::draw() serves the closed shapes, calling the virtual outline() with the
 * current scale so that curves get enough points. A line strokes its own stored points as an open
 * path.
 */
#include "platform/display/Shapes.hpp"

#include <algorithm>
#include <cmath>

#include "platform/display/Canvas.hpp"

namespace kovira::platform {

namespace {

constexpr double kPi = 3.14159265358979323846;

/// Points along an arc: about one every 3 pixels, at least 2 per quarter turn.
int arcSteps(double radiusPx, double turnFraction) {
    // A quarter turn at a radius of 20 pixels is about 31.4 long, which gives 11 steps.
    double len = 2 * kPi * radiusPx * turnFraction;
    return std::clamp(static_cast<int>(std::ceil(len / 3.0)), 2, 128);
}

Color withAlpha(Color c, float a) {
    c.a *= a;
    return c;
}

std::vector<Point> toPixels(const Affine& t, const std::vector<Point>& pts) {
    std::vector<Point> out;
    out.reserve(pts.size());
    for (auto p : pts) out.push_back(t.apply(p));
    return out;
}

}  // namespace

std::vector<Point> Rect::outline(double) const { return {{0, 0}, {w_, 0}, {w_, h_}, {0, h_}}; }

void Rect::draw(Canvas& canvas, const Affine& toPx, float a) const {
    double scale = toPx.meanScale();
    Bounds pb = toPx.apply(localBox());
    double sw = strokeWidth * scale;
    // Grown by the stroke width and one pixel more, so a shape whose stroke or soft edge still
    // reaches into view is not skipped.
    Bounds grown{pb.xMin - sw - 1, pb.yMin - sw - 1, pb.xMax + sw + 1, pb.yMax + sw + 1};
    if (!canvas.visible(grown)) return;
    auto pts = toPixels(toPx, outline(scale));
    // The fill goes first so that the stroke lies over its edge.
    if (fill.a > 0) canvas.fillConvex(pts, withAlpha(fill, a));
    if (strokeWidth > 0 && stroke.a > 0) canvas.strokeClosed(pts, sw, withAlpha(stroke, a));
}

Value RoundedRect::get(const std::string& key) const {
    if (key == "cornerRadius") return cornerRadius;
    return Rect::get(key);
}

void RoundedRect::set(const std::string& key, Value v) {
    if (key == "cornerRadius") {
        if (auto n = v.number()) cornerRadius = *n;
        return;
    }
    Rect::set(key, std::move(v));
}

std::vector<Point> RoundedRect::outline(double scale) const {
    // Limited to half the shorter side, so arcs cannot overlap: 100 × 40 with radius 30 is drawn
    // with 20. The field keeps the value it was given.
    double r = std::clamp(cornerRadius, 0.0, std::min(w_, h_) / 2);
    if (r <= 0) return Rect::outline(scale);
    int n = arcSteps(r * scale, 0.25);
    std::vector<Point> pts;
    pts.reserve(4 * (n + 1));
    // Corner centres clockwise from the top-left; each arc turns a quarter.
    const Point centres[4] = {{r, r}, {w_ - r, r}, {w_ - r, h_ - r}, {r, h_ - r}};
    for (int k = 0; k < 4; ++k) {
        // Angle π points left, so the first arc climbs from the left edge to the top; with y
        // downward, growing angles go clockwise. Both ends of each arc are included, and the
        // straight sides join them.
        double start = kPi + k * kPi / 2;
        for (int i = 0; i <= n; ++i) {
            double t = start + (kPi / 2) * i / n;
            pts.push_back({centres[k].x + r * std::cos(t), centres[k].y + r * std::sin(t)});
        }
    }
    return pts;
}

Value Circle::get(const std::string& key) const {
    if (key == "radius") return radius_;
    return Rect::get(key);
}

void Circle::set(const std::string& key, Value v) {
    if (key == "radius") {
        if (auto n = v.number()) setRadius(*n);
        return;
    }
    Rect::set(key, std::move(v));
}

// Tests the disc, not its box, whose corners do not count. The centre is at (radius, radius)
// because the box starts at the origin.
bool Circle::hitsLocal(Point p) const {
    double dx = p.x - radius_, dy = p.y - radius_;
    return dx * dx + dy * dy <= radius_ * radius_;
}

std::vector<Point> Circle::outline(double scale) const {
    int n = std::max(12, arcSteps(radius_ * scale, 1.0));
    std::vector<Point> pts;
    pts.reserve(n);
    // Stops short of the full turn, since the closed path joins the last point to the first.
    for (int i = 0; i < n; ++i) {
        double t = 2 * kPi * i / n;
        pts.push_back({radius_ + radius_ * std::cos(t), radius_ + radius_ * std::sin(t)});
    }
    return pts;
}

// x0_ and y0_ keep the creation point, so append() still measures from it after the line has
// moved.
Line::Line(double x1, double y1, double x2, double y2) : x0_(x1), y0_(y1) {
    x = x1;
    y = y1;
    strokeWidth = 1;
    points_ = {{0, 0}, {x2 - x1, y2 - y1}};
}

// Covers the points only, without the stroke, so a horizontal line has height 0.
Bounds Line::localBox() const {
    Bounds b;
    for (auto p : points_) b.add(p);
    return b;
}

void Line::draw(Canvas& canvas, const Affine& toPx, float a) const {
    if (strokeWidth <= 0 || stroke.a <= 0 || points_.size() < 2) return;
    canvas.strokeOpen(toPixels(toPx, points_), strokeWidth * toPx.meanScale(), withAlpha(stroke, a));
}

}  // namespace kovira::platform
