#pragma once
// Draws the tree's triangles with SDL_RenderGeometry, in screen pixels. Every shape
// edge gets a one-pixel feathered alpha ramp; clipping containers clip triangles
// against their (possibly rotated) edges with the same ramp, so clipped edges are
// smooth too. Triangles are batched per texture. In the software renderer, large
// textured quads are cut into a grid, so that no triangle overflows the renderer's
// texture mapping.

#include <SDL.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/display/Geometry.hpp"

namespace kovira::platform {

class ImageSource;
class Text;

/// Textures made for one renderer: images per source, texts per look and size.
class TextureCache {
  public:
    ~TextureCache() { clear(); }
    /// Drops every texture (the renderer changed or is going away).
    void clear();
    void setRenderer(SDL_Renderer* r);
    SDL_Texture* image(const ImageSource& src);
    /// A white rendering of the text at `pixelSize` in a box `boxWidthPx` wide; sets
    /// its size in pixels. Null when the text shows nothing.
    SDL_Texture* text(const Text& t, double pixelSize, double boxWidthPx, int& w, int& h);
    /// Frees text and turned-image textures not used for a while (called once per frame).
    void endFrame();

    /// A turned (or skewed) image as the software renderer draws it, kept as a texture of
    /// its own so that later frames copy it instead of rasterising it again.
    struct Turned {
        SDL_Texture* texture = nullptr;  ///< null until the same drawing came twice
        int pixels = 0;                  ///< the texture's size
        int sightings = 0;
        std::uint64_t lastUsed = 0;
    };
    /// What identifies one: the source texture, its corners relative to the whole pixel
    /// they start from (1/64 pixel steps), the texture region (millionths).
    using TurnedKey = std::pair<SDL_Texture*, std::array<std::int64_t, 12>>;
    /// The entry for that key, made empty the first time (marked used this frame).
    Turned& turned(const TurnedKey& key);
    /// Gives `entry` its texture `t` of `pixels` pixels; false (and `t` is not taken)
    /// when the turned images kept would pass their budget.
    bool keepTurned(Turned& entry, SDL_Texture* t, int pixels);
    /// Whether a texture of that many pixels would still fit in the budget.
    bool turnedFits(int pixels) const;
    /// Pixels of the turned images kept now.
    long long turnedPixels() const { return turnedPixels_; }
    /// A layer drawn at a lower resolution and kept from frame to frame: its two latest
    /// drawings, so that frames between drawings can show a mix of them.
    struct KeptLayer {
        int w = 0, h = 0;                               ///< its size in pixels
        SDL_Texture* drawings[2] = {nullptr, nullptr};  ///< render targets, premultiplied
        int latest = -1;                  ///< which holds the latest drawing; -1 before the first
        bool twoDrawn = false;            ///< whether the other holds the one before it
        bool opaque[2] = {false, false};  ///< which drawings started from the opaque background
        std::uint64_t drawnAt = 0;        ///< the picture frame of the latest drawing
        /// What is laid over the screen when not a drawing itself: with OpenGL a render
        /// target the two drawings are mixed into; in software a streaming texture of the
        /// mix with its colours divided by their alpha (the software renderer blends only so).
        SDL_Texture* shown = nullptr;
        std::vector<std::uint32_t> pixels[2];  ///< software: the drawings read back
        double shownWeight = -1;               ///< the mix `shown` holds now
        std::uint64_t drawnCount = 0;          ///< drawings made
        std::uint64_t shownCount = 0;          ///< the drawings made when `shown` was filled
        bool prepared = false;                 ///< drawn ahead of the frame, still to be laid over it
        std::uint64_t lastUsed = 0;
    };
    /// The layer kept for `id` at `w` × `h` pixels, made (or made afresh when its size
    /// changed) with its textures still to come; null without a renderer.
    KeptLayer* keptLayer(std::uint64_t id, int w, int h);
    /// The number of the picture being drawn (the platform's frame): kept layers count
    /// their frames by it, so a picture drawn twice shows them the same.
    void setPictureFrame(std::uint64_t frame) { pictureFrame_ = frame; }
    std::uint64_t pictureFrame() const { return pictureFrame_; }
    /// A render target for one of a layer's drawings; null when the renderer cannot make one.
    SDL_Texture* layerTarget(bool software, int w, int h);
    /// A group drawn into a texture of its own (Group::flatten).
    struct Flat {
        SDL_Texture* texture = nullptr;  ///< premultiplied, laid as the layers are
        int w = 0, h = 0;
        std::vector<std::uint64_t> look;  ///< the look the texture holds
        std::vector<std::uint64_t> seen;  ///< the look asked for at `seenAt`
        std::uint64_t seenAt = 0;
        bool hasSeen = false;
        std::uint64_t lastUsed = 0;
    };
    /// The entry for a group's id, made empty the first time (marked used this frame).
    Flat& flat(std::uint64_t id);
    /// Textures of flattened groups kept now.
    std::size_t flats() const;
    /// Pixels of those textures.
    long long flatPixels() const;
    /// Lets go of the texture of the group `id` (off the screen: nothing to keep it for).
    void dropFlat(std::uint64_t id);

  private:
    struct TextEntry {
        SDL_Texture* texture;
        int w, h;
        std::uint64_t lastUsed;
    };
    SDL_Renderer* renderer_ = nullptr;
    std::map<std::uint64_t, SDL_Texture*> images_;
    std::map<std::string, TextEntry> texts_;
    std::map<TurnedKey, Turned> turned_;
    long long turnedPixels_ = 0;  ///< pixels of the turned images kept
    static void destroy(KeptLayer& k);
    std::map<std::uint64_t, KeptLayer> layers_;
    std::map<std::uint64_t, Flat> flats_;
    std::uint64_t frame_ = 0;
    std::uint64_t pictureFrame_ = 0;
};

/// What one frame's drawing handed the renderer: how many calls, and how many pixels
/// they cover (overlaps counted each time), for benchmarks.
struct DrawStats {
    int geometryCalls = 0;  ///< batches of triangles
    int copies = 0;         ///< textures copied as rectangles
    int triangles = 0;
    double pixels = 0;         ///< area covered on the screen by triangles and copies
    int flatsDrawn = 0;        ///< flattened groups drawn into their textures
    int flatsKept = 0;         ///< textures of flattened groups kept after the frame
    long long flatPixels = 0;  ///< their pixels
};

class Canvas {
  public:
    /// `pixelsPerUnit`: screen pixels per content unit at the stage.
    Canvas(SDL_Renderer* renderer, TextureCache& textures, int pixelWidth, int pixelHeight,
           double pixelsPerUnit);
    ~Canvas() { finish(); }

    TextureCache& textures() { return textures_; }
    double pixelsPerUnit() const { return ppu_; }
    /// A convex outline in pixels (either winding), filled.
    void fillConvex(const std::vector<Point>& pts, Color c);
    /// A band `widthPx` wide centred on a closed convex outline.
    void strokeClosed(const std::vector<Point>& pts, double widthPx, Color c);
    /// A polyline `widthPx` wide.
    void strokeOpen(const std::vector<Point>& pts, double widthPx, Color c);
    /// A texture region (u, v as fractions) mapped onto a quadrilateral given as the
    /// corners top-left, top-right, bottom-right, bottom-left in pixels. `feather`
    /// softens the outer edges (used when the quad is rotated or skewed). Given the
    /// `outline` of what shows of the region (ImageSource::outline), a renderer that
    /// fills pixels one by one draws only that polygon; the software renderer, which
    /// copies whole rectangles, ignores it.
    void texturedQuad(SDL_Texture* tex, const Point corners[4], double u0, double v0, double u1, double v1,
                      Color c, bool feather, const std::vector<Point>* outline = nullptr);
    /// Whether turned images drawn again unchanged are copied from a texture kept for
    /// them (in the software renderer only; on by default).
    void setKeepTurned(bool on) { keepTurned_ = on; }
    /// Whether images are drawn as their outline where they have one (on by default).
    void setOutlines(bool on) { outlines_ = on; }
    /// Whether texturedQuad uses an outline it is given (not in the software renderer).
    bool drawsOutlines() const { return outlines_ && !software_; }
    /// Clips everything drawn until popClip to the inside of a convex quad (pixels).
    void pushClip(const Point corners[4]);
    void popClip();
    /// Whether a box in pixels can be seen at all (inside the screen and the clips).
    bool visible(const Bounds& pixelBox) const;
    /// The screen (or the target drawn into) in pixels.
    Bounds screen() const {
        Bounds b;
        b.add(Point{0, 0});
        b.add(Point{static_cast<double>(w_), static_cast<double>(h_)});
        return b;
    }
    /// Draws what follows, until endLayer, into a layer `resolution` (0 … 1) times as
    /// fine as the screen, which endLayer then lays over the screen scaled up: fewer
    /// pixels to fill for soft content that looks the same at a coarser grain. The
    /// drawing meant for the layer must then come in layer pixels: the screen's pixels
    /// times `resolution`. False, and nothing changes, where no layer can be made: in
    /// clips, or inside another layer. The software renderer, which cannot blend
    /// premultiplied colours, gets the layer read back and divided by its alpha.
    bool beginLayer(double resolution);
    /// What a kept layer asks of the drawing that follows beginKeptLayer.
    enum class LayerUse {
        Straight,  ///< no layer: draw straight onto the screen (no endLayer)
        Draw,      ///< draw afresh into the layer, in layer pixels, then endLayer
        Reuse,     ///< draw nothing: endLayer shows the layer kept
    };
    /// Like beginLayer, into a layer kept for `id` from frame to frame and drawn afresh
    /// only every `every`-th frame. Between drawings it shows a mix of the two latest,
    /// moving from the one before to the latest over the frames between, so that what
    /// moves in it moves a little on every frame (a drawing late) instead of in steps.
    /// `opaque`: the layer starts from the background colour (setBackground), opaque, and
    /// is laid without blending; laid first on a screen still to be cleared, it spares
    /// the clear.
    LayerUse beginKeptLayer(std::uint64_t id, double resolution, int every, bool opaque = false);
    void endLayer();
    /// While on, layers due for a drawing are drawn and mixed but not laid over the
    /// screen, which the frame's drawing then does (as if kept): a renderer that bins a
    /// whole frame at a time (Mesa's llvmpipe) pays for every change of target in the
    /// middle of a frame with storing the screen and loading it again, so the layers are
    /// drawn before the screen's frame begins.
    void setPreparing(bool on) { preparing_ = on; }
    /// What a flattened group asks of the drawing that follows beginFlat.
    enum class FlatUse {
        Straight,  ///< draw the group straight (no endFlat)
        Draw,      ///< draw its contents into its texture, in the texture's pixels, then endFlat
        Show,      ///< the texture holds it: showFlat
        Off,       ///< off the screen: nothing to draw (its texture let go)
    };
    /// Whether groups can be flattened here (not in software, which keeps turned images
    /// its own way).
    bool flattens() const { return !software_; }
    /// For the group `id` whose contents look as `look`, `w` × `h` pixels: whether its
    /// texture holds them, is to be drawn now (the look held since the drawing before),
    /// or the group is to be drawn straight (a look still changing, inside clips, a layer
    /// or another flattened group). `corners` are where the texture goes on the screen
    /// (as for showFlat).
    FlatUse beginFlat(std::uint64_t id, const std::vector<std::uint64_t>& look, int w, int h,
                      const Point corners[4]);
    void endFlat();
    /// Draws the texture of `id` onto the quad with corners top-left, top-right,
    /// bottom-right, bottom-left in pixels.
    void showFlat(std::uint64_t id, const Point corners[4]);
    bool preparing() const { return preparing_; }
    /// The screen's background colour: what opaque layers start from.
    void setBackground(Color c) { background_ = c; }
    /// Clears the screen (the renderer's current target) to the background colour before
    /// the first drawing that reaches it, unless an opaque layer covering it comes first.
    void clearScreenFirst();
    /// Sends the batched triangles, and the clear when still due.
    void finish();
    /// Sends the batched triangles to the renderer.
    void flush();
    const DrawStats& stats() const { return stats_; }

  private:
    struct V {
        double x, y;
        float r, g, b, a;
        float u, v;
    };
    struct Plane {  // signed distance n·p + c, pixels; inside is positive
        double nx, ny, c;
    };
    void triangle(const V& a, const V& b, const V& c, SDL_Texture* tex);
    /// Texels from the texture's origin to the point (u, v), plus one; 0 without a texture.
    static double texelReach(SDL_Texture* tex, double u, double v);
    /// Whether the software renderer would overflow mapping `tex` onto this triangle.
    bool tooLargeForSoftware(const V& a, const V& b, const V& c, SDL_Texture* tex) const;
    /// In software, an unclipped quad whose u runs along x and v along y is copied as
    /// one scaled (and flipped) rectangle, filtered as the texture asks; false when the
    /// quad is not such a one.
    bool copyWhole(SDL_Texture* tex, const Point q[4], double u0, double v0, double u1, double v1, Color c);
    /// In software, outside clips, a turned quad drawn the same way (up to its whole
    /// pixel position) in an earlier frame is copied from the texture kept for it; false
    /// when it has to be drawn (the first time, or too large to keep).
    bool copyTurned(SDL_Texture* tex, const Point q[4], double u0, double v0, double u1, double v1, Color c,
                    bool feather);
    /// The triangles of a textured quad (texturedQuad without the copies).
    void drawQuad(SDL_Texture* tex, const Point q[4], double u0, double v0, double u1, double v1, Color c,
                  bool feather);
    /// Cells per side of the grid a textured quad is drawn as (1 but in software).
    int gridFor(SDL_Texture* tex, const Point q[4], double u0, double v0, double u1, double v1) const;
    void emit(const V& a, const V& b, const V& c, SDL_Texture* tex);
    /// The part of a triangle's area on the screen, pixels (for the stats).
    double onScreenArea(const V& a, const V& b, const V& c) const;
    /// A convex quadrilateral a, b, c, d.
    void quad(const V& a, const V& b, const V& c, const V& d, SDL_Texture* tex);
    void ring(const std::vector<Point>& outer, float outerAlpha, const std::vector<Point>& inner,
              float innerAlpha, Color c);
    /// Before drawing onto the screen: the clear, when due and the screen is the target.
    void clearIfDue();

    SDL_Renderer* renderer_;
    TextureCache& textures_;
    int w_, h_;
    double ppu_;
    double f_ = 0.5;  // half-width of the edge ramp, pixels
    bool software_ = false;
    bool keepTurned_ = true;
    bool outlines_ = true;
    bool preparing_ = false;
    Color background_{0, 0, 0, 1};
    bool clearDue_ = false;
    SDL_Texture* screenTarget_ = nullptr;  ///< the target the clear is due on
    std::vector<Plane> planes_;
    std::vector<std::size_t> clipMarks_;
    std::vector<SDL_Vertex> batch_;
    SDL_Texture* batchTexture_ = nullptr;
    DrawStats stats_;
    struct OpenLayer {
        TextureCache::KeptLayer* kept = nullptr;
        int every = 1;
        bool drawing = false;  ///< drawn afresh this frame (into kept->drawings[kept->latest])
        bool opaque = false;   ///< what is laid covers all it covers (both drawings opaque)
        SDL_Texture* previousTarget = nullptr;
        double resolution = 1;
        int w = 0, h = 0;  ///< the screen's size in pixels
    };
    /// The texture showing the kept layer at this frame's mix; null when it cannot.
    SDL_Texture* layerPicture(TextureCache::KeptLayer& k, int every, SDL_Texture* screenTarget);
    std::optional<OpenLayer> layer_;
    struct OpenFlat {
        SDL_Texture* previousTarget = nullptr;
        int w = 0, h = 0;  ///< the screen's size in pixels
    };
    std::optional<OpenFlat> flat_;
};

/// A convex outline moved outward by `d` pixels along its vertex normals (inward when
/// negative), the winding taken from its signed area.
std::vector<Point> offsetConvex(const std::vector<Point>& pts, double d);

}  // namespace kovira::platform
