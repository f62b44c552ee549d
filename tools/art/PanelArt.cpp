// The light panel and its shards. A panel is a ring segment: a dark glass plate,
// a white light (tinted by the game) that glows around its edges, and a white
// gloss. The shards are the same three layers cut along the piece outlines, so a
// shattered panel is the panel itself in pieces.
#include <algorithm>
#include <cmath>
#include <tuple>

#include "Art.hpp"

namespace kovira::art {

namespace {

/// The strip's outer and inner edges, left to right, from the strip outline
/// (the outline runs along the outer edge and back along the inner one).
struct StripEdges {
    Polygon outer;
    Polygon inner;
};

StripEdges edges(const ShardSet& s) {
    StripEdges e;
    const std::size_t half = s.strip.size() / 2;
    e.outer.assign(s.strip.begin(), s.strip.begin() + static_cast<long>(half));
    e.inner.assign(s.strip.rbegin(), s.strip.rbegin() + static_cast<long>(s.strip.size() - half));
    return e;
}

double radiusOf(const ShardSet& s, const Point& p) {
    return std::hypot(p.x - s.ringCenter.x, p.y - s.ringCenter.y);
}

/// A point pulled towards the ring's centre by d units.
Point inwards(const ShardSet& s, const Point& p, double d) {
    const double r = radiusOf(s, p);
    return {p.x + (s.ringCenter.x - p.x) * d / r, p.y + (s.ringCenter.y - p.y) * d / r};
}

/// Radial gradient about the ring's centre from the strip's inner to its outer radius.
cairo_pattern_t* radial(const ShardSet& s, double r0, double r1) {
    return cairo_pattern_create_radial(s.ringCenter.x, s.ringCenter.y, r0, s.ringCenter.x, s.ringCenter.y,
                                       r1);
}

struct Radii {
    double inner = 1e9, outer = 0;
};

Radii radii(const ShardSet& s) {
    Radii r;
    for (const auto& p : s.strip) {
        r.inner = std::min(r.inner, radiusOf(s, p));
        r.outer = std::max(r.outer, radiusOf(s, p));
    }
    return r;
}

// The dark plate: smoked glass, lighter towards the outer edge, with a faint rim.
void plate(const Canvas& c, const ShardSet& s) {
    cairo_t* cr = c.cr();
    const Radii r = radii(s);
    cairo_pattern_t* g = radial(s, r.inner, r.outer);
    cairo_pattern_add_color_stop_rgba(g, 0.0, 0.018, 0.02, 0.03, 0.97);
    cairo_pattern_add_color_stop_rgba(g, 0.55, 0.04, 0.045, 0.06, 0.97);
    cairo_pattern_add_color_stop_rgba(g, 1.0, 0.10, 0.11, 0.13, 0.97);
    polygonPath(cr, s.strip);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    cairo_save(cr);
    cairo_clip_preserve(cr);
    cairo_set_line_width(cr, 1.0);
    white(cr, 0.16);
    cairo_stroke(cr);
    cairo_restore(cr);
    // two etched lines along the glass
    const StripEdges e = edges(s);
    for (double t : {0.33, 0.66}) {
        cairo_new_path(cr);
        for (std::size_t i = 0; i < e.outer.size(); ++i) {
            const Point a = e.outer[i], b = e.inner[std::min(i, e.inner.size() - 1)];
            const double x = a.x + (b.x - a.x) * t, y = a.y + (b.y - a.y) * t;
            if (i == 0)
                cairo_move_to(cr, x, y);
            else
                cairo_line_to(cr, x, y);
        }
        cairo_set_line_width(cr, 0.35);
        white(cr, 0.035);
        cairo_stroke(cr);
    }
}

// The light body, edge-lit glass: brighter along its rim, softer inside.
void lightBody(const Canvas& c, const ShardSet& s) {
    cairo_t* cr = c.cr();
    const Radii r = radii(s);
    cairo_save(cr);
    polygonPath(cr, s.strip);
    cairo_clip(cr);
    cairo_pattern_t* g = radial(s, r.inner, r.outer);
    cairo_pattern_add_color_stop_rgba(g, 0.0, 1, 1, 1, 0.80);
    cairo_pattern_add_color_stop_rgba(g, 0.45, 1, 1, 1, 0.50);
    cairo_pattern_add_color_stop_rgba(g, 1.0, 1, 1, 1, 0.78);
    cairo_set_source(cr, g);
    cairo_paint(cr);
    cairo_pattern_destroy(g);
    glow(c, 1.1, 0.85, [&](cairo_t* l) {
        polygonPath(l, s.strip);
        cairo_set_line_width(l, 2.6);
        white(l, 1);
        cairo_stroke(l);
    });
    polygonPath(cr, s.strip);
    cairo_set_line_width(cr, 1.3);
    white(cr, 1);
    cairo_stroke(cr);
    cairo_restore(cr);
}

void light(const Canvas& c, const ShardSet& s) {
    glow(c, 2.1, 0.95, [&](cairo_t* l) {
        polygonPath(l, s.strip);
        white(l, 1);
        cairo_fill(l);
    });
    lightBody(c, s);
}

// The gloss: a sheen over the outer half, a specular line under the outer edge,
// a white-hot rim and a glint.
void gloss(const Canvas& c, const ShardSet& s) {
    cairo_t* cr = c.cr();
    const StripEdges e = edges(s);
    const Radii r = radii(s);
    cairo_save(cr);
    polygonPath(cr, s.strip);
    cairo_clip(cr);

    Polygon band;
    for (const auto& p : e.outer) band.push_back(p);
    for (std::size_t i = e.outer.size(); i-- > 0;) {
        const Point a = e.outer[i], b = e.inner[std::min(i, e.inner.size() - 1)];
        band.push_back({a.x + (b.x - a.x) * 0.5, a.y + (b.y - a.y) * 0.5});
    }
    cairo_pattern_t* g = radial(s, r.inner + (r.outer - r.inner) * 0.35, r.outer);
    cairo_pattern_add_color_stop_rgba(g, 0.0, 1, 1, 1, 0.0);
    cairo_pattern_add_color_stop_rgba(g, 0.75, 1, 1, 1, 0.22);
    cairo_pattern_add_color_stop_rgba(g, 1.0, 1, 1, 1, 0.42);
    polygonPath(cr, band);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);

    // specular line, fading towards both ends
    cairo_pattern_t* fade = cairo_pattern_create_linear(s.minX, 0, s.maxX, 0);
    cairo_pattern_add_color_stop_rgba(fade, 0.0, 1, 1, 1, 0.0);
    cairo_pattern_add_color_stop_rgba(fade, 0.25, 1, 1, 1, 0.85);
    cairo_pattern_add_color_stop_rgba(fade, 0.6, 1, 1, 1, 0.6);
    cairo_pattern_add_color_stop_rgba(fade, 1.0, 1, 1, 1, 0.0);
    cairo_new_path(cr);
    for (std::size_t i = 2; i + 2 < e.outer.size(); ++i) {
        const Point p = inwards(s, e.outer[i], 1.6);
        if (i == 2)
            cairo_move_to(cr, p.x, p.y);
        else
            cairo_line_to(cr, p.x, p.y);
    }
    cairo_set_source(cr, fade);
    cairo_set_line_width(cr, 0.6);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr);
    cairo_pattern_destroy(fade);

    polygonPath(cr, s.strip);
    cairo_set_line_width(cr, 0.7);
    white(cr, 0.5);
    cairo_stroke(cr);

    // a glint of two slanted bars across the glass
    const double gx = s.minX + (s.maxX - s.minX) * 0.2;
    for (auto [dx, w, a] : {std::tuple{0.0, 3.2, 0.22}, std::tuple{4.6, 1.3, 0.16}}) {
        cairo_move_to(cr, gx + dx, s.minY - 2);
        cairo_line_to(cr, gx + dx + w, s.minY - 2);
        cairo_line_to(cr, gx + dx + w - 8, s.maxY + 2);
        cairo_line_to(cr, gx + dx - 8, s.maxY + 2);
        cairo_close_path(cr);
        white(cr, a);
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

/// Moves strip coordinates so that the strip's box is centred in a frame of w × h.
void centreStrip(const Canvas& c, const ShardSet& s, double w, double h) {
    cairo_translate(c.cr(), w / 2 - (s.minX + s.maxX) / 2, h / 2 - (s.minY + s.maxY) / 2);
}

}  // namespace

std::vector<FrameArt> panelFrames(const ShardSet& shards) {
    const double w = kPanelWidth;
    const double h = std::ceil((shards.maxY - shards.minY) + 10);
    const ShardSet* s = &shards;
    return {
        {"blackLight", w, h,
         [=](const Canvas& c) {
             centreStrip(c, *s, w, h);
             plate(c, *s);
         },
         false},
        {"whiteLight", w, h,
         [=](const Canvas& c) {
             centreStrip(c, *s, w, h);
             light(c, *s);
         },
         false},
        {"whiteHighlight", w, h,
         [=](const Canvas& c) {
             centreStrip(c, *s, w, h);
             gloss(c, *s);
         },
         false},
    };
}

std::vector<FrameArt> shardFrames(const ShardSet& shards) {
    std::vector<FrameArt> black, colour, highlight;
    for (std::size_t i = 0; i < shards.pieces.size(); ++i) {
        const ShardPiece* p = &shards.pieces[i];
        const ShardSet* s = &shards;
        double hx = 0, hy = 0;
        for (const auto& v : p->outline) {
            hx = std::max(hx, std::abs(v.x));
            hy = std::max(hy, std::abs(v.y));
        }
        // a piece frame is centred on its offset, with room for its edge light
        const double w = std::ceil(2 * hx + 3), h = std::ceil(2 * hy + 3);
        auto place = [=](const Canvas& c) {
            cairo_translate(c.cr(), w / 2 - p->offset.x, h / 2 - p->offset.y);
        };
        auto clipped = [=](const Canvas& c, auto&& draw) {
            cairo_save(c.cr());
            polygonPath(c.cr(), p->placed);
            cairo_clip(c.cr());
            draw();
            cairo_restore(c.cr());
        };
        const std::string n = std::to_string(i + 1);
        black.push_back({"black_" + n, w, h, [=](const Canvas& c) {
                             place(c);
                             clipped(c, [&] {
                                 plate(c, *s);
                                 polygonPath(c.cr(), p->placed);
                                 cairo_set_line_width(c.cr(), 0.7);
                                 white(c.cr(), 0.22);
                                 cairo_stroke(c.cr());
                             });
                         }});
        colour.push_back({"white_" + n, w, h, [=](const Canvas& c) {
                              place(c);
                              glow(c, 0.8, 0.7, [&](cairo_t* l) {
                                  polygonPath(l, p->placed);
                                  white(l, 1);
                                  cairo_fill(l);
                              });
                              clipped(c, [&] {
                                  lightBody(c, *s);
                                  polygonPath(c.cr(), p->placed);
                                  cairo_set_line_width(c.cr(), 1.0);
                                  white(c.cr(), 0.95);
                                  cairo_stroke(c.cr());
                              });
                          }});
        highlight.push_back({"highlight_" + n, w, h, [=](const Canvas& c) {
                                 place(c);
                                 clipped(c, [&] {
                                     gloss(c, *s);
                                     polygonPath(c.cr(), p->placed);
                                     cairo_set_line_width(c.cr(), 0.6);
                                     white(c.cr(), 0.5);
                                     cairo_stroke(c.cr());
                                 });
                             }});
    }
    std::vector<FrameArt> all;
    for (auto* list : {&black, &colour, &highlight})
        for (auto& f : *list) all.push_back(std::move(f));
    return all;
}

}  // namespace kovira::art
