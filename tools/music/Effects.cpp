#include "Effects.hpp"

#include <algorithm>
#include <cmath>

#include "Instruments.hpp"
#include "Master.hpp"

namespace kovira::tools {
namespace {

// Effects sit a little under the music's loudness, so they are heard without startling.
constexpr double kEffectLufs = -17.0;
constexpr double kCeilingDb = -1.5;

SynthPatch bellPatch(double ratio, double index, double decay, double release, double gain) {
    SynthPatch p;
    p.unison = 2;
    p.detuneCents = 5.0;
    p.fmRatio = ratio;
    p.fmIndex = index;
    p.fmDecay = decay;
    p.amp = Adsr{0.002, decay * 2.0, 0.0, release};
    p.stereoWidth = 0.3;
    p.gain = gain;
    return p;
}

// Trims the silence after the sound, masters it and fades the last 120 ms out, so
// a reverb tail cut at the length limit dies away instead of stopping.
Bus finish(Bus bus, double maxSeconds) {
    std::size_t end = bus.size();
    while (end > 0 && std::max(std::fabs(bus.l[end - 1]), std::fabs(bus.r[end - 1])) < 1e-4f) --end;
    end = std::min(end, static_cast<std::size_t>(maxSeconds * kSampleRate));
    bus.l.resize(end);
    bus.r.resize(end);
    master(bus, kEffectLufs, kCeilingDb, false);
    const std::size_t fade = std::min<std::size_t>(end, kSampleRate * 12 / 100);
    for (std::size_t i = 0; i < fade; ++i) {
        double x = static_cast<double>(i) / static_cast<double>(fade);
        auto g = static_cast<float>(x * x);
        bus.l[end - 1 - i] *= g;
        bus.r[end - 1 - i] *= g;
    }
    return bus;
}

Bus withReverb(const Bus& dry, double size, float wet) {
    Bus out = dry;
    reverb(dry, out, size, 0.5, wet);
    return out;
}

// Button: a soft round throb, a falling sine with a bell tick on top.
Bus button() {
    Bus b(static_cast<std::size_t>(0.5 * kSampleRate));
    KickPatch body{420.0, 210.0, 0.02, 0.05, 0.0, 1.2, 0.6};
    kick(b, 0.0, 1.0, body);
    Rng rng(67);
    synthNote(b, Note{0.0, 0.03, 88.0, 0.8}, bellPatch(2.0, 1.2, 0.03, 0.05, 0.25), 0.0f, rng);
    return finish(withReverb(b, 0.3, 0.3f), 0.3);
}

// Close: the same family, two falling notes.
Bus close() {
    Bus b(static_cast<std::size_t>(0.6 * kSampleRate));
    Rng rng(9);
    KickPatch body{360.0, 160.0, 0.03, 0.06, 0.0, 1.2, 0.5};
    kick(b, 0.0, 1.0, body);
    auto p = bellPatch(1.0, 1.5, 0.06, 0.08, 0.3);
    synthNote(b, Note{0.0, 0.05, 81.0, 0.8}, p, -0.1f, rng);
    synthNote(b, Note{0.07, 0.06, 76.0, 0.7}, p, 0.1f, rng);
    return finish(withReverb(b, 0.35, 0.35f), 0.4);
}

// Match: a bright rising pair over a warm throb, the reward of a good fling.
Bus match() {
    Bus b(static_cast<std::size_t>(0.9 * kSampleRate));
    Rng rng(68);
    KickPatch body{300.0, 110.0, 0.03, 0.08, 0.0, 1.3, 0.7};
    kick(b, 0.0, 1.0, body);
    auto p = bellPatch(2.0, 1.8, 0.1, 0.15, 0.28);
    synthNote(b, Note{0.0, 0.06, 84.0, 0.8}, p, -0.2f, rng);
    synthNote(b, Note{0.05, 0.08, 91.0, 0.9}, p, 0.2f, rng);
    auto shimmer = bellPatch(3.5, 0.8, 0.2, 0.2, 0.1);
    synthNote(b, Note{0.05, 0.1, 96.0, 0.6}, shimmer, 0.0f, rng);
    return finish(withReverb(b, 0.5, 0.45f), 0.7);
}

// Achievement: a rising major arpeggio of bells over a swelling chord.
Bus achievement() {
    Bus b(static_cast<std::size_t>(2.6 * kSampleRate));
    Rng rng(2024);
    auto p = bellPatch(2.0, 1.6, 0.25, 0.4, 0.25);
    const double notes[] = {72, 76, 79, 84};
    for (int i = 0; i < 4; ++i)
        synthNote(b, Note{i * 0.09, 0.15, notes[i], 0.75 + 0.08 * i}, p, static_cast<float>(-0.3 + 0.2 * i),
                  rng);
    SynthPatch pad;
    pad.unison = 5;
    pad.detuneCents = 18.0;
    pad.cutoff = 2200.0;
    pad.envAmount = 0.5;
    pad.envDecay = 0.6;
    pad.amp = Adsr{0.12, 0.4, 0.6, 0.7};
    pad.stereoWidth = 0.9;
    pad.gain = 0.1;
    for (double n : {60.0, 64.0, 67.0, 72.0}) synthNote(b, Note{0.27, 0.6, n, 0.8}, pad, 0.0f, rng);
    synthNote(b, Note{0.36, 0.4, 88.0, 0.7}, bellPatch(3.0, 1.0, 0.3, 0.5, 0.15), 0.0f, rng);
    return finish(withReverb(b, 0.7, 0.6f), 2.4);
}

// Calibration: a dry wooden click on every beat, so the ear has one sharp onset to
// tap to. Written straight, not mastered: loudness normalisation would lift the
// silence between clicks, and the limiter would blunt the onset the player follows.
Bus calibrationClicks() {
    Bus b(static_cast<std::size_t>(kClickLeadSeconds * kSampleRate +
                                   kClickBeats * kClickBeatSeconds * kSampleRate + 0.25 * kSampleRate));
    const auto attack = static_cast<std::size_t>(0.001 * kSampleRate);  // 1 ms: no step at the onset
    const auto length = static_cast<std::size_t>(0.06 * kSampleRate);
    for (int beat = 0; beat < kClickBeats; ++beat) {
        const auto start = static_cast<std::size_t>(
            std::lround((kClickLeadSeconds + beat * kClickBeatSeconds) * kSampleRate));
        // The bar's first beat is a fourth higher, so the player hears where a bar starts.
        const double hz = beat % 4 == 0 ? 2000.0 : 1500.0;
        for (std::size_t i = 0; i < length; ++i) {
            const double t = static_cast<double>(i) / kSampleRate;
            const double rise = i < attack ? static_cast<double>(i) / static_cast<double>(attack) : 1.0;
            // Decays to under -80 dB by the end, so the cut at `length` is silent.
            const double env = rise * std::exp(-t / 0.006);
            const double v = 0.5 * env * (std::sin(kTwoPi * hz * t) + 0.3 * std::sin(kTwoPi * 2.7 * hz * t));
            b.add(static_cast<std::ptrdiff_t>(start + i), static_cast<float>(v));
        }
    }
    return b;
}

}  // namespace

std::vector<Effect> renderEffects() {
    std::vector<Effect> out;
    out.push_back({"Throb067.mp3", button()});
    out.push_back({"Throb009.mp3", close()});
    out.push_back({"Throb068.mp3", match()});
    out.push_back({"achievement.mp3", achievement()});
    out.push_back({"calibrate_click.mp3", calibrationClicks()});
    return out;
}

}  // namespace kovira::tools
