#pragma once
// A loudness meter for the built sound files, independent of the builders' own:
// integrated loudness after EBU R128 (K-weighting, 400 ms blocks with 75 % overlap,
// the -70 LUFS absolute and -10 LU relative gates) and true peak (4x oversampled),
// so the tests and the asset figures measure what a player's meter would.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace kovira::assets {

/// One biquad section, direct form I, in double precision.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double run(double x) {
        double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

/// The K-weighting pre-filter (+4 dB shelf above ~1.7 kHz) at `rate` Hz.
inline Biquad kShelf(double rate) {
    const double pi = 3.14159265358979323846;
    const double f0 = 1681.974450955533, g = 3.999843853973347, q = 0.7071752369554196;
    const double k = std::tan(pi * f0 / rate), vh = std::pow(10.0, g / 20.0),
                 vb = std::pow(vh, 0.4996667741545416);
    const double a0 = 1.0 + k / q + k * k;
    Biquad b;
    b.b0 = (vh + vb * k / q + k * k) / a0;
    b.b1 = 2.0 * (k * k - vh) / a0;
    b.b2 = (vh - vb * k / q + k * k) / a0;
    b.a1 = 2.0 * (k * k - 1.0) / a0;
    b.a2 = (1.0 - k / q + k * k) / a0;
    return b;
}

/// The K-weighting high pass (RLB, ~38 Hz) at `rate` Hz.
inline Biquad kHighPass(double rate) {
    const double pi = 3.14159265358979323846;
    const double f0 = 38.13547087602444, q = 0.5003270373238773;
    const double k = std::tan(pi * f0 / rate), a0 = 1.0 + k / q + k * k;
    Biquad b;
    b.b0 = 1.0;
    b.b1 = -2.0;
    b.b2 = 1.0;
    b.a1 = 2.0 * (k * k - 1.0) / a0;
    b.a2 = (1.0 - k / q + k * k) / a0;
    return b;
}

/// Integrated loudness (LUFS) of a stereo signal at `rate` Hz; -200 when it is all
/// below the absolute gate.
inline double integratedLufs(const std::vector<float>& left, const std::vector<float>& right, int rate) {
    const std::size_t n = std::min(left.size(), right.size());
    const auto hop = static_cast<std::size_t>(rate / 10);  // 100 ms
    if (hop == 0) return -200.0;
    Biquad sl = kShelf(rate), sr = kShelf(rate), hl = kHighPass(rate), hr = kHighPass(rate);
    std::vector<double> quarters;  // mean square of every 100 ms
    double acc = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double l = hl.run(sl.run(left[i])), r = hr.run(sr.run(right[i]));
        acc += l * l + r * r;
        if ((i + 1) % hop == 0) {
            quarters.push_back(acc / static_cast<double>(hop));
            acc = 0.0;
        }
    }
    std::vector<double> blocks;
    for (std::size_t i = 0; i + 3 < quarters.size(); ++i)
        blocks.push_back((quarters[i] + quarters[i + 1] + quarters[i + 2] + quarters[i + 3]) / 4.0);
    auto lufs = [](double ms) { return -0.691 + 10.0 * std::log10(std::max(ms, 1e-20)); };
    auto gated = [&](double gate, double& mean) {
        double sum = 0.0;
        std::size_t count = 0;
        for (double b : blocks) {
            if (lufs(b) > gate) {
                sum += b;
                ++count;
            }
        }
        mean = count ? sum / static_cast<double>(count) : 0.0;
        return count;
    };
    double mean = 0.0;
    if (gated(-70.0, mean) == 0) return -200.0;
    gated(lufs(mean) - 10.0, mean);
    return lufs(mean);
}

/// Integrated loudness of a clip played over and over for at least `minSeconds`:
/// a clip shorter than the meter's window is measured as a looping player hears it.
inline double loopedLufs(const std::vector<float>& left, const std::vector<float>& right, int rate,
                         double minSeconds = 3.0) {
    if (left.empty()) return -200.0;
    std::vector<float> l, r;
    while (static_cast<double>(l.size()) < minSeconds * rate) {
        l.insert(l.end(), left.begin(), left.end());
        r.insert(r.end(), right.begin(), right.end());
    }
    return integratedLufs(l, r, rate);
}

/// True peak (dBTP): the highest sample after 4x oversampling with a windowed-sinc
/// interpolator, so peaks between the samples count.
inline double truePeakDb(const std::vector<float>& left, const std::vector<float>& right) {
    const double pi = 3.14159265358979323846;
    constexpr int kUp = 4, kTaps = 12;  // taps either side, in input samples
    double kernel[kUp][2 * kTaps];
    for (int ph = 0; ph < kUp; ++ph) {
        for (int t = 0; t < 2 * kTaps; ++t) {
            double x = (t - kTaps + 1) - static_cast<double>(ph) / kUp;
            double sinc = std::fabs(x) < 1e-12 ? 1.0 : std::sin(pi * x) / (pi * x);
            double w = 0.5 + 0.5 * std::cos(pi * x / kTaps);  // Hann over the span
            kernel[ph][t] = sinc * w;
        }
    }
    double peak = 0.0;
    for (const auto* ch : {&left, &right}) {
        const auto& s = *ch;
        const auto n = static_cast<std::ptrdiff_t>(s.size());
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            peak = std::max(peak, static_cast<double>(std::fabs(s[static_cast<std::size_t>(i)])));
            for (int ph = 1; ph < kUp; ++ph) {
                double v = 0.0;
                for (int t = 0; t < 2 * kTaps; ++t) {
                    std::ptrdiff_t k = i + t - kTaps + 1;
                    if (k >= 0 && k < n) v += kernel[ph][t] * s[static_cast<std::size_t>(k)];
                }
                peak = std::max(peak, std::fabs(v));
            }
        }
    }
    return 20.0 * std::log10(peak + 1e-12);
}

}  // namespace kovira::assets
