/*
 * Drives the title logo from STAGE events, with a one-shot timer that renews itself for the letter
 * highlights. create() subscribes, handle() sorts the phases, and ready() starts the chain in
 * which step() plays a letter and schedule() arms the timer that calls step() again, until leave()
 * drops that timer. The subscription and timer callbacks capture weak pointers, so neither keeps
 * the controller alive, and the view is locked anew for each use because it may go first.
 */
#include "scene/title/cLogo.hpp"

#include <stdexcept>

#include "core/Runtime.hpp"
#include "display/Transition.hpp"
#include "events/Dispatcher.hpp"
#include "scene/StageEvent.hpp"
#include "scene/title/cLevelSelect.hpp"
#include "scene/title/vLogo.hpp"
#include "util/ContentScale.hpp"

namespace kovira::scene::title {

namespace {
// Letters count from 1, so this is also the last letter's index.
constexpr int kLetterCount = 6;
}  // namespace

double cLogo::fittedScale(double startScale, double groupWidth, double screenWidth, double screenHeight,
                          bool isDefaultOrientation) {
    // The logo fits the screen as the LEVEL SELECT title does; an empty group has nothing to fit.
    return levelSelectScale(isDefaultOrientation, startScale, groupWidth, screenWidth, screenHeight)
        .value_or(startScale);
}

cLogo::cLogo(core::Runtime& rt, const std::shared_ptr<LogoView>& view)
    : rt_(rt),
      platform_(rt.platform()),
      dispatcher_(rt.module<events::Dispatcher>("Dispatcher")),
      view_(view) {
    // create() dereferences the locked dispatcher straight after construction, so a missing one
    // has to stop here.
    if (!dispatcher_.lock()) throw std::runtime_error("cLogo: the dispatcher is not loaded");
}

std::shared_ptr<cLogo> cLogo::create(core::Runtime& rt, const ObjectRef& view) {
    auto logo = std::dynamic_pointer_cast<LogoView>(view);
    if (!logo) throw std::invalid_argument("cLogo needs the logo view");
    // The subscription is made here and not in the constructor, since a weak pointer to the
    // controller needs a shared pointer that already owns it.
    std::shared_ptr<cLogo> controller(new cLogo(rt, logo));
    std::weak_ptr<cLogo> weak = controller;
    controller->listener_ =
        controller->dispatcher_.lock()->connect(Value(kStageEvent), [weak](const TableRef& event) {
            if (auto self = weak.lock()) self->handle(event);
        });
    return controller;
}

// Normally done at STAGE.change already; a controller dropped without one leaves no
// timer and no subscription behind.
cLogo::~cLogo() = default;

bool cLogo::stepPending() const {
    return timer_ && platform_.timers().pending(platform::TimerHandle{timer_.id()});
}

void cLogo::unsubscribe() { listener_.reset(); }

void cLogo::handle(const TableRef& event) {
    if (!event || event->get("name") != Value(kStageEvent)) return;
    const Value phase = event->get("phase");
    if (phase == Value("ready")) return ready(event);
    // An explicit false means the other orientation; a record without the field counts as the
    // default.
    if (phase == Value("orientation")) return fit(event->get("isDefaultOrientation") != Value(false));
    if (phase == Value("change")) return leave();
}

void cLogo::fit(bool isDefaultOrientation) {
    auto view = view_.lock();
    if (!view) return;
    const util::ScreenMetrics metrics = util::ScreenMetrics::read(rt_);
    const double scale = fittedScale(view->startScale(), view->width(), metrics.screenWidth,
                                     metrics.screenHeight, isDefaultOrientation);
    view->xScale = view->yScale = scale;
}

void cLogo::ready(const TableRef& event) {
    auto view = view_.lock();
    if (!view || view->cleaned()) return;
    fit(event->get("isDefaultOrientation") != Value(false));
    auto transition = rt_.module<display::Transition>("Transition");
    // A repeated ready would otherwise leave two tweens working on the same alpha.
    transition->cancel(fadeTween_);
    transition->cancel(imageTween_);
    fadeTween_ = transition->from(
        Value(view),
        Table::record({{"alpha", 0}, {"time", kFadeMs}, {"delay", kFadeDelayMs}, {"transition", "outQuad"}}));
    if (view->image())
        imageTween_ = transition->to(Value(view->image()), Table::record({{"alpha", kImageAlpha},
                                                                          {"time", kImageMs},
                                                                          {"delay", kImageDelayMs},
                                                                          {"transition", "outBack"}}));
    letter_ = 0;
    schedule(kFirstStepMs);
}

void cLogo::schedule(double ms) {
    std::weak_ptr<cLogo> weak = std::static_pointer_cast<cLogo>(shared_from_this());
    timer_ = platform_.startTimer(
        ms,
        [weak](int) {
            if (auto self = weak.lock()) {
                // Cleared before the step, because step() stores the next timer in the same member
                // and clearing afterwards would drop it.
                self->timer_ = {};
                self->step();
            }
        },
        1);
}

void cLogo::step() {
    if (letter_ < kLetterCount) {
        ++letter_;
        play(letter_);
        schedule(kStepMs);
        return;
    }
    // The drawn letter plays at once and the random pause follows it: a draw of 4 plays 4, waits,
    // then plays 5 and 6 before the next draw. A draw of 6 leads to another draw after its pause.
    letter_ = rt_.randomInt(1, kLetterCount);
    play(letter_);
    schedule(rt_.randomInt(1, kLongestPauseMs));
}

void cLogo::play(int letter) {
    auto view = view_.lock();
    auto sprite = view ? view->highlight(static_cast<std::size_t>(letter)) : nullptr;
    // a sweep still running is left to finish, not started over
    if (sprite && !sprite->isPlaying()) sprite->play(platform_.now());
}

void cLogo::leave() {
    // The timer goes first, so that no later step asks a cleaned view for a highlight.
    timer_.reset();
    if (auto transition = rt_.module<display::Transition>("Transition")) transition->cancel(imageTween_);
    imageTween_ = Value();
    unsubscribe();
    if (auto view = view_.lock()) view->clean();
}

Value makeLogoController(core::Runtime& rt) {
    // The function keeps a reference to the runtime, so it must not be called after the runtime is
    // gone.
    return Value::function([&rt](const Args& a) {
        return Value(cLogo::create(rt, a.empty() ? nullptr : a[0].object<Object>()));
    });
}

}  // namespace kovira::scene::title
