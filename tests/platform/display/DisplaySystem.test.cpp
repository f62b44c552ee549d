/*
 * Builds small scenes with DisplaySystem on a headless platform and checks what a frame makes of
 * them. The drawing tests share one path: makeScreen gives a fresh platform, objects are created
 * and their fields set, then drawAndRead runs a frame and returns a surface whose pixels are
 * probed. Fields must be set before that frame to show in it. Two tests check something else: the
 * missing-image test reads the console and the stage, and the capture test loads the written files
 * back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "platform/display/DisplayTestSupport.hpp"

using namespace kovira;
using namespace kovira::platform;
using namespace kovira::platform::testing;

namespace {

// Compares each colour channel on its own and ignores alpha. pixelAt gives zeros outside the
// surface, so a mistyped probe position would pass as black here.
bool isColour(Rgba p, int r, int g, int b, int tolerance = 8) {
    return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
}

}  // namespace

// --- drawing, probed pixel by pixel -------------------------------------------------------

TEST(DisplayDrawing, ARectangleLandsWhereItsAnchorsSay) {
    auto p = makeScreen();  // one pixel per content unit
    auto& d = DisplaySystem::of(*p);
    // With the anchors left alone, the position is the centre: 40 × 20 at 100, 100 covers 80 … 120
    // across and 90 … 110 down.
    auto centred = d.newRect(100, 100, 40, 20);
    centred->fill = {1, 0, 0, 1};
    // Anchors of 0 make the position the top left corner, so this one covers 200 … 240 across and
    // 300 … 320 down.
    auto cornered = d.newRect(200, 300, 40, 20);
    cornered->anchorX = cornered->anchorY = 0;
    cornered->fill = {0, 1, 0, 1};
    auto s = drawAndRead(*p);
    ASSERT_TRUE(s);
    // Both flags false means the pixel must be neither red nor green, which is how the points just
    // outside each edge are expressed.
    struct Probe {
        int x, y;
        bool red, green;
    };
    const Probe probes[] = {
        {100, 100, true, false}, {81, 91, true, false},    {118, 108, true, false},
        {78, 100, false, false}, {100, 112, false, false}, {201, 301, false, true},
        {238, 318, false, true}, {198, 298, false, false}, {242, 310, false, false},
    };
    for (const auto& pr : probes) {
        Rgba px = pixelAt(s.get(), pr.x, pr.y);
        EXPECT_EQ(isColour(px, 255, 0, 0), pr.red) << pr.x << "," << pr.y;
        EXPECT_EQ(isColour(px, 0, 255, 0), pr.green) << pr.x << "," << pr.y;
    }
}

TEST(DisplayDrawing, ContentUnitsMapThroughTheLetterbox) {
    // 640 × 1000 pixels show 320 × 480 units at 2 pixels each, 20 pixels of bar above.
    auto p = makeScreen(640, 1000);
    auto& d = DisplaySystem::of(*p);
    // The square covers pixels 0 … 20 across and 20 … 40 down, so row 18 is still in the bar and
    // column 22 is past its right edge. No fill is set: an untouched shape is expected to be
    // white.
    auto r = d.newRect(0, 0, 10, 10);
    r->anchorX = r->anchorY = 0;
    auto s = drawAndRead(*p);
    EXPECT_TRUE(isColour(pixelAt(s.get(), 1, 21), 255, 255, 255));
    EXPECT_TRUE(isColour(pixelAt(s.get(), 18, 38), 255, 255, 255));
    EXPECT_TRUE(isColour(pixelAt(s.get(), 1, 18), 0, 0, 0));
    EXPECT_TRUE(isColour(pixelAt(s.get(), 22, 30), 0, 0, 0));
}

TEST(DisplayDrawing, AlphaMultipliesThroughGroups) {
    auto p = makeScreen();
    auto& d = DisplaySystem::of(*p);
    auto outer = d.newGroup();
    outer->alpha = 0.5;
    auto inner = d.newGroup(outer);
    inner->alpha = 0.5;
    // Both groups apply here, 0.5 × 0.5 × 255 ≈ 64; the other square has just the outer group
    // above it and gets about 128.
    d.newRect(100, 100, 50, 50, inner);
    auto solo = d.newRect(200, 100, 50, 50, outer);
    auto s = drawAndRead(*p);
    EXPECT_NEAR(pixelAt(s.get(), 100, 100).r, 64, 3);  // 0.25 of white over black
    EXPECT_NEAR(pixelAt(s.get(), 200, 100).r, 128, 3);
    // Hiding the group must hide its children too, and the change shows once another frame is
    // drawn.
    outer->isVisible = false;
    s = drawAndRead(*p);
    EXPECT_EQ(pixelAt(s.get(), 200, 100).r, 0);
}

TEST(DisplayDrawing, ARotatedContainerClipsInItsOwnFrame) {
    auto p = makeScreen();
    auto& d = DisplaySystem::of(*p);
    auto clip = d.newContainer(100, 100);
    clip->x = 160;
    clip->y = 240;
    clip->rotation = 45;
    // Far larger than the container, so it reaches past every probe even when turned, and black at
    // a probe can come only from the clip. Its 0, 0 is the container's centre.
    d.newRect(0, 0, 300, 300, clip);
    auto s = drawAndRead(*p);
    // The clip is a diamond: its corners reach 70.7 units out along the axes, and its
    // edges pass 50 units from the centre along the diagonals.
    EXPECT_TRUE(isColour(pixelAt(s.get(), 160, 240), 255, 255, 255));
    EXPECT_TRUE(isColour(pixelAt(s.get(), 160 + 66, 240), 255, 255, 255));  // beyond an unrotated edge
    EXPECT_TRUE(isColour(pixelAt(s.get(), 160, 240 - 66), 255, 255, 255));
    // 40 units out on both axes is 56.6 along the diagonal, past the turned edge at 50.
    EXPECT_TRUE(isColour(pixelAt(s.get(), 160 + 40, 240 + 40), 0, 0, 0));  // inside an unrotated clip
    EXPECT_TRUE(isColour(pixelAt(s.get(), 160 - 40, 240 - 40), 0, 0, 0));
    EXPECT_TRUE(isColour(pixelAt(s.get(), 160 + 76, 240), 0, 0, 0));
}

TEST(DisplayDrawing, RotatedEdgesAreAntialiased) {
    auto p = makeScreen();
    auto& d = DisplaySystem::of(*p);
    auto shape = d.newRect(100, 120, 80, 80);
    shape->rotation = 30;
    auto path = writeTestImage("edge_white.png", 16, 16, 255, 255, 255);
    auto img = d.newImageRect(path, 80, 80);
    img->x = 220;
    img->y = 120;
    img->rotation = 30;
    auto s = drawAndRead(*p);
    // Every row through the middle crosses each slanted edge with partly covered pixels.
    for (int centre : {100, 220}) {
        // A turned 80-unit square reaches 54.6 units to each side, so scanning 60 either way takes
        // in both slanted edges without touching the other shape.
        for (int y = 100; y < 140; y += 4) {
            int partial = 0;
            for (int x = centre - 60; x < centre + 60; ++x) {
                int v = pixelAt(s.get(), x, y).r;
                // White on black makes brightness a measure of coverage; values from 25 to 230
                // count as partly covered. Each row needs two, one for each edge it crosses.
                partial += v > 24 && v < 231;
            }
            EXPECT_GE(partial, 2) << "row " << y << " of the shape at " << centre;
        }
    }
}

TEST(DisplayDrawing, FillColourTintsAnImage) {
    auto p = makeScreen();
    auto& d = DisplaySystem::of(*p);
    auto path = writeTestImage("tint_white.png", 16, 16, 255, 255, 255);
    // The numbers after the path are a position here, and the image keeps its own 16 pixels; for
    // newImageRect below they are the drawn size.
    auto img = d.newImage(path, 100, 100);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width(), 16);
    // The fill multiplies the white texels: 0.5 × 255 gives about 128 in green.
    img->fill = {1, 0.5f, 0, 1};
    auto plain = d.newImageRect(path, 30, 30);
    plain->x = 200;
    plain->y = 200;
    auto s = drawAndRead(*p);
    EXPECT_TRUE(isColour(pixelAt(s.get(), 100, 100), 255, 128, 0));
    EXPECT_TRUE(isColour(pixelAt(s.get(), 200 + 13, 200 - 13), 255, 255, 255));
    EXPECT_TRUE(isColour(pixelAt(s.get(), 200 + 17, 200), 0, 0, 0));
}

TEST(DisplayDrawing, ATrimmedSheetFrameSitsAtItsOffsetInTheUntrimmedBox) {
    auto p = makeScreen();
    auto& d = DisplaySystem::of(*p);
    // A sheet whose left half is red and right half green; the green half is a frame
    // trimmed from a 20 × 10 picture in which it starts 5 pixels in.
    std::string path = std::string(KOVIRA_BINARY_DIR) + "/trimmed_sheet.png";
    SDL_Surface* sheetPixels = SDL_CreateRGBSurfaceWithFormat(0, 20, 10, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_Rect left{0, 0, 10, 10}, right{10, 0, 10, 10};
    SDL_FillRect(sheetPixels, &left, SDL_MapRGBA(sheetPixels->format, 255, 0, 0, 255));
    SDL_FillRect(sheetPixels, &right, SDL_MapRGBA(sheetPixels->format, 0, 255, 0, 255));
    // The sheet has to be on disk before newImageSheet is given its path.
    IMG_SavePNG(sheetPixels, path.c_str());
    SDL_FreeSurface(sheetPixels);
    // The last four values of a frame are its offset and untrimmed size; the red frame leaves them
    // empty because it is not trimmed.
    auto sheet = d.newImageSheet(path, {{0, 0, 10, 10, {}, {}, {}, {}}, {10, 0, 10, 10, 5, 0, 20, 10}});
    ASSERT_TRUE(sheet);
    // Frames count from 1, so 2 is the green one and 3, tried below, is past the end and gives
    // null. At double size the offset of 5 becomes 10 and the width of 10 becomes 20, hence green
    // from 110 to 130.
    auto img = d.newImageRect(sheet, 2, 40, 20);  // twice the untrimmed size
    ASSERT_TRUE(img);
    img->anchorX = img->anchorY = 0;
    img->x = 100;
    img->y = 100;
    EXPECT_EQ(d.newImageRect(sheet, 3, 10, 10), nullptr);
    auto s = drawAndRead(*p);
    EXPECT_TRUE(isColour(pixelAt(s.get(), 105, 110), 0, 0, 0));    // the trimmed-away margin
    EXPECT_TRUE(isColour(pixelAt(s.get(), 112, 110), 0, 255, 0));  // the frame: 110 … 130
    EXPECT_TRUE(isColour(pixelAt(s.get(), 128, 110), 0, 255, 0));
    EXPECT_TRUE(isColour(pixelAt(s.get(), 135, 110), 0, 0, 0));
}

TEST(DisplayDrawing, AMissingImageIsReportedAndGivesNothing) {
    auto p = makeScreen();
    // Capturing must start before the load that fails, or its message would not be in the captured
    // text.
    p->console().capture();
    auto& d = DisplaySystem::of(*p);
    EXPECT_EQ(d.newImage("/nonexistent/picture.png", 0, 0), nullptr);
    EXPECT_NE(p->console().capturedText().find("picture.png"), std::string::npos);
    // The failed call must not leave an empty object behind on the stage.
    EXPECT_EQ(d.stage()->numChildren(), 0u);
}

TEST(DisplayDrawing, CapturesWritePngAndJpegAtTheDrawStage) {
    auto p = makeScreen(200, 300);
    auto& d = DisplaySystem::of(*p);
    d.newRect(160, 240, 100, 100)->fill = {0, 0, 1, 1};
    for (const char* name : {"capture_test.png", "capture_test.jpg"}) {
        std::string path = std::string(KOVIRA_BINARY_DIR) + "/" + name;
        // A file left by an earlier run would otherwise load below even if this capture wrote
        // nothing.
        std::filesystem::remove(path);
        bool done = false, ok = false;
        // The callback holds references to this pass's locals, so the frame that runs it has to
        // come before the pass ends.
        d.capture(path, [&](bool r) {
            done = true;
            ok = r;
        });
        // The request alone must not complete the capture; the callback comes during the next
        // frame.
        EXPECT_FALSE(done);
        p->runFrame();
        EXPECT_TRUE(done && ok) << name;
        SDL_Surface* s = IMG_Load(path.c_str());
        ASSERT_NE(s, nullptr) << name;
        // The picture has the screen's pixel size, not the 320 × 480 content units.
        EXPECT_EQ(s->w, 200);
        EXPECT_EQ(s->h, 300);
        SDL_FreeSurface(s);
    }
}
