// The window back end under SDL's dummy video driver: no display is needed, and the
// events a window system would send are pushed into SDL's queue by hand.
#include "platform/SdlBackend.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace kovira::platform;

namespace {

struct Touch {
    TouchPhase phase;
    double x, y;
    std::uint64_t id;
    bool operator==(const Touch&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Touch& t) {
    return os << touchPhaseName(t.phase) << " (" << t.x << ", " << t.y << ") #" << t.id;
}

class SdlBackendTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Never a real window, even where a display is at hand.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        platform.reset();
        touches.clear();
        apps.clear();
        auto backend = std::make_unique<SdlBackend>();  // a 960 x 640 window
        sdl = backend.get();
        platform = std::make_unique<Platform>(std::move(backend), desktopProfile());
        platform->setContentSize(480, 320);  // landscape, as the stage turns it at start-up
        platform->setTouchHandler([this](const TouchInput& t) {
            touches.push_back({t.phase, t.x, t.y, t.id});
        });
        platform->addAppListener([this](AppEvent e) { apps.push_back(e); });
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);  // whatever opening the window queued
    }

    static void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
    static void mouse(Uint32 type, int x, int y, Uint32 which = 0) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.which = which;
            e.motion.x = x;
            e.motion.y = y;
        } else {
            e.button.which = which;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = x;
            e.button.y = y;
        }
        push(e);
    }
    static void finger(Uint32 type, SDL_FingerID id, float x, float y) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = 5;
        e.tfinger.fingerId = id;
        e.tfinger.x = x;
        e.tfinger.y = y;
        push(e);
    }
    static void window(SDL_WindowEventID what) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = what;
        push(e);
    }
    static void key(SDL_Keycode sym) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = sym;
        push(e);
    }

    SdlBackend* sdl = nullptr;
    std::unique_ptr<Platform> platform;
    std::vector<Touch> touches;
    std::vector<AppEvent> apps;
};

}  // namespace

TEST_F(SdlBackendTest, TheGameDrawsTheProfilesPictureWhateverTheWindowsSize) {
    // Portrait content gives the profile's portrait pixels, as on the device.
    platform->setContentSize(320, 480);
    EXPECT_EQ(sdl->screenPixels(*platform), (std::pair<int, int>{640, 960}));
    EXPECT_DOUBLE_EQ(platform->contentScaleX(), 0.5);
    EXPECT_DOUBLE_EQ(platform->screenOriginX(), 0);

    // Turned to landscape, as the stage turns it: 960 x 640 device pixels, 2 a unit.
    platform->setContentSize(480, 320);
    EXPECT_EQ(sdl->screenPixels(*platform), (std::pair<int, int>{960, 640}));
    struct Case {
        int windowW, windowH;
        SDL_Rect shown;  // where the picture stands in the window
    } cases[] = {
        {960, 640, {0, 0, 960, 640}},
        {1280, 600, {190, 0, 900, 600}},  // pillars left and right
        {600, 900, {0, 250, 600, 400}},   // bands above and below
        {700, 700, {0, 116, 700, 467}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.windowW) + " x " + std::to_string(c.windowH));
        SDL_SetWindowSize(sdl->window(), c.windowW, c.windowH);
        const SDL_Rect r = sdl->pictureRect(*platform);
        EXPECT_EQ(r.x, c.shown.x);
        EXPECT_EQ(r.y, c.shown.y);
        EXPECT_EQ(r.w, c.shown.w);
        EXPECT_EQ(r.h, c.shown.h);
        // The metrics stay the device's: the window only scales the finished picture.
        EXPECT_EQ(sdl->screenPixels(*platform), (std::pair<int, int>{960, 640}));
        EXPECT_DOUBLE_EQ(platform->contentScaleX(), 0.5);

        // A click maps through the same transform: the picture's centre is the
        // content's centre, its corners the content's corners.
        touches.clear();
        mouse(SDL_MOUSEBUTTONDOWN, c.shown.x + c.shown.w / 2, c.shown.y + c.shown.h / 2);
        mouse(SDL_MOUSEBUTTONUP, c.shown.x, c.shown.y);
        platform->runFrame();
        ASSERT_EQ(touches.size(), 2u);
        EXPECT_NEAR(touches[0].x, 240, 0.6);
        EXPECT_NEAR(touches[0].y, 160, 0.6);
        EXPECT_NEAR(touches[1].x, 0, 1e-9);
        EXPECT_NEAR(touches[1].y, 0, 1e-9);

        // On screen: black beyond the picture, the content shade inside it.
        auto pixel = [&](int x, int y) {
            Uint32 argb = 0;
            SDL_Rect at{x, y, 1, 1};
            EXPECT_EQ(SDL_RenderReadPixels(sdl->renderer(), &at, SDL_PIXELFORMAT_ARGB8888, &argb, 4), 0)
                << SDL_GetError();
            return argb & 0xffffff;
        };
        EXPECT_NE(pixel(r.x + r.w / 2, r.y + r.h / 2), 0x000000u);
        EXPECT_NE(pixel(r.x + 1, r.y + 1), 0x000000u);
        if (r.x > 0) {
            EXPECT_EQ(pixel(r.x - 2, r.y + r.h / 2), 0x000000u);
        }
        if (r.y > 0) {
            EXPECT_EQ(pixel(r.x + r.w / 2, r.y - 2), 0x000000u);
        }
    }
}

TEST_F(SdlBackendTest, TheSoftwareOpenGlThreadCountIsSetOnlyWhileTheRendererIsMade) {
    // The fixture's window is made: the count the game asks Mesa for is taken back.
    EXPECT_EQ(std::getenv("LP_NUM_THREADS"), nullptr);
    // One the player set stays as it was.
    platform.reset();
    setenv("LP_NUM_THREADS", "7", 1);
    platform = std::make_unique<Platform>(std::make_unique<SdlBackend>(), desktopProfile());
    ASSERT_NE(std::getenv("LP_NUM_THREADS"), nullptr);
    EXPECT_STREQ(std::getenv("LP_NUM_THREADS"), "7");
    unsetenv("LP_NUM_THREADS");
}

TEST_F(SdlBackendTest, TheWindowRemembersItsSizeOutsideFullScreen) {
    SDL_SetWindowSize(sdl->window(), 1100, 700);
    window(SDL_WINDOWEVENT_SIZE_CHANGED);
    platform->runFrame();
    EXPECT_EQ(sdl->windowedSize(), (std::pair<int, int>{1100, 700}));
}

TEST_F(SdlBackendTest, TheMouseIsATouchThatMovesOnlyWhilePressed) {
    mouse(SDL_MOUSEMOTION, 300, 300);  // hovering is not a touch
    mouse(SDL_MOUSEBUTTONDOWN, 480, 320);
    mouse(SDL_MOUSEMOTION, 200, 0);
    mouse(SDL_MOUSEBUTTONUP, 760, 640);
    mouse(SDL_MOUSEMOTION, 300, 300);
    mouse(SDL_MOUSEBUTTONUP, 300, 300);  // a release without a press
    mouse(SDL_MOUSEBUTTONDOWN, 0, 0);
    platform->runFrame();
    ASSERT_EQ(touches.size(), 4u);
    std::uint64_t id = touches[0].id;
    std::vector<Touch> expected = {
        {TouchPhase::Began, 240, 160, id},
        {TouchPhase::Moved, 100, 0, id},
        {TouchPhase::Ended, 380, 320, id},
        {TouchPhase::Began, 0, 0, id + 1},  // every press is a new touch
    };
    EXPECT_EQ(touches, expected);
}

TEST_F(SdlBackendTest, FingersAreTouchesOfTheirOwnAndTheirMouseEchoesAreIgnored) {
    finger(SDL_FINGERDOWN, 1, 0.5f, 0.5f);
    mouse(SDL_MOUSEBUTTONDOWN, 480, 320, SDL_TOUCH_MOUSEID);
    finger(SDL_FINGERDOWN, 2, 0.25f, 0.0f);
    finger(SDL_FINGERMOTION, 2, 0.25f, 1.0f);
    finger(SDL_FINGERUP, 1, 0.5f, 0.5f);
    platform->runFrame();
    ASSERT_EQ(touches.size(), 4u);
    std::uint64_t a = touches[0].id, b = touches[1].id;
    EXPECT_NE(a, b);
    std::vector<Touch> expected = {
        {TouchPhase::Began, 240, 160, a},
        {TouchPhase::Began, 120, 0, b},
        {TouchPhase::Moved, 120, 320, b},
        {TouchPhase::Ended, 240, 160, a},
    };
    EXPECT_EQ(touches, expected);
}

TEST_F(SdlBackendTest, LosingTheFocusSuspendsAndCancelsTouchesInProgress) {
    mouse(SDL_MOUSEBUTTONDOWN, 480, 320);
    mouse(SDL_MOUSEMOTION, 600, 320);
    window(SDL_WINDOWEVENT_FOCUS_LOST);
    mouse(SDL_MOUSEMOTION, 700, 320);  // the cancelled touch is over
    mouse(SDL_MOUSEBUTTONUP, 700, 320);
    window(SDL_WINDOWEVENT_FOCUS_GAINED);
    finger(SDL_FINGERDOWN, 9, 0.5f, 0.5f);
    window(SDL_WINDOWEVENT_MINIMIZED);
    platform->runFrame();
    ASSERT_EQ(touches.size(), 5u);
    std::uint64_t id = touches[0].id;
    std::vector<Touch> expected = {
        {TouchPhase::Began, 240, 160, id},     {TouchPhase::Moved, 300, 160, id},
        {TouchPhase::Cancelled, 300, 160, id},  // where it last was
        {TouchPhase::Began, 240, 160, id + 1}, {TouchPhase::Cancelled, 240, 160, id + 1},
    };
    EXPECT_EQ(touches, expected);
    EXPECT_EQ(apps, (std::vector<AppEvent>{AppEvent::Suspend, AppEvent::Resume, AppEvent::Suspend}));
}

TEST_F(SdlBackendTest, MinimisingAndHidingSuspendRestoringResumesOnceEach) {
    SDL_Window* w = sdl->window();
    window(SDL_WINDOWEVENT_RESTORED);  // not suspended: nothing to resume
    window(SDL_WINDOWEVENT_MINIMIZED);
    window(SDL_WINDOWEVENT_MINIMIZED);
    platform->runFrame();
    window(SDL_WINDOWEVENT_RESTORED);
    window(SDL_WINDOWEVENT_SHOWN);
    platform->runFrame();
    SDL_HideWindow(w);  // hides it for real and reports it
    platform->runFrame();
    SDL_ShowWindow(w);
    platform->runFrame();
    EXPECT_EQ(apps, (std::vector<AppEvent>{AppEvent::Suspend, AppEvent::Resume, AppEvent::Suspend,
                                           AppEvent::Resume}));
    EXPECT_FALSE(platform->exitRequested());
}

TEST_F(SdlBackendTest, AHiddenReportOfAWindowThatIsShownIsNoSuspend) {
    // What X11 sends while the window opens: shown, hidden, shown.
    window(SDL_WINDOWEVENT_SHOWN);
    window(SDL_WINDOWEVENT_HIDDEN);
    window(SDL_WINDOWEVENT_SHOWN);
    platform->runFrame();
    EXPECT_TRUE(apps.empty());
    // A restore while the window is still hidden is no resume either.
    SDL_Window* w = sdl->window();
    SDL_HideWindow(w);
    window(SDL_WINDOWEVENT_RESTORED);
    platform->runFrame();
    EXPECT_EQ(apps, std::vector<AppEvent>{AppEvent::Suspend});
}

TEST_F(SdlBackendTest, ClosingTheWindowDeliversExitOnceAndEndsTheRun) {
    for (Uint32 type : {Uint32{SDL_WINDOWEVENT}, Uint32{SDL_QUIT}}) {
        SetUp();
        SCOPED_TRACE(type);
        if (type == SDL_WINDOWEVENT) window(SDL_WINDOWEVENT_CLOSE);
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        push(quit);  // SDL follows a closed last window with quit
        platform->run(100);
        EXPECT_EQ(platform->frame(), 1u);
        EXPECT_EQ(apps, (std::vector<AppEvent>{AppEvent::Start, AppEvent::Exit}));
    }
}

TEST_F(SdlBackendTest, F11TogglesFullScreen) {
    EXPECT_FALSE(sdl->fullscreen());
    key(SDLK_F11);
    platform->runFrame();
    EXPECT_TRUE(sdl->fullscreen());
    key(SDLK_F11);
    platform->runFrame();
    EXPECT_FALSE(sdl->fullscreen());
}

TEST_F(SdlBackendTest, TheInputSourceRunsAfterTheWindowsEvents) {
    std::vector<std::string> order;
    platform->setTouchHandler(
        [&](const TouchInput& t) { order.push_back(t.id == 99 ? "scripted" : "mouse"); });
    sdl->setInputSource([&](Platform& p) {
        order.push_back("source");
        p.deliverTouch({TouchPhase::Began, 1, 2, 99});
    });
    mouse(SDL_MOUSEBUTTONDOWN, 480, 320);
    platform->runFrame();
    EXPECT_EQ(order, (std::vector<std::string>{"mouse", "source", "scripted"}));
}

TEST_F(SdlBackendTest, AGamepadPluggedInDeliversItsButtonsAndSticksAndItsComingAndGoing) {
    // A virtual controller, as SDL's own joystick driver makes one: plugged in while the
    // window is open, pressed and pushed, then pulled out.
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    // The dummy driver's window never has the focus, and SDL holds back a controller's
    // input from a window without it.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) GTEST_SKIP() << "no virtual joystick here: " << SDL_GetError();
    std::vector<std::string> seen;
    platform->addPadListener([&](const PadInput& in) {
        const char* kind = in.kind == PadInput::Kind::Connected      ? "connected"
                           : in.kind == PadInput::Kind::Disconnected ? "disconnected"
                           : in.kind == PadInput::Kind::Button       ? "button"
                                                                     : "axis";
        seen.push_back(std::string(kind) + " " + in.name +
                       (in.kind == PadInput::Kind::Axis ? " " + std::to_string(in.value) : std::string()));
    });
    std::vector<std::string> keys;
    platform->addKeyListener([&](const std::string& k) { keys.push_back(k); });
    platform->runFrame();
    ASSERT_EQ(sdl->padCount(), 1u);
    SDL_Joystick* stick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
    ASSERT_TRUE(stick);
    SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    SDL_JoystickUpdate();  // the driver reports the new state here
    platform->runFrame();
    SDL_JoystickDetachVirtual(index);
    platform->runFrame();
    EXPECT_EQ(sdl->padCount(), 0u);
    // The axes and buttons of one update come in SDL's order; the stick goes back to rest
    // as the controller goes.
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen.front(), "connected ");
    EXPECT_EQ(seen.back(), "disconnected ");
    for (const char* input : {"button a", "axis leftx 1.000000"})
        EXPECT_NE(std::find(seen.begin(), seen.end(), input), seen.end()) << input;
    EXPECT_EQ(keys, std::vector<std::string>{"return"});
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "0");
}
