#include "view/ShatteredPieces.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "view/PanelFixture.hpp"

namespace kovira::view {
namespace {

using controller::LightPanel;

// The piece offsets at the reference size, pieces 1 to 44.
const double kOffsets[44][2] = {
    {-58, 2.5},     {-55, 8.5},     {-53, 0.25},     {-49.15, 7.15}, {-49.25, -3.5},  {-43.25, 6.25},
    {-42.5, -1.25}, {-36.25, 4.25}, {-37.25, -7.25}, {-37, -2},      {-29.75, -0.85}, {-27, -7.35},
    {-26, -2.7},    {-21, 2.5},     {-21.5, -4.3},   {-14.25, -9.1}, {-13.4, -3.4},   {-10.95, -1.85},
    {-4.45, -9.35}, {-2.1, -4.25},  {-0.15, 0.65},   {1.25, -10.9},  {4.3, -8.1},     {7, -2.25},
    {11.25, -9.15}, {14.75, -2.25}, {17.85, -8.15},  {26, -8.75},    {23.75, -4.5},   {21.65, 1.35},
    {35.6, -7.8},   {35, -2.85},    {32.5, -1.1},    {33, 4.8},      {42.85, -2.85},  {41.5, 5},
    {48, -0.85},    {51, 2.5},      {57.75, 0.2},    {54.2, 6.5},    {51.15, 9.15},   {59.5, 1.25},
    {58, 6.25},     {55.5, 10}};

struct ShatteredPiecesTest : test::PanelFixture {
    ShatteredPieces& pieces() {
        return *rt.require("com.kovira.view.ShatteredPieces").object<ShatteredPieces>();
    }

    /// A ring panel of a colour, damaged and given the frames to shatter.
    std::shared_ptr<LightPanel> shattered(const char* colorName, bool fadeOut = false, int panel = 3) {
        auto p = ringPanel(panel);
        p->setPanelColor(color(colorName));
        // With no place given for the hit, the shatter is centred on the panel.
        p->damage({std::nullopt, std::nullopt, 0, 0, fadeOut});
        // These two frames count as time since the hit, so tests with exact frame totals must
        // subtract them.
        frames(2);
        return p;
    }
    // The factor that spreads the piece offsets and divides the outlines. A screen height of 360
    // gives k = 1 and f = 132 / 128 = 1.03125; just below that height the divisor becomes 146 and
    // f drops to about 0.904.
    double f() const {
        const double k = (metric("screenHeight") * 0.5 - 22) / 158;
        return 132.0 / ((k < 1 ? 146 : 128) * k);
    }
    void replay() { t.dispatcher().send(t.event("GAME", "replay")); }
    // STAGE comes with the stage plug-in; its record carries the group's event name
    void sceneChange() { t.dispatcher().send(Table::record({{"name", "stageEvent"}, {"phase", "change"}})); }
};

TEST_F(ShatteredPiecesTest, ReadsTheSharedShardOutlines) {
    const auto& outlines = pieces().outlines();
    ASSERT_EQ(outlines.size(), 44u);
    for (std::size_t i = 0; i < 44; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_DOUBLE_EQ(outlines[i].offsetX, kOffsets[i][0]);
        EXPECT_DOUBLE_EQ(outlines[i].offsetY, kOffsets[i][1]);
        // convex polygons of 3 to 5 vertices (the body needs convexity)
        const auto& pts = outlines[i].points;
        ASSERT_GE(pts.size(), 3u);
        ASSERT_LE(pts.size(), 5u);
        int sign = 0;
        for (std::size_t v = 0; v < pts.size(); ++v) {
            const auto& a = pts[v];
            const auto& b = pts[(v + 1) % pts.size()];
            const auto& c = pts[(v + 2) % pts.size()];
            const double cross =
                (b.first - a.first) * (c.second - b.second) - (b.second - a.second) * (c.first - b.first);
            ASSERT_NE(cross, 0);
            if (!sign) sign = cross > 0 ? 1 : -1;
            EXPECT_EQ(cross > 0 ? 1 : -1, sign) << "not convex at vertex " << v + 1;
        }
    }
    // the three fixed outlines
    const std::vector<std::pair<double, double>> first[3] = {
        {{-12.5, -10.5}, {-4.5, -12.5}, {10.5, -2.5}, {12.5, 5.5}, {-1.5, 14.5}},
        {{11.5, 6}, {-4.5, 12}, {-11.5, -5}, {5.5, -12}},
        {{3.5, -14.5}, {19.5, 8.5}, {-1.5, 14.5}, {-18.5, -6.5}},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(outlines[i].points.size(), first[i].size());
        for (std::size_t v = 0; v < first[i].size(); ++v) {
            EXPECT_DOUBLE_EQ(outlines[i].points[v].first, first[i][v].first);
            EXPECT_DOUBLE_EQ(outlines[i].points[v].second, first[i][v].second);
        }
    }
}

TEST_F(ShatteredPiecesTest, CoversThePanelWithFortyFourPieces) {
    auto panel = ringPanel(3);
    panel->setPanelColor(color("orange"));
    // Counted once the panel exists, so that the difference after the hit is the pieces alone.
    const std::size_t bodies = rt.platform().physics().bodyCount();
    panel->damage({12, -30, 0, 0, false});
    frames(2);
    ASSERT_TRUE(pieces().exists());
    const auto& group = pieces().group();
    EXPECT_EQ(group->parent(), scene) << "on top of the panel's scene";
    EXPECT_EQ(scene->child(scene->numChildren()), group);
    // The hit place is relative to the ring group, but the shatter hangs in the scene, so the
    // ring's position, the screen centre, is added.
    EXPECT_DOUBLE_EQ(group->x, metric("centerX") + 12);
    EXPECT_DOUBLE_EQ(group->y, metric("centerY") - 30);
    EXPECT_DOUBLE_EQ(group->xScale, panel->xScale);
    // Both axes take the panel's xScale, which keeps the pieces in proportion.
    EXPECT_DOUBLE_EQ(group->yScale, panel->xScale);
    EXPECT_DOUBLE_EQ(group->rotation, panel->rotation);
    ASSERT_EQ(pieces().pieces().size(), 44u);
    EXPECT_EQ(rt.platform().physics().bodyCount(), bodies + 44);

    // the pieces start spread by f around the strip's centre
    const auto& all = pieces().pieces();
    // Measuring from piece 1 cancels the strip's centre, leaving only the spacing. Piece 2, for
    // example, must start 3 * f to the right of piece 1 and 6 * f below it.
    for (std::size_t i = 1; i < 44; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_NEAR(all[i].startX - all[0].startX, (kOffsets[i][0] - kOffsets[0][0]) * f(), 1e-9);
        EXPECT_NEAR(all[i].startY - all[0].startY, (kOffsets[i][1] - kOffsets[0][1]) * f(), 1e-9);
    }
    for (const auto& piece : all) {
        EXPECT_EQ(piece.group->numChildren(), 3u);
        // Child order is drawing order: the colour lies over the black shape and the highlight
        // over both.
        EXPECT_EQ(piece.group->child(1), piece.black);
        EXPECT_EQ(piece.group->child(2), piece.color);
        EXPECT_EQ(piece.group->child(3), piece.highlight);
        EXPECT_EQ(piece.color->fill, (platform::Color{1, 0.59f, 0.12f, 1}));
        EXPECT_TRUE(piece.color->isVisible);
        EXPECT_EQ(piece.body->type(), platform::physics::BodyType::Dynamic);
        // Damping this strong stops any spin, which is what keeps the pieces upright in flight.
        EXPECT_DOUBLE_EQ(piece.body->angularDamping(), 999999);
    }
    // density 5 over the outline divided by f: piece 2's quadrilateral, in square metres
    const auto& q = pieces().outlines()[1].points;
    // Shoelace formula: the cross products of neighbouring vertices add up to twice the area. Here
    // they sum to 662, so the area is 331 square units, or about 0.368 square metres at 30 units a
    // metre, before the division by f squared.
    double area = 0;
    for (std::size_t v = 0; v < q.size(); ++v)
        area += q[v].first * q[(v + 1) % q.size()].second - q[(v + 1) % q.size()].first * q[v].second;
    area = std::abs(area) / 2 / (f() * f()) / (30.0 * 30.0);
    EXPECT_NEAR(all[1].body->mass(), 5 * area, 5 * area * 1e-3);

    // the shatter is centred on the panel when the hit gives no place
    pieces().clean();
    auto other = ringPanel(6);
    other->damage({});
    frames(2);
    ASSERT_TRUE(pieces().exists());
    EXPECT_DOUBLE_EQ(pieces().group()->x, metric("centerX") + other->x);
    EXPECT_DOUBLE_EQ(pieces().group()->y, metric("centerY") + other->y);
}

TEST_F(ShatteredPiecesTest, PiecesFlyApartWithoutTurning) {
    shattered("red");
    auto meanDistance = [&] {
        double sum = 0;
        for (const auto& p : pieces().pieces())
            sum += std::hypot(p.group->x - p.startX, p.group->y - p.startY);
        return sum / 44;
    };
    frames(5);
    const double early = meanDistance();
    frames(10);
    const double later = meanDistance();
    // the overlapping bodies burst apart at once, then the pieces drift on
    EXPECT_GT(early, 20);
    EXPECT_GT(later, early + 2);
    int left = 0, right = 0, up = 0, down = 0;
    for (const auto& p : pieces().pieces()) {
        EXPECT_NEAR(p.group->rotation, 0, 0.5);
        (p.group->x < p.startX ? left : right)++;
        (p.group->y < p.startY ? up : down)++;
    }
    EXPECT_GT(left, 5);
    EXPECT_GT(right, 5);
    EXPECT_GT(up, 5);
    EXPECT_GT(down, 5);
}

TEST_F(ShatteredPiecesTest, PiecesNeverTouchPanelsOrDiscs) {
    // a disc-like body (category 1, colliding with 2) sitting in the middle of the
    // shattered group hears nothing of the pieces flying through it
    shattered("blue");
    auto probe = sys.newCircle(0, 0, 60, pieces().group());
    platform::physics::FixtureDef f;
    f.radius = 60;
    f.categoryBits = 1;
    f.maskBits = 2;
    // A sensor would report an overlap without pushing the pieces, so the probe does not disturb
    // what it watches.
    f.isSensor = true;
    rt.platform().physics().addBody(probe, platform::physics::BodyType::Dynamic, {f});
    int contacts = 0;
    probe->addEventListener("collision", [&](const TableRef&) { return ++contacts, true; });
    frames(10);
    EXPECT_EQ(contacts, 0);
}

TEST_F(ShatteredPiecesTest, FadesTheColourAndWithFadeOutThePieces) {
    // The frames field is the total since the hit. Colour alpha falls by 0.01 a frame and stops at
    // 0.1, so 45 frames leave 0.55. With fadeOut the pieces then lose 0.05 a frame down to 0.1,
    // which takes 18 more frames: both fades are over after about 108, before the 115 checked
    // here. Black has no colour to fade, so its pieces start on their own fade at once.
    struct Case {
        const char* color;
        bool fadeOut;
        int frames;
        double colorAlpha, pieceAlpha;
        bool stillFading;
    };
    const Case cases[] = {
        {"green", false, 45, 0.55, 1, true},   // on its way
        {"green", false, 95, 0.1, 1, false},   // colour gone after 90 frames, pieces stay
        {"green", true, 100, 0.1, 0.6, true},  // then the pieces fade, 0.05 a frame
        {"green", true, 115, 0.1, 0.1, false},
        {"black", false, 3, 0, 1, false},  // nothing to fade: stops at once
        {"black", true, 10, 0, 0.55, true},
        {"black", true, 25, 0, 0.1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.color) + (c.fadeOut ? " fadeOut " : " ") + std::to_string(c.frames));
        shattered(c.color, c.fadeOut);
        frames(c.frames - 2);
        EXPECT_EQ(pieces().fading(), c.stillFading);
        for (const auto& p : pieces().pieces()) {
            // Each tolerance is just over one step of its fade, so being a single frame early or
            // late still passes.
            EXPECT_NEAR(p.color->alpha, c.colorAlpha, 0.011);
            EXPECT_NEAR(p.group->alpha, c.pieceAlpha, 0.051);
            // Comparing with a std::string compares the text; two char pointers would be compared
            // by address.
            if (c.color == std::string("black")) {
                EXPECT_FALSE(p.color->isVisible);
                EXPECT_DOUBLE_EQ(p.highlight->alpha, 0.5);
            } else {
                EXPECT_DOUBLE_EQ(p.highlight->alpha, p.color->alpha / 2);
            }
        }
        // The cases share one runtime, so each must clear its shatter before the next can make
        // one. In the cases that are still fading, this also shows that clean() stops the fade
        // loop.
        pieces().clean();
        EXPECT_EQ(loop().state(ShatteredPieces::kFadeLoop)->listeners, 0u);
    }
}

TEST_F(ShatteredPiecesTest, OnlyOneShatteredPanelAtATime) {
    auto first = shattered("red");
    // Holding the group keeps it available after clean(), so that its removal can be checked.
    const auto group = pieces().group();
    auto second = ringPanel(7);
    second->damage({});
    frames(2);
    EXPECT_EQ(pieces().group(), group) << "the second panel simply vanishes";
    EXPECT_FALSE(second->isVisible);
    EXPECT_EQ(scene->numChildren(), 2u);  // the ring and one shattered panel

    pieces().clean();
    EXPECT_FALSE(pieces().exists());
    EXPECT_TRUE(group->removed());
    auto third = ringPanel(8);
    third->damage({});
    frames(2);
    EXPECT_TRUE(pieces().exists()) << "a new shatter once the last is gone";
}

TEST_F(ShatteredPiecesTest, AReplayReassemblesThePiecesWhileTheyStillFade) {
    shattered("purple");
    // These counts are taken while the shatter exists, so they include its own listeners and its
    // 44 bodies. That is why the checks below expect one listener and 44 bodies fewer.
    const std::size_t gameListeners = t.dispatcher().listenerCount("gameEvent");
    const std::size_t stageListeners = t.dispatcher().listenerCount("stageEvent");
    const std::size_t bodies = rt.platform().physics().bodyCount();
    frames(16);  // 300 ms after the hit
    std::vector<std::pair<double, double>> before;
    for (const auto& p : pieces().pieces()) before.emplace_back(p.group->x - p.startX, p.group->y - p.startY);
    // 18 frames after the hit the colour is at about 0.82.
    const double alphaBefore = pieces().pieces()[0].color->alpha;
    ASSERT_LT(alphaBefore, 0.9);

    replay();
    EXPECT_TRUE(pieces().reassembling());
    EXPECT_EQ(t.dispatcher().listenerCount("gameEvent"), gameListeners - 1) << "GAME is let go at once";
    // Had it restarted anything, the offsets after one frame would not be exactly two thirds of
    // those recorded.
    replay();  // a second replay changes nothing
    frames(1);
    const auto& all = pieces().pieces();
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_FALSE(all[i].body->isActive());
        // Each step keeps two thirds of the distance to the start: a piece 30 units away is 20
        // away after one step and about 13.3 after two.
        EXPECT_NEAR(all[i].group->x - all[i].startX, before[i].first * 2 / 3, 1e-3);  // the body keeps floats
        EXPECT_NEAR(all[i].group->y - all[i].startY, before[i].second * 2 / 3, 1e-3);
    }
    EXPECT_TRUE(pieces().fading()) << "the fade goes on until the clean-up";
    // Alpha rises although the fade is still running, so the reassembly must add more in a frame
    // than the fade takes away.
    EXPECT_GT(all[0].color->alpha, alphaBefore);
    EXPECT_DOUBLE_EQ(all[0].highlight->alpha, all[0].color->alpha / 2);

    frames(12);
    ASSERT_TRUE(pieces().exists()) << "13 steps so far";
    const auto group = pieces().group();
    const double left = std::hypot(all[0].group->x - all[0].startX, all[0].group->y - all[0].startY);
    // After 13 steps (2/3)^13, about 0.005, of the distance is left, which is under the one
    // percent allowed. The fourteenth step then removes the group.
    EXPECT_LT(left, std::hypot(before[0].first, before[0].second) * 0.01);
    frames(1);
    EXPECT_FALSE(pieces().exists());
    EXPECT_TRUE(group->removed());
    EXPECT_FALSE(pieces().fading());
    EXPECT_EQ(loop().state(ShatteredPieces::kFadeLoop)->listeners, 0u);
    EXPECT_EQ(loop().state(ShatteredPieces::kReassemblyLoop)->listeners, 0u);
    EXPECT_EQ(t.dispatcher().listenerCount("stageEvent"), stageListeners - 1);
    frames(1);
    EXPECT_EQ(rt.platform().physics().bodyCount(), bodies - 44);
}

TEST_F(ShatteredPiecesTest, ASceneChangeCleansUpAtOnce) {
    shattered("yellow");
    const auto group = pieces().group();
    const std::size_t gameListeners = t.dispatcher().listenerCount("gameEvent");
    const std::size_t stageListeners = t.dispatcher().listenerCount("stageEvent");
    sceneChange();
    EXPECT_FALSE(pieces().exists());
    EXPECT_TRUE(group->removed());
    EXPECT_EQ(t.dispatcher().listenerCount("gameEvent"), gameListeners - 1);
    EXPECT_EQ(t.dispatcher().listenerCount("stageEvent"), stageListeners - 1);
    // The listeners are gone, so this replay must not start a reassembly of pieces that no longer
    // exist.
    replay();
    frames(3);
    // The loop may never have been created in this test, so exists() is asked before state() is
    // read.
    EXPECT_FALSE(loop().exists(ShatteredPieces::kReassemblyLoop) &&
                 loop().state(ShatteredPieces::kReassemblyLoop)->listeners > 0);
}

TEST_F(ShatteredPiecesTest, BuildsFromAnOptionsRecord) {
    auto panel = ringPanel(1);
    panel->setPanelColor(color("red"));
    Value make = rt.require("com.kovira.view.ShatteredPieces").get("new");
    make.call({Value(Table::record({{"panel", Value(panel)}, {"x", 5.0}, {"fadeOut", true}}))});
    ASSERT_TRUE(pieces().exists());
    EXPECT_DOUBLE_EQ(pieces().group()->x, metric("centerX") + 5);
    EXPECT_DOUBLE_EQ(pieces().group()->y, metric("centerY") + panel->y);
    pieces().clean();
    EXPECT_THROW(make.call({Value(Table::make())}), std::invalid_argument) << "no panel";
    auto plain = std::make_shared<platform::Group>();
    EXPECT_THROW(
        make.call({Value(Table::record({{"panel", Value(std::static_pointer_cast<Object>(plain))}}))}),
        std::invalid_argument)
        << "a group that is no light panel";
    EXPECT_FALSE(pieces().exists());
}

// Uses no fixture, because each text needs a runtime whose resource folder holds that file.
TEST(ShatteredPiecesFile, AnUnusableShardFileIsReported) {
    const char* files[] = {
        R"({"outlineUnit": 0.25})",
        R"({"outlineUnit": 0.25, "pieces": [{"offset": [0, 0], "outline": [0, 0, 1, 0, 0, 1]}]})",
        R"({"pieces": []})",
        "not json",
    };
    for (const char* text : files) {
        SCOPED_TRACE(text);
        test::TempDir res;
        std::filesystem::create_directories(res.path() / "model");
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the runtime starts.
        std::ofstream(res.path() / "model" / "shards.json") << text;
        auto platform = platform::makeHeadlessPlatform();
        platform->console().capture();
        core::Runtime rt(*platform, app::gameModules(), {res.path(), res.path(), res.path()});
        rt.registry().load();
        auto module = rt.require("com.kovira.view.ShatteredPieces").object<ShatteredPieces>();
        // Loading the module must still succeed with a bad file; the error appears only when the
        // outlines are asked for.
        EXPECT_THROW(module->outlines(), std::runtime_error);
    }
}

}  // namespace
}  // namespace kovira::view
