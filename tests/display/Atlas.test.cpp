// Sprite sheets: variant choice by content scale, the per-path cache and `clean`, frame
// indexing, `still` and `clip`, trimmed and rotated frames, and a ring of tinted panels
// drawn headless to build/atlas_ring.png.

#include "display/Atlas.hpp"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "app/Startup.hpp"
#include "core/Constants.hpp"
#include "display/Display.hpp"
#include "display/DisplayMethods.hpp"
#include "io/Resources.hpp"
#include "support/TestRuntime.hpp"
#include "value/Json.hpp"

using namespace kovira;
using display::Atlas;
using display::AtlasAccessor;

namespace {

// Only the pixel size differs from the desktop profile. Against content of 320 x 480 it decides
// the scale and with it the sheet variant.
platform::DeviceProfile deviceOf(int pixelWidth, int pixelHeight) {
    platform::DeviceProfile d = platform::desktopProfile();
    d.pixelWidth = pixelWidth;
    d.pixelHeight = pixelHeight;
    return d;
}

// A runtime with the display framework loaded on a device of the given pixel size
// (content 320 x 480), reading resources from `resources`.
struct AtlasWorld {
    explicit AtlasWorld(platform::DeviceProfile device = deviceOf(640, 960),
                        std::filesystem::path resources = test::resourceDir())
        : platform(platform::makeHeadlessPlatform(std::move(device))) {
        // Capture starts before the runtime exists, so whatever loading prints is caught too.
        platform->console().capture();
        runtime = std::make_unique<core::Runtime>(
            *platform, app::gameModules(),
            core::Paths{std::move(resources), docs.path(), docs.path() / "tmp"});
        // The order matters: `load` sets up the registry, `extend` brings in the display
        // framework, and the Atlas module is fetched last.
        runtime->registry().load();
        runtime->registry().extend(std::vector<Value>{"display"});
        atlas = runtime->module<Atlas>("Atlas");
    }
    platform::DisplaySystem& display() { return platform::DisplaySystem::of(*platform); }
    // The pixel at content point x, y (one device pixel per unit on a 320 x 480 device).
    SDL_Color pixel(int x, int y) {
        auto s = display().readPixels();
        SDL_Color c{0, 0, 0, 0};
        // Without a surface, or for a point outside it, the result is the all-zero colour instead
        // of a read beyond the buffer.
        if (!s || x < 0 || y < 0 || x >= s->w || y >= s->h) return c;
        // Rows are `pitch` bytes apart, which may be more than the width times 4, so the row
        // offset can't be worked out from the width.
        const auto* p = static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * 4;
        return {p[0], p[1], p[2], p[3]};
    }

    // Members are destroyed from the bottom up: the runtime goes before the platform it refers to,
    // and the directory goes last. The constructor also needs `docs` ready before its body runs.
    test::TempDir docs;
    std::unique_ptr<platform::Platform> platform;
    std::unique_ptr<core::Runtime> runtime;
    std::shared_ptr<Atlas> atlas;
};

// The frame records of a built sheet's data file.
TableRef builtFrames(const std::string& fullPath) {
    // `fullPath` has to carry the variant suffix already, such as img/spritesLogo@2; only the
    // extension is added here.
    std::ifstream in(test::resourceDir() / (fullPath + ".json"));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parseJson(text).get("frames").table();
}

// Finds a record by the file name with its extension and exact case, unlike the names given to
// `still`. No match gives nil, which the callers check before they read sizes.
Value frameRecord(const std::string& fullPath, const std::string& fileName) {
    auto frames = builtFrames(fullPath);
    if (!frames) return {};
    for (const Value& f : frames->items())
        if (f.get("name") == Value(fileName)) return f;
    return {};
}

TableRef rect(int x, int y, int w, int h) {
    return Table::record({{"x", x}, {"y", y}, {"width", w}, {"height", h}});
}

// A frame record of the sheet data format.
Value frame(const std::string& name, TableRef textureRect, int sourceW, int sourceH, TableRef colorRect,
            bool trimmed, bool rotated) {
    // `textureRect` is the block stored in the sheet, `spriteSourceSize` the picture before
    // trimming, and `spriteColorRect` the place of the kept pixels inside that picture.
    return Value(
        Table::record({{"name", name},
                       {"textureRect", textureRect},
                       {"spriteSourceSize", Table::record({{"width", sourceW}, {"height", sourceH}})},
                       {"spriteColorRect", colorRect},
                       {"spriteTrimmed", trimmed},
                       {"textureRotated", rotated}}));
}

}  // namespace

TEST(Atlas, ChoosesTheVariantByContentScaleAndShowsFramesAtContentSize) {
    // Content is 320 x 480: the device's pixel size sets the scale.
    struct Case {
        int w, h;
        const char* suffix;
        double adjusted;
    } cases[] = {
        {320, 480, "", 1}, {480, 720, "@1_5", 0.6667}, {640, 960, "@2", 0.5}, {1536, 2048, "@4", 0.2344}};
    // The variant without a suffix is drawn at scale 1, so its pixel width is the width in content
    // units that the others are held against.
    const Value base = frameRecord("img/spritesGlobal", "whiteLight.png");
    ASSERT_FALSE(base.isNil()) << "the built sheets are missing from " << test::resourceDir();
    const double baseWidth = base.get("spriteSourceSize").get("width").asNumber();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suffix);
        // The scale comes from the device, so each case needs a world of its own.
        AtlasWorld w(deviceOf(c.w, c.h));
        EXPECT_EQ(w.runtime->lookup("suffix"), Value(c.suffix));
        EXPECT_NEAR(w.runtime->lookup("adjustedScale").asNumber(), c.adjusted, 1e-9);
        auto sprites = w.atlas->open("img/spritesGlobal");
        ASSERT_TRUE(sprites->get());
        EXPECT_EQ(sprites->get()->source->path(),
                  (test::resourceDir() / ("img/spritesGlobal" + std::string(c.suffix) + ".png")).string());
        auto panel = sprites->still("whiteLight");
        ASSERT_TRUE(panel);
        EXPECT_DOUBLE_EQ(panel->xScale, c.adjusted);
        EXPECT_DOUBLE_EQ(panel->yScale, c.adjusted);
        // The variant's pixels scaled by adjustedScale: the base variant's size, except
        // on the iPad, whose scale (0.2344) is finer than the @4 variant's 0.25.
        const Value variant = frameRecord("img/spritesGlobal" + std::string(c.suffix), "whiteLight.png");
        const double pixels = variant.get("spriteSourceSize").get("width").asNumber();
        // At 640 x 960 a frame 200 pixels wide in the @2 sheet would show 100 units wide.
        EXPECT_DOUBLE_EQ(panel->contentWidth(), pixels * c.adjusted);
        // Variants are whole pixels wide, so widths may differ slightly after scaling. The iPad
        // case is left out: 400 pixels at 0.2344 give 93.76 units where 0.25 would give 100.
        if (c.w < 1536) {
            EXPECT_NEAR(panel->contentWidth(), baseWidth, 1.5);
        }
        // Still images get the injected methods and sit on the stage at 0, 0.
        EXPECT_TRUE(panel->get("fader").isTable());
        EXPECT_EQ(panel->parent(), w.display().stage());
    }
}

TEST(Atlas, TheLogoSheetAtHalfScaleLoadsTheAt2Variant) {
    AtlasWorld w(deviceOf(640, 960));
    // 320 / 640 is 0.5, the lowest scale in the cases above and the one that takes the @2 suffix.
    EXPECT_EQ(w.atlas->fullPath("img/spritesLogo"), "img/spritesLogo@2");
    auto logo = w.atlas->open("img/spritesLogo");
    const Value record = frameRecord("img/spritesLogo@2", "logo.png");
    ASSERT_FALSE(record.isNil());
    auto image = logo->still("logo");
    ASSERT_TRUE(image);
    EXPECT_DOUBLE_EQ(image->xScale, 0.5);
    EXPECT_DOUBLE_EQ(image->contentWidth(), record.get("spriteSourceSize").get("width").asNumber() * 0.5);
    EXPECT_DOUBLE_EQ(image->contentHeight(), record.get("spriteSourceSize").get("height").asNumber() * 0.5);
    // Its region is the frame's rectangle in the @2 image.
    EXPECT_EQ(image->region().x, record.get("textureRect").get("x").asNumber());
    // The region is in sheet pixels and isn't scaled; only the size on screen is halved.
    EXPECT_EQ(image->region().y, record.get("textureRect").get("y").asNumber());
}

TEST(Atlas, LoadsAPathOnceUntilCleanedThenAfresh) {
    AtlasWorld w;
    auto first = w.atlas->open("img/spritesLogo");
    auto second = w.atlas->open("img/spritesLogo");
    // Each `open` returns an accessor of its own, but the load behind both is shared, so the
    // counter stays at 1.
    EXPECT_NE(first, second);
    EXPECT_EQ(w.atlas->loads(), 1u);
    EXPECT_EQ(first->frames(), second->frames());  // one shared sheet record
    // The cache is keyed by the path with its suffix, not by the path given to `open`.
    EXPECT_TRUE(w.atlas->cached("img/spritesLogo@2"));

    first->clean();
    EXPECT_FALSE(w.atlas->cached("img/spritesLogo@2"));
    // No accessor of the cleaned load can make images any more.
    EXPECT_FALSE(first->get());
    // The two calls fail differently after `clean`: `still` gives an empty result, while `clip`
    // throws.
    EXPECT_FALSE(second->still("logo"));
    EXPECT_THROW(second->clip("logo"), std::invalid_argument);

    auto third = w.atlas->open("img/spritesLogo");
    // Cleaning dropped the cache entry, so this `open` reads the sheet again and the count rises
    // to 2.
    EXPECT_EQ(w.atlas->loads(), 2u);
    EXPECT_NE(third->frames(), second->frames());
    EXPECT_TRUE(third->still("logo"));
}

TEST(Atlas, IndexesPlainFramesAndSequences) {
    Table record;
    // The call fills `record` with name-to-index entries, counted from 1, and returns the frame
    // names in input order.
    const auto names = display::indexFrames(
        {"logo.png", "cloud-1.png", "cloud-2.png", "cloud-3.png", "cloud-4.png", "cloud-5.png", "cloud-6.png",
         "a_highlight_01.png", "a_highlight_02.png", "spark2.png", "spark3.png", "Button@2x.png"},
        record);
    EXPECT_EQ(names.size(), 12u);
    EXPECT_EQ(names.back(), "button");
    // A numbered run gets two extra entries: its prefix maps to the first frame, and the prefix
    // with "frames" to the count. cloud-1 to cloud-6 start at index 2, hence 2 and 6. spark2 and
    // spark3 have no number 1 before them and form no sequence, so both extra entries are nil.
    struct Entry {
        const char* key;
        Value value;
    } entries[] = {
        {"logo", 1},    {"cloud-", 2},       {"cloud-frames", 6},       {"cloud-1", 2},
        {"cloud-6", 7}, {"a_highlight_", 8}, {"a_highlight_frames", 2}, {"a_highlight_02", 9},
        {"spark2", 10}, {"spark3", 11},      {"spark", Value()},        {"sparkframes", Value()},
        {"button", 12},
    };
    for (const auto& e : entries) EXPECT_EQ(record.get(e.key), e.value) << e.key;

    // The built global sheet holds the cloud sequence the title needs.
    AtlasWorld w;
    auto sprites = w.atlas->open("img/spritesGlobal");
    auto frames = sprites->frames();
    EXPECT_EQ(frames->get("cloud-frames"), Value(6));
    EXPECT_EQ(frames->get("cloud-"), frames->get("cloud-1"));
    // A sequence relies on its frames lying next to each other, so the sixth is five places after
    // the first.
    EXPECT_EQ(frames->get("cloud-6").asNumber(), frames->get("cloud-1").asNumber() + 5);
    EXPECT_TRUE(frames->get("imageSheet").isObject());
}

TEST(Atlas, RejectsFileNamesWithoutAnExtensionOrAt) {
    for (const char* bad : {"logo", "logo.jpeg", "a.b.c.long"}) {
        Table record;
        try {
            // A valid name comes first, so the message has to pick out the one that was refused.
            display::indexFrames({"ok.png", bad}, record);
            // ADD_FAILURE lets the loop go on to the remaining names, where FAIL would end the
            // test.
            ADD_FAILURE() << bad << " was accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Invalid sprite name: ") + bad);
        }
    }
    EXPECT_EQ(display::frameNameOf("x.jpg"), "x");
    // With an @ the name ends there, so the four-letter extension that is refused in logo.jpeg
    // does no harm here.
    EXPECT_EQ(display::frameNameOf("x@4.jpeg"), "x");
}

TEST(Atlas, StillMatchesAnyCaseThenPartOfAName) {
    AtlasWorld w;
    auto sprites = w.atlas->open("img/spritesGlobal");
    // Keys in the frame record are lower case, and the number stored there is what `frame` takes
    // as its index.
    const auto expected = static_cast<std::size_t>(sprites->frames()->get("whitelight").asNumber());
    const auto* frame = sprites->get()->frame(expected);
    ASSERT_TRUE(frame);
    for (const char* name : {"whiteLight", "WHITELIGHT", "whitelight", "WhiteLight"}) {
        auto image = sprites->still(name);
        ASSERT_TRUE(image) << name;
        // Images carry no frame name to compare, so the position of the region in the sheet
        // identifies the frame.
        EXPECT_EQ(image->region().x, frame->x) << name;
        EXPECT_EQ(image->region().y, frame->y) << name;
    }
    // No frame is named "Highlight": the first in list order whose name contains it.
    auto part = sprites->still("Highlight");
    ASSERT_TRUE(part);
    const auto* highlight =
        sprites->get()->frame(static_cast<std::size_t>(sprites->frames()->get("whitehighlight").asNumber()));
    EXPECT_EQ(part->region().x, highlight->x);
    // An unknown name gives an empty result here, where `clip` throws.
    EXPECT_FALSE(sprites->still("no such frame"));
    // Anchors as asked.
    auto anchored = sprites->still("whiteDisc", 0, 1);
    EXPECT_EQ(anchored->anchorX, 0);
    EXPECT_EQ(anchored->anchorY, 1);
}

TEST(Atlas, ClipMakesSequencesAndRejectsMissingNames) {
    AtlasWorld w;
    auto sprites = w.atlas->open("img/spritesGlobal");
    auto logoSheet = w.atlas->open("img/spritesLogo");

    // `clip` ignores case as `still` does. A plain frame becomes a clip of one frame that isn't
    // playing.
    auto logo = logoSheet->clip("LOGO");
    EXPECT_EQ(logo->numFrames(), 1);
    EXPECT_FALSE(logo->isPlaying());
    EXPECT_DOUBLE_EQ(logo->xScale, 0.5);
    EXPECT_TRUE(logo->get("fader").isTable());

    // The prefix entry of the frame record gives the first frame and its "frames" entry the
    // length, which is why the clip starts at cloud-1.
    auto clouds = sprites->clip("cloud-");
    EXPECT_EQ(clouds->numFrames(), 6);
    const auto first = static_cast<std::size_t>(sprites->frames()->get("cloud-1").asNumber());
    EXPECT_EQ(clouds->region().x, sprites->get()->frame(first)->x);

    // Options are copied over the description: two frames, one loop over 100 ms.
    auto two = sprites->clip("cloud-", Table::record({{"count", 2}, {"loopCount", 1}, {"time", 100}}));
    EXPECT_EQ(two->numFrames(), 2);
    bool ended = false;
    two->addEventListener("sprite", [&](const TableRef& e) {
        if (e->get("phase") == Value("ended")) ended = true;
        return false;
    });
    // The start time comes from the platform's own clock, the one that `run` works with.
    two->play(w.platform->now());
    // The limit of nine steps makes a clip that doesn't end fail the check below instead of
    // looping for ever.
    for (int i = 0; i < 9 && !ended; ++i) w.platform->run(1);
    EXPECT_TRUE(ended);

    // Only exact names: no partial match for clips.
    for (const char* missing : {"Cloud", "nothing here"}) {
        // "Cloud" is part of cloud-1, so `still` would accept it. The message repeats the name as
        // it was given, capitals included.
        try {
            sprites->clip(missing);
            ADD_FAILURE() << missing;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), std::string("The sprite name: ") + missing + " was not found!");
        }
    }
}

TEST(Atlas, ScriptFormsOfTheModuleAndTheAccessor) {
    AtlasWorld w;
    Value atlas(w.atlas);
    // The same calls as a script makes them: methods are fetched by name from a Value and called
    // with a list of Values.
    Value sprites = atlas.get("new").call({Value("img/spritesGlobal")});
    ASSERT_TRUE(sprites.object<AtlasAccessor>());
    Value image = sprites.get("still").call({Value("whiteDisc"), Value(0), Value(0)});
    ASSERT_TRUE(image.object<platform::Image>());
    EXPECT_EQ(image.get("anchorX"), Value(0));
    EXPECT_TRUE(sprites.get("get").call().object<display::ImageSheetValue>());
    EXPECT_EQ(sprites.get("printFrames").call(), Value(false));
    // The listing goes to the console, with the lower-case frame name followed by a tab.
    EXPECT_NE(w.platform->console().capturedText().find("whitedisc\t"), std::string::npos);
    EXPECT_TRUE(sprites.get("frames").isTable());
}

TEST(Atlas, MissingSheetsStopLoading) {
    AtlasWorld w;
    // A missing sheet is an error at `open`, so the caller doesn't get an accessor without a sheet
    // behind it.
    EXPECT_THROW(w.atlas->open("img/noSuchSheet"), io::ResourceError);
}

// A fixture sheet, 60 x 40 pixels, at scale 1 (a 320 x 480 device):
//   "turned": a 20 x 40 picture, red above blue, stored turned a quarter clockwise as a
//             40 x 20 block at 0, 0 (blue on the left, red on the right);
//   "corner": a 20 x 20 picture trimmed to its green bottom-right quarter, stored as
//             10 x 10 at 40, 0.
struct FixtureSheet {
    FixtureSheet() {
        std::filesystem::create_directories(dir.path() / "img");
        // RGBA32 keeps the bytes in the order red, green, blue, alpha whatever the machine's byte
        // order.
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 60, 40, 32, SDL_PIXELFORMAT_RGBA32);
        // The whole sheet is made transparent first, so anything drawn from outside the three
        // blocks adds no colour.
        SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 0, 0, 0, 0));
        SDL_Rect blue{0, 0, 20, 20}, red{20, 0, 20, 20}, green{40, 0, 10, 10};
        SDL_FillRect(s, &blue, SDL_MapRGBA(s->format, 0, 0, 255, 255));
        SDL_FillRect(s, &red, SDL_MapRGBA(s->format, 255, 0, 0, 255));
        SDL_FillRect(s, &green, SDL_MapRGBA(s->format, 0, 255, 0, 255));
        IMG_SavePNG(s, (dir.path() / "img/fixture.png").string().c_str());
        SDL_FreeSurface(s);
        // For the turned frame the stored block is 40 x 20 while its source is 20 x 40, so the
        // sides are swapped. The corner frame's kept pixels start at 10, 10 of its 20 x 20 source.
        frames = Table::list(
            {frame("turned.png", rect(0, 0, 40, 20), 20, 40, rect(0, 0, 20, 40), false, true),
             frame("corner.png", rect(40, 0, 10, 10), 20, 20, rect(10, 10, 10, 10), true, false)});
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before a test opens the sheet.
        std::ofstream(dir.path() / "img/fixture.json")
            << writeJson(Value(Table::record({{"frames", frames}})));
    }
    test::TempDir dir;
    TableRef frames;
};

TEST(Atlas, DrawsTrimmedFramesInTheirSourceBoxAndRotatedFramesUpright) {
    FixtureSheet fixture;
    // The fixture is declared before the world that reads from its directory, so it outlives that
    // world. At 320 x 480 the scale is 1, which asks for the file without a suffix.
    AtlasWorld w(deviceOf(320, 480), fixture.dir.path());
    auto sheet = w.atlas->open("img/fixture");
    w.display().setBackgroundColor({0, 0, 0, 1});

    // Anchors of 0, 0 put the top left corner at x, y, which makes the sample points below easy to
    // work out.
    auto turned = sheet->still("turned", 0, 0);
    ASSERT_TRUE(turned);
    EXPECT_DOUBLE_EQ(turned->contentWidth(), 20);
    EXPECT_DOUBLE_EQ(turned->contentHeight(), 40);
    turned->x = 100;
    turned->y = 100;

    auto corner = sheet->still("corner", 0, 0);
    ASSERT_TRUE(corner);
    EXPECT_DOUBLE_EQ(corner->contentWidth(), 20);  // the untrimmed size
    corner->x = 200;
    corner->y = 100;

    // Drawing happens in this step, so positions have to be set before it and pixels read after
    // it.
    w.platform->run(1);
    auto near = [](SDL_Color c, int r, int g, int b) {
        return std::abs(c.r - r) < 40 && std::abs(c.g - g) < 40 && std::abs(c.b - b) < 40;
    };
    // The picture covers 100 to 120 across and 100 to 140 down. Upright, its red half ends at 120,
    // so 110 falls in the red and 130 in the blue.
    SDL_Color top = w.pixel(110, 110), bottom = w.pixel(110, 130);
    EXPECT_TRUE(near(top, 255, 0, 0)) << int(top.r) << "," << int(top.g) << "," << int(top.b);
    EXPECT_TRUE(near(bottom, 0, 0, 255)) << int(bottom.r) << "," << int(bottom.g) << "," << int(bottom.b);
    EXPECT_TRUE(near(w.pixel(125, 110), 0, 0, 0));  // nothing right of its 20 units
    EXPECT_TRUE(near(w.pixel(205, 105), 0, 0, 0));  // the trimmed-away quarter
    // The kept quarter sits 10 units into the box, so green covers 210 to 220 across and 110 to
    // 120 down.
    EXPECT_TRUE(near(w.pixel(215, 115), 0, 255, 0));

    // The same frames given as Atlas.new's frame list, with a size in content units.
    FixtureSheet other;
    AtlasWorld v(deviceOf(320, 480), other.dir.path());
    // With the data file gone, the frames can come only from the list passed to `open`.
    std::filesystem::remove(other.dir.path() / "img/fixture.json");
    auto given = v.atlas->open("img/fixture", 60, std::nullopt, other.frames);
    EXPECT_TRUE(given->still("corner"));
}

TEST(Atlas, MalformedFrameRecordsThrowInsteadOfLoading) {
    FixtureSheet fixture;
    AtlasWorld w(deviceOf(320, 480), fixture.dir.path());
    // The width of -5 is the faulty part here; the second list below has a proper rectangle but no
    // name.
    auto bad = Table::list({Value(Table::record({{"name", "x.png"}, {"textureRect", rect(0, 0, -5, 3)}}))});
    EXPECT_THROW(w.atlas->open("img/fixture", std::nullopt, std::nullopt, bad), std::runtime_error);
    auto nameless = Table::list({Value(Table::record({{"textureRect", rect(0, 0, 5, 3)}}))});
    EXPECT_THROW(w.atlas->open("img/fixture", std::nullopt, std::nullopt, nameless), std::runtime_error);
    // Neither failed attempt leaves a cache entry behind, so a later `open` wouldn't be handed a
    // half-built sheet.
    EXPECT_FALSE(w.atlas->cached("img/fixture"));
}

TEST(Atlas, RingOfTintedPanelsScreenshot) {
    AtlasWorld w(deviceOf(640, 960));
    w.platform->setContentSize(480, 320);  // landscape, two pixels per unit
    auto& d = w.display();
    d.setBackgroundColor({0.03f, 0.03f, 0.05f, 1});
    auto sprites = w.atlas->open("img/spritesGlobal");
    const platform::Color tints[8] = {{0.37f, 1, 0.4f, 1}, {1, 0.12f, 0.97f, 1}, {1, 0.59f, 0.12f, 1},
                                      {0, 0.83f, 1, 1},    {1, 0.93f, 0.2f, 1},  {1, 0.2f, 0.25f, 1},
                                      {0.37f, 1, 0.4f, 1}, {0, 0.83f, 1, 1}};
    const double cx = 240, cy = 160, R = 144;
    constexpr double kDeg = 3.14159265358979323846 / 180;
    for (int i = 1; i <= 8; ++i) {
        // The angle starts at 157.5 degrees and drops by 45 for each panel. With x from the sine,
        // y from the cosine and y growing downwards, the panels run clockwise from just right of
        // the top. Panel 3 has 67.5 degrees and lies near 373, 215.
        const double theta = (157.5 - 45 * (i - 1)) * kDeg;
        auto panel = sprites->still("whiteLight");
        ASSERT_TRUE(panel);
        panel->x = cx + std::sin(theta) * R;
        panel->y = cy + std::cos(theta) * R;
        // The same angle as the panel's place on the ring, measured clockwise from straight up, so
        // each panel is turned to suit its position.
        panel->rotation = 22.5 + 45 * (i - 1);
        // Multiplied and not assigned, because `still` has already set the adjusted scale: 0.5 *
        // 144 / 158 is about 0.456.
        panel->xScale *= R / 158;
        panel->yScale *= R / 158;
        panel->fill = tints[i - 1];
    }
    auto disc = sprites->still("whiteDisc");
    disc->x = cx;
    disc->y = cy;
    disc->fill = {1, 0.59f, 0.12f, 1};

    const std::string out = std::string(KOVIRA_BINARY_DIR) + "/atlas_ring.png";
    // A picture left from an earlier run would otherwise be there to load even if this capture
    // wrote nothing.
    std::filesystem::remove(out);
    bool captured = false;
    // This only asks for the capture; the callback reports the outcome during the `run` that
    // follows.
    d.capture(out, [&](bool ok) { captured = ok; });
    w.platform->run(1);
    ASSERT_TRUE(captured);

    // The disc's middle shows its orange tint; the centre of panel 3 (right of the ring,
    // just below the horizontal) its orange, panel 4's its blue.
    SDL_Surface* s = IMG_Load(out.c_str());
    ASSERT_NE(s, nullptr);
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
    // The converted surface is a separate copy, so the loaded one can be freed at once. The copy
    // is freed at the end of the test.
    SDL_FreeSurface(s);
    // Takes content units and doubles them to reach pixels, so the point 240, 160 reads pixel 480,
    // 320.
    auto at = [&](double x, double y) {
        const auto* p = static_cast<const Uint8*>(rgba->pixels) + static_cast<int>(y * 2) * rgba->pitch +
                        static_cast<int>(x * 2) * 4;
        return SDL_Color{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(rgba->w, 960);
    EXPECT_EQ(rgba->h, 640);
    SDL_Color middle = at(cx, cy);
    // The tint has full red and a blue of 0.12, about 31 of 255, so the limits leave room for
    // shading in the sheet's own pixels.
    EXPECT_GT(middle.r, 150);
    EXPECT_LT(middle.b, 90);
    // Repeats the placement formula, so a change to the ring's angles above has to be made here
    // too.
    auto onPanel = [&](int i) {
        const double theta = (157.5 - 45 * (i - 1)) * kDeg;
        return at(cx + std::sin(theta) * R, cy + std::cos(theta) * R);
    };
    SDL_Color blue = onPanel(4);
    EXPECT_GT(blue.b, 120);
    EXPECT_LT(blue.r, 80);
    SDL_Color purple = onPanel(2);
    EXPECT_GT(purple.r, 120);
    EXPECT_GT(purple.b, 120);
    EXPECT_LT(purple.g, 90);
    SDL_FreeSurface(rgba);
}

TEST(Atlas, StartUpPublishesTheGlobalSheetAsSprites) {
    test::TempDir docs;
    auto platform = platform::makeHeadlessPlatform(deviceOf(640, 960));
    platform->console().capture();
    app::BootOptions options;
    options.resourceDir = test::resourceDir();
    options.documentsDir = docs.path();
    // Constructing the game does the whole start-up: the constant is read below without a single
    // `run`. The directory and the platform are declared earlier, so both outlive the game.
    app::KoviraGame game(*platform, options, app::gameModules());
    auto sprites = game.runtime().constant("SPRITES").object<AtlasAccessor>();
    ASSERT_TRUE(sprites);
    // The sheet was opened through the usual choice of variant, so a 640 x 960 device gets the @2
    // image.
    EXPECT_EQ(sprites->get()->source->path(), (test::resourceDir() / "img/spritesGlobal@2.png").string());
    EXPECT_TRUE(sprites->still("whiteDisc"));
}
