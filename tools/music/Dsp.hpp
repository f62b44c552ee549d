#pragma once
// Small signal-processing pieces for the synthesisers: oscillators, filters,
// envelopes, a stereo bus and its effects. Everything runs at one sample rate
// (kSampleRate, Hz) and works on float samples in [-1, 1].

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kovira::tools {

/// The rate of every file the game plays, in Hz (the mixer runs at the same rate).
inline constexpr int kSampleRate = 44100;
inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kTwoPi = 2.0 * kPi;

/// Frequency in Hz of a MIDI note number (69 = A4 = 440 Hz).
inline double midiToHz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

/// Linear gain of a level in decibels.
inline double dbToGain(double db) { return std::pow(10.0, db / 20.0); }

/// A deterministic random source (xorshift), so that every build renders the same music.
class Rng {
  public:
    /// Starts the sequence from a seed (any value; 0 is remapped).
    explicit Rng(std::uint64_t seed) : state_(seed ? seed : 0x9E3779B97F4A7C15ull) {}
    /// Next raw 64-bit value.
    std::uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    /// Uniform in [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    /// Uniform in [-1, 1): white noise.
    float noise() { return static_cast<float>(uniform() * 2.0 - 1.0); }
    /// Uniform whole number in [0, n).
    int below(int n) { return n <= 0 ? 0 : static_cast<int>(uniform() * n); }
    /// True with probability p.
    bool chance(double p) { return uniform() < p; }

  private:
    std::uint64_t state_;
};

/// Sine by table lookup with linear interpolation; phase in cycles (any real number).
inline float fastSin(double phaseCycles) {
    static const std::array<float, 4097> table = [] {
        std::array<float, 4097> t{};
        for (std::size_t i = 0; i < t.size(); ++i)
            t[i] = static_cast<float>(std::sin(kTwoPi * static_cast<double>(i) / 4096.0));
        return t;
    }();
    double p = phaseCycles - std::floor(phaseCycles);
    double x = p * 4096.0;
    auto i = static_cast<std::size_t>(x);
    if (i >= 4096) i = 4095;
    auto f = static_cast<float>(x - static_cast<double>(i));
    return table[i] + (table[i + 1] - table[i]) * f;
}

/// Band-limited step correction (PolyBLEP) for a discontinuity at phase 0; t and dt in cycles.
inline double polyBlep(double t, double dt) {
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

/// Anti-aliased sawtooth / square / sine oscillator with its own phase.
struct Osc {
    double phase = 0.0;  ///< cycles, in [0, 1)
    /// Sawtooth sample for a frequency in Hz, then advances the phase.
    float saw(double hz) {
        double dt = hz / kSampleRate;
        double v = 2.0 * phase - 1.0 - polyBlep(phase, dt);
        advance(dt);
        return static_cast<float>(v);
    }
    /// Square (pulse of width pw) sample for a frequency in Hz, then advances the phase.
    float pulse(double hz, double pw = 0.5) {
        double dt = hz / kSampleRate;
        double v = (phase < pw ? 1.0 : -1.0) + polyBlep(phase, dt);
        double t2 = phase + (1.0 - pw);
        t2 -= std::floor(t2);
        v -= polyBlep(t2, dt);
        advance(dt);
        return static_cast<float>(v);
    }
    /// Sine sample for a frequency in Hz, then advances the phase.
    float sine(double hz) {
        float v = fastSin(phase);
        advance(hz / kSampleRate);
        return v;
    }
    /// Triangle sample (naive; its harmonics fall fast enough not to alias audibly).
    float triangle(double hz) {
        double v = phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase;
        advance(hz / kSampleRate);
        return static_cast<float>(v);
    }
    void advance(double dt) {
        phase += dt;
        if (phase >= 1.0) phase -= std::floor(phase);
    }
};

/// State-variable filter (topology-preserving transform): low, band and high pass
/// outputs of one 12 dB/octave stage, stable under fast cutoff modulation.
struct Svf {
    double ic1 = 0.0, ic2 = 0.0;
    double g = 0.0, k = 1.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
    double low = 0.0, band = 0.0, high = 0.0;
    /// Sets the cutoff (Hz, clamped below Nyquist) and resonance q (0.5 = soft, 5 = sharp).
    void set(double cutoffHz, double q) {
        double fc = std::fmin(std::fmax(cutoffHz, 10.0), kSampleRate * 0.45);
        g = std::tan(kPi * fc / kSampleRate);
        k = 1.0 / std::fmax(q, 0.3);
        a1 = 1.0 / (1.0 + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }
    /// Filters one sample; read low, band or high afterwards (low is also returned).
    double process(double v0) {
        double v3 = v0 - ic2;
        double v1 = a1 * ic1 + a2 * v3;
        double v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2.0 * v1 - ic1;
        ic2 = 2.0 * v2 - ic2;
        low = v2;
        band = v1;
        high = v0 - k * v1 - v2;
        return low;
    }
};

/// One-pole low pass for smoothing and gentle tone shaping.
struct OnePole {
    double y = 0.0, a = 0.0;
    /// Sets the cutoff in Hz.
    void set(double hz) { a = 1.0 - std::exp(-kTwoPi * hz / kSampleRate); }
    double process(double x) { return y += a * (x - y); }
};

/// Attack / decay / sustain / release envelope evaluated at a time since the note
/// started (seconds); the note is held for `hold` seconds. Times in seconds.
struct Adsr {
    double attack = 0.005, decay = 0.1, sustain = 0.7, release = 0.1;
    /// Level (0..1) at time t of a note held for `hold` s.
    double at(double t, double hold) const {
        if (t < 0.0) return 0.0;
        auto held = [&](double x) {
            if (x < attack) return x / attack;
            x -= attack;
            if (x < decay) return 1.0 - (1.0 - sustain) * (x / decay);
            return sustain;
        };
        if (t < hold) return held(t);
        double r = t - hold;
        if (r >= release) return 0.0;
        double endLevel = held(hold);
        // A smoothstep release ends with zero slope, so a cut-off tail never clicks.
        double x = r / release;
        return endLevel * (1.0 - x * x * (3.0 - 2.0 * x));
    }
    /// Seconds the envelope sounds for a note held for `hold` s.
    double length(double hold) const { return hold + release; }
};

/// Left and right gains of a pan position in [-1, 1] (equal-power law, unity in the centre).
struct Pan {
    float l = 1.0f, r = 1.0f;
    explicit Pan(double pos = 0.0) {
        double a = (pos + 1.0) * 0.25 * kPi;
        l = static_cast<float>(std::cos(a) * 1.41421356);
        r = static_cast<float>(std::sin(a) * 1.41421356);
    }
};

/// Multiplier per sample of an exponential decay with time constant tau (s).
inline double decayPerSample(double tau) { return std::exp(-1.0 / (tau * kSampleRate)); }

/// Soft saturation: unity gain near 0, never above 1 in magnitude.
inline float softClip(float x) {
    if (x > 3.0f) return 1.0f;
    if (x < -3.0f) return -1.0f;
    return x * (27.0f + x * x) / (27.0f + 9.0f * x * x);
}

/// A stereo buffer of a fixed length in samples.
struct Bus {
    std::vector<float> l, r;
    Bus() = default;
    /// A silent bus of n samples.
    explicit Bus(std::size_t n) : l(n, 0.0f), r(n, 0.0f) {}
    std::size_t size() const { return l.size(); }
    /// Adds a mono sample at index i, centred; out of range is dropped.
    void add(std::ptrdiff_t i, float v) { add2(i, v, v); }
    /// Adds a stereo pair at index i; out of range is dropped.
    void add2(std::ptrdiff_t i, float vl, float vr) {
        if (i < 0 || static_cast<std::size_t>(i) >= l.size()) return;
        l[static_cast<std::size_t>(i)] += vl;
        r[static_cast<std::size_t>(i)] += vr;
    }
    /// Mixes another bus of the same length into this one with a gain.
    void mix(const Bus& o, float gain) {
        for (std::size_t i = 0; i < l.size() && i < o.l.size(); ++i) {
            l[i] += o.l[i] * gain;
            r[i] += o.r[i] * gain;
        }
    }
};

/// A stereo reverb of parallel damped combs and series all-passes (the classic
/// Schroeder-Moorer structure); `size` 0..1 sets the decay, `damp` 0..1 the darkness.
void reverb(const Bus& in, Bus& out, double size, double damp, float wet);

/// A tempo-synced stereo ping-pong delay: `delaySec` per repeat, `feedback` 0..0.9,
/// repeats low-passed at `toneHz`.
void pingPong(const Bus& in, Bus& out, double delaySec, double feedback, double toneHz, float wet);

}  // namespace kovira::tools
