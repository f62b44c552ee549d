/*
 * Turns hits, sweeps and notes into samples added to a caller's bus. A start time becomes a sample
 * index, a length becomes a sample count, and a loop shapes oscillators or noise with an envelope
 * and sums the result into the bus. Sounds therefore overlap freely, and samples outside the bus
 * are dropped. Except for the kick, the instruments draw from the caller's Rng, so changing the
 * order of calls changes the noise or starting phases of later sounds.
 */
#include "Instruments.hpp"

#include <algorithm>

namespace kovira::tools {
namespace {

// Rounds to the nearest sample. A negative time gives a negative index, so a sound starting at
// -0.01 s loses its first 441 samples and is heard from there on.
std::ptrdiff_t toIndex(double t) { return static_cast<std::ptrdiff_t>(std::llround(t * kSampleRate)); }

// A 0.5 ms attack ramp: every hit starts from silence, so none clicks.
double attackRamp(double t) { return t < 0.0005 ? t / 0.0005 : 1.0; }

// The last `fade` seconds of a sound of `length` seconds fade to zero with zero slope.
double tailFade(double t, double length, double fade) {
    // Counts back from the end, so the level is 1 until `fade` seconds remain; halfway through the
    // fade it is 0.5.
    double left = length - t;
    if (left >= fade) return 1.0;
    if (left <= 0.0) return 0.0;
    double x = left / fade;
    return x * x * (3.0 - 2.0 * x);
}

}  // namespace

void kick(Bus& bus, double t0, double velocity, const KickPatch& p) {
    // Six time constants bring the body down to about 0.25 % before the cut. The default decay of
    // 0.32 s would give 1.92 s, so the cap of 1.5 s applies.
    const double length = std::min(p.ampDecay * 6.0, 1.5);
    const auto n = static_cast<std::ptrdiff_t>(length * kSampleRate);
    const auto i0 = toIndex(t0);
    double phase = 0.0;
    OnePole clickTone;
    clickTone.set(3500.0);
    // Seeding from the start index makes a kick's click depend only on its position, and leaves
    // the caller's random sequence untouched.
    Rng rng(0x5eed + static_cast<std::uint64_t>(i0));
    // Dividing by the clipped drive brings a body peak of 1 back to 1: a drive of 1.6 clips to
    // about 0.945. The drive must not be 0, or the division has no meaning.
    const double norm = softClip(static_cast<float>(p.drive));
    const double kPitch = decayPerSample(p.pitchDecay), kAmp = decayPerSample(p.ampDecay),
                 kClick = decayPerSample(0.003);
    double ePitch = 1.0, eAmp = 1.0, eClick = 1.0;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / kSampleRate;
        double hz = p.endHz + (p.startHz - p.endHz) * ePitch;
        // The phase is accumulated because the pitch moves; computing it as hz times t would bend
        // the sweep wrongly. fastSin wraps it.
        phase += hz / kSampleRate;
        double body = fastSin(phase) * eAmp;
        // The click falls below the threshold after about 28 ms, and the noise and filter work
        // then stops.
        double click = eClick > 1e-4 ? clickTone.process(rng.noise()) * eClick * p.click * 2.0 : 0.0;
        ePitch *= kPitch;
        eAmp *= kAmp;
        eClick *= kClick;
        // Saturation comes before velocity, so a softer hit is quieter but keeps the same tone.
        double v = softClip(static_cast<float>(p.drive * (body + click))) / norm;
        v *= attackRamp(t) * tailFade(t, length, 0.05) * velocity * p.gain;
        bus.add(i0 + i, static_cast<float>(v));
    }
}

void snare(Bus& bus, double t0, double velocity, const SnarePatch& p, Rng& rng) {
    // The slower of the two decays sets the length, so neither part is cut early.
    const double length = std::max(p.noiseDecay, p.toneDecay) * 6.0;
    const auto n = static_cast<std::ptrdiff_t>(length * kSampleRate);
    const auto i0 = toIndex(t0);
    Svf bp;
    bp.set(p.noiseHz, p.noiseQ);
    double phase = 0.0;
    const double kBend = decayPerSample(0.01), kTone = decayPerSample(p.toneDecay),
                 kNoise = decayPerSample(p.noiseDecay);
    double eBend = 1.0, eTone = 1.0, eNoise = 1.0;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / kSampleRate;
        // The tone starts 40 % sharp and settles with a 10 ms time constant: 266 Hz falling to 190
        // Hz by default.
        phase += p.toneHz * (1.0 + 0.4 * eBend) / kSampleRate;
        double tone = fastSin(phase) * eTone * p.toneLevel;
        bp.process(rng.noise());
        // Uses the outputs left by process(), whose return value is the unwanted low pass.
        double noise = (bp.band * 1.2 + bp.high * 0.35) * eNoise * p.noiseLevel;
        eBend *= kBend;
        eTone *= kTone;
        eNoise *= kNoise;
        double v = softClip(static_cast<float>((tone + noise) * 1.2));
        v *= attackRamp(t) * tailFade(t, length, 0.03) * velocity * p.gain;
        bus.add(i0 + i, static_cast<float>(v));
    }
}

void clap(Bus& bus, double t0, double velocity, const ClapPatch& p, Rng& rng) {
    const double length = 0.03 + p.tail * 6.0;
    const auto n = static_cast<std::ptrdiff_t>(length * kSampleRate);
    const auto i0 = toIndex(t0);
    Svf bp;
    bp.set(p.hz, p.q);
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / kSampleRate;
        double env = 0.0;
        for (double b : {0.0, 0.011, 0.022}) {
            // Taking the maximum instead of a sum keeps the bursts at the same peak: when the
            // second begins at 1, the first has fallen to about 0.11.
            if (t >= b) env = std::max(env, std::exp(-(t - b) / 0.005));
        }
        // The tail enters at 0.6, above the roughly 0.2 left of the last burst, so it takes over
        // at once.
        if (t >= 0.03) env = std::max(env, 0.6 * std::exp(-(t - 0.03) / p.tail));
        bp.process(rng.noise());
        double v = bp.band * 2.2 * env * attackRamp(t) * tailFade(t, length, 0.03) * velocity * p.gain;
        bus.add(i0 + i, static_cast<float>(v));
    }
}

void hat(Bus& bus, double t0, double velocity, const HatPatch& p, float pan, Rng& rng) {
    const double length = p.decay * 5.0 + 0.002;
    const Pan g(pan);
    const double k = decayPerSample(p.decay);
    double e = 1.0;
    const auto n = static_cast<std::ptrdiff_t>(length * kSampleRate);
    const auto i0 = toIndex(t0);
    Svf hp;
    hp.set(p.cutoff, 0.9);
    // Six detuned squares at inharmonic ratios give the metallic ring of a cymbal.
    static constexpr std::array<double, 6> kRatios{205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
    std::array<Osc, 6> osc{};
    // Random starting phases keep the squares from lining up in the same way on each hit.
    for (auto& o : osc) o.phase = rng.uniform();
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / kSampleRate;
        double metal = 0.0;
        // Plain squares: their aliasing hides in the noise of a cymbal.
        for (std::size_t m = 0; m < osc.size(); ++m) {
            metal += osc[m].phase < 0.5 ? 1.0 : -1.0;
            // The table holds half the sounding frequencies: 205.3 gives a square at 410.6 Hz.
            osc[m].advance(kRatios[m] * 2.0 / kSampleRate);
        }
        hp.process(rng.noise() * 0.8 + metal * 0.12);
        double v = hp.high * e * attackRamp(t) * tailFade(t, length, 0.004) * velocity * p.gain;
        e *= k;
        bus.add2(i0 + i, static_cast<float>(v) * g.l, static_cast<float>(v) * g.r);
    }
}

void crash(Bus& bus, double t0, double velocity, double decay, Rng& rng) {
    const double length = decay * 5.0;
    const auto n = static_cast<std::ptrdiff_t>(length * kSampleRate);
    const auto i0 = toIndex(t0);
    Svf hl, hr;
    hl.set(4500.0, 0.7);
    hr.set(4700.0, 0.7);
    const double k = decayPerSample(decay);
    double e = 1.0;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / kSampleRate;
        double env = e * attackRamp(t) * tailFade(t, length, 0.2) * velocity * 0.22;
        e *= k;
        // Separate noise for each side makes the crash wide; sharing one sample would pull it to
        // the centre.
        hl.process(rng.noise());
        hr.process(rng.noise());
        bus.add2(i0 + i, static_cast<float>(hl.high * env), static_cast<float>(hr.high * env));
    }
}

void riser(Bus& bus, double t0, double length, double velocity, Rng& rng) {
    const auto n = static_cast<std::ptrdiff_t>(length * kSampleRate);
    const auto i0 = toIndex(t0);
    Svf fl, fr;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        double x = static_cast<double>(i) / static_cast<double>(n);
        // Recomputing the filter costs a tangent, so it is done once per 32 samples. Sample 0 is
        // included, so the coefficients are set before first use, and set() keeps the filter's
        // state.
        if (i % 32 == 0) {
            // The sweep is even in octaves, so halfway through it is at about 1549 Hz, not the
            // arithmetic middle.
            double hz = 300.0 * std::pow(8000.0 / 300.0, x);
            fl.set(hz, 1.6);
            fr.set(hz * 1.07, 1.6);
        }
        fl.process(rng.noise());
        fr.process(rng.noise());
        // The squared rise starts from zero and needs no attack ramp, but it ends at its loudest
        // and so needs the tail fade.
        double env = x * x * tailFade(x * length, length, 0.02) * velocity * 0.35;
        bus.add2(i0 + i, static_cast<float>(fl.band * env), static_cast<float>(fr.band * env));
    }
}

void downlifter(Bus& bus, double t0, double length, double velocity, Rng& rng) {
    const auto n = static_cast<std::ptrdiff_t>(length * kSampleRate);
    const auto i0 = toIndex(t0);
    Svf fl, fr;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        double x = static_cast<double>(i) / static_cast<double>(n);
        if (i % 32 == 0) {
            double hz = 6000.0 * std::pow(200.0 / 6000.0, x);
            fl.set(hz, 1.2);
            fr.set(hz * 1.05, 1.2);
        }
        fl.process(rng.noise());
        fr.process(rng.noise());
        // The reverse of the riser: it starts loud and needs the attack ramp, while the squared
        // fall reaches zero by itself.
        double env = (1.0 - x) * (1.0 - x) * attackRamp(x * length) * velocity * 0.3;
        bus.add2(i0 + i, static_cast<float>(fl.band * env), static_cast<float>(fr.band * env));
    }
}

void synthNote(Bus& bus, const Note& note, const SynthPatch& p, float pan, Rng& rng) {
    const double length = p.amp.length(note.length);
    const auto n = static_cast<std::ptrdiff_t>(length * kSampleRate);
    const auto i0 = toIndex(note.start);
    const double hz = midiToHz(note.pitch);
    const int voices = std::max(1, p.unison);

    struct Voice {
        Osc a, b, sine, sub, mod;
        double ratio = 1.0;
        float gl = 1.0f, gr = 1.0f;
    };
    std::vector<Voice> vs(static_cast<std::size_t>(voices));
    for (int v = 0; v < voices; ++v) {
        double x = voices == 1 ? 0.5 : static_cast<double>(v) / (voices - 1);
        auto& voice = vs[static_cast<std::size_t>(v)];
        // Spreads the voices evenly about the note: two voices at 5 cents sit at -2.5 and +2.5. A
        // single voice has x = 0.5 and stays in tune.
        voice.ratio = std::pow(2.0, p.detuneCents * (x - 0.5) / 1200.0);
        voice.a.phase = rng.uniform();
        voice.b.phase = rng.uniform();
        double vp = std::clamp(pan + p.stereoWidth * (x * 2.0 - 1.0) * (voices == 1 ? 0.0 : 1.0), -1.0, 1.0);
        double ang = (vp + 1.0) * 0.25 * kPi;
        // Voices with random phases add in power, so dividing by the square root of their number
        // keeps the loudness roughly steady as unison grows.
        voice.gl = static_cast<float>(std::cos(ang) * 1.41421356 / std::sqrt(static_cast<double>(voices)));
        voice.gr = static_cast<float>(std::sin(ang) * 1.41421356 / std::sqrt(static_cast<double>(voices)));
    }
    Svf fl, fr;
    // 261.63 Hz is MIDI note 60. With keyTrack 0.5, a note an octave higher raises the cutoff by
    // about 1.41, and velocity scales it from 55 % to 100 %.
    const double baseCut = p.cutoff * std::pow(hz / 261.63, p.keyTrack) * (0.55 + 0.45 * note.velocity);
    const double norm = softClip(static_cast<float>(p.drive));
    const double fmK = decayPerSample(p.fmDecay);
    // The loop multiplies before use, so starting one step back makes the first sample's envelope
    // 1.
    double fmEnv = 1.0 / fmK;
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / kSampleRate;
        if (i % 16 == 0) {
            double cut = baseCut * std::pow(2.0, p.envAmount * std::exp(-t / p.envDecay));
            fl.set(cut, p.resonance);
            fr.set(cut, p.resonance);
        }
        double vib = 1.0;
        if (p.vibratoCents > 0.0 && t > p.vibratoDelay) {
            // Vibrato grows to full depth over 0.3 s after its delay.
            double depth = std::min(1.0, (t - p.vibratoDelay) / 0.3) * p.vibratoCents;
            // 2^(c/1200) to first order: exact to 0.01 cent for the few cents of a vibrato.
            vib = 1.0 + depth * fastSin(t * p.vibratoHz) * (0.69314718 / 1200.0);
        }
        double sl = 0.0, sr = 0.0;
        fmEnv *= fmK;
        for (auto& v : vs) {
            double f = hz * v.ratio * vib;
            double s;
            if (p.fmIndex > 0.0) {
                double index = p.fmIndex * fmEnv;
                double m = v.mod.sine(f * p.fmRatio);
                // The index is in radians while fastSin takes cycles, hence the factor 1/(2 pi).
                s = fastSin(v.a.phase + index * m * 0.159154943);
                v.a.advance(f / kSampleRate);
            } else {
                s = 0.0;
                if (p.sawLevel > 0.0) s += p.sawLevel * v.a.saw(f);
                if (p.pulseLevel > 0.0) s += p.pulseLevel * v.b.pulse(f, p.pulseWidth);
                if (p.triLevel > 0.0) s += p.triLevel * v.b.triangle(f);
            }
            sl += s * v.gl;
            sr += s * v.gr;
        }
        double centre = 0.0;
        // These sines run once per note, without detune or vibrato, and join after the filter
        // equally on both sides, so pan does not move them.
        if (p.sineLevel > 0.0) centre += p.sineLevel * vs[0].sine.sine(hz);
        if (p.subLevel > 0.0) centre += p.subLevel * vs[0].sub.sine(hz * 0.5);
        double yl, yr;
        // FM voices bypass the low pass, as the index decay already darkens them.
        if (p.fmIndex > 0.0) {
            yl = sl;
            yr = sr;
        } else {
            yl = fl.process(sl);
            yr = fr.process(sr);
        }
        double env = p.amp.at(t, note.length) * note.velocity * p.gain;
        yl += centre;
        yr += centre;
        if (p.drive > 1.0) {
            yl = softClip(static_cast<float>(p.drive * yl)) / norm;
            yr = softClip(static_cast<float>(p.drive * yr)) / norm;
        }
        bus.add2(i0 + i, static_cast<float>(yl * env), static_cast<float>(yr * env));
    }
}

}  // namespace kovira::tools
