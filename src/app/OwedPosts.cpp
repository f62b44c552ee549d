/*
 * Compares the stored bests with what the service is recorded as having accepted, and posts the
 * difference. owedPosts only reads the data and returns a list; postOwed walks that list and gives
 * each post a callback that belongs to its track or achievement. A post that is not recorded as
 * accepted is therefore found again at the next call.
 */
#include "app/OwedPosts.hpp"

#include <cctype>

#include "core/Data.hpp"
#include "core/Posted.hpp"
#include "plugin/Leaderboard/Leaderboard.hpp"

namespace kovira::app {

namespace {

// The cast to unsigned char matters: toupper is undefined for negative char values.
std::string upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::vector<OwedPost> owedPosts(const core::Data& data, double unlockTime, double illuminatedBest) {
    std::vector<std::string> songs;
    // The order of this list decides which track unlocks which; entries that are not text are
    // dropped before neighbours are paired.
    if (auto list = data.get("songs").table())
        for (const auto& s : list->items())
            if (s.isText()) songs.push_back(s.asText());
    std::vector<OwedPost> owed;
    for (std::size_t i = 0; i < songs.size(); ++i) {
        const std::string& track = songs[i];
        const double best = data.get("scores." + track).number().value_or(0);
        // Strictly above: a best equal to the posted score is not sent again.
        if (best > core::postedScore(data, track))
            owed.push_back({OwedPost::Kind::Score, track, upper(track), best});
        // The last track has no next one to unlock. With songs density, flux and a density best of
        // 6100 against an unlockTime of 6000, the key is "FLUX UNLOCKED".
        if (i + 1 < songs.size() && best >= unlockTime) {
            const std::string key = upper(songs[i + 1]) + " UNLOCKED";
            if (!core::postedAchievement(data, key))
                owed.push_back({OwedPost::Kind::Achievement, track, key, 0});
        }
        if (track == "luminance" && best >= illuminatedBest && !core::postedAchievement(data, "ILLUMINATED"))
            owed.push_back({OwedPost::Kind::Achievement, track, "ILLUMINATED", 0});
    }
    return owed;
}

void postOwed(plugin::Leaderboard& board, const std::shared_ptr<core::Data>& data, double unlockTime,
              double illuminatedBest) {
    if (!data) return;
    for (const auto& post : owedPosts(*data, unlockTime, illuminatedBest)) {
        // The board is addressed by the upper-case name, while the callback gets the lower-case
        // track the score is stored under.
        if (post.kind == OwedPost::Kind::Score)
            board.score(post.name, Value(post.value), core::whenScorePosted(data, post.track, post.value));
        else
            board.achieve(post.name, Value(), core::whenAchievementPosted(data, post.name));
    }
}

}  // namespace kovira::app
