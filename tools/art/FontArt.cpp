// The bitmap font's glyphs, drawn from URW Gothic (the typeface of the system font
// `chalet`) at 12 units. Glyph frames are as wide as the glyph's advance less the
// font's kerning of 1 unit; they stand on the text's line 10 units below the
// baseline, so that descenders fit, except "-", ".", "q" and "j", which the layout
// raises by 10 units and whose frames therefore end at the baseline.
#include <cairo-ft.h>
#include <ft2build.h>

#include "Art.hpp"
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kovira::art {

namespace {

cairo_font_face_t* loadFace(const char* file) {
    // one FreeType library and face per thread: FreeType faces are not shared across threads.
    // They live as long as the process, since cairo's font caches may hold them until exit.
    thread_local FT_Library library = nullptr;
    if (!library && FT_Init_FreeType(&library) != 0) throw std::runtime_error("FreeType does not start");
    FT_Face face = nullptr;
    const std::string path = std::string("/usr/share/fonts/opentype/urw-base35/") + file;
    if (FT_New_Face(library, path.c_str(), 0, &face) != 0)
        throw std::runtime_error("cannot load the font " + path);
    return cairo_ft_font_face_create_for_ft_face(face, 0);
}

constexpr double kSize = 12;    // font size the glyphs are drawn for
constexpr double kKerning = 1;  // the bitmap font's kerning
constexpr double kAbove = 10;   // frame height above the baseline
constexpr double kBelow = 10;   // frame height below it

struct Glyph {
    std::string frame;
    std::string text;
};

std::vector<Glyph> glyphList() {
    std::vector<Glyph> g;
    for (char d = '0'; d <= '9'; ++d) g.push_back({std::string(1, d), std::string(1, d)});
    for (char c = 'a'; c <= 'z'; ++c)
        g.push_back({std::string("up") + c, std::string(1, static_cast<char>(c - 32))});
    for (char c = 'a'; c <= 'z'; ++c) g.push_back({std::string(1, c), std::string(1, c)});
    const std::pair<const char*, const char*> marks[] = {
        {"comma", ","}, {"asterisk", "*"},         {"semicolon", ";"}, {"questionmark", "?"}, {"period", "."},
        {"colon", ":"}, {"exclamationpoint", "!"}, {"dash", "-"},      {"apostrophe", "'"}};
    for (auto [name, text] : marks) g.push_back({name, text});
    return g;
}

void textOptions(cairo_t* cr) {
    cairo_set_font_face(cr, gothicBook());
    cairo_set_font_size(cr, kSize);
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, o);
    cairo_font_options_destroy(o);
}

bool raised(const std::string& text) { return text == "-" || text == "." || text == "q" || text == "j"; }

cairo_text_extents_t measure(const std::string& text) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(s);
    textOptions(cr);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return e;
}

}  // namespace

cairo_font_face_t* gothicBook() {
    thread_local cairo_font_face_t* face = loadFace("URWGothic-Book.otf");
    return face;
}

cairo_font_face_t* gothicDemi() {
    thread_local cairo_font_face_t* face = loadFace("URWGothic-Demi.otf");
    return face;
}

std::vector<FrameArt> glyphFrames() {
    std::vector<FrameArt> frames;
    for (const auto& g : glyphList()) {
        const cairo_text_extents_t e = measure(g.text);
        const double left = std::max(0.0, -e.x_bearing);  // ink left of the origin
        const double inkRight = left + e.x_bearing + e.width + 0.4;
        const double w = std::max({e.x_advance - kKerning + left, inkRight, 1.0});
        double h = kAbove + kBelow, baseline = kAbove;
        if (raised(g.text)) {
            h = kAbove;
            // q and j stand on their descenders: the frame cannot reach below the baseline
            baseline = kAbove - std::max(0.0, e.y_bearing + e.height);
        }
        const std::string text = g.text;
        frames.push_back({g.frame, w, h,
                          [=](const Canvas& c) {
                              auto draw = [&](cairo_t* cr) {
                                  textOptions(cr);
                                  cairo_move_to(cr, left, baseline);
                                  cairo_text_path(cr, text.c_str());
                                  white(cr, 1);
                                  cairo_fill(cr);
                              };
                              glow(c, 0.7, 0.35, draw);
                              draw(c.cr());
                          },
                          false});
    }
    return frames;
}

}  // namespace kovira::art
