#include "platform/audio/AudioDevice.hpp"

#include <SDL.h>
#include <dlfcn.h>

#include <chrono>
#include <cmath>

namespace kovira::platform {

// --- virtual ------------------------------------------------------------------------------

VirtualAudioDevice::VirtualAudioDevice(Platform& platform, Mixer& mixer)
    : platform_(platform), mixer_(mixer), startFrame_(std::llround(platform.now() * kMixRate / 1000.0)) {
    mixer_.setWaitForStreams(true);
    hook_ = platform_.onFrameStage(FrameStage::Draw, [this] { renderFrame(); });
}

VirtualAudioDevice::~VirtualAudioDevice() = default;

void VirtualAudioDevice::startCapture() {
    captured_.clear();
    capturing_ = true;
}

void VirtualAudioDevice::renderFrame() {
    // The samples from now up to the next frame's time: 735 a frame at 60 frames a second.
    std::int64_t until =
        std::llround((platform_.now() + platform_.frameMs()) * kMixRate / 1000.0) - startFrame_;
    std::int64_t n = until - mixer_.renderedFrames();
    if (n <= 0) return;
    buffer_.resize(static_cast<std::size_t>(2 * n));
    mixer_.render(buffer_.data(), static_cast<int>(n));
    if (capturing_) captured_.insert(captured_.end(), buffer_.begin(), buffer_.end());
}

// --- SDL ----------------------------------------------------------------------------------

namespace {

extern "C" void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

// Without a sound card ALSA prints a screen of its own errors on stderr before SDL gives
// up; the game reports the failure in one line instead. SDL loads ALSA at run time, so
// the handler is set on the same library through dlopen (nothing happens without ALSA).
void silenceAlsa() {
    static bool done = false;
    if (done) return;
    done = true;
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (!alsa) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(quietAlsa);
}

void sdlCallback(void* user, Uint8* stream, int len) {
    static_cast<Mixer*>(user)->render(reinterpret_cast<float*>(stream),
                                      len / static_cast<int>(2 * sizeof(float)));
}
}  // namespace

std::unique_ptr<SdlAudioDevice> SdlAudioDevice::open(Mixer& mixer, std::string& error) {
    silenceAlsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return nullptr;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = kMixRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = kBufferFrames;
    want.callback = sdlCallback;
    want.userdata = &mixer;
    // No changes allowed: SDL converts if the hardware wants another format.
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id == 0) {
        error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    std::unique_ptr<SdlAudioDevice> d(new SdlAudioDevice());
    d->id_ = id;
    d->frames_ = have.samples;
    SDL_PauseAudioDevice(id, 0);
    return d;
}

SdlAudioDevice::~SdlAudioDevice() {
    SDL_CloseAudioDevice(id_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// --- silent -------------------------------------------------------------------------------

SilentAudioDevice::SilentAudioDevice(Mixer& mixer) : mixer_(mixer), thread_([this] { run(); }) {}

SilentAudioDevice::~SilentAudioDevice() {
    stop_ = true;
    thread_.join();
}

void SilentAudioDevice::run() {
    using clock = std::chrono::steady_clock;
    auto start = clock::now();
    std::int64_t base = mixer_.renderedFrames();
    std::vector<float> sink(2 * 1024);
    while (!stop_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        double elapsed = std::chrono::duration<double>(clock::now() - start).count();
        std::int64_t due = static_cast<std::int64_t>(elapsed * kMixRate) + base - mixer_.renderedFrames();
        while (due > 0 && !stop_) {
            int n = static_cast<int>(std::min<std::int64_t>(due, 1024));
            mixer_.render(sink.data(), n);
            due -= n;
        }
    }
}

}  // namespace kovira::platform
