/*
 * Checks how a loaded runtime resolves names, loads and publishes modules, guards its constants,
 * derives scale and platform facts, and runs plug-ins. Most tests build a TestRuntime on a device
 * profile, call `loaded()`, then drive the registry: `depends` hands back a module, `extend`
 * publishes into the table `u`, and `plugin` publishes a plug-in's interface there and its event
 * groups as constants. Results are read back through `lookup`, `u()` and `C()`. Where console text
 * matters, the capture is cleared after loading, so that only the step under test is compared.
 */
#include <gtest/gtest.h>

#include "core/Comm.hpp"
#include "core/Constants.hpp"
#include "core/PlatformFacts.hpp"
#include "support/TestRuntime.hpp"
#include "util/ContentScale.hpp"

using namespace kovira;
using kovira::test::TestRuntime;

namespace {
// The search result is dereferenced unchecked, so a profile with this exact name has to exist. The
// extend tests ask for it because announcements appear only on a simulator profile.
platform::DeviceProfile simulator() { return *platform::findDeviceProfile("simulator"); }
}  // namespace

TEST(Registry, NamesResolveThroughGlobalsThenUThenConstants) {
    TestRuntime t;
    auto& rt = t.loaded().rt();
    // Neither globals nor `u` holds GAME at this point, so the lookup falls through to the
    // constants.
    EXPECT_EQ(rt.lookup("GAME"), rt.C()->get("GAME"));
    EXPECT_TRUE(rt.lookup("GAME").isTable());
    EXPECT_EQ(rt.lookup("Data"), rt.registry().depends("Data"));
    EXPECT_TRUE(rt.lookup("Data").isObject());
    EXPECT_TRUE(rt.lookup("nowhere").isNil());
    // `u` and `_C` name the two tables themselves. The cast turns each pointer into an Object
    // pointer before it is wrapped in a Value for the comparison.
    EXPECT_EQ(rt.lookup("u"), Value(std::static_pointer_cast<Object>(rt.u())));
    EXPECT_EQ(rt.lookup("_C"), Value(std::static_pointer_cast<Object>(rt.C())));
    // A program global hides a constant of the same name.
    rt.globals()->set("GAME", "mine");
    EXPECT_EQ(rt.lookup("GAME"), Value("mine"));
}

TEST(Registry, DependsLoadsOnceAndGivesNilForUnknownKeys) {
    TestRuntime t;
    auto& rt = t.loaded().rt();
    EXPECT_EQ(rt.registry().depends("Dispatcher"), rt.registry().depends("Dispatcher"));
    // Loading has already put Dispatcher into `u`, and `depends` returns that same module instead
    // of building another.
    EXPECT_EQ(rt.registry().depends("Dispatcher"), rt.u()->get("Dispatcher"));
    EXPECT_TRUE(rt.registry().depends("NoSuchModule").isNil());
    // depends does not publish.
    rt.registry().depends("Loop");
    EXPECT_TRUE(rt.u()->get("Loop").isNil());
}

TEST(Constants, AreWriteOnceWithTheExactMessage) {
    TestRuntime t;
    auto& C = *t.loaded().rt().C();
    C.set("UNLOCK_TIME", 3000);
    try {
        // The value is the same as before, yet the call has to throw: the rule goes by the name
        // being taken, not by whether the value would change.
        C.set("UNLOCK_TIME", 3000);
        // FAIL records the failure and returns from the test, so it doesn't pass through the catch
        // below as an exception would.
        FAIL() << "second assignment accepted";
    } catch (const core::ConstantError& e) {
        EXPECT_STREQ(e.what(), "Attempting to change constant UNLOCK_TIME from 3000 to 3000");
    }
    // A constant holding false still counts as set, so the check for an existing name can't rest
    // on the truth of its value.
    C.set("FLAG", false);
    EXPECT_THROW(C.set("FLAG", true), core::ConstantError);
    C.set("NEW_NAME", "fine");
    EXPECT_EQ(C.get("NEW_NAME"), Value("fine"));
    // A record's own fields stay writable.
    C.get("GAME").asTable()->set("extra", 1);
    EXPECT_EQ(C.get("GAME").get("extra"), Value(1));
}

TEST(Constants, TextFormListsEveryConstantAndEndsWithTheMarker) {
    core::Constants c;
    c.set("A", 1);
    c.set("B", "two");
    // Each constant takes one line of name, tab and value, with strings unquoted; a blank line
    // then sets off the marker.
    EXPECT_EQ(c.toString(), "A\t1\nB\ttwo\n\n\t::CONSTANTS::\n");
}

TEST(ContentScale, SuffixAndAdjustedScale) {
    struct Case {
        double scale;
        const char* suffix;
    };
    // The cases sit on the borders between variants. 0.5 still takes @2 while 0.5001 moves to
    // @1_5, and 0.3 still takes @2 while 0.2999 moves to @4. From 1 upwards there is no suffix.
    for (auto c : {Case{0.5, "@2"}, Case{0.3, "@2"}, Case{0.2999, "@4"}, Case{0.6667, "@1_5"}, Case{1, ""},
                   Case{2, ""}, Case{0.5001, "@1_5"}}) {
        EXPECT_EQ(util::suffixForScale(c.scale), c.suffix) << c.scale;
    }
    // The adjusted scale is rounded to four decimals: 0.41666 becomes 0.4167, and 0.5 stays as it
    // is.
    EXPECT_NEAR(util::adjustedScaleFor(0.41666), 0.4167, 1e-12);
    EXPECT_NEAR(util::adjustedScaleFor(0.5), 0.5, 1e-12);
}

TEST(ContentScale, GlobalsFollowTheDevice) {
    TestRuntime t(*platform::findDeviceProfile("ipad"));  // 1536 x 2048: 480 / 2048 units a pixel
    auto& rt = t.loaded().rt();
    rt.registry().extend(Value("ContentScale"));
    // The larger of 320 / 1536 (about 0.208) and 480 / 2048 (0.234375) wins, so the whole content
    // fits on the screen. Being below 0.3 it selects @4, and four decimals make it 0.2344.
    EXPECT_DOUBLE_EQ(rt.lookup("scale").asNumber(), 0.234375);
    EXPECT_EQ(rt.lookup("suffix"), Value("@4"));
    EXPECT_NEAR(rt.lookup("adjustedScale").asNumber(), 0.2344, 1e-12);
    EXPECT_EQ(rt.lookup("magicWidth"), Value(380));
    EXPECT_EQ(rt.lookup("magicHeight"), Value(570));
}

TEST(ScreenMetrics, KindleShortensTheCopiesInU) {
    TestRuntime t(*platform::findDeviceProfile("kindle"));  // 800 x 1280: letterboxed top and bottom
    auto& rt = t.loaded().rt();
    rt.registry().extend(Value("Display"));
    // The display object keeps the unshortened metrics, which makes it the reference for the
    // copies in `u`.
    auto display = rt.u()->get("display");
    for (const char* name : {"centerX", "screenX", "screenY", "screenWidth", "screenLeft", "screenRight",
                             "screenTop", "contentWidth"}) {
        EXPECT_EQ(rt.u()->get(name), display.get(name)) << name;
    }
    // The copies lose 10 units at the bottom while the top stays put, so the centre moves up by
    // half of that, 5.
    EXPECT_DOUBLE_EQ(rt.u()->get("centerY").asNumber(), display.get("centerY").asNumber() - 5);
    for (const char* name : {"screenHeight", "screenBottom", "contentHeight"})
        EXPECT_DOUBLE_EQ(rt.u()->get(name).asNumber(), display.get(name).asNumber() - 10) << name;
    EXPECT_DOUBLE_EQ(display.get("screenHeight").asNumber(), 512);  // 1280 px at 0.4 units a pixel
    // 512 units of screen against 480 of content leave 32 over, 16 above and 16 below, so the
    // screen starts at -16.
    EXPECT_DOUBLE_EQ(display.get("screenY").asNumber(), -16);
}

TEST(ScreenMetrics, ReadGivesEachPublishedNameItsOwnField) {
    // A layout reads the copies in `u` (a Kindle's are shortened at the bottom), each
    // field from its own name; 0 while a name is not published.
    TestRuntime t(*platform::findDeviceProfile("kindle"));
    auto& rt = t.loaded().rt();
    EXPECT_DOUBLE_EQ(util::ScreenMetrics::read(rt).screenWidth, 0);  // nothing published yet
    rt.registry().extend(Value("Display"));
    const util::ScreenMetrics m = util::ScreenMetrics::read(rt);
    // Names and fields are paired by hand, so a field filled from the wrong name shows up under
    // the name it should have had.
    const std::pair<const char*, double> fields[] = {
        {"centerX", m.centerX},           {"centerY", m.centerY},
        {"screenX", m.screenX},           {"screenY", m.screenY},
        {"screenWidth", m.screenWidth},   {"screenHeight", m.screenHeight},
        {"screenLeft", m.screenLeft},     {"screenTop", m.screenTop},
        {"screenRight", m.screenRight},   {"screenBottom", m.screenBottom},
        {"contentWidth", m.contentWidth}, {"contentHeight", m.contentHeight}};
    for (const auto& [name, value] : fields) EXPECT_DOUBLE_EQ(value, rt.u()->get(name).asNumber()) << name;
    // The shifted centre shows that `read` takes the copies in `u` and not the values of the
    // display object.
    EXPECT_DOUBLE_EQ(m.centerY, rt.u()->get("display").get("centerY").asNumber() - 5);
}

TEST(PlatformFacts, FromEveryProfile) {
    struct Case {
        const char* profile;
        const char* name;
        // A Value and not a string, because the model can also be false, as the unknown platform
        // below shows.
        Value model;
        bool simulator;
    };
    // Name and model vary separately: a Kindle is android with model amazon, and the simulator is
    // mac with model iphone.
    for (const auto& c :
         {Case{"iphone", "ios", "iphone", false}, Case{"ipad", "ios", "ipad", false},
          Case{"android", "android", "android", false}, Case{"kindle", "android", "amazon", false},
          Case{"nook", "android", "nook", false}, Case{"simulator", "mac", "iphone", true}}) {
        auto facts = core::makePlatformFacts(*platform::findDeviceProfile(c.profile));
        EXPECT_EQ(facts->get("name"), Value(c.name)) << c.profile;
        EXPECT_EQ(facts->get("model"), c.model) << c.profile;
        EXPECT_EQ(facts->get("simulator"), Value(c.simulator)) << c.profile;
        // The std::string makes this a comparison of text; two `const char*` would compare
        // addresses.
        EXPECT_EQ(facts->get("ios"), Value(std::string(c.name) == "ios")) << c.profile;
    }
    platform::DeviceProfile other{"x", "linux", "device", "Desktop", 640, 960, "en"};
    auto facts = core::makePlatformFacts(other);
    EXPECT_TRUE(facts->get("name").isNil());
    EXPECT_EQ(facts->get("model"), Value(false));
    // Only the environment changes, so the step from false to android comes from running as a
    // simulator.
    other.environment = "simulator";
    EXPECT_EQ(core::makePlatformFacts(other)->get("model"), Value("android"));
}

TEST(Extend, AnnouncesEachNameItPublishesByName) {
    TestRuntime t(simulator());
    auto& rt = t.loaded().rt();
    t.platform->console().clearCaptured();
    rt.registry().extend(std::vector<Value>{"core", "display"});
    EXPECT_EQ(t.platform->console().captured(),
              (std::vector<std::string>{"\n\t # EXTENDING:: core", "\n\t # EXTENDING:: display"}));
    EXPECT_TRUE(rt.u()->get("display").isObject());
    // Extending display publishes ContentScale as well, though only the requested name was
    // announced above.
    EXPECT_TRUE(rt.u()->get("ContentScale").isObject());

    t.platform->console().clearCaptured();
    // A table list works like the vector above, and a plain string, used below, works as a single
    // name.
    rt.registry().extend(Value(Table::list({"Loop"})));
    EXPECT_EQ(t.platform->console().captured(), (std::vector<std::string>{"\n\t # EXTENDING:: Loop"}));
    EXPECT_TRUE(rt.u()->get("Loop").isObject());

    try {
        rt.registry().extend(Value("Nonsense"));
        FAIL();
    } catch (const core::RegistryError& e) {
        EXPECT_STREQ(e.what(), "Not a valid extend: Nonsense");
    }
}

TEST(Extend, EverythingPrintsTheBannerAndPublishesTheWholeManifest) {
    TestRuntime t(simulator());
    auto& rt = t.loaded().rt();
    t.platform->console().clearCaptured();
    rt.registry().extend();
    // Without arguments there is one banner and no announcement for each name.
    EXPECT_EQ(t.platform->console().captured(),
              (std::vector<std::string>{core::Comm::bannerText("Extending everything")}));
    // The loop follows the manifest itself, so a row added there is covered at once. A row's key
    // and published name may differ, as Timer and `timer` do below.
    for (const auto& row : core::manifest()) EXPECT_FALSE(rt.u()->get(row.publishedAs).isNil()) << row.key;
    EXPECT_EQ(rt.lookup("timer"), rt.registry().depends("Timer"));
}

TEST(Extend, MessagesAreSilentOutsideTheSimulatorAndWhenNotVerbose) {
    TestRuntime device;
    device.loaded();
    device.platform->console().clearCaptured();
    device.rt().registry().extend(Value("Loop"));
    EXPECT_EQ(device.console(), "");

    TestRuntime quiet(simulator());
    // Constants are write-once, so this works only because loading leaves VERBOSE unset.
    quiet.loaded().rt().C()->set("VERBOSE", false);
    quiet.platform->console().clearCaptured();
    quiet.rt().registry().extend(Value("Loop"));
    EXPECT_EQ(quiet.console(), "");
}

namespace {
// A plug-in module whose factory counts its runs and gives a fresh interface each time.
core::ModuleTable withPlugins(int* runs) {
    // The lambdas keep the raw `runs` pointer, so the counter has to outlive the runtime built
    // from this table. The tests declare it first for that reason.
    auto table = app::gameModules();
    table.add("com.plugin.Counter.plugin", [runs](core::Runtime&) {
        // The module's value is a factory function. It returns a list of name, interface and flag,
        // and stores the run number in the interface so that two loads can be told apart.
        return Value::function([runs](const Args& args) {
            ++*runs;
            auto iface =
                Table::record({{"run", *runs}, {"option", args.empty() ? Value() : args[0].get("x")}});
            return Value(Table::list({"Counter", iface, true}));
        });
    });
    // An events module maps a group name to its phases. Here `counter` becomes the constant
    // COUNTER, with the name counterEvent and one entry for each phase.
    table.add("com.plugin.Counter.events", [](core::Runtime&) {
        return Value(Table::record({{"counter", Table::list({"tick", "tock"})}}));
    });
    table.add("com.plugin.Broken.plugin", [](core::Runtime&) { return Value(); });
    // This module gives the list directly, with no factory. Its event group `game` maps to GAME, a
    // constant that exists once the runtime is loaded.
    table.add("com.plugin.Clash.plugin", [](core::Runtime&) {
        return Value(Table::list({"Clash", Table::make(), true}));
    });
    table.add("com.plugin.Clash.events", [](core::Runtime&) {
        return Value(Table::record({{"game", Table::list({"x"})}}));
    });
    return table;
}
}  // namespace

TEST(Plugin, ARepeatedLoadRunsTheFactoryAgainAndBuildsItsEventsOnce) {
    int runs = 0;
    TestRuntime t(platform::desktopProfile(), withPlugins(&runs));
    auto& rt = t.loaded().rt();
    std::vector<std::pair<Value, Value>> ended;
    t.dispatcher().listen(rt.constant("PLUGIN"),
                          [&](const TableRef& e) { ended.emplace_back(e->get("target"), e->get("events")); });

    rt.registry().plugin("Counter", Value(Table::record({{"x", 7}})));
    EXPECT_EQ(rt.u()->get("Counter").get("run"), Value(1));
    EXPECT_EQ(rt.u()->get("Counter").get("option"), Value(7));
    EXPECT_EQ(rt.constant("COUNTER").get("name"), Value("counterEvent"));
    EXPECT_EQ(rt.constant("COUNTER").get("tock").get("phase"), Value("tock"));
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].first, Value("Counter"));
    EXPECT_EQ(ended[0].second, Value(true));

    // The second load builds the plug-in anew; its event list then clashes with the
    // groups the first load made, which is the constants error.
    EXPECT_THROW(rt.registry().plugin("Counter"), core::ConstantError);
    EXPECT_EQ(runs, 2);
    // The new interface was published before the event groups were built, so `u` holds the second
    // one even though the call threw.
    EXPECT_EQ(rt.u()->get("Counter").get("run"), Value(2));
}

TEST(Plugin, AMissingResultIsNotAValidPluginAndSendsNothing) {
    int runs = 0;
    TestRuntime t(platform::desktopProfile(), withPlugins(&runs));
    auto& rt = t.loaded().rt();
    int ended = 0;
    t.dispatcher().listen(rt.constant("PLUGIN"), [&](const TableRef&) { ++ended; });
    try {
        rt.registry().plugin("Broken");
        FAIL();
    } catch (const core::RegistryError& e) {
        EXPECT_STREQ(e.what(), "Not a valid plugin");
    }
    // The result is checked before the PLUGIN event goes out, so a rejected plug-in leaves
    // listeners uncalled.
    EXPECT_EQ(ended, 0);
    EXPECT_THROW(rt.registry().plugin("Absent"), std::runtime_error);
    // The list itself is acceptable here; the error comes from the event group running into GAME.
    EXPECT_THROW(rt.registry().plugin("Clash"), core::ConstantError);
}

TEST(PlatformFacts, DifferUnderTheIpadAndAndroidProfiles) {
    TestRuntime ipad(*platform::findDeviceProfile("ipad"));
    TestRuntime android(*platform::findDeviceProfile("android"));
    // Both runtimes are alive at once, so the facts have to belong to each runtime's own profile
    // and not to shared state.
    Value a = ipad.loaded().rt().lookup("Platform");
    Value b = android.loaded().rt().lookup("Platform");
    EXPECT_EQ(a.get("name"), Value("ios"));
    EXPECT_EQ(a.get("model"), Value("ipad"));
    EXPECT_EQ(a.get("ios"), Value(true));
    EXPECT_EQ(b.get("name"), Value("android"));
    EXPECT_EQ(b.get("model"), Value("android"));
    EXPECT_EQ(b.get("android"), Value(true));
    EXPECT_EQ(b.get("ios"), Value(false));
}
