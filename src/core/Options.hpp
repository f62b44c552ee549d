#pragma once
// The player's options: what the options overlay sets and the game reads (the
// colour-blind aid, the audio offset, the two volumes, screen shake, full screen).
// One record per Runtime; whoever shows or uses an option reads it here and, to follow
// a change in the same frame, listens with a handle that ends the listening.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "platform/Scoped.hpp"

namespace kovira::core {

struct Options {
    /// Every game colour also carries its own symbol.
    bool colourBlindAid = false;
    /// The player's audio offset in ms; empty means the default (the sound device's buffer).
    std::optional<double> audioOffsetMs;
    /// Gains from 0 to 1 on top of the data store's music / sfx / volume.
    double musicVolume = 1.0;
    double effectsVolume = 1.0;
    bool screenShake = true;
    bool fullScreen = false;

    bool operator==(const Options& o) const {
        return colourBlindAid == o.colourBlindAid && audioOffsetMs == o.audioOffsetMs &&
               musicVolume == o.musicVolume && effectsVolume == o.effectsVolume &&
               screenShake == o.screenShake && fullScreen == o.fullScreen;
    }
    bool operator!=(const Options& o) const { return !(*this == o); }
};

/// The audio offset's limits and step, in ms.
inline constexpr double kAudioOffsetMin = -500, kAudioOffsetMax = 500, kAudioOffsetStep = 5;

/// Holds the options and tells listeners of every change.
class OptionsStore {
  public:
    using Listener = std::function<void(const Options& now, const Options& before)>;

    OptionsStore();

    const Options& get() const { return options_; }
    /// Replaces the options (values out of range are brought into it) and, when anything
    /// changed, calls every listener at once, in the order they began listening.
    void set(const Options& options);
    /// Changes one field: `store.update([](Options& o) { o.screenShake = false; })`.
    void update(const std::function<void(Options&)>& change);

    /// Where the audio offset in use comes from when it is not the player's: a start flag
    /// or a setting wins over the stored figure, and the options then show the figure in
    /// use as set elsewhere. Empty while the player's own (or the default) counts. It is
    /// not an option: start-up tells it, nothing saves it, and no listener hears it.
    void setAudioOffsetSetElsewhere(std::optional<double> ms) { offsetElsewhere_ = ms; }
    const std::optional<double>& audioOffsetSetElsewhere() const { return offsetElsewhere_; }

    /// Listens until the handle ends (a handle outliving the store ends nothing).
    [[nodiscard]] platform::Scoped listen(Listener listener);

    /// An options record with every value within its range (volumes 0…1, the offset
    /// −500…500 ms; a non-finite figure is the default).
    static Options clamped(Options options);

  private:
    Options options_;
    std::optional<double> offsetElsewhere_;
    std::uint64_t nextId_ = 1;
    std::shared_ptr<std::map<std::uint64_t, Listener>> listeners_;
};

}  // namespace kovira::core
