#pragma once
// The beat clock: turns the tempo of the track being played into one BEAT.count per
// thirty-second note (a tick, 60000 / bpm / 8 ms), each flagged with the subdivisions
// that start on it. It runs in the frame loop "beatManagerLoop" and reads the
// platform's millisecond clock.
//
// Timing rules the chart and the HUD rely on:
//  - a tick is due once the clock is strictly past its time, and at most one tick is
//    delivered per frame;
//  - tick times stay on the grid start + k × tempo: a clock that fell behind delivers
//    the overdue ticks one a frame, in order, printing the drift message while more
//    than one further tick is overdue, and never re-bases on the current time;
//  - the count grows after BEAT.count has been delivered; a `restart`, from a
//    listener of that tick or between ticks, gives count 1 to the next one, so a
//    chart that loops with its music stays on the music's grid;
//  - a pause shifts the whole grid by its length, so no tick is lost or doubled.
//
// One clock per Runtime: the module built for "com.kovira.controller.BeatManager"
// keeps the state that lives "for the life of the process".

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/Scoped.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}
namespace kovira::events {
class Dispatcher;
}
namespace kovira::util {
class Loop;
}

namespace kovira::controller {

class BeatManager : public Object {
  public:
    /// The frame loop the tick routine runs in.
    static constexpr const char* kLoopName = "beatManagerLoop";
    /// Printed when the clock is more than one tick behind.
    static constexpr const char* kDriftMessage =
        "OH NO! Tempo has gone out of phase due to an interruption in the runtime or perhaps the audio "
        "engine, etc";
    /// Seeks an audio channel to a position in ms (the game passes its background channel).
    using Seek = std::function<void(double positionMs)>;

    explicit BeatManager(core::Runtime& rt);
    ~BeatManager() override;
    BeatManager(const BeatManager&) = delete;
    BeatManager& operator=(const BeatManager&) = delete;
    std::string typeName() const override { return "BeatManager"; }

    /// Takes a song record (`name`, `bpm`): tempo = 60000 / bpm / 8 ms, count 4, listens
    /// to GAME for pause and resume, and sends BEAT.data (`title`, `bpm`, `tempoMS`).
    /// Does not start ticking. Throws std::invalid_argument when `bpm` is not a
    /// positive number.
    void init(const Value& song);
    /// After `delayMs` (a one-shot timer): sends BEAT.begin, starts the grid at the
    /// time the timer was due (first tick due one tempo later), however late the frame
    /// that runs it, and adds the tick routine to "beatManagerLoop". The count is left
    /// as it is. A begin still pending is replaced.
    void begin(double delayMs);
    /// What is heard lags what the mixer plays by the output's latency. The clock
    /// counts that much later against the music: every begin waits `ms` longer (never
    /// less than 0 in all), and advance seeks as if there were no offset, so the music
    /// stands `ms` further on when each tick is delivered. Negative values move the
    /// ticks earlier (a display that lags the sound).
    void setAudioOffset(double ms) { audioOffsetMs_ = ms; }
    double audioOffset() const { return audioOffsetMs_; }
    /// Pauses "beatManagerLoop" and remembers when; a second pause before the resume
    /// keeps the first time, so the whole pause is made up for.
    void pause();
    /// Resumes "beatManagerLoop" and pushes the next tick back by the length of the
    /// pending pause (nothing when no pause is pending).
    void resume();
    /// Seeks into the track: count = floor(seconds × 1000 / tempo) and BEAT.advance
    /// carries the count. The channel is sought so that the tick carrying that count
    /// is delivered as the music reaches count × tempo ms: to count × tempo minus the
    /// time still to go until that tick (a begin pending: what is left of its delay
    /// plus one tempo; counting: until the next tick is due), at least 0. With no begin
    /// pending and the clock not counting, to count × tempo. The tick grid is not
    /// moved. Ignored before `init` (there is no tempo to seek by).
    void advance(double seconds, const Seek& seekChannel = {});
    /// The next tick carries count 1, also when called from a BEAT.count listener.
    void restart();
    /// Kills "beatManagerLoop", stops listening to GAME, cancels a pending begin and
    /// clears the state; `init` may follow.
    void destroy();

    /// Tick length in ms (0 when not initialised).
    double tempo() const { return tempo_; }
    /// Count of the next tick to be delivered.
    long long count() const { return count_; }
    /// Platform time in ms after which the next tick is due.
    double nextTickTime() const { return nextTick_; }
    /// Platform time in ms at which the grid starts: when the begin timer was due.
    double startTime() const { return start_; }
    /// Time of the pending pause, absent when not paused.
    std::optional<double> pausedAt() const { return pausedAt_; }
    /// Whether the tick routine is counting (between BEAT.begin and destroy).
    bool running() const { return running_; }

    /// The subdivision flags of a count, by m = count mod 32 (never negative).
    struct Flags {
        bool thirtysecond, sixteenth, eighth, quarter, half, whole;
    };
    static Flags flagsFor(long long count);

  private:
    void tick();
    void onGameEvent(const TableRef& event);
    void connect();
    void startCounting();

    core::Runtime& rt_;
    std::shared_ptr<events::Dispatcher> dispatcher_;
    std::shared_ptr<util::Loop> loop_;
    TableRef gameGroup_, beatData_, beatBegin_, beatCount_, beatAdvance_;
    Value gameListener_;
    platform::Scoped gameSub_;  // held once, so a second init does not subscribe twice
    platform::Scoped tick_;     // the routine in the clock's loop while it counts
    platform::Scoped beginTimer_;
    double beginDue_ = 0;       // ms, platform clock: when the pending begin fires
    double audioOffsetMs_ = 0;  // ms the ticks come after the music they stand for

    double tempo_ = 0;  // ms per tick
    long long count_ = 0;
    double nextTick_ = 0;  // ms, platform clock
    double start_ = 0;     // ms, platform clock
    std::optional<double> pausedAt_;
    bool running_ = false;
    bool delivering_ = false;       // inside the send of BEAT.count
    std::uint64_t generation_ = 0;  // bumped by destroy, so a tick knows it was torn down
};

}  // namespace kovira::controller
