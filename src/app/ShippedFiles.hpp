#pragma once
// The check of the files the game ships with, made once at start-up: the track list,
// every track's chart, the leaderboard model, the translations, and every sprite sheet
// and image the scenes open. A broken one would otherwise show up much later as a run
// without a chart, a black title or scores silently dropped; so the first bad one stops
// start-up with its name and what is wrong. Each file is decoded (and each image read)
// here once; the scenes reuse what was read.

#include <stdexcept>
#include <string>

namespace kovira::core {
class Runtime;
}

namespace kovira::app {

/// "<file>: <what is wrong>", of the first shipped file that fails its check.
class ShippedFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// The sprite sheets the scenes open (each in the variant of this screen) and the
/// single images they show.
inline constexpr const char* kShippedSheets[] = {"img/spritesGlobal", "img/spritesLogo"};
inline constexpr const char* kShippedImages[] = {"img/dotPattern.png"};

/// Checks every shipped file; throws ShippedFileError for the first bad one. Needs the
/// screen metrics (they choose the sheets' variant).
void checkShippedFiles(core::Runtime& rt);

}  // namespace kovira::app
