/*
 * Exercises colour normalising and the factories that build rectangles, images, texts, groups and
 * paragraphs, reading the results back as bounds, stored fields or tree order. Apart from the pure
 * colour conversions, each test starts its own DisplayRuntime, so nothing carries over between
 * them. Objects come from d.display. The last two tests also load a plugin or start physics first,
 * because translation and collisions depend on that state being ready.
 */
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include "core/Data.hpp"
#include "display/Colors.hpp"
#include "display/DisplaySupport.hpp"
#include "platform/physics/World.hpp"
#include "plugin/Localizer/Localizer.hpp"

using namespace kovira;
using namespace kovira::display;
using kovira::test::DisplayRuntime;

namespace {
void expectColor(const platform::Color& c, float r, float g, float b, float a) {
    EXPECT_NEAR(c.r, r, 0.003);
    EXPECT_NEAR(c.g, g, 0.003);
    EXPECT_NEAR(c.b, b, 0.003);
    EXPECT_NEAR(c.a, a, 0.003);
}
}  // namespace

TEST(Colors, BothRangesAndHexTexts) {
    expectColor(normalizeColor({180, 180, 180}), 0.706f, 0.706f, 0.706f, 1);
    expectColor(normalizeColor({0.706, 0.706, 0.706}), 0.706f, 0.706f, 0.706f, 1);
    // Hash signs are dropped wherever they stand and three digits are doubled, so "##f8#0" becomes
    // f80, then ff8800. The middle channel is 0x88 = 136, and 136/255 = 0.533.
    for (const char* hex : {"#FF8800", "ff8800", "#F80", "##f8#0"})
        expectColor(normalizeColor(Args{hex}), 1, 0.533f, 0, 1);
    // Alpha follows the range of the other channels: 128 is divided by 255 here, while 0.5 beside
    // a red of 1 is kept as it is.
    expectColor(normalizeColor({255, 0, 0, 128}), 1, 0, 0, 0.502f);
    expectColor(normalizeColor({1, 0, 0, 0.5}), 1, 0, 0, 0.5f);
    // A red of 0 counts as the 0 to 1 range, so 128 and 255 come through undivided.
    expectColor(normalizeColor({0, 128, 255}), 0, 128, 255, 1);  // the range is red's alone
    for (const char* bad : {"#ff88", "zzzzzz", "#12345g", ""})
        EXPECT_THROW(normalizeColor(Args{bad}), ColorError) << bad;
    EXPECT_THROW(normalizeColor({1, "x", 0}), ColorError);
}

TEST(Colors, FillAndStrokeMemory) {
    DisplayRuntime d;
    auto rect = std::static_pointer_cast<platform::DisplayObject>(d.display->newRect({0, 0, 10, 10}));
    // The getter reports the colour that was set, not the one being drawn, so it is nil until the
    // first set.
    EXPECT_TRUE(getFillColor(*rect).isNil());
    setFillColor(*rect, {180, 180, 180});
    auto fill = getFillColor(*rect).asTable();
    // Three components went in; the stored fill gains an alpha of 1 as its fourth.
    ASSERT_EQ(fill->length(), 4u);
    EXPECT_NEAR(fill->at(1).asNumber(), 0.706, 0.001);
    EXPECT_EQ(fill->at(4), Value(1.0f));
    // A stroke keeps no alpha: the 0.2 is dropped from the stored table and the drawn stroke stays
    // opaque.
    setStrokeColor(*rect, {1, 0, 0, 0.2});
    EXPECT_EQ(getStrokeColor(*rect).asTable()->length(), 3u);
    EXPECT_FLOAT_EQ(rect->stroke.a, 1);
}

TEST(Display, RectanglesAnchorAndTakeAParentFirstOrLast) {
    DisplayRuntime d;
    auto centred = d.display->newRect({10, 20, 100, 50});
    // Without anchors the position is the centre: x 10 with width 100 spans -40 to 60.
    auto b = centred->contentBounds();
    EXPECT_DOUBLE_EQ((b.xMin + b.xMax) / 2, 10);
    EXPECT_DOUBLE_EQ((b.yMin + b.yMax) / 2, 20);
    auto cornered = d.display->newRect({10, 20, 100, 50, 0, 0});
    EXPECT_DOUBLE_EQ(cornered->contentBounds().xMin, 10);
    EXPECT_DOUBLE_EQ(cornered->contentBounds().yMin, 20);

    auto group = d.display->newGroup();
    // The parent may lead the arguments or follow the anchors. In the trailing form both anchors
    // are written out before it.
    auto first = d.display->newRect({Value(group), 0, 0, 5, 5});
    auto last = d.display->newRect({0, 0, 5, 5, 0.5, 0.5, Value(group)});
    EXPECT_EQ(first->parent(), group);
    EXPECT_EQ(last->parent(), group);
    EXPECT_EQ(group->numChildren(), 2u);
    EXPECT_TRUE(first->get("fader").isTable());  // injected
}

TEST(Display, ImageRectsTakeTheirSizeOrTheFullScreenDefault) {
    DisplayRuntime d;
    // The picture is 8 by 8, unlike either size expected below, so a result taken from the file's
    // own size would be noticed.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_EQ(IMG_SavePNG(s, (d.t.docs.path() / "dots.png").c_str()), 0);
    SDL_FreeSurface(s);
    auto sized = d.display->newImageRect({"dots.png", Display::documentsDirectory(), 64, 64, 0, 0});
    ASSERT_TRUE(sized);
    EXPECT_DOUBLE_EQ(sized->contentBounds().xMin, 0);
    EXPECT_DOUBLE_EQ(sized->contentBounds().yMin, 0);
    EXPECT_DOUBLE_EQ(sized->width(), 64);
    // With no size given, the picture's own 8 by 8 is ignored in favour of 380 by 570.
    auto full = d.display->newImageRect({"dots.png", Display::documentsDirectory()});
    ASSERT_TRUE(full);
    EXPECT_DOUBLE_EQ(full->width(), 380);
    EXPECT_DOUBLE_EQ(full->height(), 570);
}

TEST(Display, TextsWithAFontRecordAndTrailingAnchors) {
    DisplayRuntime d;
    auto chalet = Table::record({{"name", "Chalet-LondonNineteenSeventy"}, {"xOffset", 0}, {"yOffset", 0}});
    // After the font and size come the anchors. 0.5 and 1 centre the text on x 0 and rest its
    // bottom edge on y 0, whatever width the font measures.
    auto text =
        std::dynamic_pointer_cast<platform::Text>(d.display->newText({"PLAY", 0, 0, chalet, 32, 0.5, 1}));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->font(), "Chalet-LondonNineteenSeventy");
    EXPECT_EQ(text->fontSize(), 32);
    auto b = text->contentBounds();
    EXPECT_NEAR((b.xMin + b.xMax) / 2, 0, 1e-9);
    EXPECT_NEAR(b.yMax, 0, 1e-9);

    // Numbers in fourth and fifth place are the box size, which moves the font and its size two
    // places along. A nil font is accepted there.
    auto boxed = std::dynamic_pointer_cast<platform::Text>(
        d.display->newText({"wrapped words", 5, 6, 100, 0, Value(), 14}));
    ASSERT_TRUE(boxed);
    EXPECT_DOUBLE_EQ(boxed->boxWidth(), 100);
    // A single record replaces the positional arguments; ax in it ends up as anchorX.
    auto options = std::dynamic_pointer_cast<platform::Text>(
        d.display->newText({Table::record({{"text", "opt"}, {"x", 3}, {"fontSize", 20}, {"ax", 0}})}));
    ASSERT_TRUE(options);
    EXPECT_DOUBLE_EQ(options->anchorX, 0);
    EXPECT_DOUBLE_EQ(options->x, 3);
}

TEST(Display, GroupInsertOrderAndTolerantRemoval) {
    DisplayRuntime d;
    auto a = d.display->newRect({0, 0, 1, 1});
    auto b = d.display->newRect({0, 0, 1, 1});
    auto group = d.display->newGroup({a, b});
    EXPECT_EQ(group->child(1), a);
    auto c = d.display->newRect({0, 0, 1, 1});
    // A leading number is a 1-based position: c takes place 1 and pushes a and b to 2 and 3.
    // Without a number, as below, the objects are appended in the order given.
    Display::insert(group, {1, Value(c)});
    EXPECT_EQ(group->child(1), c);
    auto e1 = d.display->newRect({0, 0, 1, 1});
    auto e2 = d.display->newRect({0, 0, 1, 1});
    Display::insert(group, {Value(e1), Value(e2)});
    EXPECT_EQ(group->child(4), e1);
    EXPECT_EQ(group->child(5), e2);

    // A repeated object and a nil are skipped without stopping the rest, so b is still removed and
    // 5 children become 3.
    EXPECT_NO_THROW(d.display->remove({Value(a), Value(a), Value(), Value(b)}));
    EXPECT_TRUE(a->removed());
    EXPECT_EQ(group->numChildren(), 3u);
    d.display->remove({Value(group), Value(c)});  // c went with its group
    EXPECT_TRUE(c->removed());
}

TEST(Display, ParagraphsWrapByCharactersAndRelayOut) {
    DisplayRuntime d;
    auto p = d.display->newParagraph("one two three four", 10);
    // The space after a line's last word does not count towards the limit. "three four" is exactly
    // 10 characters and fits, while "one two " plus "three" would be 13 and breaks.
    EXPECT_EQ(p->lineTexts(), (std::vector<std::string>{"one two ", "three four "}));
    ASSERT_EQ(p->numChildren(), 2u);
    // Line n sits at n times the font size: 12 and 24 here, and 40 for the second line at size 20
    // below.
    EXPECT_DOUBLE_EQ(p->child(1)->y, 12);
    EXPECT_DOUBLE_EQ(p->child(2)->y, 24);
    EXPECT_DOUBLE_EQ(p->child(1)->anchorX, 0);
    EXPECT_EQ(p->get("fontSize"), Value(12));
    // Setting the text lays the paragraph out again and drops the surplus line objects.
    p->set("text", "a b c");
    EXPECT_EQ(p->numChildren(), 1u);
    // The text holds a backslash followed by an n, not a newline character. That pair forces the
    // break, and the blanks around it add no extra words.
    auto centred =
        d.display->newParagraph("x \\n y", 40, Value(Table::record({{"fontSize", 20}, {"align", "center"}})));
    EXPECT_EQ(centred->lineTexts(), (std::vector<std::string>{"x ", "y "}));
    EXPECT_DOUBLE_EQ(centred->child(2)->y, 40);
    EXPECT_DOUBLE_EQ(centred->child(1)->anchorX, 0.5);
    EXPECT_TRUE(centred->get("color").isTable());  // black was chosen and written back
    // A word longer than the limit is not split. The break comes before it even on a line with
    // nothing in it, which leaves an empty first line.
    auto longFirst = d.display->newParagraph("extraordinary", 5);
    EXPECT_EQ(longFirst->lineTexts(), (std::vector<std::string>{"", "extraordinary "}));
}

TEST(Display, TextsAreTranslatedOnceTheLocalizerIsLoaded) {
    DisplayRuntime d;
    auto& rt = d.t.rt();
    rt.globals()->set("Defaults", Table::record({{"language", "en"}}));
    rt.registry().plugin("Localizer", Value(Table::record({{"model", "model/translations"}})));
    // The language is set before any text is made, so the texts are German from the moment they
    // are created.
    rt.module<core::Data>("Data")->set("language", "de");
    auto text = std::dynamic_pointer_cast<platform::Text>(d.display->newText({"MENU", 0, 0, Value(), 20}));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), "MENÜ");
    // The untranslated text is kept beside the shown one, so a later change of language can start
    // from it.
    EXPECT_EQ(text->get("originalTranslation"), Value("MENU"));

    auto paragraph = d.display->newParagraph("TRY AGAIN", 40, Value(Table::record({{"fontSize", 14}})));
    auto german = rt.lookup("Localizer").object<plugin::Localizer>()->lookup(Value("TRY AGAIN")).asText();
    // Guards the next check: if the lookup merely gave back its key, an untranslated paragraph
    // would pass too.
    EXPECT_NE(german, "TRY AGAIN");
    EXPECT_EQ(paragraph->get("text"), Value(german));
    EXPECT_EQ(paragraph->get("originalTranslation"), Value("TRY AGAIN"));
    // Texts that already exist follow a change of language without being set again.
    rt.lookup("Localizer").object<plugin::Localizer>()->translate(Value("en"));
    EXPECT_EQ(paragraph->get("text"), Value("TRY AGAIN"));
    EXPECT_EQ(text->text(), "MENU");
}

TEST(Display, CollisionsReachTheObjectsListenersAndRemovedObjectsLoseTheirBodies) {
    DisplayRuntime d;
    auto& physics = d.t.platform->physics();
    physics.start();
    // The wall's lower edge is at y -90 and the ball's top at -10. With y growing downwards, the
    // negative velocity below carries the ball up across those 80 units.
    auto wall = d.display->newRect({0, -100, 200, 20});
    auto ball = d.display->newCircle({0, 0, 10});
    platform::physics::FixtureDef box;
    box.boxWidth = 200;
    box.boxHeight = 20;
    physics.addBody(wall, platform::physics::BodyType::Static, {box});
    platform::physics::FixtureDef round;
    round.radius = 10;
    physics.addBody(ball, platform::physics::BodyType::Dynamic, {round})->setLinearVelocity(0, -600);
    std::vector<std::string> heard;
    ball->addEventListener("collision", [&](const TableRef& e) {
        heard.push_back(e->get("phase").asText());
        return true;
    });
    d.runFor(300);
    // Stops the test here when nothing was heard, since front() on an empty vector is undefined.
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front(), "began");
    ball->removeSelf();
    // The body is looked for after a further short run. The local pointer keeps the removed object
    // alive, so it can still be used as the key.
    d.runFor(20);
    EXPECT_FALSE(physics.bodyOf(*ball));
}
