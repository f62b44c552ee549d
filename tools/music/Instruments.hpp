#pragma once
// The instruments of the music and the effects: synthesised drums and a
// subtractive / FM synthesiser voice. Each renders one hit or note into a bus.

#include "Dsp.hpp"

namespace kovira::tools {

/// One note: start and held length in seconds, MIDI pitch (fractions allowed), velocity 0..1.
struct Note {
    double start = 0.0;
    double length = 0.25;
    double pitch = 60.0;
    double velocity = 1.0;
};

/// A kick drum: a sine falling from startHz to endHz, with a click and some drive.
struct KickPatch {
    double startHz = 160.0, endHz = 48.0;
    double pitchDecay = 0.045;  ///< s, time constant of the pitch fall
    double ampDecay = 0.32;     ///< s, time constant of the body
    double click = 0.4;         ///< level of the transient
    double drive = 1.6;         ///< saturation amount (1 = clean)
    double gain = 0.9;
};

/// A snare: a short tone plus band-passed noise.
struct SnarePatch {
    double toneHz = 190.0, toneDecay = 0.05;
    double noiseHz = 2500.0, noiseQ = 0.8, noiseDecay = 0.16;
    double toneLevel = 0.5, noiseLevel = 0.8;
    double gain = 0.6;
};

/// A hand clap: three quick noise bursts and a tail, band-passed.
struct ClapPatch {
    double hz = 1300.0, q = 1.2, tail = 0.18;
    double gain = 0.6;
};

/// A hi-hat or shaker: high-passed metallic noise.
struct HatPatch {
    double decay = 0.04;     ///< s
    double cutoff = 7500.0;  ///< Hz, high pass
    double gain = 0.25;
};

/// A subtractive synthesiser voice (unison saws / pulses, sub sine, resonant low pass)
/// or, with fmIndex above 0, a two-operator FM voice.
struct SynthPatch {
    int unison = 1;             ///< number of detuned oscillators
    double detuneCents = 12.0;  ///< spread of the unison, total, in cents
    double sawLevel = 1.0, pulseLevel = 0.0, pulseWidth = 0.5;
    double sineLevel = 0.0;  ///< sine at the note's pitch
    double subLevel = 0.0;   ///< sine one octave below
    double triLevel = 0.0;
    double cutoff = 1200.0;  ///< Hz, low pass at velocity 1
    double keyTrack = 0.5;   ///< how far the cutoff follows the pitch (0..1)
    double envAmount = 2.0;  ///< octaves the filter envelope opens
    double envDecay = 0.25;  ///< s, time constant of the filter envelope
    double resonance = 0.9;
    Adsr amp{0.005, 0.2, 0.7, 0.12};
    double vibratoHz = 0.0, vibratoCents = 0.0, vibratoDelay = 0.2;
    double fmRatio = 1.0, fmIndex = 0.0, fmDecay = 0.4;  ///< FM: modulator ratio, index, index decay (s)
    double stereoWidth = 0.6;                            ///< pan spread of the unison, 0..1
    double drive = 1.0;
    double gain = 0.3;
};

/// Renders a kick at time t (s) into the bus.
void kick(Bus& bus, double t, double velocity, const KickPatch& p);
/// Renders a snare at time t (s).
void snare(Bus& bus, double t, double velocity, const SnarePatch& p, Rng& rng);
/// Renders a clap at time t (s).
void clap(Bus& bus, double t, double velocity, const ClapPatch& p, Rng& rng);
/// Renders a hat at time t (s), panned.
void hat(Bus& bus, double t, double velocity, const HatPatch& p, float pan, Rng& rng);
/// Renders a crash / noise swell: high-passed noise with a slow decay (s).
void crash(Bus& bus, double t, double velocity, double decay, Rng& rng);
/// Renders a rising noise sweep lasting `length` s, ending at t + length.
void riser(Bus& bus, double t, double length, double velocity, Rng& rng);
/// Renders a falling noise sweep after a drop (s).
void downlifter(Bus& bus, double t, double length, double velocity, Rng& rng);
/// Renders one synthesiser note, centred at pan.
void synthNote(Bus& bus, const Note& n, const SynthPatch& p, float pan, Rng& rng);

}  // namespace kovira::tools
