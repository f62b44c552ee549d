/*
 * Composes preview pictures from already packed sheets and writes each as a PNG: a labelled
 * contact sheet of one sheet, and three mock screens of 480 by 320 units drawn at two pixels per
 * unit. Each writer wraps its sheets in Frames, which cuts frames out by name on demand. The mock
 * screens place those frames through draw(), which takes a Place holding position, anchor, turn,
 * scale, opacity and tint. Painting runs from back to front, so the order of the calls decides
 * what covers what. The bool each writer returns is the result of writePng; a frame name absent
 * from the sheet throws instead.
 */
#include "Preview.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

#include "Art.hpp"

namespace kovira::art {

namespace {

constexpr double kDeg = M_PI / 180;

// Place::tint points at one of these rather than copying it, so a colour must live until the
// draw() call using it returns.
struct Rgb {
    double r, g, b;
};

// The six level colours.
const Rgb kGreen{0.37, 1, 0.4}, kPurple{1, 0.12, 0.97}, kOrange{1, 0.59, 0.12}, kBlue{0, 0.83, 1},
    kYellow{1, 1, 0.13}, kRed{1, 0.14, 0.14};

/// Frames of a packed sheet by name, cut out once.
class Frames {
  public:
    // Only a reference to the sheet is kept, so the sheet must outlive this object. If two frames
    // share a name, the later one wins the index entry.
    explicit Frames(const Sheet& sheet) : sheet_(sheet) {
        for (std::size_t i = 0; i < sheet.frames.size(); ++i) index_[sheet.frames[i].name] = i;
    }
    // Cuts the frame on its first request and serves the stored copy afterwards. The reference
    // stays good while more frames are cut, because std::map never moves its entries. A name that
    // isn't in the index throws std::out_of_range from at().
    const Image& get(const std::string& name) {
        auto it = cut_.find(name);
        if (it == cut_.end())
            it = cut_.emplace(name, frameFromSheet(sheet_, sheet_.frames.at(index_.at(name)))).first;
        return it->second;
    }
    // Sheet pixels per content unit. width() and height() divide by it, so layouts written in
    // units hold for any variant: 100 px at scale 2 is 50 units.
    double scale() const { return sheet_.variant.scale; }
    // Measuring goes through get(), so it may cut the frame; that is why these two aren't const.
    double width(const std::string& name) { return get(name).width() / scale(); }
    double height(const std::string& name) { return get(name).height() / scale(); }

  private:
    const Sheet& sheet_;
    std::map<std::string, std::size_t> index_;
    std::map<std::string, Image> cut_;
};

// Callers fill this by position, so the order of the fields matters. Rotation is in degrees,
// clockwise on screen; ax and ay are fractions of the frame, with 0, 0 its top left corner and 1,
// 1 its bottom right. A null tint draws the frame as it is.
struct Place {
    double x = 0, y = 0, rotation = 0, sx = 1, sy = 1, ax = 0.5, ay = 0.5, alpha = 1;
    const Rgb* tint = nullptr;
};

/// Draws a frame as the game's still image does: anchored, scaled back to content size, rotated, tinted.
void draw(cairo_t* cr, Frames& frames, const std::string& name, const Place& p) {
    const Image& src = frames.get(name);
    // Declared outside the if so that img still points at a live picture when it is painted below.
    Image tinted;
    const Image* img = &src;
    if (p.tint) {
        // Tinting changes pixels in place, so it works on a copy. Otherwise the cached whiteLight
        // would keep the colour of the first panel drawn with it.
        tinted = crop(src, 0, 0, src.width(), src.height());
        tint(tinted, p.tint->r, p.tint->g, p.tint->b);
        img = &tinted;
    }
    const double k = frames.scale();
    cairo_save(cr);
    // Cairo applies the last transform to the picture first: pixels shrink to units, the anchor
    // moves to the origin, then come scale, rotation and position. Scaling and turning therefore
    // happen about the anchor, and a negative sx mirrors the frame across it. A 100 px frame at k
    // = 2 with ax = 0.5 shifts by -25 and spans -25 to 25 before p.sx applies.
    cairo_translate(cr, p.x, p.y);
    cairo_rotate(cr, p.rotation * kDeg);
    cairo_scale(cr, p.sx, p.sy);
    cairo_translate(cr, -p.ax * img->width() / k, -p.ay * img->height() / k);
    cairo_scale(cr, 1 / k, 1 / k);
    cairo_set_source_surface(cr, img->surface(), 0, 0);
    cairo_paint_with_alpha(cr, p.alpha);
    cairo_restore(cr);
}

void background(cairo_t* cr, double w, double h, const std::string& dotPattern) {
    cairo_set_source_rgb(cr, 0.010, 0.012, 0.018);
    cairo_paint(cr);
    cairo_surface_t* dots = cairo_image_surface_create_from_png(dotPattern.c_str());
    // When the PNG can't be loaded cairo hands back an error surface, and the plain dark fill is
    // all that is drawn. That surface may still be passed to destroy.
    if (cairo_surface_status(dots) == CAIRO_STATUS_SUCCESS) {
        const double dw = cairo_image_surface_get_width(dots), dh = cairo_image_surface_get_height(dots);
        // Tiles start every 64 units and may run over the edge: 480 by 320 takes 8 columns, the
        // last reaching 512, and exactly 5 rows.
        for (double y = 0; y < h; y += 64)
            for (double x = 0; x < w; x += 64) {
                cairo_save(cr);
                cairo_translate(cr, x, y);
                cairo_scale(cr, 64 / dw, 64 / dh);
                cairo_set_source_surface(cr, dots, 0, 0);
                cairo_paint(cr);
                cairo_restore(cr);
            }
    }
    cairo_surface_destroy(dots);
}

// Here y is the text's baseline and x its left end, unlike centredText(), which works from the
// middle.
void label(cairo_t* cr, const std::string& text, double x, double y, double size, double grey) {
    cairo_set_font_face(cr, gothicBook());
    cairo_set_font_size(cr, size);
    cairo_move_to(cr, x, y);
    cairo_set_source_rgb(cr, grey, grey, grey);
    cairo_show_text(cr, text.c_str());
}

}  // namespace

// Works in two passes, since the height of the output is only known once every frame has been
// given its place.
bool writeContactSheet(const Sheet& sheet, const std::string& path) {
    Frames frames(sheet);
    const double k = sheet.variant.scale;
    const double width = 1800, gap = 10, labelH = 14;
    // flow layout in pixels of the variant
    struct Cell {
        std::size_t i;
        double x, y;
    };
    std::vector<Cell> cells;
    // The first row starts at 40 px, leaving room for the heading, whose baseline is at 22.
    double x = gap, y = gap + 30, rowH = 0;
    for (std::size_t i = 0; i < sheet.frames.size(); ++i) {
        const auto& f = sheet.frames[i];
        // A small picture still reserves 8 px for each character of its name, so "indicator" takes
        // at least 76 px.
        const double w = std::max<double>(f.image.width(), 8 * f.name.size() + 4);
        const double h = f.image.height() + labelH;
        // Rows end at 1790 px. With x at 1700, a cell 80 wide stays in the row and one 100 wide
        // opens the next, placed below the tallest cell so far.
        if (x + w > width - gap) {
            x = gap;
            y += rowH + gap;
            rowH = 0;
        }
        cells.push_back({i, x, y});
        x += w + gap;
        rowH = std::max(rowH, h);
    }
    // The last row never wraps, so its height is added here. An empty sheet gives 50 px, just the
    // heading.
    const double height = y + rowH + gap;
    Image out(static_cast<int>(width), static_cast<int>(height));
    cairo_t* cr = cairo_create(out.surface());
    cairo_set_source_rgb(cr, 0.03, 0.035, 0.045);
    cairo_paint(cr);
    label(cr,
          sheet.name + sheet.variant.suffix + "  " + std::to_string(sheet.image.width()) + " x " +
              std::to_string(sheet.image.height()) + " px, " + std::to_string(sheet.frames.size()) +
              " frames (labels: name, content units)",
          gap, 22, 16, 0.8);
    for (const auto& c : cells) {
        const auto& f = sheet.frames[c.i];
        const Image& img = frames.get(f.name);
        // The half pixel offset centres the 1 px line on the pixels just outside the picture, so
        // the box shows the frame's true bounds without covering them.
        cairo_rectangle(cr, c.x - 0.5, c.y - 0.5, img.width() + 1, img.height() + 1);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.07);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        cairo_set_source_surface(cr, img.surface(), c.x, c.y);
        cairo_paint(cr);
        char size[32];
        // Sizes are in content units, rounded to a tenth; %g drops a trailing zero, so at scale 2
        // a side of 51 px reads 25.5 and one of 100 px reads 50.
        std::snprintf(size, sizeof size, " %gx%g", std::round(img.width() / k * 10) / 10,
                      std::round(img.height() / k * 10) / 10);
        label(cr, f.name + size, c.x, c.y + img.height() + 11, 9, 0.6);
    }
    cairo_destroy(cr);
    return out.writePng(path);
}

// The sheet must hold black_n, white_n and highlight_n for each piece in shards, numbered from 1,
// because panel 6 is drawn from them.
bool writeRingPreview(const Sheet& global, const ShardSet& shards, const std::string& dotPattern,
                      const std::string& path) {
    Frames frames(global);
    const double W = 480, H = 320, k = 2;
    Image out(static_cast<int>(W * k), static_cast<int>(H * k));
    cairo_t* cr = cairo_create(out.surface());
    // From here on coordinates are screen units. This k belongs to the output only; draw() uses
    // the sheet's own scale for the frames.
    cairo_scale(cr, k, k);
    background(cr, W, H, dotPattern);
    const double cx = W / 2, cy = H / 2;
    const Rgb* ring[8] = {&kGreen, &kPurple, &kOrange, &kBlue, &kYellow, &kRed, &kGreen, &kBlue};
    const Rgb& discColour = kOrange;

    // the launch pad: scaled so its height is the screen height less 48
    const double padScale = (H - 48) / frames.height("circleBg");
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, padScale, padScale);
    // The picture is half of the pad, anchored at the middle of its right edge. Drawn as it is it
    // fills the left side, and with sx = -1 the right, so both halves meet on the centre line.
    draw(cr, frames, "circleBg", {0, 0, 0, 1, 1, 1, 0.5});
    draw(cr, frames, "circleBg", {0, 0, 0, -1, 1, 1, 0.5});
    draw(cr, frames, "centerCircleBg", {0, 0, 0, 1, 1, 1, 0.5});
    draw(cr, frames, "centerCircleBg", {0, 0, 0, -1, 1, 1, 0.5});
    // The ring's half picture stands on the centre by its bottom edge, so its height is the ring's
    // radius. In the same way the width of circleBg is the pad's radius, which makes b the
    // distance from ring to pad edge.
    const double r = frames.height("whiteCenterRing");
    const double b = frames.width("circleBg") - r;
    // indicators on their way out to the panels (travel 0 = centre ring, 1 = pad edge)
    const double travel[8] = {0.85, 0.3, -1, 0.6, 0.15, -1, 0.45, 0.7};
    for (int i = 0; i < 8; ++i) {
        if (travel[i] < 0) continue;
        cairo_save(cr);
        // After this turn the local y axis points out of the centre. For i = 0 it is 202.5
        // degrees, which aims 22.5 degrees clockwise from the top, at panel 1.
        cairo_rotate(cr, (157.5 + 45 * (i + 1)) * kDeg);
        // The clip covers only the stretch from ring to pad edge, so an indicator slides out from
        // under the ring and disappears at the rim.
        cairo_rectangle(cr, -frames.width("indicator") / 2, r, frames.width("indicator"), b);
        cairo_clip(cr);
        // The frame is turned by 180 degrees about its top edge, so it reaches back from y towards
        // the centre. Adding its height puts the inner end at r + b * travel.
        const double y = r + b * travel[i] + frames.height("indicator");
        draw(cr, frames, "indicator", {0, y, 180, 1, 1, 0.5, 0, 0.2 + 0.8 * travel[i], ring[(i + 1) % 8]});
        cairo_restore(cr);
    }
    draw(cr, frames, "whiteCenterRing", {0, 0, 0, 1, 1, 0.5, 1, 1, &discColour});
    draw(cr, frames, "whiteCenterRing", {0, 0, 0, 1, -1, 0.5, 1, 1, &discColour});
    cairo_restore(cr);

    // the ring: panel i at 22.5 + 45 (i - 1) degrees clockwise from the top
    const double R = H * 0.5 - 16, size = R / 158;
    const double s = kPanelWidth * size / frames.width("blackLight");
    for (int i = 1; i <= 8; ++i) {
        // Theta is measured from straight down, since sin gives x and cos gives y on an axis that
        // grows downwards. Panel 1 has 157.5 degrees and R = 144, so it lies about 55 right of the
        // centre and 133 above it.
        const double theta = (157.5 - 45 * (i - 1)) * kDeg;
        const double x = cx + std::sin(theta) * R, y = cy + std::cos(theta) * R;
        const double rot = 22.5 + 45 * (i - 1);
        if (i == 6) {
            // this one shatters: its pieces fly apart from the panel's place
            const double kk = (H * 0.5 - 22) / 158;
            const double f = frames.width("blackLight") / (146 * kk);
            const double mx = (shards.minX + shards.maxX) / 2, my = (shards.minY + shards.maxY) / 2;
            // The fixed seed keeps the scatter the same from run to run. Adding or reordering
            // u(rng) calls changes where every later piece lands.
            std::mt19937 rng(6);
            std::uniform_real_distribution<double> u(-1, 1);
            cairo_save(cr);
            cairo_translate(cr, x, y);
            cairo_rotate(cr, rot * kDeg);
            cairo_scale(cr, s, s);
            for (std::size_t p = 0; p < shards.pieces.size(); ++p) {
                const auto& o = shards.pieces[p].offset;
                // Piece offsets are taken from the middle of the strip's box, which is the panel's
                // own centre. The factors 1.12 and 1.25 spread the pieces, the random part moves
                // them by up to 3 units, and the final -3 pushes them outwards, as local up points
                // away from the ring's centre.
                const double px = (o.x - mx) * f * 1.12 + u(rng) * 3,
                             py = (o.y - my) * f * 1.25 + u(rng) * 3 - 3;
                const std::string n = std::to_string(p + 1);
                draw(cr, frames, "black_" + n, {px, py});
                draw(cr, frames, "white_" + n, {px, py, 0, 1, 1, 0.5, 0.5, 0.8, ring[i - 1]});
                draw(cr, frames, "highlight_" + n, {px, py, 0, 1, 1, 0.5, 0.5, 0.5});
            }
            cairo_restore(cr);
            continue;
        }
        draw(cr, frames, "blackLight", {x, y, rot, s, s});
        draw(cr, frames, "whiteLight", {x, y, rot, s, s, 0.5, 0.5, 1, ring[i - 1]});
        draw(cr, frames, "whiteHighlight", {x, y, rot, s, s});
    }

    // a disc waiting on the pad and one in flight towards panel 2
    const double discScale = H * 0.235 / frames.height("whiteDisc");
    draw(cr, frames, "whiteDisc", {cx, cy, 0, discScale, discScale, 0.5, 0.5, 0.9, &discColour});
    draw(cr, frames, "whiteDiscHighlight", {cx, cy, 0, discScale, discScale, 0.5, 0.5, 0.9});
    const double fx = cx + 92, fy = cy - 40;
    // Drawn before the disc so that the disc covers its start. The anchor a quarter along the
    // frame sits on the disc, and the turn of 157.5 degrees sends the longer part left and down,
    // back towards the pad.
    draw(cr, frames, "whiteDiscBlur", {fx, fy, 4 * 45 - 22.5, discScale, discScale, 0.25, 0.5, 1, ring[1]});
    draw(cr, frames, "whiteDisc", {fx, fy, 0, discScale, discScale, 0.5, 0.5, 1, ring[1]});
    draw(cr, frames, "whiteDiscHighlight", {fx, fy, 0, discScale, discScale, 0.5, 0.5, 1});
    cairo_destroy(cr);
    return out.writePng(path);
}

bool writeTitlePreview(const Sheet& global, const Sheet& logoSheet, const std::string& dotPattern,
                       const std::string& path) {
    // Each sheet gets its own Frames, so the logo and the other art may be packed at different
    // scales.
    Frames frames(global), logo(logoSheet);
    const double W = 480, H = 320, k = 2;
    Image out(static_cast<int>(W * k), static_cast<int>(H * k));
    cairo_t* cr = cairo_create(out.surface());
    cairo_scale(cr, k, k);
    cairo_set_source_rgb(cr, 0.010, 0.012, 0.018);
    cairo_paint(cr);
    // clouds under the dots, blue and faint
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(0, 1);
    for (int i = 0; i < 45; ++i) {
        // Clouds keep to x from 96 to 384 and any height, with a scale below 4 and an opacity of
        // 0.1, 0.2 or 0.3. As in the ring preview, the seed and the order of the calls fix the
        // picture.
        const double x = W / 2 + (u(rng) - 0.5) * 0.6 * W, y = u(rng) * H;
        const double sc = u(rng) * 4, a = 0.1 * (1 + static_cast<int>(u(rng) * 3));
        draw(cr, frames, "cloud-" + std::to_string(1 + i % 6),
             {x, y, u(rng) * 360, sc, sc, 0.5, 0.5, a, &kBlue});
    }
    cairo_surface_t* dots = cairo_image_surface_create_from_png(dotPattern.c_str());
    if (cairo_surface_status(dots) == CAIRO_STATUS_SUCCESS) {
        for (double y = 0; y < H; y += 64)
            for (double x = 0; x < W; x += 64) {
                cairo_save(cr);
                cairo_translate(cr, x, y);
                // These divisors expect a dot picture of 380 by 570 pixels, while background()
                // reads the size from the file.
                cairo_scale(cr, 64.0 / 380, 64.0 / 570);
                cairo_set_source_surface(cr, dots, 0, 0);
                cairo_paint(cr);
                cairo_restore(cr);
            }
    }
    cairo_surface_destroy(dots);
    // the logo, fitted to 0.7 of the screen width, a quarter down, with the V lit
    const double lw = logo.width("logo"), lh = logo.height("logo");
    const double ls = W * 0.7 / lw;
    const double lx = W / 2, ly = H * 0.25;
    draw(cr, logo, "logo", {lx, ly, 0, ls, ls, 0.5, 0.5, 0.8});
    // Centres of the letters as fractions of the logo's size, measured from its middle. The logo
    // is 336 units wide here, so the third letter lies about 13 units left of centre.
    const double at[6][2] = {{-0.44, 0.09}, {-0.305, 0.24}, {-0.04, -0.01},
                             {0.09, 0.01},  {0.268, -0.14}, {0.447, -0.01}};
    const char* letters = "kovira";
    for (int i = 0; i < 6; ++i) {
        // A frame number of 0 means no highlight. This picks v_highlight_06 and o_highlight_10,
        // the number padded to two digits to match the frame names.
        const int frame = i == 2 ? 6 : i == 1 ? 10 : 0;
        if (!frame) continue;
        const std::string name =
            std::string(1, letters[i]) + "_highlight_" + (frame < 10 ? "0" : "") + std::to_string(frame);
        draw(cr, logo, name, {lx + at[i][0] * lw * ls, ly + at[i][1] * lh * ls, 0, ls, ls});
    }
    // the navigation ring's top arc rising from the bottom, and its label
    const double r = (H * 0.5 - 22) * 3, size = r / 158;
    const double s = kPanelWidth * size / frames.width("blackLight");
    // With r = 414 the centre lies at y = 638, well below the screen, and the top of the ring
    // comes to 224, which is 0.30 of the height above the bottom edge.
    const double ringX = W / 2, ringY = H + r - 0.30 * H;
    const Rgb* colours[8] = {&kBlue, &kOrange, &kPurple, &kGreen, &kBlue, &kOrange, &kPurple, &kGreen};
    for (int i = 1; i <= 8; ++i) {
        // Panel 1 sits at the bottom of the ring and the count runs clockwise, so panel 5 is the
        // one at the top, upright at a rotation of 360 degrees.
        const double a = -45.0 * (i - 1) * kDeg;
        const double x = ringX + r * std::sin(a), y = ringY + r * std::cos(a);
        const double rot = 180 + 45 * (i - 1);
        draw(cr, frames, "blackLight", {x, y, rot, s, s});
        draw(cr, frames, "whiteLight", {x, y, rot, s, s, 0.5, 0.5, 1, colours[i - 1]});
        draw(cr, frames, "whiteHighlight", {x, y, rot, s, s});
    }
    cairo_set_font_face(cr, gothicBook());
    cairo_set_font_size(cr, 32);
    cairo_text_extents_t e;
    cairo_text_extents(cr, "PLAY", &e);
    cairo_move_to(cr, W / 2 - e.x_advance / 2, ringY - r - 0.0 - 36);
    cairo_set_source_rgb(cr, 0, 0.87, 1);
    cairo_show_text(cr, "PLAY");
    // the soundtrack button at the bottom
    draw(cr, frames, "soundtrackButtonRect", {W / 2, H - 0.05 * H, 0, 1, 1, 0.5, 1});
    // The font face set for PLAY is still in force; only the size changes.
    cairo_set_font_size(cr, 15);
    cairo_text_extents(cr, "GET THE SOUNDTRACK", &e);
    cairo_move_to(cr, W / 2 - e.x_advance / 2, H - 0.05 * H - 10);
    cairo_set_source_rgb(cr, 180 / 255.0, 180 / 255.0, 180 / 255.0);
    cairo_show_text(cr, "GET THE SOUNDTRACK");
    cairo_destroy(cr);
    return out.writePng(path);
}

namespace {

// Places text by its middle height: the baseline drops by 0.36 of the size, about 8.6 units at
// size 24. anchorX is the share of the text's advance left of x, so 0 starts the text at x.
void centredText(cairo_t* cr, const std::string& text, double x, double y, double size, double grey,
                 double anchorX = 0.5) {
    cairo_set_font_face(cr, gothicBook());
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    cairo_move_to(cr, x - e.x_advance * anchorX, y + size * 0.36);
    cairo_set_source_rgb(cr, grey, grey, grey);
    cairo_show_text(cr, text.c_str());
}

}  // namespace

bool writePartsPreview(const Sheet& global, const ShardSet& shards, const std::string& path) {
    Frames frames(global);
    const double W = 480, H = 320, k = 2;
    Image out(static_cast<int>(W * k), static_cast<int>(H * k));
    cairo_t* cr = cairo_create(out.surface());
    cairo_scale(cr, k, k);
    cairo_set_source_rgb(cr, 0.010, 0.012, 0.018);
    cairo_paint(cr);
    const Rgb grey{0.1, 0.1, 0.1};

    // an unlit panel, a lit one, and a shattered one put back together
    draw(cr, frames, "blackLight", {85, 40});
    draw(cr, frames, "whiteLight", {85, 40, 0, 1, 1, 0.5, 0.5, 1, &grey});
    draw(cr, frames, "whiteHighlight", {85, 40, 0, 1, 1, 0.5, 0.5, 0.3});
    draw(cr, frames, "blackLight", {240, 40});
    draw(cr, frames, "whiteLight", {240, 40, 0, 1, 1, 0.5, 0.5, 1, &kGreen});
    draw(cr, frames, "whiteHighlight", {240, 40});
    const double f = frames.width("blackLight") / 128;
    const double mx = (shards.minX + shards.maxX) / 2, my = (shards.minY + shards.maxY) / 2;
    for (std::size_t p = 0; p < shards.pieces.size(); ++p) {
        const auto& o = shards.pieces[p].offset;
        // No spread or scatter here, unlike the ring preview. Shard frames are centred on their
        // piece's offset, so the default middle anchor puts each piece in its place.
        const double px = 395 + (o.x - mx) * f, py = 40 + (o.y - my) * f;
        const std::string n = std::to_string(p + 1);
        draw(cr, frames, "black_" + n, {px, py});
        draw(cr, frames, "white_" + n, {px, py, 0, 1, 1, 0.5, 0.5, 1, &kPurple});
        draw(cr, frames, "highlight_" + n, {px, py, 0, 1, 1, 0.5, 0.5, 0.5});
    }

    // game over: TRY AGAIN below the centre, MENU and SHARE sticking out of the screen's edges
    draw(cr, frames, "tryAgainButtonRect", {240, 112});
    centredText(cr, "TRY AGAIN", 240, 112, 24, 1);
    // Both buttons are anchored at the right edge of the frame. Mirrored at x = 0 the button
    // reaches right into the screen, and unmirrored at x = W it reaches left.
    draw(cr, frames, "sideButton", {0, 84, 0, -1, 1, 1, 0.5});
    centredText(cr, "MENU", 30, 84, 12, 1);
    draw(cr, frames, "sideButton", {W, 84, 0, 1, 1, 1, 0.5});
    centredText(cr, "SHARE", W - 30, 84, 12, 1);

    // the share choices
    const char* names[3] = {"TWITTER", "FACEBOOK", "EMAIL"};
    const char* icons[3] = {"twitterIcon", "facebookIcon", "emailIcon"};
    centredText(cr, "SHARE", 95, 160, 20, 1);
    for (int i = 0; i < 3; ++i) {
        const double y = 196 + 40 * i;
        draw(cr, frames, icons[i], {40, y, 0, 0.8, 0.8});
        centredText(cr, names[i], 66, y, 16, 1, 0);
    }
    draw(cr, frames, "googlePlusIcon",
         {40, 300, 0, 20 / frames.width("googlePlusIcon"), 20 / frames.width("googlePlusIcon")});
    draw(cr, frames, "twitterIcon",
         {64, 300, 0, 20 / frames.width("twitterIcon"), 20 / frames.width("twitterIcon")});

    // the headphones splash: the half picture and its mirror image
    const double hs = 0.55;
    draw(cr, frames, "headphones", {245, 230, 0, hs, hs, 1, 0.5});
    draw(cr, frames, "headphones", {245, 230, 0, -hs, hs, 1, 0.5});

    // an objective banner
    draw(cr, frames, "buttonBlock", {390, 200});
    draw(cr, frames, "checkBox", {322, 200});
    draw(cr, frames, "checkmark",
         {322, 200, 0, 25 / frames.width("checkmark"), 25 / frames.width("checkmark")});
    centredText(cr, "Survive 30 s", 345, 200, 13, 1, 0);
    draw(cr, frames, "closeButton", {455, 170});
    // a soundtrack button and a bitmap-font time
    draw(cr, frames, "soundtrackButtonRect", {380, 290});
    centredText(cr, "GET THE SOUNDTRACK", 380, 290, 15, 180 / 255.0);
    double x = 150;
    for (const char* g : {"1", "2", "colon", "3", "4"}) {
        // Glyphs stand on y = 318 by their bottom left corner at double size. The step doubles the
        // width plus one unit of spacing, so a glyph 10 units wide advances x by 22.
        draw(cr, frames, g, {x, 318, 0, 2, 2, 0, 1});
        x += (frames.width(g) + 1) * 2;
    }
    cairo_destroy(cr);
    return out.writePng(path);
}

}  // namespace kovira::art
