#pragma once
// Steps a track's chart on the beat: the part of the light ring's controller that
// needs no display objects. The controller forwards the BEAT, LIGHT and GAME records
// it receives to `handle`; the player then
//  - on BEAT.data loads the chart of `title`, activates the first section and, on the
//    first track, repeats GAME.tutorial every half note (16 ticks of `tempoMS`);
//  - on BEAT.count fires and queues every entry of the current section whose
//    subdivision flag is set, in list order, then switches sections (lead-in counts
//    before a section's start, by its first entry's length) or, at the last key,
//    sends PATTERN.empty, restarts the beat clock and starts again from section 1;
//  - on BEAT.advance puts the chart where the seek landed;
//  - on LIGHT.correct ends the tutorial repetition, on LIGHT.wrong sends GAME.over;
//    between GAME.over and GAME.replay it ignores light events.
// Activating a section lays out every entry that has a layout and queues it with no
// movement, so the next fire publishes the section's layout. An entry the chart marks
// as faulty is reported once when the chart is started and skipped wherever it would
// act (activation, its ticks, a seek); the other entries play.
//
// Section switches compare counts for equality: a count the clock jumps over (after
// a restart or a seek) does not switch. The chart format makes every switch
// reachable in order; a seek lands on the section whose switch it has passed.

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "platform/Scoped.hpp"
#include "scene/game/Chart.hpp"

namespace kovira::core {
class Runtime;
}
namespace kovira::patterns {
class Control;
}
namespace kovira::controller {
class BeatManager;
}
namespace kovira::platform {
class Platform;
}

namespace kovira::scene::game {

class ChartPlayer {
  public:
    /// Printed on every BEAT.advance.
    static constexpr const char* kAdvanceWarning = "WARNING :: BEAT.advance is out of date!";

    /// Drives the runtime's pattern controller ("com.kovira.patterns.control") and
    /// restarts its beat clock ("com.kovira.controller.BeatManager"); both are built on
    /// first use. The event groups must exist (start-up has run).
    explicit ChartPlayer(core::Runtime& rt);
    /// Cancels the tutorial repetition. Reaches only the platform, which outlives the
    /// runtime: the light ring that holds the player may be dropped after the runtime.
    ~ChartPlayer();
    ChartPlayer(const ChartPlayer&) = delete;
    ChartPlayer& operator=(const ChartPlayer&) = delete;

    /// Reacts to BEAT.data, BEAT.count, BEAT.advance, LIGHT.correct, LIGHT.wrong,
    /// GAME.over and GAME.replay (recognised by identity of the shared records);
    /// ignores every other record. Errors propagate to the dispatcher, which prints
    /// them; a failing entry on a tick does not stop the other entries or the
    /// section switch of that tick.
    void handle(const TableRef& event);

    /// BEAT.data: keeps `tickMs` (ms per count), loads the chart of track `title` and
    /// activates section 1; on the first track (the first name of the stored "songs"
    /// list) starts GAME.tutorial every 16 × tickMs. Clears `isTutorial` on the shared
    /// PATTERN.fire record, so a tutorial left unfinished on an earlier visit cannot
    /// keep this run's patterns off the panels. A chart that fails to load leaves the
    /// player unloaded: later ticks step nothing.
    void load(const std::string& title, double tickMs);
    /// `load` with a chart already in hand (tests, tools): starts it for track `title`.
    /// Throws ChartError for a tick length that is not a positive number of ms.
    void play(Chart chart, const std::string& title, double tickMs);
    /// BEAT.count: the event's `beatCount` and subdivision flags.
    void count(const TableRef& beatCountEvent);
    /// BEAT.advance: prints the warning; current = the last section whose switch count
    /// lies before `beatCount` (section 1 when none), next = the one after; then every
    /// entry of the current section is laid out (when it has a layout), queued with no
    /// movement and fired at once. Throws ChartError for a count beyond the loop point.
    void advance(long long beatCount);
    /// LIGHT.correct: when the tutorial repetition runs, sets `isTutorial` false on the
    /// shared PATTERN.fire record and stops it.
    void correctHit();
    /// LIGHT.wrong: sends GAME.over, once per run (light events are ignored until
    /// GAME.replay).
    void wrongHit();
    /// Tear-down (STAGE.change): stops the tutorial repetition and clears `isTutorial`,
    /// so no GAME.tutorial outlives the scene.
    void stop();

    /// Whether a chart is loaded.
    bool loaded() const { return chart_.has_value(); }
    /// The loaded chart; null before a successful load.
    const Chart* chart() const { return chart_ ? &*chart_ : nullptr; }
    /// Position (from 1) of the section whose entries fire now; 0 when unloaded.
    std::size_t current() const { return current_; }
    /// Position (from 1) of the section the ring switches to next; 0 when unloaded.
    std::size_t next() const { return next_; }
    /// Tick length from BEAT.data (ms per count).
    double tickLength() const { return tickMs_; }
    /// Whether GAME.tutorial is being repeated.
    bool tutorialRunning() const { return static_cast<bool>(tutorial_); }
    /// False between GAME.over and GAME.replay.
    bool acceptsLight() const { return acceptsLight_; }

  private:
    void activate(std::size_t position);
    void switchTo(std::size_t current);
    void stopTutorial();
    void send(const TableRef& event);
    patterns::Control& control();
    // Runs `step`; keeps the first failure for `rethrow` and goes on.
    template <class F>
    void guarded(F&& step);
    void rethrow();

    core::Runtime& rt_;
    platform::Platform& platform_;
    std::shared_ptr<patterns::Control> control_;
    TableRef beatData_, beatCount_, beatAdvance_, lightCorrect_, lightWrong_, gameOver_, gameReplay_;
    TableRef gameTutorial_, patternFire_, patternEmpty_;
    std::optional<Chart> chart_;
    std::size_t current_ = 0, next_ = 0;
    double tickMs_ = 0;
    platform::Scoped tutorial_;
    bool acceptsLight_ = true;
    std::exception_ptr failure_;
};

}  // namespace kovira::scene::game
