#pragma once
// Small 2D geometry for the display tree: points, axis-aligned boxes and affine
// transforms. Screen y grows downward, so a positive rotation turns clockwise.

#include <algorithm>
#include <cmath>
#include <limits>

namespace kovira::platform {

struct Point {
    double x = 0, y = 0;
};

/// An axis-aligned box; empty when xMin > xMax.
struct Bounds {
    double xMin = std::numeric_limits<double>::infinity();
    double yMin = std::numeric_limits<double>::infinity();
    double xMax = -std::numeric_limits<double>::infinity();
    double yMax = -std::numeric_limits<double>::infinity();

    bool empty() const { return xMin > xMax || yMin > yMax; }
    double width() const { return empty() ? 0 : xMax - xMin; }
    double height() const { return empty() ? 0 : yMax - yMin; }
    void add(Point p) {
        xMin = std::min(xMin, p.x);
        yMin = std::min(yMin, p.y);
        xMax = std::max(xMax, p.x);
        yMax = std::max(yMax, p.y);
    }
    void add(const Bounds& b) {
        if (b.empty()) return;
        add(Point{b.xMin, b.yMin});
        add(Point{b.xMax, b.yMax});
    }
    /// Edges count as inside.
    bool contains(Point p) const { return p.x >= xMin && p.x <= xMax && p.y >= yMin && p.y <= yMax; }
};

/// x' = a·x + c·y + tx, y' = b·x + d·y + ty.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static Affine translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Affine scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    /// Degrees, clockwise on the screen.
    static Affine rotate(double degrees) {
        double r = degrees * 3.14159265358979323846 / 180.0;
        double cs = std::cos(r), sn = std::sin(r);
        return {cs, sn, -sn, cs, 0, 0};
    }

    /// This transform applied after `o` (this · o).
    Affine operator*(const Affine& o) const {
        return {a * o.a + c * o.b, b * o.a + d * o.b,        a * o.c + c * o.d,
                b * o.c + d * o.d, a * o.tx + c * o.ty + tx, b * o.tx + d * o.ty + ty};
    }
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    double determinant() const { return a * d - b * c; }
    /// The mean length scale (square root of the area scale).
    double meanScale() const { return std::sqrt(std::abs(determinant())); }
    /// No rotation or skew: edges stay parallel to the axes.
    bool axisAligned() const { return std::abs(b) < 1e-9 && std::abs(c) < 1e-9; }
    /// The inverse, or absent-as-identity when the transform collapses space.
    bool invert(Affine& out) const {
        double det = determinant();
        if (std::abs(det) < 1e-12) return false;
        double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
        out = {ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
        return true;
    }
    /// The box that holds `box` once transformed.
    Bounds apply(const Bounds& box) const {
        Bounds r;
        if (box.empty()) return r;
        r.add(apply(Point{box.xMin, box.yMin}));
        r.add(apply(Point{box.xMax, box.yMin}));
        r.add(apply(Point{box.xMin, box.yMax}));
        r.add(apply(Point{box.xMax, box.yMax}));
        return r;
    }
};

/// A colour with fractions 0 to 1.
struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    bool operator==(const Color&) const = default;
};

}  // namespace kovira::platform
