#pragma once
// Reads a sound file (WAV, OGG, MP3 … whatever libsndfile opens) as stereo float frames
// at the mixer's rate. Mono is spread to both sides; files with more channels keep their
// first two. A file at another rate is converted with libsamplerate's band-limited sinc
// converter, output frame j lying at source position j * sourceRate / 44100 exactly. A
// seek restarts the converter on the last frame before it where the two rates' frames
// meet, far enough back for its filter to fill, so a seek gives the values a straight
// read gives and seeking and looping stay sample-exact in output frames.
//
// Seeking: libsndfile 1.2.0 lands hundreds of frames off (or on silence) when it seeks
// far into an MP3 or Ogg file, while decoding from the start is exact. Compressed files
// are therefore sought by decoding forward (from the start when going back); MP3 decodes
// at about 2,000 times real time, so a seek three minutes in costs some 90 ms on the
// stream worker. Uncompressed files seek directly, and so do MP3 files decoded on several
// threads (SplitMp3), which start each stretch on a fresh decoder anyway.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;
typedef struct SRC_STATE_tag SRC_STATE;

namespace kovira::platform {

class SplitMp3;

/// The mixer's fixed format: 44,100 frames a second, two channels, float samples.
constexpr int kMixRate = 44100;

class Decoder {
  public:
    /// Opens a file; on failure gives null and sets `error` to a sentence naming the file.
    /// With `threads` above one, an MP3 file at the mixer's rate that SplitMp3 takes is
    /// decoded on that many threads (the same samples, sooner).
    static std::unique_ptr<Decoder> open(const std::string& path, std::string& error, int threads = 1);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    /// Length in output frames (44,100 a second).
    std::int64_t frames() const { return outFrames_; }
    /// The file's own frame rate.
    int sourceRate() const { return rate_; }
    /// Decodes up to `count` stereo frames into `out` (2 * count floats) from the current
    /// position; gives the frames written, fewer than asked only at the end of the file.
    std::int64_t read(float* out, std::int64_t count);
    /// Moves to an output frame (clamped to the length); false when the file cannot seek.
    bool seek(std::int64_t frame);
    std::int64_t position() const { return outPos_; }

    /// Decodes a whole file; empty with `error` set when it cannot.
    static std::vector<float> decodeAll(const std::string& path, std::string& error);
    /// True when this libsndfile reads and writes MP3 (MPEG layer III).
    static bool mp3Supported();
    /// True when the file is decoded on several threads.
    bool split() const { return split_ != nullptr; }

  private:
    Decoder() = default;
    std::int64_t readDirect(float* out, std::int64_t count);
    std::int64_t readResampled(float* out, std::int64_t count);
    bool restartConverter(std::int64_t target);
    std::int64_t convert(float* out, std::int64_t count);
    bool seekSource(std::int64_t frame);
    void toStereo(const float* in, float* out, std::int64_t frames) const;

    SNDFILE* file_ = nullptr;
    std::unique_ptr<SplitMp3> split_;  // set: samples come from here, not from file_
    int rate_ = kMixRate;
    int channels_ = 2;
    std::int64_t srcFrames_ = 0;
    std::int64_t outFrames_ = 0;
    std::int64_t outPos_ = 0;
    std::int64_t filePos_ = 0;  // source frame the file reads next
    bool exactSeek_ = true;     // false: the codec's own seek is not sample-exact
    std::vector<float> raw_;    // interleaved in the file's channel count
    // Rate conversion (files at another rate only).
    SRC_STATE* converter_ = nullptr;
    std::int64_t gridSource_ = 1;  // source frames between frames both rates share
    std::int64_t gridOut_ = 1;     // the same span in output frames
    std::int64_t convPos_ = -1;    // output frame the converter gives next; -1: not started
    std::vector<float> in_;        // stereo source frames handed to the converter
    std::int64_t inUsed_ = 0;      // frames of in_ the converter has taken
    bool inEnd_ = false;           // the file has no frames left
    std::vector<float> scratch_;   // frames run through after a restart and dropped
};

}  // namespace kovira::platform
