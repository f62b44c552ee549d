#include "Psola.hpp"

#include <algorithm>
#include <cmath>

namespace kovira::tools {

namespace {

constexpr double kPi = 3.14159265358979323846;
// A mark is looked for this far (a share of the period) either side of where the last
// mark and the period put it.
constexpr double kSearchShare = 0.25;
// A peak lower than this share of the stretch's highest ends the marks.
constexpr double kWeakestPeak = 0.02;
// The marks are found on a copy smoothed above this (Hz): a formant's ringing puts peaks
// of nearly the pulse's height inside the period, the smoothed copy has one peak a period.
constexpr double kMarkLowPassHz = 900;

// A one-pole low pass of x[from, to) run forwards and then backwards, so it does not
// shift the peaks.
std::vector<double> smoothed(const std::vector<float>& x, std::size_t from, std::size_t to, int rate) {
    const double a = std::exp(-2 * kPi * kMarkLowPassHz / rate);
    std::vector<double> y(to - from);
    double s = 0;
    for (std::size_t i = from; i < to; ++i) y[i - from] = s = a * s + (1 - a) * x[i];
    s = 0;
    for (std::size_t i = y.size(); i-- > 0;) y[i] = s = a * s + (1 - a) * y[i];
    return y;
}

}  // namespace

double PitchBend::semitonesAt(double seconds) const {
    const double span =
        riseSeconds > 0 ? std::min(riseSeconds, toSeconds - fromSeconds) : toSeconds - fromSeconds;
    if (span <= 0) return seconds >= fromSeconds ? semitones : 0;
    const double u = std::clamp((seconds - fromSeconds) / span, 0.0, 1.0);
    return semitones * u * u * (3 - 2 * u);
}

std::vector<std::size_t> pitchMarks(const std::vector<float>& mono, int rate, const PitchTrack& track,
                                    double fromSeconds, double toSeconds) {
    std::vector<std::size_t> marks;
    const auto from = static_cast<std::size_t>(std::max(0.0, fromSeconds * rate));
    const auto to = std::min(mono.size(), static_cast<std::size_t>(std::max(0.0, toSeconds * rate)));
    if (to <= from) return marks;
    // The period where the track has none (an edge of the stretch) is the nearest one it has.
    double period = 0;
    const auto periodAt = [&](std::size_t i) {
        const double hz = track.hzAt(static_cast<double>(i) / rate);
        if (hz > 0) period = rate / hz;
        return period;
    };
    for (std::size_t i = from; i < to && period <= 0; i += static_cast<std::size_t>(rate / 200)) periodAt(i);
    if (period <= 0) return marks;
    const auto reach = static_cast<std::size_t>(2 * period);
    const std::size_t lo = from > reach ? from - reach : 0, hi = std::min(mono.size(), to + reach);
    // The peaks are taken on the side of zero where they are stronger in the stretch.
    std::vector<double> y = smoothed(mono, lo, hi, rate);
    const auto [least, most] = std::minmax_element(y.begin() + static_cast<std::ptrdiff_t>(from - lo),
                                                   y.begin() + static_cast<std::ptrdiff_t>(to - lo));
    if (-*least > *most)
        for (double& v : y) v = -v;
    // The marks start from the stretch's highest peak, the surest of them, and go a
    // period at a time forwards to its end and backwards to its start, each on the
    // highest peak near where the period puts it. They stop where there is none: a
    // peak only at the edge of where it is looked for is the slope of one further off,
    // and one far lower than the highest is the voice fading out.
    std::size_t anchor = from;
    for (std::size_t i = from; i < to; ++i)
        if (y[i - lo] > y[anchor - lo]) anchor = i;
    const double weakest = kWeakestPeak * y[anchor - lo];
    const auto pulseNear = [&](double at, double half) -> std::size_t {
        const auto a = static_cast<std::size_t>(std::max(static_cast<double>(lo), at - half));
        const auto b = std::min(hi, static_cast<std::size_t>(std::max(0.0, at + half)) + 1);
        if (b <= a + 2) return 0;
        std::size_t best = a;
        for (std::size_t i = a; i < b; ++i)
            if (y[i - lo] > y[best - lo]) best = i;
        return best == a || best + 1 == b || y[best - lo] < weakest ? 0 : best;
    };
    std::vector<std::size_t> before;
    for (std::size_t mark = anchor;;) {
        const double p = periodAt(mark);
        mark = pulseNear(static_cast<double>(mark) - p, kSearchShare * p);
        if (mark < from) break;
        before.push_back(mark);
    }
    marks.assign(before.rbegin(), before.rend());
    for (std::size_t mark = anchor; mark != 0 && mark < to;) {
        marks.push_back(mark);
        const double p = periodAt(mark);
        mark = pulseNear(static_cast<double>(mark) + p, kSearchShare * p);
    }
    return marks;
}

namespace {

// Bends one voiced stretch, given its marks: adds to `out` what the new grains change.
void bendStretch(const std::vector<float>& mono, int rate, const std::vector<std::size_t>& marks,
                 const PitchBend& bend, std::vector<float>& out) {
    const std::size_t last = marks.size() - 1;
    // Each grain reaches back to the mark before its own and on to the one after: at
    // the old spacing its window's halves and its neighbours' add up to exactly one.
    const auto left = [&](std::size_t j) { return j > 0 ? marks[j] - marks[j - 1] : marks[1] - marks[0]; };
    const auto right = [&](std::size_t j) {
        return j < last ? marks[j + 1] - marks[j] : marks[j] - marks[j - 1];
    };
    const std::size_t lo = marks.front() > 4 * left(0) ? marks.front() - 4 * left(0) : 0;
    const std::size_t hi = std::min(mono.size(), marks.back() + 4 * right(last) + 1);
    std::vector<double> sum(hi - lo, 0.0), weight(hi - lo, 0.0);
    // Lays the grain of old mark `source` at `at`, reaching l samples back and r on.
    const auto lay = [&](std::size_t source, std::size_t at, std::size_t l, std::size_t r) {
        for (std::size_t u = 0; u <= l + r; ++u) {
            const auto offset = static_cast<std::ptrdiff_t>(u) - static_cast<std::ptrdiff_t>(l);
            const auto to = static_cast<std::ptrdiff_t>(at) + offset;
            const auto from = static_cast<std::ptrdiff_t>(marks[source]) + offset;
            if (to < static_cast<std::ptrdiff_t>(lo) || static_cast<std::size_t>(to) >= hi || from < 0 ||
                static_cast<std::size_t>(from) >= mono.size())
                continue;
            const double w =
                offset < 0 ? 0.5 - 0.5 * std::cos(kPi * static_cast<double>(u) / static_cast<double>(l))
                           : 0.5 + 0.5 * std::cos(kPi * static_cast<double>(offset) / static_cast<double>(r));
            sum[static_cast<std::size_t>(to) - lo] += w * mono[static_cast<std::size_t>(from)];
            weight[static_cast<std::size_t>(to) - lo] += w;
        }
    };
    // The new marks: from the first old one, each a period on divided by the bend's
    // factor there, while they stay within the old ones. Each takes the grain of the old
    // mark nearest to it, so the stretch keeps its length: a higher pitch repeats grains,
    // a lower one leaves some out.
    struct Placed {
        std::size_t at, source;
    };
    std::vector<Placed> placed;
    double at = static_cast<double>(marks.front());
    std::size_t nearest = 0;
    // The last new mark may lie up to half a new period past the last old one, so the
    // stretch's end is laid at the new spacing too.
    const auto pastEnd = [&](double t) {
        const double factor = std::pow(2.0, bend.semitonesAt(t / rate) / 12);
        return t > static_cast<double>(marks.back()) + 0.5 * static_cast<double>(right(last)) / factor;
    };
    while (!pastEnd(at)) {
        while (nearest < last && std::fabs(static_cast<double>(marks[nearest + 1]) - at) <=
                                     std::fabs(static_cast<double>(marks[nearest]) - at))
            ++nearest;
        placed.push_back({static_cast<std::size_t>(std::lround(at)), nearest});
        // The old period here: the spacing of the old marks round this time.
        const auto next = std::upper_bound(marks.begin(), marks.end(), placed.back().at);
        const std::size_t k = next == marks.end() ? last : static_cast<std::size_t>(next - marks.begin());
        const double period = static_cast<double>(k > 0 ? marks[k] - marks[k - 1] : marks[1] - marks[0]);
        const double factor = std::pow(2.0, bend.semitonesAt(at / rate) / 12);
        at += period / factor;
    }
    // A grain reaches no further than the new marks beside it: at a higher pitch a grain
    // of two old periods would carry its neighbours' pulses in at the wrong times. At a
    // lower pitch it keeps its two old periods, and the gaps between grains stay quiet.
    for (std::size_t k = 0; k < placed.size(); ++k) {
        const std::size_t j = placed[k].source;
        const std::size_t l = k > 0 ? std::min(left(j), placed[k].at - placed[k - 1].at) : left(j);
        const std::size_t r =
            k + 1 < placed.size() ? std::min(right(j), placed[k + 1].at - placed[k].at) : right(j);
        if (l > 0 && r > 0) lay(j, placed[k].at, l, r);
    }
    const std::size_t end = placed.back().at;
    // Before the first new mark and after the last, the grains' outer halves fade out
    // while the sound as it was fades back in; between them the grains alone.
    for (std::size_t i = lo; i < hi; ++i) {
        const double w = weight[i - lo];
        if (w <= 0) continue;
        const double keep = i >= marks.front() && i <= end ? 0.0 : std::max(0.0, 1.0 - w);
        out[i] += static_cast<float>(sum[i - lo] + (keep - 1.0) * mono[i]);
    }
}

}  // namespace

std::vector<float> bendPitch(const std::vector<float>& mono, int rate, const PitchTrack& track,
                             const PitchBend& bend) {
    std::vector<float> out = mono;
    // Each voiced stretch within the bend is re-tuned on its own; the sound between them
    // (unvoiced consonants, quiet) is left as it was.
    // The stretch the bend ends in is taken to the bend's end, which may lie past its last
    // step's centre: the voice goes on to the end of that step's window.
    std::vector<VoicedStretch> within;
    for (const VoicedStretch& stretch : track.stretches())
        if (track.stepCentre(stretch.last) + 0.5 * track.stepSeconds > bend.fromSeconds &&
            track.stepCentre(stretch.first) - 0.5 * track.stepSeconds < bend.toSeconds)
            within.push_back(stretch);
    for (const VoicedStretch& stretch : within) {
        const double from =
            std::max(bend.fromSeconds, track.stepCentre(stretch.first) - 0.5 * track.stepSeconds);
        const double to =
            &stretch == &within.back()
                ? bend.toSeconds
                : std::min(bend.toSeconds, track.stepCentre(stretch.last) + 0.5 * track.stepSeconds);
        if (to <= from) continue;
        auto marks = pitchMarks(mono, rate, track, from, to);
        // A grain must lie wholly within the sound: one cut short by its edge would end
        // in a step.
        while (marks.size() >= 3 && marks.back() + (marks.back() - marks[marks.size() - 2]) >= mono.size())
            marks.pop_back();
        while (marks.size() >= 3 && marks[0] < marks[1] - marks[0]) marks.erase(marks.begin());
        if (marks.size() >= 3) bendStretch(mono, rate, marks, bend, out);
    }
    return out;
}

}  // namespace kovira::tools
