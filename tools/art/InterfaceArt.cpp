// Buttons, icons, the headphones picture, the objective banner's parts and the
// title's clouds. Buttons are smoked glass with a neon rim; icons are our own
// simple white glyphs in a glowing ring.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <tuple>

#include "Art.hpp"

namespace kovira::art {

namespace {

// Draws the interface's sprites with cairo. interfaceFrames pairs each frame's name and size with
// a function that paints it on a Canvas, so nothing is painted while the list is built. The shapes
// mostly go down in two passes, a wide faint one through glow and then a crisp one on the canvas's
// own context. The same path code often serves both passes, so it sets its own colour and line
// width on whichever context it is given. The clouds are made of glow passes alone and then have
// their pixels edited directly. writeDotPattern stands apart: it renders one image and writes it
// to disk at once.
constexpr double kTau = 2 * M_PI;

/// A smoked-glass button of the given outline: dark fill, soft rim light, crisp rim, top sheen.
// `fillAlpha`: how dark the glass is; a button whose label is drawn under its frame
// needs glass the label shows through.
void glassButton(const Canvas& c, const std::function<void(cairo_t*)>& outline, double top, double bottom,
                 double rimAlpha, double fillAlpha = 0.88) {
    // `outline` runs twice, once on the glow's context and once here, so it must only build a
    // path. `top` and `bottom` must match that path's extent, because both gradients are laid out
    // from them.
    cairo_t* cr = c.cr();
    glow(c, 2.0, 0.5 * rimAlpha, [&](cairo_t* l) {
        outline(l);
        cairo_set_line_width(l, 2.2);
        white(l, 1);
        cairo_stroke(l);
    });
    outline(cr);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, top, 0, bottom);
    cairo_pattern_add_color_stop_rgba(g, 0.0, 0.09, 0.10, 0.13, fillAlpha);
    cairo_pattern_add_color_stop_rgba(g, 1.0, 0.01, 0.012, 0.02, fillAlpha);
    cairo_set_source(cr, g);
    // The path is kept from here to the last stroke: the fill, the sheen's clip and the rim all
    // use this one outline.
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    // cairo_save covers the clip but not the path. After the restore the rim is stroked unclipped,
    // so its outer 0.6 units are not cut off, and the path is still there to stroke.
    cairo_save(cr);
    cairo_clip_preserve(cr);
    // The sheen fades to nothing halfway down. With top 4 and bottom 44 it ends at y = 24, and
    // below that the gradient's last stop, alpha 0, carries on.
    cairo_pattern_t* sheen = cairo_pattern_create_linear(0, top, 0, top + (bottom - top) * 0.5);
    cairo_pattern_add_color_stop_rgba(sheen, 0.0, 1, 1, 1, 0.14);
    cairo_pattern_add_color_stop_rgba(sheen, 1.0, 1, 1, 1, 0.0);
    cairo_set_source(cr, sheen);
    cairo_paint(cr);
    cairo_pattern_destroy(sheen);
    cairo_restore(cr);
    cairo_set_line_width(cr, 1.2);
    white(cr, rimAlpha);
    cairo_stroke(cr);
}

void pill(const Canvas& c, double w, double h, double inset, double rimAlpha, double fillAlpha = 0.88) {
    glassButton(
        c, [=](cairo_t* l) { roundedRectPath(l, inset, inset, w - 2 * inset, h - 2 * inset, h / 2); }, inset,
        h - inset, rimAlpha, fillAlpha);
}

// The side button sticks out from the right screen edge: round on the left, open on the right.
constexpr double kSideW = 84, kSideH = 40;
void sideButton(const Canvas& c) {
    const double m = 4, r = (kSideH - 2 * m) / 2;
    auto outline = [=](cairo_t* l) {
        cairo_move_to(l, kSideW + 2, m);
        cairo_line_to(l, m + r, m);
        cairo_arc_negative(l, m + r, m + r, r, -M_PI / 2, M_PI / 2);
        cairo_line_to(l, kSideW + 2, kSideH - m);
    };
    glassButton(
        c,
        [=](cairo_t* l) {
            outline(l);
            cairo_close_path(l);
        },
        m, kSideH - m, 0.0);
    cairo_t* cr = c.cr();
    glow(c, 1.8, 0.6, [&](cairo_t* l) {
        outline(l);
        cairo_set_line_width(l, 2.2);
        white(l, 1);
        cairo_stroke(l);
    });
    outline(cr);
    cairo_set_line_width(cr, 1.2);
    white(cr, 0.85);
    cairo_stroke(cr);
}

/// A button drawn whole (`width` × `height`) and cut into three frames that the game lays
/// side by side: "<name>Left" and "<name>Right", the caps `cap` and `end` wide, and
/// "<name>Middle", a slice from the middle that is the same all along, to be stretched
/// to any width. Drawing whole and cutting keeps the glow continuous across the joins.
// Widths and cuts are even units, so that they fall on whole pixels at every variant.
void stretchPieces(std::vector<FrameArt>& out, const std::string& name, double width, double height,
                   double cap, double end, const std::function<void(const Canvas&)>& draw) {
    constexpr double kMiddle = 4;
    const struct {
        const char* part;
        double x, w;
    } cuts[] = {{"Left", 0, cap}, {"Middle", width / 2 - kMiddle / 2, kMiddle}, {"Right", width - end, end}};
    for (const auto& cut : cuts) {
        out.push_back({name + cut.part, cut.w, height,
                       [=](const Canvas& c) {
                           Image whole(pixels(width, c.scale()), pixels(height, c.scale()));
                           {
                               Canvas wc(whole, c.scale());
                               draw(wc);
                           }
                           whole.flush();
                           cairo_t* cr = c.cr();
                           cairo_save(cr);
                           cairo_identity_matrix(cr);
                           cairo_set_source_surface(cr, whole.surface(), -std::round(cut.x * c.scale()), 0);
                           cairo_paint(cr);
                           cairo_restore(cr);
                       },
                       false});
    }
}

/// The ring every share icon sits in.
constexpr double kIcon = 48;
// Must be drawn before the icon's glyph, since the dark disc would cover it. The ring's outer edge
// is at 20.8 of the 24 units available, which leaves 3.2 for the glow.
void iconRing(const Canvas& c) {
    cairo_t* cr = c.cr();
    const double o = kIcon / 2;
    glow(c, 1.8, 0.7, [&](cairo_t* l) {
        cairo_arc(l, o, o, 20, 0, kTau);
        cairo_set_line_width(l, 2);
        white(l, 1);
        cairo_stroke(l);
    });
    cairo_arc(cr, o, o, 20, 0, kTau);
    cairo_set_source_rgba(cr, 0.03, 0.035, 0.05, 0.85);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1.6);
    white(cr, 1);
    cairo_stroke(cr);
}

// `shape` is run on two contexts, so it has to set its colour, line width and caps itself and may
// not count on what the other run left behind.
void glyphGlow(const Canvas& c, const std::function<void(cairo_t*)>& shape) {
    glow(c, 1.2, 0.6, [&](cairo_t* l) { shape(l); });
    shape(c.cr());
}

void bird(cairo_t* cr) {
    // a small songbird facing right: body, head, beak, raised wing, tail
    const double o = kIcon / 2;
    cairo_save(cr);
    cairo_translate(cr, o, o + 1);
    white(cr, 1);
    // The scale is undone before the fill, but the path keeps it, since points are transformed as
    // they are added. The body becomes an ellipse centred at (-1, 2.16) with radii 8.5 and 6.12.
    cairo_save(cr);
    cairo_scale(cr, 1.0, 0.72);
    cairo_arc(cr, -1, 3, 8.5, 0, kTau);
    cairo_restore(cr);
    cairo_fill(cr);
    cairo_arc(cr, 6.5, -3.5, 4.6, 0, kTau);
    cairo_fill(cr);
    cairo_move_to(cr, 10.2, -5.2);
    cairo_line_to(cr, 15, -3.6);
    cairo_line_to(cr, 10.4, -1.8);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_move_to(cr, -8.5, 3);
    cairo_line_to(cr, -15, -1.5);
    cairo_line_to(cr, -13.5, 5.5);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_move_to(cr, -3.5, 0.5);
    cairo_curve_to(cr, -6, -8, -1, -11, 3, -9.5);
    cairo_curve_to(cr, 0.5, -6, 1.5, -2, 2.5, 1.5);
    cairo_close_path(cr);
    // White on white would hide the wing, so it is first stroked in the ring's dark colour. The
    // white fill then covers the inner half of that stroke and leaves a dark line about 0.7 wide
    // around the wing.
    cairo_set_source_rgba(cr, 0.03, 0.035, 0.05, 1);
    cairo_set_line_width(cr, 1.4);
    cairo_stroke_preserve(cr);
    white(cr, 1);
    cairo_fill(cr);
    cairo_arc(cr, 7.4, -4.4, 0.9, 0, kTau);
    cairo_set_source_rgba(cr, 0.03, 0.035, 0.05, 1);
    cairo_fill(cr);
    cairo_restore(cr);
}

void letterF(cairo_t* cr) {
    // a lower-case f built from strokes: stem, hooked top, crossbar
    const double o = kIcon / 2;
    cairo_set_line_width(cr, 3.6);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    white(cr, 1);
    cairo_move_to(cr, o - 1.5, o + 12);
    cairo_line_to(cr, o - 1.5, o - 5);
    // The arc begins exactly where the stem ends: its centre is at o + 4 and its radius 5.5, so
    // its leftmost point is at o - 1.5. Change the three numbers together.
    cairo_arc(cr, o + 4, o - 5, 5.5, M_PI, 1.5 * M_PI);
    cairo_line_to(cr, o + 7, o - 10.5);
    cairo_stroke(cr);
    cairo_move_to(cr, o - 7, o - 1.5);
    cairo_line_to(cr, o + 5.5, o - 1.5);
    cairo_stroke(cr);
}

void envelope(cairo_t* cr) {
    const double o = kIcon / 2;
    cairo_set_line_width(cr, 1.8);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    white(cr, 1);
    roundedRectPath(cr, o - 11, o - 7.5, 22, 15, 1.5);
    cairo_stroke(cr);
    cairo_move_to(cr, o - 10.5, o - 6.5);
    cairo_line_to(cr, o, o + 1.5);
    cairo_line_to(cr, o + 10.5, o - 6.5);
    cairo_stroke(cr);
    // The lower folds stop at the flap: at 3.5 units from the middle the flap's line is at about o
    // - 1.17, and the folds end at o - 1. They are a separate stroke because they are thinner.
    cairo_move_to(cr, o - 10.5, o + 7);
    cairo_line_to(cr, o - 3.5, o - 1);
    cairo_move_to(cr, o + 10.5, o + 7);
    cairo_line_to(cr, o + 3.5, o - 1);
    cairo_set_line_width(cr, 1.1);
    cairo_stroke(cr);
}

void plusSign(cairo_t* cr) {
    const double o = kIcon / 2;
    white(cr, 1);
    cairo_set_line_width(cr, 4);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, o - 9, o);
    cairo_line_to(cr, o + 9, o);
    cairo_move_to(cr, o, o - 9);
    cairo_line_to(cr, o, o + 9);
    cairo_stroke(cr);
}

// Headphones, drawn whole about x = 110 and stored as the left half.
constexpr double kPhonesW = 110, kPhonesH = 180;
void wholeHeadphones(const Canvas& c) {
    cairo_t* cr = c.cr();
    const double cx = kPhonesW, top = 22;
    auto band = [&](cairo_t* l, double w) {
        cairo_new_path(l);
        cairo_arc(l, cx, top + 64, 64, M_PI * 1.0, M_PI * 2.0);
        cairo_set_line_width(l, w);
        white(l, 1);
        cairo_stroke(l);
    };
    auto cups = [&](cairo_t* l) {
        for (double side : {-1.0, 1.0}) {
            roundedRectPath(l, cx + side * 64 - 18, 92, 36, 64, 14);
            cairo_new_sub_path(l);
        }
    };
    glow(c, 4, 0.8, [&](cairo_t* l) {
        band(l, 6);
        cups(l);
        cairo_set_line_width(l, 4);
        white(l, 1);
        cairo_stroke(l);
    });
    band(cr, 7);
    cairo_new_path(cr);
    cairo_arc(cr, cx, top + 64, 64, M_PI * 1.0, M_PI * 2.0);
    cairo_set_line_width(cr, 3.4);
    cairo_set_source_rgba(cr, 0.02, 0.02, 0.03, 1);
    cairo_stroke(cr);
    for (double side : {-1.0, 1.0}) {
        const double x = cx + side * 64;
        // yoke from the band into the cup
        cairo_move_to(cr, x, 84);
        cairo_line_to(cr, x, 96);
        cairo_set_line_width(cr, 4);
        white(cr, 1);
        cairo_stroke(cr);
        roundedRectPath(cr, x - 18, 92, 36, 64, 14);
        cairo_pattern_t* g = cairo_pattern_create_linear(0, 92, 0, 156);
        cairo_pattern_add_color_stop_rgba(g, 0.0, 0.12, 0.13, 0.16, 1);
        cairo_pattern_add_color_stop_rgba(g, 1.0, 0.02, 0.02, 0.03, 1);
        cairo_set_source(cr, g);
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(g);
        cairo_set_line_width(cr, 2.6);
        white(cr, 1);
        cairo_stroke(cr);
        roundedRectPath(cr, x - 10, 102, 20, 44, 9);
        cairo_set_line_width(cr, 1.2);
        white(cr, 0.55);
        cairo_stroke(cr);
        // sound waves leaving the cup
        for (int i = 0; i < 3; ++i) {
            const double r = 24 + i * 8;
            cairo_arc(cr, x, 124, r, side < 0 ? M_PI * 0.82 : -M_PI * 0.18,
                      side < 0 ? M_PI * 1.18 : M_PI * 0.18);
            cairo_set_line_width(cr, 2);
            white(cr, 0.7 - i * 0.2);
            cairo_new_sub_path(cr);
        }
        cairo_stroke(cr);
    }
}

// The splash shows this half beside its mirror image. Drawn and blurred on an image
// wide enough for the whole picture, so that the glow at the centre line is the glow of
// the whole picture (blurring the half alone darkens it towards its cut edge, and the
// two halves then meet with a dark seam).
void headphones(const Canvas& c) {
    Image whole(2 * c.image().width(), c.image().height());
    {
        Canvas wc(whole, c.scale());
        cairo_matrix_t m;
        cairo_get_matrix(c.cr(), &m);
        cairo_set_matrix(wc.cr(), &m);
        wholeHeadphones(wc);
    }
    cairo_t* cr = c.cr();
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, whole.surface(), 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
}

void closeButton(const Canvas& c) {
    cairo_t* cr = c.cr();
    const double o = 18;
    glow(c, 1.5, 0.6, [&](cairo_t* l) {
        cairo_arc(l, o, o, 14, 0, kTau);
        cairo_set_line_width(l, 2);
        white(l, 1);
        cairo_stroke(l);
    });
    cairo_arc(cr, o, o, 14, 0, kTau);
    cairo_set_source_rgba(cr, 0.03, 0.035, 0.05, 0.95);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1.6);
    white(cr, 1);
    cairo_stroke(cr);
    cairo_move_to(cr, o - 5.5, o - 5.5);
    cairo_line_to(cr, o + 5.5, o + 5.5);
    cairo_move_to(cr, o + 5.5, o - 5.5);
    cairo_line_to(cr, o - 5.5, o + 5.5);
    cairo_set_line_width(cr, 2.4);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr);
}

void checkBox(const Canvas& c) {
    glassButton(
        c, [](cairo_t* l) { roundedRectPath(l, 4, 4, 24, 24, 5); }, 4, 28, 0.9);
}

void checkmark(const Canvas& c) {
    // With its round ends the tick covers x from 5 to 27 and y from 6.5 to 25, inside the box that
    // checkBox draws from 4 to 28 in a frame of the same size.
    auto tick = [](cairo_t* l) {
        cairo_move_to(l, 7, 16.5);
        cairo_line_to(l, 13, 23);
        cairo_line_to(l, 25, 8.5);
        cairo_set_line_width(l, 4);
        cairo_set_line_cap(l, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(l, CAIRO_LINE_JOIN_ROUND);
        white(l, 1);
        cairo_stroke(l);
    };
    glow(c, 1.8, 0.9, tick);
    tick(c.cr());
}

// Clouds: soft puffs of light, each its own shape. The title tints them blue and
// shows them faint (alpha 0.1 to 0.3) at up to four times this size.
constexpr double kCloud = 128;

// Fades an image out towards the circle inscribed in it (premultiplied: every channel),
// fully kept inside `inner` of the radius: a cloud's light never meets the frame's
// edge, which would show as a straight line when the cloud is enlarged and turned.
void radialFade(Image& image, double inner) {
    image.flush();
    const int w = image.width(), h = image.height(), stride = image.stride();
    const double cx = w / 2.0, cy = h / 2.0, radius = std::min(cx, cy);
    std::uint8_t* px = image.data();
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = px + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < w; ++x) {
            const double r = std::hypot(x + 0.5 - cx, y + 0.5 - cy) / radius;
            if (r <= inner) continue;
            const double t = std::clamp((1 - r) / (1 - inner), 0.0, 1.0);
            const double f = t * t * (3 - 2 * t);
            for (int k = 0; k < 4; ++k)
                row[4 * x + k] = static_cast<std::uint8_t>(std::lround(row[4 * x + k] * f));
        }
    }
    image.markDirty();
}
void cloud(const Canvas& c, int seed) {
    std::mt19937 rng(static_cast<unsigned>(seed * 7919 + 17));
    std::uniform_real_distribution<double> u(0, 1);
    const double o = kCloud / 2;
    // puffs scattered along a bent, stretched body; some clouds are long wisps
    const double stretch = 1.0 + 0.22 * (seed % 3);
    const double bend = (u(rng) - 0.5) * 0.8;
    const int puffs = 16 + seed % 5 * 3;
    std::vector<std::tuple<double, double, double>> parts;
    for (int i = 0; i < puffs; ++i) {
        const double t = u(rng) * 2 - 1, spread = (u(rng) - 0.5) * 26 * (1 - 0.6 * t * t);
        const double x = o + t * 30 * stretch, y = o + spread + bend * t * t * 20;
        parts.emplace_back(x, y, (6 + u(rng) * 12) * (1 - 0.45 * t * t));
    }
    glow(c, 8, 0.36, [&](cairo_t* l) {
        for (auto [x, y, r] : parts) {
            cairo_arc(l, x, y, r * 1.3, 0, kTau);
            white(l, 0.35);
            cairo_fill(l);
        }
    });
    glow(c, 3.2, 0.3, [&](cairo_t* l) {
        for (auto [x, y, r] : parts) {
            cairo_arc(l, x + r * 0.2, y - r * 0.25, r * 0.6, 0, kTau);
            white(l, 0.3);
            cairo_fill(l);
        }
    });
    // wisps: soft holes cut through the body
    Image holes(c.image().width(), c.image().height());
    {
        Canvas h(holes, c.scale());
        glow(h, 7, 1.0, [&](cairo_t* l) {
            for (int i = 0; i < 3; ++i) {
                cairo_save(l);
                cairo_translate(l, o + (u(rng) - 0.5) * 60 * stretch, o + (u(rng) - 0.5) * 20);
                cairo_rotate(l, u(rng) * M_PI);
                cairo_scale(l, 2.2, 0.7);
                cairo_arc(l, 0, 0, 4 + u(rng) * 4, 0, kTau);
                cairo_restore(l);
                white(l, 0.5);
                cairo_fill(l);
            }
        });
    }
    cairo_save(c.cr());
    cairo_identity_matrix(c.cr());
    cairo_set_operator(c.cr(), CAIRO_OPERATOR_DEST_OUT);
    cairo_set_source_surface(c.cr(), holes.surface(), 0, 0);
    cairo_paint(c.cr());
    cairo_restore(c.cr());
    cairo_surface_flush(c.image().surface());
    radialFade(c.image(), 0.55);
}

}  // namespace

std::vector<FrameArt> interfaceFrames() {
    std::vector<FrameArt> f = {
        // The soundtrack button's label lies under this frame: light glass.
        {"soundtrackButtonRect", 200, 32, [](const Canvas& c) { pill(c, 200, 32, 3, 0.55, 0.12); }},
        {"sideButton", kSideW, kSideH, sideButton},
        {"tryAgainButtonRect", 200, 48, [](const Canvas& c) { pill(c, 200, 48, 4, 0.95); }},
        {"twitterIcon", kIcon, kIcon,
         [](const Canvas& c) {
             iconRing(c);
             glyphGlow(c, bird);
         }},
        {"facebookIcon", kIcon, kIcon,
         [](const Canvas& c) {
             iconRing(c);
             glyphGlow(c, letterF);
         }},
        {"emailIcon", kIcon, kIcon,
         [](const Canvas& c) {
             iconRing(c);
             glyphGlow(c, envelope);
         }},
        {"googlePlusIcon", kIcon, kIcon,
         [](const Canvas& c) {
             iconRing(c);
             glyphGlow(c, plusSign);
         }},
        {"headphones", kPhonesW, kPhonesH, headphones},
        {"closeButton", 36, 36, closeButton},
        {"buttonBlock", 180, 44,
         [](const Canvas& c) {
             glassButton(
                 c, [](cairo_t* l) { roundedRectPath(l, 3, 3, 174, 38, 8); }, 3, 41, 0.35);
         }},
        {"checkBox", 32, 32, checkBox},
        {"checkmark", 32, 32, checkmark},
    };
    for (int i = 1; i <= 6; ++i)
        f.push_back({"cloud-" + std::to_string(i), kCloud, kCloud, [i](const Canvas& c) { cloud(c, i); }});
    // The buttons whose labels the game fits by widening them, in three pieces each.
    stretchPieces(f, "soundtrackButtonRect", 200, 32, 18, 18,
                  [](const Canvas& c) { pill(c, 200, 32, 3, 0.55, 0.12); });
    stretchPieces(f, "tryAgainButtonRect", 200, 48, 26, 26,
                  [](const Canvas& c) { pill(c, 200, 48, 4, 0.95); });
    stretchPieces(f, "sideButton", kSideW, kSideH, 24, 8, sideButton);
    return f;
}

bool writeDotPattern(const std::string& path) {
    // 380 × 570 pixels shown as a 64 × 64 tile: the dots are drawn as ellipses that the
    // tile's squeeze makes round, four by four per tile.
    Image img(380, 570);
    {
        Canvas c(img, 1.0);
        cairo_t* cr = c.cr();
        const double sx = 380.0 / 64, sy = 570.0 / 64;
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) {
                // Centres fall at 8, 24, 40 and 56, half a step from each border, so the spacing
                // of 16 carries on across neighbouring tiles.
                const double x = (i + 0.5) * 16, y = (j + 0.5) * 16;
                const double r = (i + j) % 2 == 0 ? 0.9 : 0.6;
                cairo_save(cr);
                // Tile units become pixels at 5.9375 across and 8.90625 down: a dot of radius 0.9
                // is drawn about 5.3 × 8.0 pixels in radius, and the tile's squeeze evens that
                // out.
                cairo_scale(cr, sx, sy);
                cairo_arc(cr, x, y, r, 0, kTau);
                cairo_restore(cr);
                cairo_set_source_rgba(cr, 0.55, 0.6, 0.7, (i + j) % 2 == 0 ? 0.22 : 0.12);
                cairo_fill(cr);
            }
    }
    return img.writePng(path);
}

}  // namespace kovira::art
