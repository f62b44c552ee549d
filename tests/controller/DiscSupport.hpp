#pragma once
// A loaded runtime with the display framework, loops, colours and a running physics
// world, and a stand-in light panel, for the disc and pad tests.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/Tables.hpp"
#include "controller/LightDisc.hpp"
#include "controller/LightPanel.hpp"
#include "core/Constants.hpp"
#include "display/Display.hpp"
#include "events/Dispatcher.hpp"
#include "platform/display/DisplaySystem.hpp"
#include "platform/physics/World.hpp"
#include "support/TestRuntime.hpp"
#include "util/Loop.hpp"

namespace kovira::test {

/// Stands in for a light panel as discs see it: `class` "LightPanel", `alive`, `color`,
/// `grace` (false outside the window), `damage`, and a kinematic trapezoid body. A
/// colour change keeps the previous colour as `grace` for four passes of the loop
/// "panels", as the panel does.
class StandInPanel : public platform::Group {
  public:
    explicit StandInPanel(core::Runtime& rt) : rt_(rt) {}
    std::string typeName() const override { return "LightPanel"; }

    static std::shared_ptr<StandInPanel> make(core::Runtime& rt, const platform::GroupRef& ring, int i,
                                              double radius, const TableRef& color) {
        auto panel = std::make_shared<StandInPanel>(rt);
        const double theta = (157.5 - 45.0 * (i - 1)) * std::numbers::pi / 180;
        panel->x = std::sin(theta) * radius;
        panel->y = std::cos(theta) * radius;
        panel->rotation = 22.5 + 45.0 * (i - 1);
        panel->set("class", "LightPanel");
        panel->set("alive", true);
        panel->set("color", color);
        panel->set("grace", false);
        panel->set("num", i);
        std::weak_ptr<StandInPanel> weak = panel;
        panel->set("damage", Value::function([weak](const Args& a) {
                       if (auto self = weak.lock()) {
                           self->damages.push_back(a.empty() ? nullptr : a[0].table());
                           self->set("alive", false);
                       }
                       return Value();
                   }));
        ring->insert(panel);
        const double w = 132 * radius / 158;
        platform::physics::FixtureDef f;
        f.categoryBits = 2;
        f.maskBits = 1;
        f.polygon = {{-0.6 * w, -80}, {0.6 * w, -80}, {0.46 * w, 4}, {-0.46 * w, 4}};
        rt.platform().physics().addBody(panel, platform::physics::BodyType::Kinematic, {f});
        return panel;
    }

    void setPanelColor(const TableRef& color) {
        set("grace", get("color"));
        set("color", color);
        auto countdown = std::make_shared<int>(4);
        auto loop = rt_.module<util::Loop>("Loop");
        // The routine finds its own registration weakly, so the two never hold each other.
        auto routine = std::make_shared<std::weak_ptr<Function>>();
        std::weak_ptr<StandInPanel> weak = std::static_pointer_cast<StandInPanel>(shared_from_this());
        std::weak_ptr<util::Loop> weakLoop = loop;
        const Value added = loop->add(
            [weak, countdown, routine, weakLoop] {
                if (--*countdown > 0) return;
                if (auto l = weakLoop.lock(); l && !routine->expired())
                    l->remove(Value(routine->lock()), std::string("panels"));
                if (auto self = weak.lock()) self->set("grace", false);
            },
            std::string("panels"));
        if (added.isFunction()) *routine = added.asFunction();
    }

    std::vector<TableRef> damages;

  private:
    core::Runtime& rt_;
};

struct DiscRuntime {
    DiscRuntime() {
        t.loaded();
        t.rt().registry().extend(std::vector<Value>{"display", "Timer", "Loop"});
        colors = app::makeColors();
        t.rt().C()->set("COLORS", colors);
        t.rt().platform().physics().setGravity(0, 0);
        t.rt().platform().physics().start();
        // The panels' loop is made first, as at start-up of a run, so grace countdowns
        // run before the indicators and the game loop.
        t.rt().module<util::Loop>("Loop")->resume("panels");
        ring = display().newGroup();
        measure();
    }
    /// Turns the content to landscape, as the stage does for the game.
    void landscape() {
        auto& p = *t.platform;
        if (p.contentWidth() < p.contentHeight()) p.setContentSize(p.contentHeight(), p.contentWidth());
        t.rt().module<display::Display>("Display")->updateMetrics();
        measure();
    }
    void measure() {
        cx = t.rt().lookup("centerX").number().value_or(0);
        cy = t.rt().lookup("centerY").number().value_or(0);
        screenHeight = t.rt().lookup("screenHeight").number().value_or(320);
        ring->x = cx;
        ring->y = cy;
    }
    platform::DisplaySystem& display() { return platform::DisplaySystem::of(*t.platform); }
    TableRef color(const std::string& name) const { return colors->get(name).asTable(); }
    double ringRadius() const { return screenHeight * 0.5 - 16; }
    std::shared_ptr<StandInPanel> panel(int i, const std::string& colorName) {
        return StandInPanel::make(t.rt(), ring, i, ringRadius(), color(colorName));
    }
    /// A real light panel i of the game ring, showing a colour since long enough for
    /// its grace window to have closed.
    std::shared_ptr<controller::LightPanel> lightPanel(int i, const std::string& colorName) {
        const double r = ringRadius(), theta = (157.5 - 45.0 * (i - 1)) * std::numbers::pi / 180;
        auto panel = controller::LightPanel::create(t.rt(), std::sin(theta) * r, std::cos(theta) * r,
                                                    22.5 + 45.0 * (i - 1), r / 158, ring);
        panel->num = i;
        panel->setPanelColor(color(colorName));
        t.platform->run(5);
        return panel;
    }
    void touch(platform::TouchPhase phase, double x, double y, std::uint64_t id = 1) {
        t.platform->deliverTouch({phase, x, y, id});
    }
    /// A touch from the disc at the centre by (dx, dy), released a frame later.
    void flick(double dx, double dy, std::uint64_t id = 1) {
        touch(platform::TouchPhase::Began, cx, cy, id);
        t.platform->run(1);
        touch(platform::TouchPhase::Ended, cx + dx, cy + dy, id);
    }
    /// Counts the sends of a phase.
    std::shared_ptr<int> count(const std::string& group, const std::string& phase) {
        auto n = std::make_shared<int>(0);
        auto record = t.event(group, phase);
        t.dispatcher().listen(t.rt().constant(group), [n, record](const TableRef& e) {
            if (e == record) ++*n;
        });
        return n;
    }

    TestRuntime t;
    TableRef colors;
    double cx = 0, cy = 0, screenHeight = 320;
    platform::GroupRef ring;
};

}  // namespace kovira::test
