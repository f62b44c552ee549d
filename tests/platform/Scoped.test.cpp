#include "platform/Scoped.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "events/Dispatcher.hpp"
#include "platform/display/DisplaySystem.hpp"
#include "support/TestRuntime.hpp"
#include "util/Loop.hpp"

using namespace kovira;
using kovira::test::TestRuntime;

namespace {

// One kind of handle: how to start it (counting calls into `calls`) and how to make
// what it listens to happen once.
struct Kind {
    const char* name;
    std::function<platform::Scoped(TestRuntime&, int& calls)> start;
    std::function<void(TestRuntime&)> happen;
};

std::vector<Kind> kinds() {
    // The display listener's object, one per game.
    auto rects = std::make_shared<std::map<TestRuntime*, platform::DisplayObjectRef>>();
    auto rectOf = [rects](TestRuntime& t) {
        auto& rect = (*rects)[&t];
        if (!rect) rect = platform::DisplaySystem::of(*t.platform).newRect(0, 0, 10, 10);
        return rect;
    };
    return {
        {"timer",
         [](TestRuntime& t, int& n) {
             return t.platform->startTimer(
                 10, [&n](int) { ++n; }, 0);
         },
         [](TestRuntime& t) { t.platform->run(1); }},
        {"enter frame",
         [](TestRuntime& t, int& n) { return t.platform->onEnterFrame([&n](double) { ++n; }); },
         [](TestRuntime& t) { t.platform->run(1); }},
        {"frame hook",
         [](TestRuntime& t, int& n) {
             return t.platform->onFrameStage(platform::FrameStage::Tweens, [&n] { ++n; });
         },
         [](TestRuntime& t) { t.platform->run(1); }},
        {"key", [](TestRuntime& t, int& n) { return t.platform->onKey([&n](const std::string&) { ++n; }); },
         [](TestRuntime& t) { t.platform->deliverKey("r"); }},
        {"application event",
         [](TestRuntime& t, int& n) { return t.platform->onAppEvent([&n](platform::AppEvent) { ++n; }); },
         [](TestRuntime& t) { t.platform->deliverAppEvent(platform::AppEvent::Suspend); }},
        {"orientation",
         [](TestRuntime& t, int& n) {
             return t.platform->onOrientation([&n](platform::DeviceOrientation) { ++n; });
         },
         [](TestRuntime& t) { t.platform->setDeviceOrientation(platform::DeviceOrientation::FaceUp); }},
        {"event",
         [](TestRuntime& t, int& n) {
             return t.dispatcher().connect(Value("ping"), [&n](const TableRef&) { ++n; });
         },
         [](TestRuntime& t) {
             t.dispatcher().send(Table::record({{"name", "ping"}}));
         }},
        {"loop entry",
         [](TestRuntime& t, int& n) {
             return t.rt().module<util::Loop>("Loop")->hold([&n] { ++n; }, "game");
         },
         [](TestRuntime& t) { t.platform->run(1); }},
        {"display listener",
         [rectOf](TestRuntime& t, int& n) {
             return rectOf(t)->on("poke", [&n](const TableRef&) {
                 ++n;
                 return false;  // the others of the object hear it too
             });
         },
         [rectOf](TestRuntime& t) { rectOf(t)->dispatchEvent("poke", Table::make()); }},
    };
}

}  // namespace

// Every kind of handle: it runs while held, a moved handle keeps it, reset() ends it
// early, destroying the handle ends it, and a released one goes on without it.
TEST(Scoped, EveryKindEndsWhenItsHandleGoesAndNotBefore) {
    for (const auto& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        TestRuntime t;
        t.loaded();
        int early = 0, destroyed = 0, released = 0;
        {
            platform::Scoped held = kind.start(t, early);
            kind.happen(t);
            kind.happen(t);  // a timer of 10 ms falls due on the first frame after it
            const int whileHeld = early;
            EXPECT_GE(whileHeld, 1);
            platform::Scoped moved = std::move(held);
            EXPECT_FALSE(held);
            kind.happen(t);
            EXPECT_GT(early, whileHeld) << "moving the handle ended it";
            moved.reset();
            EXPECT_FALSE(moved);
            const int afterReset = early;
            kind.happen(t);
            EXPECT_EQ(early, afterReset) << "reset() did not end it";

            platform::Scoped gone = kind.start(t, destroyed);
            platform::Scoped kept = kind.start(t, released);
            kept.release();
        }
        const int atEnd = destroyed, keptAtEnd = released;
        kind.happen(t);
        kind.happen(t);
        EXPECT_EQ(destroyed, atEnd) << "destroying the handle did not end it";
        EXPECT_GT(released, keptAtEnd) << "a released handle ended it";
    }
}

// A handle may outlive what it came from: ending it then does nothing (the sanitizer
// build sees a use after free otherwise).
TEST(Scoped, AHandleThatOutlivesItsServiceEndsNothing) {
    std::vector<platform::Scoped> handles;
    {
        TestRuntime t;
        t.loaded();
        for (const auto& kind : kinds()) {
            int unused = 0;
            handles.push_back(kind.start(t, unused));
        }
    }
    for (auto& h : handles) EXPECT_TRUE(h);
    handles.clear();
}

// An object may hold the handle of its own subscription: the handle holds it weakly,
// so the subscription alone keeps it, and ending the handle lets it go.
TEST(Scoped, AnObjectHoldingItsOwnSubscriptionIsFreedWhenItEnds) {
    struct Listener : Object {
        platform::Scoped self;
        int heard = 0;
        Value get(const std::string& key) const override {
            if (key != "ping") return Object::get(key);
            return Value::function([](const Args& a) {
                a.at(0).object<Listener>()->heard += 1;
                return Value();
            });
        }
    };
    TestRuntime t;
    t.loaded();
    std::weak_ptr<Listener> watch;
    {
        auto listener = std::make_shared<Listener>();
        listener->self = t.dispatcher().connect(Value("ping"), Value(listener));
        watch = listener;
    }
    ASSERT_FALSE(watch.expired()) << "the subscription holds the listener";
    t.dispatcher().send(Table::record({{"name", "ping"}}));
    EXPECT_EQ(watch.lock()->heard, 1);
    watch.lock()->self.reset();
    EXPECT_TRUE(watch.expired()) << "a handle that held its listener strongly would leak it";
    EXPECT_EQ(t.dispatcher().listenerCount("ping"), 0u);
}
