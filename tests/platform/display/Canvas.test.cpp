// The canvas on SDL's software renderer, with the largest art: a 4096 × 2048 texture
// mapped onto quads about as large as a tablet's screen.

#include "platform/display/Canvas.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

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

}  // namespace
}  // namespace kovira::platform
