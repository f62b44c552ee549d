#pragma once
// The name the stage plug-in's events go by. Its group exists only once the plug-in is
// loaded, so the scenes listen to it by this name rather than through the group.

namespace kovira::scene {

inline constexpr const char* kStageEvent = "stageEvent";

}  // namespace kovira::scene
