/*
 * Builds the HUD as one display group and wraps the builder as a callable value. Elements go into
 * the group one after another, and a table under `collection` then gives other code access to them
 * by name. The text style and the colour depend on what the runtime holds at that moment, so
 * start-up data must be in place before the call. The returned function keeps a reference to the
 * runtime and must not outlive it.
 */
#include "scene/game/vHud.hpp"

#include <stdexcept>

#include "core/Data.hpp"
#include "core/Runtime.hpp"
#include "display/Colors.hpp"
#include "display/Display.hpp"
#include "util/ContentScale.hpp"

namespace kovira::scene::game {

platform::GroupRef newHudView(core::Runtime& rt) {
    auto display = rt.module<display::Display>("Display");
    if (!display) throw std::logic_error("The HUD needs the display framework");
    const util::ScreenMetrics metrics = util::ScreenMetrics::read(rt);
    const bool small = rt.constant("SMALLSCREEN").truthy();
    const Value chalet = rt.lookup("chalet");

    auto group = display->newGroup();
    const Value parent(group);

    // The run's time in the bitmap font; where start-up has defined none, in the
    // system font (the time is never shown during a run).
    platform::DisplayObjectRef time;
    const Value newBitmapText = display->get("newBitmapText");
    const Value bitmapFont = rt.constant("chaletBitmap");
    if (newBitmapText.isFunction() && bitmapFont.isTable()) {
        time = newBitmapText
                   .call({Value(Table::record({{"text", "0:00"},
                                               {"font", bitmapFont},
                                               {"fontSize", small ? 12 : 9},
                                               {"anchorX", 0},
                                               {"anchorY", 0}}))})
                   .object<platform::DisplayObject>();
        if (!time) throw std::logic_error("Display.newBitmapText gave no object");
        // The bitmap constructor takes a record without a parent, so its result is inserted by
        // hand; `newText` below gets the parent as its first argument.
        group->insert(time);
    } else {
        time = display->newText({parent, "0:00", 0, 0, chalet, small ? 12 : 9, 0, 0});
    }
    time->set("alpha", 0);

    auto bestTime = display->newText({parent, "", 0, 0, chalet, small ? 18 : 12, 1, 0});
    Value song;
    if (auto data = rt.module<core::Data>("Data")) song = data->get("currentSong");
    // A missing table or one with fewer than three components leaves the text's default colour.
    if (auto rgb = rt.lookup("COLORS").get(song.toString()).get("rgb").table(); rgb && rgb->length() >= 3)
        display::setFillColor(*bestTime, {rgb->at(1), rgb->at(2), rgb->at(3)});

    const double height = metrics.screenHeight * hudView::kBarHeightShare;
    auto leftBar = display->newRect({parent, 0, 0, hudView::kBarWidth, height, 0, 0.5});
    // Anchored at its left edge and 8 wide, the bar spans -4 to 4, so half of it lies past the
    // edge; the right bar mirrors this around `screenRight`.
    leftBar->x = -4;
    auto rightBar = display->newRect({parent, 0, 0, hudView::kBarWidth, height, 1, 0.5});
    rightBar->x = metrics.screenRight + 4;
    for (const auto& bar : {leftBar, rightBar}) {
        bar->y = metrics.centerY;
        bar->set("startScale", 1);
        // At a `screenHeight` of 320 a bar is 224 high and shows as 0.224.
        bar->yScale = hudView::kHiddenScale;
    }

    auto collection = Table::record({{"stage", parent},
                                     {"time", Value(time)},
                                     {"bestTime", Value(bestTime)},
                                     {"leftBar", Value(leftBar)},
                                     {"rightBar", Value(rightBar)}});
    // `stage` is skipped because it is the group itself, which would otherwise be renamed.
    for (const auto& [name, object] : collection->fields())
        if (name != "stage") object.asObject()->set("name", name);
    group->set("collection", Value(collection));
    // The collection lists the view itself under `stage`: that entry goes when the view
    // leaves the tree, or the two would keep each other alive.
    std::weak_ptr<Table> weakCollection = collection;
    // The weak capture keeps this callback from prolonging the table's life.
    group->onRemoved([weakCollection] {
        if (auto c = weakCollection.lock()) c->erase("stage");
    });
    group->set("_controller", true);
    return group;
}

Value makeHudView(core::Runtime& rt) {
    return Value::function([&rt](const Args&) { return Value(newHudView(rt)); });
}

}  // namespace kovira::scene::game
