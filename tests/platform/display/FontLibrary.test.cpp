// The font library's lines: one box and one baseline whatever face draws the characters.

#include "platform/display/FontLibrary.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

namespace kovira::platform {
namespace {

/// The first and last rows of a rendered surface holding ink (-1 when none).
std::pair<int, int> inkRows(SDL_Surface* s) {
    int first = -1, last = -1;
    for (int y = 0; y < s->h; ++y) {
        const auto* row = static_cast<const Uint32*>(s->pixels) + y * (s->pitch / 4);
        for (int x = 0; x < s->w; ++x)
            if ((row[x] >> 24) > 40) {
                if (first < 0) first = y;
                last = y;
                break;
            }
    }
    return {first, last};
}

TEST(FontLibrary, ALineHasTheLatinBoxAndBaselineWhateverItsFaceAndItsInkIsKept) {
    FontLibrary fonts("zh");
    if (!fonts.available()) GTEST_SKIP() << "the fonts are not installed";
    const TextLines latin = fonts.layout("Last", "chalet", 32, 0);
    // "H" stands on the baseline: its ink ends there.
    SDL_Surface* h = fonts.render(fonts.layout("H", "chalet", 32, 0), "chalet", 128, 0, TextAlign::Center);
    ASSERT_TRUE(h);
    const int hBottom = inkRows(h).second + (static_cast<int>(latin.height * 4) - h->h) / 2;
    SDL_FreeSurface(h);
    // CJK from the fallback face, accented capitals that rise above the face's ascent.
    for (const std::string text : {"本次", "Último", "ÅÊÑ", "最佳: 34:56", "한국"}) {
        SCOPED_TRACE(text);
        const TextLines lines = fonts.layout(text, "chalet", 32, 0);
        EXPECT_DOUBLE_EQ(lines.height, latin.height) << "the box grew for the face";
        SDL_Surface* s = fonts.render(lines, "chalet", 128, 0, TextAlign::Center);
        ASSERT_TRUE(s);
        const auto [top, bottom] = inkRows(s);
        EXPECT_GT(top, 0) << "ink cut at the top";
        EXPECT_LT(bottom, s->h - 1) << "ink cut at the bottom";
        // The surface is centred on the box; the baseline is where the Latin one is.
        const int margin = (s->h - static_cast<int>(lines.height * 4)) / 2;
        // None of these has a descender: the ink ends on the baseline, CJK and hangul a
        // little under it.
        EXPECT_NEAR(bottom - margin, hBottom, 14) << "the baseline moved";
        SDL_FreeSurface(s);
    }
}

}  // namespace
}  // namespace kovira::platform
