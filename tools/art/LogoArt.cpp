// The logo: the word KOVIRA as a neon sign, and for each letter a sequence of
// frames in which a band of white light sweeps across it. The title places each
// highlight sprite by fixed fractions of the logo's size; every highlight frame is
// centred on that place, lies inside the logo's own box (so the logo group is exactly
// as large as the logo, which the title fits to the screen, and stays centred), and
// draws its light exactly over its letter, fading out softly where the frame ends.
// The first and the last frame of a sweep are dark: a sprite that waits for its turn,
// or has played, shows nothing.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Art.hpp"

namespace kovira::art {

namespace {

constexpr const char* kWord = "KOVIRA";
constexpr double kFontSize = 64;
constexpr double kTracking = 9;  // extra space between letters
constexpr double kMarginX = 14, kMarginY = 14;
constexpr int kSweepFrames =
    12;  // frames of one letter's sweep, the dark first and last included (played in 800 ms)
constexpr double kReach = 10;     // how far a highlight's halo reaches past its letter
constexpr double kEdgeFade = 6;   // the light fades out over this much inside a frame's edges
constexpr double kIconSide = 64;  // the icon's square, in the logo's units

/// Where the title puts each letter's highlight, as fractions of the logo's width and height from its centre.
constexpr std::array<std::array<double, 2>, 6> kHighlightAt = {
    {{-0.44, 0.09}, {-0.305, 0.24}, {-0.04, -0.01}, {0.09, 0.01}, {0.268, -0.14}, {0.447, -0.01}}};

struct Letter {
    std::string text;
    double x = 0, baseline = 0;  // pen position
    double inkX = 0, inkY = 0, inkW = 0, inkH = 0;
};

struct Layout {
    double width = 0, height = 0;
    std::vector<Letter> letters;
};

void setFont(cairo_t* cr) {
    cairo_set_font_face(cr, gothicDemi());
    cairo_set_font_size(cr, kFontSize);
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, o);
    cairo_font_options_destroy(o);
}

Layout layout() {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(s);
    setFont(cr);
    Layout l;
    double pen = 0, top = 0, bottom = 0;
    for (int i = 0; kWord[i]; ++i) {
        Letter letter;
        letter.text = std::string(1, kWord[i]);
        cairo_text_extents_t e;
        cairo_text_extents(cr, letter.text.c_str(), &e);
        letter.x = pen - e.x_bearing;  // letters are spaced by their ink, not their advance
        letter.inkX = pen;
        letter.inkY = e.y_bearing;
        letter.inkW = e.width;
        letter.inkH = e.height;
        top = std::min(top, e.y_bearing);
        bottom = std::max(bottom, e.y_bearing + e.height);
        pen += e.width + kTracking;
        l.letters.push_back(letter);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    const double inkWidth = pen - kTracking;
    l.width = std::ceil(inkWidth + 2 * kMarginX);
    l.height = std::ceil(bottom - top + 2 * kMarginY);
    for (auto& letter : l.letters) {
        letter.x += kMarginX;
        letter.inkX += kMarginX;
        letter.baseline = kMarginY - top;
        letter.inkY += letter.baseline;
    }
    return l;
}

void letterPath(cairo_t* cr, const Letter& letter) {
    setFont(cr);
    cairo_move_to(cr, letter.x, letter.baseline);
    cairo_text_path(cr, letter.text.c_str());
}

void wordPath(cairo_t* cr, const Layout& l) {
    for (const auto& letter : l.letters) letterPath(cr, letter);
}

/// The neon colours across the word: cyan on the left to violet on the right.
cairo_pattern_t* neonGradient(const Layout& l) {
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, l.width, 0);
    cairo_pattern_add_color_stop_rgba(g, 0.0, 0.0, 0.85, 1.0, 1);
    cairo_pattern_add_color_stop_rgba(g, 0.55, 0.25, 0.55, 1.0, 1);
    cairo_pattern_add_color_stop_rgba(g, 1.0, 0.85, 0.25, 1.0, 1);
    return g;
}

void logo(const Canvas& c, const Layout& l) {
    cairo_t* cr = c.cr();
    cairo_pattern_t* neon = neonGradient(l);
    glow(c, 6, 0.75, [&](cairo_t* g) {
        wordPath(g, l);
        cairo_set_line_width(g, 5);
        cairo_set_source(g, neon);
        cairo_stroke(g);
    });
    // dark glass inside the letters, lit a little from above
    wordPath(cr, l);
    cairo_pattern_t* glass = cairo_pattern_create_linear(0, kMarginY, 0, l.height - kMarginY);
    cairo_pattern_add_color_stop_rgba(glass, 0.0, 0.10, 0.16, 0.24, 0.95);
    cairo_pattern_add_color_stop_rgba(glass, 0.5, 0.03, 0.05, 0.09, 0.95);
    cairo_pattern_add_color_stop_rgba(glass, 1.0, 0.02, 0.03, 0.06, 0.95);
    cairo_set_source(cr, glass);
    cairo_fill(cr);
    cairo_pattern_destroy(glass);
    glow(c, 1.6, 1.0, [&](cairo_t* g) {
        wordPath(g, l);
        cairo_set_line_width(g, 3.2);
        cairo_set_source(g, neon);
        cairo_stroke(g);
    });
    wordPath(cr, l);
    cairo_set_line_width(cr, 2.4);
    cairo_set_source(cr, neon);
    cairo_stroke_preserve(cr);
    cairo_set_line_width(cr, 0.9);
    white(cr, 0.9);
    cairo_stroke(cr);
    // a sheen over the upper half of the glass
    cairo_save(cr);
    wordPath(cr, l);
    cairo_clip(cr);
    cairo_pattern_t* sheen = cairo_pattern_create_linear(0, kMarginY, 0, l.height / 2);
    cairo_pattern_add_color_stop_rgba(sheen, 0.0, 1, 1, 1, 0.22);
    cairo_pattern_add_color_stop_rgba(sheen, 1.0, 1, 1, 1, 0.0);
    cairo_set_source(cr, sheen);
    cairo_paint(cr);
    cairo_pattern_destroy(sheen);
    cairo_restore(cr);
    cairo_pattern_destroy(neon);
}

/// The part of a letter that a highlight frame shows, in logo units.
struct Span {
    double left = 0, right = 0;
};

/// Scales every pixel by the fade towards the frame's edges (premultiplied: all four channels).
void fadeEdges(Image& image, double fadePixels) {
    image.flush();
    const int w = image.width(), h = image.height(), stride = image.stride();
    std::uint8_t* px = image.data();
    auto ramp = [&](int i, int n) {
        const double d = std::min(i + 0.5, n - i - 0.5) / std::max(fadePixels, 1.0);
        if (d >= 1) return 1.0;
        return d * d * (3 - 2 * d);  // smoothstep
    };
    std::vector<double> fx(w);
    for (int x = 0; x < w; ++x) fx[x] = ramp(x, w);
    for (int y = 0; y < h; ++y) {
        const double fy = ramp(y, h);
        std::uint8_t* row = px + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < w; ++x) {
            const double f = fx[x] * fy;
            if (f >= 1) continue;
            for (int k = 0; k < 4; ++k)
                row[4 * x + k] = static_cast<std::uint8_t>(std::lround(row[4 * x + k] * f));
        }
    }
    image.markDirty();
}

/// One frame of a letter's sweep: a slanted band of light at position t (0 to 1 across the part of
/// the letter the frame shows).
void sweep(const Canvas& c, const Letter& letter, const Span& span, double t) {
    cairo_t* cr = c.cr();
    Image mask(c.image().width(), c.image().height());
    {
        cairo_t* m = cairo_create(mask.surface());
        cairo_matrix_t mat;
        cairo_get_matrix(cr, &mat);
        cairo_set_matrix(m, &mat);
        letterPath(m, letter);
        white(m, 1);
        cairo_fill_preserve(m);
        cairo_set_line_width(m, 3.4);
        cairo_stroke(m);
        cairo_destroy(m);
        mask.flush();
    }
    // the band's centre crosses the letter's box, so every frame lights part of the letter
    const double slant = letter.inkH * 0.35;
    const double cx = span.left + 2 + (span.right - span.left - 4) * t;
    const double cy = letter.inkY + letter.inkH / 2;
    // a narrow glint with a soft shoulder, and a faint flash of the whole letter mid-sweep
    auto band = [&] {
        cairo_pattern_t* p =
            cairo_pattern_create_linear(cx - 9, cy + slant * 0.25, cx + 9, cy - slant * 0.25);
        const double flash = 0.16 * std::sin(M_PI * t);
        cairo_pattern_add_color_stop_rgba(p, 0.0, 1, 1, 1, flash);
        cairo_pattern_add_color_stop_rgba(p, 0.3, 1, 1, 1, std::max(flash, 0.3));
        cairo_pattern_add_color_stop_rgba(p, 0.47, 1, 1, 1, 1.0);
        cairo_pattern_add_color_stop_rgba(p, 0.53, 1, 1, 1, 1.0);
        cairo_pattern_add_color_stop_rgba(p, 0.7, 1, 1, 1, std::max(flash, 0.3));
        cairo_pattern_add_color_stop_rgba(p, 1.0, 1, 1, 1, flash);
        cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
        return p;
    };
    Image lit(c.image().width(), c.image().height());
    {
        cairo_t* g = cairo_create(lit.surface());
        cairo_matrix_t mat;
        cairo_get_matrix(cr, &mat);
        cairo_set_matrix(g, &mat);
        cairo_pattern_t* p = band();
        cairo_set_source(g, p);
        cairo_identity_matrix(g);
        cairo_mask_surface(g, mask.surface(), 0, 0);
        cairo_pattern_destroy(p);
        cairo_destroy(g);
        lit.flush();
    }
    Image halo = crop(lit, 0, 0, lit.width(), lit.height());
    blur(halo, 4 * c.scale());
    fadeEdges(lit, kEdgeFade * c.scale());
    fadeEdges(halo, kEdgeFade * c.scale());
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, halo.surface(), 0, 0);
    cairo_paint_with_alpha(cr, 0.9);
    cairo_set_source_surface(cr, lit.surface(), 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
}

/// The game's icon on a square of kIconSide units: the logo's first letter as the same neon
/// sign, on a tile of the title's dark glass. The letter fills most of the tile so that it
/// still reads at 48 pixels; every line is drawn at the icon's own pixel size.
void icon(const Canvas& c) {
    cairo_t* cr = c.cr();
    const double side = kIconSide, inset = 3, radius = 13;
    // the tile: deep blue-black, a little lighter at the top, with a faint neon rim
    cairo_pattern_t* tile = cairo_pattern_create_linear(0, inset, 0, side - inset);
    cairo_pattern_add_color_stop_rgba(tile, 0.0, 0.09, 0.12, 0.22, 1);
    cairo_pattern_add_color_stop_rgba(tile, 1.0, 0.02, 0.03, 0.07, 1);
    roundedRectPath(cr, inset, inset, side - 2 * inset, side - 2 * inset, radius);
    cairo_set_source(cr, tile);
    cairo_fill(cr);
    cairo_pattern_destroy(tile);

    // the letter, scaled from the logo's size so that its ink is about 40 units high
    const double fontSize = kFontSize * 0.9;
    const double f = fontSize / kFontSize;  // the logo's line widths scale with it
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    auto path = [&](cairo_t* g, double x, double y) {
        cairo_set_font_face(g, gothicDemi());
        cairo_set_font_size(g, fontSize);
        cairo_set_font_options(g, o);
        cairo_move_to(g, x, y);
        cairo_text_path(g, "K");
    };
    cairo_set_font_face(cr, gothicDemi());
    cairo_set_font_size(cr, fontSize);
    cairo_set_font_options(cr, o);
    cairo_text_extents_t e;
    cairo_text_extents(cr, "K", &e);
    const double x = (side - e.width) / 2 - e.x_bearing, y = (side - e.height) / 2 - e.y_bearing;
    auto letter = [&](cairo_t* g) { path(g, x, y); };

    cairo_pattern_t* neon = cairo_pattern_create_linear(x + e.x_bearing, 0, x + e.x_bearing + e.width, 0);
    cairo_pattern_add_color_stop_rgba(neon, 0.0, 0.0, 0.85, 1.0, 1);
    cairo_pattern_add_color_stop_rgba(neon, 0.55, 0.25, 0.55, 1.0, 1);
    cairo_pattern_add_color_stop_rgba(neon, 1.0, 0.85, 0.25, 1.0, 1);
    // the rim takes the letter's colours, faintly
    cairo_push_group(cr);
    roundedRectPath(cr, inset + 0.75, inset + 0.75, side - 2 * inset - 1.5, side - 2 * inset - 1.5,
                    radius - 0.75);
    cairo_set_source(cr, neon);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, 0.45);

    glow(c, 5 * f, 0.8, [&](cairo_t* g) {
        letter(g);
        cairo_set_line_width(g, 5 * f);
        cairo_set_source(g, neon);
        cairo_stroke(g);
    });
    letter(cr);
    cairo_pattern_t* glass = cairo_pattern_create_linear(0, y + e.y_bearing, 0, y + e.y_bearing + e.height);
    cairo_pattern_add_color_stop_rgba(glass, 0.0, 0.10, 0.16, 0.24, 0.95);
    cairo_pattern_add_color_stop_rgba(glass, 0.5, 0.03, 0.05, 0.09, 0.95);
    cairo_pattern_add_color_stop_rgba(glass, 1.0, 0.02, 0.03, 0.06, 0.95);
    cairo_set_source(cr, glass);
    cairo_fill(cr);
    cairo_pattern_destroy(glass);
    glow(c, 1.6 * f, 1.0, [&](cairo_t* g) {
        letter(g);
        cairo_set_line_width(g, 3.2 * f);
        cairo_set_source(g, neon);
        cairo_stroke(g);
    });
    letter(cr);
    cairo_set_line_width(cr, 2.4 * f);
    cairo_set_source(cr, neon);
    cairo_stroke_preserve(cr);
    cairo_set_line_width(cr, 0.9 * f);
    white(cr, 0.9);
    cairo_stroke(cr);
    cairo_pattern_destroy(neon);
    cairo_font_options_destroy(o);
}

std::string twoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

}  // namespace

std::vector<FrameArt> logoFrames() {
    static const Layout l = layout();
    std::vector<FrameArt> frames;
    frames.push_back({"logo", l.width, l.height, [](const Canvas& c) { logo(c, l); }});
    for (std::size_t i = 0; i < l.letters.size(); ++i) {
        const Letter& letter = l.letters[i];
        const double px = l.width / 2 + kHighlightAt[i][0] * l.width;
        const double py = l.height / 2 + kHighlightAt[i][1] * l.height;
        // centred on the highlight's place, reaching over the letter and its halo, but no
        // further than the logo's own box
        const double hx = std::min(
            {std::max(std::abs(letter.inkX - kReach - px), std::abs(letter.inkX + letter.inkW + kReach - px)),
             px, l.width - px});
        const double hy = std::min(
            {std::max(std::abs(letter.inkY - kReach - py), std::abs(letter.inkY + letter.inkH + kReach - py)),
             py, l.height - py});
        const double w = std::floor(2 * hx), h = std::floor(2 * hy);
        const Span span{std::max(letter.inkX, px - w / 2), std::min(letter.inkX + letter.inkW, px + w / 2)};
        std::string base(1, static_cast<char>(kWord[i] + 32));
        for (int f = 1; f <= kSweepFrames; ++f) {
            const bool dark = f == 1 || f == kSweepFrames;
            const double t = (f - 1.5) / (kSweepFrames - 2);
            frames.push_back({base + "_highlight_" + twoDigits(f), w, h, [=, &letter](const Canvas& c) {
                                  if (dark) return;
                                  cairo_translate(c.cr(), w / 2 - px, h / 2 - py);
                                  sweep(c, letter, span, t);
                              }});
        }
    }
    return frames;
}

bool writeIcon(int pixels, const std::string& path) {
    Image image(pixels, pixels);
    {
        Canvas c(image, pixels / kIconSide);
        icon(c);
    }
    return image.writePng(path);
}

}  // namespace kovira::art
