#pragma once
// Decodes an MP3 file on several threads at once and gives exactly the samples a straight
// decode from its start gives (libmpg123 with libsndfile's settings: float samples, the
// encoder delay and padding stripped).
//
// The file is cut into stretches of MPEG frames, each decoded by its own fresh decoder
// fed from a few frames earlier, whose output is dropped. A frame's state reaches back
// over two things only: its main data may start up to 511 bytes back in the frames before
// it (the bit reservoir), and its first granule overlaps the previous frame's last one.
// So the pre-roll starts far enough back that the frame before the stretch, and every
// frame after it, finds all of its reservoir in bytes that were fed (the pre-roll's own
// first frames decode wrongly, and are dropped), and it is a whole number of four frames,
// the period of the synthesis filter's ring position.
//
// Files it does not handle (another rate, MPEG-2, free bitrate, no gapless tag, anything
// it cannot check) give null from open, and the caller decodes them straight.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kovira::platform {

class SplitMp3 {
  public:
    /// MPEG frames a thread decodes at a time (~2.5 s of sound).
    static constexpr int kStretchFrames = 96;

    /// Reads and indexes the file; null when it is not one this decodes exactly, or when
    /// its gapless length differs from `expectedFrames` (the length libsndfile reports).
    static std::unique_ptr<SplitMp3> open(const std::string& path, int threads, std::int64_t expectedFrames);
    ~SplitMp3();
    SplitMp3(const SplitMp3&) = delete;
    SplitMp3& operator=(const SplitMp3&) = delete;

    int channels() const { return channels_; }
    std::int64_t frames() const { return frames_; }
    /// Up to `count` frames interleaved in the file's channel count from the position;
    /// fewer only at the end (or when a stretch failed to decode).
    std::int64_t read(float* out, std::int64_t count);
    void seek(std::int64_t frame);

  private:
    struct Frame {
        std::size_t offset = 0;
        int reservoir = 0;  // main_data_begin: bytes of main data taken from earlier frames
        int mainData = 0;   // bytes of main data the frame itself carries
    };
    struct Slot {
        std::int64_t stretch = -1;  // the stretch held or being decoded; -1: none
        bool ready = false;
        bool failed = false;
        std::vector<float> pcm;
    };

    SplitMp3() = default;
    /// Decodes stretch `index` (MPEG frames index * kStretchFrames on) into `pcm`; false
    /// when the decoder gave fewer frames than the stretch holds.
    bool decodeStretch(std::int64_t index, std::vector<float>& pcm) const;
    bool index();
    bool readGaplessTag(long& delay, long& padding) const;
    std::int64_t stretches() const;
    void work();

    std::vector<unsigned char> bytes_;
    std::vector<Frame> frameTable_;
    int firstAudio_ = 0;  // 1 when the first frame is the gapless tag's, which gives no sound
    int channels_ = 2;
    std::int64_t audioFrames_ = 0;
    std::int64_t skip_ = 0;  // samples per channel dropped at the start (delay + decoder delay)
    std::int64_t frames_ = 0;
    std::int64_t pos_ = 0;

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::vector<Slot> slots_;  // stretch s lives in slots_[s % size]
    std::int64_t base_ = 0;    // the stretch the reader is in; workers fill base_ .. base_ + size - 1
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace kovira::platform
