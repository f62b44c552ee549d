#pragma once
// The platform's audio channels: the mixer attached to a platform and a device
// (AudioChannels::of(platform)). Headless
// platforms get the virtual device (mixed exactly as the virtual clock advances); others
// the SDL audio device, or, when the machine has no sound device, a silent device that
// keeps time, with one console message. onComplete callbacks are called at the MainThread
// stage of the frame after the sound ended, through the platform's protection.

#include <memory>

#include "platform/Platform.hpp"
#include "platform/Scoped.hpp"
#include "platform/audio/AudioDevice.hpp"
#include "platform/audio/Mixer.hpp"

namespace kovira::platform {

class AudioChannels : public Mixer {
  public:
    enum class DeviceKind { Automatic, Virtual, Sdl, Silent };

    /// Opens the device `kind` names; Automatic picks virtual for the headless back end and
    /// SDL otherwise. An SDL device that cannot open falls back to the silent one.
    explicit AudioChannels(Platform& platform, DeviceKind kind = DeviceKind::Automatic);
    ~AudioChannels();

    /// The platform's audio channels, opened (device Automatic) on first use and closed
    /// with the platform.
    static AudioChannels& of(Platform& platform) { return platform.attachment<AudioChannels>(); }

    const AudioDevice& device() const { return *device_; }
    /// The virtual device, or null with a real one.
    VirtualAudioDevice* virtualDevice() { return dynamic_cast<VirtualAudioDevice*>(device_.get()); }
    /// Milliseconds from a play call to its first sample reaching the device's output: one
    /// device buffer (the system's own mixer may add to it).
    double outputLatencyMs() const { return device_->bufferFrames() * 1000.0 / kMixRate; }

  private:
    Platform& platform_;
    Scoped completions_;
    std::unique_ptr<AudioDevice> device_;
};

}  // namespace kovira::platform
