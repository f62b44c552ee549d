#pragma once
// No window: a virtual clock that advances exactly 1000/60 ms per frame, so a whole
// run is repeatable to the frame and runs as fast as the machine allows.

#include <chrono>
#include <functional>

#include "platform/Platform.hpp"

struct SDL_Surface;

namespace kovira::platform {

class HeadlessBackend : public Backend {
  public:
    HeadlessBackend() = default;
    ~HeadlessBackend() override;
    HeadlessBackend(const HeadlessBackend&) = delete;
    HeadlessBackend& operator=(const HeadlessBackend&) = delete;
    const char* name() const override { return "headless"; }
    double clockMs() const override { return clock_; }
    void pollEvents(Platform& p) override;
    /// Ends the frame (and starts the next) only when no download is in flight (waiting real time, at most
    /// the download wait; past that the downloads fail), then advances the clock.
    void finishFrame(Platform& p) override;
    std::pair<int, int> screenPixels(const Platform& p) const override;
    /// A software renderer on an offscreen surface, made on first call once a frame has
    /// told the back end its device; it needs no video driver. The surface is square, as
    /// large as the longer screen side, so the screen can turn between portrait and
    /// landscape without a new renderer; drawing uses its top-left screenPixels() part.
    SDL_Renderer* renderer() const override;
    /// Sets the side of the offscreen surface in pixels (makeHeadlessPlatform and every
    /// frame set it from the device profile).
    void setOffscreenSide(int side) {
        if (!renderer_) side_ = side;
    }
    /// The offscreen surface (null before the first renderer() call).
    SDL_Surface* surface() const { return surface_; }

    /// The real time a frame waits for in-flight downloads (default 5000 ms). 0: frames
    /// do not wait, replies arrive whenever they are done, as on a device (for tests
    /// that hold a reply open across frames, as a slow network does).
    void setDownloadWait(std::chrono::milliseconds wait) { downloadWait_ = wait; }

    /// Called at every Input stage (the runner's script feeds events through it).
    void setInputSource(std::function<void(Platform&)> source) { input_ = std::move(source); }

  private:
    void settleDownloads(Platform& p);
    double clock_ = 0;
    std::chrono::milliseconds downloadWait_{5000};
    std::function<void(Platform&)> input_;
    int side_ = 0;
    mutable SDL_Surface* surface_ = nullptr;
    mutable SDL_Renderer* renderer_ = nullptr;
};

/// A platform with the headless back end, for tests and the headless runner.
std::unique_ptr<Platform> makeHeadlessPlatform(DeviceProfile device = desktopProfile(),
                                               ContentSettings content = {});

}  // namespace kovira::platform
