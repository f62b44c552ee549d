#pragma once
// An object registered as its own touch listener: every touch that reaches it calls
// its own `touch` function with the object and the touch record, so that whoever owns
// the object's touches now (the navigation ring, the level ring, an overlay) only
// swaps that function. The title scene's root group takes touches this way; the
// navigation ring unregisters it while it turns, while an overlay or the language menu
// is open and after PLAY.
//
// The registration holds the object weakly (an object listening to itself through a
// strong reference would never be freed), and registering twice keeps one listener.

#include "platform/display/DisplayObject.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}

namespace kovira::scene::title {

/// Registers `object` as its own touch listener (nothing when it already is). A touch
/// then calls its `touch` function; the touch counts as handled unless that function
/// gives false, or there is none.
void listenToOwnTouch(const platform::DisplayObjectRef& object);
/// Unregisters it; nothing when it is not registered.
void stopOwnTouch(const platform::DisplayObjectRef& object);
/// Whether `object` is registered as its own touch listener now.
bool hearsOwnTouch(const platform::DisplayObject& object);

/// Whether nothing rendered over the current scene is showing (the language menu, the
/// calibration screen or another overlay): the rings take keys only then, since keys,
/// unlike touches, are not stopped by what lies on top.
bool nothingOverScene(core::Runtime& rt);

/// A ring of panels follows a drag by this many degrees per content unit across.
inline constexpr double kRingDegreesPerUnit = 0.1;
/// A release closer than this to the press (across, content units) is a tap.
inline constexpr double kRingTapDistance = 10;

/// What a touch on a ring comes to.
enum class RingGesture { None, Tap, TurnRight, TurnLeft };
/// Follows a touch on a ring of panels (the navigation ring, the level ring): while it
/// moves, `scene` holds the stage focus and `panels` turns with it from `restRotation`;
/// when it ends or is cancelled, the focus goes and the touch is a tap or a turn one way
/// or the other. None while it goes on.
RingGesture followRingTouch(core::Runtime& rt, const platform::DisplayObjectRef& scene,
                            platform::Group& panels, double restRotation, const TableRef& event);

}  // namespace kovira::scene::title
