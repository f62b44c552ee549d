// Drawing on an OpenGL renderer (SDL's offscreen video driver, no display needed):
// images drawn as their outline and soft groups drawn into a coarser layer look as they
// do drawn whole and straight. Skipped where no OpenGL renderer can be made, and in the
// sanitizer build: the OpenGL driver's own allocations, never freed before it is
// unloaded, are not ours to check.

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/display/Canvas.hpp"
#include "platform/display/DisplayObject.hpp"
#include "platform/display/Image.hpp"
#include "support/TestRuntime.hpp"

namespace kovira::platform {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr int kW = 480, kH = 320;
constexpr double kPi = 3.14159265358979323846;

class OpenGlDrawing : public ::testing::Test {
  protected:
    void SetUp() override {
        if (kSanitized) GTEST_SKIP() << "the OpenGL driver is not checked by the sanitizers";
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << SDL_GetError();
        videoStarted_ = true;
        const char* driver = SDL_GetCurrentVideoDriver();
        if (!driver || std::string(driver) != "offscreen")
            GTEST_SKIP() << "video already started on " << driver;
        window_ = SDL_CreateWindow("test", 0, 0, kW, kH, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window_) GTEST_SKIP() << SDL_GetError();
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
        SDL_RendererInfo info{};
        if (!renderer_ || SDL_GetRendererInfo(renderer_, &info) != 0 || (info.flags & SDL_RENDERER_SOFTWARE))
            GTEST_SKIP() << "no OpenGL renderer: " << SDL_GetError();
        textures_.setRenderer(renderer_);
        target_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, kW, kH);
        ASSERT_TRUE(target_) << SDL_GetError();
    }
    void TearDown() override {
        textures_.clear();
        if (target_) SDL_DestroyTexture(target_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        if (videoStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_SetHint(SDL_HINT_VIDEODRIVER, nullptr);
    }

    /// Draws `paint` onto a dark grey screen and reads it back (RGBA bytes).
    template <typename Paint>
    std::vector<Uint8> draw(Paint&& paint, DrawStats* stats = nullptr) {
        SDL_SetRenderTarget(renderer_, target_);
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(renderer_, 40, 40, 48, 255);
        SDL_RenderClear(renderer_);
        {
            Canvas canvas(renderer_, textures_, kW, kH, 1);
            paint(canvas);
            canvas.flush();
            if (stats) *stats = canvas.stats();
        }
        std::vector<Uint8> pixels(kW * kH * 4);
        SDL_Rect all{0, 0, kW, kH};
        EXPECT_EQ(SDL_RenderReadPixels(renderer_, &all, SDL_PIXELFORMAT_RGBA32, pixels.data(), kW * 4), 0)
            << SDL_GetError();
        textures_.endFrame();
        return pixels;
    }

    /// Draws `paint` with the canvas clearing the screen to the same dark grey itself
    /// (before the first drawing, unless an opaque layer takes its place), over a screen
    /// left red by an earlier frame, and reads it back.
    template <typename Paint>
    std::vector<Uint8> drawClearing(Paint&& paint, DrawStats* stats = nullptr) {
        SDL_SetRenderTarget(renderer_, target_);
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(renderer_, 255, 0, 0, 255);
        SDL_RenderClear(renderer_);
        {
            Canvas canvas(renderer_, textures_, kW, kH, 1);
            canvas.setBackground(kGrey);
            canvas.clearScreenFirst();
            paint(canvas);
            canvas.finish();
            if (stats) *stats = canvas.stats();
        }
        std::vector<Uint8> pixels(kW * kH * 4);
        SDL_Rect all{0, 0, kW, kH};
        EXPECT_EQ(SDL_RenderReadPixels(renderer_, &all, SDL_PIXELFORMAT_RGBA32, pixels.data(), kW * 4), 0)
            << SDL_GetError();
        textures_.endFrame();
        return pixels;
    }
    static constexpr Color kGrey{40 / 255.0f, 40 / 255.0f, 48 / 255.0f, 1};

    struct Difference {
        int max = 0;
        double mean = 0;
    };
    static Difference compare(const std::vector<Uint8>& a, const std::vector<Uint8>& b) {
        Difference d;
        double sum = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            const int delta = std::abs(int{a[i]} - int{b[i]});
            d.max = std::max(d.max, delta);
            sum += delta;
        }
        d.mean = sum / static_cast<double>(a.size());
        return d;
    }

    bool videoStarted_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* target_ = nullptr;
    TextureCache textures_;
};

/// Every frame of the game's sheet at @2, turned and upright, as its outline and whole.
TEST_F(OpenGlDrawing, AnImageDrawnAsItsOutlineLooksAsItDoesWhole) {
    const auto dir = kovira::test::resourceDir() / "img";
    const auto sheetInfo = nlohmann::json::parse(std::ifstream(dir / "spritesGlobal@2.json"));
    auto source =
        std::make_shared<const ImageSource>("sheet", IMG_Load((dir / "spritesGlobal@2.png").c_str()));
    ASSERT_GT(source->pixelWidth(), 0);
    int outlined = 0;
    for (const auto& f : sheetInfo["frames"]) {
        const auto& rect = f["textureRect"];
        SheetFrame frame;
        frame.x = rect["x"];
        frame.y = rect["y"];
        frame.width = rect["width"];
        frame.height = rect["height"];
        frame.rotated = f["textureRotated"];
        const int storedW = frame.rotated ? frame.height : frame.width;
        const int storedH = frame.rotated ? frame.width : frame.height;
        const auto* outline = source->outline(frame.x, frame.y, storedW, storedH);
        if (!outline) continue;
        ++outlined;
        ASSERT_LE(outline->points.size(), 8u) << f["name"];
        // Whatever the outline leaves out is clear: it never takes in less than shows.
        for (double degrees : {0.0, 30.0, -115.0}) {
            SCOPED_TRACE(f["name"].template get<std::string>() + " turned " + std::to_string(degrees));
            // As large as fits the screen when turned.
            const double k = std::min(1.5, 280.0 / std::hypot(frame.width, frame.height));
            Image image(source, frame, frame.width * k, frame.height * k);
            image.fill = {0.4f, 0.9f, 1.0f, 0.8f};
            const double a = degrees * kPi / 180;
            const Affine toPixels = Affine::translate(kW / 2.0, kH / 2.0) *
                                    Affine{std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 0, 0} *
                                    Affine::translate(-frame.width * k / 2, -frame.height * k / 2);
            const auto asOutline = draw([&](Canvas& c) { image.draw(c, toPixels, 1); });
            const auto whole = draw([&](Canvas& c) {
                c.setOutlines(false);
                image.draw(c, toPixels, 1);
            });
            const Difference d = compare(asOutline, whole);
            // A faint edge (at most 8 of 255) drawn hard instead of feathered.
            EXPECT_LE(d.max, 8);
            EXPECT_LT(d.mean, 0.05);
        }
    }
    EXPECT_GT(outlined, 10);  // most of the art has a clear border
}

TEST(ImageOutline, OutlinesOfTheArtItsEdgesAndNothing) {
    // A 40 × 30 image: an opaque 10 × 6 patch at 8, 20; an opaque column along the right
    // edge from y 0; the rest clear.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 40, 30, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(s, nullptr, 0);
    SDL_Rect patch{8, 20, 10, 6};
    SDL_FillRect(s, &patch, SDL_MapRGBA(s->format, 255, 255, 255, 255));
    SDL_Rect column{39, 0, 1, 30};
    SDL_FillRect(s, &column, SDL_MapRGBA(s->format, 255, 255, 255, 255));
    ImageSource source("patch", s);

    // Inside the region 0, 10 … 30, 30 (clear along all its edges): the patch's box, a
    // texel wider all round, 7 … 19 across and 19 … 27 down.
    const auto* outline = source.outline(0, 10, 30, 20);
    ASSERT_TRUE(outline);
    EXPECT_FALSE(outline->showsAtEdge);
    ASSERT_EQ(outline->points.size(), 4u);
    double xMin = 1e9, xMax = -1e9, yMin = 1e9, yMax = -1e9;
    for (Point p : outline->points) {
        xMin = std::min(xMin, p.x * 30);
        xMax = std::max(xMax, p.x * 30);
        yMin = std::min(yMin, p.y * 20 + 10);
        yMax = std::max(yMax, p.y * 20 + 10);
    }
    EXPECT_DOUBLE_EQ(xMin, 7);
    EXPECT_DOUBLE_EQ(xMax, 19);
    EXPECT_DOUBLE_EQ(yMin, 19);
    EXPECT_DOUBLE_EQ(yMax, 27);
    // The whole image: the column shows along its edge; the outline takes in the patch
    // and the column, a box from 7 across with its two left corners cut off.
    const auto* edge = source.outline(0, 0, 40, 30);
    ASSERT_TRUE(edge);
    EXPECT_TRUE(edge->showsAtEdge);
    EXPECT_EQ(edge->points.size(), 6u);
    // A clear region shows nothing at all.
    ASSERT_TRUE(source.outline(20, 0, 10, 10));
    EXPECT_TRUE(source.outline(20, 0, 10, 10)->points.empty());
    // An opaque one has no outline worth drawing.
    EXPECT_EQ(source.outline(8, 20, 10, 6), nullptr);
    // Asked again, the same answer (worked out once).
    EXPECT_EQ(source.outline(0, 10, 30, 20), outline);
}

TEST(ImageSpots, SeparateSpotsGetABoxEachAndLittleElseDoes) {
    // A 40 × 40 image: two 2 × 2 dots at 4, 4 and 30, 30; two dots meeting at a corner
    // (20, 4 and 22, 6); the rest clear.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 40, 40, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(s, nullptr, 0);
    for (SDL_Rect dot :
         {SDL_Rect{4, 4, 2, 2}, SDL_Rect{30, 30, 2, 2}, SDL_Rect{20, 4, 2, 2}, SDL_Rect{22, 6, 2, 2}})
        SDL_FillRect(s, &dot, SDL_MapRGBA(s->format, 255, 255, 255, 40));
    ImageSource source("dots", s);
    const auto* spots = source.spots(0, 0, 40, 40);
    ASSERT_TRUE(spots);
    std::vector<std::array<double, 4>> boxes;
    for (const Bounds& b : *spots) boxes.push_back({b.xMin * 40, b.yMin * 40, b.xMax * 40, b.yMax * 40});
    std::sort(boxes.begin(), boxes.end());
    // Each a texel wider all round; the two meeting dots one box.
    const std::vector<std::array<double, 4>> expected{{3, 3, 7, 7}, {19, 3, 25, 9}, {29, 29, 33, 33}};
    EXPECT_EQ(boxes, expected);
    // A region cut through a dot keeps its boxes inside itself.
    const auto* cut = source.spots(5, 0, 35, 40);
    ASSERT_TRUE(cut);
    for (const Bounds& b : *cut) EXPECT_GE(b.xMin, 0);
    // None where nothing shows, or where a spot covers a quarter of the region or more.
    EXPECT_EQ(source.spots(8, 10, 10, 10), nullptr);
    EXPECT_EQ(source.spots(2, 2, 8, 8), nullptr);
}

TEST_F(OpenGlDrawing, ADotGridDrawnSpotBySpotLooksAsItDoesWhole) {
    const auto dir = kovira::test::resourceDir() / "img";
    auto source = std::make_shared<const ImageSource>("dots", IMG_Load((dir / "dotPattern.png").c_str()));
    ASSERT_GT(source->pixelWidth(), 0);
    ASSERT_TRUE(source->spots(0, 0, source->pixelWidth(), source->pixelHeight()));
    // Tiles of 128 pixels from -40, -40, as the title lays them, the grid beyond the screen.
    const SheetFrame whole{0, 0, source->pixelWidth(), source->pixelHeight(), {}, {}, {}, {}, false};
    Image tile(source, whole, 128, 128);
    auto tiles = [&](const std::function<void(Canvas&, const Affine&)>& one) {
        return [&, one](Canvas& c) {
            for (int i = 0; i < 5; ++i)
                for (int j = 0; j < 4; ++j) one(c, Affine::translate(-40 + 128.0 * i, -40 + 128.0 * j));
        };
    };
    DrawStats wholeStats, spotStats;
    const auto drawnWhole =
        draw(tiles([&](Canvas& c, const Affine& at) {
                 const Point q[4] = {at.apply(Point{0, 0}), at.apply(Point{128, 0}),
                                     at.apply(Point{128, 128}), at.apply(Point{0, 128})};
                 c.texturedQuad(c.textures().image(*source), q, 0, 0, 1, 1, tile.fill, false);
             }),
             &wholeStats);
    const auto drawnInSpots =
        draw(tiles([&](Canvas& c, const Affine& at) { tile.draw(c, at, 1); }), &spotStats);
    EXPECT_LE(compare(drawnWhole, drawnInSpots).max, 1);
    EXPECT_LT(spotStats.pixels, wholeStats.pixels / 10);
}

/// A soft blob 64 texels wide, white, most opaque at its centre.
std::shared_ptr<const ImageSource> blob() {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_RGBA32);
    auto* px = static_cast<Uint8*>(s->pixels);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const double r = std::hypot(x - 31.5, y - 31.5) / 32;
            Uint8* p = px + y * s->pitch + x * 4;
            p[0] = p[1] = p[2] = 255;
            p[3] = static_cast<Uint8>(
                std::lround(std::clamp(1 - r, 0.0, 1.0) * std::clamp(1 - r, 0.0, 1.0) * 120));
        }
    return std::make_shared<const ImageSource>("blob", s);
}

/// Twelve tinted blobs, turned and scaled up to four times, as the title's clouds are.
GroupRef clouds(const std::shared_ptr<const ImageSource>& source) {
    auto group = std::make_shared<Group>();
    for (int i = 0; i < 12; ++i) {
        auto cloud = std::make_shared<Image>(source, SheetFrame{0, 0, 64, 64, {}, {}, {}, {}, false}, 64, 64);
        cloud->x = 40 + 37 * i;
        cloud->y = 60 + (i * 53) % 200;
        cloud->rotation = 17.0 * i;
        cloud->xScale = cloud->yScale = 1 + (i % 4);
        cloud->alpha = 0.1 + 0.1 * (i % 3);
        cloud->fill = {0.3f, 0.7f, 1.0f, 1.0f};
        group->insert(cloud);
    }
    return group;
}

TEST_F(OpenGlDrawing, ASoftGroupInACoarserLayerLooksAsItDoesDrawnStraight) {
    auto source = blob();
    auto group = clouds(source);
    DrawStats straightStats, layeredStats;
    const auto straight = draw([&](Canvas& c) { group->draw(c, Affine{}, 1); }, &straightStats);
    group->layerResolution = 0.25;
    const auto layered = draw([&](Canvas& c) { group->draw(c, Affine{}, 1); }, &layeredStats);
    EXPECT_EQ(straightStats.copies, 0);
    EXPECT_EQ(layeredStats.copies, 1);  // the layer laid over the screen
    // A sixteenth of the blending, and one pass over the screen to lay the layer on it.
    EXPECT_LT(layeredStats.pixels - kW * kH, straightStats.pixels / 8);
    const Difference d = compare(straight, layered);
    EXPECT_LT(d.mean, 0.5);
    EXPECT_LE(d.max, 6);
    // The colours add up as drawing straight does: no darker fringe, no brighter core.
    double sumStraight = 0, sumLayered = 0;
    for (std::size_t i = 0; i < straight.size(); ++i) {
        sumStraight += straight[i];
        sumLayered += layered[i];
    }
    EXPECT_NEAR(sumLayered / sumStraight, 1.0, 0.003);

    // Inside a clip the group is drawn straight: the same picture as before.
    const Point clip[4] = {{0, 0}, {kW, 0}, {kW, kH}, {0, kH}};
    DrawStats clippedStats;
    const auto clipped = draw(
        [&](Canvas& c) {
            c.pushClip(clip);
            group->draw(c, Affine{}, 1);
            c.popClip();
        },
        &clippedStats);
    EXPECT_EQ(clippedStats.copies, 0);
    EXPECT_LE(compare(straight, clipped).max, 1);
}

// A layer started from the opaque background takes the place of the screen's clear: laid
// first it looks as the clear layer over the cleared screen; whatever was drawn under it
// is hidden; drawn over it, things show as over the clear layer; with nothing drawn the
// clear still comes.
TEST_F(OpenGlDrawing, AnOpaqueLayerTakesThePlaceOfTheScreensClear) {
    auto source = blob();
    auto group = clouds(source);
    group->layerResolution = 0.25;
    const std::vector<Point> box{{100, 100}, {180, 100}, {180, 150}, {100, 150}};
    const Color yellow{1, 1, 0, 0.8f};
    auto boxOver = [&](Canvas& c) { c.fillConvex(box, yellow); };
    const auto clearLayer = draw([&](Canvas& c) { group->draw(c, Affine{}, 1); });
    const auto clearLayerThenBox = draw([&](Canvas& c) {
        group->draw(c, Affine{}, 1);
        boxOver(c);
    });
    const auto onlyClear = draw([](Canvas&) {});
    group->layerOpaque = true;
    struct Case {
        const char* name;
        std::function<void(Canvas&)> paint;
        const std::vector<Uint8>& expected;
        int copies;
    };
    const Case cases[] = {
        {"the layer alone", [&](Canvas& c) { group->draw(c, Affine{}, 1); }, clearLayer, 1},
        {"a box under the layer",
         [&](Canvas& c) {
             boxOver(c);
             group->draw(c, Affine{}, 1);
         },
         clearLayer, 1},
        {"a box over the layer",
         [&](Canvas& c) {
             group->draw(c, Affine{}, 1);
             boxOver(c);
         },
         clearLayerThenBox, 1},
        {"nothing drawn", [](Canvas&) {}, onlyClear, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        DrawStats stats;
        const auto picture = drawClearing(k.paint, &stats);
        EXPECT_EQ(stats.copies, k.copies);
        // The layer mixes the background in at its own grain: a rounding apart.
        const Difference d = compare(picture, k.expected);
        EXPECT_LE(d.max, 2);
        EXPECT_LT(d.mean, 0.2);
    }
}

/// A white bar 88 × 24 texels with a soft edge, in a clear border of 4.
std::shared_ptr<const ImageSource> bar() {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 96, 32, 32, SDL_PIXELFORMAT_RGBA32);
    auto* px = static_cast<Uint8*>(s->pixels);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 96; ++x) {
            const double inside = std::min({x - 3.5, 91.5 - x, y - 3.5, 27.5 - y}) / 2;
            Uint8* p = px + y * s->pitch + x * 4;
            p[0] = p[1] = p[2] = 255;
            p[3] = static_cast<Uint8>(std::lround(std::clamp(inside, 0.0, 1.0) * 255));
        }
    return std::make_shared<const ImageSource>("bar", s);
}

/// A panel as the game's are: a dark plate, a tinted light over it and a faint gloss,
/// all three the same bar, overlapping.
GroupRef panel(const std::shared_ptr<const ImageSource>& source) {
    auto group = std::make_shared<Group>();
    const Color fills[3] = {{0.1f, 0.1f, 0.1f, 1}, {0.2f, 0.9f, 0.3f, 1}, {1, 1, 1, 1}};
    const double alphas[3] = {1, 0.8, 0.3};
    for (int i = 0; i < 3; ++i) {
        auto part = std::make_shared<Image>(source, SheetFrame{0, 0, 96, 32, {}, {}, {}, {}, false}, 96, 32);
        part->fill = fills[i];
        part->alpha = alphas[i];
        part->yScale = i == 2 ? 0.5 : 1;
        group->insert(part);
    }
    return group;
}

// A flattened group is drawn straight at first, into its texture once it looked the same
// for two frames, then as that one texture, turned and scaled as the group is: as it
// looks drawn straight. A change of look is drawn straight again at once, and flattened
// anew once it holds.
TEST_F(OpenGlDrawing, AFlattenedGroupLooksAsItDoesDrawnStraight) {
    auto source = bar();
    auto group = panel(source);
    const Affine place = Affine::translate(240.3, 160.6) * Affine::rotate(-33) * Affine::scale(2.5, 2.5);
    auto straightOf = [&](std::uint64_t frame) {
        group->flatten = false;
        textures_.setPictureFrame(frame);
        DrawStats stats;
        auto picture = draw([&](Canvas& c) { group->draw(c, place, 1); }, &stats);
        group->flatten = true;
        return std::pair{picture, stats};
    };
    auto [straight, straightStats] = straightOf(1);
    ASSERT_GT(straightStats.triangles, 2);
    enum Use { Straight, Made, Shown };  // Made: drawn into its texture, then shown
    struct Step {
        std::uint64_t frame;
        Use use;
        const char* change;
    };
    const Step steps[] = {{10, Straight, ""},      {11, Made, ""},          {12, Shown, ""},
                          {13, Straight, "tint"},  {14, Made, ""},          {15, Shown, ""},
                          {16, Straight, "gloss"}, {17, Straight, "gloss"}, {18, Made, ""}};
    for (const Step& step : steps) {
        SCOPED_TRACE("frame " + std::to_string(step.frame));
        if (std::string(step.change) == "tint") group->child(2)->fill = {0.9f, 0.2f, 0.6f, 1};
        if (std::string(step.change) == "gloss") group->child(3)->alpha += 0.1;
        if (*step.change) std::tie(straight, straightStats) = straightOf(step.frame - 1);
        textures_.setPictureFrame(step.frame);
        DrawStats stats;
        const auto picture = draw([&](Canvas& c) { group->draw(c, place, 1); }, &stats);
        if (step.use == Shown) {
            // One quad, over less than the three parts' area.
            EXPECT_EQ(stats.triangles, 2);
            EXPECT_LT(stats.pixels, 0.7 * straightStats.pixels);
        }
        if (step.use == Straight) {
            EXPECT_EQ(stats.triangles, straightStats.triangles);
            EXPECT_LE(compare(picture, straight).max, 1);
        } else {
            // Turned from its texture, the panel is filtered once more than drawn straight.
            const Difference d = compare(picture, straight);
            EXPECT_LT(d.mean, 0.1);
            EXPECT_LE(d.max, 16);
        }
    }
    EXPECT_EQ(textures_.flats(), 1u);
    // Inside a clip it is drawn straight.
    const Point clip[4] = {{0, 0}, {kW, 0}, {kW, kH}, {0, kH}};
    textures_.setPictureFrame(19);
    DrawStats clipped;
    const auto inClip = draw(
        [&](Canvas& c) {
            c.pushClip(clip);
            group->draw(c, place, 1);
            c.popClip();
        },
        &clipped);
    EXPECT_GT(clipped.triangles, 2);
    EXPECT_LE(compare(inClip, straight).max, 1);
}

// A flattened group keeps a texture only for what shows of it: wholly on the screen, one
// of its whole size, turned with it as it moves; partly off it, one of the part that
// shows, drawn anew once it moves; wholly off it, none, and nothing is drawn. Each looks as
// the group drawn straight. Once it is no longer drawn, its texture goes with the frame.
TEST_F(OpenGlDrawing, AFlattenedGroupKeepsATextureOfWhatShowsOfIt) {
    auto source = bar();
    constexpr long long kWhole = (240 + 4) * (80 + 4);  // the panel's pixels with the margins
    struct Case {
        const char* name;
        double x;  // the panel's centre; it is 240 × 80 pixels, the screen 480 wide
        bool kept;
        bool whole;  // the texture holds the whole panel
    };
    const Case cases[] = {
        {"inside", 240, true, true}, {"partly off", 520, true, false}, {"off", 700, false, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto group = panel(source);
        group->flatten = true;
        const auto twin = panel(source);  // the same, drawn straight
        Affine place = Affine::translate(k.x, 100) * Affine::scale(2.5, 2.5);
        auto straightAt = [&](std::uint64_t frame) {
            textures_.setPictureFrame(frame);
            DrawStats stats;
            auto picture = draw([&](Canvas& c) { twin->draw(c, place, 1); }, &stats);
            return std::pair{picture, stats};
        };
        auto [straight, straightStats] = straightAt(1);
        for (std::uint64_t frame = 2; frame <= 4; ++frame) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            textures_.setPictureFrame(frame);
            DrawStats stats;
            const auto picture = draw([&](Canvas& c) { group->draw(c, place, 1); }, &stats);
            const bool flat = k.kept && frame >= 3;
            EXPECT_EQ(textures_.flats(), flat ? 1u : 0u);
            if (flat && k.whole) {
                EXPECT_EQ(textures_.flatPixels(), kWhole);
            }
            if (flat && !k.whole) {
                EXPECT_GT(textures_.flatPixels(), 0);
                EXPECT_LT(textures_.flatPixels(), kWhole / 2);
            }
            if (flat && frame == 4) {
                EXPECT_EQ(stats.triangles, 2);
            }
            if (!flat) {
                EXPECT_EQ(stats.triangles, straightStats.triangles);
            }
            EXPECT_LE(compare(picture, straight).max, flat ? 16 : 1);
        }
        if (k.kept) {
            // Moved by a pixel: turned from its texture when it holds the whole group,
            // drawn straight when it holds only what showed.
            place = Affine::translate(1, 0) * place;
            textures_.setPictureFrame(5);
            DrawStats stats;
            const auto moved = draw([&](Canvas& c) { group->draw(c, place, 1); }, &stats);
            std::tie(straight, straightStats) = straightAt(6);
            EXPECT_EQ(stats.triangles, k.whole ? 2 : straightStats.triangles);
            EXPECT_LE(compare(moved, straight).max, k.whole ? 16 : 1);
        }
        // No longer drawn, the group lets go of its texture with the frame.
        draw([&](Canvas& c) { c.flush(); });
        EXPECT_EQ(textures_.flats(), 0u);
        EXPECT_EQ(textures_.flatPixels(), 0);
    }
}

/// The brightness-weighted centre of what differs from the dark grey screen, x in pixels.
double centreX(const std::vector<Uint8>& px) {
    double sum = 0, weighted = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const Uint8* p = &px[(static_cast<std::size_t>(y) * kW + x) * 4];
            const double lift = std::abs(p[0] - 40) + std::abs(p[1] - 40) + std::abs(p[2] - 48);
            sum += lift;
            weighted += lift * x;
        }
    return sum > 0 ? weighted / sum : 0;
}

/// Clouds drifting `step` pixels a frame in a layer drawn every `every` frames:
/// `picture(group, frame, dx, stats)` draws a group shifted by dx at that picture frame.
/// They must move on every frame, a drawing late: as the same clouds drawn afresh every
/// frame show them `every` - 1 frames before (not standing still and then jumping). The
/// frames between drawings hand the renderer nothing but the layer, and a picture drawn
/// twice in one frame comes out the same.
template <typename Picture>
void checkDriftingKeptLayer(int every, double step, Picture&& picture) {
    SCOPED_TRACE("drawn every " + std::to_string(every) + " frames");
    auto kept = clouds(blob()), fresh = clouds(blob());
    kept->layerResolution = fresh->layerResolution = 0.25;
    kept->layerEvery = every;
    std::vector<Uint8> last;
    const int frames = 4 * every + 1;
    for (int frame = 1; frame <= frames; ++frame) {
        DrawStats stats;
        last = picture(*kept, frame, step * frame, &stats);
        if ((frame - 1) % every == 0) {
            EXPECT_GT(stats.triangles, 0) << "frame " << frame << " draws the clouds afresh";
        } else {
            EXPECT_EQ(stats.triangles, 0) << "frame " << frame << " shows the layer kept";
            EXPECT_EQ(stats.copies, 1);
        }
        if (frame <= every) continue;  // from the first mix of two drawings on
        const auto before = picture(*fresh, frame, step * (frame - (every - 1)), nullptr);
        EXPECT_NEAR(centreX(last), centreX(before), step / 8) << "frame " << frame;
    }
    EXPECT_EQ(picture(*kept, frames, step * frames, nullptr), last);
}

TEST_F(OpenGlDrawing, AKeptLayerDrawnEveryFewFramesMovesOnEveryFrame) {
    for (int every : {2, 3})
        checkDriftingKeptLayer(every, 2, [&](const Group& group, int frame, double dx, DrawStats* stats) {
            textures_.setPictureFrame(static_cast<std::uint64_t>(100 * every + frame));
            return draw([&](Canvas& c) { group.draw(c, Affine::translate(dx, 0), 1); }, stats);
        });
}

TEST_F(OpenGlDrawing, ALayerDrawnAheadOfTheFrameShowsAsOneDrawnInIt) {
    auto group = clouds(blob());
    group->layerResolution = 0.25;
    textures_.setPictureFrame(1);
    const auto inFrame = draw([&](Canvas& c) { group->draw(c, Affine{}, 1); });
    textures_.setPictureFrame(2);
    DrawStats stats;
    const auto ahead = draw(
        [&](Canvas& c) {
            Canvas layers(renderer_, textures_, kW, kH, 1);
            layers.setPreparing(true);
            group->prepareLayers(layers, Affine{}, 1);
            EXPECT_EQ(layers.stats().copies, 0);  // nothing laid over the screen yet
            group->draw(c, Affine{}, 1);
        },
        &stats);
    EXPECT_EQ(stats.triangles, 0);  // the frame only lays the layer over the screen
    EXPECT_EQ(stats.copies, 1);
    EXPECT_EQ(ahead, inFrame);
}

/// SDL's software renderer on a surface of the test's size.
struct SoftwareRenderTarget {
    SoftwareRenderTarget() {
        screen = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_RGBA32);
        renderer = SDL_CreateSoftwareRenderer(screen);
        textures.setRenderer(renderer);
    }
    ~SoftwareRenderTarget() {
        textures.clear();
        SDL_DestroyRenderer(renderer);
        SDL_FreeSurface(screen);
    }
    /// With `canvasClears`, the screen is left red and the canvas clears it to the grey.
    template <typename Paint>
    std::vector<Uint8> draw(Paint&& paint, DrawStats* stats = nullptr, bool canvasClears = false) {
        if (canvasClears)
            SDL_SetRenderDrawColor(renderer, 255, 0, 0, 255);
        else
            SDL_SetRenderDrawColor(renderer, 40, 40, 48, 255);
        SDL_RenderClear(renderer);
        {
            Canvas canvas(renderer, textures, kW, kH, 1);
            canvas.setKeepTurned(false);
            if (canvasClears) {
                canvas.setBackground({40 / 255.0f, 40 / 255.0f, 48 / 255.0f, 1});
                canvas.clearScreenFirst();
            }
            paint(canvas);
            canvas.finish();
            if (stats) *stats = canvas.stats();
        }
        textures.endFrame();
        std::vector<Uint8> px(static_cast<std::size_t>(kW) * kH * 4);
        for (int y = 0; y < kH; ++y)
            std::memcpy(&px[static_cast<std::size_t>(y) * kW * 4],
                        static_cast<const Uint8*>(screen->pixels) + y * screen->pitch, kW * 4);
        return px;
    }
    SDL_Surface* screen;
    SDL_Renderer* renderer;
    TextureCache textures;
};

TEST(SoftwareDrawing, ASoftGroupInACoarserLayerLooksInSoftwareAsItDoesDrawnStraight) {
    SoftwareRenderTarget sw;
    auto group = clouds(blob());
    DrawStats straightStats, layeredStats;
    const auto straight = sw.draw([&](Canvas& c) { group->draw(c, Affine{}, 1); }, &straightStats);
    group->layerResolution = 0.25;
    const auto layered = sw.draw([&](Canvas& c) { group->draw(c, Affine{}, 1); }, &layeredStats);
    EXPECT_EQ(layeredStats.copies, straightStats.copies + 1);  // the layer laid over the screen
    EXPECT_LT(layeredStats.pixels - kW * kH, straightStats.pixels / 8);
    double sumStraight = 0, sumLayered = 0, diff = 0;
    int most = 0;
    for (std::size_t i = 0; i < straight.size(); ++i) {
        sumStraight += straight[i];
        sumLayered += layered[i];
        diff += std::abs(straight[i] - layered[i]);
        most = std::max(most, std::abs(straight[i] - layered[i]));
    }
    EXPECT_LT(diff / straight.size(), 0.5);
    EXPECT_LE(most, 8);
    // Read back and divided by its alpha, the layer adds up as drawing straight does.
    EXPECT_NEAR(sumLayered / sumStraight, 1.0, 0.003);
}

TEST(SoftwareDrawing, AnOpaqueLayerTakesThePlaceOfTheScreensClear) {
    SoftwareRenderTarget sw;
    auto group = clouds(blob());
    group->layerResolution = 0.25;
    DrawStats clearStats, stats;
    const auto clearLayer = sw.draw([&](Canvas& c) { group->draw(c, Affine{}, 1); }, &clearStats);
    group->layerOpaque = true;
    const auto opaque = sw.draw([&](Canvas& c) { group->draw(c, Affine{}, 1); }, &stats, true);
    EXPECT_EQ(stats.copies, clearStats.copies);
    int most = 0;
    double diff = 0;
    for (std::size_t i = 0; i < opaque.size(); ++i) {
        most = std::max(most, std::abs(opaque[i] - clearLayer[i]));
        diff += std::abs(opaque[i] - clearLayer[i]);
    }
    // No red left, nothing else changed beyond the rounding of colours divided by alpha.
    EXPECT_LE(most, 4);
    EXPECT_LT(diff / static_cast<double>(opaque.size()), 0.5);
}

TEST(SoftwareDrawing, AKeptLayerDrawnEveryFewFramesMovesOnEveryFrame) {
    SoftwareRenderTarget sw;
    // The software renderer puts the layer's copies on its whole pixels: steps of two.
    for (int every : {2, 3})
        checkDriftingKeptLayer(every, 8, [&](const Group& group, int frame, double dx, DrawStats* stats) {
            sw.textures.setPictureFrame(static_cast<std::uint64_t>(100 * every + frame));
            return sw.draw([&](Canvas& c) { group.draw(c, Affine::translate(dx, 0), 1); }, stats);
        });
}

}  // namespace
}  // namespace kovira::platform
