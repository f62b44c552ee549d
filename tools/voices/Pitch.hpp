#pragma once
// A pitch track of a spoken line: the fundamental frequency of every voiced 10 ms
// step (YIN's cumulative mean normalised difference on the sound taken down to
// 11,025 Hz), and from it the figures the voice builder prints — the line's pitch
// range in semitones and where its tune ends, above or below the line's middle.

#include <vector>

namespace kovira::tools {

struct PitchTrack {
    double stepSeconds = 0.01;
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
};

/// Tracks the pitch of a mono sound at `rate` Hz, between 60 and 220 Hz.
PitchTrack trackPitch(const std::vector<float>& mono, int rate);

}  // namespace kovira::tools
