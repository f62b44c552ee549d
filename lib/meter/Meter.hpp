#pragma once
// Loudness figures of a stereo sound, read as a player's meter would: integrated
// loudness, loudness range, short-term levels and true peak after EBU R128 (all from
// libebur128), and the band figures built on them (the speech band's level, the low
// band's peak-to-median). Every function takes the two channels and their rate.

#include <cstddef>
#include <vector>

namespace kovira::meter {

/// What a meter gives for silence (LUFS or dB), so figures stay finite.
inline constexpr double kSilence = -200.0;

/// Integrated loudness (LUFS); kSilence when everything is below the -70 LUFS gate.
double integratedLufs(const std::vector<float>& left, const std::vector<float>& right, int rate);

/// Integrated loudness of a clip played over and over for at least `minSeconds`, as a
/// looping player hears it: a clip shorter than the meter's blocks still measures.
double loopedLufs(const std::vector<float>& left, const std::vector<float>& right, int rate,
                  double minSeconds = 3.0);

/// True peak (dBTP), oversampled so the peaks between the samples count.
double truePeakDb(const std::vector<float>& left, const std::vector<float>& right, int rate);

/// Loudness range (LU): the spread of the gated short-term levels, 10th to 95th percentile.
double loudnessRange(const std::vector<float>& left, const std::vector<float>& right, int rate);

/// Short-term loudness (LUFS over the 3 s before each point) every `hopSeconds`: entry k
/// is the level of the window ending at (k + 1) × hop. `looping` treats the sound as a
/// loop, so the first windows reach back into its end; otherwise they are kSilence
/// until 3 s have passed.
std::vector<double> shortTermLevels(const std::vector<float>& left, const std::vector<float>& right, int rate,
                                    double hopSeconds, bool looping);

/// The median of the short-term levels (as shortTermLevels gives them, every
/// `hopSeconds`) whose whole 3 s window lies in the spans [from, to) (s) given;
/// kSilence when no window fits.
struct Span {
    double from, to;
};
double medianShortTerm(const std::vector<double>& levels, double hopSeconds, const std::vector<Span>& spans);

/// The two channels passed through a band pass from `lowHz` to `highHz` (two
/// second-order Butterworth sections at each edge, 24 dB per octave).
struct Stereo {
    std::vector<float> left, right;
};
Stereo bandLimited(const std::vector<float>& left, const std::vector<float>& right, int rate, double lowHz,
                   double highHz);

/// The band that carries the words of speech (Hz).
inline constexpr double kSpeechLowHz = 300.0, kSpeechHighHz = 3400.0;

/// Integrated loudness (LUFS) of the speech band alone.
double speechBandLufs(const std::vector<float>& left, const std::vector<float>& right, int rate);

/// How far the low band's punches stand out (dB): the sum of the channels below 150 Hz
/// in 30 ms windows every 10 ms, the 90th percentile of their levels over their median. A kick that
/// cuts through a bass makes it large; a bass that fills the room under it, small. The 90th
/// percentile is the kick's body on every track with a kick at least twice a bar, where a
/// higher one would read the loudest few hits (a drop's first boom) and flatter a buried kick.
double lowBandPeakToMedianDb(const std::vector<float>& left, const std::vector<float>& right, int rate);

}  // namespace kovira::meter
