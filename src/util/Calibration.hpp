#pragma once
// The arithmetic of offset calibration by tapping: the player taps along to a steady
// click, and the offset is how much later than the mixer's beat their taps land. Pure
// functions over times in ms, so the verdict is tested apart from the screen.
//
// Rules:
//  - the first `kIgnoredTaps` taps are ignored (the player is finding the beat);
//  - each remaining tap is paired with the nearest beat of the track; a tap more than
//    half a beat before the first beat or after the last one belongs to none and is
//    not usable;
//  - the offset is the median of tap time − beat time over the usable taps;
//  - fewer than `kMinUsableTaps` usable taps, or an interquartile range of the
//    differences above `kMaxSpreadMs`, gives no figure ("Try again").

#include <cstddef>
#include <optional>
#include <vector>

namespace kovira::util {

/// The click track the taps follow: its tempo and length.
struct ClickTrack {
    double firstBeatMs = 0;  ///< ms, on the tap clock: when the first click is heard from the mixer
    double beatMs = 500;     ///< ms between clicks (120 a minute)
    int beats = 20;
    /// ms: the step of the tap clock (a frame); 0 for exact times. Taps are seen at the
    /// frame nearest them, so each stands for a frame-wide span, and the median is
    /// interpolated within the span the middle tap falls in.
    double tapStepMs = 0;
};

/// What a round of taps came to.
struct CalibrationVerdict {
    std::optional<double> offsetMs;  ///< absent: try again
    std::size_t usableTaps = 0;
    double spreadMs = 0;  ///< interquartile range of the usable differences (0 with fewer than 2)
};

inline constexpr std::size_t kIgnoredTaps = 4;
inline constexpr std::size_t kMinUsableTaps = 8;
inline constexpr double kMaxSpreadMs = 60;

/// The median; absent for no values.
std::optional<double> median(std::vector<double> values);
/// The median of values known only to `step` (each stands for value ± step / 2),
/// interpolated within the step the middle falls in; the plain median for step 0.
std::optional<double> steppedMedian(std::vector<double> values, double step);
/// Third quartile − first quartile, quartiles by linear interpolation between closest
/// ranks; 0 for fewer than 2 values.
double interquartileRange(std::vector<double> values);
/// The verdict for taps (ms on the tap clock, in the order they came) against a track.
CalibrationVerdict judgeTaps(const std::vector<double>& tapTimesMs, const ClickTrack& track);

}  // namespace kovira::util
