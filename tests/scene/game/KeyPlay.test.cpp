// Playing a run by keys and gamepad sticks, on whole games started as --song starts
// them: the flick each makes goes in through the platform's touch input and is judged
// as the mouse fling released in the same frame along the same direction.

#include "scene/game/KeyPlay.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Modules.hpp"
#include "app/Startup.hpp"
#include "controller/LightDisc.hpp"
#include "controller/LightPanel.hpp"
#include "events/Dispatcher.hpp"
#include "events/Events.hpp"
#include "plugin/Stage/Stage.hpp"
#include "scene/game/cLightPad.hpp"
#include "scene/game/game.hpp"
#include "support/TestRuntime.hpp"

namespace kovira::test {
namespace {

using scene::game::KeyPlay;
namespace keyPlay = scene::game::keyPlay;
constexpr double kPi = 3.14159265358979323846;

/// A game on a track that starts its run at once, recording the first judgement.
struct KeyGame {
    explicit KeyGame(const std::string& song = "flux")
        : platform(platform::makeHeadlessPlatform(platform::desktopProfile())) {
        platform->console().capture();
        app::BootOptions options;
        options.resourceDir = resourceDir();
        options.documentsDir = docs.path();
        options.song = song;
        game = std::make_unique<app::KoviraGame>(*platform, options, app::gameModules());
        platform->run(1);
        auto& dispatcher = *rt().module<events::Dispatcher>("Dispatcher");
        dispatcher.listen(Value(events::group(rt(), "LIGHT")), [this](const TableRef& e) {
            const Value phase = e->get("phase");
            if (hit || (phase != Value("correct") && phase != Value("wrong"))) return;
            hit = Hit{phase.toString(), platform->frame(), e->get("vx"), e->get("vy"), 0};
            if (auto panel = e->get("panel").object<controller::LightPanel>()) hit->panel = panel->num;
        });
        dispatcher.listen(Value(events::group(rt(), "GAME")), [this](const TableRef& e) {
            if (e->get("phase") == Value("pause")) ++pauses;
            if (e->get("phase") == Value("resume")) ++resumes;
        });
    }
    core::Runtime& rt() { return game->runtime(); }
    std::shared_ptr<scene::game::cLightPad> pad() { return scene::game::currentPad(rt()).pad; }
    std::shared_ptr<controller::LightDisc> disc() { return pad() ? pad()->waitingDisc() : nullptr; }
    std::shared_ptr<controller::LightPanel> panel(int i) {
        return pad()->panels()->at(static_cast<std::size_t>(i)).object<controller::LightPanel>();
    }
    /// The key label a panel holds (the only text among its children), null when none.
    platform::DisplayObjectRef label(int i) {
        for (const auto& child : panel(i)->children())
            if (child->typeName() == "TextObject") return child;
        return nullptr;
    }
    bool discReady() {
        auto d = disc();
        return d && d->initialized && !d->launched();
    }
    /// Runs until a disc waits ready on the pad (at most `limit` frames).
    void untilReady(int limit = 200) {
        for (int i = 0; i < limit && !discReady(); ++i) platform->run(1);
        ASSERT_TRUE(discReady());
    }
    /// Runs until the first judgement, and names the struck panel of a wrong hit (the
    /// one that is no longer alive).
    void untilJudged(int limit = 30) {
        for (int i = 0; i < limit && !hit; ++i) platform->run(1);
        if (hit && hit->panel == 0 && pad()) {
            platform->run(1);
            for (std::size_t i = 1; i <= 8; ++i)
                if (auto p = pad()->panels()->at(i).object<controller::LightPanel>(); p && !p->alive())
                    hit->panel = p->num;
        }
    }
    void touch(platform::TouchPhase phase, double x, double y) { platform->deliverTouch({phase, x, y, 5}); }
    void stick(const std::string& side, double x, double y) {
        platform->deliverPad({platform::PadInput::Kind::Axis, side + "x", x});
        platform->deliverPad({platform::PadInput::Kind::Axis, side + "y", y});
    }

    struct Hit {
        std::string phase;
        std::uint64_t frame;
        Value vx, vy;
        int panel;
    };
    TempDir docs;
    std::unique_ptr<platform::Platform> platform;
    std::unique_ptr<app::KoviraGame> game;
    std::optional<Hit> hit;
    int pauses = 0, resumes = 0;
};

TEST(KeyPlay, EachKeysDirectionLiesInTheSectorOfItsPanelAndItFlingsAtThatSectorsMiddle) {
    // One rotation for all eight: each key's direction is the clockwise edge of its
    // panel's sector, and the panel sits 22.5° anticlockwise of the key.
    for (const auto& k : keyPlay::kKeys) {
        SCOPED_TRACE(k.letter);
        EXPECT_EQ(controller::fling::direction(controller::fling::sector(k.direction)).panel, k.panel);
        EXPECT_NE(controller::fling::direction(controller::fling::sector(k.direction + 1)).panel, k.panel);
        EXPECT_DOUBLE_EQ(*controller::fling::aimAngle(k.panel), k.direction - 22.5);
        EXPECT_EQ(keyPlay::keyNamed(k.keypad), &k);
        EXPECT_EQ(keyPlay::keyNamed(k.letter), &k);
    }
    EXPECT_FALSE(keyPlay::keyNamed("keypad 5"));
    EXPECT_FALSE(keyPlay::keyNamed("s"));
}

TEST(KeyPlay, EveryDirectionByKeypadLettersAndEitherStickStrikesItsPanelJudgedAsTheMouseFlingIs) {
    // The mouse: pressed on the disc, dragged over three frames, released in the frame the
    // other inputs act in, along the same direction.
    auto byMouse = [](KeyGame& g, double degrees) {
        const auto c = g.disc()->localToContent({0, 0});
        const double a = degrees * kPi / 180;
        g.touch(platform::TouchPhase::Began, c.x, c.y);
        for (int i = 1; i <= 3; ++i) {
            g.platform->run(1);
            const double share = i < 3 ? i / 3.0 : 1;
            g.touch(i < 3 ? platform::TouchPhase::Moved : platform::TouchPhase::Ended,
                    c.x + std::cos(a) * keyPlay::kFlickLength * share,
                    c.y + std::sin(a) * keyPlay::kFlickLength * share);
        }
    };
    auto run = [](const std::function<void(KeyGame&)>& input) {
        KeyGame g;
        g.untilReady();
        g.platform->run(3);  // the mouse's drag takes these frames
        input(g);
        g.untilJudged();
        return g.hit;
    };
    for (const auto& k : keyPlay::kKeys) {
        const double aim = *controller::fling::aimAngle(k.panel);
        // A stick flings along its own angle: off the sector's middle, still inside it.
        const double off = aim + 15;
        const auto offPanel =
            controller::fling::direction(controller::fling::sector(int(std::ceil(off)))).panel;
        ASSERT_EQ(offPanel, k.panel);
        auto mouse = [&](double degrees) {
            KeyGame g;
            g.untilReady();
            byMouse(g, degrees);
            g.untilJudged();
            return g.hit;
        };
        const auto atAim = mouse(aim), atOff = mouse(off);
        ASSERT_TRUE(atAim && atOff) << k.letter;
        EXPECT_EQ(atAim->panel, k.panel) << k.letter;
        EXPECT_EQ(atOff->panel, k.panel) << k.letter;

        struct Case {
            std::string name;
            std::function<void(KeyGame&)> input;
            const std::optional<KeyGame::Hit>& expected;
        };
        const Case cases[] = {
            {k.keypad, [&](KeyGame& g) { g.platform->deliverKey(k.keypad); }, atAim},
            {k.letter, [&](KeyGame& g) { g.platform->deliverKey(k.letter); }, atAim},
            {"left stick at the aim",
             [&](KeyGame& g) { g.stick("left", std::cos(aim * kPi / 180), std::sin(aim * kPi / 180)); },
             atAim},
            {"right stick 15° off",
             [&](KeyGame& g) { g.stick("right", std::cos(off * kPi / 180), std::sin(off * kPi / 180)); },
             atOff},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const auto hit = run(c.input);
            ASSERT_TRUE(hit);
            EXPECT_EQ(hit->panel, k.panel);
            EXPECT_EQ(hit->phase, c.expected->phase);
            EXPECT_EQ(hit->frame, c.expected->frame) << "judged in the same frame";
            EXPECT_EQ(hit->vx, c.expected->vx) << "flown exactly as the mouse fling";
            EXPECT_EQ(hit->vy, c.expected->vy);
        }
    }
}

TEST(KeyPlay, AKeyWithNoDiscReadyDoesNothingAsATouchThereWould) {
    KeyGame g;
    for (int i = 0; i < 200 && !g.discReady(); ++i) {
        g.platform->deliverKey("w");  // the disc is on its way in (or not made yet)
        g.platform->run(1);
    }
    ASSERT_TRUE(g.discReady());
    EXPECT_FALSE(g.hit);
    g.platform->run(30);  // the run has started
    // Paused ("Ready?" up), the waiting disc stays where it is.
    g.platform->deliverKey("escape");
    EXPECT_EQ(g.pauses, 1);
    g.platform->deliverKey("w");
    g.platform->deliverPad({platform::PadInput::Kind::Axis, "leftx", 1});
    g.platform->run(5);
    EXPECT_TRUE(g.discReady());
    g.untilJudged(10);
    EXPECT_FALSE(g.hit);
}

TEST(KeyPlay, LitPanelsShowTheirKeysOnceARunIsPlayedByKeys) {
    KeyGame g;
    g.untilReady();
    for (int i = 1; i <= 8; ++i) EXPECT_FALSE(g.label(i)) << "nothing before a key has flung";
    g.platform->deliverKey("e");
    g.platform->run(1);
    const TableRef black = g.rt().lookup("COLORS").get("black").table();
    auto check = [&](bool keypad) {
        for (const auto& k : keyPlay::kKeys) {
            SCOPED_TRACE(k.letter);
            auto label = g.label(k.panel);
            ASSERT_TRUE(label);
            std::string expected = keypad ? std::string(k.keypad).substr(7) : std::string(k.letter);
            for (auto& c : expected) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            EXPECT_EQ(label->get("text"), Value(expected));
            auto panel = g.panel(k.panel);
            EXPECT_EQ(label->isVisible, panel->alive() && panel->color() != black);
            // Upright on the screen, towards the panel's outer edge (−y in its frame).
            EXPECT_NEAR(std::fmod(label->rotation + panel->rotation + 720, 360), 0, 1e-9);
            EXPECT_LT(label->y, 0);
        }
    };
    check(false);
    // A panel that goes dark hides its key.
    g.panel(8)->setPanelColor(black);
    g.platform->run(1);
    EXPECT_FALSE(g.label(8)->isVisible);
    g.untilReady();
    g.platform->deliverKey("keypad 3");
    g.platform->run(1);
    check(true);
    // A fling at a panel of another colour ends the run; at game over no key is shown.
    g.untilReady();
    TableRef other;
    for (const auto& name : {"red", "blue"}) {
        TableRef c = g.rt().lookup("COLORS").get(name).table();
        if (c && c != g.disc()->color) other = c;
    }
    ASSERT_TRUE(other);
    g.panel(8)->setPanelColor(other);
    g.hit.reset();
    g.platform->deliverKey("w");
    g.untilJudged();
    ASSERT_TRUE(g.hit);
    EXPECT_EQ(g.hit->phase, "wrong");
    g.platform->run(2);
    for (const auto& k : keyPlay::kKeys) EXPECT_FALSE(g.label(k.panel)->isVisible) << k.letter;
}

TEST(KeyPlay, AStickFlingsOnceAPushAndAgainOnlyAfterComingBackUnderThirtyPercent) {
    KeyGame g;
    g.untilReady();
    auto first = g.disc();
    g.stick("left", 1, 0);
    g.platform->run(1);
    EXPECT_TRUE(first->launched());
    g.untilReady();
    auto second = g.disc();
    for (double x : {0.9, 0.5, 0.31, 0.85}) {  // never under 30 %: no second fling
        g.platform->deliverPad({platform::PadInput::Kind::Axis, "leftx", x});
        g.platform->run(1);
        EXPECT_FALSE(second->launched()) << x;
    }
    g.platform->deliverPad({platform::PadInput::Kind::Axis, "leftx", 0.29});
    g.platform->run(1);
    g.platform->deliverPad({platform::PadInput::Kind::Axis, "leftx", 0.8});  // not past 80 %
    g.platform->run(1);
    EXPECT_FALSE(second->launched());
    g.platform->deliverPad({platform::PadInput::Kind::Axis, "leftx", 0.81});
    g.platform->run(1);
    EXPECT_TRUE(second->launched());
    // Each stick keeps its own state: the right one flings while the left is held out.
    g.untilReady();
    auto third = g.disc();
    g.stick("right", 0, -1);
    g.platform->run(1);
    EXPECT_TRUE(third->launched());
}

TEST(KeyPlay, AGamepadPluggedInOrOutMidRunPausesItAsFocusLossDoes) {
    KeyGame g;
    g.untilReady();
    g.platform->run(30);  // the run has started
    g.platform->deliverPad({platform::PadInput::Kind::Button, "b", 1});
    EXPECT_EQ(g.pauses, 0) << "B is no pause";
    for (auto kind : {platform::PadInput::Kind::Connected, platform::PadInput::Kind::Disconnected}) {
        const int before = g.pauses;
        g.platform->deliverPad({kind, "", 0});
        EXPECT_EQ(g.pauses, before + 1);
        g.platform->deliverPad({kind, "", 0});  // "Ready?" is up: nothing more
        EXPECT_EQ(g.pauses, before + 1);
        // Neither A (Enter) nor B touches "Ready?". Start is Escape: the countdown runs
        // and the run resumes.
        g.platform->deliverPad({platform::PadInput::Kind::Button, "a", 1});
        g.platform->deliverPad({platform::PadInput::Kind::Button, "b", 1});  // B closes, never pauses
        g.platform->run(240);
        EXPECT_EQ(g.resumes, before);
        g.platform->deliverPad({platform::PadInput::Kind::Button, "start", 1});
        g.platform->run(240);
        EXPECT_EQ(g.resumes, before + 1);
    }
}

}  // namespace
}  // namespace kovira::test
