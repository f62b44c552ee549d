#pragma once
// The conveniences every framework-made display object gets: geometry queries, fades
// that never stack, stage focus, and listener registration that wraps touch listeners
// (a listener that returns nothing still handles the touch) plus a "button" event
// built on touches.

#include <string>
#include <vector>

#include "platform/display/DisplayObject.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}

namespace kovira::display {

class Transition;

class DisplayMethods : public Object {
  public:
    explicit DisplayMethods(core::Runtime& rt);
    std::string typeName() const override { return "DisplayMethods"; }

    /// The injector: puts `fader` (an empty record), an empty `listenerMap` and every
    /// registered method on the object (a member of the same name is kept first as
    /// "cached" + name). Gives the object back.
    const platform::DisplayObjectRef& inject(const platform::DisplayObjectRef& object);
    /// `u.injectDisplayMethod`: objects made from now on get `method` as `name`.
    /// Throws "Please pass a method to inject" for anything but a function.
    void injectDisplayMethod(const std::string& name, const Value& method);

    /// Distance to a point, rounded up.
    static int distanceTo(const platform::DisplayObject& o, double x, double y);
    /// Direction to a point in degrees, 0 straight up, growing clockwise (−90 … 270).
    static int angleTo(const platform::DisplayObject& o, double x, double y);
    /// Places the object relative to the visible screen's top-left corner.
    void setPos(platform::DisplayObject& o, double x, double y) const;
    static void setScale(platform::DisplayObject& o, double sx, std::optional<double> sy = std::nullopt);
    /// Height first, then width.
    static void setSize(platform::DisplayObject& o, double h, double w);
    /// "x", "y", or anything else for both: onto the content centre.
    void center(platform::DisplayObject& o, const std::string& axis = "") const;

    /// Cancels the running fade, sets alpha 0 and fades to 1 over `time` ms (else the
    /// object's `fadeTime`, else 500).
    void fadeIn(const platform::DisplayObjectRef& o, const Value& time = Value(),
                const Value& onComplete = Value());
    /// Cancels the running fade and fades to 0. `callback` true: remove the object at
    /// the end; with `remove`: remove it, then call `callback` without arguments;
    /// otherwise `callback` is the tween's completion (called with the object).
    void fadeOut(const platform::DisplayObjectRef& o, const Value& time = Value(),
                 const Value& callback = Value(), bool remove = false);

    void setStageFocus(const platform::DisplayObjectRef& o);
    void removeStageFocus();

    /// A function, or a record holding a function under the event's name; anything
    /// else is ignored. "touch" and "button" are wrapped (see the file comment).
    void addEventListener(const platform::DisplayObjectRef& o, const std::string& name,
                          const Value& listener);
    /// Finds the registration by the listener's function (a record: its current one).
    void removeEventListener(const platform::DisplayObjectRef& o, const std::string& name,
                             const Value& listener);

  private:
    core::Runtime& rt_;
    std::vector<std::pair<std::string, Value>> registered_;
};

/// Where the injector keeps an object's wrapped listeners: listener function → the
/// platform registration made for it.
class ListenerMap : public Object {
  public:
    std::string typeName() const override { return "listenerMap"; }
    struct Entry {
        std::string event;
        Value function;
        platform::ListenerId id;
    };
    std::vector<Entry> entries;
};

}  // namespace kovira::display
