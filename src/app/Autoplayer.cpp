#include "app/Autoplayer.hpp"

#include <cmath>

#include "controller/LightDisc.hpp"
#include "controller/LightPanel.hpp"
#include "core/Runtime.hpp"
#include "events/Dispatcher.hpp"
#include "scene/game/KeyPlay.hpp"
#include "scene/game/cLightPad.hpp"
#include "scene/game/vLightPad.hpp"

namespace kovira::app {

namespace {

using controller::LightDisc;
using controller::LightPanel;
using platform::TouchPhase;
constexpr double kPi = 3.14159265358979323846;

}  // namespace

struct Autoplayer::Scene {
    std::shared_ptr<scene::game::cLightPad> pad;
    std::shared_ptr<scene::game::LightPadView> view;
};

Autoplayer::Autoplayer(core::Runtime& rt) : Autoplayer(rt, Options{}) {}

Autoplayer::Autoplayer(core::Runtime& rt, Options options)
    : rt_(rt), options_(options), random_(options.seed) {
    hook_ = rt_.platform().onFrameStage(platform::FrameStage::Input, [this] { frame(); });
    // Runs are counted from their start, as the HUD's clock counts them.
    auto dispatcher = rt_.module<events::Dispatcher>("Dispatcher");
    if (const Value game = rt_.constant("GAME"); dispatcher && game.isTable()) {
        gameListener_ = dispatcher->connect(game, [this](const TableRef& event) {
            const Value phase = event->get("phase");
            if (phase != Value("init") && phase != Value("replay")) return;
            runStart_ = rt_.platform().now();
            runMissDone_ = false;
        });
    }
}

Autoplayer::~Autoplayer() { detach(); }

void Autoplayer::detach() {
    gameListener_.reset();
    if (!hook_) return;
    cancelDrag();  // the finger lifts before the player goes
    hook_.reset();
}

std::optional<double> Autoplayer::aimAngle(int panel) { return controller::fling::aimAngle(panel); }

Autoplayer::Scene Autoplayer::scene() const {
    auto current = scene::game::currentPad(rt_);
    return {std::move(current.pad), std::move(current.view)};
}

bool Autoplayer::fits(const Scene& scene, const LightDisc& disc, int number, int arrival, bool wrong) const {
    const TableRef& panels = scene.pad->panels();
    if (!panels || number < 1 || static_cast<std::size_t>(number) > panels->length()) return false;
    const auto panel = panels->at(static_cast<std::size_t>(number)).object<LightPanel>();
    if (!panel || !panel->alive()) return false;

    // The colours the panel will show: each indicator still running towards it sets its
    // colour in the frame its step reaches the pad's edge (frame 0 is this one, whose
    // step is still to come). Indicators land in the order they were fired.
    std::vector<std::pair<int, TableRef>> changes;
    const double edge = scene.view ? scene.view->bandWidth() / 2 : 0;
    for (const auto& indicator : scene.pad->indicators()) {
        if (indicator->index != number || indicator->colorSet || indicator->isTutorial || !indicator->image ||
            indicator->step <= 0)
            continue;
        const double steps = std::max(1.0, std::ceil((edge - indicator->image->y) / indicator->step));
        changes.emplace_back(static_cast<int>(steps) - 1, indicator->color);
    }
    auto colorAt = [&](int frame) {
        TableRef color = panel->color();
        for (const auto& [at, c] : changes)
            if (at <= frame) color = c;
        return color;
    };
    for (int f = arrival - options_.marginFrames; f <= arrival + options_.marginFrames; ++f) {
        const bool shows = colorAt(f) == disc.color;
        if (wrong ? shows : !shows) return false;
    }
    // A wrong fling must not be saved by the colour the panel showed just before.
    return !wrong || panel->grace() != disc.color;
}

int Autoplayer::choosePanel(const Scene& scene, const LightDisc& disc, int arrival, bool wrong) {
    if (!disc.color) return 0;
    std::vector<int> pool;
    for (int i = 1; i <= 8; ++i)
        if (fits(scene, disc, i, arrival, wrong)) pool.push_back(i);
    if (pool.empty()) return 0;
    std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
    return pool[pick(random_)];
}

void Autoplayer::aim(const Scene& scene, const LightDisc& disc, int arrival) {
    panel_ = choosePanel(scene, disc, arrival, wrong_);
    if (panel_ != 0 || !wrong_) return;
    wrong_ = wrongOnce_ = wrongInRun_ = false;
    panel_ = choosePanel(scene, disc, arrival, false);
}

void Autoplayer::touch(TouchPhase phase, double x, double y) {
    rt_.platform().deliverTouch(platform::TouchInput{phase, x, y, options_.touchId});
}

void Autoplayer::cancelDrag() {
    if (dragStep_ == 0) return;
    dragStep_ = 0;
    // Lifted where it went down: too short to fling anything.
    touch(TouchPhase::Cancelled, startX_, startY_);
}

void Autoplayer::frame() {
    const Scene scene = this->scene();
    if (scene.pad && pad_.lock() != scene.pad) {
        // A game scene entered afresh: its run has not started (GAME.init comes with the
        // first track's first correct fling), and no miss of it is made yet.
        pad_ = scene.pad;
        runStart_.reset();
        runMissDone_ = false;
    }
    const auto disc = scene.pad && !scene.pad->isOver() ? scene.pad->waitingDisc() : nullptr;
    if (!disc || !disc->initialized || disc->launched()) {
        // Nothing to fling (between discs, at game over, between scenes).
        cancelDrag();
        disc_.reset();
        return;
    }
    const double now = rt_.platform().now();
    if (disc_.lock() != disc) {
        cancelDrag();
        disc_ = disc;
        readyAt_ = now;
        pauseMs_ = std::uniform_real_distribution<double>(options_.minPauseMs, options_.maxPauseMs)(random_);
    }
    if (options_.keys) {
        if (now >= readyAt_ + pauseMs_) pressKey(scene, *disc, now);
        return;
    }
    // Frames from now to the judging physics step, were the finger let go at the end
    // of the drag.
    const int release = std::max(0, options_.moveFrames + 1 - dragStep_);
    const int arrival = release + options_.flightFrames;

    if (dragStep_ == 0) {
        if (now < readyAt_ + pauseMs_) return;
        wrongOnce_ = options_.wrongFlingAtMs && !wrongDone_ && now >= *options_.wrongFlingAtMs;
        wrongInRun_ = options_.missAfterRunMs && runStart_ && !runMissDone_ &&
                      now - *runStart_ >= *options_.missAfterRunMs;
        wrong_ = wrongOnce_ || wrongInRun_;
        const auto centre = disc->localToContent({0, 0});
        startX_ = centre.x;
        startY_ = centre.y;
        aim(scene, *disc, arrival);
        touch(TouchPhase::Began, startX_, startY_);
        dragStep_ = 1;
        return;
    }

    if (panel_ == 0 || !fits(scene, *disc, panel_, arrival, wrong_)) aim(scene, *disc, arrival);
    auto along = [&](double share) {
        if (panel_ == 0) return std::pair{startX_, startY_};  // no aim yet: the finger rests
        const double a = aimAngle(panel_).value_or(0) * kPi / 180;
        return std::pair{startX_ + std::cos(a) * options_.dragLength * share,
                         startY_ + std::sin(a) * options_.dragLength * share};
    };
    if (dragStep_ <= options_.moveFrames) {
        const auto [x, y] = along(static_cast<double>(dragStep_) / (options_.moveFrames + 1));
        touch(TouchPhase::Moved, x, y);
        ++dragStep_;
        return;
    }
    // The finger stays down until a panel will show the colour when the disc arrives.
    if (panel_ == 0) return;
    const auto [x, y] = along(1);
    dragStep_ = 0;
    counted(now);
    touch(TouchPhase::Ended, x, y);
}

void Autoplayer::counted(double now) {
    ++flingCount_;
    if (wrong_) ++wrongCount_;
    if (options_.keepFlings > 0) {
        flings_.push_back({now, panel_, wrong_});
        if (flings_.size() > options_.keepFlings) flings_.pop_front();
    }
    if (wrongOnce_) wrongDone_ = true;
    if (wrongInRun_) runMissDone_ = true;
    readyAt_ = now;  // should the disc not fly, the next try comes after another pause
}

void Autoplayer::pressKey(const Scene& scene, const LightDisc& disc, double now) {
    wrongOnce_ = options_.wrongFlingAtMs && !wrongDone_ && now >= *options_.wrongFlingAtMs;
    wrongInRun_ =
        options_.missAfterRunMs && runStart_ && !runMissDone_ && now - *runStart_ >= *options_.missAfterRunMs;
    wrong_ = wrongOnce_ || wrongInRun_;
    // The key's flick is released in this frame.
    aim(scene, disc, options_.flightFrames);
    const auto* key = scene::game::keyPlay::keyOfPanel(panel_);
    if (!key) return;  // no panel fits yet: the next frame looks again
    const std::string name = flingCount_ % 2 == 0 ? key->keypad : key->letter;
    counted(now);
    rt_.platform().deliverKey(name);
}

}  // namespace kovira::app
