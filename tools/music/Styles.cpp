/*
 * Turns a track name and a tempo into a Style, which compose() then renders. styleFor matches the
 * name against seven builder functions; each starts from a default Style and overwrites what it
 * needs, so an unset field keeps its declared default. The builders take their synth patches from
 * four helpers and then adjust single fields, and those adjustments must follow the helper call
 * because it replaces the whole patch. Nothing here changes between calls, so the same name and
 * tempo give the same Style, and the worker threads in music_main.cpp can call it side by side.
 */
#include "Styles.hpp"

namespace kovira::tools {

// Every track has a form of its own: where its drops, breaks and builds fall, one
// 8-bar phrase each, so no two play alike and a short run still hears the groove.
using P = Phrase;
namespace {

// Semitones above the root, seven notes to the octave: with root 57 this one gives 57, 59, 60, 62,
// 64, 65, 67, or A B C D E F G. The vectors are filled during static initialisation, so styleFor
// must not be called from another file's static initialiser.
const std::vector<int> kMinor{0, 2, 3, 5, 7, 8, 10};
// Differs from kMinor in the sixth note alone, 9 instead of 8.
const std::vector<int> kDorian{0, 2, 3, 5, 7, 9, 10};
const std::vector<int> kMajor{0, 2, 4, 5, 7, 9, 11};

SynthPatch supersaw(int unison, double cutoff, double attack, double release, double gain) {
    SynthPatch p;
    p.unison = unison;
    p.detuneCents = 22.0;
    p.cutoff = cutoff;
    p.keyTrack = 0.3;
    p.envAmount = 0.6;
    p.envDecay = 0.8;
    p.resonance = 0.7;
    p.amp = Adsr{attack, 0.5, 0.85, release};
    p.stereoWidth = 0.9;
    p.gain = gain;
    return p;
}

// The percussive edge comes from the filter: 3.2 octaves is about 9 times the cutoff, so 700 Hz
// opens to some 6400 Hz before falling back. `decay` sets that fall and nothing else; the
// amplitude envelope is fixed here, so a longer, singing note needs `amp` replaced by the caller.
SynthPatch pluck(double cutoff, double decay, double gain) {
    SynthPatch p;
    p.unison = 2;
    p.detuneCents = 10.0;
    p.sawLevel = 0.7;
    p.pulseLevel = 0.5;
    p.cutoff = cutoff;
    p.envAmount = 3.2;
    p.envDecay = decay;
    p.resonance = 1.4;
    p.amp = Adsr{0.002, 0.18, 0.25, 0.08};
    p.stereoWidth = 0.5;
    p.gain = gain;
    return p;
}

// An index above 0 is what selects the FM voice, and `decay` is the time constant of the index, so
// the tone gets plainer as the note goes on. The low sustain of 0.2 lets a held note fade; callers
// wanting a held tone replace `amp`.
SynthPatch bell(double ratio, double index, double decay, double gain) {
    SynthPatch p;
    p.unison = 2;
    p.detuneCents = 6.0;
    p.fmRatio = ratio;
    p.fmIndex = index;
    p.fmDecay = decay;
    p.amp = Adsr{0.003, 0.6, 0.2, 0.3};
    p.stereoWidth = 0.4;
    p.gain = gain;
    return p;
}

// `sub` goes to sineLevel, the sine at the note's own pitch, and not to subLevel, which would
// sound an octave lower. One oscillator with no stereo width keeps the bass in the centre.
SynthPatch bassPatch(double saw, double cutoff, double env, double decay, double sub, double gain) {
    SynthPatch p;
    p.unison = 1;
    p.sawLevel = saw;
    p.pulseLevel = 0.0;
    p.subLevel = 0.0;
    p.sineLevel = sub;
    p.cutoff = cutoff;
    p.keyTrack = 0.2;
    p.envAmount = env;
    p.envDecay = decay;
    p.resonance = 1.1;
    p.amp = Adsr{0.003, 0.15, 0.8, 0.05};
    p.stereoWidth = 0.0;
    p.drive = 1.5;
    p.gain = gain;
    return p;
}

Style density(double bpm) {
    Style s;
    s.name = "density";
    s.bpm = bpm;
    s.root = 57;  // A minor: deep, warm, unhurried
    s.scale = kMinor;
    s.progression = {0, 3, 5, 4};
    s.breakProgression = {5, 3, 6, 4};
    s.sevenths = true;
    s.energy = 0.2;
    s.swing = 0.12;
    s.seed = 101;
    s.kickPattern = 1;  // half time: a slow, wide pulse
    s.airDb = 6.0;
    s.padWidth = 0.85;
    s.form = {P::Intro, P::Drop,  P::DropB, P::Break, P::Build, P::Drop,
              P::Verse, P::Break, P::Drop,  P::DropB, P::Outro};
    // The drum patches are filled by position, in the field order of Instruments.hpp: here 120 Hz
    // falling to 46 Hz, pitch decay 0.04 s, body 0.27 s, click 0.15, drive 1.2, gain 1.0. Every
    // field is a double, so reordering them there would still compile and silently change each
    // drum.
    s.kick = KickPatch{120.0, 46.0, 0.04, 0.27, 0.15, 1.2, 1.0};
    s.clap = ClapPatch{1100.0, 1.0, 0.2, 0.45};
    s.snare = SnarePatch{200.0, 0.04, 3000.0, 0.8, 0.12, 0.4, 0.6, 0.35};
    s.closedHat = HatPatch{0.03, 8000.0, 0.16};
    s.openHat = HatPatch{0.16, 7000.0, 0.1};
    s.shaker = true;
    s.bass = bassPatch(0.25, 300.0, 1.2, 0.2, 0.9, 0.42);
    s.bassPattern = 3;
    s.pad = supersaw(3, 900.0, 0.35, 0.8, 0.11);
    // A ratio of 3.5 puts the first FM sidebands at 2.5 and 4.5 times the pitch, off its
    // harmonics, which gives the metallic ring. The lead's ratio of 1.0 keeps them on the
    // harmonics.
    s.arp = bell(3.5, 2.2, 0.25, 0.09);
    s.arpPattern = 2;
    s.lead = bell(1.0, 1.6, 0.5, 0.14);
    s.lead.amp = Adsr{0.004, 0.8, 0.35, 0.35};
    s.leadRhythm = 6;
    s.sidechain = 0.3;
    s.reverbSize = 0.8;
    s.delayBeats = 0.75;
    s.delayFeedback = 0.4;
    s.breakDb = -5.3;
    s.calmDepth = 1.9;
    s.bassCutHz = 90.0;
    return s;
}

Style flux(double bpm) {
    Style s;
    s.name = "flux";
    s.bpm = bpm;
    s.root = 50;  // D dorian: hazy, swaying
    s.scale = kDorian;
    s.progression = {0, 6, 5, 6};
    s.breakProgression = {3, 5, 3, 4};
    s.energy = 0.35;
    s.swing = 0.06;
    s.seed = 202;
    s.kickPattern = 0;
    s.padWidth = 0.75;
    s.form = {P::Intro, P::Drop, P::DropB, P::Build, P::Drop, P::Break,
              P::Build, P::Drop, P::Verse, P::Break, P::Drop, P::Outro};
    s.kick = KickPatch{140.0, 47.0, 0.04, 0.2, 0.25, 1.4, 0.9};
    s.clap = ClapPatch{1400.0, 1.2, 0.16, 0.5};
    s.closedHat = HatPatch{0.035, 7500.0, 0.2};
    s.bass = bassPatch(0.8, 420.0, 2.5, 0.12, 0.6, 0.34);
    // Set after bassPatch, which zeroes the pulse.
    s.bass.pulseLevel = 0.4;
    s.bassPattern = 2;
    s.pad = supersaw(5, 1500.0, 0.15, 0.5, 0.09);
    s.arp = pluck(700.0, 0.09, 0.11);
    // Turns the pluck's saw and pulse mix into a pure pulse, keeping its filter snap.
    s.arp.sawLevel = 0.0;
    s.arp.pulseLevel = 1.0;
    s.arp.pulseWidth = 0.3;
    s.arpPattern = 1;
    s.lead = pluck(1200.0, 0.3, 0.16);
    s.lead.sawLevel = 0.2;
    s.lead.pulseLevel = 0.9;
    s.lead.amp = Adsr{0.006, 0.3, 0.6, 0.15};
    s.lead.vibratoHz = 5.0;
    s.lead.vibratoCents = 18.0;
    s.leadRhythm = 1;
    s.sidechain = 0.45;
    s.reverbSize = 0.75;
    s.breakDb = -4.9;
    s.calmDepth = 1.7;
    s.bassCutHz = 95.0;
    return s;
}

// Also the base for names styleFor does not know, so a change here reaches those tracks too.
Style intensity(double bpm) {
    Style s;
    s.name = "intensity";
    s.bpm = bpm;
    s.root = 54;  // F sharp minor: taut, rolling
    s.scale = kMinor;
    s.progression = {0, 5, 6, 4};
    s.breakProgression = {3, 0, 5, 6};
    // Four chords of two bars each fill exactly one 8-bar phrase.
    s.barsPerChord = 2;
    s.energy = 0.5;
    s.seed = 303;
    s.kickPattern = 2;  // broken beat
    s.padWidth = 0.8;
    s.form = {P::Intro, P::Drop,  P::Break, P::Build, P::Drop,  P::DropB,
              P::Verse, P::Break, P::Build, P::Drop,  P::DropB, P::Outro};
    s.kick = KickPatch{155.0, 48.0, 0.045, 0.225, 0.35, 1.7, 0.95};
    s.clap = ClapPatch{1300.0, 1.1, 0.17, 0.55};
    s.useSnare = true;
    s.snare = SnarePatch{185.0, 0.05, 2600.0, 0.8, 0.14, 0.5, 0.7, 0.3};
    s.closedHat = HatPatch{0.03, 8500.0, 0.22};
    s.bass = bassPatch(1.0, 600.0, 2.0, 0.1, 0.7, 0.32);
    s.bassPattern = 0;
    s.pad = supersaw(3, 1100.0, 0.08, 0.4, 0.1);
    s.padStabs = true;
    s.arp = pluck(900.0, 0.07, 0.1);
    s.arpPattern = 0;
    // The lead: one resonant saw whose filter snaps open on every note and squelches shut.
    s.lead = pluck(700.0, 0.12, 0.125);
    s.lead.unison = 1;
    s.lead.sawLevel = 1.0;
    s.lead.pulseLevel = 0.0;
    // 3.5 octaves above 700 Hz is about 7900 Hz, and the 0.12 s decay from the pluck call brings
    // the filter back down. The high resonance makes that sweep audible as the squelch.
    s.lead.envAmount = 3.5;
    s.lead.resonance = 3.2;
    s.lead.drive = 1.8;
    s.lead.stereoWidth = 0.0;
    s.lead.amp = Adsr{0.003, 0.2, 0.6, 0.08};
    s.leadRhythm = 4;
    s.sidechain = 0.55;
    s.reverbSize = 0.65;
    s.delayBeats = 0.75;
    s.breakDb = -4.0;
    s.calmDepth = 1.9;
    return s;
}

Style spectrum(double bpm) {
    Style s;
    s.name = "spectrum";
    s.bpm = bpm;
    s.root = 52;  // E minor: wide, shimmering trance
    s.scale = kMinor;
    s.progression = {0, 5, 2, 6};
    s.breakProgression = {3, 4, 5, 5};
    s.energy = 0.65;
    s.seed = 404;
    s.kickPattern = 4;  // galloping
    s.padWidth = 0.75;
    s.form = {P::Intro, P::Drop, P::DropB, P::Verse, P::Break, P::Build, P::Drop,
              P::DropB, P::Drop, P::Verse, P::Break, P::Drop,  P::Outro};
    s.kick = KickPatch{165.0, 49.0, 0.045, 0.21, 0.4, 1.9, 0.95};
    s.clap = ClapPatch{1500.0, 1.2, 0.18, 0.55};
    s.useSnare = true;
    s.snare = SnarePatch{190.0, 0.05, 3200.0, 0.8, 0.15, 0.4, 0.8, 0.3};
    s.closedHat = HatPatch{0.028, 9000.0, 0.22};
    s.openHat = HatPatch{0.2, 7500.0, 0.15};
    s.bass = bassPatch(1.0, 700.0, 1.8, 0.08, 0.6, 0.3);
    s.bassPattern = 1;
    s.pad = supersaw(7, 1700.0, 0.2, 0.6, 0.085);
    s.arp = pluck(1100.0, 0.06, 0.1);
    s.arpPattern = 2;
    s.arpOctaves = 2;
    s.lead = supersaw(5, 2600.0, 0.01, 0.2, 0.085);
    // Replaces the envelope supersaw built, so tune the attack and release here and not in the
    // call above.
    s.lead.amp = Adsr{0.008, 0.3, 0.7, 0.15};
    s.lead.vibratoHz = 5.5;
    s.lead.vibratoCents = 12.0;
    s.leadRhythm = 0;
    s.sidechain = 0.6;
    s.reverbSize = 0.78;
    s.breakDb = -2.0;
    s.calmDepth = 2.6;
    s.bassCutHz = 80.0;
    return s;
}

Style radiance(double bpm) {
    Style s;
    s.name = "radiance";
    s.bpm = bpm;
    s.root = 55;  // G major: bright, lifting
    s.scale = kMajor;
    s.progression = {0, 4, 5, 3};
    s.breakProgression = {5, 2, 3, 4};
    s.energy = 0.8;
    s.seed = 505;
    s.kickPattern = 3;
    s.padWidth = 0.8;
    s.form = {P::Intro, P::Drop, P::DropB, P::Verse, P::Build, P::Drop, P::Break,
              P::Build, P::Drop, P::DropB, P::Verse, P::DropB, P::Outro};
    s.kick = KickPatch{175.0, 50.0, 0.04, 0.203, 0.45, 2.1, 1.0};
    s.clap = ClapPatch{1600.0, 1.3, 0.16, 0.6};
    s.useSnare = true;
    s.snare = SnarePatch{200.0, 0.05, 3400.0, 0.9, 0.13, 0.45, 0.8, 0.32};
    s.closedHat = HatPatch{0.026, 9500.0, 0.24};
    s.openHat = HatPatch{0.18, 8000.0, 0.16};
    s.bass = bassPatch(1.0, 800.0, 2.2, 0.07, 0.6, 0.3);
    s.bassPattern = 4;
    s.pad = supersaw(5, 2000.0, 0.05, 0.3, 0.09);
    s.padStabs = true;
    s.arp = pluck(1300.0, 0.06, 0.1);
    s.arpPattern = 1;
    s.arpOctaves = 3;
    // The lead: a bright two-operator brass (the modulator an octave up, its index
    // falling after the attack) held out, where flux's lead is a plucked pulse.
    s.lead = bell(2.0, 2.4, 0.25, 0.1);
    // Sustain 0.75 in place of bell's 0.2 is what holds the note out.
    s.lead.amp = Adsr{0.008, 0.25, 0.75, 0.12};
    s.lead.vibratoHz = 5.5;
    s.lead.vibratoCents = 10.0;
    s.leadRhythm = 2;
    s.sidechain = 0.65;
    s.reverbSize = 0.7;
    s.delayBeats = 0.75;
    s.breakDb = -2.5;
    s.calmDepth = 2.4;
    s.bassCutHz = 80.0;
    return s;
}

// The top of a scale running through all seven builders: energy, sidechain and the kick's start
// pitch rise in the same order, from exposure (0.15, 0.22, 110 Hz) to this one (1.0, 0.7, 185 Hz).
// Retuning one of them alone can break that order.
Style luminance(double bpm) {
    Style s;
    s.name = "luminance";
    s.bpm = bpm;
    s.root = 59;  // B minor: euphoric, relentless
    s.scale = kMinor;
    s.progression = {5, 6, 0, 2};
    s.breakProgression = {3, 4, 0, 4};
    s.energy = 1.0;
    s.seed = 606;
    s.kickPattern = 0;
    s.padWidth = 0.9;
    s.form = {P::Intro, P::Drop,  P::DropB, P::Build, P::Drop,  P::Verse, P::Drop,
              P::DropB, P::Break, P::Build, P::Drop,  P::Verse, P::Break, P::Outro};
    s.kick = KickPatch{185.0, 51.0, 0.038, 0.13, 0.5, 2.0, 1.0};
    s.clap = ClapPatch{1700.0, 1.3, 0.15, 0.6};
    s.useSnare = true;
    s.snare = SnarePatch{210.0, 0.045, 3600.0, 0.9, 0.13, 0.45, 0.85, 0.34};
    s.closedHat = HatPatch{0.024, 10000.0, 0.26};
    s.openHat = HatPatch{0.17, 8500.0, 0.17};
    s.bass = bassPatch(1.0, 850.0, 2.4, 0.06, 0.6, 0.3);
    s.bassPattern = 1;
    s.pad = supersaw(7, 2400.0, 0.1, 0.4, 0.08);
    s.arp = pluck(1500.0, 0.05, 0.1);
    s.arpPattern = 1;
    s.arpOctaves = 3;
    // The lead: narrow pulses, wide apart in pitch, singing with a quick vibrato; not
    // the spectrum's supersaw.
    s.lead = supersaw(3, 2800.0, 0.01, 0.15, 0.07);
    s.lead.sawLevel = 0.4;
    s.lead.pulseLevel = 1.0;
    s.lead.pulseWidth = 0.18;
    s.lead.detuneCents = 30.0;
    s.lead.resonance = 0.8;
    s.lead.amp = Adsr{0.01, 0.3, 0.8, 0.15};
    s.lead.vibratoHz = 6.0;
    s.lead.vibratoCents = 25.0;
    s.leadRhythm = 5;
    s.leadOctave = 1;
    s.sidechain = 0.7;
    s.reverbSize = 0.72;
    s.breakDb = -3.5;
    s.calmDepth = 1.9;
    return s;
}

Style exposure(double bpm) {
    Style s;
    // The same constant names the title job in music_main.cpp and is tested in styleFor, so the
    // three cannot drift apart.
    s.name = kTitleName;
    s.bpm = bpm;
    s.root = 53;  // F major: open, floating, a welcome
    s.scale = kMajor;
    s.progression = {0, 2, 5, 3};
    s.breakProgression = {5, 3, 1, 4};
    s.sevenths = true;
    s.energy = 0.15;
    s.swing = 0.1;
    s.seed = 707;
    s.kickPattern = 2;
    s.airDb = 5.0;
    s.padWidth = 0.85;
    // Ten phrases are 80 bars; at kTitleBpm a bar lasts 2.4 s, which makes 192 s, above the 180 s
    // minimum in music_main.cpp. Nine would give 172.8 s. compose() receives its phrase count
    // separately, from phrasesFor.
    s.form = {P::Intro, P::Drop, P::DropB, P::Build, P::Drop,
              P::Verse, P::Drop, P::Break, P::Build, P::Outro};
    s.kick = KickPatch{110.0, 45.0, 0.04, 0.262, 0.1, 1.1, 0.85};
    s.clap = ClapPatch{1000.0, 1.0, 0.22, 0.35};
    s.closedHat = HatPatch{0.03, 8000.0, 0.13};
    s.shaker = true;
    s.bass = bassPatch(0.15, 280.0, 1.0, 0.3, 0.6, 0.4);
    s.bassPattern = 3;
    s.pad = supersaw(5, 1000.0, 0.8, 1.2, 0.11);
    s.arp = bell(3.0, 1.8, 0.35, 0.09);
    s.arpPattern = 1;
    // The lead: a breathy flute of triangle and sine with a late vibrato, where the
    // density's lead is a bell.
    s.lead = bell(1.0, 0.0, 0.7, 0.12);
    s.lead.fmIndex = 0.0;
    // With fmIndex at 0 the voice is the subtractive one, and bell leaves sawLevel at its default
    // of 1.0, so without this line the saws would sound over the triangle and sine.
    s.lead.sawLevel = 0.0;
    s.lead.triLevel = 0.8;
    s.lead.sineLevel = 0.5;
    s.lead.cutoff = 3000.0;
    s.lead.envAmount = 0.3;
    s.lead.vibratoHz = 4.5;
    s.lead.vibratoCents = 18.0;
    s.lead.vibratoDelay = 0.25;
    s.lead.amp = Adsr{0.04, 0.5, 0.8, 0.4};
    s.leadRhythm = 7;
    s.sidechain = 0.22;
    s.reverbSize = 0.9;
    s.delayFeedback = 0.45;
    s.breakDb = -6.0;
    s.calmDepth = 1.9;
    s.bassCutHz = 90.0;
    return s;
}

}  // namespace

// The match is exact and case-sensitive, and no name is refused: a misspelt track name quietly
// gets the fallback style. The tempo is passed through unchecked; main admits 40 to 300.
Style styleFor(const std::string& name, double bpm) {
    if (name == "density") return density(bpm);
    if (name == "flux") return flux(bpm);
    if (name == "intensity") return intensity(bpm);
    if (name == "spectrum") return spectrum(bpm);
    if (name == "radiance") return radiance(bpm);
    if (name == "luminance") return luminance(bpm);
    if (name == kTitleName) return exposure(bpm);
    Style s = intensity(bpm);
    s.name = name;
    std::uint64_t h = 1469598103934665603ull;
    // Mixes in one byte at a time, so the order of the letters counts. Unsigned overflow wraps by
    // definition, and reading the bytes as unsigned char keeps non-ASCII names from depending on
    // whether plain char is signed.
    for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
    s.seed = h;
    // The remainder 0 to 9 gives roots 50 to 59, the same span the named tracks use; a remainder
    // of 7 gives 57, density's A. The scale stays intensity's minor.
    s.root = 50 + static_cast<int>(h % 10);
    return s;
}

}  // namespace kovira::tools
