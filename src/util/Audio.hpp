#pragma once
// The game's sound: background music that cross-fades between the two reserved
// channels 1 and 2, effects that honour the player's effects setting and can lower
// ("duck") the music while they play, and the ducking itself. Everything else of the
// platform's audio channels (pause, resume, stop, fades, volume, seek …) stays
// reachable through the same module: typed through channels(), and by name as function
// values for callers that pass option records.
//
// Settings come from the data store: `music` (music plays when on), `sfx` (effects play
// only when it is exactly true), `volume` (the music volume, 1 at load; ducking writes
// it) and `musicPath` (the last music file asked for).
//
// Paths are relative to the resource directory ("music/exposure.mp3") unless absolute
// (a download in the temporary directory).

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio/AudioChannels.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
class Data;
}  // namespace kovira::core

namespace kovira::util {

/// A sound loaded whole or opened as a stream, as a value (`_C.BUTTON_SFX`). A sound
/// that could not be loaded holds no handle; playing it plays nothing.
class Sound : public Object {
  public:
    Sound(platform::SoundHandle handle, std::string path, bool stream)
        : handle_(handle), path_(std::move(path)), stream_(stream) {}
    std::string typeName() const override { return "sound"; }

    platform::SoundHandle handle() const { return handle_; }
    /// The file as it was asked for.
    const std::string& path() const { return path_; }
    bool isStream() const { return stream_; }
    /// `path`, `stream` and `loaded` as fields.
    Value get(const std::string& key) const override;

  private:
    platform::SoundHandle handle_;
    std::string path_;
    bool stream_;
};

class Audio : public Object {
  public:
    static constexpr int kFirstMusicChannel = 1;
    static constexpr int kMusicChannels = 2;      ///< channels 1 and 2 carry the music
    static constexpr double kCrossFadeMs = 500;   ///< each way
    static constexpr double kPlayingAbove = 0.1;  ///< a channel this loud still plays its music
    static constexpr double kDuckVolume = 0.3;
    static constexpr double kDuckDownMs = 500;
    static constexpr double kDuckStartMs = 250;  ///< a ducked effect starts this late
    static constexpr double kDuckUpMs = 750;     ///< back to full after the effect
    /// A voice line spoken over a run (the track's name, "fling", "excellent") lowers the
    /// music to this gain at once, on top of its volume, for as long as it speaks …
    static constexpr double kVoiceDuck = 0.55;
    static constexpr double kVoiceReleaseMs = 300;  ///< … and lets it back up over this long

    /// Reserves channels 1 and 2 for the music; the current background channel is 1.
    explicit Audio(core::Runtime& rt);
    ~Audio() override;
    Audio(const Audio&) = delete;
    Audio& operator=(const Audio&) = delete;
    std::string typeName() const override { return "Audio"; }

    /// Starts a music file (default: the stored `musicPath`, which the path given
    /// replaces) on the other reserved channel, fading it in over 500 ms from silence to
    /// the stored `volume` while the current channel fades out over 500 ms. Options:
    /// `loops` (default −1, for ever) and `onComplete` (called with the completion record
    /// when the music ends or is stopped). Gives false when that music is already playing
    /// on the current channel above volume 0.1, otherwise nothing. With `music` off
    /// nothing starts but the path is remembered.
    Value crossFadeBackground(const Value& path = Value(), const TableRef& options = nullptr);

    /// Plays an effect: a path (loaded whole, once per file) or a loaded sound. Own
    /// options: `duck` (the music goes down to 0.3 over 500 ms, the effect starts 250 ms
    /// later, and after it ends — after the caller's `onComplete` — the music returns
    /// to 1 over 750 ms), `voice` (a line spoken over the music: it plays at once and the
    /// music is held at kVoiceDuck under it, whatever volume the music is set to meanwhile,
    /// until the last such line ends) and `delay` (ms before all of that starts). Every option also
    /// goes to the platform's play (`channel`, `loops`, `fadein`, `onComplete`). Gives
    /// the channel when the effect starts at once (a voice line too); nothing when it is
    /// delayed, ducked or when `sfx` is not exactly true (then no option is acted on at all).
    Value playSFX(const Value& sound, const TableRef& options = nullptr);

    /// Whether effects play: `sfx` is exactly true.
    bool effectsOn() const;

    /// Stores `volume` (announced by DATA.set) and fades the current background channel
    /// to it over `ms`.
    void duck(double volume, double ms);

    /// The channel of the music now playing (1 at load, the first music plays on 2).
    int currentBackgroundChannel() const { return current_; }
    /// The music file now on the current channel, absent before the first music.
    const std::optional<std::string>& currentMusicPath() const { return currentPath_; }

    /// Loads a file whole, as a sound value (no handle when it cannot be loaded).
    std::shared_ptr<Sound> loadSound(const std::string& path);
    /// Opens a file to be decoded as it plays, as a sound value.
    std::shared_ptr<Sound> loadStream(const std::string& path);
    /// Stops and releases a sound; false when it was not loaded.
    bool dispose(const Sound& sound);

    /// Stops a channel (0: every channel); gives the number stopped.
    int stop(int channel);
    /// Stops the effect channels (every unreserved one) that stand paused, so that an
    /// effect cut by a suspend does not hold its channel (nor the music ducked) for
    /// ever; their onComplete runs with completed false. Gives the number stopped.
    int stopPausedEffects();

    /// The platform's audio channels, for everything not named above.
    platform::AudioChannels& channels() { return channels_; }

    /// The operations by name as function values (see the .cpp for the argument forms),
    /// and `currentBackgroundChannel` as a number.
    Value get(const std::string& key) const override;

    /// A file path as the mixer opens it: relative paths are under the resources.
    std::string resolve(const std::string& path) const;

  private:
    core::Data& data() const;
    Value startEffect(const Value& sound, const TableRef& options);
    int play(const Value& sound, const TableRef& options);
    Value startVoice(const Value& sound, const TableRef& options);
    void voiceEnded();
    platform::SoundHandle handleOf(const Value& sound);
    void after(double ms, std::function<void(Audio&)> fn);
    std::function<void(const platform::AudioCompletion&)> completion(Value onComplete) const;

    core::Runtime& rt_;
    platform::AudioChannels& channels_;
    int current_ = kFirstMusicChannel;
    std::optional<std::string> currentPath_;
    int voicesSpeaking_ = 0;                                // voice lines holding the music duck
    std::map<std::string, platform::SoundHandle> effects_;  // files loaded whole, by resolved path
};

/// The completion record an onComplete value receives: `name` "completion",
/// `channel`, `completed` (true when the sound played to its end).
TableRef completionRecord(const platform::AudioCompletion& e);

}  // namespace kovira::util
