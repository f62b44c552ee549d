#pragma once
// Writing the game's sound files: MP3 through libsndfile, which stores the
// encoder delay so that a reader gets back exactly the samples written.

#include <string>

#include "Dsp.hpp"

namespace kovira::tools {

/// Writes a stereo bus at kSampleRate as MP3 (variable bit rate, `quality` 0 = best
/// .. 1 = smallest). Throws std::runtime_error when the file cannot be written.
void writeMp3(const std::string& path, const Bus& bus, double quality = 0.25);

/// Writes a stereo bus as a 32-bit float WAV file (for inspecting intermediate sound).
void writeWav(const std::string& path, const Bus& bus);

/// Reads any file libsndfile decodes into a stereo bus (mono is copied to both
/// sides). Throws std::runtime_error when it cannot be read; gives the file's rate.
Bus readSound(const std::string& path, int* sampleRate = nullptr);

}  // namespace kovira::tools
