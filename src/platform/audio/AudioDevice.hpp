#pragma once
// Where the mixer's output goes. Three devices, one contract: each asks the mixer for
// exactly as many samples as time has passed, so positions and fades follow the clock.
//   - VirtualAudioDevice: headless; renders 44,100 / 60 = 735 samples at the Draw stage of
//     every frame, as many as the virtual clock advances (kept in the capture on request).
//   - SdlAudioDevice: the SDL2 audio device, float32 stereo at 44,100 Hz, rendered on
//     SDL's audio thread.
//   - SilentAudioDevice: no sound device; a thread renders in real time into nothing, so
//     the game's timing is the same as with sound.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Platform.hpp"
#include "platform/Scoped.hpp"
#include "platform/audio/Mixer.hpp"

namespace kovira::platform {

class AudioDevice {
  public:
    virtual ~AudioDevice() = default;
    /// "virtual", "sdl" or "silent".
    virtual const char* name() const = 0;
    /// Samples the device holds between the mixer and the ear (its buffer), in frames.
    virtual int bufferFrames() const = 0;
};

class VirtualAudioDevice : public AudioDevice {
  public:
    /// Hooks the platform's Draw stage; the mixer's clock starts at the platform's now.
    VirtualAudioDevice(Platform& platform, Mixer& mixer);
    ~VirtualAudioDevice() override;
    const char* name() const override { return "virtual"; }
    int bufferFrames() const override { return 0; }

    /// Starts keeping every rendered sample (stereo, interleaved); clears what was kept.
    void startCapture();
    void stopCapture() { capturing_ = false; }
    const std::vector<float>& captured() const { return captured_; }

  private:
    void renderFrame();
    Platform& platform_;
    Mixer& mixer_;
    Scoped hook_;
    std::int64_t startFrame_;  // the platform clock in samples when the device opened
    bool capturing_ = false;
    std::vector<float> captured_;
    std::vector<float> buffer_;
};

class SdlAudioDevice : public AudioDevice {
  public:
    static constexpr int kBufferFrames = 512;  ///< 11.6 ms at 44,100 Hz

    /// Opens the default output; null with `error` set when there is none.
    static std::unique_ptr<SdlAudioDevice> open(Mixer& mixer, std::string& error);
    ~SdlAudioDevice() override;
    const char* name() const override { return "sdl"; }
    int bufferFrames() const override { return frames_; }

  private:
    SdlAudioDevice() = default;
    std::uint32_t id_ = 0;
    int frames_ = kBufferFrames;
};

class SilentAudioDevice : public AudioDevice {
  public:
    explicit SilentAudioDevice(Mixer& mixer);
    ~SilentAudioDevice() override;
    const char* name() const override { return "silent"; }
    int bufferFrames() const override { return 0; }

  private:
    void run();
    Mixer& mixer_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace kovira::platform
