/*
 * Shows a banner at the bottom of the screen for each completed objective, one at a time. An
 * "objective" event adds a rank and target to queue_, and showFirst builds the banner for the
 * front entry and slides it up. slidUp then fades the heading into the objective's name and slides
 * the banner down again, and done removes it and starts the next. The front entry stays queued
 * while its banner shows, which is how onObjective knows to wait. current_ refers to the banner's
 * pieces weakly, and the tween callbacks hold the DropDown weakly too.
 */
#include "plugin/Objectives/DropDown.hpp"

#include "core/Data.hpp"
#include "core/Runtime.hpp"
#include "display/Atlas.hpp"
#include "display/Display.hpp"
#include "events/Dispatcher.hpp"
#include "platform/display/Tweens.hpp"
#include "util/Audio.hpp"
#include "util/ContentScale.hpp"

namespace kovira::plugin {

namespace {

constexpr const char* kSheet = "img/spritesGlobal";
constexpr const char* kSound = "sfx/achievement.mp3";
constexpr const char* kTranslations = "com.kovira.model.Translations";

/// A line of the banner: a paragraph wrapped at 24 characters, left-aligned, 13 units.
std::shared_ptr<display::Paragraph> paragraph(display::Display& display, const std::string& text,
                                              const Value& font, const Value& color,
                                              const platform::GroupRef& parent) {
    auto format = Table::record({{"fontSize", DropDown::kFontSize}, {"align", "left"}, {"color", color}});
    // Without a font the field is left out of the format altogether, not stored as nil.
    if (!font.isNil()) format->set("font", font);
    auto p = display.newParagraph(text, DropDown::kWrapChars, Value(format));
    parent->insert(p);
    return p;
}

// Times and delays are in milliseconds. Without an easing name the transition keeps the
// TweenParams default.
platform::TweenParams tween(std::vector<std::pair<std::string, double>> values, double time, double delay = 0,
                            const char* easing = nullptr) {
    platform::TweenParams p;
    p.values = std::move(values);
    p.time = time;
    p.delay = delay;
    if (easing) p.transition = platform::easingByName(easing);
    return p;
}

}  // namespace

std::shared_ptr<DropDown> DropDown::load(core::Runtime& rt) {
    std::shared_ptr<DropDown> self(new DropDown(rt));
    // The game's translations come with the banner; the plug-in reads the heading
    // from the module its options name.
    if (rt.modules().has(kTranslations)) rt.require(kTranslations);
    if (auto atlas = rt.module<display::Atlas>("Atlas")) atlas->open(kSheet);
    if (auto audio = rt.module<util::Audio>("Audio")) self->sound_ = audio->loadSound(kSound);
    // The listener is kept in listener_, inside the object it calls, so a strong capture could
    // keep the DropDown alive through its own listener.
    std::weak_ptr<DropDown> weak = self;
    if (auto dispatcher = rt.module<events::Dispatcher>("Dispatcher"))
        self->listener_ = dispatcher->listen(Value("objective"), [weak](const TableRef& e) {
            if (auto me = weak.lock()) me->onObjective(e);
        });
    return self;
}

// Locks the pieces for the caller. When the group is gone the result stays empty, even if
// something else still holds a single piece.
DropDown::Pieces DropDown::showing() const {
    Pieces p;
    p.group = current_.group.lock();
    if (!p.group) return p;
    p.block = current_.block.lock();
    p.checkBox = current_.checkBox.lock();
    p.checkmark = current_.checkmark.lock();
    p.heading = current_.heading.lock();
    p.headingShadow = current_.headingShadow.lock();
    p.name = current_.name.lock();
    p.nameShadow = current_.nameShadow.lock();
    p.checkBaseScale = current_.checkBaseScale;
    return p;
}

// Phases other than "complete" are ignored. A missing rank or target becomes 0, for which nameAt
// gives "", so the banner still shows but without a name. A size of 1 after adding means nothing
// was showing; with more, done reaches the entry in its turn.
void DropDown::onObjective(const TableRef& event) {
    if (event->get("phase") != Value("complete")) return;
    const auto rank = event->get("rank").number();
    const auto target = event->get("target").number();
    queue_.emplace_back(static_cast<int>(rank.value_or(0)), static_cast<int>(target.value_or(0)));
    if (queue_.size() == 1) showFirst();
}

// Both indexes count from 1: rank 2, target 3 reads the name of the third record in the model's
// second list. The check for values below 1 also keeps a negative number from turning into a huge
// index in the cast.
std::string DropDown::nameAt(int rank, int target) const {
    if (!model_ || rank < 1 || target < 1) return "";
    const Value name =
        model_->at(static_cast<std::size_t>(rank)).at(static_cast<std::size_t>(target)).get("name");
    return name.isNil() ? "" : name.toString();
}

void DropDown::showFirst() {
    if (queue_.empty()) return;
    auto display = rt_.module<display::Display>("Display");
    auto atlas = rt_.module<display::Atlas>("Atlas");
    auto sprites = atlas ? atlas->open(kSheet) : nullptr;
    if (!display || !sprites) return;
    auto& tweens = platform::Tweens::of(rt_.platform());

    auto group = display->newGroup();
    group->set("name", "objectiveBanner");
    auto block = sprites->still("buttonBlock");
    auto box = sprites->still("checkBox");
    auto check = sprites->still("checkmark");
    // The group and the queue entry are dropped before the throw, so no half-built banner stays on
    // the display and the same entry is not tried again.
    if (!block || !box || !check) {
        group->removeSelf();
        queue_.pop_front();
        throw std::runtime_error("Objectives: the global sheet lacks the banner's frames");
    }
    group->insert(block);
    // Only the width is scaled to kBlockWidth; the block keeps the height of its frame.
    block->xScale = kBlockWidth / block->width();
    // The check box sits at the block's left end, its centre 21 units in; the texts
    // start 16 units right of that centre, which leaves 143 units for a 24-character line.
    const double left = -kBlockWidth / 2;
    box->x = left + 21;
    group->insert(box);
    // base brings the check mark to kCheckWidth. It is set 1.3 times larger here because the pop
    // below ends at the scale it finds; the settling tween then brings it back to base. With a
    // base of 0.5 the mark peaks at 0.65.
    const double base = kCheckWidth / check->width();
    check->x = box->x;
    check->xScale = check->yScale = base * 1.3;
    group->insert(check);

    const auto data = rt_.module<core::Data>("Data");
    const Value font = data ? data->get(Value("medFont")) : Value();
    const bool ios = rt_.lookup("Platform").get("ios").truthy();
    const double textX = box->x + 16;
    const auto [rank, target] = queue_.front();
    const Value white(Table::list({1, 1, 1}));
    // Puts the middle of the lines at height 0, before dx and the iOS offset. Two lines at scale 1
    // give -13 × 3 / 2 = -19.5, so they stand at -6.5 and 6.5. dx moves the paragraph right and
    // down alike, which is what sets a shadow off by one unit.
    auto place = [&](const std::shared_ptr<display::Paragraph>& p, double dx, double scale = 1) {
        // Line i of a paragraph stands at 13 × i below its origin; the lines are
        // centred on the block.
        const double lines = static_cast<double>(p->numChildren());
        p->x = textX + dx;
        p->y = -kFontSize * scale * (lines + 1) / 2 + dx + (ios ? 3 : 0);
    };
    // Each shadow is inserted before its text so that it lies underneath.
    auto headingShadow = paragraph(*display, heading_, font, Value("000000"), group);
    auto heading = paragraph(*display, heading_, font, white, group);
    place(headingShadow, 1);
    place(heading, 0);
    headingShadow->alpha = 0.6;
    const double widest = kHeadingShare * kBlockWidth;
    if (heading->width() > widest) {
        // A heading 125 wide with a limit of 100 gets scale 0.8. Both paragraphs must then be
        // placed again, since the height depends on the scale: a single line moves from -13 to
        // -10.4.
        const double s = widest / heading->width();
        heading->xScale = heading->yScale = headingShadow->xScale = headingShadow->yScale = s;
        place(headingShadow, 1, s);
        place(heading, 0, s);
    }
    const std::string name = nameAt(rank, target);
    auto nameShadow = paragraph(*display, name, font, Value("000000"), group);
    auto nameText = paragraph(*display, name, font, white, group);
    place(nameShadow, 1);
    place(nameText, 0);
    // The name starts invisible in the same place as the heading; slidUp fades it in as the
    // heading goes.
    nameShadow->alpha = nameText->alpha = 0;

    group->toFront();
    // Measured only now, when all the pieces are in the group, since the start position and the
    // length of the slide both come from this box.
    const platform::Bounds box2 = group->localBox();
    const util::ScreenMetrics metrics = util::ScreenMetrics::read(rt_);
    const double bottom = metrics.screenBottom;
    group->x = metrics.centerX - box2.xMin;
    group->y = bottom - (box2.yMin + box2.yMax) / 2;
    const double height = box2.height();

    // Must be filled before the slide starts, because slidUp and done find the banner through it.
    current_ = Weak{group, heading, headingShadow, nameText, nameShadow, block, box, check, base};

    std::weak_ptr<DropDown> weak = std::static_pointer_cast<DropDown>(shared_from_this());
    // y grows downwards, so subtracting the banner's height plus kRise moves it up.
    auto up = tween({{"y", group->y - (height + kRise)}}, kSlideMs);
    up.onComplete = [weak](const ObjectRef&) {
        if (auto me = weak.lock()) me->slidUp();
    };
    tweens.to(group, std::move(up));

    auto pop =
        tween({{"xScale", 0.1}, {"yScale", 0.1}, {"alpha", 0}}, kCheckPopMs, kCheckPopDelayMs, "outBounce");
    // The sound waits for the end of the pop, and is skipped when the audio module or the loaded
    // sound is absent.
    pop.onComplete = [weak](const ObjectRef&) {
        auto me = weak.lock();
        auto audio = me ? me->rt_.module<util::Audio>("Audio") : nullptr;
        if (audio && me->sound_) audio->playSFX(Value(me->sound_));
    };
    tweens.from(check, std::move(pop));
    tweens.to(check, tween({{"xScale", base}, {"yScale", base}}, kCheckSettleMs, kCheckSettleDelayMs));
}

// Runs when the banner has reached its upper position. The fades and the way down are all started
// here, so their delays count from the same moment, and kStayMs is how long the banner rests
// before it sinks.
void DropDown::slidUp() {
    auto& tweens = platform::Tweens::of(rt_.platform());
    auto group = current_.group.lock();
    if (!group) return;
    for (const auto& text : {current_.heading.lock(), current_.headingShadow.lock()})
        tweens.to(text, tween({{"alpha", 0}}, kHeadingOutMs, kHeadingOutDelayMs));
    for (const auto& text : {current_.name.lock(), current_.nameShadow.lock()})
        tweens.to(text, tween({{"alpha", 1}}, kNameInMs, kNameInDelayMs));
    // The screen edge and the box are read afresh, so the banner goes down to the edge as it is
    // now, using the same formula as its start position.
    const double bottom = util::ScreenMetrics::read(rt_).screenBottom;
    const platform::Bounds box = group->localBox();
    auto down = tween({{"y", bottom - (box.yMin + box.yMax) / 2}}, kSlideMs, kStayMs);
    std::weak_ptr<DropDown> weak = std::static_pointer_cast<DropDown>(shared_from_this());
    down.onComplete = [weak](const ObjectRef&) {
        if (auto me = weak.lock()) me->done();
    };
    tweens.to(group, std::move(down));
}

// The finished entry leaves the queue before showFirst runs, or the same banner would show again.
// With an empty queue showFirst returns at once, and the next event starts a banner itself.
void DropDown::done() {
    if (auto group = current_.group.lock()) group->removeSelf();
    current_ = Weak{};
    if (!queue_.empty()) queue_.pop_front();
    showFirst();
}

void addDropDownModule(core::ModuleTable& table) {
    table.add("com.plugin.Objectives.DropDown", [](core::Runtime& rt) { return Value(DropDown::load(rt)); });
}

}  // namespace kovira::plugin
