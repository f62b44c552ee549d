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

namespace kovira::scene::title {

/// Registers `object` as its own touch listener (nothing when it already is). A touch
/// then calls its `touch` function; the touch counts as handled unless that function
/// gives false, or there is none.
void listenToOwnTouch(const platform::DisplayObjectRef& object);
/// Unregisters it; nothing when it is not registered.
void stopOwnTouch(const platform::DisplayObjectRef& object);
/// Whether `object` is registered as its own touch listener now.
bool hearsOwnTouch(const platform::DisplayObject& object);

}  // namespace kovira::scene::title
