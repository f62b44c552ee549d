/*
 * Runs the more-games menu inside a whole headless game and checks what it requests, draws, saves,
 * opens and logs. A test sets up an HTTP service, then a MenuGame pointing at it; the service is
 * declared first so that it outlives the game. `init` returns the menu's root at once, and the
 * content arrives over later frames: the index, then the banners, then the icons. `runUntilEnded`
 * steps those frames until the menu's "ended" event, after which `partsOf` sorts the finished
 * display tree for inspection. Taps go in through the platform, and their results come back in
 * `opened` and `analytics`.
 */
#include "scene/moreGames/moreGamesMenu.hpp"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/Startup.hpp"
#include "events/Dispatcher.hpp"
#include "platform/Browser.hpp"
#include "platform/Services.hpp"
#include "platform/display/DisplaySystem.hpp"
#include "platform/display/Text.hpp"
#include "standin/MoreGamesService.hpp"
#include "support/TestRuntime.hpp"

using namespace kovira;
using platform::TouchPhase;
using scene::moreGames::MoreGamesMenu;

namespace {

// A started game (headless, English desktop) whose more-games service is `base`; the
// splash is left out. Opened addresses are recorded instead of reaching a browser.
struct MenuGame {
    // The order matters: the addresses are in the environment before the game is built, and the
    // console capture and call observer are in place before it too, so start-up output and calls
    // are caught as well. The callbacks keep `this`, so a MenuGame has to stay where it was built.
    explicit MenuGame(const std::string& base, std::string profile = "desktop") {
        setenv("KOVIRA_MOREGAMES_URL", base.c_str(), 1);
        setenv("KOVIRA_MOREGAMES_TWITTER_URL", "https://twitter.example/maker", 1);
        // The lambda works on a copy of the profile, so forcing English leaves the profile table
        // as it was. `profile` has to name a known device, because the result is dereferenced
        // unchecked.
        platform = platform::makeHeadlessPlatform([&] {
            auto d = *platform::findDeviceProfile(profile);
            d.language = "en";
            return d;
        }());
        platform->console().capture();
        // Analytics calls reach the platform's bridge, which reports each to its observer.
        platform->setCallObserver(
            [this](const std::string& service, const std::string& op, const TableRef& args) {
                if (service == "analytics" && op == "log") analytics.push_back(args);
            });
        app::BootOptions options;
        options.resourceDir = test::resourceDir();
        options.documentsDir = docs.path();
        auto modules = test::gameModulesWithoutSplash();
        game = std::make_unique<app::KoviraGame>(*platform, options, std::move(modules));
        // The variables live only as long as the game's construction needs them, so one test's
        // address doesn't carry over into the next.
        unsetenv("KOVIRA_MOREGAMES_URL");
        unsetenv("KOVIRA_MOREGAMES_TWITTER_URL");
        // Stops at the first frame on which the game reports itself started, and after 30 frames
        // at the latest.
        for (int k = 0; k < 30 && !game->started(); ++k) platform->run(1);
        platform->browser().setOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        // Only the "ended" phase is counted; other "moregames" events pass by. `runUntilEnded` and
        // the tests that expect no completion both rest on this counter.
        rt().module<events::Dispatcher>("Dispatcher")->listen(Value("moregames"), [this](const TableRef& e) {
            if (e->get("phase") == Value("ended")) ++ended;
        });
        // The menu is the runtime's own module object, so a test that calls `init`, `kill` and
        // `init` again works on one and the same menu, as the game would.
        menu = rt().require(scene::moreGames::kMoreGamesMenuModule).object<MoreGamesMenu>();
    }
    core::Runtime& rt() { return game->runtime(); }
    /// Runs frames until the menu reports completion or `frames` have passed.
    bool runUntilEnded(int frames = 30) {
        // Compares with the count at entry, not with zero, so the same game can wait for a second
        // menu after a first has completed. A completion that came before this call isn't counted,
        // so call it right after `init`.
        const int before = ended;
        for (int k = 0; k < frames && ended == before; ++k) platform->run(1);
        return ended > before;
    }
    // Presses and releases at the centre of the object's bounds with the same touch id and no
    // frame in between. Bounds of 10 to 110 across and 20 to 60 down give a tap at (60, 40). The
    // bounds are read at the moment of the call, so the root must already be placed.
    void tap(const platform::DisplayObjectRef& o) {
        const auto b = o->contentBounds();
        const double x = (b.xMin + b.xMax) / 2, y = (b.yMin + b.yMax) / 2;
        platform->deliverTouch({TouchPhase::Began, x, y, 1});
        platform->deliverTouch({TouchPhase::Ended, x, y, 1});
    }
    // Gives the parameter tables of the "View Game" events in the order they were logged, so entry
    // 0 belongs to the first tap.
    std::vector<TableRef> viewGameLogs() {
        std::vector<TableRef> out;
        for (const auto& call : analytics)
            if (call->get("event") == Value("View Game")) out.push_back(call->get("params").table());
        return out;
    }
    // Each comparison adds 0 or 1, which makes the sum the number of events with that name.
    int logsOf(const char* event) {
        int n = 0;
        for (const auto& call : analytics) n += call->get("event") == Value(event);
        return n;
    }

    // Members are destroyed in reverse order: the menu reference goes first, then the game, then
    // the platform the game was built on, and the documents folder last, when nothing is left that
    // writes to it.
    test::TempDir docs;
    std::unique_ptr<platform::Platform> platform;
    std::unique_ptr<app::KoviraGame> game;
    std::shared_ptr<MoreGamesMenu> menu;
    std::vector<std::string> opened;
    std::vector<TableRef> analytics;
    int ended = 0;
};

// The parts of a built menu: banners (images straight in the root), the list's rows,
// the footer's icons.
struct Parts {
    // These are references to the live objects, not copies of their state: an alpha or y read
    // after more frames shows the current value.
    std::vector<platform::DisplayObjectRef> banners, rows, footerIcons;
    std::shared_ptr<platform::Container> box;
    platform::GroupRef list, footer;
};

// Sorts the root's direct children by their dynamic type. Call it once the menu has completed; for
// a root without children the lists stay empty and the pointers null, which is why tests check
// sizes before indexing.
Parts partsOf(const platform::GroupRef& root) {
    Parts p;
    for (const auto& child : root->children()) {
        if (std::dynamic_pointer_cast<platform::Image>(child)) p.banners.push_back(child);
        // Container is tried before Group, so the box that holds the list can never be taken for
        // the footer.
        if (auto box = std::dynamic_pointer_cast<platform::Container>(child))
            p.box = box;
        else if (auto g = std::dynamic_pointer_cast<platform::Group>(child))
            p.footer = g;
    }
    // The list is the group inside the box, one level below the root; its children are the rows,
    // in index order.
    if (p.box)
        for (const auto& child : p.box->children())
            if (auto g = std::dynamic_pointer_cast<platform::Group>(child)) p.list = g;
    if (p.list) p.rows = p.list->children();
    if (p.footer)
        for (const auto& child : p.footer->children())
            if (std::dynamic_pointer_cast<platform::Image>(child)) p.footerIcons.push_back(child);
    return p;
}

// Returns the row's own texts in child order, without looking inside nested groups. Callers rely
// on the title being entry 0 and the tag entry 1. `row` must not be null, so a failed cast may not
// be passed in.
std::vector<std::shared_ptr<platform::Text>> textsOf(const platform::GroupRef& row) {
    std::vector<std::shared_ptr<platform::Text>> out;
    for (const auto& c : row->children())
        if (auto t = std::dynamic_pointer_cast<platform::Text>(c)) out.push_back(t);
    return out;
}

// The first group among the row's children is its VIEW button; null means the row has none.
platform::GroupRef buttonOf(const platform::GroupRef& row) {
    for (const auto& c : row->children())
        if (auto g = std::dynamic_pointer_cast<platform::Group>(c)) return g;
    return nullptr;
}

// An icon is the only thing looked for as an image directly in the row, so a picture that failed
// to load shows up here as false.
bool hasIcon(const platform::GroupRef& row) {
    for (const auto& c : row->children())
        if (std::dynamic_pointer_cast<platform::Image>(c)) return true;
    return false;
}

}  // namespace

TEST(MoreGamesMenu, LoadsTheServiceIndexAndCompletesWithBannersListAndFooter) {
    standin::MoreGamesService service;
    MenuGame g(service.base());
    // The title scene's size for the menu in the default orientation.
    const double W = g.rt().lookup("screenWidth").asNumber() * 0.7,
                 H = g.rt().lookup("screenHeight").asNumber() * 0.8;
    // Without the third argument the root starts hidden and transparent, leaving it to the caller
    // to show it after completion. The opening is logged within `init` itself, before any frame
    // has run or any reply has come.
    auto root = g.menu->init(W, H);
    EXPECT_FALSE(root->isVisible);
    EXPECT_EQ(root->alpha, 0);
    EXPECT_EQ(g.logsOf("More Games Opened"), 1);
    ASSERT_TRUE(g.runUntilEnded());
    EXPECT_EQ(service.server().paths().front(), "/more-games-menu/?platform=linux");

    Parts p = partsOf(root);
    ASSERT_EQ(p.banners.size(), 3u);
    EXPECT_NEAR(p.banners[0]->contentWidth(), W, 0.5);  // scaled to the menu's width
    // All banners lie on top of each other in the root, and alpha alone decides which one is seen:
    // the first starts at 1, the next at 0.
    EXPECT_EQ(p.banners[0]->alpha, 1);
    EXPECT_EQ(p.banners[1]->alpha, 0);
    ASSERT_EQ(p.rows.size(), standin::serviceGames().size());
    ASSERT_TRUE(p.box && p.list && p.footer);
    EXPECT_TRUE(p.list->isVisible);
    // The list's box starts where the banner ends and takes the rest of the height. With H at 400
    // and a banner 150 high, the box sits at y 150 and is 250 high.
    EXPECT_NEAR(p.box->y, p.banners[0]->contentHeight(), 0.5);
    EXPECT_NEAR(p.box->height(), H - p.banners[0]->contentHeight(), 0.5);
    for (std::size_t r = 0; r < p.rows.size(); ++r) {
        auto row = std::dynamic_pointer_cast<platform::Group>(p.rows[r]);
        // Rows are 60 units apart from the top of the list, so row 3 lies at 180. A missing icon
        // leaves the row in place and moves nothing below it.
        EXPECT_DOUBLE_EQ(row->y, 60.0 * static_cast<double>(r));
        EXPECT_EQ(hasIcon(row), r != 3) << "row " << r;  // game 4's icon is missing (404)
    }
    // Only the icons whose link is set: Twitter, and the feedback form under the service.
    EXPECT_EQ(p.footerIcons.size(), 2u);
    EXPECT_EQ(g.ended, 1);
    // Pictures are saved in the documents folder under their safe names.
    EXPECT_TRUE(std::filesystem::exists(g.docs.path() / "moregames" / "banner1.png"));
    EXPECT_TRUE(std::filesystem::exists(g.docs.path() / "moregames" / "Neon%20Drift_icon.png"));
    EXPECT_TRUE(std::filesystem::exists(g.docs.path() / "moregames" / "index.xml"));

    // Banners cycle every 3 s: the first fades out as the second fades in.
    ASSERT_TRUE(g.menu->getTimer().has_value());
    // 180 frames make up the 3 s at 60 frames a second; the further 31 let the fade that starts
    // then run to its end, so both alphas can be compared exactly.
    for (int k = 0; k < 180 + 31; ++k) g.platform->run(1);
    EXPECT_EQ(p.banners[0]->alpha, 0);
    EXPECT_EQ(p.banners[1]->alpha, 1);

    // Shown (as its caller does once it is complete), the list scrolls with elastic
    // ends: a pull down from its top moves a tenth.
    root->isVisible = true;
    root->alpha = 1;
    // Placed as the title scene places it, the picture shows the banner, the rows and
    // their green VIEW buttons (KOVIRA_SHOT_DIR keeps it for looking at).
    root->x = (g.rt().lookup("screenWidth").asNumber() - W) / 2;
    root->y = 20;
    {
        auto& system = platform::DisplaySystem::of(*g.platform);
        auto pixels = system.readPixels();
        ASSERT_TRUE(pixels);
        // The picture is written only if the variable is set and not empty; an ordinary run leaves
        // no file behind.
        if (const char* dir = std::getenv("KOVIRA_SHOT_DIR"); dir && *dir)
            system.saveSurface(pixels.get(), (std::filesystem::path(dir) / "moreGamesMenu.png").string());
        // Pixels per content unit. The longer pixel side is paired with the screen's width because
        // the game runs in landscape: 960 pixels over 480 units would give 2.
        const double k = std::max(g.platform->device().pixelWidth, g.platform->device().pixelHeight) /
                         g.rt().lookup("screenWidth").asNumber();
        const auto b = buttonOf(std::dynamic_pointer_cast<platform::Group>(p.rows[0]))->contentBounds();
        // Addresses one pixel, 3 units inside the button's top left corner, clear of its edge. Row
        // and column are cut to whole pixels before they are multiplied by the pitch and by the 4
        // bytes of a pixel; casting later could land between two pixels. With k at 2 and xMin at
        // 100 the column is 206, at byte 824 of its row.
        const auto* px = static_cast<const Uint8*>(pixels->pixels) +
                         static_cast<int>((b.yMin + 3) * k) * pixels->pitch +
                         static_cast<int>((b.xMin + 3) * k) * 4;
        EXPECT_GT(px[1], 120);        // green…
        // A grey pixel has equal bytes and fails here however bright it is: for a green of 130 the
        // first byte must stay below 65.
        EXPECT_LT(px[0], px[1] / 2);  // …not grey
    }
    // The resting place is noted before the drag, as both the pull and the return are measured
    // from it.
    const double restY = p.list->y;
    const auto b = p.box->contentBounds();
    const double x = (b.xMin + b.xMax) / 2, y = b.yMin + 20;
    g.platform->deliverTouch({TouchPhase::Began, x, y, 1});
    g.platform->deliverTouch({TouchPhase::Moved, x, y + 100, 1});
    // The list follows the finger within the touch call, so no frame is run before this check: 100
    // units of pull past the top move it by 10.
    EXPECT_NEAR(p.list->y, restY + 10, 1e-9);
    g.platform->deliverTouch({TouchPhase::Ended, x, y + 100, 1});
    // Letting go starts the way back, which needs frames; 20 are enough for the list to be exactly
    // at rest again.
    for (int k = 0; k < 20; ++k) g.platform->run(1);
    EXPECT_NEAR(p.list->y, restY, 1e-9);
}

TEST(MoreGamesMenu, TouchesOpenWebLinksAndLogViewGame) {
    standin::MoreGamesService service;
    MenuGame g(service.base());
    auto root = g.menu->init(300, 400, true);
    root->x = 10;
    root->y = 10;
    ASSERT_TRUE(g.runUntilEnded());
    Parts p = partsOf(root);

    // Rows count from 0, so rows[1] is the service's second game, whose link is /game/2. The four
    // taps that follow each other here fix the order in which `opened` and the logs are read
    // below.
    g.tap(buttonOf(std::dynamic_pointer_cast<platform::Group>(p.rows[1])));
    g.tap(p.banners[0]);
    ASSERT_EQ(p.footerIcons.size(), 2u);  // Facebook and Google+ have no link: no icon
    g.tap(p.footerIcons[0]);
    g.tap(p.footerIcons[1]);
    ASSERT_EQ(g.opened.size(), 4u);
    EXPECT_EQ(g.opened[0], service.server().url("/game/2"));
    EXPECT_EQ(g.opened[1], service.server().url("/game/1"));
    EXPECT_EQ(g.opened[2], "https://twitter.example/maker");
    // `rfind` with position 0 tests for a prefix. The address is checked only up to "platform=",
    // since the values after it depend on the device.
    EXPECT_EQ(
        g.opened[3].rfind(service.base() + "mobile-feedback/?game=Kovira&gameVersion=1.01&platform=", 0), 0u)
        << g.opened[3];
    EXPECT_NE(g.opened[3].find("&platformVersion="), std::string::npos);
    auto logs = g.viewGameLogs();
    ASSERT_EQ(logs.size(), 4u);
    EXPECT_EQ(logs[0]->get("title"), Value("Pulse Garden"));
    EXPECT_EQ(logs[0]->get("url"), Value(service.server().url("/game/2")));
    EXPECT_EQ(logs[1]->get("title"), Value("Banner"));
    // Nil, not an empty string: the key is absent from the logged parameters, while the address is
    // logged as for a game.
    EXPECT_TRUE(logs[2]->get("title").isNil());  // a footer icon has no title
    EXPECT_EQ(logs[2]->get("url"), Value("https://twitter.example/maker"));
}

TEST(MoreGamesMenu, TitlesAndTagsFitTheirRowAtBothSizes) {
    standin::MoreGamesService service(1);
    // The two widths lie on either side of the size switch: 300 gets the larger fonts, 272 the
    // smaller. The text space is the width less 101, so the limit for cut text is 179.1 at 300 and
    // 153.9 at 272.
    for (const double width : {300.0, 272.0}) {
        MenuGame g(service.base());
        auto root = g.menu->init(width, 400, true);
        ASSERT_TRUE(g.runUntilEnded());
        Parts p = partsOf(root);
        const bool wide = width > 272;
        for (const auto& row : p.rows) {
            auto texts = textsOf(std::dynamic_pointer_cast<platform::Group>(row));
            ASSERT_GE(texts.size(), 2u);
            EXPECT_EQ(texts[0]->fontSize(), wide ? 18 : 16);
            EXPECT_EQ(texts[1]->fontSize(), wide ? 10 : 8);
        }
        // Game 7's title and tag are too long: cut to 0.9 of the text space, then "...".
        for (auto& t : textsOf(std::dynamic_pointer_cast<platform::Group>(p.rows[6]))) {
            // The button's label is no title or tag and is never shortened, so it is passed over
            // if it turns up among the texts.
            if (t->get("text") == Value("VIEW")) continue;
            const std::string shown = t->get("text").toString();
            ASSERT_GE(shown.size(), 3u);
            EXPECT_EQ(shown.substr(shown.size() - 3), "...");
            const std::string cut = shown.substr(0, shown.size() - 3);
            // The cut part is put back into the same text object to measure it in the row's own
            // font. The limit holds for the text without its dots; they come on top, in the tenth
            // of the space left free.
            t->set("text", cut);
            EXPECT_LE(t->width(), 0.9 * (width - 101)) << cut;
        }
        // A title that fits is left as it is.
        EXPECT_EQ(textsOf(std::dynamic_pointer_cast<platform::Group>(p.rows[0]))[0]->get("text"),
                  Value("Neon Drift"));
        // One banner: no rotation timer.
        EXPECT_FALSE(g.menu->getTimer().has_value());
    }
}

namespace {

// A service answering `index` and a small picture at every "/img/…" path.
struct IndexService {
    // The index usually contains picture addresses on this very server, which are known only once
    // it exists. Tests therefore construct it with an empty index and set the "/more-games-menu/"
    // route again afterwards. `iconDelayMs` holds back the pictures, banners included, but not the
    // index.
    explicit IndexService(const std::string& index, int iconDelayMs = 0) : server("not found", 404) {
        server.route("/more-games-menu/", {200, index, 0, "text/xml"});
        // Only these paths have a picture; anything else gets the 404. "/x" is what "/img/../../x"
        // comes down to once its dot segments are resolved, which the test on file names uses.
        for (const char* img : {"/img/b1.png", "/img/b2.png", "/x", "/img/i1.png", "/img/i2.png"})
            server.route(img, {200, standin::servicePicture(64, 32, 1), iconDelayMs, "image/png"});
    }
    std::string url(const std::string& path) const { return server.url(path); }
    standin::HttpServer server;
};

// Builds one entry of the index. The values go in unescaped, so they must not contain markup
// characters.
std::string game(const std::string& title, const std::string& icon, const std::string& url) {
    return "<game><title>" + title + "</title><tag>t</tag><icon>" + icon + "</icon><url>" + url +
           "</url></game>";
}

}  // namespace

TEST(MoreGamesMenu, KillWhileIconsLoadHidesAtOnceAndRemovesAfterTheLastReply) {
    // The delay is what keeps icon requests open long enough for the menu to be killed between
    // asking and answer.
    auto owned = std::make_unique<IndexService>("", 200);  // icons answer after 200 ms
    IndexService* service = owned.get();
    service->server.route(
        "/more-games-menu/",
        {200,
         "<?xml?><m><banner><img>" + service->url("/img/b1.png") + "</img></banner><games>" +
             game("A", service->url("/img/i1.png"), "http://a/") +
             game("B", service->url("/img/i2.png"), "http://b/") + "</games></m>",
         0, "text/xml"});
    MenuGame g(service->url("/"));
    auto root = g.menu->init(300, 400, true);
    // Steps frame by frame and stops as soon as icons are asked for; one frame too many would
    // already bring the replies in. The banner's stage has to pass first.
    for (int k = 0; k < 10 && g.menu->pendingIcons() == 0; ++k) g.platform->run(1);
    ASSERT_EQ(g.menu->pendingIcons(), 2);  // asked for in the last frame, not yet answered
    g.menu->kill();
    EXPECT_FALSE(root->isVisible);
    EXPECT_TRUE(root->parent());  // still there: two replies are pending
    // The replies still arrive after the kill and are counted down. Only when the count reaches 0
    // does the root leave its parent, so no reply finds its target gone.
    for (int k = 0; k < 5; ++k) g.platform->run(1);
    EXPECT_EQ(g.menu->pendingIcons(), 0);
    EXPECT_FALSE(root->parent());
    EXPECT_EQ(g.ended, 0);  // a killed menu never reports completion
}

// Four indexes that each stop the menu at some stage: no entries in the list, no declaration ahead
// of the root element, an unclosed element, and bytes that aren't XML. In each case the menu must
// stay silent, with no banner outstanding, and still be removable.
TEST(MoreGamesMenu, IncompleteIndexesNeverCompleteAndNeverCrash) {
    const std::string banner = "<banner><img>BANNER</img><url>http://x/</url></banner>";
    const struct {
        const char* name;
        std::string index;
    } cases[] = {
        {"no games", "<?xml?><m>" + banner + "<games></games></m>"},
        {"no text before the root", "<m>" + banner + "<games><g><title>A</title></g></games></m>"},
        {"broken document", "<?xml?><m>" + banner + "<games></m>"},
        {"not xml at all", "\x01\x02 < > </>"},
    };
    for (const auto& c : cases) {
        IndexService service("");
        std::string index = c.index;
        const std::string img = service.url("/img/b1.png");
        // Puts the real picture address in place of the 6-letter marker, since each case has a
        // server of its own. The loop ends because the address doesn't contain the marker; the
        // last case has none and is left as it is.
        for (std::size_t at; (at = index.find("BANNER")) != std::string::npos;) index.replace(at, 6, img);
        service.server.route("/more-games-menu/", {200, index, 0, "text/xml"});
        MenuGame g(service.url("/"));
        auto root = g.menu->init(300, 400, true);
        EXPECT_FALSE(g.runUntilEnded(20)) << c.name;
        // Zero shows that nothing is still on its way, so the missing completion is final and not
        // merely late.
        EXPECT_EQ(g.menu->pendingBanners(), 0) << c.name;
        // `kill` has to remove the root of a menu that never completed just as it does that of a
        // finished one.
        g.menu->kill();
        for (int k = 0; k < 3; ++k) g.platform->run(1);
        EXPECT_FALSE(root->parent()) << c.name;
    }
}

// Titles and addresses come from the index, so a file name is built from them only after encoding,
// and a link is opened only if it is a web address with a host. Drawing and logging go on
// regardless of what the link is.
TEST(MoreGamesMenu, UnsafeNamesStayInTheDocumentsFolderAndOnlyWebLinksOpen) {
    IndexService service("");
    const std::string index = "<?xml?><m><banner><img>" + service.url("/img/../../x") +
                              "</img><url>javascript:alert(1)</url></banner><games>" +
                              game("../../evil/name", service.url("/img/i1.png"), "file:///etc/passwd") +
                              game("B", service.url("/img/i2.png"), "javascript:alert(1)") + "</games></m>";
    service.server.route("/more-games-menu/", {200, index, 0, "text/xml"});
    MenuGame g(service.url("/"));
    auto root = g.menu->init(300, 400, true);
    ASSERT_TRUE(g.runUntilEnded());
    const auto folder = g.docs.path() / "moregames";
    // The banner is saved under the last segment of its address, here "x", with the path before it
    // dropped.
    EXPECT_TRUE(std::filesystem::exists(folder / "x"));
    // The slashes of the title are encoded, and so is a leading dot; dots further in stay.
    // "../../evil/name" thus becomes one plain file name with no folders in it.
    EXPECT_TRUE(std::filesystem::exists(folder / "%2E.%2F..%2Fevil%2Fname_icon.png"));
    EXPECT_FALSE(std::filesystem::exists(g.docs.path() / "../../evil"));
    // Goes through the whole documents folder, so an icon saved in a subfolder or beside the
    // menu's folder would be found too.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(g.docs.path())) {
        if (entry.path().filename().string().find("icon") != std::string::npos) {
            EXPECT_EQ(entry.path().parent_path(), folder) << entry.path();
        }
    }

    Parts p = partsOf(root);
    ASSERT_EQ(p.rows.size(), 2u);
    g.tap(buttonOf(std::dynamic_pointer_cast<platform::Group>(p.rows[0])));
    g.tap(buttonOf(std::dynamic_pointer_cast<platform::Group>(p.rows[1])));
    g.tap(p.banners[0]);
    EXPECT_TRUE(g.opened.empty());
    EXPECT_EQ(g.viewGameLogs().size(), 3u);  // the touches are still logged
    // One case for each reason to refuse: other schemes, a web scheme with a single slash and so
    // no host, and an empty address.
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "mailto:a@b", "http:/nohost", ""})
        EXPECT_FALSE(MoreGamesMenu::openable(url)) << url;
    EXPECT_TRUE(MoreGamesMenu::openable("https://maker.example/game"));
}

TEST(MoreGamesMenu, ASecondInitBeforeTheRepliesLeavesTheNewMenuAlone) {
    standin::MoreGamesService service(2);
    MenuGame g(service.base());
    // No frame runs between the first `init` and the `kill`, so the first index request is still
    // open when the second menu starts. The different size of the second menu tells below which of
    // the two was built.
    auto first = g.menu->init(300, 400);
    g.menu->kill();  // closed while the index is still on its way
    auto second = g.menu->init(200, 300);
    ASSERT_TRUE(g.runUntilEnded());
    // Gives a late reply to the first request time to do its work before the counts are checked;
    // it must not raise a second completion.
    for (int k = 0; k < 3; ++k) g.platform->run(1);
    EXPECT_EQ(g.ended, 1);
    EXPECT_FALSE(first->parent());
    EXPECT_TRUE(first->children().empty());  // the old reply built nothing into it
    Parts p = partsOf(second);
    EXPECT_EQ(p.banners.size(), 2u);
    EXPECT_NEAR(p.banners[0]->contentWidth(), 200, 0.5);
    EXPECT_EQ(p.rows.size(), standin::serviceGames().size());
    // Openings are logged per `init`, so the menu closed before its index came counts as well.
    EXPECT_EQ(g.logsOf("More Games Opened"), 2);
}

TEST(MoreGamesMenu, PicturesAreReadAfreshOnTheNextVisit) {
    IndexService service("");
    service.server.route("/more-games-menu/",
                         {200,
                          "<?xml?><m><banner><img>" + service.url("/img/b1.png") + "</img></banner><games>" +
                              game("A", service.url("/img/i1.png"), "http://a/") + "</games></m>",
                          0, "text/xml"});
    MenuGame g(service.url("/"));
    auto first = g.menu->init(300, 400, true);
    ASSERT_TRUE(g.runUntilEnded());
    // `width` is the picture's own width, unaffected by scaling to the menu's 300. It is kept as a
    // number because the menu is closed next.
    const auto width1 = partsOf(first).banners[0]->width();
    g.menu->kill();
    // Same address, and so the same file name, but another picture. Anything kept from the first
    // visit, on disk or in memory, would show up as 64 instead of 128.
    service.server.route("/img/b1.png", {200, standin::servicePicture(128, 16, 2), 0, "image/png"});
    auto second = g.menu->init(300, 400, true);
    ASSERT_TRUE(g.runUntilEnded());
    EXPECT_EQ(width1, 64);
    EXPECT_EQ(partsOf(second).banners[0]->width(), 128);  // today's banner, not the kept one
}

TEST(MoreGamesMenu, WithoutAServiceAddressItSaysSoAndStaysEmpty) {
    MenuGame g("");
    // `init` without arguments still returns a root, so callers needn't treat a missing address as
    // a special case.
    auto root = g.menu->init();
    EXPECT_FALSE(g.runUntilEnded(10));
    EXPECT_TRUE(root->children().empty());
    EXPECT_NE(g.platform->console().capturedText().find("no service address is set"), std::string::npos);
    EXPECT_EQ(MoreGamesMenu::indexUrl("http://h/", "ios"), "http://h/more-games-menu/?platform=ios");
    // The base may end in a slash or not; exactly one is put before the path. Spaces in values
    // become "+".
    EXPECT_EQ(MoreGamesMenu::indexUrl("http://h/x", "a b"), "http://h/x/more-games-menu/?platform=a+b");
    EXPECT_EQ(MoreGamesMenu::feedbackUrl("http://h/", "Kovira", "1.01", "Kindle Fire", "6.1.0-x"),
              "http://h/mobile-feedback/"
              "?game=Kovira&gameVersion=1.01&platform=Kindle+Fire&platformVersion=6.1.0-x");
}

TEST(MoreGamesMenu, AHeadlessRunCompletesTheMenuAtTheSameFrameEveryTime) {
    standin::MoreGamesService service;  // one icon answers 300 ms late
    std::vector<std::uint64_t> frames;
    for (int run = 0; run < 2; ++run) {
        MenuGame g(service.base());
        // Counted from just before `init`, so the frames spent on starting the game don't matter.
        const std::uint64_t opened = g.platform->frame();
        g.menu->init(300, 400);
        ASSERT_TRUE(g.runUntilEnded());
        frames.push_back(g.platform->frame() - opened);
    }
    // Index, then banners, then icons: each answered at the frame after its request.
    EXPECT_EQ(frames[0], frames[1]);
    // One frame for each of the three stages. The late icon adds none, because a headless frame
    // waits for its downloads: time passes, but the frame count stays the same.
    EXPECT_EQ(frames[0], 3u);
}

TEST(MoreGamesMenu, TheIndexIsAskedForWithThePlatformKey) {
    // iOS asks as "ios"; the others by their platform's name (this game sets neither
    // NOOK nor AMAZON, so a Kindle asks as the Android it runs).
    const struct {
        const char* profile;
        const char* key;
    } cases[] = {{"desktop", "linux"},
                 {"iphone", "ios"},
                 {"ipad", "ios"},
                 {"android", "android"},
                 {"kindle", "android"}};
    for (const auto& c : cases) {
        // This server gives the same empty index for whatever path is asked. The menu can't
        // complete with it, which is fine here: only the request is looked at, and a new server
        // per case makes the first path belong to that case.
        standin::HttpServer server("<?xml?><m/>");
        MenuGame g(server.url("/"), c.profile);
        g.menu->init(200, 200);
        g.platform->run(2);
        ASSERT_FALSE(server.paths().empty()) << c.profile;
        EXPECT_EQ(server.paths().front(), std::string("/more-games-menu/?platform=") + c.key) << c.profile;
    }
}

namespace {

// Every regular file under `dir` but those in `skip`, with its bytes.
std::map<std::string, std::string> filesUnder(const std::filesystem::path& dir,
                                              const std::filesystem::path& skip) {
    // Keyed by the path relative to `dir`, so comparing two of these maps with == finds added,
    // removed, renamed and changed files at once. Empty folders leave no trace in it.
    std::map<std::string, std::string> out;
    for (auto it = std::filesystem::recursive_directory_iterator(dir);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        if (it->path() == skip) {
            // Without this the iterator would step into the skipped folder on the next increment;
            // `continue` alone only passes over the folder's own entry.
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file())
            out[std::filesystem::relative(it->path(), dir).string()] = test::readFile(it->path());
    }
    return out;
}

std::uintmax_t bytesUnder(const std::filesystem::path& dir) {
    std::uintmax_t total = 0;
    // A missing folder counts as 0 bytes; the iterator would throw on a path that doesn't exist.
    if (std::filesystem::exists(dir))
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
            if (e.is_regular_file()) total += e.file_size();
    return total;
}

}  // namespace

TEST(MoreGamesMenu, BannersNamedAsTheGamesFilesLandInTheirOwnFolderAndLeaveTheGamesFilesAlone) {
    standin::HostileMoreGamesService service(standin::Attack::GameFileNames);
    MenuGame g(service.base());
    // The game's own files as a player has them, and a banner an earlier build left in
    // the documents folder itself.
    std::ofstream(g.docs.path() / "gameService.json") << "{\"scores\": [1, 2, 3]}";
    std::ofstream(g.docs.path() / "density.json") << "{\"0\": []}";
    std::ofstream(g.docs.path() / "banner1.png") << "an old banner";
    // A frame runs before the snapshot, so that what the game writes in it is part of `before` and
    // isn't mistaken for the menu's doing. The streams above are temporaries and have closed their
    // files by then.
    g.platform->run(1);
    const auto folder = g.docs.path() / "moregames";
    const auto before = filesUnder(g.docs.path(), folder);
    // Without the game's data file in the snapshot, the comparisons below would say nothing about
    // it.
    ASSERT_TRUE(before.count("nuvaData")) << "the data file is written at start-up";

    auto root = g.menu->init(300, 400, true);
    ASSERT_TRUE(g.runUntilEnded());
    EXPECT_EQ(partsOf(root).banners.size(), standin::HostileMoreGamesService::gameFileNames().size());
    g.menu->kill();
    for (int k = 0; k < 3; ++k) g.platform->run(1);
    EXPECT_EQ(filesUnder(g.docs.path(), folder), before) << "a file outside the menu's folder changed";
    for (const auto& name : standin::HostileMoreGamesService::gameFileNames())
        EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;

    // The next index replaces this one's files; the old banner in the documents folder stays.
    auto& server = service.server();
    server.route("/img/fresh.png", {200, standin::servicePicture(64, 32, 5), 0, "image/png"});
    // Banner and icon share one picture but get two files, since a banner is named after its
    // address and an icon after its title.
    server.route("/more-games-menu/", {200,
                                       "<?xml?><m><banner><img>" + server.url("/img/fresh.png") +
                                           "</img></banner><games><g><title>A</title><icon>" +
                                           server.url("/img/fresh.png") + "</icon></g></games></m>",
                                       0, "text/xml"});
    g.menu->init(300, 400, true);
    ASSERT_TRUE(g.runUntilEnded());
    EXPECT_TRUE(std::filesystem::exists(folder / "fresh.png"));
    EXPECT_TRUE(std::filesystem::exists(folder / "A_icon.png"));
    // Of the old names only index.xml may remain, because the new index is saved under it; the
    // rest must have been cleared away.
    for (const auto& name : standin::HostileMoreGamesService::gameFileNames())
        EXPECT_EQ(std::filesystem::exists(folder / name), name == "index.xml") << name;  // the new index
    EXPECT_EQ(filesUnder(g.docs.path(), folder), before);
}

TEST(MoreGamesMenu, AHostileIndexIsCutToWhatTheMenuUses) {
    {
        SCOPED_TRACE("long title");
        standin::HostileMoreGamesService service(standin::Attack::LongTitle);
        MenuGame g(service.base());
        auto root = g.menu->init(300, 400, true);
        ASSERT_TRUE(g.runUntilEnded());
        auto texts = textsOf(std::dynamic_pointer_cast<platform::Group>(partsOf(root).rows.at(0)));
        // Title and tag go through the same cutting, so both are measured: at a width of 300 the
        // limit is 0.9 * 199 = 179.1.
        for (std::size_t k = 0; k < 2; ++k) {
            const std::string shown = texts.at(k)->get("text").toString();
            ASSERT_GT(shown.size(), 3u);
            EXPECT_EQ(shown.substr(shown.size() - 3), "...");
            const std::string cut = shown.substr(0, shown.size() - 3);
            texts[k]->set("text", cut);
            EXPECT_LE(texts[k]->width(), 0.9 * (300 - 101));
            // the longest cut that fits: one character more (they are all alike) would not
            texts[k]->set("text", cut + cut.back());
            EXPECT_GT(texts[k]->width(), 0.9 * (300 - 101)) << shown;
        }
    }
    {
        SCOPED_TRACE("many rows");
        standin::HostileMoreGamesService service(standin::Attack::ManyRows);
        MenuGame g(service.base());
        auto root = g.menu->init(300, 400, true);
        ASSERT_TRUE(g.runUntilEnded());
        // The list stops at 100 rows; entries of the index past that are dropped and completion
        // still comes.
        EXPECT_EQ(partsOf(root).rows.size(), 100u);
    }
    {
        SCOPED_TRACE("many large pictures");
        standin::HostileMoreGamesService service(standin::Attack::LargePictures);
        MenuGame g(service.base());
        auto root = g.menu->init(300, 400, true);
        ASSERT_TRUE(g.runUntilEnded(60));  // the pictures past the cap count as failed
        const auto folder = g.docs.path() / "moregames";
        // The cap of 16 MiB, 16777216 bytes, covers everything in the folder together, the saved
        // index included. Rows don't depend on it: all 20 are built, some without an icon.
        EXPECT_LE(bytesUnder(folder), 16u * 1024 * 1024);
        const Parts p = partsOf(root);
        EXPECT_EQ(p.rows.size(), 20u);
        std::size_t icons = 0;
        for (const auto& row : p.rows) icons += hasIcon(std::dynamic_pointer_cast<platform::Group>(row));
        EXPECT_GE(p.banners.size() + icons, 3u);  // what fits in the cap is shown
        EXPECT_LT(p.banners.size() + icons, 30u);
    }
}

TEST(MoreGamesMenu, APictureBombIsRefusedBeforeDecodingAndThePicturesLeaveTheCacheWithTheMenu) {
    standin::HostileMoreGamesService service(standin::Attack::PictureBomb, 8000, 8192);
    MenuGame g(service.base());
    auto root = g.menu->init(300, 400, true);
    ASSERT_TRUE(g.runUntilEnded());
    const Parts p = partsOf(root);
    ASSERT_EQ(p.banners.size(), 1u);  // the bomb is left out, the other banner shows
    EXPECT_FALSE(std::filesystem::exists(g.docs.path() / "moregames" / "bomb.png"));
    const std::string console = g.platform->console().capturedText();
    const auto said = console.find("8192 x 8192 pixels is more than a picture may have");
    EXPECT_NE(said, std::string::npos) << console;
    // Searching on from one character past the first hit shows that the message isn't repeated.
    EXPECT_EQ(console.find("8192 x 8192", said + 1), std::string::npos) << "one line: " << console;

    auto& system = platform::DisplaySystem::of(*g.platform);
    const std::string banner = (g.docs.path() / "moregames" / "b.png").string();
    const auto cached = system.loadImage(banner);
    ASSERT_TRUE(cached);
    // Two loads giving the same object prove that the cache answers for this path. Otherwise the
    // last check, which expects a different object after closing, would hold for any picture.
    EXPECT_EQ(system.loadImage(banner), cached);
    g.menu->kill();
    for (int k = 0; k < 3; ++k) g.platform->run(1);
    // The root has to be gone before the cache is asked, as the pictures are let go together with
    // the menu.
    ASSERT_FALSE(root->parent());
    EXPECT_NE(system.loadImage(banner), cached) << "the closed menu's picture stayed in the image cache";
}

TEST(MoreGamesMenu, ASlowHostHoldsUpOnlyItsOwnPicture) {
    // The headless frame waits 5 s for its downloads, then counts the rest as failed:
    // the banner of the host answering in 8 s fails, the others all arrive.
    standin::HostileMoreGamesService service(standin::Attack::SlowHost);
    MenuGame g(service.base());
    auto root = g.menu->init(300, 400, true);
    // A failed banner counts as answered. If it didn't, the menu would never go on to ask for the
    // icons, and this wait would run out.
    ASSERT_TRUE(g.runUntilEnded());
    const Parts p = partsOf(root);
    EXPECT_EQ(p.banners.size(), 2u);
    ASSERT_EQ(p.rows.size(), 3u);
    for (const auto& row : p.rows) EXPECT_TRUE(hasIcon(std::dynamic_pointer_cast<platform::Group>(row)));
}

TEST(MoreGamesMenu, AnErrorReplyHoldingASecretIsNeitherPrintedNorKept) {
    standin::HostileMoreGamesService service(standin::Attack::SecretError);
    MenuGame g(service.base());
    auto root = g.menu->init(300, 400, true);
    EXPECT_FALSE(g.runUntilEnded(10));
    EXPECT_TRUE(root->children().empty());
    EXPECT_EQ(g.platform->console().capturedText().find("h0st1les3cret"), std::string::npos);
    // Holds both for a folder that was never made and for one holding nothing but empty files.
    EXPECT_EQ(bytesUnder(g.docs.path() / "moregames"), 0u);
}

TEST(MoreGamesMenu, BannersTakeTheIndexOrderWhicheverHostAnswersFirst) {
    // The first banner comes from a host answering 200 ms late, the others at once: the
    // transfers run together, and the replies are still handed back in the order asked.
    standin::HttpServer slow("not found", 404), quick("not found", 404);
    // The three widths differ so that each banner can be told by its size. Placed by arrival, the
    // late one would come last and the list would read 128, 96, 64.
    slow.route("/b1.png", {200, standin::servicePicture(64, 16, 1), 200, "image/png"});
    quick.route("/b2.png", {200, standin::servicePicture(128, 16, 2), 0, "image/png"});
    quick.route("/b3.png", {200, standin::servicePicture(96, 16, 3), 0, "image/png"});
    quick.route("/i.png", {200, standin::servicePicture(45, 45, 4), 0, "image/png"});
    std::string index = "<?xml?><m>";
    for (const std::string& img : {slow.url("/b1.png"), quick.url("/b2.png"), quick.url("/b3.png")})
        index += "<banner><img>" + img + "</img></banner>";
    index += "<games>" + game("A", quick.url("/i.png"), "http://a/") + "</games></m>";
    quick.route("/more-games-menu/", {200, index, 0, "text/xml"});
    // The second run uses a new game against the same servers, to show that the order doesn't hang
    // on the timing of one run.
    for (int run = 0; run < 2; ++run) {
        MenuGame g(quick.url("/"));
        auto root = g.menu->init(300, 400, true);
        ASSERT_TRUE(g.runUntilEnded());
        std::vector<double> widths;
        for (const auto& b : partsOf(root).banners) widths.push_back(b->width());
        EXPECT_EQ(widths, (std::vector<double>{64, 128, 96})) << "run " << run;
    }
}
