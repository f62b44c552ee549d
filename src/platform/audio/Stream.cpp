#include "platform/audio/Stream.hpp"

#include <algorithm>
#include <chrono>

namespace kovira::platform {

Stream::Stream(std::unique_ptr<Decoder> decoder, std::string path, int ringBlocks)
    : decoder_(std::move(decoder)),
      path_(std::move(path)),
      frames_(decoder_->frames()),
      ring_(static_cast<std::size_t>(std::max(ringBlocks, 2))) {
    for (auto& b : ring_) b.samples.resize(2 * kBlockFrames);
}

// An older or repeated number is ignored, so consumed_ never moves back.
void Stream::release(std::uint64_t seq) {
    std::uint64_t c = consumed_.load(std::memory_order_relaxed);
    if (seq > c) consumed_.store(seq, std::memory_order_release);
}

bool Stream::waitFor(std::uint64_t seq, int ms) {
    std::unique_lock lock(mutex_);
    return dataReady_.wait_for(lock, std::chrono::milliseconds(ms),
                               [&] { return published() > seq || failed; });
}

std::uint64_t Stream::flushAndSeek(std::int64_t frame) {
    std::lock_guard lock(mutex_);
    ++generation_;
    seekTo_ = std::clamp<std::int64_t>(frame, 0, frames());
    std::uint64_t p = published_.load(std::memory_order_relaxed);
    consumed_.store(p, std::memory_order_release);
    return p;
}

bool Stream::decodeOne() {
    std::uint64_t seq, gen;
    {
        std::lock_guard lock(mutex_);
        if (seekTo_ >= 0) {
            if (!decoder_->seek(seekTo_)) failed = true;
            seekTo_ = -1;
        }
        seq = published_.load(std::memory_order_relaxed);
        if (seq - consumed_.load(std::memory_order_acquire) >= ring_.size() || failed) return false;
        gen = generation_;
    }
    // The slot of `seq` is outside the published range, so the mixer never reads it while
    // it is written here.
    Block& b = ring_[seq % ring_.size()];
    if (decoder_->position() >= frames()) decoder_->seek(0);  // the file goes on from its start
    b.start = decoder_->position();
    std::int64_t got = decoder_->read(b.samples.data(), kBlockFrames);
    b.frames = static_cast<int>(got);
    b.endsFile = decoder_->position() >= frames() || got < kBlockFrames;
    if (got < kBlockFrames && decoder_->position() < frames()) {
        // Shorter than the header said: the file ends here.
        frames_.store(decoder_->position(), std::memory_order_relaxed);
    }
    if (got == 0 && b.start == 0) failed = true;
    {
        std::lock_guard lock(mutex_);
        if (gen == generation_ && seekTo_ < 0) published_.store(seq + 1, std::memory_order_release);
    }
    dataReady_.notify_all();
    return true;
}

// thread_ is declared last, so the mutex, flags and list exist before run() starts.
StreamWorker::StreamWorker() : thread_([this] { run(); }) {}

StreamWorker::~StreamWorker() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void StreamWorker::add(std::shared_ptr<Stream> s) {
    {
        std::lock_guard lock(mutex_);
        streams_.push_back(std::move(s));
        poked_ = true;
    }
    cv_.notify_all();
}

void StreamWorker::remove(const Stream* s) {
    std::lock_guard lock(mutex_);
    std::erase_if(streams_, [&](const std::shared_ptr<Stream>& p) { return p.get() == s; });
}

void StreamWorker::wake() {
    {
        std::lock_guard lock(mutex_);
        poked_ = true;
    }
    cv_.notify_all();
}

void StreamWorker::run() {
    for (;;) {
        std::vector<std::shared_ptr<Stream>> work;
        {
            std::unique_lock lock(mutex_);
            // A virtual device wakes us whenever it releases a block or waits for one. The
            // timeout is for a real device: its audio thread never takes this lock, so it
            // releases blocks without waking us, and at real-time speed a slot freed 5 ms
            // ago leaves more than a second of decoded sound still in the ring.
            cv_.wait_for(lock, std::chrono::milliseconds(5), [&] { return stop_ || poked_; });
            if (stop_) return;
            poked_ = false;
            // The copied pointers keep each stream alive while it decodes outside the lock, even
            // if remove() drops it meanwhile.
            work = streams_;
        }
        // Round-robin: one block per stream a pass, so no stream starves another.
        bool any = true;
        while (any) {
            any = false;
            // decodeOne() stands first so that || cannot skip it once any is true.
            for (auto& s : work) any = s->decodeOne() || any;
            std::lock_guard lock(mutex_);
            if (stop_) return;
        }
    }
}

}  // namespace kovira::platform
