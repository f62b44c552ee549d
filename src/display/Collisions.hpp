#pragma once
// Physics contacts reach display objects as "collision" events: the world's contact
// sink dispatches each record to its object's "collision" listeners, and objects taken
// off the display lose their bodies before the next step. Installed when the display
// module loads.

namespace kovira::platform {
class Platform;
}

namespace kovira::display {

/// Routes the platform's physics contacts to display objects (see the file comment).
/// Calling it again changes nothing.
void routeCollisions(platform::Platform& platform);

}  // namespace kovira::display
