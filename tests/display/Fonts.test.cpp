// Fonts and bitmap text: font records per platform, the bitmap font in _C and the
// constructor it defines, glyph choice, layout with kerning, baseline drops, blanks,
// tinting, the façade, and a headless picture of a time text (build/fonts_time.png).

#include "display/Fonts.hpp"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "app/Startup.hpp"
#include "core/Constants.hpp"
#include "core/Data.hpp"
#include "display/Atlas.hpp"
#include "display/BitmapText.hpp"
#include "display/Colors.hpp"
#include "display/Display.hpp"
#include "plugin/Localizer/Localizer.hpp"
#include "plugin/Localizer/TranslatedBitmapText.hpp"
#include "support/TestRuntime.hpp"

using namespace kovira;
using display::BitmapText;
using display::Fonts;

namespace {

// Starts from the desktop profile and changes only the name and pixel size, so a test can pose as
// another platform while running on the same backend.
platform::DeviceProfile device(const std::string& platformName = "linux", int w = 640, int h = 960) {
    platform::DeviceProfile d = platform::desktopProfile();
    d.platformName = platformName;
    d.pixelWidth = w;
    d.pixelHeight = h;
    return d;
}

// The display framework and the fonts on a device at content scale 0.5, the bitmap
// font "chaletBitmap" (kerning 1) from the built global sheet.
struct FontWorld {
    explicit FontWorld(platform::DeviceProfile d = device(), bool withBitmap = true) : t(std::move(d)) {
        t.loaded();
        t.rt().registry().extend(std::vector<Value>{"display", "Print", "Fonts"});
        fonts = t.rt().module<Fonts>("Fonts");
        if (withBitmap) fonts->bitmap("img/spritesGlobal", "chaletBitmap", 1);
    }
    TableRef font() { return t.rt().constant("chaletBitmap").table(); }
    std::shared_ptr<BitmapText> text(const Value& text, Value size = Value(), Value ax = Value(),
                                     Value ay = Value()) {
        return fonts->newBitmapText(Table::record(
            {{"text", text}, {"font", font()}, {"fontSize", size}, {"anchorX", ax}, {"anchorY", ay}}));
    }
    std::shared_ptr<display::AtlasAccessor> sheet() {
        return font()->get("sheet").object<display::AtlasAccessor>();
    }
    // The region a frame name has in the sheet.
    const platform::SheetFrame& frame(const std::string& name) {
        return *sheet()->get()->frame(static_cast<std::size_t>(sheet()->frames()->get(name).asNumber()));
    }
    std::vector<std::shared_ptr<platform::Image>> glyphs(const BitmapText& b) {
        std::vector<std::shared_ptr<platform::Image>> out;
        for (const auto& c : b.glyphs()->children())
            out.push_back(std::dynamic_pointer_cast<platform::Image>(c));
        return out;
    }
    test::TestRuntime t;
    std::shared_ptr<Fonts> fonts;
};

// Glyph units: frames are drawn at @2, shown at adjustedScale 0.5.
double widthOf(const platform::SheetFrame& f) { return f.sourceWidth.value_or(f.width) * 0.5; }

}  // namespace

TEST(Fonts, InitKeepsOffsetsOnIosOnly) {
    struct Case {
        const char* platform;
        Value x, y;
        double wantX, wantY;
    } cases[] = {{"android", 2, 3, 0, 0},
                 {"iphone os", Value(), Value(), 0, 0},
                 {"iphone os", 2, 3, 2, 3},
                 {"linux", 2, 3, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.platform);
        FontWorld w(device(c.platform), false);
        Value init = Value(w.fonts).get("init");
        Args args{Value("Chalet-LondonNineteenSeventy"), Value("chalet")};
        if (!c.x.isNil()) args.insert(args.end(), {c.x, c.y});
        init.call(args);
        Value record = w.t.rt().lookup("chalet");
        EXPECT_EQ(record.get("name"), Value("Chalet-LondonNineteenSeventy"));
        EXPECT_EQ(record.get("xOffset"), Value(c.wantX));
        EXPECT_EQ(record.get("yOffset"), Value(c.wantY));
        // A later definition replaces the global.
        w.fonts->init("Other", "chalet");
        EXPECT_EQ(w.t.rt().lookup("chalet").get("name"), Value("Other"));
    }
}

// Starts without the bitmap font to show what the first call to bitmap adds: a constant record and
// the newBitmapText constructor on Display. Later calls add further records but leave the
// constructor alone, so code that already holds it keeps working.
TEST(Fonts, BitmapStoresTheFontInConstantsAndDefinesTheConstructorOnce) {
    FontWorld w(device(), false);
    auto display = w.t.rt().module<display::Display>("Display");
    // The constructor must be absent first, or the check after the call would prove nothing.
    EXPECT_TRUE(display->get("newBitmapText").isNil());
    w.fonts->bitmap("img/spritesGlobal", "chaletBitmap", 1);
    Value record = w.t.rt().constant("chaletBitmap");
    EXPECT_EQ(record.get("name"), Value("chaletBitmap"));
    EXPECT_EQ(record.get("kerning"), Value(1));
    EXPECT_TRUE(record.get("sheet").object<display::AtlasAccessor>());
    const Value constructor = display->get("newBitmapText");
    ASSERT_TRUE(constructor.isFunction());

    // Kerning 4 when not given; the constructor stays the one the first call made.
    w.fonts->bitmap("img/spritesGlobal", "otherBitmap");
    EXPECT_EQ(w.t.rt().constant("otherBitmap").get("kerning"), Value(4));
    EXPECT_EQ(display->get("newBitmapText"), constructor);
    try {
        // Constants cannot be redefined, so the same name with another kerning has to throw.
        // Reaching the next line means it was accepted.
        w.fonts->bitmap("img/spritesGlobal", "chaletBitmap", 2);
        ADD_FAILURE() << "a second chaletBitmap was accepted";
    } catch (const std::exception& e) {
        // Checks the message as well, so that an unrelated exception, such as a sheet that fails
        // to load, does not pass for the refusal.
        EXPECT_NE(std::string(e.what()).find("Attempting to change constant chaletBitmap"), std::string::npos)
            << e.what();
    }

    // The font record is passed in the options, so one constructor serves every bitmap font.
    Value made = constructor.call({Value(Table::record({{"text", "12:34"}, {"font", record}}))});
    auto text = made.object<BitmapText>();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->glyphs()->numChildren(), 5u);
    EXPECT_TRUE(text->get("fader").isTable());  // the injected methods
    // The font has no default: a record without one is refused.
    EXPECT_THROW(constructor.call({Value(Table::record({{"text", "1"}}))}), std::invalid_argument);
}

TEST(Fonts, GlyphFramesForEachKindOfCharacter) {
    FontWorld w;
    auto frames = w.sheet()->frames();
    auto has = [&](const std::string& n) { return frames->get(n).isNumber(); };
    const std::pair<char, const char*> cases[] = {{'G', "upg"},
                                                  {'A', "upa"},
                                                  {'o', "o"},
                                                  {'5', "5"},
                                                  {':', "colon"},
                                                  {'.', "period"},
                                                  {',', "comma"},
                                                  {'-', "dash"},
                                                  {'\'', "apostrophe"},
                                                  {'!', "exclamationpoint"},
                                                  {'?', "questionmark"},
                                                  {';', "semicolon"},
                                                  {'*', "asterisk"},
                                                  {' ', "l"},
                                                  {'%', "%"}};
    for (auto [c, name] : cases) EXPECT_EQ(display::glyphFrameName(c, has), name) << c;
    // A character with a frame of its own name uses it before the punctuation table.
    EXPECT_EQ(display::glyphFrameName(':', [](const std::string& n) { return n == ":"; }), ":");

    auto g = w.text("Go");
    auto glyphs = w.glyphs(*g);
    ASSERT_EQ(glyphs.size(), 2u);
    EXPECT_EQ(glyphs[0]->region().x, w.frame("upg").x);
    EXPECT_EQ(glyphs[1]->region().x, w.frame("o").x);
}

// Works out the layout independently and compares it glyph by glyph. Positions inside the group
// are the same for both sizes, because size only scales the group as a whole: 12 gives scale 1 and
// 9 gives 0.75.
TEST(Fonts, TimeTextAdvancesByWidthPlusKerningAtSizes12And9) {
    FontWorld w;
    const char* names[] = {"1", "2", "colon", "3", "4"};
    for (double size : {12.0, 9.0}) {
        SCOPED_TRACE(size);
        auto text = w.text("12:34", size, 0, 0);
        auto glyphs = w.glyphs(*text);
        ASSERT_EQ(glyphs.size(), 5u);
        // Running start of the next glyph in unscaled units; the first one starts at 0.
        double x = 0;
        for (std::size_t i = 0; i < 5; ++i) {
            const auto& f = w.frame(names[i]);
            EXPECT_EQ(glyphs[i]->region().x, f.x) << names[i];
            EXPECT_EQ(glyphs[i]->region().y, f.y) << names[i];
            EXPECT_NEAR(glyphs[i]->x, x, 1e-9) << names[i];
            EXPECT_EQ(glyphs[i]->y, 0);
            EXPECT_EQ(glyphs[i]->anchorX, 0);
            // The vertical anchor is the bottom edge, so glyphs of different heights share one
            // baseline at y 0.
            EXPECT_EQ(glyphs[i]->anchorY, 1);
            x += widthOf(f) + 1;  // each starts 1 unit after the previous one ends
        }
        EXPECT_DOUBLE_EQ(text->glyphs()->xScale, size / 12);
        EXPECT_DOUBLE_EQ(text->glyphs()->yScale, size / 12);
        // The loop also added kerning after the last glyph, where no gap exists, hence x - 1. Five
        // glyphs have four gaps, shown as 0.75 each at size 9.
        EXPECT_NEAR(text->contentWidth(), (x - 1) * size / 12, 1e-9);
        EXPECT_EQ(text->get("size"), Value(size));
    }
    // No size: scale 1, and the stored size is 24.
    auto plain = w.text("1");
    EXPECT_EQ(plain->glyphs()->xScale, 1);
    EXPECT_EQ(plain->get("size"), Value(24));
}

TEST(Fonts, BlanksLeaveAHiddenGapAndSomeMarksSitHigher) {
    FontWorld w;
    auto text = w.text("a b");
    auto glyphs = w.glyphs(*text);
    ASSERT_EQ(glyphs.size(), 3u);
    EXPECT_TRUE(glyphs[0]->isVisible);
    // The blank is a real child that is switched off, so it still takes part in the layout and the
    // glyph count.
    EXPECT_FALSE(glyphs[1]->isVisible);
    EXPECT_EQ(glyphs[1]->region().x, w.frame("l").x);
    const double gap = glyphs[2]->x - (glyphs[0]->x + widthOf(w.frame("a")));
    // The gap holds the width of the hidden "l" and kerning on both sides of it, 1 before and 1
    // after.
    EXPECT_NEAR(gap, widthOf(w.frame("l")) + 2 * 1, 1e-9);

    auto marks = w.text("-.qjx0");
    // In order: the dash, the period, q and j are raised by 10, while x and 0 stay on the
    // baseline.
    const double want[] = {-10, -10, -10, -10, 0, 0};
    auto m = w.glyphs(*marks);
    ASSERT_EQ(m.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(m[i]->y, want[i]) << i;

    // A character the sheet has no frame for, nor any frame containing it, is skipped.
    EXPECT_EQ(w.text("1%2")->glyphs()->numChildren(), 2u);
}

TEST(Fonts, TextNumbersKerningAndTint) {
    FontWorld w;
    auto text = w.text("12:34", 12);
    // A number is turned into text before layout: 12.5 gives four glyphs, with the period at index
    // 2.
    text->set("text", 12.5);
    EXPECT_EQ(text->get("text"), Value("12.5"));
    EXPECT_EQ(text->glyphs()->numChildren(), 4u);
    EXPECT_EQ(w.glyphs(*text)[2]->region().x, w.frame("period").x);

    text->set("text", "12:34");
    text->set("kerning", 2);  // through the façade: setKerning
    EXPECT_EQ(text->get("kerningValue"), Value(2));
    // Fetched again after each change, since setting the text or kerning can replace the glyph
    // images.
    auto glyphs = w.glyphs(*text);
    for (std::size_t i = 1; i < glyphs.size(); ++i) {
        const double end = glyphs[i - 1]->x + glyphs[i - 1]->width() * glyphs[i - 1]->xScale;
        // The text's kerning is added to the font's: 2 + 1 = 3. Width is unscaled, so it is
        // multiplied by the glyph's scale to find where the glyph ends.
        EXPECT_NEAR(glyphs[i]->x - end, 3, 1e-9) << i;
    }
    // setKerning of the glyph group, called as a function field.
    text->get("setKerning").call({Value(0)});
    glyphs = w.glyphs(*text);
    // Setting 0 replaces the earlier 2 and does not add to it, leaving the font's own 1. The first
    // glyph starts at 0, so its x drops out.
    EXPECT_NEAR(glyphs[1]->x - glyphs[0]->width() * glyphs[0]->xScale, 1, 1e-9);

    // Tints every glyph present; a new text comes untinted.
    text->get("setFillColor").call({Value(255), Value(128), Value(0)});
    for (const auto& g : w.glyphs(*text)) {
        EXPECT_FLOAT_EQ(g->fill.r, 1);
        EXPECT_NEAR(g->fill.g, 128.0 / 255, 1e-6);
        EXPECT_FLOAT_EQ(g->fill.b, 0);
    }
    // The new glyphs come with green and blue back at 1, so a caller who wants the tint has to set
    // it again after changing the text.
    text->set("text", "56");
    for (const auto& g : w.glyphs(*text)) {
        EXPECT_FLOAT_EQ(g->fill.g, 1);
        EXPECT_FLOAT_EQ(g->fill.b, 1);
    }
}

namespace {

// `got` shows the same glyphs as `fresh`, a text made with its text from the start:
// frames, places, visibility, scale and no tint.
void expectLaidOutLike(FontWorld& w, const BitmapText& got, const BitmapText& fresh) {
    const auto a = w.glyphs(got), b = w.glyphs(fresh);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a[i]->region().x, b[i]->region().x);
        EXPECT_EQ(a[i]->region().y, b[i]->region().y);
        EXPECT_EQ(a[i]->x, b[i]->x);
        EXPECT_EQ(a[i]->y, b[i]->y);
        EXPECT_EQ(a[i]->isVisible, b[i]->isVisible);
        EXPECT_EQ(a[i]->xScale, b[i]->xScale);
        EXPECT_EQ(a[i]->fill, b[i]->fill);
        EXPECT_TRUE(display::getFillColor(*a[i]).isNil());
        EXPECT_TRUE(display::getFillColor(*b[i]).isNil());
    }
    EXPECT_EQ(got.contentWidth(), fresh.contentWidth());
}

}  // namespace

TEST(Fonts, ANewTextKeepsTheGlyphsOfTheStartItSharesAndLooksAsIfMadeAfresh) {
    struct Case {
        const char* before;
        const char* after;
        std::size_t kept;  // glyphs that are the same objects as before
    } cases[] = {{"12:34", "12:35", 4}, {"12:39", "12:40", 3}, {"9:99", "10:00", 0}, {"12:34", "12:3", 4},
                 {"1:2", "1:23", 3},    {"a b", "a c", 2},     {"1%2", "1%3", 1},    {"12", "", 0},
                 {"", "12", 0},         {"-.5", "-.6", 2}};
    FontWorld w;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " -> " + c.after);
        auto text = w.text(c.before, 9);
        const auto before = w.glyphs(*text);
        text->set("text", c.after);
        const auto after = w.glyphs(*text);
        expectLaidOutLike(w, *text, *w.text(c.after, 9));
        ASSERT_GE(after.size(), c.kept);
        for (std::size_t i = 0; i < after.size(); ++i)
            EXPECT_EQ(i < c.kept, i < before.size() && after[i] == before[i]) << "glyph " << i;
        for (std::size_t i = c.kept; i < before.size(); ++i) EXPECT_TRUE(before[i]->removed()) << i;
    }
}

TEST(Fonts, KeptGlyphsComeBackUntintedOrInTheKeptColour) {
    FontWorld w;
    auto text = w.text("12:34", 12);
    // Tinted for this text only: the glyphs kept for the next come back untinted.
    text->setFillColor({1, 0.5, 0});
    text->set("text", "12:35");
    expectLaidOutLike(w, *text, *w.text("12:35", 12));

    // A kept colour tints the glyphs present and those of every later text.
    const platform::Color orange{1, 0.5f, 0, 1};
    text->keepFillColor(orange);
    for (const auto& g : w.glyphs(*text)) EXPECT_EQ(g->fill, orange);
    text->set("text", "12:41");
    const auto glyphs = w.glyphs(*text);
    ASSERT_EQ(glyphs.size(), 5u);
    for (const auto& g : glyphs) {
        EXPECT_EQ(g->fill, orange);
        const Value stored = display::getFillColor(*g);
        const double want[] = {1, 0.5, 0, 1};
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(stored.at(i + 1), Value(want[i])) << i;
    }
    // Over a tint of its own, a kept glyph is brought back to the kept colour.
    text->setFillColor({0, 0, 1});
    text->set("text", "12:42");
    for (const auto& g : w.glyphs(*text)) EXPECT_EQ(g->fill, orange);
    display::setFillColor(*glyphs[0], {0, 1, 0});
    text->set("text", "12:43");
    EXPECT_EQ(w.glyphs(*text)[0]->fill, orange);

    // Without a kept colour the next text comes untinted, kept glyphs too.
    text->keepFillColor(std::nullopt);
    text->set("text", "12:44");
    expectLaidOutLike(w, *text, *w.text("12:44", 12));
}

TEST(Fonts, ANewKerningOrAGlyphTakenAwayLaysTheWholeTextOutAgain) {
    FontWorld w;
    // The kerning value stored without a layout: the next text is laid out with it.
    auto text = w.text("12:34", 12);
    text->set("kerningValue", 3);
    text->set("text", "12:35");
    auto fresh = w.text("0", 12);
    fresh->set("kerningValue", 3);
    fresh->set("text", "12:35");
    expectLaidOutLike(w, *text, *fresh);

    // A glyph taken out from outside: the next text makes every glyph again.
    auto other = w.text("12:34", 12);
    other->glyphs()->child(2)->removeSelf();
    other->set("text", "12:35");
    expectLaidOutLike(w, *other, *w.text("12:35", 12));
}

// The bitmap text is a front for a separate group that holds the images. Position, alpha and
// visibility set on it must land on that group, and removing it must take the group and its glyphs
// along.
TEST(Fonts, TheBitmapTextForwardsToItsGlyphGroup) {
    FontWorld w;
    auto text = w.text("0:00", 9, 1, 0);
    auto glyphs = text->glyphs();
    EXPECT_EQ(text->get("child").object<display::GlyphGroup>(), glyphs);
    // Needed for the anchors below to apply to the group's contents as a block.
    EXPECT_TRUE(glyphs->anchorChildren);
    EXPECT_EQ(glyphs->anchorX, 1);
    EXPECT_EQ(glyphs->anchorY, 0);
    // Written on the text but read from the group, so each pair of lines tests the forwarding
    // itself.
    text->set("x", 100);
    text->set("y", 40);
    text->set("alpha", 0.5);
    text->set("isVisible", false);
    EXPECT_EQ(glyphs->x, 100);
    EXPECT_EQ(glyphs->y, 40);
    EXPECT_EQ(glyphs->alpha, 0.5);
    EXPECT_FALSE(glyphs->isVisible);
    EXPECT_EQ(text->get("x"), Value(100));
    EXPECT_EQ(text->get("text"), Value("0:00"));
    EXPECT_EQ(text->get("font"), Value(w.font()));
    // Anchored at its right edge and top: the glyphs end at x 100 and start at y 40.
    const auto box = text->contentBounds();
    // Anchors 1 and 0 make x the right edge and y the top. This holds at size 9 too, where the
    // group is scaled by 0.75.
    EXPECT_NEAR(box.xMax, 100, 1e-9);
    EXPECT_NEAR(box.yMin, 40, 1e-9);
    // Removed together with its glyphs.
    auto first = glyphs->child(1);
    ASSERT_TRUE(first);
    EXPECT_TRUE(text->removeSelf());
    EXPECT_TRUE(glyphs->removed());
    EXPECT_TRUE(first->removed());
}

TEST(Fonts, PrintListsTheFontNames) {
    FontWorld w(device(), false);
    Value(w.fonts).get("print").call();
    // Read after the call from the console text the runtime has gathered.
    const std::string out = w.t.console();
    for (const auto& name : Fonts::fontNames()) EXPECT_NE(out.find(name), std::string::npos) << name;
}

TEST(Fonts, StartUpDefinesChaletAndChaletBitmap) {
    test::TempDir docs;
    auto platform = platform::makeHeadlessPlatform(device());
    platform->console().capture();
    app::BootOptions options;
    options.resourceDir = test::resourceDir();
    options.documentsDir = docs.path();
    app::KoviraGame game(*platform, options, app::gameModules());
    auto& rt = game.runtime();
    EXPECT_EQ(rt.lookup("chalet").get("name"), Value("Chalet-LondonNineteenSeventy"));
    EXPECT_EQ(rt.lookup("chalet").get("xOffset"), Value(0));
    Value bitmap = rt.constant("chaletBitmap");
    EXPECT_EQ(bitmap.get("kerning"), Value(1));
    auto made = rt.module<display::Display>("Display")
                    ->get("newBitmapText")
                    .call({Value(Table::record({{"text", "12:34"}, {"font", bitmap}, {"fontSize", 12}}))});
    ASSERT_TRUE(made.object<BitmapText>());
    EXPECT_EQ(made.object<BitmapText>()->glyphs()->numChildren(), 5u);
}

// Renders three tinted or plain texts to a file, then reads pixels back to show that glyphs really
// are drawn, which the layout tests cannot tell.
TEST(Fonts, TimeTextScreenshot) {
    FontWorld w;
    w.t.platform->setContentSize(480, 320);
    auto& d = platform::DisplaySystem::of(*w.t.platform);
    d.setBackgroundColor({0.03f, 0.03f, 0.05f, 1});
    auto big = w.text("12:34", 36);
    big->set("x", 240);
    big->set("y", 110);
    // Red is 0, which selects the fraction range, so 0.83 and 1 are used as they are.
    big->setFillColor({0, 0.83, 1});
    auto small = w.text("Best 0:05 - quick jump!", 12);
    small->set("x", 240);
    small->set("y", 200);
    auto upper = w.text("DENSITY FLUX, RADIANCE?", 18);
    upper->set("x", 240);
    upper->set("y", 250);
    upper->setFillColor({1, 0.12, 0.97});

    const std::string out = std::string(KOVIRA_BINARY_DIR) + "/fonts_time.png";
    // A picture left by an earlier run would otherwise still be there to load if this capture
    // wrote nothing.
    std::filesystem::remove(out);
    bool captured = false;
    // Only asks for the picture. The callback is expected to have run by the end of the single
    // frame below, and the flag stays false if it has not.
    d.capture(out, [&](bool ok) { captured = ok; });
    w.t.platform->run(1);
    ASSERT_TRUE(captured);
    SDL_Surface* s = IMG_Load(out.c_str());
    ASSERT_NE(s, nullptr);
    // Converts to one known layout of four bytes per pixel in the order red, green, blue, alpha,
    // whatever format the file was loaded in.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(s);
    // Some pixel of the large time is lit in its blue tint; the corner stays dark.
    int lit = 0;
    const auto box = big->contentBounds();
    // Bounds are in content units and the picture has two pixels per unit, hence the factor 2.
    for (int y = static_cast<int>(box.yMin * 2); y < static_cast<int>(box.yMax * 2); ++y)
        for (int x = static_cast<int>(box.xMin * 2); x < static_cast<int>(box.xMax * 2); ++x) {
            // Rows are stepped by pitch and not by width, since a surface may pad its rows.
            const auto* p = static_cast<const Uint8*>(rgba->pixels) + y * rgba->pitch + x * 4;
            // Strong blue with little red matches the tint and rules out both the dark background
            // and untinted white glyphs.
            if (p[2] > 200 && p[0] < 80) ++lit;
        }
    EXPECT_GT(lit, 500);
    const auto* corner = static_cast<const Uint8*>(rgba->pixels);
    // The background comes to about 8 + 8 + 13 = 29 in bytes, well under 60, while a white corner
    // would give 765.
    EXPECT_LT(corner[0] + corner[1] + corner[2], 60);
    SDL_FreeSurface(rgba);
}

TEST(Fonts, ATranslatingMakerShowsBitmapTextsInTheCurrentLanguage) {
    FontWorld w;
    // The fonts and the bitmap font already exist at this point, so loading the plugin later still
    // changes what newBitmapText makes.
    w.t.rt().registry().plugin("Localizer", Value(Table::record({{"model", "model/translations"}})));
    auto localizer = w.t.rt().lookup("Localizer").object<plugin::Localizer>();
    ASSERT_TRUE(localizer);
    // Set before the text is made, so the first layout is already in German.
    w.t.rt().module<core::Data>("Data")->set(Value("language"), Value("de"));
    // Once the localiser is loaded, every bitmap text the fonts make translates.
    auto text = w.fonts->newBitmapText(Table::record({{"font", w.font()}, {"text", "PLAY"}}));
    // The cast succeeds only if the maker now builds the translating type and not a plain
    // BitmapText.
    ASSERT_TRUE(std::dynamic_pointer_cast<plugin::TranslatedBitmapText>(text));
    EXPECT_EQ(text->get("originalTranslation"), Value("PLAY"));
    EXPECT_EQ(text->get("text"), Value("SPIELEN"));
    // SPIELEN has 7 letters and PLAY has 4, so the count shows that the glyphs were built from the
    // translation.
    EXPECT_EQ(text->glyphs()->numChildren(), 7u);
    // A change of language shows it anew: the bitmap text is reset as one text.
    localizer->translate(Value("it"));
    EXPECT_EQ(text->get("text"), localizer->lookup(Value("PLAY")));
    // Guards against an Italian lookup that returned the German word, in which case the line above
    // would pass with nothing changed.
    EXPECT_NE(text->get("text"), Value("SPIELEN"));
    localizer->translate(Value("de"));
    // With a maxWidth, a longer text is scaled down to fit it on text changes.
    text->set("maxWidth", 20);
    text->set("text", "PLAY");
    EXPECT_NEAR(text->contentWidth(), 20, 1e-6);
}
