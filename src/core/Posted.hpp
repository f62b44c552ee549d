#pragma once
// What the game service has confirmed, kept in the data file so that a best or an
// unlock earned just before an exit, a kill or a failed post still reaches the service
// at the next start. The persisted record `posted` holds `scores` (track name → the
// last best the service accepted, hundredths of a second) and `achievements`
// (achievement name → true once granted). A file without it reads as nothing posted.
//
// A post is recorded only when the service's reply says it succeeded; a post that never
// got its reply (the process ended first) or failed is simply made again at the next
// start, so nothing that went through is sent twice.

#include <functional>
#include <memory>
#include <string>

#include "value/Value.hpp"

namespace kovira::core {

class Data;

/// The last best the service accepted for a track; 0 when none was (or the stored value
/// is not a number).
double postedScore(const Data& data, const std::string& track);
/// Whether the service has granted the achievement.
bool postedAchievement(const Data& data, const std::string& name);

/// A reply listener for a score post: on success records `value` for the track (never
/// lowering what is recorded) and saves the data. It holds the store weakly.
std::function<void(const TableRef&)> whenScorePosted(std::weak_ptr<Data> data, std::string track,
                                                     double value);
/// The same for an achievement.
std::function<void(const TableRef&)> whenAchievementPosted(std::weak_ptr<Data> data, std::string name);

}  // namespace kovira::core
