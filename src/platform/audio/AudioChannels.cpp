/*
 * Joins the mixer to one output device, chosen in the constructor, which pulls samples from it. A
 * frame hook passes finished sounds' callbacks through the platform's protection, so that they run
 * at the MainThread stage.
 */
#include "platform/audio/AudioChannels.hpp"

#include "platform/HeadlessBackend.hpp"

namespace kovira::platform {

AudioChannels::AudioChannels(Platform& platform, DeviceKind kind) : platform_(platform) {
    setMessageSink([&platform](const std::string& text) { platform.console().notice(text); });
    completions_ = platform_.onFrameStage(FrameStage::MainThread, [this] {
        deliverCompletions(
            [this](const std::function<void()>& call) { platform_.protect("audio onComplete", call); });
    });
    // Automatic is settled first, so the branches below see a concrete kind.
    if (kind == DeviceKind::Automatic)
        kind = dynamic_cast<HeadlessBackend*>(&platform.backend()) ? DeviceKind::Virtual : DeviceKind::Sdl;
    if (kind == DeviceKind::Virtual) {
        device_ = std::make_unique<VirtualAudioDevice>(platform, *this);
        return;
    }
    if (kind == DeviceKind::Sdl) {
        std::string error;
        device_ = SdlAudioDevice::open(*this, error);
        if (device_) return;
        platform.console().notice("audio: no sound device (" + error + "); the game runs silently");
    }
    // Reached for Silent and after a failed SDL open, so device_ is never null once construction
    // ends.
    device_ = std::make_unique<SilentAudioDevice>(*this);
}

AudioChannels::~AudioChannels() {
    device_.reset();  // no render may run once the mixer starts to go
}

}  // namespace kovira::platform
