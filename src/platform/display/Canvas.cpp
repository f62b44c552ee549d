#include "platform/display/Canvas.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "platform/display/Image.hpp"
#include "platform/display/Text.hpp"

namespace kovira::platform {

namespace {

constexpr std::uint64_t kTextKeepFrames = 120;  // unused text textures live about 2 s

double signedArea(const std::vector<Point>& p) {
    double s = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const Point& a = p[i];
        const Point& b = p[(i + 1) % p.size()];
        s += a.x * b.y - b.x * a.y;
    }
    return s / 2;
}

std::vector<Point> dedupe(const std::vector<Point>& pts) {
    std::vector<Point> out;
    out.reserve(pts.size());
    for (auto p : pts)
        if (out.empty() || std::hypot(p.x - out.back().x, p.y - out.back().y) > 1e-6) out.push_back(p);
    while (out.size() > 1 && std::hypot(out.front().x - out.back().x, out.front().y - out.back().y) <= 1e-6)
        out.pop_back();
    return out;
}

Uint8 byte(float f) { return static_cast<Uint8>(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f)); }

}  // namespace

std::vector<Point> offsetConvex(const std::vector<Point>& pts, double d) {
    std::size_t n = pts.size();
    if (n < 3) return pts;
    double s = signedArea(pts) >= 0 ? 1.0 : -1.0;
    auto normal = [&](Point a, Point b) {
        double ex = b.x - a.x, ey = b.y - a.y, len = std::hypot(ex, ey);
        if (len < 1e-12) return Point{0, 0};
        return Point{s * ey / len, -s * ex / len};
    };
    std::vector<Point> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        Point n1 = normal(pts[(i + n - 1) % n], pts[i]);
        Point n2 = normal(pts[i], pts[(i + 1) % n]);
        double k = 1 + n1.x * n2.x + n1.y * n2.y;
        Point m{n1.x + n2.x, n1.y + n2.y};
        if (k < 0.125) k = 0.125;  // sharp corners: limit the miter to 4 × d
        out[i] = {pts[i].x + d * m.x / k, pts[i].y + d * m.y / k};
    }
    return out;
}

// --- TextureCache ------------------------------------------------------------------------

void TextureCache::clear() {
    for (auto& [id, t] : images_) SDL_DestroyTexture(t);
    for (auto& [key, e] : texts_) SDL_DestroyTexture(e.texture);
    images_.clear();
    texts_.clear();
}

void TextureCache::setRenderer(SDL_Renderer* r) {
    if (r == renderer_) return;
    // Textures are filtered linearly; renderers read the hint when a texture is made.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    // Textures of another renderer died with it; only forget them.
    images_.clear();
    texts_.clear();
    renderer_ = r;
}

SDL_Texture* TextureCache::image(const ImageSource& src) {
    auto it = images_.find(src.id());
    if (it != images_.end()) return it->second;
    if (!renderer_ || !src.surface()) return nullptr;
    SDL_Texture* t = SDL_CreateTextureFromSurface(renderer_, src.surface());
    if (t) {
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
    }
    images_[src.id()] = t;
    return t;
}

SDL_Texture* TextureCache::text(const Text& t, double pixelSize, double boxWidthPx, int& w, int& h) {
    std::ostringstream key;
    key << t.font() << '\x1f' << static_cast<int>(t.align()) << '\x1f' << std::lround(pixelSize * 100) << '\x1f'
        << std::lround(boxWidthPx) << '\x1f' << t.text();
    auto k = key.str();
    auto it = texts_.find(k);
    if (it == texts_.end()) {
        if (!renderer_) return nullptr;
        SDL_Surface* s = t.render(pixelSize, boxWidthPx);
        SDL_Texture* tex = nullptr;
        int sw = 0, sh = 0;
        if (s) {
            tex = SDL_CreateTextureFromSurface(renderer_, s);
            sw = s->w;
            sh = s->h;
            SDL_FreeSurface(s);
        }
        if (tex) {
            SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
            SDL_SetTextureScaleMode(tex, SDL_ScaleModeLinear);
        }
        it = texts_.emplace(k, TextEntry{tex, sw, sh, frame_}).first;
    }
    it->second.lastUsed = frame_;
    w = it->second.w;
    h = it->second.h;
    return it->second.texture;
}

void TextureCache::endFrame() {
    ++frame_;
    for (auto it = texts_.begin(); it != texts_.end();) {
        if (it->second.lastUsed + kTextKeepFrames < frame_) {
            if (it->second.texture) SDL_DestroyTexture(it->second.texture);
            it = texts_.erase(it);
        } else {
            ++it;
        }
    }
}

// --- Canvas ------------------------------------------------------------------------------

Canvas::Canvas(SDL_Renderer* renderer, TextureCache& textures, int pixelWidth, int pixelHeight, double pixelsPerUnit)
    : renderer_(renderer), textures_(textures), w_(pixelWidth), h_(pixelHeight), ppu_(pixelsPerUnit) {
    // The software rasterizer places vertices on a half-pixel grid, which shifts a
    // one-pixel ramp enough to show steps; a wider ramp hides that.
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE)) {
        software_ = true;
        f_ = 0.9;
    }
}

bool Canvas::visible(const Bounds& b) const {
    return !b.empty() && b.xMax >= 0 && b.yMax >= 0 && b.xMin <= w_ && b.yMin <= h_;
}

void Canvas::flush() {
    if (batch_.empty()) return;
    SDL_RenderGeometry(renderer_, batchTexture_, batch_.data(), static_cast<int>(batch_.size()), nullptr, 0);
    batch_.clear();
}

void Canvas::emit(const V& a, const V& b, const V& c, SDL_Texture* tex, bool alone) {
    // SDL's software rasterizer maps the texture wrongly on large textured triangles (a
    // cloud enlarged across the screen showed wedges of other frames of its sheet), so
    // those are split at their edges' midpoints into four, until they are small. Splitting
    // by area keeps the two halves of a quad splitting alike, so their pieces meet
    // vertex to vertex along the diagonal. The pieces are drawn one call each: within one
    // call the renderer takes some pairs of triangles for a rectangle and copies the
    // wrong one.
    if (software_ && tex) {
        constexpr double kLargestArea = 16384;  // pixels², drawn in one piece
        const double area = std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2;
        if (area > kLargestArea) {
            auto mid = [](const V& p, const V& q) {
                return V{(p.x + q.x) / 2, (p.y + q.y) / 2, (p.r + q.r) / 2, (p.g + q.g) / 2,
                         (p.b + q.b) / 2, (p.a + q.a) / 2, (p.u + q.u) / 2, (p.v + q.v) / 2};
            };
            const V ab = mid(a, b), bc = mid(b, c), ca = mid(c, a);
            emit(a, ab, ca, tex, true);
            emit(ab, b, bc, tex, true);
            emit(ca, bc, c, tex, true);
            emit(ab, bc, ca, tex, true);
            return;
        }
    }
    if (tex != batchTexture_ || alone) {
        flush();
        batchTexture_ = tex;
    }
    for (const V* v : {&a, &b, &c}) {
        SDL_Vertex sv;
        sv.position = {static_cast<float>(v->x), static_cast<float>(v->y)};
        sv.color = {byte(v->r), byte(v->g), byte(v->b), byte(v->a)};
        // Coordinates outside 0 … 1 make the software renderer drop the whole batch.
        sv.tex_coord = {std::clamp(v->u, 0.0f, 1.0f), std::clamp(v->v, 0.0f, 1.0f)};
        batch_.push_back(sv);
    }
    if (alone) flush();
}

void Canvas::triangle(const V& a, const V& b, const V& c, SDL_Texture* tex) {
    if (planes_.empty()) return emit(a, b, c, tex);
    auto dist = [](const Plane& p, const V& v) { return p.nx * v.x + p.ny * v.y + p.c; };
    auto lerp = [](const V& p, const V& q, double t) {
        auto f = static_cast<float>(t);
        return V{p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t, p.r + (q.r - p.r) * f, p.g + (q.g - p.g) * f,
                 p.b + (q.b - p.b) * f, p.a + (q.a - p.a) * f, p.u + (q.u - p.u) * f, p.v + (q.v - p.v) * f};
    };
    // Keeps the part of `poly` where sign·(distance − offset) ≥ 0.
    auto clipHalf = [&](const std::vector<V>& poly, const Plane& pl, double offset, double sign) {
        std::vector<V> out;
        for (std::size_t i = 0; i < poly.size(); ++i) {
            const V& p = poly[i];
            const V& q = poly[(i + 1) % poly.size()];
            double dp = sign * (dist(pl, p) - offset), dq = sign * (dist(pl, q) - offset);
            if (dp >= 0) out.push_back(p);
            if ((dp >= 0) != (dq >= 0)) out.push_back(lerp(p, q, dp / (dp - dq)));
        }
        return out;
    };
    std::vector<std::vector<V>> pieces{{a, b, c}};
    for (const Plane& pl : planes_) {
        std::vector<std::vector<V>> next;
        for (auto& poly : pieces) {
            double lo = 1e30, hi = -1e30;
            for (const V& v : poly) {
                double d = dist(pl, v);
                lo = std::min(lo, d);
                hi = std::max(hi, d);
            }
            if (lo >= f_) {
                next.push_back(std::move(poly));
                continue;
            }
            if (hi <= -f_) continue;
            auto kept = clipHalf(poly, pl, -f_, 1);
            auto inner = clipHalf(kept, pl, f_, 1);
            auto strip = clipHalf(kept, pl, f_, -1);
            // Across the one-pixel strip at the edge, coverage falls linearly to 0.
            for (V& v : strip) v.a *= static_cast<float>(std::clamp((dist(pl, v) + f_) / (2 * f_), 0.0, 1.0));
            if (inner.size() >= 3) next.push_back(std::move(inner));
            if (strip.size() >= 3) next.push_back(std::move(strip));
        }
        pieces = std::move(next);
        if (pieces.empty()) return;
    }
    for (const auto& poly : pieces) {
        if (poly.size() == 3 || tex) {
            for (std::size_t i = 1; i + 1 < poly.size(); ++i) emit(poly[0], poly[i], poly[i + 1], tex);
            continue;
        }
        V m{0, 0, 0, 0, 0, 0, 0, 0};
        auto n = static_cast<float>(poly.size());
        for (const V& v : poly)
            m = {m.x + v.x / n, m.y + v.y / n, m.r + v.r / n, m.g + v.g / n, m.b + v.b / n, m.a + v.a / n, 0, 0};
        for (std::size_t i = 0; i < poly.size(); ++i) emit(m, poly[i], poly[(i + 1) % poly.size()], tex);
    }
}

void Canvas::quad(const V& a, const V& b, const V& c, const V& d, SDL_Texture* tex) {
    if (!software_ || tex) {
        triangle(a, b, c, tex);
        triangle(a, c, d, tex);
        return;
    }
    // The software renderer turns two triangles that make an axis-aligned rectangle into
    // a rectangle fill on whole pixels (losing the ramp); four around the centre avoid that.
    V m{(a.x + b.x + c.x + d.x) / 4, (a.y + b.y + c.y + d.y) / 4, (a.r + b.r + c.r + d.r) / 4,
        (a.g + b.g + c.g + d.g) / 4, (a.b + b.b + c.b + d.b) / 4, (a.a + b.a + c.a + d.a) / 4, 0, 0};
    triangle(m, a, b, tex);
    triangle(m, b, c, tex);
    triangle(m, c, d, tex);
    triangle(m, d, a, tex);
}

void Canvas::ring(const std::vector<Point>& outer, float ao, const std::vector<Point>& inner, float ai, Color c) {
    std::size_t n = std::min(outer.size(), inner.size());
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t j = (i + 1) % n;
        V o1{outer[i].x, outer[i].y, c.r, c.g, c.b, c.a * ao, 0, 0};
        V o2{outer[j].x, outer[j].y, c.r, c.g, c.b, c.a * ao, 0, 0};
        V i1{inner[i].x, inner[i].y, c.r, c.g, c.b, c.a * ai, 0, 0};
        V i2{inner[j].x, inner[j].y, c.r, c.g, c.b, c.a * ai, 0, 0};
        quad(o1, o2, i2, i1, nullptr);
    }
}

void Canvas::fillConvex(const std::vector<Point>& raw, Color c) {
    auto pts = dedupe(raw);
    if (pts.size() < 3) return;
    Bounds b;
    for (auto p : pts) b.add(p);
    auto fan = [&](const std::vector<Point>& poly, Color col) {
        // From the centre, so that no two triangles make an axis-aligned rectangle.
        Point m{0, 0};
        for (auto p : poly) m = {m.x + p.x / poly.size(), m.y + p.y / poly.size()};
        V v0{m.x, m.y, col.r, col.g, col.b, col.a, 0, 0};
        for (std::size_t i = 0; i < poly.size(); ++i) {
            const Point& a = poly[i];
            const Point& b = poly[(i + 1) % poly.size()];
            triangle(v0, V{a.x, a.y, col.r, col.g, col.b, col.a, 0, 0}, V{b.x, b.y, col.r, col.g, col.b, col.a, 0, 0},
                     nullptr);
        }
    };
    if (b.width() < 2 || b.height() < 2) {
        // Too thin to feather inward: draw it as it is, fainter the thinner it is.
        Color faint = c;
        faint.a *= static_cast<float>(std::min(1.0, std::max(b.width(), 0.25) * std::max(b.height(), 0.25)));
        return fan(pts, faint);
    }
    auto inner = offsetConvex(pts, -f_);
    auto outer = offsetConvex(pts, f_);
    fan(inner, c);
    ring(outer, 0, inner, 1, c);
}

void Canvas::strokeClosed(const std::vector<Point>& raw, double widthPx, Color c) {
    auto pts = dedupe(raw);
    if (pts.size() < 3 || widthPx <= 0) return;
    if (widthPx < 2 * f_) {
        // Thinner than the edge ramps: as wide as both, fainter.
        c.a *= static_cast<float>(widthPx / (2 * f_));
        widthPx = 2 * f_;
    }
    double h = widthPx / 2;
    auto o1 = offsetConvex(pts, h + f_), o0 = offsetConvex(pts, h - f_);
    auto i0 = offsetConvex(pts, -h + f_), i1 = offsetConvex(pts, -h - f_);
    ring(o1, 0, o0, 1, c);
    if (widthPx > 2 * f_) ring(o0, 1, i0, 1, c);
    ring(i0, 1, i1, 0, c);
}

void Canvas::strokeOpen(const std::vector<Point>& raw, double widthPx, Color c) {
    auto pts = dedupe(raw);
    if (pts.size() < 2 || widthPx <= 0) return;
    if (widthPx < 2 * f_) {
        // Thinner than the edge ramps: as wide as both, fainter.
        c.a *= static_cast<float>(widthPx / (2 * f_));
        widthPx = 2 * f_;
    }
    double h = widthPx / 2;
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
        Point p = pts[i], q = pts[i + 1];
        double dx = q.x - p.x, dy = q.y - p.y, len = std::hypot(dx, dy);
        if (len < 1e-9) continue;
        double nx = -dy / len * h, ny = dx / len * h;
        std::vector<Point> band{{p.x + nx, p.y + ny}, {q.x + nx, q.y + ny}, {q.x - nx, q.y - ny}, {p.x - nx, p.y - ny}};
        auto inner = offsetConvex(band, -f_);
        auto outer = offsetConvex(band, f_);
        if (widthPx > 2 * f_) {
            V v[4];
            for (int k = 0; k < 4; ++k) v[k] = {inner[k].x, inner[k].y, c.r, c.g, c.b, c.a, 0, 0};
            quad(v[0], v[1], v[2], v[3], nullptr);
        }
        ring(outer, 0, inner, 1, c);
    }
}

void Canvas::texturedQuad(SDL_Texture* tex, const Point q[4], double u0, double v0, double u1, double v1, Color c,
                          bool feather) {
    if (!tex) return;
    auto vert = [&](Point p, double u, double v, float a) {
        return V{p.x, p.y, c.r, c.g, c.b, a, static_cast<float>(u), static_cast<float>(v)};
    };
    double ex = q[1].x - q[0].x, ey = q[1].y - q[0].y;  // along u
    double fx = q[3].x - q[0].x, fy = q[3].y - q[0].y;  // along v
    double det = ex * fy - ey * fx;
    bool small = std::hypot(ex, ey) < 2 || std::hypot(fx, fy) < 2 || std::abs(det) < 1e-9;
    if (!feather || small) {
        V a = vert(q[0], u0, v0, c.a), b = vert(q[1], u1, v0, c.a), d = vert(q[2], u1, v1, c.a), e = vert(q[3], u0, v1, c.a);
        triangle(a, b, d, tex);
        triangle(a, d, e, tex);
        return;
    }
    // Texture coordinates follow position affinely; the outer ring repeats the edge texels.
    auto uvAt = [&](Point p, bool clampToEdge, double& u, double& v) {
        double px = p.x - q[0].x, py = p.y - q[0].y;
        double s = (px * fy - py * fx) / det, t = (ex * py - ey * px) / det;
        if (clampToEdge) {
            s = std::clamp(s, 0.0, 1.0);
            t = std::clamp(t, 0.0, 1.0);
        }
        u = u0 + s * (u1 - u0);
        v = v0 + t * (v1 - v0);
    };
    std::vector<Point> quad{q[0], q[1], q[2], q[3]};
    auto inner = offsetConvex(quad, -f_), outer = offsetConvex(quad, f_);
    V in[4], out[4];
    for (int k = 0; k < 4; ++k) {
        double u, v;
        uvAt(inner[k], true, u, v);
        in[k] = vert(inner[k], u, v, c.a);
        uvAt(outer[k], true, u, v);
        out[k] = vert(outer[k], u, v, 0);
    }
    triangle(in[0], in[1], in[2], tex);
    triangle(in[0], in[2], in[3], tex);
    for (int k = 0; k < 4; ++k) {
        int j = (k + 1) % 4;
        triangle(out[k], out[j], in[j], tex);
        triangle(out[k], in[j], in[k], tex);
    }
}

void Canvas::pushClip(const Point q[4]) {
    clipMarks_.push_back(planes_.size());
    std::vector<Point> quad{q[0], q[1], q[2], q[3]};
    double s = signedArea(quad) >= 0 ? 1.0 : -1.0;
    for (int i = 0; i < 4; ++i) {
        Point a = q[i], b = q[(i + 1) % 4];
        double ex = b.x - a.x, ey = b.y - a.y, len = std::hypot(ex, ey);
        if (len < 1e-12) {
            planes_.push_back({0, 0, -1});  // a collapsed clip shows nothing
            continue;
        }
        double nx = -s * ey / len, ny = s * ex / len;  // inward
        planes_.push_back({nx, ny, -(nx * a.x + ny * a.y)});
    }
}

void Canvas::popClip() {
    if (clipMarks_.empty()) return;
    planes_.resize(clipMarks_.back());
    clipMarks_.pop_back();
}

}  // namespace kovira::platform
