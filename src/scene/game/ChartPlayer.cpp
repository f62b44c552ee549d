/*
 * Plays a chart in time with the beat clock by firing and queuing panel movements and switching
 * sections. ChartPlayer::handle receives events and routes them: BEAT.data loads a chart,
 * BEAT.count drives it, BEAT.advance seeks in it, and light hits end the tutorial or the game.
 * current_ and next_ are section positions counted from 1, and next_ is one ahead while a chart is
 * loaded. Pattern steps run inside guarded, which holds back the first failure until rethrow, so
 * one bad step does not stop the rest of the tick.
 */
#include "scene/game/ChartPlayer.hpp"

#include <cmath>

#include "controller/BeatManager.hpp"
#include "core/Data.hpp"
#include "core/Runtime.hpp"
#include "events/Dispatcher.hpp"
#include "events/Events.hpp"
#include "patterns/control.hpp"

namespace kovira::scene::game {

namespace {

// A whole number a count can hold exactly.
bool isCount(double n) { return std::isfinite(n) && n == std::floor(n) && std::fabs(n) < 9.0e15; }

}  // namespace

// The event tables are looked up once and kept, because handle recognises an event by being the
// same table, not by its content.
ChartPlayer::ChartPlayer(core::Runtime& rt)
    : rt_(rt),
      platform_(rt.platform()),
      beatData_(events::phase(rt, "BEAT", "data")),
      beatCount_(events::phase(rt, "BEAT", "count")),
      beatAdvance_(events::phase(rt, "BEAT", "advance")),
      lightCorrect_(events::phase(rt, "LIGHT", "correct")),
      lightWrong_(events::phase(rt, "LIGHT", "wrong")),
      gameOver_(events::phase(rt, "GAME", "over")),
      gameReplay_(events::phase(rt, "GAME", "replay")),
      gameTutorial_(events::phase(rt, "GAME", "tutorial")),
      patternFire_(events::phase(rt, "PATTERN", "fire")),
      patternEmpty_(events::phase(rt, "PATTERN", "empty")) {}

ChartPlayer::~ChartPlayer() = default;

// Events that match none of the kept tables are ignored.
void ChartPlayer::handle(const TableRef& event) {
    if (!event) return;
    if (event == beatCount_) return count(event);
    if (event == beatData_) {
        auto title = event->get("title").text();
        auto tick = event->get("tempoMS").number();
        if (!title)
            throw ChartError("BEAT.data: title must name a track, got " + event->get("title").toString());
        // Written as !(tick > 0) so that NaN is refused as well.
        if (!tick || !(*tick > 0) || !std::isfinite(*tick))
            throw ChartError("BEAT.data: tempoMS must be a positive number of ms, got " +
                             event->get("tempoMS").toString());
        return load(*title, *tick);
    }
    if (event == beatAdvance_) {
        auto n = event->get("beatCount").number();
        if (!n || !isCount(*n))
            throw ChartError("BEAT.advance: beatCount must be a whole number, got " +
                             event->get("beatCount").toString());
        return advance(static_cast<long long>(*n));
    }
    if (event == lightCorrect_) return correctHit();
    if (event == lightWrong_) return wrongHit();
    if (event == gameOver_) {
        acceptsLight_ = false;
        return;
    }
    if (event == gameReplay_) acceptsLight_ = true;
}

// The old chart goes before the new one is read. If Chart::load throws, no chart is left and later
// counts do nothing.
void ChartPlayer::load(const std::string& title, double tickMs) {
    stopTutorial();
    chart_.reset();
    current_ = next_ = 0;
    patternFire_->set("isTutorial", false);
    play(Chart::load(rt_, title), title, tickMs);
}

void ChartPlayer::play(Chart chart, const std::string& title, double tickMs) {
    // Checked before any state changes, so a bad tick length leaves the player as it was.
    if (!(tickMs > 0) || !std::isfinite(tickMs))
        throw ChartError("chart: the tick length must be a positive number of ms, got " +
                         formatNumber(tickMs));
    stopTutorial();
    patternFire_->set("isTutorial", false);
    tickMs_ = tickMs;
    chart_ = std::move(chart);
    // Each faulty entry is reported here, once per load, and skipped wherever it acts.
    for (const auto& fault : chart_->faults()) rt_.print(fault);
    // Position 2 always exists, since fromValue refuses a chart with fewer than two sections.
    current_ = 1;
    next_ = 2;
    activate(current_);

    // The first track is the first name of the stored "songs" list.
    auto data = rt_.module<core::Data>("Data");
    Value songs = data ? data->get("songs") : Value();
    // The list may be a real list or a record with the key "1"; both forms are read.
    Value first = songs.at(1).isNil() ? songs.get("1") : songs.at(1);
    // The delay is 16 ticks, so a 50 ms tick gives 800 ms. The handle in tutorial_ also tells
    // correctHit and stop that a tutorial is under way.
    if (first.isText() && first.asText() == title)
        tutorial_ = rt_.platform().startTimer(
            16 * tickMs_, [this](int) { send(gameTutorial_); }, 0);
    // Left until last, so a failed layout does not keep the tutorial timer from starting.
    rethrow();
}

void ChartPlayer::count(const TableRef& event) {
    if (!chart_) return;
    auto n = event->get("beatCount").number();
    if (!n || !isCount(*n))
        throw ChartError("BEAT.count: beatCount must be a whole number, got " +
                         event->get("beatCount").toString());
    const long long beatCount = static_cast<long long>(*n);
    const auto& sections = chart_->sections();

    // Entries act before the switch test, so on a switch count the outgoing section still gets its
    // turn.
    for (const auto& entry : sections[current_ - 1].entries) {
        if (entry.fault || !event->get(beatLengthName(entry.beatLength)).truthy()) continue;
        guarded([&] {
            // Firing comes before queuing, so what fires was queued earlier. The other way round,
            // this entry's movement would play on the tick that queued it.
            control().fireQueuedMovement(Value(beatLengthName(entry.beatLength)));
            control().queueMovement(entry.movement, entry.params);
        });
    }

    // The test is for equality, so a switch happens only if its exact count is delivered.
    if (beatCount == chart_->switchCount(next_)) {
        // The last section is only the loop marker: it is never activated, and play returns to
        // section 1. The steps are guarded separately, so a failure while sending PATTERN.empty
        // does not stop the clock from being restarted.
        if (next_ == sections.size()) {
            guarded([&] { send(patternEmpty_); });
            guarded([&] {
                auto clock =
                    rt_.require("com.kovira.controller.BeatManager").object<controller::BeatManager>();
                if (!clock)
                    throw ChartError(
                        "chart: the beat clock com.kovira.controller.BeatManager is not available");
                clock->restart();
            });
            switchTo(1);
        } else {
            switchTo(next_);
        }
    }
    rethrow();
}

void ChartPlayer::advance(long long beatCount) {
    rt_.print(kAdvanceWarning);
    if (!chart_) return;
    if (beatCount > chart_->loopCount())
        throw ChartError("BEAT.advance: count " + std::to_string(beatCount) +
                         " lies beyond the end of the chart (count " + std::to_string(chart_->loopCount()) +
                         ")");
    // The last section whose switch tick has already gone by; a seek that lands on a
    // switch count leaves that switch to the tick itself.
    std::size_t position = 1;
    // The bound keeps the seek off the loop marker. If section 2 switches at count 8, seeking to 8
    // stays in section 1 and seeking to 9 lands in section 2.
    while (position + 1 <= chart_->sections().size() - 1 && chart_->switchCount(position + 1) < beatCount)
        ++position;
    current_ = position;
    next_ = position + 1;
    for (const auto& entry : chart_->sections()[current_ - 1].entries) {
        if (entry.fault) continue;
        guarded([&] {
            if (!entry.layout.isNil()) control().layout(entry.layout, entry.params);
            // Unlike activate, this fires the empty movement at once instead of leaving it for the
            // next flagged tick.
            control().queueMovement(Value(), Value());
            control().fireQueuedMovement(Value(beatLengthName(entry.beatLength)));
        });
    }
    rethrow();
}

void ChartPlayer::correctHit() {
    if (!acceptsLight_ || !tutorial_) return;
    patternFire_->set("isTutorial", false);
    stopTutorial();
}

void ChartPlayer::wrongHit() {
    if (!acceptsLight_) return;
    // Cleared before sending, so further wrong hits send no second GAME.over until a replay sets
    // it again.
    acceptsLight_ = false;
    send(gameOver_);
}

// Ends only the tutorial. The chart stays loaded, and later counts still act on it.
void ChartPlayer::stop() {
    if (tutorial_) patternFire_->set("isTutorial", false);
    stopTutorial();
}

void ChartPlayer::switchTo(std::size_t position) {
    current_ = position;
    next_ = position + 1;
    activate(current_);
}

// Failures are only stored here; play and count rethrow them once their remaining work is done.
void ChartPlayer::activate(std::size_t position) {
    for (const auto& entry : chart_->sections()[position - 1].entries) {
        if (entry.fault) continue;
        guarded([&] {
            if (!entry.layout.isNil()) control().layout(entry.layout, entry.params);
            control().queueMovement(Value(), Value());
        });
    }
}

void ChartPlayer::stopTutorial() { tutorial_.reset(); }

void ChartPlayer::send(const TableRef& event) {
    auto dispatcher = rt_.module<events::Dispatcher>("Dispatcher");
    if (!dispatcher) throw ChartError("chart: the dispatcher is not loaded");
    dispatcher->send(event);
}

// Looked up on first use and then kept for the player's lifetime.
patterns::Control& ChartPlayer::control() {
    if (!control_) {
        control_ = rt_.require("com.kovira.patterns.control").object<patterns::Control>();
        if (!control_)
            throw ChartError("chart: the pattern controller com.kovira.patterns.control is not available");
    }
    return *control_;
}

// Only the first failure is kept; later ones in the same pass are dropped.
template <class F>
void ChartPlayer::guarded(F&& step) {
    try {
        step();
    } catch (...) {
        if (!failure_) failure_ = std::current_exception();
    }
}

void ChartPlayer::rethrow() {
    // The exchange empties failure_ before throwing, so the next event does not report the same
    // failure again.
    if (auto failure = std::exchange(failure_, nullptr)) std::rethrow_exception(failure);
}

}  // namespace kovira::scene::game
