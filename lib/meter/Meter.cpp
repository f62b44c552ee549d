/*
 * Measures a stereo sound by feeding its two channels into a fresh libebur128 state, or through
 * second-order filter sections for the band figures. State owns the library handle for the length
 * of one call, interleaves the samples and turns a refusal into an exception. Nothing is kept
 * between calls, and the shorter channel sets how many frames are read. Loudness figures pass
 * through finite, so a result of minus infinity comes back as kSilence. The speech figure chains
 * bandLimited into integratedLufs, while the low band figure works out its own window powers
 * without the library.
 */
#include "meter/Meter.hpp"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace kovira::meter {
namespace {

constexpr double kPi = 3.14159265358979323846;

// One libebur128 state for two channels, freed when it goes.
struct State {
    ebur128_state* st = nullptr;
    State(int rate, int mode) {
        // Checked before the cast, which would turn a negative rate into a huge unsigned one. Both
        // throws here happen while st is null, so nothing leaks although the destructor does not
        // run.
        if (rate <= 0) throw std::invalid_argument("meter: the sample rate must be positive");
        st = ebur128_init(2, static_cast<unsigned long>(rate), mode);
        if (!st) throw std::runtime_error("meter: libebur128 could not start");
    }
    ~State() { ebur128_destroy(&st); }
    // A copy would free the same libebur128 state a second time.
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // Adds frames [from, to) of the two channels, interleaved in chunks.
    void add(const std::vector<float>& l, const std::vector<float>& r, std::size_t from, std::size_t to) {
        constexpr std::size_t kChunk = 4096;
        float buf[2 * kChunk];
        // The caller keeps `to` within both channels, as nothing checks it here. 10000 frames go
        // in as 4096, 4096 and 1808; an empty range adds nothing.
        while (from < to) {
            const std::size_t n = std::min(kChunk, to - from);
            for (std::size_t i = 0; i < n; ++i) {
                buf[2 * i] = l[from + i];
                buf[2 * i + 1] = r[from + i];
            }
            if (ebur128_add_frames_float(st, buf, n) != EBUR128_SUCCESS)
                throw std::runtime_error("meter: libebur128 refused the frames");
            from += n;
        }
    }
};

double finite(double v) { return std::isfinite(v) ? std::max(v, kSilence) : kSilence; }

std::size_t framesOf(const std::vector<float>& l, const std::vector<float>& r) {
    return std::min(l.size(), r.size());
}

// A second-order section (direct form I, double precision) after the audio EQ cookbook.
struct Biquad {
    // The coefficients are already divided by a0, so run() needs no division; the defaults pass
    // the input through unchanged.
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double run(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
    // The three b terms are edge times 1, 2, 1 for a low pass, which gives a gain of 1 at 0 Hz,
    // and edge times 1, -2, 1 for a high pass, which sum to 0 there.
    static Biquad pass(bool high, double hz, double q, int rate) {
        const double w0 = 2.0 * kPi * hz / rate, c = std::cos(w0), alpha = std::sin(w0) / (2.0 * q);
        const double a0 = 1.0 + alpha;
        Biquad b;
        const double edge = high ? (1.0 + c) / 2.0 : (1.0 - c) / 2.0;
        b.b0 = edge / a0;
        b.b1 = (high ? -2.0 * edge : 2.0 * edge) / a0;
        b.b2 = edge / a0;
        b.a1 = -2.0 * c / a0;
        b.a2 = (1.0 - alpha) / a0;
        return b;
    }
};

// A fourth-order Butterworth edge: two sections with the Q of its pole pairs.
struct Edge {
    // Each section's gain at the corner equals its Q, so the pair gives 0.541 × 1.307 = 0.707, or
    // -3 dB. Both remember past samples, so each channel needs its own Edge.
    Biquad a, b;
    Edge(bool high, double hz, int rate)
        : a(Biquad::pass(high, hz, 0.5411961001461970, rate)),
          b(Biquad::pass(high, hz, 1.3065629648763766, rate)) {}
    double run(double x) { return b.run(a.run(x)); }
};

}  // namespace

double integratedLufs(const std::vector<float>& left, const std::vector<float>& right, int rate) {
    State s(rate, EBUR128_MODE_I);
    s.add(left, right, 0, framesOf(left, right));
    double out = kSilence;
    if (ebur128_loudness_global(s.st, &out) != EBUR128_SUCCESS) return kSilence;
    return finite(out);
}

double loopedLufs(const std::vector<float>& left, const std::vector<float>& right, int rate,
                  double minSeconds) {
    const std::size_t n = framesOf(left, right);
    // Without this an empty clip would never bring `added` up to `want` and the loop below would
    // not end.
    if (n == 0) return kSilence;
    State s(rate, EBUR128_MODE_I);
    const double want = minSeconds * rate;
    // Only whole passes are added: a clip of 19200 frames at 48000 Hz, with 3 s wanted, goes in 8
    // times (153600 frames for 144000). A clip longer than minSeconds goes in once.
    for (double added = 0.0; added < want; added += static_cast<double>(n)) s.add(left, right, 0, n);
    double out = kSilence;
    if (ebur128_loudness_global(s.st, &out) != EBUR128_SUCCESS) return kSilence;
    return finite(out);
}

double truePeakDb(const std::vector<float>& left, const std::vector<float>& right, int rate) {
    State s(rate, EBUR128_MODE_TRUE_PEAK);
    s.add(left, right, 0, framesOf(left, right));
    double peak = 0.0;
    for (unsigned ch = 0; ch < 2; ++ch) {
        double p = 0.0;
        if (ebur128_true_peak(s.st, ch, &p) != EBUR128_SUCCESS)
            throw std::runtime_error("meter: no true peak");
        peak = std::max(peak, p);
    }
    // The louder channel counts: a peak of 0.5 gives about -6.02 dB. Zero is caught first because
    // its logarithm is not finite.
    return peak > 0.0 ? finite(20.0 * std::log10(peak)) : kSilence;
}

double loudnessRange(const std::vector<float>& left, const std::vector<float>& right, int rate) {
    State s(rate, EBUR128_MODE_LRA);
    s.add(left, right, 0, framesOf(left, right));
    double out = 0.0;
    if (ebur128_loudness_range(s.st, &out) != EBUR128_SUCCESS) return 0.0;
    return std::isfinite(out) ? out : 0.0;
}

std::vector<double> shortTermLevels(const std::vector<float>& left, const std::vector<float>& right, int rate,
                                    double hopSeconds, bool looping) {
    const std::size_t n = framesOf(left, right);
    const auto hop = static_cast<std::size_t>(std::lround(hopSeconds * rate));
    // A hop of zero would divide by zero in the reserve and never advance the loop.
    if (hop == 0) throw std::invalid_argument("meter: the hop must be at least one sample");
    State s(rate, EBUR128_MODE_S);
    if (looping && n > 0) {
        // The 3 s before the start are the loop's end (the whole loop, as often as it takes).
        const auto window = static_cast<std::size_t>(3 * rate);
        // Adds the part that is not a whole loop first, so that the 3 s end exactly at the loop's
        // end. A 2 s loop gives its last 1 s, then one whole pass; a 5 s loop gives just its last
        // 3 s.
        s.add(left, right, n - window % n, n);
        for (std::size_t whole = window / n; whole > 0; --whole) s.add(left, right, 0, n);
    }
    std::vector<double> levels;
    levels.reserve(n / hop);
    for (std::size_t at = 0; at + hop <= n; at += hop) {
        s.add(left, right, at, at + hop);
        double v = kSilence;
        // The frames are added even while the window is incomplete, so it fills up. With a 1 s
        // hop, entries 0 and 1 are kSilence and entry 2, ending at 3 s, is the first measured.
        if (!looping && at + hop < static_cast<std::size_t>(3 * rate))
            v = kSilence;
        else if (ebur128_loudness_shortterm(s.st, &v) != EBUR128_SUCCESS)
            v = kSilence;
        levels.push_back(finite(v));
    }
    return levels;
}

double medianShortTerm(const std::vector<double>& levels, double hopSeconds, const std::vector<Span>& spans) {
    std::vector<double> in;
    for (std::size_t k = 0; k < levels.size(); ++k) {
        const double end = static_cast<double>(k + 1) * hopSeconds, start = end - 3.0;
        for (const Span& s : spans) {
            // The tolerance absorbs rounding in multiples of the hop. With a 1 s hop and a span
            // from 2 to 6, entries 4 and 5 fit. The break counts a window once even if spans
            // overlap.
            if (start >= s.from - 1e-9 && end <= s.to + 1e-9) {
                in.push_back(levels[k]);
                break;
            }
        }
    }
    if (in.empty()) return kSilence;
    // With an even count this is the upper of the two middle values, not their mean.
    const auto mid = in.begin() + static_cast<std::ptrdiff_t>(in.size() / 2);
    std::nth_element(in.begin(), mid, in.end());
    return *mid;
}

Stereo bandLimited(const std::vector<float>& left, const std::vector<float>& right, int rate, double lowHz,
                   double highHz) {
    // Written as a negation so that a NaN limit is refused too.
    if (!(lowHz > 0.0 && lowHz < highHz && highHz < rate / 2.0))
        throw std::invalid_argument("meter: the band must lie between 0 Hz and half the rate");
    const std::size_t n = framesOf(left, right);
    Stereo out;
    out.left.resize(n);
    out.right.resize(n);
    for (auto [in, to] : {std::pair{&left, &out.left}, std::pair{&right, &out.right}}) {
        // Made anew for each channel, so the left channel's filter memory does not run into the
        // right.
        Edge hp(true, lowHz, rate), lp(false, highHz, rate);
        for (std::size_t i = 0; i < n; ++i) (*to)[i] = static_cast<float>(lp.run(hp.run((*in)[i])));
    }
    return out;
}

double speechBandLufs(const std::vector<float>& left, const std::vector<float>& right, int rate) {
    const Stereo band = bandLimited(left, right, rate, kSpeechLowHz, kSpeechHighHz);
    return integratedLufs(band.left, band.right, rate);
}

double lowBandPeakToMedianDb(const std::vector<float>& left, const std::vector<float>& right, int rate) {
    const std::size_t n = framesOf(left, right);
    // 30 ms windows (two periods of the lowest notes, so a steady tone reads steady)
    // every 10 ms.
    const auto hop = static_cast<std::size_t>(rate / 100), window = 3 * hop;
    // At least one full window means at least three hops of power, so `levels` below is never
    // empty when its maximum is read.
    if (hop == 0 || n < window) return 0.0;
    Edge lp(false, 150.0, rate);
    std::vector<double> power(n / hop);
    // Stops at the last whole hop, which keeps i / hop inside `power`; a shorter tail is left out.
    for (std::size_t i = 0; i < power.size() * hop; ++i) {
        const double x = lp.run(0.5 * (static_cast<double>(left[i]) + right[i]));
        power[i / hop] += x * x;
    }
    std::vector<double> levels;
    for (std::size_t k = 2; k < power.size(); ++k)
        levels.push_back(
            10.0 *
            std::log10((power[k] + power[k - 1] + power[k - 2]) / static_cast<double>(window) + 1e-20));
    // Windows far below the loudest (silence, a break without a bass) say nothing of
    // how the kick and the bass share the band.
    const double top = *std::max_element(levels.begin(), levels.end());
    // The loudest window always survives this, so levels.size() - 1 cannot wrap below zero.
    std::erase_if(levels, [&](double v) { return v < top - 40.0; });
    auto at = [&](double q) {
        // The index is rounded down: of 11 levels, 0.9 picks index 9 and 0.5 index 5. Each call
        // reorders `levels`, which does not matter to the next.
        auto k = static_cast<std::size_t>(q * static_cast<double>(levels.size() - 1));
        std::nth_element(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(k), levels.end());
        return levels[k];
    };
    const double peak = at(0.9);
    return peak - at(0.5);
}

}  // namespace kovira::meter
