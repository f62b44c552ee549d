/*
 * Checks an in-memory options store: update() runs a function on the options, brings the values
 * into range, and tells listeners the new and the previous state if something changed. Each
 * listener lives as long as the handle that listen() returned, so the tests concentrate on handles
 * that end early, during a notification, or after the store itself.
 */
#include "core/Options.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace kovira;
using core::Options;
using core::OptionsStore;

TEST(Options, ListenersHearEveryChangeOnceAndStopWhenTheirHandleEnds) {
    OptionsStore store;
    std::vector<std::string> heard;
    auto first = store.listen([&](const Options& now, const Options& before) {
        heard.push_back(std::string("a:") + (before.colourBlindAid ? "on" : "off") + ">" +
                        (now.colourBlindAid ? "on" : "off"));
    });
    platform::Scoped second = store.listen([&](const Options& now, const Options&) {
        heard.push_back("b:" + std::to_string(static_cast<int>(now.musicVolume * 100)));
    });

    store.update([](Options& o) { o.colourBlindAid = true; });
    store.update([](Options& o) { o.colourBlindAid = true; });  // no change: nobody is told
    // Listeners are told in the order they registered. "b:100" comes from a music volume of 1 that
    // was never set here.
    EXPECT_EQ(heard, (std::vector<std::string>{"a:off>on", "b:100"}));

    second.reset();
    store.update([](Options& o) { o.musicVolume = 0.5; });
    // Only the volume changed, so the first listener sees the aid on both before and after; the
    // ended one adds nothing, leaving three entries.
    EXPECT_EQ(heard.back(), "a:on>on");
    EXPECT_EQ(heard.size(), 3u);
    EXPECT_DOUBLE_EQ(store.get().musicVolume, 0.5);
}

TEST(Options, AListenerMayEndAnotherWhileItIsTold) {
    OptionsStore store;
    int toldB = 0;
    platform::Scoped b;
    // This listener registered first and so runs first; the other must be skipped although the
    // same round of notifications is already under way.
    auto a = store.listen([&](const Options&, const Options&) { b.reset(); });
    b = store.listen([&](const Options&, const Options&) { ++toldB; });
    store.update([](Options& o) { o.screenShake = false; });
    EXPECT_EQ(toldB, 0);
}

TEST(Options, AHandleOutlivingItsStoreEndsNothing) {
    platform::Scoped handle;
    {
        OptionsStore store;
        handle = store.listen([](const Options&, const Options&) {});
    }
    handle.reset();  // must not touch the store that has gone
    EXPECT_FALSE(handle);
}

TEST(Options, ValuesAreBroughtIntoTheirRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Volumes are limited to 0 to 1 and the offset to -500 to 500, so -900 becomes -500. A NaN
    // cannot be limited that way: a NaN volume becomes 1 and a NaN offset becomes unset.
    struct Case {
        double music, effects;
        std::optional<double> offset;
        double wantMusic, wantEffects;
        std::optional<double> wantOffset;
    } cases[] = {
        {0.3, 0.7, 40.0, 0.3, 0.7, 40.0},
        {-1, 2, -900.0, 0, 1, -500.0},
        {nan, 1, 700.0, 1, 1, 500.0},
        {1, 1, nan, 1, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        OptionsStore store;
        store.update([&](Options& o) {
            o.musicVolume = c.music;
            o.effectsVolume = c.effects;
            o.audioOffsetMs = c.offset;
        });
        EXPECT_DOUBLE_EQ(store.get().musicVolume, c.wantMusic);
        EXPECT_DOUBLE_EQ(store.get().effectsVolume, c.wantEffects);
        EXPECT_EQ(store.get().audioOffsetMs, c.wantOffset);
    }
}
