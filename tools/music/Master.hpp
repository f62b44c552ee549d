#pragma once
// Mastering of a rendered piece: folding the tails past the loop point back to
// the start, loudness measurement, a look-ahead peak limiter, and loudness
// normalisation, so every file has the same loudness and never clips.

#include "Dsp.hpp"

namespace kovira::tools {

/// Adds everything past `loopLength` samples back onto the start (reverb and note
/// tails of the last bars ring on into the first ones) and cuts the bus there, so
/// the piece loops with no gap and no jump.
void foldTail(Bus& bus, std::size_t loopLength);

/// Integrated loudness in LUFS after EBU R128 (the shared meter); a bus shorter than
/// the meter's 400 ms block is measured as if played over and over.
double loudnessLufs(const Bus& bus);

/// Highest absolute sample value, 0..
double peakLevel(const Bus& bus);

/// Limits the peaks to `ceiling` (linear) with a 2 ms look-ahead and a smooth
/// release (s); the gain curve wraps around the end, so the loop point stays seamless.
void limit(Bus& bus, double ceiling, double releaseSec, bool circular);

/// Sets the loudness to `targetLufs` and the peaks to at most `ceilingDb` dBFS.
/// `circular` treats the bus as a loop. Where the peaks between the samples still
/// reach over `truePeakDb` (dBTP), the ceiling comes down by the excess and the
/// piece is limited again, so an encoder's overshoot stays under its limit.
/// Gives the loudness reached (LUFS), and the true peak reached (dBTP) in
/// `truePeakReached` when it is given.
double master(Bus& bus, double targetLufs, double ceilingDb, bool circular, double truePeakDb = 100.0,
              double* truePeakReached = nullptr);

}  // namespace kovira::tools
