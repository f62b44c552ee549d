#pragma once
// A headless game runtime with colours, the display, frame loops and running physics,
// and a ring group centred on the screen inside a scene group, as the game scene has.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/Tables.hpp"
#include "controller/LightPanel.hpp"
#include "display/Display.hpp"
#include "platform/display/DisplaySystem.hpp"
#include "platform/physics/World.hpp"
#include "support/TestRuntime.hpp"
#include "util/Loop.hpp"

namespace kovira::test {

struct PanelFixture : ::testing::Test {
    TestRuntime t;
    core::Runtime& rt = t.loaded().rt();
    TableRef colors = app::makeColors();
    platform::DisplaySystem& sys = platform::DisplaySystem::of(rt.platform());
    platform::GroupRef scene, ring;

    void SetUp() override {
        rt.C()->set("COLORS", colors);
        rt.random().seed(11);
        ASSERT_TRUE(rt.module<display::Display>("Display"));  // screen metrics, collision events
        rt.platform().physics().start();
        scene = sys.newGroup();
        ring = sys.newGroup(scene);
        ring->x = metric("centerX");
        ring->y = metric("centerY");
    }

    double metric(const char* name) const { return rt.lookup(name).asNumber(); }
    TableRef color(const char* name) const { return colors->get(name).asTable(); }
    util::Loop& loop() { return *rt.module<util::Loop>("Loop"); }
    void frames(int n) { t.platform->run(static_cast<std::uint64_t>(n)); }

    /// Ring radius and panel size of the game ring.
    double radius() const { return metric("screenHeight") * 0.5 - 16; }
    /// Panel i of a game ring, in the ring group.
    std::shared_ptr<controller::LightPanel> ringPanel(int i) {
        const double theta = (157.5 - 45.0 * (i - 1)) * std::numbers::pi / 180;
        auto panel =
            controller::LightPanel::create(rt, std::sin(theta) * radius(), std::cos(theta) * radius(),
                                           22.5 + 45.0 * (i - 1), radius() / 158, ring);
        panel->num = i;
        return panel;
    }
};

}  // namespace kovira::test
