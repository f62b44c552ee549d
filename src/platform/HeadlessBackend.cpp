#include "platform/HeadlessBackend.hpp"

#include <utility>

namespace kovira::platform {

void HeadlessBackend::pollEvents(Platform& p) {
    if (input_) input_(p);
}

void HeadlessBackend::finishFrame(Platform& p) { clock_ = static_cast<double>(p.frame() + 1) * p.frameMs(); }

std::pair<int, int> HeadlessBackend::screenPixels(const Platform& p) const {
    int a = p.device().pixelWidth, b = p.device().pixelHeight;
    bool landscape = p.contentWidth() > p.contentHeight();
    if ((a > b) != landscape) std::swap(a, b);
    return {a, b};
}

std::unique_ptr<Platform> makeHeadlessPlatform(DeviceProfile device, ContentSettings content) {
    return std::make_unique<Platform>(std::make_unique<HeadlessBackend>(), std::move(device), content);
}

}  // namespace kovira::platform
