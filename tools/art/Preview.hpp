// Pictures for looking at the art: a labelled contact sheet of every frame, and
// scenes composed from the packed sheets the way the game shows them.
#pragma once

#include <string>

#include "Shards.hpp"
#include "Sheet.hpp"

namespace kovira::art {

/// Every frame of the sheet, cut back out of the packed image, labelled with its name and content size.
bool writeContactSheet(const Sheet& sheet, const std::string& path);

/// The game's light ring: eight tinted panels placed as the game places them, the launch pad with
/// indicators, a disc on the pad, a disc in flight and one panel shattering. 480 × 320 units.
bool writeRingPreview(const Sheet& global, const ShardSet& shards, const std::string& dotPattern,
                      const std::string& path);

/// The title: dots, blue clouds, the logo with one letter lit, and the navigation ring's top arc.
bool writeTitlePreview(const Sheet& global, const Sheet& logo, const std::string& dotPattern,
                       const std::string& path);

/// Smaller parts as the game shows them: unlit, lit and reassembled panels, the game-over buttons
/// with their labels, the share choices, the headphones splash and the objective banner.
bool writePartsPreview(const Sheet& global, const ShardSet& shards, const std::string& path);

}  // namespace kovira::art
