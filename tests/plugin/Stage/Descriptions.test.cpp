/*
 * Renders stage descriptions on a headless runtime and checks what comes out: tables of entries go
 * in, and a root group plus a collection of the built objects come back. The first two tests call
 * the static naming and type-detection functions directly; the others go through the stage, so
 * detection, construction, layout, grouping, controllers and sorting run together. Each test that
 * renders owns a fresh runtime with its own log of module loads and controllers, so the counts
 * start from zero. A scene has to be on show before anything is rendered, since names starting
 * with "~" are resolved under it.
 */
#include "plugin/Stage/Descriptions.hpp"

#include <gtest/gtest.h>

#include "display/BitmapText.hpp"
#include "display/Fonts.hpp"
#include "platform/physics/World.hpp"
#include "plugin/Stage/StageSupport.hpp"

using namespace kovira;
using kovira::plugin::stage::CollectionHandle;
using kovira::plugin::stage::DescriptionRenderer;
using kovira::test::StageLog;
using kovira::test::StageRuntime;
using Strings = std::vector<std::string>;

namespace {

TableRef rec(std::initializer_list<std::pair<std::string, Value>> fields) { return Table::record(fields); }

// Registers the modules that the tests name. The views differ in their `_controller` field: vPlain
// has none, vHud has true, and vMany has a list that mixes a "~" name with an absolute one, so
// both kinds are resolved within a single view.
void views(core::ModuleTable& table, StageLog& log) {
    StageRuntime::addScene(table, log, "shown", [] { return rec({}); });
    StageRuntime::addView(table, log, "com.kovira.scene.shown.vPlain");
    StageRuntime::addView(table, log, "com.kovira.scene.shown.vHud", rec({{"_controller", true}}));
    StageRuntime::addView(table, log, "com.kovira.scene.shown.vMany",
                          rec({{"_controller", Table::list({"~cFirst", "/x.cSecond"})}}));
    StageRuntime::addView(table, log, "com.kovira.gameOver.vButton");
    // These names must equal the resolved controller names exactly. The small p in `cpanel` is
    // deliberate: for a plain entry the name is "c" followed by the entry's key, here "panel",
    // with its case unchanged.
    for (const char* c : {"com.kovira.scene.shown.cHud", "com.kovira.scene.shown.cFirst", "x.cSecond",
                          "com.kovira.scene.shown.cpanel", "com.kovira.gameOver.cShare"})
        StageRuntime::addController(table, log, c);
    // The description is made inside the callback, so each run of the module yields new tables and
    // no render can see changes made by an earlier one.
    StageRuntime::addScene(table, log, "overlay", [] {
        return rec({{"bar", rec({{"width", 20}, {"height", 4}})}});
    });
}

// A stage showing the scene "shown", so that "~" names resolve under it.
struct Renderer : StageRuntime {
    // The modules are handed to the base class, so they are registered before the body shows the
    // scene. Without `renderScene` here, "~vPlain" would have no scene to resolve under. Landscape
    // on this device gives the 480 × 320 screen that the positions below are worked out from.
    Renderer()
        : StageRuntime(Table::record({{"defaultOrientation", "landscape"}}), test::threeByTwoDevice(),
                       views) {
        stage->renderScene("shown");
    }
    // Goes through the stage's own `render`, as a caller would, so the tests also cover what the
    // stage adds, such as the STAGE render event.
    plugin::stage::RenderResult render(TableRef description) { return stage->render(Value(description)); }
};

// Unwraps a collection value to the display object behind it. Comparisons need this because the
// collection gives out handles, whereas groups and the root list the objects themselves.
platform::DisplayObjectRef objectOf(const Value& v) { return v.object<platform::DisplayObject>(); }

}  // namespace

// The first character picks the base. "/" is dropped and the rest is a full path; "~" is replaced
// by the scene path given second, so "~vLogo" ends up under com.kovira.scene.title; any other name
// gets the prefix given third. `baseName` drops only the marker and keeps the dots, so
// "/x.y.vThing" gives "x.y.vThing" and not "vThing".
TEST(Descriptions, NamesResolveByTheirFirstCharacter) {
    for (auto [name, path, base] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"/x.y.vThing", "x.y.vThing", "x.y.vThing"},
             {"~vLogo", "com.kovira.scene.title.vLogo", "vLogo"},
             {"gameOver.cShare", "com.kovira.gameOver.cShare", "gameOver.cShare"}}) {
        EXPECT_EQ(DescriptionRenderer::resolve(name, "com.kovira.scene.title", "com.kovira."), path);
        EXPECT_EQ(DescriptionRenderer::baseName(name), base);
    }
}

// Several entries carry the fields of two types, and the expected type shows which field is looked
// at first. A change to the order of detection would alter what existing descriptions build.
TEST(Descriptions, TypesAreDetectedInTheirOrder) {
    // The font decides between the two text types: a record with a `sheet` makes the entry a
    // bitmapText, while a named font record or a plain font name leaves it a text.
    const Value chalet = rec({{"name", "Chalet"}, {"xOffset", 0}, {"yOffset", 0}});
    const Value chaletBitmap = rec({{"sheet", "img/spritesGlobal"}, {"kerning", 1}});
    struct Case {
        TableRef entry;
        std::optional<std::string> type;
    };
    // An explicit `type` beats everything, `path` and `sheet` beat `text`, and `radius` beats the
    // two sides. A `cornerRadius` without sides leaves the entry with no type even when `isGroup`
    // is set, although `isGroup` alone gives a group.
    const std::vector<Case> cases = {
        {rec({{"type", "group"}, {"text", "x"}}), "group"},
        {rec({{"path", "img/a.png"}, {"text", "Best"}}), "image"},
        {rec({{"sheet", "img/spritesGlobal"}, {"still", "x"}}), "image"},
        {rec({{"radius", 3}, {"width", 4}, {"height", 4}}), "circle"},
        {rec({{"text", "Best"}, {"font", chalet}, {"fontSize", 22}}), "text"},
        {rec({{"text", "Best"}, {"font", "Chalet"}}), "text"},
        {rec({{"text", "Best"}, {"font", chaletBitmap}}), "bitmapText"},
        {rec({{"width", 4}, {"height", 4}}), "rect"},
        {rec({{"cornerRadius", 2}, {"width", 4}, {"height", 4}}), "rect"},
        {rec({{"width", 4}}), std::nullopt},
        {rec({{"cornerRadius", 2}, {"isGroup", true}}), std::nullopt},
        {rec({{"isGroup", true}}), "group"},
        {rec({{"alpha", 1}}), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DescriptionRenderer::detectType(c.entry), c.type)
            << DescriptionRenderer::textForm(Value(c.entry));
}

TEST(Descriptions, PlainEntriesBecomeTheirObjects) {
    Renderer r;
    const Value bitmapFont = rec({{"sheet", "img/spritesGlobal"}});
    Value madeWith;
    // Swaps the bitmap text constructor for one that notes its argument and returns a small
    // rectangle. It has to be in place before the render. The "score" entry is then expected to
    // hold a Rect, which shows that the constructor's result is used as it is.
    r.display->set("newBitmapText", Value::function([&](const Args& a) {
                       madeWith = a.empty() ? Value() : a[0];
                       return Value(r.display->newRect({0, 0, 1, 1}));
                   }));
    const auto bitmapEntry = rec({{"text", "12:34"}, {"font", bitmapFont}});
    // One entry for each plain kind, plus two that must yield nothing. "picture" has both a path
    // and a text to show that the image wins when it is really built, not just when its type is
    // detected.
    auto out = r.render(rec({
        {"label", rec({{"text", "Best"}, {"font", rec({{"name", ""}, {"xOffset", 0}})}, {"fontSize", 22}})},
        {"score", bitmapEntry},
        {"panel", rec({{"width", 100}, {"height", 40}, {"color", Table::list({255, 0, 0, 128})}})},
        {"pill", rec({{"width", 100}, {"height", 40}, {"cornerRadius", 8}, {"strokeColor", "#00FF00"}})},
        {"dot", rec({{"radius", 5}, {"anchorX", 0}})},
        {"picture", rec({{"path", "img/dotPattern.png"}, {"text", "not a text"}})},
        {"sized", rec({{"path", "img/dotPattern.png"}, {"width", 30}, {"height", 20}})},
        {"holder", rec({{"isGroup", true}})},
        {"thin", rec({{"width", 100}})},
        {"odd", rec({{"type", "sprocket"}, {"width", 1}, {"height", 1}})},
    }));
    const auto& c = *out.collection;
    auto label = c.get("label").object<platform::Text>();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->get("text"), Value("Best"));
    EXPECT_EQ(label->get("fontSize"), Value(22));
    EXPECT_EQ(madeWith, Value(bitmapEntry));
    EXPECT_TRUE(c.get("score").object<platform::Rect>());
    auto panel = c.get("panel").object<platform::Rect>();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->width(), 100);
    EXPECT_FLOAT_EQ(panel->fill.r, 1);
    // Colour lists run from 0 to 255 and fills from 0 to 1, so an alpha of 128 becomes 128 / 255,
    // about 0.502. The comparison allows for rounding in the stored value.
    EXPECT_NEAR(panel->fill.a, 128 / 255.0, 1e-6);
    EXPECT_TRUE(c.get("pill").object<platform::RoundedRect>());
    EXPECT_FLOAT_EQ(c.get("pill").object<platform::RoundedRect>()->stroke.g, 1);
    auto dot = c.get("dot").object<platform::Circle>();
    ASSERT_TRUE(dot);
    EXPECT_EQ(dot->anchorX, 0);
    EXPECT_TRUE(c.get("picture").object<platform::Image>());
    ASSERT_TRUE(c.get("sized").object<platform::Image>());
    // The entry's own width replaces the picture's natural one.
    EXPECT_EQ(c.get("sized").object<platform::Image>()->width(), 30);
    EXPECT_TRUE(c.get("holder").object<platform::Group>());
    EXPECT_TRUE(c.get("thin").isNil());  // a rectangle needs both sides
    EXPECT_TRUE(c.get("odd").isNil());   // a type without a mapping
    // Every built object is named after its key and gets z 0 when the entry has none. Sorting
    // relies on that default.
    for (const char* key : {"label", "panel", "dot", "holder"}) {
        EXPECT_EQ(c.get(key).get("name"), Value(key));
        EXPECT_EQ(c.get(key).get("z"), Value(0)) << key;
    }
    // Ten entries less "thin" and "odd" leave eight children: an entry that builds nothing leaves
    // no placeholder on the display.
    EXPECT_EQ(out.root->numChildren(), 8u);
}

// A faulty entry must not stop the render. It is reported with its fields written out, so it can
// be found in the description, and its neighbour "box" is still built.
TEST(Descriptions, AnEntryWithoutATypeIsReportedAndLeftOut) {
    Renderer r;
    auto out =
        r.render(rec({{"mystery", rec({{"alpha", 0.5}})}, {"box", rec({{"width", 2}, {"height", 2}})}}));
    EXPECT_NE(r.t.console().find("No type detected for {alpha = 0.5}"), std::string::npos) << r.t.console();
    EXPECT_TRUE(out.collection->get("mystery").isNil());
    EXPECT_EQ(out.root->numChildren(), 1u);
}

// `_X` and `_Y` are the offsets the layout rule adds. With no `_X` of its own, "a" takes its x of
// 10 as the offset, and its missing y gives 0. "b" states `_X` 3, which is kept, and its x stays
// 10 because without `_orient` it is not laid out.
TEST(Descriptions, PositionsDefaultTheOffsetsAndEntryFieldsWin) {
    Renderer r;
    auto out = r.render(
        rec({{"a", rec({{"width", 2}, {"height", 2}, {"x", 10}})},
             {"b", rec({{"width", 2}, {"height", 2}, {"x", 10}, {"_X", 3}, {"z", 2}, {"alpha", 0.5}})}}));
    EXPECT_EQ(out.collection->get("a").get("_X"), Value(10));
    EXPECT_EQ(out.collection->get("a").get("_Y"), Value(0));
    EXPECT_EQ(out.collection->get("b").get("_X"), Value(3));
    EXPECT_EQ(out.collection->get("b").get("x"), Value(10));
    EXPECT_EQ(out.collection->get("b").get("z"), Value(2));
    EXPECT_EQ(out.collection->get("b").get("alpha"), Value(0.5));
}

TEST(Descriptions, TheLayoutRulePlacesScreenRelativeEntries) {
    Renderer r;  // 480 × 320, origin 0, 0
    // Adds `_orient`, the flag that puts an entry under the layout rule, to a small circle with
    // the given fields.
    auto entry = [](std::initializer_list<std::pair<std::string, Value>> extra) {
        auto e = rec({{"radius", 2}, {"_orient", true}});
        for (const auto& [k, v] : extra) e->set(k, v);
        return e;
    };
    // Position is a screen point plus the offset. "centre" is at 0.5 × 480 = 240 and 0.5 × 320 -
    // 70 = 90; "corner" is at 480 - 20 = 460 and 320 - 10 = 310. "offset" names no screen point,
    // so its x and y serve as offsets from the origin. "loose" lacks `_orient`, so its `_x` is
    // ignored and it stays at 7, 0.
    auto out = r.render(rec({
        {"centre", entry({{"_x", 0.5}, {"_y", 0.5}, {"_Y", -70}})},
        {"corner", entry({{"_screenX", "right"}, {"_screenY", "bottom"}, {"_X", -20}, {"_Y", -10}})},
        {"offset", entry({{"x", 30}, {"y", 40}})},
        {"loose", rec({{"radius", 2}, {"x", 7}, {"_x", 0.5}})},
    }));
    struct Case {
        const char* key;
        double x, y;
    };
    for (const auto& c :
         std::vector<Case>{{"centre", 240, 90}, {"corner", 460, 310}, {"offset", 30, 40}, {"loose", 7, 0}}) {
        EXPECT_EQ(out.collection->get(c.key).get("x"), Value(c.x)) << c.key;
        EXPECT_EQ(out.collection->get(c.key).get("y"), Value(c.y)) << c.key;
    }
}

// Members move from the root into the group they name and are sorted by z there, so "front" with z
// -1 comes first although its key sorts after "back". Child indices start at 1.
TEST(Descriptions, GroupEntriesTakeTheirMembers) {
    Renderer r;
    auto out = r.render(rec({
        {"box", rec({{"isGroup", true}, {"x", 100}, {"y", 50}, {"anchorX", 0}})},
        {"back", rec({{"width", 10}, {"height", 10}, {"group", "box"}, {"z", 1}})},
        {"front", rec({{"width", 10}, {"height", 10}, {"group", "box"}, {"z", -1}})},
        {"stray", rec({{"width", 10}, {"height", 10}, {"group", "front"}})},
    }));
    auto group = out.collection->get("box").object<platform::Group>();
    ASSERT_TRUE(group);
    ASSERT_EQ(group->numChildren(), 2u);
    EXPECT_EQ(group->child(1), objectOf(out.collection->get("front")));  // sorted by z
    EXPECT_EQ(group->child(2), objectOf(out.collection->get("back")));
    // A member can also be reached from its group by its key.
    EXPECT_EQ(objectOf(group->get("back")), objectOf(out.collection->get("back")));
    EXPECT_TRUE(group->anchorChildren);
    EXPECT_EQ(group->x, 100);
    EXPECT_EQ(group->anchorX, 0);
    // Joining something that is not a group of this description takes it off the display.
    auto stray = objectOf(out.collection->get("stray"));
    // "stray" names "front", which is a rectangle. The object remains in the collection but is off
    // the display, so code that fetches it by key should expect a removed object. The root is left
    // with "box" alone.
    ASSERT_TRUE(stray);
    EXPECT_TRUE(stray->removed());
    EXPECT_EQ(out.root->numChildren(), 1u);
}

// A list description fills the collection by position, counting from 1, and each object's name is
// that number instead of a string key. `class` keeps the reference as written, "~" included.
TEST(Descriptions, AListOfViewReferencesGivesListEntries) {
    Renderer r;
    auto out = r.render(Table::list({"~vPlain", "~vPlain", "gameOver.vButton"}));
    const auto& c = *out.collection;
    ASSERT_EQ(c.length(), 3u);
    for (std::size_t i = 1; i <= 3; ++i) {
        EXPECT_TRUE(c.at(i).object<platform::Group>()) << i;
        EXPECT_EQ(c.at(i).get("name"), Value(i)) << i;
        EXPECT_EQ(objectOf(c.at(i))->parent(), out.root) << i;
    }
    EXPECT_EQ(c.at(1).get("class"), Value("~vPlain"));
    EXPECT_NE(objectOf(c.at(1)), objectOf(c.at(2)));             // each reference builds anew
    EXPECT_EQ(r.log.loads["com.kovira.scene.shown.vPlain"], 1);  // the module loads once
}

// A handle passes reads and writes on to its object. Writing z does more than store the number:
// the parent is sorted again at once, so "b" moves from second place to first and "a" drops to
// second.
TEST(Descriptions, CollectionHandlesStandForTheirObjects) {
    Renderer r;
    auto out = r.render(rec({{"a", rec({{"width", 10}, {"height", 10}})},
                             {"b", rec({{"width", 20}, {"height", 10}})},
                             {"c", rec({{"width", 30}, {"height", 10}})}}));
    const Value b = out.collection->get("b");
    auto handle = b.object<CollectionHandle>();
    ASSERT_TRUE(handle);
    EXPECT_EQ(b.get("isProxy"), Value(true));
    EXPECT_EQ(b.get("name"), Value("b"));
    EXPECT_EQ(b.get("width"), Value(20));
    auto object = b.object<platform::Rect>();
    ASSERT_TRUE(object);
    handle->set("alpha", 0.25);
    EXPECT_EQ(object->alpha, 0.25);
    EXPECT_EQ(out.root->child(2), object);
    handle->set("z", -1);
    EXPECT_EQ(out.root->child(1), object);  // behind its siblings of z 0
    EXPECT_EQ(out.root->child(2), objectOf(out.collection->get("a")));
    // The collection also answers to "stage" with the root group, so an entry with that key would
    // compete with it.
    EXPECT_EQ(out.collection->get("stage"), Value(out.root));
    // Listeners to the render event receive this same collection and can reach the new objects
    // without holding the render's result.
    auto ev = r.t.event("STAGE", "render");
    EXPECT_EQ(ev->get("collection"), Value(out.collection));
}

// The root's `allowTouch` is consulted when a touch arrives, not when the handler is attached, so
// it can be switched at will after the render. The handler receives the touched object as its
// first argument.
TEST(Descriptions, TouchHandlersRunOnlyWhileTouchIsAllowed) {
    Renderer r;
    int touched = 0;
    Value seenSelf;
    auto out = r.render(rec({{"pad", rec({{"width", 100},
                                          {"height", 100},
                                          {"x", 240},
                                          {"y", 160},
                                          {"touch", Value::function([&](const Args& a) {
                                               ++touched;
                                               seenSelf = a.empty() ? Value() : a[0];
                                               return Value(true);
                                           })}})}}));
    // One tap delivers two phases at the pad's centre, and the handler runs for both. The count
    // therefore goes 2, then stays at 2 while touch is off, then reaches 4.
    auto touch = [&] {
        r.t.platform->deliverTouch({platform::TouchPhase::Began, 240, 160, 1});
        r.t.platform->deliverTouch({platform::TouchPhase::Ended, 240, 160, 1});
    };
    touch();
    EXPECT_EQ(touched, 2);
    EXPECT_EQ(seenSelf.object<platform::Rect>(), out.collection->get("pad").object<platform::Rect>());
    out.root->set("allowTouch", false);
    touch();
    EXPECT_EQ(touched, 2);
    out.root->set("allowTouch", true);
    touch();
    EXPECT_EQ(touched, 4);
}

// Covers the forms `_controller` can take. True on a view turns its name into the controller's,
// vHud to cHud in the same scene; true on a plain entry uses the key; a string or each item of a
// list is resolved like any other name.
TEST(Descriptions, ControllersAreBuiltWithTheirObjectsAndKept) {
    Renderer r;
    auto out = r.render(rec({
        {"hud", "~vHud"},
        {"many", "~vMany"},
        {"panel", rec({{"width", 5}, {"height", 5}, {"_controller", true}})},
        {"share", rec({{"width", 5}, {"height", 5}, {"_controller", "gameOver.cShare"}})},
    }));
    Strings sorted = r.log.controllers;
    // The log is compared just as it was written, so the order of building counts: entry by entry,
    // and within "many" in the order of its list.
    EXPECT_EQ(sorted, (Strings{"com.kovira.scene.shown.cHud", "com.kovira.scene.shown.cFirst", "x.cSecond",
                               "com.kovira.scene.shown.cpanel", "com.kovira.gameOver.cShare"}));
    // A controller is given the object it belongs to as its argument.
    EXPECT_EQ(objectOf(r.log.controllerArgs[0]), objectOf(out.collection->get("hud")));
    // The view keeps one record per controller, in list order, under the full resolved name and
    // not the short form from the description.
    auto refs = out.collection->get("many").get("_controllerReference").table();
    ASSERT_TRUE(refs);
    ASSERT_EQ(refs->length(), 2u);
    EXPECT_EQ(refs->at(1).get("controller"), Value("com.kovira.scene.shown.cFirst"));
    EXPECT_EQ(refs->at(2).get("controller"), Value("x.cSecond"));
}

// A record with a `class` is passed to the view it names, and its other fields are then found on
// the view as well. The render writes the entry's key into the record as `name`, so a caller that
// reuses the record will find that field filled in.
TEST(Descriptions, ClassRecordsBuildTheirViewWithTheRecord) {
    Renderer r;
    int touched = 0;
    auto record = rec({{"class", "gameOver.vButton"},
                       {"alpha", 0.5},
                       {"label", "RETRY"},
                       {"touch", Value::function([&](const Args&) {
                            ++touched;
                            return Value(true);
                        })}});
    auto out = r.render(rec({{"retry", record}}));
    const Value view = out.collection->get("retry");
    EXPECT_EQ(view.get("builtWith"), Value(record));
    EXPECT_EQ(record->get("name"), Value("retry"));
    EXPECT_EQ(view.get("alpha"), Value(0.5));
    EXPECT_EQ(view.get("label"), Value("RETRY"));
    EXPECT_EQ(view.get("class"), Value("gameOver.vButton"));
    // A view group is hit through its children: give it one to touch.
    auto group = view.object<platform::Group>();
    ASSERT_TRUE(group);
    // The child is added after the render, yet the handler still runs: it sits on the group and
    // answers for whatever child is hit. Only the Began phase is sent, hence a single call.
    r.display->newRect({group, 240, 160, 50, 50});
    r.t.platform->deliverTouch({platform::TouchPhase::Began, 240, 160, 1});
    EXPECT_EQ(touched, 1);
}

// Objects added to the root later must stay in step with the collection. A free name becomes a
// key; an object with no name, or with one already taken, goes to the end of the numbered part, so
// "clash" never replaces the existing "a".
TEST(Descriptions, RootInsertAndRemoveKeepTheCollection) {
    Renderer r;
    auto out = r.render(rec({{"a", rec({{"width", 10}, {"height", 10}})}}));
    auto named = r.display->newRect({0, 0, 5, 5});
    named->set("name", "extra");
    named->set("_orient", true);
    named->set("_x", 1);
    auto unnamed = r.display->newCircle({0, 0, 3});
    unnamed->set("z", -5);
    auto clash = r.display->newRect({0, 0, 5, 5});
    clash->set("name", "a");
    // Called as a method, so the root itself comes first and the objects to insert follow.
    out.root->get("insert").call({Value(out.root), Value(named), Value(unnamed), Value(clash)});
    const auto& c = *out.collection;
    EXPECT_EQ(c.get("extra"), Value(named));
    ASSERT_EQ(c.length(), 2u);
    EXPECT_EQ(c.at(1), Value(unnamed));
    EXPECT_EQ(c.at(2), Value(clash));
    EXPECT_EQ(named->get("z"), Value(0));
    EXPECT_EQ(out.root->child(1), unnamed);  // re-sorted by z
    // `_x` 1 means the full width: 1 × 480 = 480.
    EXPECT_EQ(named->x, 480);                // laid out: it has _orient

    // Removing a numbered object closes the gap, so "clash" moves from position 2 to 1. Positions
    // are therefore not lasting references to an object.
    out.root->get("remove").call({Value(unnamed)});
    EXPECT_TRUE(unnamed->removed());
    ASSERT_EQ(c.length(), 1u);
    EXPECT_EQ(c.at(1), Value(clash));
    out.root->removeObject(c.get("a"));  // through its handle
    EXPECT_TRUE(c.get("a").isNil());
}

// Either `bodyType` or `bodyProperties` is enough to get a body; with the properties alone, as on
// "ball", the type is dynamic. An entry with neither, such as "plain", gets none. "lid" gives the
// "crate" group a member.
TEST(Descriptions, PhysicsEntriesGetBodies) {
    Renderer r;
    auto out = r.render(rec({
        {"wall", rec({{"width", 40}, {"height", 10}, {"bodyType", "static"}})},
        {"ball", rec({{"radius", 5}, {"bodyProperties", rec({{"radius", 5}, {"isSensor", true}})}})},
        {"crate", rec({{"isGroup", true}, {"bodyType", "kinematic"}})},
        {"lid", rec({{"width", 8}, {"height", 8}, {"group", "crate"}})},
        {"plain", rec({{"width", 40}, {"height", 10}})},
    }));
    auto& world = r.t.platform->physics();
    // Unwraps the handle first, because the world looks bodies up by display object. The result is
    // empty for an object without a body.
    auto body = [&](const char* key) {
        return world.bodyOf(*out.collection->get(key).object<platform::DisplayObject>());
    };
    ASSERT_TRUE(body("wall"));
    EXPECT_EQ(body("wall")->type(), platform::physics::BodyType::Static);
    ASSERT_TRUE(body("ball"));
    EXPECT_EQ(body("ball")->type(), platform::physics::BodyType::Dynamic);
    EXPECT_TRUE(body("ball")->isSensor());
    ASSERT_TRUE(body("crate"));
    EXPECT_EQ(body("crate")->type(), platform::physics::BodyType::Kinematic);
    EXPECT_FALSE(body("plain"));
}

// Both names resolve to the same module, and it runs for each render without staying loaded. Views
// differ: their module loads once and builds many times.
TEST(Descriptions, ANamedDescriptionIsBuiltAfreshAndTheRecordStaysAsWritten) {
    Renderer r;
    r.stage->render(Value("scene.overlay"));
    auto second = r.stage->render(Value("/com.kovira.scene.overlay"));
    EXPECT_EQ(r.log.loads["com.kovira.scene.overlay"], 2);
    EXPECT_FALSE(r.t.rt().isLoaded("com.kovira.scene.overlay"));
    EXPECT_TRUE(second.collection->get("bar").object<platform::Rect>());

    // A paragraph entry keeps its width in the description, so it renders alike again.
    auto description =
        rec({{"note", rec({{"text", "one two three four five six"}, {"width", 8}, {"fontSize", 10}})}});
    // The same table is rendered twice on purpose. Had the first round taken `width` out of the
    // entry or written defaults into it, the second would not build the same wrapped paragraph;
    // the checks after the loop look for both kinds of change.
    for (int round = 0; round < 2; ++round) {
        auto out = r.render(description);
        auto paragraph = out.collection->get("note").object<display::Paragraph>();
        ASSERT_TRUE(paragraph) << round;
        EXPECT_TRUE(paragraph->anchorChildren);
        EXPECT_GT(paragraph->numChildren(), 1u);
    }
    EXPECT_EQ(description->get("note").get("width"), Value(8));
    EXPECT_TRUE(description->get("note").get("color").isNil());
}

// Uses the real constructor, unlike the replaced one above, and shows that its object joins the
// root and is laid out like any other: 0.5 × 480 = 240.
TEST(Descriptions, ABitmapFontEntryIsBuiltByTheBitmapTextConstructor) {
    Renderer r;
    auto fonts = r.t.rt().module<display::Fonts>("Fonts");
    ASSERT_TRUE(fonts);
    // The font has to be registered first, since the description reads it back through the
    // constant of the same name.
    fonts->bitmap("img/spritesGlobal", "chaletBitmap", 1);
    auto out = r.render(rec({{"score", rec({{"text", "12:34"},
                                            {"font", r.t.rt().constant("chaletBitmap")},
                                            {"fontSize", 20},
                                            {"_orient", true},
                                            {"_x", 0.5}})}}));
    auto text = out.collection->get("score").object<display::BitmapText>();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->get("text"), Value("12:34"));
    EXPECT_EQ(text->parent(), out.root);
    EXPECT_EQ(out.collection->get("score").get("x"), Value(240));
}
