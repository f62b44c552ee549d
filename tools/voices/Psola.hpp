#pragma once
// Re-tuning a stretch of a spoken line without changing its length or its vowels: a
// time-domain pitch-synchronous overlap-add. The voice is cut into grains of two periods
// round its pitch marks (one a period, on the waveform's peaks), each under a Hann window,
// and the grains are laid down again at the new period's spacing. The formants live in
// each grain's shape, so they stay where they were; only the spacing of the glottal
// pulses, the pitch, changes.

#include <cstddef>
#include <vector>

#include "Pitch.hpp"

namespace kovira::tools {

/// A change of pitch over [fromSeconds, toSeconds] of a line: from 0 at `fromSeconds` it
/// moves to `semitones` over the first `riseSeconds` (the whole stretch when 0 or longer),
/// eased in and out, and holds there to the end.
struct PitchBend {
    double fromSeconds = 0, toSeconds = 0;
    double semitones = 0;
    double riseSeconds = 0;
    /// The bend in semitones at a time.
    double semitonesAt(double seconds) const;
};

/// The pitch marks of a voiced stretch [fromSeconds, toSeconds] of a mono sound: one
/// sample per period, each on the peak of that period (on the side of zero whose peaks
/// are stronger in the stretch), found from the period the pitch track gives.
std::vector<std::size_t> pitchMarks(const std::vector<float>& mono, int rate, const PitchTrack& track,
                                    double fromSeconds, double toSeconds);

/// The sound with its pitch bent over the bend's stretch, which should be voiced; outside
/// the stretch and its edge grains every sample stays as it was, and so does the length.
std::vector<float> bendPitch(const std::vector<float>& mono, int rate, const PitchTrack& track,
                             const PitchBend& bend);

}  // namespace kovira::tools
