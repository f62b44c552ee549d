// Every translation fits where a screen draws it: the screens' texts that have a
// maxWidth, in every language, on a small and on a large screen.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/Runner.hpp"
#include "app/Startup.hpp"
#include "app/Tables.hpp"
#include "core/Runtime.hpp"
#include "platform/DeviceProfile.hpp"
#include "platform/display/DisplaySystem.hpp"
#include "platform/display/Text.hpp"
#include "plugin/Stage/Stage.hpp"
#include "support/TestRuntime.hpp"

using namespace kovira;

namespace {

// The shown texts (visible, not faded out) that have a maxWidth. A hidden group can stand
// at another scale until it enters, so only what the player sees is measured.
void textsWithMaxWidth(const platform::DisplayObjectRef& node,
                       std::vector<std::shared_ptr<platform::Text>>& out) {
    if (!node || !node->isVisible || node->alpha <= 0) return;
    if (auto t = std::dynamic_pointer_cast<platform::Text>(node); t && t->get("maxWidth").isNumber())
        out.push_back(t);
    if (auto group = std::dynamic_pointer_cast<platform::Group>(node))
        for (const auto& child : group->children()) textsWithMaxWidth(child, out);
}

struct Screen {
    const char* name;
    const char* song;  // "" for the title screen after the splash
    int frames;        // until the screen stands
};

}  // namespace

TEST(TranslationFit, EveryFittedTextOfTheScreensFitsInEveryLanguageOnBothScreenSizes) {
    auto ipad = platform::findDeviceProfile("ipad");
    auto iphone = platform::findDeviceProfile("iphone");
    ASSERT_TRUE(ipad && iphone);
    auto desktop = platform::desktopProfile();
    desktop.language = ipad->language = iphone->language = "en";
    std::set<bool> sizes;
    // The title screen after the splash, and the game-over screen after a run on
    // luminance ends without input (its bar runs empty after about 4.6 s).
    for (const Screen screen : {Screen{"title", "", 260}, Screen{"game over", "luminance", 340}}) {
        for (const auto& device : {desktop, *ipad, *iphone}) {
            SCOPED_TRACE(std::string(screen.name) + " on " + device.id);
            test::TempDir docs;
            auto p = platform::makeHeadlessPlatform(device);
            p->console().capture();
            app::BootOptions options;
            options.resourceDir = test::resourceDir();
            options.documentsDir = docs.path();
            options.song = screen.song;
            app::KoviraGame game(*p, options, app::gameModules());
            core::Runtime& rt = game.runtime();
            sizes.insert(rt.constant("SMALLSCREEN").truthy());
            p->run(screen.frames);
            auto stage = rt.lookup("Stage").object<plugin::stage::Stage>();
            ASSERT_TRUE(stage);
            const auto languages = app::makeLanguages();
            for (const auto& row : languages->items()) {
                const std::string code = row.get("code").asText();
                SCOPED_TRACE(code);
                rt.lookup("Localizer").get("translate").call({Value(code)});
                std::vector<std::shared_ptr<platform::Text>> texts;
                for (const auto& root : stage->liveRootGroups()) textsWithMaxWidth(root, texts);
                EXPECT_FALSE(texts.empty()) << "the screen has fitted texts";
                for (const auto& t : texts) {
                    const double maxWidth = t->get("maxWidth").asNumber();
                    EXPECT_LE(t->contentWidth(), maxWidth + 1e-6) << t->text();
                    // Buttons widen for a long label first: a translation shrinks its text to
                    // three quarters of its size at most.
                    EXPECT_GE(t->xScale, 0.75 - 1e-9)
                        << t->text() << " (" << t->get("originalTranslation").toString() << ") needs "
                        << t->xScale << " of its size";
                }
            }
        }
    }
    EXPECT_EQ(sizes.size(), 2u) << "both screen sizes";
}
