#pragma once
// A pitch track of a spoken line: the fundamental frequency of every voiced 10 ms
// step (YIN's cumulative mean normalised difference on the sound taken down to
// 11,025 Hz), and from it the figures the voice builder prints — the line's pitch
// range in semitones and where its tune ends, above or below the line's middle.

#include <cstddef>
#include <vector>

namespace kovira::tools {

/// A run of voiced steps, first to last (a single unvoiced step inside is bridged: it
/// is most often an octave error dropped from the middle of a vowel).
struct VoicedStretch {
    std::size_t first = 0, last = 0;
};

struct PitchTrack {
    double stepSeconds = 0.01;
    /// Where step k's window is centred: k * stepSeconds + windowSeconds / 2.
    double windowSeconds = 0.035;
    /// Hz of every step; 0 where the step is unvoiced or quiet.
    std::vector<double> hz;
    /// The voiced steps' pitches, in order.
    std::vector<double> voiced() const;
    /// From the 5th to the 95th percentile of the voiced pitches, in semitones (0 when
    /// fewer than five steps are voiced).
    double rangeSemitones() const;
    /// Where the tune ends: its last three voiced steps against the median of all, in
    /// semitones: below 0 a line that falls at its end, above 0 one that rises.
    double endSemitones() const;
    /// The voiced stretches in order.
    std::vector<VoicedStretch> stretches() const;
    /// The last syllable: from the start of the last stretch of at least four steps (a
    /// vowel), but no more than 0.25 s before its end, to the last voiced step; {0, 0}
    /// when there is none.
    VoicedStretch lastSyllable() const;
    /// How the tune moves over a span of steps: its last three voiced steps against its
    /// first three, in semitones (0 when it has fewer than five voiced steps).
    double semitonesOver(VoicedStretch span) const;
    /// How the last syllable's tune moves (semitonesOver the last syllable).
    double lastSyllableSemitones() const { return semitonesOver(lastSyllable()); }
    /// The time (s) a step's window is centred on.
    double stepCentre(std::size_t step) const {
        return static_cast<double>(step) * stepSeconds + 0.5 * windowSeconds;
    }
    /// The pitch at a time (s), between the voiced steps' centres; 0 outside voiced stretches.
    double hzAt(double seconds) const;
};

/// Tracks the pitch of a mono sound at `rate` Hz, between 60 and 220 Hz.
PitchTrack trackPitch(const std::vector<float>& mono, int rate);

}  // namespace kovira::tools
