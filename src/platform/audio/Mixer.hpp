#pragma once
// The audio channels: 32 numbered channels (1 … 32) mixed into 44,100 Hz stereo float.
//
// Every change of what is heard (a volume set, a fade, pause, resume, stop, seek, the
// master volume) reaches the output through a per-sample ramp of at most 1/220 of full
// gain a sample (5 ms from silence to full), so nothing clicks. A stopped or paused
// voice, or the old position of a seek, is faded out over those 5 ms in a short tail
// while the channel itself is free at once. The sum passes a limiter that turns loud
// passages down to 0.9 and never lets a sample past full scale.
//
// Time is counted in samples the mixer has rendered: a change made between two renders
// takes effect at the first sample of the next one. Positions, volumes and fades can
// therefore be checked to the sample when a virtual device renders exactly the samples a
// frame lasts.
//
// Threads: every operation is for the main thread; render() runs on the audio device's
// thread (or the main thread for a virtual device). A mutex keeps them apart; it is held
// for a few microseconds, never while decoding. Completion callbacks are queued by the
// render and called only from deliverCompletions() on the main thread.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/audio/Decoder.hpp"
#include "platform/audio/Stream.hpp"

namespace kovira::platform {

/// Names a loaded sound or stream; 0 (false) is no sound.
struct SoundHandle {
    std::uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
    bool operator==(const SoundHandle&) const = default;
};

/// What onComplete receives.
struct AudioCompletion {
    int channel = 0;
    SoundHandle handle;
    bool completed = false;  ///< true when the sound played to its end, false when stopped
};

/// Options of play().
struct PlayOptions {
    int channel = 0;    ///< 1 … 32, or 0 for the first free unreserved channel
    int loops = 0;      ///< extra plays after the first; -1 for ever
    double fadein = 0;  ///< ms from silence to the channel's volume
    std::function<void(const AudioCompletion&)> onComplete = nullptr;  ///< main thread, once
};

class Mixer {
  public:
    static constexpr int kChannels = 32;
    static constexpr int kRampFrames = 220;  ///< 5 ms: the fastest any gain may move from 0 to 1

    Mixer();
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    /// Where messages for the player's console go (main thread only); stdout when unset.
    void setMessageSink(std::function<void(const std::string&)> sink) { message_ = std::move(sink); }

    // --- sounds -----------------------------------------------------------------------
    /// Loads a file decoded whole (decoded once; loading the same unchanged file again
    /// shares the samples). Gives no sound, with a console message, when the file is
    /// missing or cannot be decoded.
    SoundHandle loadSound(const std::string& path);
    /// Opens a file to be decoded as it plays (a worker decodes ahead; this returns once
    /// its first block is ready). A stream plays on one channel at a time. No sound, with
    /// a message, when it cannot be opened.
    SoundHandle loadStream(const std::string& path);
    /// Stops every channel playing it and releases it; false for no such sound.
    bool dispose(SoundHandle h);
    /// Length in ms (at 44,100 Hz); 0 for no such sound.
    double getDuration(SoundHandle h) const;
    /// Length in frames at 44,100 Hz; 0 for no such sound.
    std::int64_t durationFrames(SoundHandle h) const;
    bool isStream(SoundHandle h) const;

    // --- playing ----------------------------------------------------------------------
    /// Plays a sound; gives the channel it plays on, or 0 when it could not (no sound, no
    /// free channel, or a stream already playing). A busy channel asked for by number is
    /// stopped first (its onComplete gets completed false).
    int play(SoundHandle h, PlayOptions options = {});
    /// Stops one channel, or every channel for 0; gives the number of channels stopped.
    int stop(int channel = 0);
    /// Pauses one channel, or every playing channel for 0; gives the number paused.
    int pause(int channel = 0);
    /// Resumes one paused channel, or every paused channel for 0; gives the number resumed.
    int resume(int channel = 0);
    /// Moves a channel to `ms` into its sound; false when the channel is idle.
    bool seek(double ms, int channel);
    /// Moves every channel playing `h` to `ms`; a sound not playing starts there next
    /// time it is played. False for no such sound.
    bool seek(double ms, SoundHandle h);
    /// Position of the sound on a channel in ms (frames played / 44.1); 0 when idle.
    double getPosition(int channel) const;
    /// Position in frames of the channel's sound; 0 when idle.
    std::int64_t positionFrames(int channel) const;

    // --- volume -----------------------------------------------------------------------
    /// Sets a channel's volume (0 … 1), or the master volume for channel 0; ends a fade.
    void setVolume(double v, int channel = 0);
    /// A channel's volume now (mid-fade: the value reached), or the master volume for 0.
    double getVolume(int channel = 0) const;
    void setMasterVolume(double v) { setVolume(v, 0); }
    double getMasterVolume() const { return getVolume(0); }
    /// Moves a channel's volume to `to` over `ms` (linear, per sample); every channel for 0.
    void fade(int channel, double ms, double to);
    /// Fades a channel (every active channel for 0) to silence over `ms`, then stops it.
    void fadeOut(int channel, double ms);
    /// The player's gains (0 … 1) on top of every volume: `music` for the reserved
    /// channels, `effects` for the others. Volumes as the game sees them are unchanged.
    void setPlayerGains(double music, double effects);
    /// Lowers the reserved (music) channels to `gain` (0 … 1) on top of their volumes and
    /// the player's gains, moving there linearly over `ms` (never faster than the 5 ms
    /// ramp); 1 lifts it again. Volumes as the game sees them are unchanged, so a caller
    /// that sets the music's volume every frame does not undo it.
    void setMusicDuck(double gain, double ms);
    /// The gain the music duck is at or moving to.
    double musicDuck() const;

    // --- channels ---------------------------------------------------------------------
    /// Playing or paused.
    bool isChannelActive(int channel) const;
    bool isChannelPlaying(int channel) const;
    bool isChannelPaused(int channel) const;
    /// Keeps channels 1 … n for callers that name them; gives n.
    int reserveChannels(int n);
    int reservedChannels() const { return reserved_; }
    /// The first idle unreserved channel from `startingAt` on; 0 when there is none.
    int findFreeChannel(int startingAt = 1) const;
    int activeChannels() const;

    // --- the device side --------------------------------------------------------------
    /// Mixes `frames` stereo frames into `out` (2 * frames floats, overwritten).
    void render(float* out, int frames);
    /// Set by a virtual device: the render waits for a stream's decoder instead of
    /// playing silence, so a headless run never depends on the worker's speed.
    void setWaitForStreams(bool wait) { waitForStreams_ = wait; }
    /// Samples rendered so far.
    std::int64_t renderedFrames() const;
    /// Times a stream had no decoded data when the device asked (silence was played).
    std::int64_t underruns() const;
    /// Where the device's render calls spent their time since the mixer opened: the whole
    /// of the calls, the part of it spent waiting for a stream's decoder (a virtual device
    /// only) and how many times the render waited.
    struct RenderTimes {
        double renderMs = 0;
        double waitMs = 0;
        std::int64_t waits = 0;
    };
    RenderTimes renderTimes() const;
    /// Calls the queued onComplete callbacks (main thread); `guard` wraps each call.
    void deliverCompletions(const std::function<void(const std::function<void()>&)>& guard);

  private:
    struct Sound;
    struct Voice {
        std::int64_t pos = 0;        // frame in the sound
        int loopsLeft = 0;           // -1: for ever
        std::uint64_t blockSeq = 0;  // streams: the block being read
        int blockOffset = 0;
    };
    struct Fade {
        double from = 0, to = 0;
        std::int64_t total = 0, done = 0;
        bool stopAtEnd = false;
    };
    enum class State { Idle, Playing, Paused };
    struct Channel {
        State state = State::Idle;
        SoundHandle handle;
        std::shared_ptr<const std::vector<float>> pcm;
        std::shared_ptr<Stream> stream;
        std::int64_t frames = 0;
        Voice voice;
        double volume = 1;  // the channel's volume as the game sees it
        std::optional<Fade> fade;
        float gainVol = 1;   // the ramped gain that follows `volume`
        float gainGate = 1;  // 0 … 1: ramps in after resume and seek
        std::function<void(const AudioCompletion&)> onComplete;
        std::array<float, 2 * kRampFrames> tail{};  // pre-faded samples of a cut voice
        int tailLen = 0, tailPos = 0;
    };
    struct Sound {
        std::string path;
        std::shared_ptr<const std::vector<float>> pcm;
        std::shared_ptr<Stream> stream;
        std::int64_t startPos = 0;  // where the next play starts (a seek while idle)
        int playingOn = 0;          // streams: the channel reading it
        Voice streamReader;         // streams: where the ring is read next
    };
    struct Pending {
        std::function<void(const AudioCompletion&)> fn;
        AudioCompletion event;
        std::shared_ptr<const std::vector<float>> pcm;  // released on the main thread
        std::shared_ptr<Stream> stream;
    };
    struct CacheEntry {
        std::weak_ptr<const std::vector<float>> pcm;
        std::int64_t stamp = 0;
    };

    void say(const std::string& text) const;
    Channel& at(int channel);
    const Channel& at(int channel) const;
    void checkChannel(int channel, bool allowZero) const;
    // Under lock_:
    void stopLocked(int ch, bool completed);
    void makeTail(Channel& c);
    void finishLocked(int ch, bool completed);
    int readVoice(Channel& c, Voice& v, float* out, int frames, bool consume, bool& ended);
    void renderChannel(int ch, float* out, int frames);
    /// The master gain, the limiter and the soft clip over a mixed piece, in place.
    void limit(float* out, int frames);
    void advanceIdleFade(Channel& c, int frames);
    double channelVolumeLocked(const Channel& c) const;
    void seekLocked(int ch, std::int64_t frame);

    mutable std::mutex lock_;
    std::array<Channel, kChannels + 1> channels_;  // [0] unused: channels count from 1
    std::unordered_map<std::uint64_t, Sound> sounds_;
    std::unordered_map<std::string, CacheEntry> cache_;
    std::uint64_t nextHandle_ = 1;
    int reserved_ = 0;
    double musicGain_ = 1, effectsGain_ = 1;
    double duck_ = 1, duckTarget_ = 1, duckStep_ = 0;  // the music duck, its aim and its move a frame
    float playerGainLocked(int ch) const {
        return static_cast<float>(ch <= reserved_ ? musicGain_ * duck_ : effectsGain_);
    }
    double master_ = 1;
    float gainMaster_ = 1;
    double limiterGain_ = 1;  // the limiter's envelope (double: it creeps back to 1 in steps of 1e-4 × the
                              // gap): 1 until the sum passes 0.9
    std::int64_t rendered_ = 0;
    std::int64_t underruns_ = 0;
    std::int64_t renderNs_ = 0, waitNs_ = 0, waits_ = 0;
    bool waitForStreams_ = false;
    std::vector<Pending> pending_;  // filled by render, emptied by deliverCompletions
    std::vector<float> scratch_;
    std::function<void(const std::string&)> message_;
    std::unique_ptr<StreamWorker> worker_;  // started with the first stream
};

}  // namespace kovira::platform
