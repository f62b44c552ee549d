#pragma once
// A made-up voice whose pitch is known, for the voice builder's pitch tools: a buzz at a
// gliding pitch through a vowel's formants.

#include <cmath>
#include <vector>

namespace kovira::test {

constexpr int kVoiceRate = 44100;

// A pulse train from `fromHz` to `toHz` (a glide even in semitones) over `seconds`,
// through two resonances (a vowel's first and second formants), after `silence` s of quiet.
inline std::vector<float> madeUpVoice(double fromHz, double toHz, double seconds, double f1, double f2,
                                      double silence = 0) {
    std::vector<float> out(static_cast<std::size_t>(silence * kVoiceRate), 0.0f);
    struct Resonance {
        double a1, a2, y1 = 0, y2 = 0;
        double run(double x) {
            const double y = x - a1 * y1 - a2 * y2;
            y2 = y1;
            y1 = y;
            return y;
        }
    };
    auto resonance = [](double hz) {
        const double r = std::exp(-M_PI * 80.0 / kVoiceRate), w = 2 * M_PI * hz / kVoiceRate;
        return Resonance{-2 * r * std::cos(w), r * r};
    };
    Resonance a = resonance(f1), b = resonance(f2);
    const auto n = static_cast<std::size_t>(seconds * kVoiceRate);
    double phase = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(n);
        phase += fromHz * std::pow(toHz / fromHz, t) / kVoiceRate;
        double pulse = 0;
        if (phase >= 1) {
            phase -= 1;
            pulse = 1;
        }
        const double x = a.run(pulse);
        out.push_back(static_cast<float>(0.02 * (x + 0.5 * b.run(pulse))));
    }
    return out;
}

}  // namespace kovira::test
