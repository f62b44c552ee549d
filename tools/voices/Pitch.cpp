#include "Pitch.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace kovira::tools {

namespace {

constexpr int kTrackRate = 11025;
// The announcer is a man's voice: his pitch stays within these (Hz). The ceiling is kept
// low, or the strong first formant of a close vowel (an "i" near 270 Hz) passes for it.
constexpr double kLowestHz = 60, kHighestHz = 220;
constexpr double kWindowSeconds = 0.035;
// A step is voiced when the normalised difference dips under kVoicedBelow; a dip at a
// whole fraction of the deepest one's lag within kNearlyAsDeep of it is taken instead.
constexpr double kVoicedBelow = 0.6, kNearlyAsDeep = 0.1;
// A step quieter than this much under the loudest step is not taken as voiced (dB).
constexpr double kQuietDb = 30;
// A voiced stretch at least this many steps long is a vowel, the heart of a syllable.
constexpr std::size_t kSyllableSteps = 4;
// A syllable is seldom longer than this (s).
constexpr double kSyllableSeconds = 0.25;

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const double at = p * static_cast<double>(v.size() - 1);
    const auto i = static_cast<std::size_t>(at);
    const double f = at - static_cast<double>(i);
    return i + 1 < v.size() ? v[i] * (1 - f) + v[i + 1] * f : v[i];
}

// Down to about 11 kHz: a two-pole low pass well under the new Nyquist, then every n-th sample.
std::vector<double> decimate(const std::vector<float>& mono, int rate, double& newRate) {
    const int n = std::max(1, rate / kTrackRate);
    newRate = static_cast<double>(rate) / n;
    const double a = std::exp(-2.0 * 3.14159265358979323846 * 2500.0 / rate);
    double s1 = 0, s2 = 0;
    std::vector<double> out;
    out.reserve(mono.size() / static_cast<std::size_t>(n) + 1);
    for (std::size_t i = 0; i < mono.size(); ++i) {
        s1 = a * s1 + (1 - a) * mono[i];
        s2 = a * s2 + (1 - a) * s1;
        if (i % static_cast<std::size_t>(n) == 0) out.push_back(s2);
    }
    return out;
}

}  // namespace

std::vector<double> PitchTrack::voiced() const {
    std::vector<double> v;
    for (double f : hz)
        if (f > 0) v.push_back(f);
    return v;
}

double PitchTrack::rangeSemitones() const {
    const auto v = voiced();
    if (v.size() < 5) return 0;
    return 12.0 * std::log2(percentile(v, 0.95) / percentile(v, 0.05));
}

double PitchTrack::endSemitones() const {
    const auto v = voiced();
    if (v.size() < 5) return 0;
    const std::vector<double> last(v.end() - 3, v.end());
    return 12.0 * std::log2(percentile(last, 0.5) / percentile(v, 0.5));
}

std::vector<VoicedStretch> PitchTrack::stretches() const {
    std::vector<VoicedStretch> out;
    for (std::size_t k = 0; k < hz.size(); ++k) {
        if (hz[k] <= 0) continue;
        if (!out.empty() && k <= out.back().last + 2)
            out.back().last = k;
        else
            out.push_back({k, k});
    }
    return out;
}

VoicedStretch PitchTrack::lastSyllable() const {
    const auto all = stretches();
    for (std::size_t i = all.size(); i-- > 0;)
        if (all[i].last - all[i].first + 1 >= kSyllableSteps) {
            // A word voiced throughout (a vowel, a voiced consonant, a vowel) is one stretch:
            // its last syllable is taken as its last kSyllableSeconds.
            const auto longest = static_cast<std::size_t>(std::lround(kSyllableSeconds / stepSeconds));
            const std::size_t end = all.back().last;
            return {std::max(all[i].first, end >= longest ? end + 1 - longest : 0), end};
        }
    return {};
}

double PitchTrack::semitonesOver(VoicedStretch span) const {
    std::vector<double> v;
    for (std::size_t k = span.first; k <= span.last && k < hz.size(); ++k)
        if (hz[k] > 0) v.push_back(hz[k]);
    if (v.size() < 5) return 0;
    const std::vector<double> first(v.begin(), v.begin() + 3), last(v.end() - 3, v.end());
    return 12.0 * std::log2(percentile(last, 0.5) / percentile(first, 0.5));
}

double PitchTrack::hzAt(double seconds) const {
    const double at = (seconds - stepCentre(0)) / stepSeconds;
    if (hz.empty() || at < -0.5 || at > static_cast<double>(hz.size()) - 0.5) return 0;
    if (at <= 0) return hz.front();
    const auto k = static_cast<std::size_t>(at);
    if (k + 1 >= hz.size()) return hz[k];
    const double a = hz[k], b = hz[k + 1], f = at - static_cast<double>(k);
    if (a > 0 && b > 0) return a * std::pow(b / a, f);
    return f < 0.5 ? a : b;
}

PitchTrack trackPitch(const std::vector<float>& mono, int rate) {
    PitchTrack track;
    track.windowSeconds = kWindowSeconds;
    double fs = 0;
    auto x = decimate(mono, rate, fs);
    const auto window = static_cast<std::size_t>(kWindowSeconds * fs);
    const auto hop = static_cast<std::size_t>(track.stepSeconds * fs);
    const auto minLag = static_cast<std::size_t>(fs / kHighestHz);
    const auto maxLag = static_cast<std::size_t>(fs / kLowestHz) + 1;
    if (x.size() < window) return track;
    // Steps run to the last sample: a line's tune ends there. Its last window is filled out
    // with silence, so each step has the whole window and every lag to compare.
    const std::size_t samples = x.size();
    x.resize(samples + maxLag + 1, 0.0);

    std::vector<double> energy;
    for (std::size_t start = 0; start + window <= samples; start += hop) {
        double e = 0;
        for (std::size_t j = 0; j < window; ++j) e += x[start + j] * x[start + j];
        energy.push_back(e / static_cast<double>(window));
    }
    const double loudest = energy.empty() ? 0 : *std::max_element(energy.begin(), energy.end());
    const double quiet = loudest * std::pow(10.0, -kQuietDb / 10);

    std::vector<double> d(maxLag + 1);
    for (std::size_t k = 0; k < energy.size(); ++k) {
        const std::size_t start = k * hop;
        double f0 = 0;
        if (energy[k] > quiet) {
            // The difference function and its cumulative mean normalisation.
            double running = 0;
            d[0] = 1;
            for (std::size_t lag = 1; lag <= maxLag; ++lag) {
                double sum = 0;
                for (std::size_t j = 0; j < window; ++j) {
                    const double diff = x[start + j] - x[start + j + lag];
                    sum += diff * diff;
                }
                running += sum;
                d[lag] = running > 0 ? sum * static_cast<double>(lag) / running : 1;
            }
            // The deepest dip is the period, unless a shorter lag almost as deep divides
            // it: then that is the period and the deepest dip a multiple of it. (The first
            // dip under a threshold, as YIN takes it, is fooled by a ringing formant.)
            std::size_t lag = maxLag;
            double deepest = kVoicedBelow;
            for (std::size_t k = minLag; k < maxLag; ++k)
                if (d[k] < deepest && d[k] <= d[k - 1] && d[k] <= d[k + 1]) {
                    deepest = d[k];
                    lag = k;
                }
            if (lag < maxLag) {
                for (std::size_t k = minLag; k < lag / 2 + 2; ++k) {
                    if (d[k] > d[k - 1] || d[k] > d[k + 1] || d[k] > deepest + kNearlyAsDeep) continue;
                    const double multiple = static_cast<double>(lag) / static_cast<double>(k);
                    if (std::fabs(multiple - std::round(multiple)) < 0.08) {
                        lag = k;
                        break;
                    }
                }
            }
            if (lag < maxLag) {
                while (lag + 1 < maxLag && d[lag + 1] < d[lag]) ++lag;
                // A parabola through the bottom and its neighbours places the period between samples.
                const double a = d[lag - 1], b = d[lag], c = d[lag + 1];
                const double den = a - 2 * b + c;
                const double shift = den > 0 ? 0.5 * (a - c) / den : 0;
                f0 = fs / (static_cast<double>(lag) + std::clamp(shift, -0.5, 0.5));
            }
        }
        track.hz.push_back(f0);
    }
    // A lone voiced step between unvoiced ones is a glitch, and a step an octave off its
    // neighbours' median an octave error: both are dropped.
    std::vector<double> clean = track.hz;
    for (std::size_t k = 0; k < track.hz.size(); ++k) {
        const double f = track.hz[k];
        if (f <= 0) continue;
        std::vector<double> around;
        for (std::size_t j = k >= 3 ? k - 3 : 0; j <= std::min(track.hz.size() - 1, k + 3); ++j)
            if (j != k && track.hz[j] > 0) around.push_back(track.hz[j]);
        if (around.size() < 2) {
            clean[k] = 0;
            continue;
        }
        const double m = percentile(around, 0.5);
        if (std::fabs(12.0 * std::log2(f / m)) > 7) clean[k] = 0;
    }
    track.hz = std::move(clean);
    return track;
}

}  // namespace kovira::tools
