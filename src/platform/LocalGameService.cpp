/*
 * Answers the game's leaderboard and achievement calls from a JSON file in the documents folder. A
 * call enters through `answer`, which signs in, opens a view, posts a score or unlocks an
 * achievement. Scores and progress live in memory: the first use loads them, each post or unlock
 * rewrites the whole file, and the reply reports an error when that write fails. Loading tolerates
 * damage: usable entries are carried over, the damaged file is moved aside if possible, and a
 * fresh one is written.
 */
#include "platform/LocalGameService.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <system_error>

#include "platform/Files.hpp"
#include "platform/display/DisplaySystem.hpp"
#include "platform/display/Tweens.hpp"

#if defined(_WIN32)
#include <process.h>
#define KOVIRA_PID _getpid()
#else
#include <unistd.h>
#define KOVIRA_PID getpid()
#endif

namespace kovira::platform {

namespace {

// Stem of the name given to a file set aside, as in "gameService.unreadable-1".
constexpr const char* kAsideStem = "gameService";

// The type is checked first because `get<double>` throws on text, for example.
std::optional<double> finite(const nlohmann::json& j) {
    if (!j.is_number()) return std::nullopt;
    const double d = j.get<double>();
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

}  // namespace

LocalGameService::LocalGameService(Platform& platform)
    // The display and tweens are taken here so that they are made first and so outlive
    // the service: its views are removed from the stage when it goes.
    : platform_(platform), display_(DisplaySystem::of(platform)), tweens_(Tweens::of(platform)) {
    clock_ = [] { return std::time(nullptr); };
    // These keys act only while a view is open; with none open, the listener does nothing.
    keyListener_ = platform.onKey([this](const std::string& key) {
        if (!viewKind_.empty() && (key == "escape" || key == "ac back")) close();
    });
    raiseHook_ = platform.onFrameStage(FrameStage::Physics, [this] { raiseOnTop(); });
}

LocalGameService::~LocalGameService() {
    for (auto* group : {&view_, &banner_})
        if (auto g = group->lock()) {
            // Cancelled before the group leaves the stage, so that no tween goes on driving a
            // removed view.
            tweens_.cancelAll(*g);
            g->removeSelf();
        }
}

void LocalGameService::setCatalogue(std::vector<GameServiceEntry> boards,
                                    std::vector<GameServiceEntry> achievements) {
    boards_ = std::move(boards);
    achievementList_ = std::move(achievements);
}

// --- answering the bridge -------------------------------------------------------------------

TableRef LocalGameService::answer(const ServiceCall& call) {
    // Missing arguments become an empty table, so the lookups below need no null check.
    const TableRef& a = call.arguments ? call.arguments : Table::make();
    if (call.operation == "init") return signIn(a->get("provider").toString());
    if (call.operation == "show") {
        open(a->get("kind").toString(), Value(a));
        return nullptr;
    }
    if (call.operation != "request") return nullptr;
    const Value command = a->get("command");
    if (command == Value("setHighScore")) {
        const Value score = a->get("localPlayerScore");
        const auto value = score.get("value").number();
        // A value that is not finite is refused here because JSON cannot hold it: it would be
        // written as null and dropped as malformed at the next load.
        if (!score.get("category").isText() || !value || !std::isfinite(*value))
            return Table::record({{"type", "setHighScore"}, {"isError", true}});
        return postScore(score.get("category").asText(), *value);
    }
    if (command == Value("unlockAchievement")) {
        const Value achievement = a->get("achievement");
        if (!achievement.get("identifier").isText())
            return Table::record({{"type", "unlockAchievement"}, {"isError", true}});
        // A missing or non-finite percentage counts as 100, a full unlock. NaN must not go
        // further, since the clamp in `unlock` would let it through.
        const double percent = achievement.get("percentComplete").number().value_or(100);
        return unlock(achievement.get("identifier").asText(), std::isfinite(percent) ? percent : 100,
                      achievement.get("showsCompletionBanner").truthy());
    }
    if (command == Value("login")) {
        return Table::record({{"type", "login"}, {"isError", false}, {"isConnected", true}});
    }
    return Table::record({{"type", command.toString()}, {"isError", true}});
}

TableRef LocalGameService::signIn(const std::string& provider) {
    platform_.reportCall("gameService", "signIn", Table::record({{"provider", provider}}));
    auto player = Table::record({{"playerID", "local"}, {"alias", "Player"}});
    auto reply = Table::record({{"type", "init"}, {"isError", false}, {"data", player}});
    // Google Play's answer also says whether the player is connected.
    if (provider == "google") reply->set("isConnected", true);
    return reply;
}

// Loading comes first so that the new score joins the stored ones; otherwise the save would
// replace the file with this score alone. Pruning comes before the save so that the file stays
// within its limit.
TableRef LocalGameService::postScore(const std::string& board, double value) {
    ensureLoaded();
    // `order` is the score's index in `scores_`, which runs from oldest to newest.
    PostedScore s{board, value, now(), scores_.size()};
    scores_.push_back(s);
    prune(board);
    const bool saved = save();
    platform_.reportCall("gameService", "score", Table::record({{"board", board}, {"value", value}}));
    // `s` is a separate copy, so it still holds the posted score after `prune` has rebuilt
    // `scores_`.
    auto data = Table::record({{"category", board}, {"value", value}, {"date", s.date}});
    // A score that could not be kept on disk is not reported as posted: the game posts
    // it again at its next start.
    return Table::record({{"type", "setHighScore"}, {"isError", !saved}, {"data", data}});
}

// Progress only moves up: a percentage that is not higher leaves the entry and its date alone, and
// the reply carries the stored value. Sending 40 after 60 answers 60.
TableRef LocalGameService::unlock(const std::string& identifier, double percent, bool banner) {
    ensureLoaded();
    // `readFile` accepts only 0 to 100, so a value stored outside that range would be lost at the
    // next load.
    percent = std::clamp(percent, 0.0, 100.0);
    auto it = std::find_if(progress_.begin(), progress_.end(),
                           [&](const AchievementProgress& p) { return p.identifier == identifier; });
    // Noted before the update so that only the call that reaches 100 counts as completing: 60 and
    // then 100 queues a banner, while a second 100 does not.
    const bool wasComplete = it != progress_.end() && it->percent >= 100;
    if (it == progress_.end()) {
        progress_.push_back({identifier, percent, now()});
        // `push_back` may move the vector's contents, so the iterator is taken afresh.
        it = progress_.end() - 1;
    } else if (percent > it->percent) {
        it->percent = percent;
        it->date = now();
    }
    const bool completedNow = !wasComplete && it->percent >= 100;
    const bool saved = save();
    platform_.reportCall("gameService", "achieve",
                         Table::record({{"achievement", identifier}, {"percent", it->percent}}));
    if (completedNow && banner) {
        bannerQueue_.push_back(identifier);
        // While `bannerId_` is set, the new identifier just waits in the queue.
        if (bannerId_.empty()) showNextBanner();
    }
    auto data = Table::record(
        {{"identifier", identifier}, {"percentComplete", it->percent}, {"isCompleted", it->percent >= 100}});
    return Table::record({{"type", "unlockAchievement"}, {"isError", !saved}, {"data", data}});
}

// --- what it holds ----------------------------------------------------------------------------

const std::vector<PostedScore>& LocalGameService::scores() const {
    // A read can be the first use, and loading fills the members, hence the cast.
    const_cast<LocalGameService*>(this)->ensureLoaded();
    return scores_;
}

std::vector<PostedScore> LocalGameService::best(const std::string& board, std::size_t count) const {
    std::vector<PostedScore> out;
    for (const auto& s : scores())
        if (s.board == board) out.push_back(s);
    // The stable sort leaves equal values in posting order, so the earlier of two equal scores
    // ranks higher.
    std::stable_sort(out.begin(), out.end(),
                     [](const PostedScore& a, const PostedScore& b) { return a.value > b.value; });
    if (out.size() > count) out.resize(count);
    return out;
}

std::optional<PostedScore> LocalGameService::newest(const std::string& board) const {
    const auto& all = scores();
    // Scores are held oldest first, so the first match from the back is the newest.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (it->board == board) return *it;
    return std::nullopt;
}

std::optional<AchievementProgress> LocalGameService::progress(const std::string& identifier) const {
    const_cast<LocalGameService*>(this)->ensureLoaded();
    for (const auto& p : progress_)
        if (p.identifier == identifier) return p;
    return std::nullopt;
}

// --- the file ---------------------------------------------------------------------------------

std::filesystem::path LocalGameService::filePath() const {
    // With no documents folder the path is empty, which loading and saving both take to mean that
    // there is no file to use.
    const auto& dir = platform_.documentsDirectory();
    return dir.empty() ? std::filesystem::path() : dir / kFileName;
}

// Only forgets what is held; the next use reads the file again. Without a documents folder there
// is nothing to read back, so the scores and progress are gone.
void LocalGameService::reload() {
    loaded_ = false;
    scores_.clear();
    progress_.clear();
}

void LocalGameService::ensureLoaded() {
    if (loaded_) return;
    // Set before the file is looked for, so a missing file is not looked for again until `reload`.
    loaded_ = true;
    const auto file = filePath();
    std::error_code ec;
    if (file.empty() || !std::filesystem::exists(file, ec)) return;
    if (const auto removed = removeStaleTemps(file.parent_path(), kFileName); !removed.empty())
        platform_.console().print("Game service: removed " + std::to_string(removed.size()) +
                                  " temporary file(s) left by saves that never finished");
    const bool whole = readFile(file);
    // The board names are gathered first because `prune` replaces `scores_`, which would break a
    // loop running over it.
    std::set<std::string> boards;
    for (const auto& s : scores_) boards.insert(s.board);
    const std::size_t read = scores_.size();
    for (const auto& board : boards) prune(board);
    if (whole) {
        if (scores_.size() != read) save();  // an older file that kept every score
        return;
    }
    // The file is kept as it was; what could be read goes on in a new one.
    keepAside(file);
    // Must follow the move, since this writes to the same path, over whatever is still there.
    save();
}

namespace {

// What a reading of the file found: every entry that was complete as an object, whether
// the file as a whole was well formed, and how many entries were not objects or held a
// key twice.
struct Reading {
    std::vector<nlohmann::json> scores, achievements;
    std::size_t dropped = 0;
    bool wellFormed = true;
};

// Collects each entry as the parser closes it, so whatever came before a break in the text
// survives: a file cut off inside its third score still yields the first two. The finished tree
// serves only to check the overall shape.
Reading readEntries(const std::string& text) {
    Reading r;
    std::vector<std::set<std::string>> keys;  // the keys of each object open, outermost first
    std::string topKey;
    bool inList = false, entryTwice = false;
    // Null outside the two known lists, so the contents of other members are neither kept nor
    // counted as dropped.
    auto list = [&]() -> std::vector<nlohmann::json>* {
        if (!inList) return nullptr;
        return topKey == "scores" ? &r.scores : topKey == "achievements" ? &r.achievements : nullptr;
    };
    using Event = nlohmann::json::parse_event_t;
    // Depths: the file's object 0, its members 1, their list entries 2, an entry's members 3.
    auto callback = [&](int depth, Event event, nlohmann::json& parsed) {
        switch (event) {
            case Event::object_start:
                keys.emplace_back();
                // Cleared only when a list entry begins; an object nested inside the entry is
                // deeper and must not wipe out a repeat already seen.
                if (depth == 2) entryTwice = false;
                break;
            case Event::key:
                // `insert` reports false for a key already seen in the same object. An entry with
                // "board" twice is dropped, since either value could be the right one; a repeated
                // "scores" at the top marks the whole file as malformed, yet its entries are still
                // collected.
                if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second) {
                    // A key twice: nlohmann keeps the last and drops the first silently.
                    if (depth == 3)
                        entryTwice = true;
                    else
                        r.wellFormed = false;
                }
                // Remembers which member the coming value belongs to, which is how `list` tells
                // scores from achievements.
                if (depth == 1) topKey = parsed.get<std::string>();
                break;
            case Event::object_end:
                if (!keys.empty()) keys.pop_back();
                if (depth == 2)
                    if (auto* l = list()) {
                        if (entryTwice)
                            ++r.dropped;
                        else
                            l->push_back(parsed);
                        return false;  // kept here; the tree need not hold it too
                    }
                break;
            case Event::array_start:
                if (depth == 1) inList = true;
                break;
            case Event::array_end:
                if (depth == 1) inList = false;
                // An array inside a list counts as one dropped entry, when it closes. Its own
                // values lie at depth 3 and are not counted again.
                if (depth == 2 && list()) ++r.dropped;
                break;
            case Event::value:
                if (depth == 2 && list()) ++r.dropped;
                break;
        }
        return true;
    };
    // The last argument turns exceptions off, so broken text gives a discarded value instead. Each
    // `contains` must come before its `[]`, because on a const object looking up an absent key is
    // undefined.
    const auto j = nlohmann::json::parse(text, callback, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("scores") || !j["scores"].is_array() ||
        !j.contains("achievements") || !j["achievements"].is_array())
        r.wellFormed = false;
    return r;
}

// Both ends are included: with 0 to 100, a percentage of 100 passes and 100.5 is absent.
std::optional<double> within(const nlohmann::json& entry, const char* key, double lo, double hi) {
    const auto it = entry.find(key);
    if (it == entry.end()) return std::nullopt;
    const auto d = finite(*it);
    return d && *d >= lo && *d <= hi ? d : std::nullopt;
}

// Empty text counts as absent, so an entry with an empty board name or achievement identifier is
// dropped.
std::optional<std::string> text(const nlohmann::json& entry, const char* key) {
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

// True only when the file was read whole. On damage it gives false but has still added every
// usable entry to the lists, which `ensureLoaded` then saves to a new file.
bool LocalGameService::readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::stringstream content;
    content << in.rdbuf();
    Reading r = readEntries(content.str());
    for (const auto& s : r.scores) {
        const auto board = text(s, "board");
        const auto value = within(s, "value", 0, kLongestScore);
        if (!board || !value) {
            ++r.dropped;
            continue;
        }
        // A missing date does not cost the score; it is kept with an empty one.
        scores_.push_back({*board, *value, text(s, "date").value_or(""), scores_.size()});
    }
    for (const auto& a : r.achievements) {
        const auto id = text(a, "achievement");
        const auto percent = within(a, "percent", 0, 100);
        if (!id || !percent) {
            ++r.dropped;
            continue;
        }
        progress_.push_back({*id, *percent, text(a, "date").value_or("")});
    }
    // Kept for the notice that `keepAside` prints.
    dropped_ = r.dropped;
    return r.wellFormed && r.dropped == 0;
}

// Keeps a board's best scores and its newest, in their posting order, and leaves other boards
// alone. If the limit were 2, values posted as 5, 9, 7, 1 would become 9, 7, 1. Without the
// newest, `newest` would give an older score after a poor run.
void LocalGameService::prune(const std::string& board) {
    // The views show ten; a hundred a board keeps far more than any view needs, and a
    // file that does not grow with every run keeps each post quick.
    std::vector<std::size_t> mine;
    for (std::size_t i = 0; i < scores_.size(); ++i)
        if (scores_[i].board == board) mine.push_back(i);
    // One above the limit is the most that can remain, the best plus a newest outside them, so up
    // to that number nothing is removed. The check also ensures that `ranked` is long enough for
    // the loop below.
    if (mine.size() <= kKeptPerBoard + 1) return;
    std::vector<std::size_t> ranked = mine;
    std::stable_sort(ranked.begin(), ranked.end(),
                     [&](std::size_t a, std::size_t b) { return scores_[a].value > scores_[b].value; });
    std::vector<bool> keep(scores_.size(), true);
    // Only this board's marks are cleared, to be set again for the scores that stay.
    for (std::size_t i : mine) keep[i] = false;
    for (std::size_t k = 0; k < kKeptPerBoard; ++k) keep[ranked[k]] = true;
    keep[mine.back()] = true;  // the newest, whatever its value
    std::vector<PostedScore> kept;
    kept.reserve(scores_.size());
    for (std::size_t i = 0; i < scores_.size(); ++i)
        if (keep[i]) {
            kept.push_back(std::move(scores_[i]));
            // Renumbered while packing, so that `order` matches the index again.
            kept.back().order = kept.size() - 1;
        }
    scores_ = std::move(kept);
}

// Only reports a failed move; the caller goes on to save in either case.
void LocalGameService::keepAside(const std::filesystem::path& file) {
    const std::string carried = std::to_string(scores_.size()) + " scores and " +
                                std::to_string(progress_.size()) + " achievements, dropped " +
                                std::to_string(dropped_) + " malformed " +
                                (dropped_ == 1 ? "entry" : "entries");
    if (const auto aside = moveAside(file, file.parent_path() / kAsideStem); !aside.empty()) {
        platform_.console().notice("Game service: " + file.string() +
                                   " was not wholly readable; kept it as " + aside.string() + ", carried " +
                                   carried);
        return;
    }
    platform_.console().notice("Game service: " + file.string() +
                               " was not wholly readable nor could be moved aside; carried " + carried);
}

// Writes everything held, not just the change. The temporary name has the form that
// `removeStaleTemps` recognises, the process id, a dash and a counter before ".tmp", so a leftover
// can be found by a later load.
bool LocalGameService::save() {
    const auto file = filePath();
    if (file.empty()) return true;  // nowhere to keep it: the service lives for the run
    // These key names are the ones `readEntries` and `readFile` look for, so both sides must
    // change together.
    nlohmann::json scores = nlohmann::json::array(), achievements = nlohmann::json::array();
    for (const auto& s : scores_)
        scores.push_back({{"board", s.board}, {"value", s.value}, {"date", s.date}});
    for (const auto& a : progress_)
        achievements.push_back({{"achievement", a.identifier}, {"percent", a.percent}, {"date", a.date}});
    const nlohmann::json j = {{"scores", scores}, {"achievements", achievements}};

    // A name no other process (or earlier write of this one) uses, in the same folder so
    // that the rename replaces the file in one step.
    const auto temp = file.parent_path() / (std::string(kFileName) + "." + std::to_string(KOVIRA_PID) + "-" +
                                            std::to_string(++tempCounter_) + ".tmp");
    // After a failure the entries stay in memory, so the next save that succeeds writes them too.
    if (const std::string failed = replaceFile(file, temp, j.dump(1) + "\n"); !failed.empty()) {
        platform_.console().notice("Game service: " + failed);
        return false;
    }
    return true;
}

// Gives UTC in a fixed-width form of 20 characters, which fits the buffer. It begins with year,
// month and day, the part that `dayText` and `isoDayText` read back.
std::string LocalGameService::now() const {
    const std::time_t t = clock_();
    std::tm utc{};
#if defined(_WIN32)
    gmtime_s(&utc, &t);
#else
    gmtime_r(&t, &utc);
#endif
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buf;
}

// Reads the leading year, month and day and ignores the time after them: month 03 takes index 2,
// "MAR", and day 05 prints as 5. Text that does not parse or is out of range comes back unchanged,
// so an empty date stays empty. The month check also keeps the index inside the table.
std::string LocalGameService::dayText(const std::string& date) {
    static const char* months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                   "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    int y = 0, m = 0, d = 0;
    if (std::sscanf(date.c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3 || m < 1 || m > 12 || d < 1 || d > 31)
        return date;
    return std::to_string(d) + " " + months[m - 1] + " " + std::to_string(y);
}

// Parses and falls back as `dayText` does, but keeps the numeric form, so a full timestamp loses
// its time.
std::string LocalGameService::isoDayText(const std::string& date) {
    int y = 0, m = 0, d = 0;
    if (std::sscanf(date.c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3 || m < 1 || m > 12 || d < 1 || d > 31)
        return date;
    // The widths in the scan limit the result to ten characters, which fit here with the
    // terminator.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    return buf;
}

}  // namespace kovira::platform
