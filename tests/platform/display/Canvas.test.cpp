// The canvas on SDL's software renderer, with the largest art: a 4096 × 2048 texture
// mapped onto quads about as large as a tablet's screen.

#include "platform/display/Canvas.hpp"

#include <SDL_image.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/display/Image.hpp"

namespace kovira::platform {
namespace {

constexpr int kScreen = 2048;

struct SoftwareScreen {
    SoftwareScreen() {
        target = SDL_CreateRGBSurfaceWithFormat(0, kScreen, kScreen, 32, SDL_PIXELFORMAT_RGBA32);
        renderer = SDL_CreateSoftwareRenderer(target);
        textures.setRenderer(renderer);
        // Blue, with green texels from u = 0.9 on: the far end of the sheet, where the
        // texel coordinates are largest.
        SDL_Surface* sheet = SDL_CreateRGBSurfaceWithFormat(0, 4096, 2048, 32, SDL_PIXELFORMAT_RGBA32);
        SDL_FillRect(sheet, nullptr, SDL_MapRGBA(sheet->format, 0, 0, 255, 255));
        SDL_Rect far{3686, 0, 410, 2048};
        SDL_FillRect(sheet, &far, SDL_MapRGBA(sheet->format, 0, 255, 0, 255));
        texture = SDL_CreateTextureFromSurface(renderer, sheet);
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
        SDL_FreeSurface(sheet);
    }
    ~SoftwareScreen() {
        SDL_DestroyTexture(texture);
        SDL_DestroyRenderer(renderer);
        SDL_FreeSurface(target);
    }
    void clear() {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
    }
    SDL_Color pixel(double x, double y) const {
        const auto* p = static_cast<const Uint8*>(target->pixels) + static_cast<int>(y) * target->pitch +
                        static_cast<int>(x) * 4;
        return SDL_Color{p[0], p[1], p[2], p[3]};
    }
    SDL_Surface* target = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    TextureCache textures;
};

TEST(Canvas, LargeQuadsFromTheFarEndOfALargeTextureDrawWholeInSoftware) {
    struct Case {
        const char* name;
        double degrees;    // the quad's turn on the screen
        bool feather;      // turned quads are feathered
        bool turnedFrame;  // corners given one round on, as for a frame stored turned
        bool clipped;      // inside a clip (no whole-rectangle copy)
    };
    const Case cases[] = {
        {"upright", 0, false, false, false},
        {"upright, clipped", 0, false, false, true},
        {"a frame stored turned", 0, false, true, false},
        {"turned 30 degrees", 30, true, false, false},
        {"turned 30 degrees, clipped", 30, true, false, true},
    };
    SoftwareScreen screen;
    const double cx = kScreen / 2.0, cy = kScreen / 2.0, half = 700;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screen.clear();
        {
            Canvas canvas(screen.renderer, screen.textures, kScreen, kScreen, 1);
            const double a = c.degrees * 3.14159265358979323846 / 180;
            auto corner = [&](double x, double y) {
                return Point{cx + x * std::cos(a) - y * std::sin(a), cy + x * std::sin(a) + y * std::cos(a)};
            };
            Point q[4] = {corner(-half, -half), corner(half, -half), corner(half, half), corner(-half, half)};
            if (c.turnedFrame) {
                const Point turned[4] = {q[3], q[0], q[1], q[2]};
                std::copy(turned, turned + 4, q);
            }
            if (c.clipped) {
                const Point clip[4] = {{0, 0}, {kScreen, 0}, {kScreen, kScreen}, {0, kScreen}};
                canvas.pushClip(clip);
            }
            canvas.texturedQuad(screen.texture, q, 0.9, 0.0, 1.0, 1.0, Color{}, c.feather);
            if (c.clipped) canvas.popClip();
        }  // the canvas flushes its batch when it goes
        SDL_RenderPresent(screen.renderer);

        // Green all across the middle of the quad, with no seam of background in it.
        int off = 0;
        for (double d = -half * 0.8; d <= half * 0.8; d += 1) {
            for (const auto& [x, y] : {std::pair{cx + d, cy}, std::pair{cx, cy + d}}) {
                const SDL_Color p = screen.pixel(x, y);
                if (!(p.g > 200 && p.b < 60)) ++off;
            }
        }
        EXPECT_EQ(off, 0) << "pixels of the quad's middle lines that are not its texture's green";
        const SDL_Color outside = screen.pixel(40, 40);
        EXPECT_EQ(outside.g + outside.b, 0) << "drawn outside the quad";
    }
}

TEST(Canvas, ATurnedImageDrawnAgainIsCopiedAsItWasDrawn) {
    // A 64 × 64 texture of a soft disc with a hard-edged square inside, so both smooth
    // and sharp edges are compared; drawn turned and tinted at a fractional position.
    SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, 256, 256, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(target);
    TextureCache textures;
    textures.setRenderer(renderer);
    SDL_Surface* art = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_RGBA32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const double r = std::hypot(x - 31.5, y - 31.5);
            const auto a = static_cast<Uint8>(255 * std::clamp(30.0 - r, 0.0, 1.0));
            const bool square = x >= 20 && x < 44 && y >= 20 && y < 44;
            static_cast<Uint32*>(art->pixels)[y * art->pitch / 4 + x] =
                SDL_MapRGBA(art->format, square ? 255 : 40, 200, square ? 0 : 255, square ? 255 : a);
        }
    SDL_Texture* tex = SDL_CreateTextureFromSurface(renderer, art);
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    SDL_FreeSurface(art);

    const double a = 0.5, cx = 120.3, cy = 131.7, half = 70;
    auto corner = [&](double x, double y) {
        return Point{cx + x * std::cos(a) - y * std::sin(a), cy + x * std::sin(a) + y * std::cos(a)};
    };
    const Point q[4] = {corner(-half, -half), corner(half, -half), corner(half, half), corner(-half, half)};
    const Color tint{1, 0.6f, 0.8f, 0.7f};
    auto frame = [&] {
        SDL_SetRenderDrawColor(renderer, 30, 10, 60, 255);
        SDL_RenderClear(renderer);
        {
            Canvas canvas(renderer, textures, 256, 256, 1);
            canvas.texturedQuad(tex, q, 0, 0, 1, 1, tint, true);
        }
        textures.endFrame();
        std::vector<Uint8> pixels(static_cast<const Uint8*>(target->pixels),
                                  static_cast<const Uint8*>(target->pixels) + target->pitch * target->h);
        return pixels;
    };
    const auto drawn = frame();  // the first time: triangles
    EXPECT_EQ(textures.turnedPixels(), 0);
    const auto copied = frame();  // the second: kept, then copied
    EXPECT_GT(textures.turnedPixels(), 140 * 140) << "the second drawing was kept";
    const auto again = frame();  // and copied from then on
    int differ = 0, covered = 0, largest = 0;
    for (std::size_t i = 0; i < drawn.size(); i += 4) {
        int m = 0;
        for (int c = 0; c < 3; ++c) m = std::max(m, std::abs(drawn[i + c] - copied[i + c]));
        largest = std::max(largest, m);
        differ += m > 16;
        covered += drawn[i] != 30 || drawn[i + 1] != 10 || drawn[i + 2] != 60;
    }
    EXPECT_GT(covered, 8000) << "the quad was drawn";
    EXPECT_LE(differ, covered / 100) << "pixels that moved by more than 16 of 255 (largest " << largest
                                     << ")";
    EXPECT_EQ(copied, again) << "later copies are the same";

    SDL_DestroyTexture(tex);
    textures.clear();
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(target);
}

TEST(Canvas, AFilesPixelsLiveInItsTextureAndAreReadAgainForAnotherRenderer) {
    // A 16 × 8 picture: opaque red on the left half, clear on the right, one faint
    // column between; saved as a PNG and loaded as the game loads its sheets.
    const auto path = std::filesystem::temp_directory_path() /
                      ("kovira_canvas_reload_" + std::to_string(::getpid()) + ".png");
    SDL_Surface* art = SDL_CreateRGBSurfaceWithFormat(0, 16, 8, 32, SDL_PIXELFORMAT_RGBA32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            static_cast<Uint32*>(art->pixels)[y * art->pitch / 4 + x] = SDL_MapRGBA(art->format, 255, 0, 0,
                                                                                    x < 8    ? 255
                                                                                    : x == 8 ? 5
                                                                                             : 0);
    ASSERT_EQ(IMG_SavePNG(art, path.c_str()), 0) << IMG_GetError();
    const ImageSource kept("kept", SDL_DuplicateSurface(art));
    SDL_FreeSurface(art);
    const ImageSource file(path.string(), IMG_Load(path.c_str()), true);
    ASSERT_TRUE(file.valid());

    // Drawn through a renderer and read back: the left half red, the right half clear.
    auto drawn = [&](TextureCache& textures, SDL_Renderer* renderer, SDL_Surface* target) {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_Texture* t = textures.image(file);
        if (!t) return std::string("no texture");
        SDL_RenderCopy(renderer, t, nullptr, nullptr);
        SDL_RenderPresent(renderer);
        std::string rows;
        for (int x : {2, 13}) {
            Uint8 r, g, b, a;
            SDL_GetRGBA(static_cast<Uint32*>(target->pixels)[4 * target->pitch / 4 + x], target->format, &r,
                        &g, &b, &a);
            rows += std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + " ";
        }
        return rows;
    };
    auto screen = [] { return SDL_CreateRGBSurfaceWithFormat(0, 16, 8, 32, SDL_PIXELFORMAT_RGBA32); };
    SDL_Surface* first = screen();
    SDL_Renderer* one = SDL_CreateSoftwareRenderer(first);
    TextureCache oneTextures;
    oneTextures.setRenderer(one);
    EXPECT_EQ(drawn(oneTextures, one, first), "255,0,0 0,0,0 ");
    // A second renderer gets the same picture: the pixels given back to the file after
    // the first texture are read from it again.
    SDL_Surface* second = screen();
    SDL_Renderer* two = SDL_CreateSoftwareRenderer(second);
    TextureCache twoTextures;
    twoTextures.setRenderer(two);
    EXPECT_EQ(drawn(twoTextures, two, second), "255,0,0 0,0,0 ");
    // The outlines, worked out after the pixels went, are those of the picture kept whole.
    for (const auto& [x, w] : {std::pair{0, 16}, std::pair{4, 12}, std::pair{8, 8}}) {
        const auto* a = file.outline(x, 0, w, 8);
        const auto* b = kept.outline(x, 0, w, 8);
        ASSERT_EQ(a == nullptr, b == nullptr) << "region from " << x;
        if (!a) continue;
        EXPECT_EQ(a->showsAtEdge, b->showsAtEdge) << "region from " << x;
        ASSERT_EQ(a->points.size(), b->points.size()) << "region from " << x;
        for (std::size_t i = 0; i < a->points.size(); ++i) {
            EXPECT_DOUBLE_EQ(a->points[i].x, b->points[i].x);
            EXPECT_DOUBLE_EQ(a->points[i].y, b->points[i].y);
        }
    }
    // With the file gone, a third renderer gets no texture, and nothing breaks.
    std::filesystem::remove(path);
    SDL_Surface* third = screen();
    SDL_Renderer* three = SDL_CreateSoftwareRenderer(third);
    TextureCache threeTextures;
    threeTextures.setRenderer(three);
    EXPECT_EQ(drawn(threeTextures, three, third), "no texture");
    for (auto [r, s] : {std::pair{one, first}, std::pair{two, second}, std::pair{three, third}}) {
        SDL_DestroyRenderer(r);
        SDL_FreeSurface(s);
    }
}

}  // namespace
}  // namespace kovira::platform
