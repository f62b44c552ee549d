// The light disc and the launch pad. The pad is drawn whole and stored as its
// left half ("circleBg", "centerCircleBg") or its top half ("whiteCenterRing"),
// which the game mirrors into the other half; the cut runs through the centre so
// the two halves meet without a seam.
#include <cmath>
#include <tuple>

#include "Art.hpp"

namespace kovira::art {

namespace {

constexpr double kTau = 2 * M_PI;

// Disc: 60 × 60, a glowing puck of radius 20 (the body's radius 25 at the game's disc scale).
constexpr double kDisc = 60;
constexpr double kDiscR = 20;

void disc(const Canvas& c) {
    cairo_t* cr = c.cr();
    const double o = kDisc / 2;
    glow(c, 3.5, 0.9, [&](cairo_t* l) {
        cairo_arc(l, o, o, kDiscR + 0.5, 0, kTau);
        white(l, 1);
        cairo_fill(l);
    });
    cairo_pattern_t* body = cairo_pattern_create_radial(o, o, 0, o, o, kDiscR);
    cairo_pattern_add_color_stop_rgba(body, 0.0, 1, 1, 1, 0.95);
    cairo_pattern_add_color_stop_rgba(body, 0.45, 1, 1, 1, 0.62);
    cairo_pattern_add_color_stop_rgba(body, 0.8, 1, 1, 1, 0.78);
    cairo_pattern_add_color_stop_rgba(body, 1.0, 1, 1, 1, 1.0);
    cairo_arc(cr, o, o, kDiscR, 0, kTau);
    cairo_set_source(cr, body);
    cairo_fill(cr);
    cairo_pattern_destroy(body);
    // a dark channel between the rim and the core, and the hot core
    cairo_arc(cr, o, o, kDiscR * 0.64, 0, kTau);
    cairo_set_line_width(cr, 1.6);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
    cairo_stroke(cr);
    glow(c, 1.5, 0.8, [&](cairo_t* l) {
        cairo_arc(l, o, o, kDiscR * 0.3, 0, kTau);
        white(l, 1);
        cairo_fill(l);
    });
    cairo_arc(cr, o, o, kDiscR * 0.26, 0, kTau);
    white(cr, 1);
    cairo_fill(cr);
    cairo_arc(cr, o, o, kDiscR - 0.6, 0, kTau);
    cairo_set_line_width(cr, 1.2);
    white(cr, 1);
    cairo_stroke(cr);
}

void discGloss(const Canvas& c) {
    cairo_t* cr = c.cr();
    const double o = kDisc / 2;
    cairo_save(cr);
    cairo_arc(cr, o, o, kDiscR - 0.8, 0, kTau);
    cairo_clip(cr);
    // a crescent of sheen over the upper left
    cairo_save(cr);
    cairo_translate(cr, o - 4, o - 7);
    cairo_scale(cr, 1.0, 0.68);
    cairo_arc(cr, 0, 0, kDiscR * 0.86, 0, kTau);
    cairo_restore(cr);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, o - kDiscR, 0, o + 2);
    cairo_pattern_add_color_stop_rgba(g, 0.0, 1, 1, 1, 0.55);
    cairo_pattern_add_color_stop_rgba(g, 1.0, 1, 1, 1, 0.0);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    cairo_restore(cr);
    glow(c, 1.2, 1.0, [&](cairo_t* l) {
        cairo_arc(l, o - 8, o - 10, 2.2, 0, kTau);
        white(l, 1);
        cairo_fill(l);
    });
    cairo_arc(cr, o - 8, o - 10, 1.3, 0, kTau);
    white(cr, 0.95);
    cairo_fill(cr);
    cairo_arc(cr, o, o, kDiscR - 1.2, M_PI * 1.05, M_PI * 1.6);
    cairo_set_line_width(cr, 0.8);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    white(cr, 0.7);
    cairo_stroke(cr);
}

// The trail: the disc sits at a quarter of the width and its light streams out to the right.
constexpr double kBlurW = 160;
void discBlur(const Canvas& c) {
    const double cx = kBlurW / 4, cy = kDisc / 2;
    white(c.cr(), 1);
    softFill(c, 3, 1.0, [&](cairo_t* l) {
        cairo_move_to(l, cx, cy - kDiscR);
        cairo_curve_to(l, cx + 50, cy - kDiscR * 0.8, cx + 90, cy - 4, kBlurW - 6, cy);
        cairo_curve_to(l, cx + 90, cy + 4, cx + 50, cy + kDiscR * 0.8, cx, cy + kDiscR);
        cairo_arc(l, cx, cy, kDiscR, M_PI / 2, 1.5 * M_PI);
        cairo_close_path(l);
        cairo_pattern_t* g = cairo_pattern_create_linear(cx - kDiscR, 0, kBlurW - 6, 0);
        cairo_pattern_add_color_stop_rgba(g, 0.0, 1, 1, 1, 0.7);
        cairo_pattern_add_color_stop_rgba(g, 0.25, 1, 1, 1, 0.55);
        cairo_pattern_add_color_stop_rgba(g, 1.0, 1, 1, 1, 0.0);
        cairo_set_source(l, g);
        cairo_fill(l);
        cairo_pattern_destroy(g);
    });
    // streaks inside the trail
    cairo_t* cr = c.cr();
    for (auto [dy, len, a] :
         {std::tuple{-9.0, 90.0, 0.35}, std::tuple{0.0, 120.0, 0.5}, std::tuple{8.0, 80.0, 0.3}}) {
        cairo_pattern_t* g = cairo_pattern_create_linear(cx, 0, cx + len, 0);
        cairo_pattern_add_color_stop_rgba(g, 0.0, 1, 1, 1, a);
        cairo_pattern_add_color_stop_rgba(g, 1.0, 1, 1, 1, 0.0);
        cairo_move_to(cr, cx, cy + dy);
        cairo_line_to(cr, cx + len, cy + dy * 0.4);
        cairo_set_line_width(cr, 1.4);
        cairo_set_source(cr, g);
        cairo_stroke(cr);
        cairo_pattern_destroy(g);
    }
}

// The pad: 400 units across in its own units, so its band from the centre ring (radius 50)
// to its edge (200) is the 150 units the indicators cross in one note length.
constexpr double kPadR = 200;
constexpr double kRingR = 50;  // height of "whiteCenterRing": the centre ring's radius
constexpr double kCoreR = 56;  // "centerCircleBg"

void padBackground(const Canvas& c) {
    cairo_t* cr = c.cr();
    const double o = kPadR;
    const double edge = kPadR - 7;
    glow(c, 3.0, 0.45, [&](cairo_t* l) {
        cairo_arc(l, o, o, edge, 0, kTau);
        cairo_set_line_width(l, 3);
        white(l, 1);
        cairo_stroke(l);
    });
    cairo_pattern_t* g = cairo_pattern_create_radial(o, o, kRingR, o, o, edge);
    cairo_pattern_add_color_stop_rgba(g, 0.0, 0.01, 0.012, 0.02, 0.96);
    cairo_pattern_add_color_stop_rgba(g, 0.7, 0.03, 0.035, 0.05, 0.94);
    cairo_pattern_add_color_stop_rgba(g, 1.0, 0.07, 0.075, 0.1, 0.94);
    cairo_arc(cr, o, o, edge, 0, kTau);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    // lane dividers between the eight panels' directions, and rings across the band
    for (int i = 0; i < 8; ++i) {
        const double a = i * kTau / 8 - M_PI / 2;
        cairo_move_to(cr, o + std::cos(a) * (kCoreR + 4), o + std::sin(a) * (kCoreR + 4));
        cairo_line_to(cr, o + std::cos(a) * (edge - 3), o + std::sin(a) * (edge - 3));
    }
    cairo_set_line_width(cr, 1.4);
    white(cr, 0.075);
    cairo_stroke(cr);
    for (double r : {95.0, 140.0}) {
        cairo_arc(cr, o, o, r, 0, kTau);
        cairo_set_line_width(cr, 0.8);
        white(cr, 0.045);
        cairo_stroke(cr);
    }
    // small marks on the rim where each lane meets its panel
    for (int i = 0; i < 8; ++i) {
        const double a = (i + 0.5) * kTau / 8 - M_PI / 2;
        cairo_arc(cr, o, o, edge - 5, a - 0.05, a + 0.05);
        cairo_set_line_width(cr, 2.2);
        white(cr, 0.25);
        cairo_stroke(cr);
    }
    cairo_arc(cr, o, o, edge - 0.8, 0, kTau);
    cairo_set_line_width(cr, 1.6);
    white(cr, 0.45);
    cairo_stroke(cr);
}

void padCentre(const Canvas& c) {
    cairo_t* cr = c.cr();
    const double o = kCoreR;
    cairo_pattern_t* g = cairo_pattern_create_radial(o, o, 0, o, o, kCoreR);
    cairo_pattern_add_color_stop_rgba(g, 0.0, 0.06, 0.065, 0.085, 1);
    cairo_pattern_add_color_stop_rgba(g, 0.75, 0.015, 0.016, 0.022, 1);
    cairo_pattern_add_color_stop_rgba(g, 1.0, 0.0, 0.0, 0.0, 0.0);
    cairo_arc(cr, o, o, kCoreR, 0, kTau);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    for (double r : {18.0, 27.0, 35.0}) {
        cairo_arc(cr, o, o, r, 0, kTau);
        cairo_set_line_width(cr, 0.6);
        white(cr, 0.06);
        cairo_stroke(cr);
    }
}

void centreRing(const Canvas& c) {
    cairo_t* cr = c.cr();
    const double o = kRingR;
    const double r = kRingR - 7;
    glow(c, 2.4, 1.0, [&](cairo_t* l) {
        cairo_arc(l, o, o, r, 0, kTau);
        cairo_set_line_width(l, 4);
        white(l, 1);
        cairo_stroke(l);
    });
    cairo_arc(cr, o, o, r, 0, kTau);
    cairo_set_line_width(cr, 2.4);
    white(cr, 1);
    cairo_stroke(cr);
    cairo_arc(cr, o, o, r - 4.5, 0, kTau);
    cairo_set_line_width(cr, 0.8);
    white(cr, 0.45);
    cairo_stroke(cr);
    // ticks around the ring, like a dial
    for (int i = 0; i < 32; ++i) {
        const double a = i * kTau / 32;
        const double r0 = r + 2.6, r1 = r + (i % 4 == 0 ? 5.0 : 3.6);
        cairo_move_to(cr, o + std::cos(a) * r0, o + std::sin(a) * r0);
        cairo_line_to(cr, o + std::cos(a) * r1, o + std::sin(a) * r1);
    }
    cairo_set_line_width(cr, 0.7);
    white(cr, 0.6);
    cairo_stroke(cr);
}

// The indicator: a short arc of light, curved like the ring it runs out to. Its outer side is at
// the top of the frame (the game turns it to face its panel).
constexpr double kIndW = 84, kIndH = 26;
void indicator(const Canvas& c) {
    cairo_t* cr = c.cr();
    const double arcR = 160, cx = kIndW / 2, cy = 8 + arcR;
    const double half = std::asin(34 / arcR);
    auto arc = [&](cairo_t* l, double width, double shrink) {
        cairo_new_path(l);
        cairo_arc(l, cx, cy, arcR, -M_PI / 2 - half * shrink, -M_PI / 2 + half * shrink);
        cairo_set_line_width(l, width);
        cairo_set_line_cap(l, CAIRO_LINE_CAP_ROUND);
        white(l, 1);
        cairo_stroke(l);
    };
    glow(c, 2.6, 1.0, [&](cairo_t* l) { arc(l, 7, 1.0); });
    cairo_push_group(cr);
    arc(cr, 5, 1.0);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, 0.85);
    arc(cr, 1.8, 0.8);
}

}  // namespace

std::vector<FrameArt> padFrames() {
    return {
        {"whiteDisc", kDisc, kDisc, disc, false},
        {"whiteDiscHighlight", kDisc, kDisc, discGloss, false},
        {"whiteDiscBlur", kBlurW, kDisc, discBlur, false},
        {"circleBg", kPadR, 2 * kPadR, padBackground, false},
        {"centerCircleBg", kCoreR, 2 * kCoreR, padCentre, false},
        {"whiteCenterRing", 2 * kRingR, kRingR, centreRing, false},
        {"indicator", kIndW, kIndH, indicator, false},
    };
}

}  // namespace kovira::art
