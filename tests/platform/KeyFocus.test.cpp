/*
 * Checks that one key press is acted on by a single layer, the one whose claim on the keys is the
 * newest still held. Listeners hear a key in their own order, so each asks the focus whether the
 * press is for its claim id, or for 0 when it holds none, and takes the press before acting.
 * Ending a claim hands the next press to the one below.
 */
#include "platform/KeyFocus.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/HeadlessBackend.hpp"
#include "platform/Platform.hpp"

using namespace kovira;

namespace {

// Three layers that each close on Escape, as the pause, the options and the calibration
// screen do: the screen acts with no claim held, the others while their claim is on top.
struct Layers {
    // Declared first so that it is destroyed last: the claims and listeners below end while the
    // platform still exists. The listeners capture this object's address, so it must stay where it
    // was built.
    std::unique_ptr<platform::Platform> p = platform::makeHeadlessPlatform(platform::desktopProfile());
    platform::KeyFocus& focus = platform::KeyFocus::of(*p);
    platform::Scoped options, calibration;
    std::vector<std::string> closed;
    std::vector<platform::Scoped> listeners;

    void listen(const std::string& who) {
        listeners.push_back(p->onKey([this, who](const std::string& key) {
            if (key != "escape") return;
            platform::Scoped* claim = who == "options"       ? &options
                                      : who == "calibration" ? &calibration
                                                             : nullptr;
            if (claim && !*claim) return;  // not open
            if (!focus.isFor(claim ? claim->id() : 0)) return;
            // Taking the press comes before the claim is ended. Without it, calibration's reset
            // would put options on top, and if options were next in line the same press would
            // close it too.
            focus.take();
            closed.push_back(who);
            if (claim) claim->reset();
        }));
    }
};

}  // namespace

TEST(KeyFocus, OneEscapeClosesOnlyTheTopmostWhateverOrderTheListenersHearIt) {
    const std::vector<std::vector<std::string>> orders = {
        {"screen", "options", "calibration"},
        {"calibration", "options", "screen"},
        {"options", "screen", "calibration"},
    };
    for (const auto& order : orders) {
        SCOPED_TRACE(order[0] + ", " + order[1] + ", " + order[2]);
        Layers l;
        for (const auto& who : order) l.listen(who);
        l.options = l.focus.claim();
        l.calibration = l.focus.claim();
        l.p->deliverKey("escape");
        EXPECT_EQ(l.closed, std::vector<std::string>({"calibration"}));
        l.p->deliverKey("escape");
        EXPECT_EQ(l.closed, std::vector<std::string>({"calibration", "options"}));
        EXPECT_FALSE(l.focus.claimed());
        l.p->deliverKey("escape");
        EXPECT_EQ(l.closed, std::vector<std::string>({"calibration", "options", "screen"}));
    }
}

TEST(KeyFocus, AClaimEndedOutOfOrderLeavesTheNewestOnTop) {
    auto p = platform::makeHeadlessPlatform(platform::desktopProfile());
    auto& focus = platform::KeyFocus::of(*p);
    auto a = focus.claim();
    auto b = focus.claim();
    const std::uint64_t idA = a.id(), idB = b.id();
    std::vector<bool> heard;
    auto listener = p->onKey([&](const std::string&) {
        // Asked inside the listener, while the key is being delivered. The id 0 asks for a
        // listener without a claim, which gets the press only when no claim is held.
        heard = {focus.isFor(0), focus.isFor(idA), focus.isFor(idB)};
    });
    a.reset();  // the older one goes first: b stays on top
    p->deliverKey("x");
    EXPECT_EQ(heard, std::vector<bool>({false, false, true}));
    b.reset();
    p->deliverKey("x");
    EXPECT_EQ(heard, std::vector<bool>({true, false, false}));
}
