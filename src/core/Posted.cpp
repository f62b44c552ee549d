/*
 * Turns the game service's replies into a lasting record of what it accepted. The readers look
 * entries up by dotted key; the other two functions make a listener for one post, which tests the
 * reply, compares it with the record and saves the data when there is something new to keep.
 */
#include "core/Posted.hpp"

#include "core/Data.hpp"

namespace kovira::core {

namespace {

// Asks for an explicit isError of false, so a null reply or one without that field counts as
// failed.
bool succeeded(const TableRef& reply) { return reply && reply->get("isError") == Value(false); }

}  // namespace

double postedScore(const Data& data, const std::string& track) {
    // Since a missing entry reads as 0, whenScorePosted does not record a score of 0 or less.
    return data.get("posted.scores." + track).number().value_or(0);
}

bool postedAchievement(const Data& data, const std::string& name) {
    return data.get("posted.achievements." + name) == Value(true);
}

std::function<void(const TableRef&)> whenScorePosted(std::weak_ptr<Data> weak, std::string track,
                                                     double value) {
    return [weak = std::move(weak), track = std::move(track), value](const TableRef& reply) {
        auto data = weak.lock();
        if (!data || !succeeded(reply)) return;
        // Replies may come in another order than the posts: the higher stays.
        if (postedScore(*data, track) >= value) return;
        try {
            data->set("posted.scores." + track, value);
        } catch (const DataError&) {
            // A hand-edited file with a plain value where the record belongs (the store
            // keeps `posted` itself a record).
            data->set("posted.scores", Table::record({{track, value}}));
        }
        data->save();
    };
}

std::function<void(const TableRef&)> whenAchievementPosted(std::weak_ptr<Data> weak, std::string name) {
    return [weak = std::move(weak), name = std::move(name)](const TableRef& reply) {
        auto data = weak.lock();
        if (!data || !succeeded(reply) || postedAchievement(*data, name)) return;
        try {
            data->set("posted.achievements." + name, true);
        } catch (const DataError&) {
            // The value in the way is replaced by a new record holding just this name.
            data->set("posted.achievements", Table::record({{name, true}}));
        }
        data->save();
    };
}

}  // namespace kovira::core
