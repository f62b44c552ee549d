// The title's MORE item with the more-games menu, against a local stand-in service.

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/display/Image.hpp"
#include "scene/title/TitleFixture.hpp"
#include "standin/MoreGamesService.hpp"

using namespace kovira;

namespace {

// The title game with its more-games service set to `base`.
std::unique_ptr<test::TitleGame> titleWithService(const std::string& base) {
    // The address has to be in the environment while TitleGame's constructor boots the game. It is
    // removed straight afterwards so that games built later in the same process do not inherit it.
    setenv("KOVIRA_MOREGAMES_URL", base.c_str(), 1);
    auto g = std::make_unique<test::TitleGame>();
    unsetenv("KOVIRA_MOREGAMES_URL");
    return g;
}

// Takes the first Image among the menu's direct children and gives its width as scaled on screen.
// A menu without one gives 0, which fails the callers' width checks.
double bannerWidth(const platform::GroupRef& menu) {
    for (const auto& c : menu->children())
        if (std::dynamic_pointer_cast<platform::Image>(c)) return c->width() * c->xScale;
    return 0;
}

}  // namespace

TEST(MoreOverlay, LoadingThenTheMenuFadesInAndATapBesideItClosesBoth) {
    standin::MoreGamesService service;
    auto g = titleWithService(service.base());
    g->toTitle();
    g->swipe(60);
    ASSERT_EQ(g->label(), "MORE");
    g->tap();
    auto overlay = std::dynamic_pointer_cast<platform::Group>(g->ringController()->overlay());
    ASSERT_TRUE(overlay);
    auto loading = overlay->child(2);
    EXPECT_EQ(loading->get("text"), Value("LOADING"));
    g->runUntil("moregames ended", 30);
    ASSERT_TRUE(g->find("moregames ended"));
    auto menu = g->ringController()->moreGamesMenu();
    ASSERT_TRUE(menu);
    // In the scene at z 5, centred, 20 below the top, 0.7 × 0.8 of the screen.
    EXPECT_EQ(menu->parent(), g->stage()->getCurrentScene());
    EXPECT_EQ(menu->get("z"), Value(5));
    EXPECT_TRUE(menu->isVisible);
    EXPECT_NEAR(bannerWidth(menu), 480 * 0.7, 0.5);
    g->platform->run(31);  // the 500 ms fades
    EXPECT_EQ(menu->alpha, 1);
    EXPECT_EQ(loading->alpha, 0);
    const auto box = menu->contentBounds();
    EXPECT_NEAR((box.xMin + box.xMax) / 2, 240, 1);
    EXPECT_NEAR(box.yMin, 20, 1);
    const auto logs = g->callsOf("analytics", "log");
    EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [](const test::PlatformCall& c) {
        return c.args->get("event") == Value("More Games Opened");
    }));

    // A tap on the dark screen beside the menu closes the overlay and kills the menu.
    g->tap(20, 300);
    g->platform->run(32);
    EXPECT_FALSE(g->ringController()->overlay());
    EXPECT_FALSE(g->ringController()->moreGamesMenu());
    EXPECT_FALSE(menu->parent());
    g->swipe(60);
    EXPECT_EQ(g->label(), "LANGUAGE");
}

TEST(MoreOverlay, ATurnOfTheScreenRebuildsTheMenuForTheOtherSize) {
    standin::MoreGamesService service;
    auto g = titleWithService(service.base());
    g->toTitle();
    g->swipe(60);
    g->tap();
    g->runUntil("moregames ended", 30);
    auto first = g->ringController()->moreGamesMenu();
    ASSERT_TRUE(first);
    auto event = g->rt().constant("STAGE").get("orientation").asTable();
    event->set("isDefaultOrientation", false);
    g->dispatcher().send(event);
    auto second = g->ringController()->moreGamesMenu();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_FALSE(first->isVisible);  // killed: hidden at once
    for (int k = 0; k < 10 && g->count("moregames ended") < 2; ++k) g->platform->run(1);
    EXPECT_EQ(g->count("moregames ended"), 2);
    EXPECT_NEAR(bannerWidth(second), 320 * 0.75, 0.5);  // 0.75 of the height wide
    g->platform->run(3);
    EXPECT_FALSE(first->parent());
}

TEST(MoreOverlay, WithoutAServiceAddressOnlyLoadingShows) {
    auto g = titleWithService("");
    g->toTitle();
    g->swipe(60);
    g->tap();
    // As many frames as the other tests allow for the menu to arrive, so its absence means
    // something.
    g->platform->run(30);
    ASSERT_TRUE(g->ringController()->overlay());
    EXPECT_FALSE(g->find("moregames ended"));
    EXPECT_NE(g->console().find("no service address is set"), std::string::npos);
    // With no menu in the way, a tap in the middle of the screen closes the overlay.
    g->tap();
    g->platform->run(32);
    EXPECT_FALSE(g->ringController()->overlay());
    EXPECT_FALSE(g->ringController()->moreGamesMenu());
}

// With no service address, or an index that cannot be had, the overlay says after 3 s
// that nothing will come, under "LOADING", on the desktop; a phone keeps "LOADING".
TEST(MoreOverlay, AMenuThatStaysEmptySaysSoAfterThreeSecondsOnTheDesktop) {
    standin::MoreGamesService service;
    const std::string failing = "http://127.0.0.1:1/";  // nothing listens on port 1
    const struct {
        const char* name;
        std::string base;
        const char* profile;
        bool says;
    } cases[] = {
        {"no address", "", "desktop", true},
        {"failed index", failing, "desktop", true},
        {"a menu that comes", service.base(), "desktop", false},
        {"no address on a phone", "", "iphone", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setenv("KOVIRA_MOREGAMES_URL", c.base.c_str(), 1);
        auto device = *platform::findDeviceProfile(c.profile);
        device.language = "en";
        test::TitleGame g(device);
        unsetenv("KOVIRA_MOREGAMES_URL");
        g.toTitle();
        const double cx = g.rt().lookup("centerX").asNumber(), cy = g.rt().lookup("centerY").asNumber();
        g.swipe(60, cx, cy);
        ASSERT_EQ(g.label(), "MORE");
        g.tap(cx, cy, 1);
        auto overlay = std::dynamic_pointer_cast<platform::Group>(g.ringController()->overlay());
        ASSERT_TRUE(overlay);
        auto loading = overlay->child(2);
        ASSERT_EQ(loading->get("text"), Value("LOADING"));
        auto line = [&]() -> platform::DisplayObjectRef {
            for (const auto& child : overlay->children())
                if (child->get("text") == Value("Nothing to show right now")) return child;
            return nullptr;
        };
        g.platform->run(170);  // 2.8 s
        EXPECT_FALSE(line()) << "too early";
        g.platform->run(20);
        auto shown = line();
        EXPECT_EQ(shown != nullptr, c.says);
        if (shown) {
            // Under LOADING, centred, both on the screen.
            EXPECT_GT(shown->contentBounds().yMin, loading->contentBounds().yMax);
            EXPECT_NEAR((shown->contentBounds().xMin + shown->contentBounds().xMax) / 2, cx, 1);
            EXPECT_LT(shown->contentBounds().yMax, g.rt().lookup("screenBottom").asNumber());
            EXPECT_EQ(loading->alpha, 1);
        }
        // A tap closes the overlay as before, and the ring turns again.
        g.tap(20, cy);
        g.platform->run(32);
        EXPECT_FALSE(g.ringController()->overlay());
        g.swipe(60, cx, cy);
        EXPECT_EQ(g.label(), "LANGUAGE");
    }
}
