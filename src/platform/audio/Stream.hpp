#pragma once
// A sound decoded as it plays. A worker thread decodes ahead into a ring of blocks; the
// mixer reads the published blocks without waiting on the decoder. At the end of the file
// the worker goes on from the start, so a loop needs no seek on the mixer's side; a seek
// flushes the ring and the worker restarts at the asked frame.
//
// Threads: the worker writes blocks and `published_`; the mixer (under its own lock, on the
// audio thread or the main thread) reads blocks and moves `consumed_`; a seek (main thread,
// under the mixer's lock) flushes. `mutex_` orders a flush against the worker's publishing.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/Decoder.hpp"

namespace kovira::platform {

class Stream {
  public:
    static constexpr int kBlockFrames = 4096;  ///< ~93 ms a block
    static constexpr int kRingBlocks = 12;     ///< ~1.1 s decoded ahead
    /// ~12 s (4 MB) for a virtual device, which renders as fast as the game runs: its
    /// frames and the worker's decoding then go on side by side through a descheduled
    /// stretch of either thread instead of the game stopping for the worker within a
    /// millisecond of play.
    static constexpr int kDeepRingBlocks = 128;

    struct Block {
        std::vector<float> samples;  ///< stereo, kBlockFrames frames of room
        std::int64_t start = 0;      ///< first frame's position in the file
        int frames = 0;
        bool endsFile = false;  ///< the file's last frame is this block's last
    };

    /// Decodes up to `ringBlocks` blocks ahead of the mixer.
    Stream(std::unique_ptr<Decoder> decoder, std::string path, int ringBlocks = kRingBlocks);

    const std::string& path() const { return path_; }
    std::int64_t frames() const { return frames_.load(std::memory_order_relaxed); }

    // --- reader side (the mixer) ---------------------------------------------------------
    /// Sequence numbers count blocks from the start; the block of `seq` is published once
    /// seq < published().
    std::uint64_t published() const { return published_.load(std::memory_order_acquire); }
    const Block& block(std::uint64_t seq) const { return ring_[seq % ring_.size()]; }
    /// Gives the blocks before `seq` back to the worker.
    void release(std::uint64_t seq);
    /// Waits up to `ms` for block `seq` (a virtual device may wait; a real one never does).
    bool waitFor(std::uint64_t seq, int ms);
    /// Drops everything decoded and restarts decoding at `frame`; gives the sequence
    /// number of the first block that will start there.
    std::uint64_t flushAndSeek(std::int64_t frame);

    // --- worker side ----------------------------------------------------------------------
    /// Decodes one block if the ring has room; false when there was nothing to do.
    bool decodeOne();

    /// Set when the worker could not decode (the file broke while playing).
    std::atomic<bool> failed{false};

  private:
    std::unique_ptr<Decoder> decoder_;
    std::string path_;
    std::atomic<std::int64_t> frames_;  // lowered by the worker if the file ends early
    std::vector<Block> ring_;           // never resized after construction
    std::mutex mutex_;
    std::condition_variable dataReady_;
    std::atomic<std::uint64_t> published_{0};
    std::atomic<std::uint64_t> consumed_{0};
    std::uint64_t generation_ = 0;  // under mutex_: bumped by every flush
    std::int64_t seekTo_ = -1;      // under mutex_: pending seek of the decoder
};

/// The thread that decodes every open stream ahead of the mixer.
class StreamWorker {
  public:
    StreamWorker();
    ~StreamWorker();
    StreamWorker(const StreamWorker&) = delete;
    StreamWorker& operator=(const StreamWorker&) = delete;

    void add(std::shared_ptr<Stream> s);
    void remove(const Stream* s);
    /// Wakes the worker (a block was released or a seek asked for).
    void wake();

  private:
    void run();
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::shared_ptr<Stream>> streams_;
    bool stop_ = false;
    bool poked_ = false;
    std::thread thread_;
};

}  // namespace kovira::platform
