#pragma once
// No window: a virtual clock that advances exactly 1000/60 ms per frame, so a whole
// run is repeatable to the frame and runs as fast as the machine allows.

#include <functional>

#include "platform/Platform.hpp"

namespace kovira::platform {

class HeadlessBackend : public Backend {
public:
    const char* name() const override { return "headless"; }
    double clockMs() const override { return clock_; }
    void pollEvents(Platform& p) override;
    void finishFrame(Platform& p) override;
    std::pair<int, int> screenPixels(const Platform& p) const override;

    /// Called at every Input stage (the runner's script feeds events through it).
    void setInputSource(std::function<void(Platform&)> source) { input_ = std::move(source); }

private:
    double clock_ = 0;
    std::function<void(Platform&)> input_;
};

/// A platform with the headless back end, for tests and the headless runner.
std::unique_ptr<Platform> makeHeadlessPlatform(DeviceProfile device = desktopProfile(), ContentSettings content = {});

}  // namespace kovira::platform
