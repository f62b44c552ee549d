// A test scene drawn headless and written to build/display_scene.png, to be looked at:
// a rotated tinted image, a rounded rectangle with a stroke, a paragraph, a CJK line,
// a rotated clipping container half filled, nested groups with alpha.

#include <SDL_image.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/display/DisplayTestSupport.hpp"

using namespace kovira::platform;
using namespace kovira::platform::testing;

TEST(DisplayScene, DrawsTheTestSceneAndCapturesIt) {
    auto p = makeScreen(640, 960);  // two pixels per content unit
    auto& d = DisplaySystem::of(*p);
    d.setBackgroundColor({0.08f, 0.09f, 0.12f, 1});

    auto imgPath = writeTestImage("scene_white.png", 32, 32, 255, 255, 255);
    auto img = d.newImageRect(imgPath, 60, 60);
    ASSERT_TRUE(img);
    img->x = 70;
    img->y = 70;
    img->rotation = 30;
    img->fill = {1.0f, 0.55f, 0.1f, 1};

    auto rr = d.newRoundedRect(220, 70, 140, 70, 16);
    rr->fill = {0.15f, 0.45f, 0.9f, 1};
    rr->stroke = {1, 1, 1, 1};
    rr->strokeWidth = 3;

    TextOptions para;
    para.text = "A paragraph of text wraps inside a box of a given width, line after line.";
    para.x = 20;
    para.y = 130;
    para.width = 280;
    para.font = "chalet";
    para.fontSize = 16;
    auto t1 = d.newText(para);
    t1->anchorX = 0;
    t1->anchorY = 0;

    TextOptions cjk;
    cjk.text = "中国 日本 한국 Россия";
    cjk.x = 160;
    cjk.y = 215;
    cjk.font = "chalet";
    cjk.fontSize = 22;
    auto t2 = d.newText(cjk);
    t2->fill = {1, 0.9f, 0.4f, 1};

    auto clip = d.newContainer(120, 120);
    clip->x = 90;
    clip->y = 330;
    clip->rotation = 20;
    auto half = d.newRect(0, 0, 200, 60, clip);  // the top half of the container
    half->anchorY = 1;
    half->fill = {0.2f, 0.85f, 0.4f, 1};
    auto ring = d.newCircle(0, 0, 70, clip);
    ring->fill = {0, 0, 0, 0};
    ring->stroke = {1, 1, 1, 1};
    ring->strokeWidth = 2;

    auto outer = d.newGroup();
    outer->alpha = 0.6;
    outer->x = 235;
    outer->y = 330;
    auto back = d.newRect(0, 0, 110, 110, outer);
    back->fill = {0.9f, 0.2f, 0.3f, 1};
    auto inner = d.newGroup(outer);
    inner->alpha = 0.5;
    auto front = d.newCircle(20, 20, 40, inner);
    front->fill = {1, 1, 1, 1};

    auto line = d.newLine(20, 440, 300, 410);
    line->stroke = {0.8f, 0.8f, 1, 1};
    line->strokeWidth = 2;

    std::string out = std::string(KOVIRA_BINARY_DIR) + "/display_scene.png";
    std::filesystem::remove(out);
    bool captured = false;
    d.capture(out, [&](bool ok) { captured = ok; });
    p->runFrame();
    ASSERT_TRUE(captured);
    SDL_Surface* s = IMG_Load(out.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->w, 640);
    EXPECT_EQ(s->h, 960);
    SDL_FreeSurface(s);
}
