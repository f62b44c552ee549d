// What the window's renderer itself costs, whatever the game draws: frames that only
// clear and present, and frames that also blend the whole screen over with a textured
// image N times, each drawn as fast as the renderer goes (no pacing). Prints the CPU of
// the process (all its threads, the renderer's included) and the wall time per frame, so
// that a game screen's CPU can be read against the renderer's floor. With Mesa's
// software OpenGL under Xvfb it is what a screen of blending costs a core.
//
//   bench_renderer_floor [--frames N] [--size WxH] [--screens N]   (needs a display)

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Measure.hpp"

using kovira::bench::cpuMs;

int main(int argc, char** argv) {
    int frames = 240, w = 960, h = 640, screens = 2;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--frames") && i + 1 < argc)
            frames = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--size") && i + 1 < argc)
            std::sscanf(argv[++i], "%dx%d", &w, &h);
        else if (!std::strcmp(argv[i], "--screens") && i + 1 < argc)
            screens = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: bench_renderer_floor [--frames N] [--size WxH] [--screens N]\n");
            return 2;
        }
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "bench_renderer_floor: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window =
        SDL_CreateWindow("bench_renderer_floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, 0);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    if (!renderer) {
        std::fprintf(stderr, "bench_renderer_floor: %s\n", SDL_GetError());
        return 1;
    }
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer, &info);
    // A soft, half-transparent picture, a quarter of the screen's size: scaled up, as
    // the game's backgrounds and glows are.
    std::vector<Uint32> texels(static_cast<std::size_t>(w / 2) * (h / 2));
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x)
            texels[static_cast<std::size_t>(y) * (w / 2) + x] = (Uint32{128} << 24) |
                                                                (Uint32(x * 255 / (w / 2)) << 16) |
                                                                (Uint32(y * 255 / (h / 2)) << 8) | 200;
    SDL_Texture* picture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w / 2, h / 2);
    SDL_UpdateTexture(picture, nullptr, texels.data(), (w / 2) * 4);
    SDL_SetTextureBlendMode(picture, SDL_BLENDMODE_BLEND);

    std::printf("renderer: %s, %dx%d, %d frames each\n", info.name, w, h, frames);
    for (int n : {0, 1, screens}) {
        const double cpu0 = cpuMs();
        const auto wall0 = std::chrono::steady_clock::now();
        for (int f = 0; f < frames; ++f) {
            SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
            SDL_RenderClear(renderer);
            for (int i = 0; i < n; ++i) SDL_RenderCopy(renderer, picture, nullptr, nullptr);
            SDL_RenderPresent(renderer);
            SDL_PumpEvents();
        }
        const double wall =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
        const double cpu = cpuMs() - cpu0;
        std::printf(
            "clear, %d screen%s blended, present: %.2f ms CPU a frame (%.0f %% of a core at 60 fps), "
            "%.2f ms wall\n",
            n, n == 1 ? "" : "s", cpu / frames, cpu / frames * 6, wall / frames);
    }
    SDL_DestroyTexture(picture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
