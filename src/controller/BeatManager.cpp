#include "controller/BeatManager.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/Runtime.hpp"
#include "events/Dispatcher.hpp"
#include "events/Events.hpp"
#include "util/Loop.hpp"
#include "util/Print.hpp"

namespace kovira::controller {

BeatManager::BeatManager(core::Runtime& rt) : rt_(rt) {}

// The listeners call back into this object; their handles end them with it.
BeatManager::~BeatManager() = default;

void BeatManager::connect() {
    if (dispatcher_) return;
    dispatcher_ = rt_.module<events::Dispatcher>("Dispatcher");
    loop_ = rt_.module<util::Loop>("Loop");
    if (!dispatcher_ || !loop_) throw std::logic_error("BeatManager needs the Dispatcher and Loop modules");
    gameGroup_ = events::group(rt_, "GAME");
    beatData_ = events::phase(rt_, "BEAT", "data");
    beatBegin_ = events::phase(rt_, "BEAT", "begin");
    beatCount_ = events::phase(rt_, "BEAT", "count");
    beatAdvance_ = events::phase(rt_, "BEAT", "advance");
    gameListener_ = Value::function([this](const Args& args) {
        if (!args.empty()) onGameEvent(args[0].table());
        return Value();
    });
}

BeatManager::Flags BeatManager::flagsFor(long long count) {
    const long long m = ((count % 32) + 32) % 32;
    return Flags{true, m % 2 == 0, m % 4 == 0, m % 8 == 0, m % 16 == 0, m == 0};
}

void BeatManager::init(const Value& song) {
    connect();
    const Value bpm = song.get("bpm");
    if (!bpm.isNumber() || !(bpm.asNumber() > 0) || !std::isfinite(bpm.asNumber()))
        throw std::invalid_argument("BeatManager.init: the song's bpm must be a positive number, not " +
                                    bpm.toString());
    // The bpm counts quarter notes; a tick is a thirty-second note, eight to the quarter.
    tempo_ = 60000.0 / bpm.asNumber() / 8.0;
    count_ = 4;
    if (!gameSub_) gameSub_ = dispatcher_->connect(Value(gameGroup_), gameListener_);
    beatData_->set("title", song.get("name"));
    beatData_->set("bpm", bpm);
    beatData_->set("tempoMS", tempo_);
    dispatcher_->send(beatData_);
}

void BeatManager::begin(double delayMs) {
    connect();
    const double wait = std::max(0.0, delayMs + audioOffsetMs_);
    beginDue_ = rt_.platform().now() + wait;
    beginTimer_ = rt_.platform().startTimer(wait, [this](int) {
        beginTimer_ = {};
        startCounting();
    });
}

void BeatManager::startCounting() {
    dispatcher_->send(beatBegin_);
    // The grid starts when the timer was due, not on the frame that noticed it: that
    // frame comes up to one frame later, and the ticks are delivered a frame late on
    // top of it, so the start would put every track late by a different amount.
    start_ = beginDue_;
    nextTick_ = start_ + tempo_;
    running_ = true;
    // Exactly once in the loop, or two routines would deliver two ticks a frame.
    tick_ = loop_->hold([this] { tick(); }, std::string(kLoopName));
}

void BeatManager::pause() {
    connect();
    loop_->pause(kLoopName);
    if (!pausedAt_) pausedAt_ = rt_.platform().now();
}

void BeatManager::resume() {
    connect();
    loop_->resume(kLoopName);
    if (pausedAt_) {
        nextTick_ += rt_.platform().now() - *pausedAt_;
        pausedAt_.reset();
    }
}

void BeatManager::advance(double seconds, const Seek& seekChannel) {
    if (!(tempo_ > 0)) return;
    const double ms = seconds * 1000.0;
    const long long n = static_cast<long long>(std::floor(ms / tempo_));
    count_ = n;
    // The count is heard when its tick is delivered, so the music must be that much
    // short of it now: at the start of a run (begin's delay pending) delay + one tempo.
    const double now = rt_.platform().now();
    double lead = 0;
    // The offset is left out of the lead: the ticks are to come that much after the music.
    if (beginTimer_)
        lead = std::max(0.0, beginDue_ - audioOffsetMs_ - now) + tempo_;
    else if (running_)
        lead = std::max(0.0, nextTick_ - audioOffsetMs_ - pausedAt_.value_or(now));
    if (seekChannel) seekChannel(std::max(0.0, static_cast<double>(n) * tempo_ - lead));
    beatAdvance_->set("beatCount", static_cast<double>(n));
    dispatcher_->send(beatAdvance_);
}

void BeatManager::restart() {
    // Inside a tick the count still stands at the tick's own, and is raised once the
    // send returns: 0 then gives the next tick count 1, on the music's first count
    // after its loop, as a restart between ticks does.
    count_ = delivering_ ? 0 : 1;
}

void BeatManager::destroy() {
    if (loop_) loop_->kill(kLoopName);
    gameSub_.reset();
    // A begin still pending would otherwise start a cleared clock later.
    beginTimer_.reset();
    tempo_ = 0;
    count_ = 0;
    start_ = 0;
    nextTick_ = 0;
    pausedAt_.reset();
    running_ = false;
    delivering_ = false;
    ++generation_;
}

void BeatManager::onGameEvent(const TableRef& event) {
    if (!event) return;
    if (event == gameGroup_->get("pause").table())
        pause();
    else if (event == gameGroup_->get("resume").table())
        resume();
}

void BeatManager::tick() {
    if (!running_) return;
    const double now = rt_.platform().now();
    if (!(nextTick_ < now)) return;

    const Flags f = flagsFor(count_);
    beatCount_->set("beatCount", static_cast<double>(count_));
    beatCount_->set("thirtysecond", f.thirtysecond);
    beatCount_->set("sixteenth", f.sixteenth);
    beatCount_->set("eighth", f.eighth);
    beatCount_->set("quarter", f.quarter);
    beatCount_->set("half", f.half);
    beatCount_->set("whole", f.whole);
    const std::uint64_t generation = generation_;
    delivering_ = true;
    dispatcher_->send(beatCount_);
    if (generation != generation_) return;  // a listener destroyed the clock
    delivering_ = false;

    if (nextTick_ + tempo_ < now) {
        if (auto print = rt_.module<util::Print>("Print"))
            (*print)({Value(kDriftMessage)});
        else
            rt_.print(kDriftMessage);
    }
    ++count_;
    nextTick_ += tempo_;
}

}  // namespace kovira::controller
