#include "platform/display/Canvas.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <utility>

#include "platform/display/Image.hpp"
#include "platform/display/Text.hpp"

namespace kovira::platform {

namespace {

constexpr std::uint64_t kTextKeepFrames = 120;  // unused text textures live about 2 s
// Turned images kept as textures of their own go when unused for a second (animation
// frames come and go), each at most a full tablet screen, all together at most 8 M
// pixels (32 MB).
constexpr std::uint64_t kTurnedKeepFrames = 60;
constexpr int kTurnedMaxPixels = 2048 * 1536;
constexpr long long kTurnedBudgetPixels = 8LL << 20;
// A layer's textures go once it was not drawn for a second (the window's size changed,
// its group went).
constexpr std::uint64_t kLayerKeepFrames = 60;

// SDL's software renderer maps a texture onto a triangle with a 32-bit product of a
// texel coordinate (up to the texture's size) and eight times the triangle's area in
// pixels; past 2^31 it wraps and reads far outside the texture (a crash with the
// 4096-texel sheets on a tablet-sized screen). Textured triangles are kept below half
// of that.
constexpr double kSoftwareTexelAreaLimit = 1 << 30;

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
    for (auto& [key, e] : turned_)
        if (e.texture) SDL_DestroyTexture(e.texture);
    for (auto& [id, k] : layers_) destroy(k);
    for (auto& [id, f] : flats_)
        if (f.texture) SDL_DestroyTexture(f.texture);
    flats_.clear();
    images_.clear();
    texts_.clear();
    turned_.clear();
    layers_.clear();
    turnedPixels_ = 0;
}

void TextureCache::setRenderer(SDL_Renderer* r) {
    if (r == renderer_) return;
    // Textures are filtered linearly; renderers read the hint when a texture is made.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    // Textures of another renderer died with it; only forget them.
    images_.clear();
    texts_.clear();
    turned_.clear();
    layers_.clear();
    turnedPixels_ = 0;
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
        src.dropPixels();
    }
    images_[src.id()] = t;
    return t;
}

SDL_Texture* TextureCache::text(const Text& t, double pixelSize, double boxWidthPx, int& w, int& h) {
    std::ostringstream key;
    // The CJK face is part of the key: the same characters look different in Chinese,
    // Japanese and Korean glyph forms.
    key << t.font() << '\x1f' << t.cjkFace() << '\x1f' << static_cast<int>(t.align()) << '\x1f'
        << std::lround(pixelSize * 100) << '\x1f' << std::lround(boxWidthPx) << '\x1f' << t.text();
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

TextureCache::Turned& TextureCache::turned(const TurnedKey& key) {
    Turned& e = turned_[key];
    e.lastUsed = frame_;
    return e;
}

bool TextureCache::turnedFits(int pixels) const { return turnedPixels_ + pixels <= kTurnedBudgetPixels; }

bool TextureCache::keepTurned(Turned& entry, SDL_Texture* t, int pixels) {
    if (!turnedFits(pixels)) return false;
    entry.texture = t;
    entry.pixels = pixels;
    turnedPixels_ += pixels;
    return true;
}

void TextureCache::destroy(KeptLayer& k) {
    for (SDL_Texture*& t : k.drawings)
        if (t) SDL_DestroyTexture(std::exchange(t, nullptr));
    if (k.shown) SDL_DestroyTexture(std::exchange(k.shown, nullptr));
}

TextureCache::KeptLayer* TextureCache::keptLayer(std::uint64_t id, int w, int h) {
    if (!renderer_) return nullptr;
    KeptLayer& k = layers_[id];
    if (k.w != w || k.h != h) {
        destroy(k);
        k = KeptLayer{};
        k.w = w;
        k.h = h;
    }
    k.lastUsed = frame_;
    return &k;
}

SDL_Texture* TextureCache::layerTarget(bool software, int w, int h) {
    if (!renderer_) return nullptr;
    SDL_Texture* t = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
    if (!t) return nullptr;
    if (software) return t;  // read back, never laid over the screen itself
    // What the layer holds is premultiplied (see Canvas::beginLayer), so it goes over
    // the screen as such: the layer's colour plus what its alpha leaves of the screen.
    const SDL_BlendMode over = SDL_ComposeCustomBlendMode(
        SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD, SDL_BLENDFACTOR_ONE,
        SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD);
    if (SDL_SetTextureBlendMode(t, over) != 0) {
        SDL_DestroyTexture(t);
        return nullptr;
    }
    SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
    return t;
}

TextureCache::Flat& TextureCache::flat(std::uint64_t id) {
    Flat& f = flats_[id];
    f.lastUsed = frame_;
    return f;
}

std::size_t TextureCache::flats() const {
    return static_cast<std::size_t>(std::count_if(flats_.begin(), flats_.end(),
                                                  [](const auto& e) { return e.second.texture != nullptr; }));
}

long long TextureCache::flatPixels() const {
    long long n = 0;
    for (const auto& [id, f] : flats_)
        if (f.texture) n += static_cast<long long>(f.w) * f.h;
    return n;
}

void TextureCache::dropFlat(std::uint64_t id) {
    const auto it = flats_.find(id);
    if (it == flats_.end()) return;
    if (it->second.texture) SDL_DestroyTexture(it->second.texture);
    flats_.erase(it);
}

void TextureCache::endFrame() {
    // A flattened group not drawn this frame (hidden, gone, off the screen) lets go of
    // its texture at once: each one is as large as the group shows, and a group shown
    // again is flattened anew in two frames.
    for (auto it = flats_.begin(); it != flats_.end();) {
        if (it->second.lastUsed != frame_) {
            if (it->second.texture) SDL_DestroyTexture(it->second.texture);
            it = flats_.erase(it);
        } else {
            ++it;
        }
    }
    ++frame_;
    for (auto it = layers_.begin(); it != layers_.end();) {
        if (it->second.lastUsed + kLayerKeepFrames < frame_) {
            destroy(it->second);
            it = layers_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = turned_.begin(); it != turned_.end();) {
        if (it->second.lastUsed + kTurnedKeepFrames < frame_) {
            if (it->second.texture) SDL_DestroyTexture(it->second.texture);
            turnedPixels_ -= it->second.pixels;
            it = turned_.erase(it);
        } else {
            ++it;
        }
    }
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

Canvas::Canvas(SDL_Renderer* renderer, TextureCache& textures, int pixelWidth, int pixelHeight,
               double pixelsPerUnit)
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

bool Canvas::beginLayer(double resolution) {
    // One layer a size, drawn afresh every frame.
    const int lw = std::max(1, static_cast<int>(std::ceil(w_ * resolution)));
    const int lh = std::max(1, static_cast<int>(std::ceil(h_ * resolution)));
    const std::uint64_t id =
        (std::uint64_t{1} << 63) | (static_cast<std::uint64_t>(lw) << 24) | static_cast<std::uint64_t>(lh);
    return beginKeptLayer(id, resolution, 1) == LayerUse::Draw;
}

Canvas::LayerUse Canvas::beginKeptLayer(std::uint64_t id, double resolution, int every, bool opaque) {
    if (layer_ || !planes_.empty() || !(resolution > 0 && resolution < 1)) return LayerUse::Straight;
    every = std::max(every, 1);
    const int lw = std::max(1, static_cast<int>(std::ceil(w_ * resolution)));
    const int lh = std::max(1, static_cast<int>(std::ceil(h_ * resolution)));
    TextureCache::KeptLayer* k = textures_.keptLayer(id, lw, lh);
    if (!k) return LayerUse::Straight;
    const std::uint64_t now = textures_.pictureFrame();
    if (k->prepared && !preparing_) {
        k->prepared = false;
        if (k->drawnAt == now) {
            layer_ = OpenLayer{k, every, false, false, SDL_GetRenderTarget(renderer_), resolution, w_, h_};
            w_ = lw;
            h_ = lh;
            ppu_ *= resolution;
            return LayerUse::Reuse;
        }
    }
    const bool draw = every == 1 || k->latest < 0 || now < k->drawnAt ||
                      now - k->drawnAt >= static_cast<std::uint64_t>(every);
    SDL_Texture* previous = SDL_GetRenderTarget(renderer_);
    if (draw) {
        const int slot = k->latest < 0 ? 0 : 1 - k->latest;
        if (!k->drawings[slot]) k->drawings[slot] = textures_.layerTarget(software_, lw, lh);
        SDL_Texture* t = k->drawings[slot];
        if (!t) return LayerUse::Straight;
        flush();
        if (SDL_SetRenderTarget(renderer_, t) != 0) return LayerUse::Straight;
        Uint8 r, g, b, a;
        SDL_GetRenderDrawColor(renderer_, &r, &g, &b, &a);
        if (opaque)
            SDL_SetRenderDrawColor(renderer_, byte(background_.r), byte(background_.g), byte(background_.b),
                                   255);
        else
            SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 0);
        SDL_RenderClear(renderer_);
        SDL_SetRenderDrawColor(renderer_, r, g, b, a);
        // Blending onto transparent black leaves colours premultiplied by their coverage
        // and the alpha as "over" accumulates it: exactly what laying the layer over the
        // screen with premultiplied blending needs to give what drawing straight onto it
        // gives. Blending onto the opaque background gives what drawing onto the cleared
        // screen gives, to be laid in its place.
        k->opaque[slot] = opaque;
        // The one before is mixed in only when drawn on time: after a pause (a picture
        // drawn now and then, headless) it is long out of date.
        k->twoDrawn = k->latest >= 0 && now - k->drawnAt == static_cast<std::uint64_t>(every);
        k->latest = slot;
        k->drawnAt = now;
        ++k->drawnCount;
    }
    layer_ = OpenLayer{k, every, draw, false, previous, resolution, w_, h_};
    w_ = lw;
    h_ = lh;
    ppu_ *= resolution;
    return draw ? LayerUse::Draw : LayerUse::Reuse;
}

namespace {

/// Colours of premultiplied ARGB pixels divided by their alpha; pixels that show nothing
/// take the colour of a neighbour that shows, so that filtering between them and it
/// brings in no black.
void unpremultiply(std::vector<std::uint32_t>& px, int w, int h) {
    std::vector<char> rowShows(static_cast<std::size_t>(h), 0);
    for (int y = 0; y < h; ++y) {
        std::uint32_t* row = px.data() + static_cast<std::size_t>(y) * w;
        int firstShown = -1;
        std::uint32_t carry = 0;
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = row[x], a = p >> 24;
            if (a == 0) {
                row[x] = carry & 0x00ffffffu;
                continue;
            }
            auto channel = [&](int shift) {
                return std::min<std::uint32_t>(255, (((p >> shift) & 0xffu) * 255 + a / 2) / a) << shift;
            };
            row[x] = (a << 24) | channel(16) | channel(8) | channel(0);
            carry = row[x];
            if (firstShown < 0) firstShown = x;
        }
        if (firstShown < 0) continue;
        rowShows[static_cast<std::size_t>(y)] = 1;
        for (int x = 0; x < firstShown; ++x) row[x] = row[firstShown] & 0x00ffffffu;
    }
    // Rows that show nothing take the colours of the nearest row above (or below) that does.
    int last = -1;
    for (int y = 0; y < h; ++y) {
        if (rowShows[static_cast<std::size_t>(y)]) {
            if (last < 0)
                for (int e = 0; e < y; ++e)
                    for (int x = 0; x < w; ++x)
                        px[static_cast<std::size_t>(e) * w + x] =
                            px[static_cast<std::size_t>(y) * w + x] & 0x00ffffffu;
            last = y;
        } else if (last >= 0) {
            for (int x = 0; x < w; ++x)
                px[static_cast<std::size_t>(y) * w + x] =
                    px[static_cast<std::size_t>(last) * w + x] & 0x00ffffffu;
        }
    }
}

}  // namespace

SDL_Texture* Canvas::layerPicture(TextureCache::KeptLayer& k, int every, SDL_Texture* screenTarget) {
    // The share of the latest drawing in what shows: all of it once `every` frames have
    // passed since the one before, which then shows no more.
    const double since = static_cast<double>(textures_.pictureFrame() - k.drawnAt);
    const double weight = every > 1 && k.twoDrawn ? std::min(1.0, (since + 1.0) / every) : 1.0;
    const int older = 1 - k.latest;
    if (software_) {
        if (!k.shown) {
            k.shown =
                SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, k.w, k.h);
            if (!k.shown) return nullptr;
            SDL_SetTextureBlendMode(k.shown, SDL_BLENDMODE_BLEND);
            SDL_SetTextureScaleMode(k.shown, SDL_ScaleModeLinear);
            k.shownWeight = -1;
        }
        if (k.shownWeight == weight && k.shownCount == k.drawnCount) return k.shown;
        std::vector<std::uint32_t> mix = k.pixels[k.latest];
        if (weight < 1) {
            const auto w8 = static_cast<std::uint32_t>(std::lround(weight * 256));
            const std::vector<std::uint32_t>& before = k.pixels[older];
            for (std::size_t i = 0; i < mix.size() && i < before.size(); ++i) {
                std::uint32_t out = 0;
                for (int shift = 0; shift < 32; shift += 8) {
                    const std::uint32_t l = (mix[i] >> shift) & 0xffu, b = (before[i] >> shift) & 0xffu;
                    out |= std::min<std::uint32_t>(255, (l * w8 + b * (256 - w8) + 128) >> 8) << shift;
                }
                mix[i] = out;
            }
        }
        unpremultiply(mix, k.w, k.h);
        SDL_UpdateTexture(k.shown, nullptr, mix.data(), k.w * 4);
        k.shownWeight = weight;
        k.shownCount = k.drawnCount;
        return k.shown;
    }
    if (weight >= 1) return k.drawings[k.latest];
    if (k.shown && k.shownWeight == weight && k.shownCount == k.drawnCount) return k.shown;
    if (!k.shown) k.shown = textures_.layerTarget(false, k.w, k.h);
    if (!k.shown || SDL_SetRenderTarget(renderer_, k.shown) != 0) return k.drawings[k.latest];
    Uint8 r, g, b, a;
    SDL_GetRenderDrawColor(renderer_, &r, &g, &b, &a);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 0);
    SDL_RenderClear(renderer_);
    SDL_SetRenderDrawColor(renderer_, r, g, b, a);
    // Premultiplied drawings mix by adding their shares.
    const SDL_BlendMode add =
        SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE, SDL_BLENDOPERATION_ADD,
                                   SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE, SDL_BLENDOPERATION_ADD);
    const auto latestShare = static_cast<Uint8>(std::lround(weight * 255));
    const std::pair<SDL_Texture*, Uint8> parts[2] = {
        {k.drawings[older], static_cast<Uint8>(255 - latestShare)}, {k.drawings[k.latest], latestShare}};
    for (const auto& [t, share] : parts) {
        SDL_BlendMode before;
        SDL_GetTextureBlendMode(t, &before);
        SDL_SetTextureBlendMode(t, add);
        SDL_SetTextureColorMod(t, share, share, share);
        SDL_SetTextureAlphaMod(t, share);
        SDL_RenderCopy(renderer_, t, nullptr, nullptr);
        SDL_SetTextureColorMod(t, 255, 255, 255);
        SDL_SetTextureAlphaMod(t, 255);
        SDL_SetTextureBlendMode(t, before);
    }
    SDL_SetRenderTarget(renderer_, screenTarget);
    k.shownWeight = weight;
    k.shownCount = k.drawnCount;
    return k.shown;
}

void Canvas::endLayer() {
    if (!layer_) return;
    flush();
    const OpenLayer open = *layer_;
    layer_.reset();
    TextureCache::KeptLayer& k = *open.kept;
    if (open.drawing && software_) {
        auto& px = k.pixels[k.latest];
        px.resize(static_cast<std::size_t>(k.w) * k.h);
        if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, px.data(), k.w * 4) != 0)
            std::fill(px.begin(), px.end(), 0u);
    }
    w_ = open.w;
    h_ = open.h;
    ppu_ /= open.resolution;
    if (open.drawing) SDL_SetRenderTarget(renderer_, open.previousTarget);
    SDL_Texture* picture = layerPicture(k, open.every, open.previousTarget);
    if (preparing_) {
        k.prepared = open.drawing;
        return;
    }
    if (!picture) return;
    const SDL_FRect dst{0, 0, static_cast<float>(k.w / open.resolution),
                        static_cast<float>(k.h / open.resolution)};
    // Opaque where both drawings that may be mixed are: then it replaces what is under it.
    const bool opaque = k.opaque[k.latest] && (!k.twoDrawn || k.opaque[1 - k.latest]);
    if (opaque && dst.w >= static_cast<float>(w_) && dst.h >= static_cast<float>(h_) && clearDue_ &&
        SDL_GetRenderTarget(renderer_) == screenTarget_)
        clearDue_ = false;  // it covers the whole screen: what the clear would leave is hidden
    else
        clearIfDue();
    SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
    if (opaque) {
        SDL_GetTextureBlendMode(picture, &mode);
        SDL_SetTextureBlendMode(picture, SDL_BLENDMODE_NONE);
    }
    SDL_RenderCopyF(renderer_, picture, nullptr, &dst);
    if (opaque) SDL_SetTextureBlendMode(picture, mode);
    ++stats_.copies;
    stats_.pixels += static_cast<double>(w_) * h_;
}

Canvas::FlatUse Canvas::beginFlat(std::uint64_t id, const std::vector<std::uint64_t>& look, int w, int h,
                                  const Point corners[4]) {
    if (software_ || layer_ || flat_ || !planes_.empty() || w <= 0 || h <= 0 ||
        static_cast<double>(w) * h > kTurnedMaxPixels)
        return FlatUse::Straight;
    Bounds onScreen;
    for (int k = 0; k < 4; ++k) onScreen.add(corners[k]);
    if (!visible(onScreen)) {
        textures_.dropFlat(id);
        return FlatUse::Off;
    }
    TextureCache::Flat& f = textures_.flat(id);
    if (f.texture && f.look == look && f.w == w && f.h == h) return FlatUse::Show;
    // Something that changes from frame to frame is drawn straight: a texture drawn
    // afresh every frame would cost more than it spares. What the texture holds is
    // stale by now, so it goes until the look holds again.
    const std::uint64_t now = textures_.pictureFrame();
    const bool settled = f.hasSeen && f.seenAt < now && f.seen == look;
    if (!settled) {
        if (f.texture) SDL_DestroyTexture(std::exchange(f.texture, nullptr));
        f.seen = look;
        f.seenAt = now;
        f.hasSeen = true;
        return FlatUse::Straight;
    }
    if (f.texture && (f.w != w || f.h != h)) SDL_DestroyTexture(std::exchange(f.texture, nullptr));
    if (!f.texture) {
        f.texture = textures_.layerTarget(false, w, h);
        f.w = w;
        f.h = h;
        if (!f.texture) return FlatUse::Straight;
    }
    flush();
    SDL_Texture* previous = SDL_GetRenderTarget(renderer_);
    if (SDL_SetRenderTarget(renderer_, f.texture) != 0) return FlatUse::Straight;
    Uint8 r, g, b, a;
    SDL_GetRenderDrawColor(renderer_, &r, &g, &b, &a);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 0);
    SDL_RenderClear(renderer_);
    SDL_SetRenderDrawColor(renderer_, r, g, b, a);
    f.look = look;
    ++stats_.flatsDrawn;
    flat_ = OpenFlat{previous, w_, h_};
    w_ = w;
    h_ = h;
    return FlatUse::Draw;
}

void Canvas::endFlat() {
    if (!flat_) return;
    flush();
    SDL_SetRenderTarget(renderer_, flat_->previousTarget);
    w_ = flat_->w;
    h_ = flat_->h;
    flat_.reset();
}

void Canvas::showFlat(std::uint64_t id, const Point q[4]) {
    TextureCache::Flat& f = textures_.flat(id);
    if (!f.texture) return;
    drawQuad(f.texture, q, 0, 0, 1, 1, Color{}, false);
}

void Canvas::clearScreenFirst() {
    clearDue_ = true;
    screenTarget_ = SDL_GetRenderTarget(renderer_);
}

void Canvas::clearIfDue() {
    if (!clearDue_ || SDL_GetRenderTarget(renderer_) != screenTarget_) return;
    clearDue_ = false;
    Uint8 r, g, b, a;
    SDL_GetRenderDrawColor(renderer_, &r, &g, &b, &a);
    SDL_SetRenderDrawColor(renderer_, byte(background_.r), byte(background_.g), byte(background_.b), 255);
    SDL_RenderClear(renderer_);
    SDL_SetRenderDrawColor(renderer_, r, g, b, a);
}

void Canvas::finish() {
    flush();
    clearIfDue();
}

void Canvas::flush() {
    if (batch_.empty()) return;
    clearIfDue();
    ++stats_.geometryCalls;
    SDL_RenderGeometry(renderer_, batchTexture_, batch_.data(), static_cast<int>(batch_.size()), nullptr, 0);
    batch_.clear();
}

double Canvas::texelReach(SDL_Texture* tex, double u, double v) {
    int w = 0, h = 0;
    if (!tex || SDL_QueryTexture(tex, nullptr, nullptr, &w, &h) != 0) return 0;
    return std::max(std::abs(u) * w, std::abs(v) * h) + 1;
}

bool Canvas::tooLargeForSoftware(const V& a, const V& b, const V& c, SDL_Texture* tex) const {
    if (!software_ || !tex) return false;
    const double area = std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2;
    const double u = std::max({std::abs(a.u), std::abs(b.u), std::abs(c.u)});
    const double v = std::max({std::abs(a.v), std::abs(b.v), std::abs(c.v)});
    return 8 * area * texelReach(tex, u, v) > kSoftwareTexelAreaLimit;
}

double Canvas::onScreenArea(const V& a, const V& b, const V& c) const {
    const double w = w_, h = h_;
    auto in = [&](const V& v) { return v.x >= 0 && v.y >= 0 && v.x <= w && v.y <= h; };
    if (in(a) && in(b) && in(c)) return std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2;
    // Cut to the screen, one side at a time: what lies beyond costs the renderer nothing.
    std::vector<Point> poly{{a.x, a.y}, {b.x, b.y}, {c.x, c.y}};
    auto cut = [&](auto keep, auto cross) {
        std::vector<Point> out;
        for (std::size_t i = 0; i < poly.size(); ++i) {
            const Point p = poly[i], q = poly[(i + 1) % poly.size()];
            if (keep(p)) out.push_back(p);
            if (keep(p) != keep(q)) out.push_back(cross(p, q));
        }
        poly = std::move(out);
    };
    auto atX = [](double x) {
        return [x](Point p, Point q) { return Point{x, p.y + (q.y - p.y) * (x - p.x) / (q.x - p.x)}; };
    };
    auto atY = [](double y) {
        return [y](Point p, Point q) { return Point{p.x + (q.x - p.x) * (y - p.y) / (q.y - p.y), y}; };
    };
    cut([](Point p) { return p.x >= 0; }, atX(0));
    cut([w](Point p) { return p.x <= w; }, atX(w));
    cut([](Point p) { return p.y >= 0; }, atY(0));
    cut([h](Point p) { return p.y <= h; }, atY(h));
    return std::abs(signedArea(poly));
}

void Canvas::emit(const V& a, const V& b, const V& c, SDL_Texture* tex) {
    if (tooLargeForSoftware(a, b, c, tex)) {
        // A last resort for shapes not already cut into a grid: halve the longest edge.
        auto mid = [](const V& p, const V& q) {
            return V{(p.x + q.x) / 2, (p.y + q.y) / 2, (p.r + q.r) / 2, (p.g + q.g) / 2,
                     (p.b + q.b) / 2, (p.a + q.a) / 2, (p.u + q.u) / 2, (p.v + q.v) / 2};
        };
        auto len = [](const V& p, const V& q) { return std::hypot(q.x - p.x, q.y - p.y); };
        const double ab = len(a, b), bc = len(b, c), ca = len(c, a);
        if (ab >= bc && ab >= ca) {
            emit(a, mid(a, b), c, tex);
            emit(mid(a, b), b, c, tex);
        } else if (bc >= ca) {
            emit(a, b, mid(b, c), tex);
            emit(a, mid(b, c), c, tex);
        } else {
            emit(a, b, mid(c, a), tex);
            emit(mid(c, a), b, c, tex);
        }
        return;
    }
    if (tex != batchTexture_) {
        flush();
        batchTexture_ = tex;
    }
    ++stats_.triangles;
    stats_.pixels += onScreenArea(a, b, c);
    for (const V* v : {&a, &b, &c}) {
        SDL_Vertex sv;
        sv.position = {static_cast<float>(v->x), static_cast<float>(v->y)};
        sv.color = {byte(v->r), byte(v->g), byte(v->b), byte(v->a)};
        // Coordinates outside 0 … 1 make the software renderer drop the whole batch.
        sv.tex_coord = {std::clamp(v->u, 0.0f, 1.0f), std::clamp(v->v, 0.0f, 1.0f)};
        batch_.push_back(sv);
    }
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
            m = {m.x + v.x / n,
                 m.y + v.y / n,
                 m.r + v.r / n,
                 m.g + v.g / n,
                 m.b + v.b / n,
                 m.a + v.a / n,
                 0,
                 0};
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
    V m{(a.x + b.x + c.x + d.x) / 4,
        (a.y + b.y + c.y + d.y) / 4,
        (a.r + b.r + c.r + d.r) / 4,
        (a.g + b.g + c.g + d.g) / 4,
        (a.b + b.b + c.b + d.b) / 4,
        (a.a + b.a + c.a + d.a) / 4,
        0,
        0};
    triangle(m, a, b, tex);
    triangle(m, b, c, tex);
    triangle(m, c, d, tex);
    triangle(m, d, a, tex);
}

void Canvas::ring(const std::vector<Point>& outer, float ao, const std::vector<Point>& inner, float ai,
                  Color c) {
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
            triangle(v0, V{a.x, a.y, col.r, col.g, col.b, col.a, 0, 0},
                     V{b.x, b.y, col.r, col.g, col.b, col.a, 0, 0}, nullptr);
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
        std::vector<Point> band{
            {p.x + nx, p.y + ny}, {q.x + nx, q.y + ny}, {q.x - nx, q.y - ny}, {p.x - nx, p.y - ny}};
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

int Canvas::gridFor(SDL_Texture* tex, const Point q[4], double u0, double v0, double u1, double v1) const {
    if (!software_) return 1;
    const std::vector<Point> quad{q[0], q[1], q[2], q[3]};
    // The feathered edge adds a ring about a pixel wide around the quad.
    double perimeter = 0;
    for (int k = 0; k < 4; ++k) perimeter += std::hypot(q[(k + 1) % 4].x - q[k].x, q[(k + 1) % 4].y - q[k].y);
    const double area = std::abs(signedArea(quad)) + 2 * f_ * perimeter;
    const double reach = std::max(texelReach(tex, u0, v0), texelReach(tex, u1, v1));
    // An n × n grid holds 2n² triangles of about area / 2n² each.
    const double perTriangle = kSoftwareTexelAreaLimit / (8 * std::max(reach, 1.0));
    const double n = std::ceil(std::sqrt(area / (2 * perTriangle)));
    return static_cast<int>(std::clamp(n, 1.0, 64.0));
}

bool Canvas::copyWhole(SDL_Texture* tex, const Point q[4], double u0, double v0, double u1, double v1,
                       Color c) {
    // Only in software, outside clips, for a quad whose u runs along x and v along y.
    auto same = [](double a, double b) { return std::abs(a - b) < 1e-6; };
    if (!software_ || !planes_.empty() || !same(q[0].y, q[1].y) || !same(q[3].y, q[2].y) ||
        !same(q[0].x, q[3].x) || !same(q[1].x, q[2].x) || same(q[0].x, q[1].x) || same(q[0].y, q[3].y))
        return false;
    int tw = 0, th = 0;
    if (SDL_QueryTexture(tex, nullptr, nullptr, &tw, &th) != 0) return false;
    const SDL_Rect src{static_cast<int>(std::lround(std::min(u0, u1) * tw)),
                       static_cast<int>(std::lround(std::min(v0, v1) * th)),
                       static_cast<int>(std::lround(std::abs(u1 - u0) * tw)),
                       static_cast<int>(std::lround(std::abs(v1 - v0) * th))};
    if (src.w <= 0 || src.h <= 0) return false;
    // The copy lands on whole pixels: each edge is rounded on its own, so two pictures
    // that meet on one line (the splash's mirrored halves) share that pixel edge, where
    // rounding the corner and the size apart could leave a pixel column between them.
    const double left = std::round(std::min(q[0].x, q[1].x)), right = std::round(std::max(q[0].x, q[1].x));
    const double top = std::round(std::min(q[0].y, q[3].y)), bottom = std::round(std::max(q[0].y, q[3].y));
    if (right <= left || bottom <= top) return false;
    const SDL_FRect dst{static_cast<float>(left), static_cast<float>(top), static_cast<float>(right - left),
                        static_cast<float>(bottom - top)};
    int flip = SDL_FLIP_NONE;
    if ((q[1].x < q[0].x) != (u1 < u0)) flip |= SDL_FLIP_HORIZONTAL;
    if ((q[3].y < q[0].y) != (v1 < v0)) flip |= SDL_FLIP_VERTICAL;
    flush();
    SDL_SetTextureColorMod(tex, byte(c.r), byte(c.g), byte(c.b));
    SDL_SetTextureAlphaMod(tex, byte(c.a));
    clearIfDue();
    SDL_RenderCopyExF(renderer_, tex, &src, &dst, 0, nullptr, static_cast<SDL_RendererFlip>(flip));
    ++stats_.copies;
    stats_.pixels += std::max(0.0, std::min<double>(right, w_) - std::max(left, 0.0)) *
                     std::max(0.0, std::min<double>(bottom, h_) - std::max(top, 0.0));
    SDL_SetTextureColorMod(tex, 255, 255, 255);
    SDL_SetTextureAlphaMod(tex, 255);
    return true;
}

bool Canvas::copyTurned(SDL_Texture* tex, const Point q[4], double u0, double v0, double u1, double v1,
                        Color c, bool feather) {
    if (!software_ || !keepTurned_ || !planes_.empty()) return false;
    // Upright quads that copyWhole did not take (inside clips, collapsed) are drawn.
    auto same = [](double a, double b) { return std::abs(a - b) < 1e-6; };
    if (same(q[0].y, q[1].y) && same(q[0].x, q[3].x)) return false;
    Bounds b;
    for (int k = 0; k < 4; ++k) b.add(q[k]);
    // The feathered ring reaches f_ beyond the corners (more at sharp ones); a pixel
    // more on each side keeps all of it.
    const double margin = 4 * f_ + 1;
    const int ox = static_cast<int>(std::floor(b.xMin - margin)),
              oy = static_cast<int>(std::floor(b.yMin - margin));
    const int w = static_cast<int>(std::ceil(b.xMax + margin)) - ox,
              h = static_cast<int>(std::ceil(b.yMax + margin)) - oy;
    if (w <= 0 || h <= 0 || static_cast<double>(w) * h > kTurnedMaxPixels) return false;
    TextureCache::TurnedKey key{tex, {}};
    for (int k = 0; k < 4; ++k) {
        key.second[2 * k] = std::llround((q[k].x - ox) * 64);
        key.second[2 * k + 1] = std::llround((q[k].y - oy) * 64);
    }
    key.second[8] = std::llround(u0 * 1e6);
    key.second[9] = std::llround(v0 * 1e6);
    key.second[10] = std::llround(u1 * 1e6);
    key.second[11] = std::llround(v1 * 1e6) * 2 + (feather ? 1 : 0);
    TextureCache::Turned& kept = textures_.turned(key);
    if (!kept.texture) {
        // Something that moves never shows the same quad twice: draw it directly until it does.
        if (++kept.sightings < 2 || !textures_.turnedFits(w * h)) return false;
        SDL_Texture* t =
            SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
        if (!t) return false;
        flush();
        SDL_Texture* target = SDL_GetRenderTarget(renderer_);
        Uint8 dr, dg, db, da;
        SDL_GetRenderDrawColor(renderer_, &dr, &dg, &db, &da);
        SDL_SetRenderTarget(renderer_, t);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 0);
        SDL_RenderClear(renderer_);
        // Texels and their feathered alpha are written as they are, untinted; the copy
        // below blends them and applies the tint, as drawing the triangles would.
        SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
        SDL_GetTextureBlendMode(tex, &mode);
        SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_NONE);
        Point shifted[4];
        for (int k = 0; k < 4; ++k) shifted[k] = {q[k].x - ox, q[k].y - oy};
        drawQuad(tex, shifted, u0, v0, u1, v1, Color{}, feather);
        flush();
        SDL_SetTextureBlendMode(tex, mode);
        SDL_SetRenderTarget(renderer_, target);
        SDL_SetRenderDrawColor(renderer_, dr, dg, db, da);
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        textures_.keepTurned(kept, t, w * h);
    }
    flush();
    SDL_SetTextureColorMod(kept.texture, byte(c.r), byte(c.g), byte(c.b));
    SDL_SetTextureAlphaMod(kept.texture, byte(c.a));
    const SDL_Rect dst{ox, oy, w, h};
    clearIfDue();
    SDL_RenderCopy(renderer_, kept.texture, nullptr, &dst);
    ++stats_.copies;
    stats_.pixels += static_cast<double>(std::max(0, std::min(ox + w, w_) - std::max(ox, 0))) *
                     std::max(0, std::min(oy + h, h_) - std::max(oy, 0));
    return true;
}

void Canvas::texturedQuad(SDL_Texture* tex, const Point q[4], double u0, double v0, double u1, double v1,
                          Color c, bool feather, const std::vector<Point>* outline) {
    if (!tex || c.a <= 0) return;
    if (outline && drawsOutlines()) {
        // Only what shows, unfeathered: the outline's edges run over clear texels (or along
        // the quad's own edges, where it is given for upright drawing only).
        auto at = [&](Point f) {
            return V{q[0].x + f.x * (q[1].x - q[0].x) + f.y * (q[3].x - q[0].x),
                     q[0].y + f.x * (q[1].y - q[0].y) + f.y * (q[3].y - q[0].y),
                     c.r,
                     c.g,
                     c.b,
                     c.a,
                     static_cast<float>(u0 + f.x * (u1 - u0)),
                     static_cast<float>(v0 + f.y * (v1 - v0))};
        };
        if (outline->size() < 3) return;
        const V first = at((*outline)[0]);
        for (std::size_t i = 1; i + 1 < outline->size(); ++i)
            triangle(first, at((*outline)[i]), at((*outline)[i + 1]), tex);
        return;
    }
    // An upright quad in the software renderer is one scaled copy, whatever its size.
    if (!feather && copyWhole(tex, q, u0, v0, u1, v1, c)) return;
    // A turned one drawn as before is copied from its own texture.
    if (copyTurned(tex, q, u0, v0, u1, v1, c, feather)) return;
    drawQuad(tex, q, u0, v0, u1, v1, c, feather);
}

void Canvas::drawQuad(SDL_Texture* tex, const Point q[4], double u0, double v0, double u1, double v1, Color c,
                      bool feather) {
    auto vert = [&](Point p, double u, double v, float a) {
        return V{p.x, p.y, c.r, c.g, c.b, a, static_cast<float>(u), static_cast<float>(v)};
    };
    // Other large quads in the software renderer are drawn as an n × n grid of cells
    // (see kSoftwareTexelAreaLimit); neighbouring cells share their corner points
    // exactly, so the grid leaves no seams. Grid point (i, j) lies at s = i / n along
    // q0→q1 and t = j / n along q0→q3.
    const int n = gridFor(tex, q, u0, v0, u1, v1);
    auto lerpV = [](const V& p, const V& r, double t) {
        auto f = static_cast<float>(t);
        return V{p.x + (r.x - p.x) * t, p.y + (r.y - p.y) * t, p.r + (r.r - p.r) * f, p.g + (r.g - p.g) * f,
                 p.b + (r.b - p.b) * f, p.a + (r.a - p.a) * f, p.u + (r.u - p.u) * f, p.v + (r.v - p.v) * f};
    };
    auto grid = [&](const V corner[4]) {
        std::vector<V> g(static_cast<std::size_t>((n + 1) * (n + 1)));
        for (int j = 0; j <= n; ++j) {
            const double t = static_cast<double>(j) / n;
            const V left = lerpV(corner[0], corner[3], t), right = lerpV(corner[1], corner[2], t);
            for (int i = 0; i <= n; ++i)
                g[static_cast<std::size_t>(j * (n + 1) + i)] = lerpV(left, right, static_cast<double>(i) / n);
        }
        return g;
    };
    auto at = [&](const std::vector<V>& g, int i, int j) -> const V& {
        return g[static_cast<std::size_t>(j * (n + 1) + i)];
    };
    // The software renderer draws two consecutive triangles that make an axis-aligned
    // rectangle as a blit on whole pixels, which would open one-pixel seams between
    // cells: a row's upper triangles go first, then its lower ones, so no two of one
    // cell follow each other (a single cell keeps the blit, as an unsplit quad does).
    auto cells = [&](const std::vector<V>& g) {
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) triangle(at(g, i, j), at(g, i + 1, j), at(g, i + 1, j + 1), tex);
            for (int i = 0; i < n; ++i) triangle(at(g, i, j), at(g, i + 1, j + 1), at(g, i, j + 1), tex);
        }
    };

    double ex = q[1].x - q[0].x, ey = q[1].y - q[0].y;  // along u
    double fx = q[3].x - q[0].x, fy = q[3].y - q[0].y;  // along v
    double det = ex * fy - ey * fx;
    bool small = std::hypot(ex, ey) < 2 || std::hypot(fx, fy) < 2 || std::abs(det) < 1e-9;
    if (!feather || small) {
        const V corner[4] = {vert(q[0], u0, v0, c.a), vert(q[1], u1, v0, c.a), vert(q[2], u1, v1, c.a),
                             vert(q[3], u0, v1, c.a)};
        cells(grid(corner));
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
    const std::vector<V> g = grid(in);
    cells(g);
    // The ramp around the edge: each side in n pieces, on the grid's own edge points.
    auto edgePoint = [&](int k, int m) -> const V& {
        switch (k) {
            case 0:
                return at(g, m, 0);
            case 1:
                return at(g, n, m);
            case 2:
                return at(g, n - m, n);
            default:
                return at(g, 0, n - m);
        }
    };
    for (int k = 0; k < 4; ++k) {
        int j = (k + 1) % 4;
        for (int m = 0; m < n; ++m) {
            V o0 = m == 0 ? out[k] : lerpV(out[k], out[j], static_cast<double>(m) / n);
            V o1 = m + 1 == n ? out[j] : lerpV(out[k], out[j], static_cast<double>(m + 1) / n);
            for (V* o : {&o0, &o1}) {
                double u, v;
                uvAt({o->x, o->y}, true, u, v);
                o->u = static_cast<float>(u);
                o->v = static_cast<float>(v);
            }
            const V& i0 = edgePoint(k, m);
            const V& i1 = edgePoint(k, m + 1);
            triangle(o0, o1, i1, tex);
            triangle(o0, i1, i0, tex);
        }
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
