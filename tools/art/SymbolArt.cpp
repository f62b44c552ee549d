// The colour symbols: one shape per game colour, shown over a lit panel, the disc, the
// next-colour indicators and the level ring when the colour-blind aid is on. Each is a
// dark body with a white rim, so it reads on any of the six lights, and the shapes stay
// apart when turned with the panel they sit on (the ring turns its panels in steps of
// 45°, so no shape is another one turned: a square and a diamond would be).
#include <cmath>

#include "Art.hpp"

namespace kovira::art {

namespace {

constexpr double kTau = 2 * M_PI;
constexpr double kSize = kSymbolSize;
constexpr double kC = kSize / 2;

void circle(cairo_t* cr) { cairo_arc(cr, kC, kC, 7.2, 0, kTau); }

void triangle(cairo_t* cr) {
    // equilateral, centred on its centroid slightly low so it looks centred
    const double r = 8.6, cy = kC + 1.2;
    for (int i = 0; i < 3; ++i) {
        const double a = -M_PI / 2 + i * kTau / 3;
        const double x = kC + r * std::cos(a), y = cy + r * std::sin(a);
        if (i == 0)
            cairo_move_to(cr, x, y);
        else
            cairo_line_to(cr, x, y);
    }
    cairo_close_path(cr);
}

void square(cairo_t* cr) { cairo_rectangle(cr, kC - 6.2, kC - 6.2, 12.4, 12.4); }

// A heart: two lobes over a point.
void heart(cairo_t* cr) {
    const double top = kC - 3.6, bottom = kC + 7.8;
    cairo_move_to(cr, kC, bottom);
    cairo_curve_to(cr, kC - 4.5, kC + 3.8, kC - 8.2, kC + 0.6, kC - 8.2, top);
    cairo_curve_to(cr, kC - 8.2, kC - 8.6, kC - 1.6, kC - 9.0, kC, kC - 4.4);
    cairo_curve_to(cr, kC + 1.6, kC - 9.0, kC + 8.2, kC - 8.6, kC + 8.2, top);
    cairo_curve_to(cr, kC + 8.2, kC + 0.6, kC + 4.5, kC + 3.8, kC, bottom);
    cairo_close_path(cr);
}

void plus(cairo_t* cr) {
    const double a = 2.6, b = 7.6;
    const Polygon p = {{kC - a, kC - b}, {kC + a, kC - b}, {kC + a, kC - a}, {kC + b, kC - a},
                       {kC + b, kC + a}, {kC + a, kC + a}, {kC + a, kC + b}, {kC - a, kC + b},
                       {kC - a, kC + a}, {kC - b, kC + a}, {kC - b, kC - a}, {kC - a, kC - a}};
    polygonPath(cr, p);
}

void star(cairo_t* cr) {
    const double outer = 8.8, inner = 3.7, cy = kC + 0.6;
    for (int i = 0; i < 10; ++i) {
        const double a = -M_PI / 2 + i * kTau / 10, r = i % 2 ? inner : outer;
        const double x = kC + r * std::cos(a), y = cy + r * std::sin(a);
        if (i == 0)
            cairo_move_to(cr, x, y);
        else
            cairo_line_to(cr, x, y);
    }
    cairo_close_path(cr);
}

void symbol(const Canvas& c, void (*shape)(cairo_t*)) {
    cairo_t* cr = c.cr();
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // a soft dark halo keeps the rim apart from a bright light
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    softFill(c, 1.2, 0.55, [&](cairo_t* l) {
        shape(l);
        cairo_set_line_width(l, 3.4);
        white(l, 1);
        cairo_stroke_preserve(l);
        cairo_fill(l);
    });
    shape(cr);
    cairo_set_source_rgba(cr, 0.04, 0.045, 0.06, 0.9);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1.5);
    white(cr, 1);
    cairo_stroke(cr);
}

}  // namespace

std::vector<FrameArt> symbolFrames() {
    struct Row {
        const char* colour;
        void (*shape)(cairo_t*);
    };
    const Row rows[] = {{"red", circle},   {"yellow", triangle}, {"blue", square},
                        {"orange", heart}, {"green", plus},      {"purple", star}};
    std::vector<FrameArt> frames;
    for (const auto& row : rows) {
        auto shape = row.shape;
        frames.push_back({std::string("symbol_") + row.colour, kSize, kSize,
                          [shape](const Canvas& c) { symbol(c, shape); }, false});
    }
    return frames;
}

}  // namespace kovira::art
