// The logo: the word KOVIRA as a neon sign, and for each letter a sequence of
// frames in which a band of white light sweeps across it. The title places each
// highlight sprite by fixed fractions of the logo's size; every highlight frame is
// centred on that place and draws its light exactly over its letter.
#include "Art.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace kovira::art {

namespace {

constexpr const char* kWord = "KOVIRA";
constexpr double kFontSize = 64;
constexpr double kTracking = 9;    // extra space between letters
constexpr double kMarginX = 14, kMarginY = 14;
constexpr int kSweepFrames = 10;   // frames of one letter's sweep (played in 800 ms)

/// Where the title puts each letter's highlight, as fractions of the logo's width and height from its centre.
constexpr std::array<std::array<double, 2>, 6> kHighlightAt = {{
    {-0.44, 0.09}, {-0.305, 0.24}, {-0.04, -0.01}, {0.09, 0.01}, {0.268, -0.14}, {0.447, -0.01}}};

struct Letter {
    std::string text;
    double x = 0, baseline = 0;             // pen position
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

/// One frame of a letter's sweep: a slanted band of light at position t (0 to 1 across the letter).
void sweep(const Canvas& c, const Letter& letter, double t) {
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
    const double cx = letter.inkX + 2 + (letter.inkW - 4) * t;
    const double cy = letter.inkY + letter.inkH / 2;
    // a narrow glint with a soft shoulder, and a faint flash of the whole letter mid-sweep
    auto band = [&] {
        cairo_pattern_t* p = cairo_pattern_create_linear(cx - 9, cy + slant * 0.25, cx + 9, cy - slant * 0.25);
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
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, halo.surface(), 0, 0);
    cairo_paint_with_alpha(cr, 0.9);
    cairo_set_source_surface(cr, lit.surface(), 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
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
        // a frame centred on the highlight's place, reaching over the whole letter and its halo
        const double reach = 16;
        const double hx = std::max(std::abs(letter.inkX - reach - px), std::abs(letter.inkX + letter.inkW + reach - px));
        const double hy = std::max(std::abs(letter.inkY - reach - py), std::abs(letter.inkY + letter.inkH + reach - py));
        const double w = std::ceil(2 * hx), h = std::ceil(2 * hy);
        std::string base(1, static_cast<char>(kWord[i] + 32));
        for (int f = 1; f <= kSweepFrames; ++f) {
            const double t = (f - 0.5) / kSweepFrames;
            frames.push_back({base + "_highlight_" + twoDigits(f), w, h, [=, &letter](const Canvas& c) {
                                  cairo_translate(c.cr(), w / 2 - px, h / 2 - py);
                                  sweep(c, letter, t);
                              }});
        }
    }
    return frames;
}

}  // namespace kovira::art
