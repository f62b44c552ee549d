/*
 * Turns a round of taps into one calibration offset in ms, or none. Each usable tap is reduced to
 * its signed distance from the nearest beat. The spread of those distances decides whether the
 * round counts, and their step-aware median becomes the offset. The statistics functions sort
 * their own copy of the values, so callers can pass them in any order.
 */
#include "util/Calibration.hpp"

#include <algorithm>
#include <cmath>

namespace kovira::util {

namespace {

// Value at fraction q (0…1) of the sorted values, between closest ranks.
double quantile(const std::vector<double>& sorted, double q) {
    // Needs at least one value, since size() - 1 would wrap round on an empty vector. Four values
    // at q 0.75 give position 2.25, a quarter of the way from index 2 to index 3.
    const double pos = q * static_cast<double>(sorted.size() - 1);
    const auto lo = static_cast<std::size_t>(std::floor(pos));
    const std::size_t hi = std::min(lo + 1, sorted.size() - 1);
    return sorted[lo] + (sorted[hi] - sorted[lo]) * (pos - static_cast<double>(lo));
}

}  // namespace

std::optional<double> median(std::vector<double> values) {
    if (values.empty()) return std::nullopt;
    std::sort(values.begin(), values.end());
    return quantile(values, 0.5);
}

std::optional<double> steppedMedian(std::vector<double> values, double step) {
    if (values.empty() || !(step > 0)) return median(std::move(values));
    std::sort(values.begin(), values.end());
    const double half = static_cast<double>(values.size()) / 2;
    // Values within a tenth of a step are the same step seen with rounding.
    std::size_t below = 0;
    while (below < values.size()) {
        std::size_t end = below;
        while (end < values.size() && values[end] - values[below] < step / 10) ++end;
        // The first group to reach half the count holds the middle. For 0, 16, 16, 16 with step
        // 16, half is 2 and the group spans indexes 1 to 3, so the result is 16 - 8 + (2 - 1) / 3
        // * 16, about 13.3.
        if (static_cast<double>(end) >= half) {
            const double count = static_cast<double>(end - below);
            return values[below] - step / 2 + (half - static_cast<double>(below)) / count * step;
        }
        below = end;
    }
    return values.back();
}

double interquartileRange(std::vector<double> values) {
    if (values.size() < 2) return 0;
    std::sort(values.begin(), values.end());
    return quantile(values, 0.75) - quantile(values, 0.25);
}

CalibrationVerdict judgeTaps(const std::vector<double>& tapTimesMs, const ClickTrack& track) {
    CalibrationVerdict verdict;
    if (track.beats <= 0 || !(track.beatMs > 0)) return verdict;
    std::vector<double> differences;
    for (std::size_t i = kIgnoredTaps; i < tapTimesMs.size(); ++i) {
        const double sinceFirst = tapTimesMs[i] - track.firstBeatMs;
        // A NaN or infinite difference would upset the sorting and the grouping in steppedMedian.
        if (!std::isfinite(sinceFirst)) continue;
        const double beat = std::round(sinceFirst / track.beatMs);
        if (beat < 0 || beat >= track.beats) continue;  // more than half a beat outside the track
        // Negative for a tap ahead of its beat: with beats every 500 ms, a tap at 1480 pairs with
        // beat 3 and gives -20.
        differences.push_back(sinceFirst - beat * track.beatMs);
    }
    verdict.usableTaps = differences.size();
    verdict.spreadMs = interquartileRange(differences);
    if (verdict.usableTaps >= kMinUsableTaps && verdict.spreadMs <= kMaxSpreadMs)
        verdict.offsetMs = steppedMedian(differences, track.tapStepMs);
    return verdict;
}

}  // namespace kovira::util
