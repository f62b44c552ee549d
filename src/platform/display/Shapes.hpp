#pragma once
// Vector shapes: rectangles, rounded rectangles, circles and lines. They are drawn as
// triangles with a one-pixel feathered edge, so outlines look smooth at any size.

#include <vector>

#include "platform/display/DisplayObject.hpp"

namespace kovira::platform {

/// A filled rectangle with an optional stroke.
class Rect : public DisplayObject {
  public:
    Rect(double w, double h) : w_(w), h_(h) {}
    std::string typeName() const override { return "RectObject"; }
    double width() const override { return w_; }
    double height() const override { return h_; }
    void setWidth(double w) override { w_ = w; }
    void setHeight(double h) override { h_ = h; }
    void draw(Canvas& canvas, const Affine& toPixels, float alpha) const override;

  protected:
    /// The outline in the object's own frame, clockwise on the screen; curves get a
    /// point about every 3 screen pixels at `pixelScale` pixels per unit.
    virtual std::vector<Point> outline(double pixelScale) const;
    double w_, h_;
};

/// A rectangle whose corners are quarter circles of `cornerRadius` content units.
class RoundedRect : public Rect {
  public:
    RoundedRect(double w, double h, double radius) : Rect(w, h), cornerRadius(radius) {}
    std::string typeName() const override { return "RoundedRectObject"; }
    Value get(const std::string& key) const override;
    void set(const std::string& key, Value v) override;
    double cornerRadius;

  protected:
    std::vector<Point> outline(double pixelScale) const override;
};

/// A circle; its box is the square around it.
class Circle : public Rect {
  public:
    explicit Circle(double r) : Rect(2 * r, 2 * r), radius_(r) {}
    std::string typeName() const override { return "CircleObject"; }
    Value get(const std::string& key) const override;
    void set(const std::string& key, Value v) override;
    double radius() const { return radius_; }
    void setRadius(double r) {
        radius_ = r;
        w_ = h_ = 2 * r;
    }
    void setWidth(double w) override { setRadius(w / 2); }
    void setHeight(double h) override { setRadius(h / 2); }
    bool hitsLocal(Point p) const override;

  protected:
    std::vector<Point> outline(double pixelScale) const override;

  private:
    double radius_;
};

/// A polyline through points given relative to its first point, which lies at the
/// line's position (anchors have no effect on lines). Drawn with `strokeWidth`
/// (1 by default) in the stroke colour.
class Line : public DisplayObject {
  public:
    /// From (x1, y1) to (x2, y2) in the parent's frame; the line's position is (x1, y1).
    Line(double x1, double y1, double x2, double y2);
    std::string typeName() const override { return "LineObject"; }
    /// Adds a point (parent units, relative to the first point as given at creation).
    void append(double px, double py) { points_.push_back({px - x0_, py - y0_}); }
    const std::vector<Point>& points() const { return points_; }
    double width() const override { return localBox().width(); }
    double height() const override { return localBox().height(); }
    Bounds localBox() const override;
    void draw(Canvas& canvas, const Affine& toPixels, float alpha) const override;

  protected:
    Affine anchorShift() const override { return {}; }

  private:
    double x0_, y0_;
    std::vector<Point> points_;
};

}  // namespace kovira::platform
