// Button frames that stretch, and the width a button takes for its label.

#include "view/Sprites.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>

#include "display/Display.hpp"
#include "platform/display/DisplaySystem.hpp"
#include "support/TestRuntime.hpp"

namespace kovira::test {
namespace {

TEST(ButtonWidth, WidensUpToHalfAgainThenOnlyToKeepThreeQuartersOfTheLabel) {
    struct Case {
        const char* what;
        double label, limit, width;
    };
    // A button 100 wide whose label may take 0.8 of it (80 at full size).
    const Case cases[] = {
        {"fits", 60, 400, 100},
        {"just fits", 80, 400, 100},
        {"a little long: as wide as the label needs", 96, 400, 120},
        {"half again", 120, 400, 150},
        {"longer: 1.5 x, the label at 0.83", 144, 400, 150},
        {"longer still: as wide as keeps 0.75 of the label", 200, 400, 187.5},
        {"the screen's room ends it", 200, 170, 170},
        {"never narrower than its own width", 200, 50, 100},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(view::buttonWidthFor(100, c.label, 0.8, c.limit), c.width) << c.what;
}

TEST(StretchFrame, ThePiecesJoinAtEveryWidthAndDrawOneUnbrokenButton) {
    TestRuntime t;
    core::Runtime& rt = t.loaded().rt();
    ASSERT_TRUE(rt.module<display::Display>("Display"));
    auto& sys = platform::DisplaySystem::of(rt.platform());
    // A white screen behind: a gap between pieces shows as white through the dark glass.
    auto display = rt.module<display::Display>("Display");
    const double sw = rt.lookup("screenWidth").asNumber(), sh = rt.lookup("screenHeight").asNumber();
    auto backdrop = display->newRect({sw / 2, sh / 2, sw * 2, sh * 2});
    for (const char* name : {"tryAgainButtonRect", "soundtrackButtonRect", "sideButton"}) {
        SCOPED_TRACE(name);
        auto frame = view::stretchFrame(rt, name);
        const auto whole = view::spriteFrame(rt, name);
        const double own = whole->width() * std::abs(whole->xScale);
        whole->removeSelf();
        EXPECT_NEAR(view::stretchWidth(*frame), own, 1e-9) << "as wide as the whole frame at first";
        frame->x = rt.lookup("centerX").asNumber();
        frame->y = rt.lookup("centerY").asNumber();
        for (const double w : {own, own * 1.5, own * 2.2}) {
            SCOPED_TRACE(w);
            view::setStretchWidth(*frame, w);
            const auto box = frame->contentBounds();
            EXPECT_NEAR(box.width(), w, 1e-6);
            EXPECT_NEAR((box.xMin + box.xMax) / 2, frame->x, 1e-6) << "centred on the group's origin";
            // Along the button's middle row every pixel from one end to the other is the
            // button's: no gap, no seam of background between the pieces.
            sys.draw();
            auto pixels = sys.readPixels();
            ASSERT_TRUE(pixels);
            const double k = pixels->w / rt.lookup("screenWidth").asNumber();
            const int row = static_cast<int>(std::lround(frame->y * k));
            // Clear of the rims and their glow at the ends.
            const int from = static_cast<int>(std::ceil((box.xMin + 10) * k)),
                      to = static_cast<int>(std::floor((box.xMax - 10) * k));
            const auto* line = static_cast<const Uint8*>(pixels->pixels) + row * pixels->pitch;
            int darkest = 255 * 3, brightest = 0;
            for (int x = from; x <= to; ++x) {
                const Uint8* p = line + x * 4;
                const int sum = p[0] + p[1] + p[2];
                darkest = std::min(darkest, sum);
                brightest = std::max(brightest, sum);
            }
            EXPECT_LE(brightest - darkest, 12) << "the glass varies along its middle row";
        }
        frame->removeSelf();
    }
}

}  // namespace
}  // namespace kovira::test
