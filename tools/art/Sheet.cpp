/*
 * Rasterises a list of drawings at one scale, packs them into a single image and writes that image
 * with a JSON frame list. buildSheet draws each frame, findColorBox decides what part of it is
 * stored, tryPack assigns positions and blit copies the pixels there. The trim flag and colour box
 * set early on drive everything later: storedW and storedH, the JSON records and frameFromSheet,
 * which reverses the packing.
 */
#include "Sheet.hpp"

#include <stb_rect_pack.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace kovira::art {

// Ordered from the smallest scale to the largest; main walks it backwards to start the largest
// jobs first.
const std::vector<Variant>& variants() {
    static const std::vector<Variant> all = {{"", 1.0}, {"@1_5", 1.5}, {"@2", 2.0}, {"@4", 4.0}};
    return all;
}

// Rounds to the nearest pixel: 10.3 units at 1.5 give 15, and 0.2 units at 1 give 0, raised to 1
// so no image is empty.
int pixels(double contentUnits, double scale) {
    return std::max(1, static_cast<int>(std::lround(contentUnits * scale)));
}

namespace {

// Transparent space kept around every stored rectangle, in pixels; the ring next to
// the frame repeats its edge pixels so that filtering never reads a neighbour.
constexpr int kPad = 2;

// Alpha at or below which a border pixel may be trimmed away: invisible on any background.
constexpr int kInvisible = 2;

void findColorBox(PackedFrame& f, bool mayTrim) {
    const Image& img = f.image;
    int x0 = img.width(), y0 = img.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.alphaAt(x, y) > kInvisible) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    if (x1 < 0) {  // a fully transparent frame keeps one pixel
        x0 = y0 = 0;
        x1 = y1 = 0;
    }
    // The box is recorded even when the frame is not trimmed, because writeSheet exports it either
    // way. The corners are inclusive, hence the + 1 in the sizes.
    f.colorX = x0;
    f.colorY = y0;
    f.colorW = x1 - x0 + 1;
    f.colorH = y1 - y0 + 1;
    // For a 100 x 100 frame, an 80 x 90 box (7200 pixels) is under the limit of 8000 and gets
    // trimmed, while a 90 x 90 box (8100) leaves the frame whole.
    const double full = static_cast<double>(img.width()) * img.height();
    // trim only where it saves a noticeable share of the sheet
    f.trimmed = mayTrim && static_cast<double>(f.colorW) * f.colorH < full * 0.8;
}

// Positions are written only when every rectangle fits, so buildSheet can retry with a larger size
// after a failure. Packed rectangles include the padding on both sides; x and y point past it to
// the stored pixels.
bool tryPack(std::vector<PackedFrame>& frames, int w, int h) {
    std::vector<stbrp_rect> rects(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        rects[i].id = static_cast<int>(i);
        rects[i].w = frames[i].storedW() + 2 * kPad;
        rects[i].h = frames[i].storedH() + 2 * kPad;
    }
    // One node per pixel of width lets the packer work with exact widths instead of rounding them
    // up.
    std::vector<stbrp_node> nodes(w);
    stbrp_context ctx;
    stbrp_init_target(&ctx, w, h, nodes.data(), static_cast<int>(nodes.size()));
    stbrp_setup_heuristic(&ctx, STBRP_HEURISTIC_Skyline_BF_sortHeight);
    if (!stbrp_pack_rects(&ctx, rects.data(), static_cast<int>(rects.size()))) return false;
    for (const auto& r : rects) {
        frames[r.id].x = r.x + kPad;
        frames[r.id].y = r.y + kPad;
    }
    return true;
}

void blit(Sheet& sheet) {
    cairo_t* cr = cairo_create(sheet.image.surface());
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    for (const auto& f : sheet.frames) {
        const int sx = f.trimmed ? f.colorX : 0, sy = f.trimmed ? f.colorY : 0;
        const int w = f.storedW(), h = f.storedH();
        // the edge ring first: the stored rectangle stretched by one pixel, then the frame itself
        cairo_save(cr);
        cairo_rectangle(cr, f.x - 1, f.y - 1, w + 2, h + 2);
        // The padded pattern has no outer bounds, so without this clip each paint would overwrite
        // the whole sheet.
        cairo_clip(cr);
        Image part = crop(f.image, sx, sy, w, h);
        cairo_matrix_t m;
        cairo_pattern_t* p = cairo_pattern_create_for_surface(part.surface());
        cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
        // Pad extension fills the ring: sheet column f.x - 1 maps to column -1 of the part, which
        // takes the colour of column 0.
        cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
        cairo_matrix_init_translate(&m, -f.x, -f.y);
        cairo_pattern_set_matrix(p, &m);
        cairo_set_source(cr, p);
        cairo_paint(cr);
        cairo_pattern_destroy(p);
        cairo_restore(cr);
    }
    cairo_destroy(cr);
    sheet.image.flush();
}

}  // namespace

Sheet buildSheet(const std::string& name, const Variant& variant, const std::vector<FrameArt>& art) {
    Sheet sheet{name, variant, {}, Image()};
    sheet.frames.reserve(art.size());
    long long area = 0;
    int widest = 0, tallest = 0;
    for (const auto& a : art) {
        PackedFrame f;
        f.name = a.name;
        f.image = Image(pixels(a.width, variant.scale), pixels(a.height, variant.scale));
        {
            Canvas canvas(f.image, variant.scale);
            a.draw(canvas);
        }
        // Has to run before the sums below, since storedW and storedH depend on the trim decision.
        findColorBox(f, a.trim);
        area += static_cast<long long>(f.storedW() + 2 * kPad) * (f.storedH() + 2 * kPad);
        widest = std::max(widest, f.storedW() + 2 * kPad);
        tallest = std::max(tallest, f.storedH() + 2 * kPad);
        sheet.frames.push_back(std::move(f));
    }
    // Starts from the smallest power-of-two size that could hold the frames: widest 300, tallest
    // 100 and area 100000 give 512 x 128, then 512 x 256. Enough area does not guarantee a
    // packing, so the next loop may still grow it.
    int w = 64, h = 64;
    while (w < widest) w *= 2;
    while (h < tallest) h *= 2;
    while (static_cast<long long>(w) * h < area) (w <= h ? w : h) *= 2;
    while (!tryPack(sheet.frames, w, h)) {
        (w <= h ? w : h) *= 2;
        if (w > 4096 || h > 4096)
            throw std::runtime_error("the frames of " + name + " do not fit in 4096 x 4096");
    }
    sheet.image = Image(w, h);
    blit(sheet);
    return sheet;
}

bool writeSheet(const Sheet& sheet, const std::string& dir) {
    const std::string base = dir + "/" + sheet.name + sheet.variant.suffix;
    if (!sheet.image.writePng(base + ".png")) return false;
    nlohmann::json frames = nlohmann::json::array();
    for (const auto& f : sheet.frames) {
        // textureRect is in sheet pixels, while spriteColorRect is relative to the full, untrimmed
        // frame.
        frames.push_back({
            {"name", f.name + ".png"},
            {"textureRect", {{"x", f.x}, {"y", f.y}, {"width", f.storedW()}, {"height", f.storedH()}}},
            {"spriteSourceSize", {{"width", f.image.width()}, {"height", f.image.height()}}},
            {"spriteColorRect",
             {{"x", f.colorX}, {"y", f.colorY}, {"width", f.colorW}, {"height", f.colorH}}},
            {"spriteTrimmed", f.trimmed},
            {"textureRotated", false},
        });
    }
    nlohmann::json doc = {{"frames", frames},
                          {"meta",
                           {{"image", sheet.name + sheet.variant.suffix + ".png"},
                            {"size", {{"width", sheet.image.width()}, {"height", sheet.image.height()}}},
                            {"scale", sheet.variant.scale}}}};
    std::ofstream out(base + ".json");
    if (!out) return false;
    out << doc.dump(1) << '\n';
    return static_cast<bool>(out);
}

Image frameFromSheet(const Sheet& sheet, const PackedFrame& f) {
    Image out(f.image.width(), f.image.height());
    cairo_t* cr = cairo_create(out.surface());
    const int ox = f.trimmed ? f.colorX : 0, oy = f.trimmed ? f.colorY : 0;
    cairo_rectangle(cr, ox, oy, f.storedW(), f.storedH());
    cairo_clip(cr);
    // Shifts the sheet so the stored corner lands at its place in the frame: with colorX 10 and x
    // 200 the offset is -190, putting column 200 at 10. The clip keeps the edge ring and
    // neighbouring frames out.
    cairo_set_source_surface(cr, sheet.image.surface(), ox - f.x, oy - f.y);
    cairo_paint(cr);
    cairo_destroy(cr);
    out.flush();
    return out;
}

}  // namespace kovira::art
