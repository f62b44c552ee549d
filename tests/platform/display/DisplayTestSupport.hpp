#pragma once
// Helpers for display tests: a headless platform whose screen maps content units to
// pixels one to one (or at a chosen size), and pixel probes of what was drawn.

#include <SDL.h>
#include <SDL_image.h>

#include <memory>
#include <string>

#include "platform/HeadlessBackend.hpp"
#include "platform/display/DisplaySystem.hpp"

namespace kovira::platform::testing {

struct Rgba {
    int r, g, b, a;
};

/// A portrait platform `pw` × `ph` pixels showing 320 × 480 content units.
inline std::unique_ptr<Platform> makeScreen(int pw = 320, int ph = 480) {
    DeviceProfile d = desktopProfile();
    d.pixelWidth = pw;
    d.pixelHeight = ph;
    d.language = "en";
    return makeHeadlessPlatform(d, ContentSettings{320, 480, 60, 44100});
}

/// The pixel at (x, y) of an RGBA32 surface; black outside.
inline Rgba pixelAt(SDL_Surface* s, int x, int y) {
    if (!s || x < 0 || y < 0 || x >= s->w || y >= s->h) return {0, 0, 0, 0};
    auto* row = static_cast<const Uint8*>(s->pixels) + y * s->pitch;
    const Uint8* p = row + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

/// Runs one frame and reads the screen back.
inline SurfacePtr drawAndRead(Platform& p) {
    p.runFrame();
    return DisplaySystem::of(p).readPixels();
}

/// Writes a small opaque test image of one colour into the build directory.
inline std::string writeTestImage(const std::string& name, int w, int h, Uint8 r, Uint8 g, Uint8 b) {
    std::string path = std::string(KOVIRA_BINARY_DIR) + "/" + name;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, r, g, b, 255));
    IMG_SavePNG(s, path.c_str());
    SDL_FreeSurface(s);
    return path;
}

}  // namespace kovira::platform::testing
