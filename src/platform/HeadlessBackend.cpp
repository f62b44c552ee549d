/*
 * Runs the platform without a window. Each frame lets in-flight downloads settle, both before
 * input is polled and at the end of the frame, and then sets the clock from the frame number, so
 * game time follows the frames counted and not real time. Drawing goes to a software renderer
 * built on first request, sized by the side that polling keeps up to date until then.
 */
#include "platform/HeadlessBackend.hpp"

#include <SDL.h>

#include <algorithm>
#include <utility>

#include "platform/Downloads.hpp"

namespace kovira::platform {

void HeadlessBackend::pollEvents(Platform& p) {
    setOffscreenSide(std::max(p.device().pixelWidth, p.device().pixelHeight));
    // Downloads asked for between frames (by a test or a script) are answered before
    // this frame hands replies back, like those asked for during the last frame.
    settleDownloads(p);
    if (input_) input_(p);
}

void HeadlessBackend::settleDownloads(Platform& p) {
    if (downloadWait_.count() <= 0) return;
    if (auto* downloads = p.startedDownloads()) {
        if (!downloads->settle(downloadWait_))
            p.console().notice("WARNING: a download was not answered within " +
                               std::to_string(downloadWait_.count()) + " ms and counts as failed");
    }
}

void HeadlessBackend::finishFrame(Platform& p) {
    settleDownloads(p);
    // Computed from the frame number rather than summed, so no rounding error builds up: after
    // frame 59 it reads 60 frame lengths.
    clock_ = static_cast<double>(p.frame() + 1) * p.frameMs();
}

std::pair<int, int> HeadlessBackend::screenPixels(const Platform& p) const { return shownDevicePixels(p); }

HeadlessBackend::~HeadlessBackend() {
    // The renderer draws into the surface, so it must go first.
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (surface_) SDL_FreeSurface(surface_);
}

SDL_Renderer* HeadlessBackend::renderer() const {
    if (renderer_ || side_ <= 0) return renderer_;
    surface_ = SDL_CreateRGBSurfaceWithFormat(0, side_, side_, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface_) return nullptr;
    renderer_ = SDL_CreateSoftwareRenderer(surface_);
    return renderer_;
}

std::unique_ptr<Platform> makeHeadlessPlatform(DeviceProfile device, ContentSettings content) {
    auto backend = std::make_unique<HeadlessBackend>();
    backend->setOffscreenSide(std::max(device.pixelWidth, device.pixelHeight));
    return std::make_unique<Platform>(std::move(backend), std::move(device), content);
}

}  // namespace kovira::platform
