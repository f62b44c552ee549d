#pragma once
// The composer: turns a track's style (key, progression, sounds, energy) into a
// whole piece of 8-bar phrases (intro, build, drop, break, outro) and renders it.

#include <cstdint>
#include <string>
#include <vector>

#include "Instruments.hpp"

namespace kovira::tools {

/// The character of an 8-bar phrase. A verse is the groove without its hook (kick,
/// bass, pad and arp at a middle level), between the drops and the breaks.
enum class Phrase { Intro, Build, Drop, DropB, Break, Outro, Verse };

/// Everything that makes one track sound like itself.
struct Style {
    std::string name;
    double bpm = 120.0;
    int root = 57;  ///< MIDI note of the tonic (A3)
    std::vector<int> scale{0, 2, 3, 5, 7, 8, 10};
    std::vector<int> progression{0, 5, 2, 6};  ///< scale degrees (0-based), one chord per `barsPerChord`
    std::vector<int> breakProgression;         ///< the breaks' own chords (scale degrees); empty: the drop's
    int barsPerChord = 2;
    bool sevenths = false;
    double energy = 0.5;  ///< 0 (calm) .. 1 (driving)
    double swing = 0.0;   ///< fraction of a 16th that odd 16ths are late
    std::uint64_t seed = 1;

    KickPatch kick;
    SnarePatch snare;
    ClapPatch clap;
    bool useClap = true;
    bool useSnare = false;
    HatPatch closedHat;
    HatPatch openHat{0.22, 6500.0, 0.16};
    bool shaker = false;
    /// The kick's bar: 0 four on the floor, 1 half time (kick on 1 and the "and" of 3,
    /// clap on 3), 2 broken beat, 3 four on the floor with a 16th pickup before 4,
    /// 4 galloping (a 16th before 3).
    int kickPattern = 0;
    double airDb = 0.0;     ///< a high shelf above ~5.5 kHz on the whole mix (dB): the top end's shine
    double padWidth = 0.4;  ///< how far the pad's chord tones spread to the sides in the drops (0..1)

    SynthPatch bass, pad, arp, lead;
    int bassPattern = 0;  ///< 0 offbeat 8ths, 1 rolling 16ths, 2 syncopated, 3 long roots, 4 octave 8ths
    int arpPattern = 0;   ///< 0 up, 1 up-down, 2 broken, 3 8ths
    int arpOctaves = 2;
    int leadRhythm = 0;     ///< index into the rhythm table
    int leadOctave = 1;     ///< octaves above the root
    bool padStabs = false;  ///< chords as off-beat stabs in the drops instead of held pads

    double sidechain = 0.5;   ///< depth of the kick's ducking, 0..1
    double bassCutHz = 70.0;  ///< the bass's high pass, which leaves the lowest octave to the kick
    double breakDb = -5.0;    ///< where the breaks' faders sit against the drops (dB)
    double calmDepth = 1.0;   ///< how far the intro, builds and outro sit back, as a share of the usual
    double verseDb = -3.5;    ///< where a verse's faders start against the drops (dB); they rise 1 dB
    double reverbSize = 0.7, reverbDamp = 0.4, reverbWet = 1.0;
    double delayBeats = 0.75, delayFeedback = 0.35;
    std::vector<Phrase> form;  ///< filled by the composer when empty
};

/// Samples in `bars` bars of four beats at `bpm`, rounded to the nearest sample
/// (only the whole piece is rounded, so the beat never drifts).
std::size_t loopSamples(double bpm, int bars);

/// Number of 8-bar phrases that make a piece of at least `minSeconds` at `bpm`.
int phrasesFor(double bpm, double minSeconds);

/// The phrase sequence of a piece of n phrases: it opens with an intro, rises to
/// drops with builds before them and breaks between, and ends with an outro that
/// leads back into the intro.
std::vector<Phrase> formOf(int n);

/// What the composer made of a piece: the kind of every 8-bar phrase, and the first
/// bar (0-based) in which the kick, the bass and the lead all play, and the hook.
struct Plan {
    std::vector<Phrase> form;
    int firstGroove = -1;
    std::vector<int> hook;  ///< MIDI notes of the lead's call in the first drop
    /// Bars that nearly copy an earlier bar (seven tenths of the notes and hits the two
    /// play between them are in both), and the bars that do not: the piece's distinct
    /// types of bar.
    int nearCopies = 0, barTypes = 0;
};

/// The lower-case name of a phrase kind in a plan file ("intro", "build", "drop",
/// "drop2", "break", "outro", "verse").
const char* phraseName(Phrase p);

/// Renders the piece: `phrases` × 8 bars, bar 1 at sample 0, tails folded onto the
/// start so it loops. Unmastered (peaks may exceed 1). Renders `threads` stems at a
/// time; the result is the same for any number.
Bus compose(const Style& style, int phrases, unsigned threads = 2, Plan* plan = nullptr);

/// The most memory (bytes) that compose() holds at once for a piece of `phrases`
/// phrases at `bpm` rendered with `threads` stems at a time (the notes aside).
std::size_t composeMemory(double bpm, int phrases, unsigned threads);

}  // namespace kovira::tools
