#pragma once
// What start-up sends the game service once it has signed the player in: every best
// above what the service last accepted, and every unlock achievement the stored bests
// have earned but the service has not granted. The game-over screen posts a new best
// 300 ms after the run ends; an exit, a kill or a failed post in between would
// otherwise lose the leaderboard entry and the achievement for good.

#include <memory>
#include <string>
#include <vector>

namespace kovira::core {
class Data;
}
namespace kovira::plugin {
class Leaderboard;
}

namespace kovira::app {

/// One post start-up owes the service.
struct OwedPost {
    enum class Kind { Score, Achievement } kind = Kind::Score;
    std::string track;  ///< scores: the track name (lower case)
    std::string name;   ///< the board or achievement name the game posts under
    double value = 0;   ///< scores: the best, hundredths of a second
};

/// The posts the stored bests owe: a best above its `posted` value goes to its board;
/// "<NEXT> UNLOCKED" once a track's best reaches `unlockTime` (for every track with a
/// next one in `songs`), "ILLUMINATED" once luminance's reaches `illuminatedBest`, each
/// unless granted.
std::vector<OwedPost> owedPosts(const core::Data& data, double unlockTime, double illuminatedBest);

/// Sends every owed post; each is recorded in `posted` (and the data saved) when its
/// reply reports success.
void postOwed(plugin::Leaderboard& board, const std::shared_ptr<core::Data>& data, double unlockTime,
              double illuminatedBest);

}  // namespace kovira::app
