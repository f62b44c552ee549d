#pragma once
// The desktop's own game service. Phones have Game Center and Google Play game
// services; the desktop has neither, so this service answers the game-network bridge:
// it signs the player in at once, keeps every posted score and every achievement's
// progress in "gameService.json" in the documents folder, shows a completion banner
// when an achievement is completed, and draws its own leaderboard and achievement
// views on top of the game.
//
//   auto& service = LocalGameService::of(platform);
//   service.setCatalogue({{"density", "DENSITY"}}, {{"flux_unlocked", "FLUX UNLOCKED"}});
//   service.postScore("density", 1234);          // kept and saved
//   service.open("leaderboards", Value());       // closed by a tap or Escape
//
// The file is written whole after every change, to a temporary file with a name of its
// own (process id and a counter) that is then renamed over the old one, so a crash
// never leaves half a file. A file that is not wholly the service's record (a malformed
// entry, a value out of range, a key twice, text that does not decode) is kept aside as
// "gameService.unreadable-N" (the first free N), and every well-formed entry it held goes
// on in a new file. Each board keeps its best kKeptPerBoard scores and its newest.
// Without a documents directory nothing is saved.
//
// The views and the banner are groups on the display's stage, raised above everything
// else before each frame is drawn. A view covers the whole screen, so touches never
// reach the game below it; a touch that begins and ends on it closes it, and so does
// the Escape key. Closing calls the `listener` of the options it was opened with.
// Every operation is reported to the trace as service "gameService".

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.hpp"
#include "platform/Scoped.hpp"
#include "platform/Services.hpp"
#include "platform/display/DisplayObject.hpp"
#include "value/TimeText.hpp"
#include "value/Value.hpp"

namespace kovira::platform {

class DisplaySystem;
class Tweens;

/// A board or achievement the service offers: the identifier the game posts to and the
/// title its views show.
struct GameServiceEntry {
    std::string identifier;
    std::string title;
};

/// The words of the service's own views and banner, in the player's language: the game
/// tells them, as it tells the titles. English until it does.
struct GameServiceTexts {
    std::string leaderboards = "LEADERBOARDS";
    std::string achievements = "ACHIEVEMENTS";
    std::string closeHint = "TAP OR PRESS ESC TO CLOSE";
    std::string locked = "LOCKED";
    std::string unlocked = "UNLOCKED";  ///< followed by the day
    std::string achievementUnlocked = "ACHIEVEMENT UNLOCKED";
    /// Days as "24 DEC 2026" (English month names) when true, else as "2026-12-24".
    bool monthNames = true;
};

/// One posted score.
struct PostedScore {
    std::string board;      ///< the board's identifier
    double value = 0;       ///< hundredths of a second survived
    std::string date;       ///< UTC, "2026-12-24T10:52:29Z"
    std::size_t order = 0;  ///< position in posting order, from 0 (the newest is the highest)
};

/// One achievement's progress.
struct AchievementProgress {
    std::string identifier;
    double percent = 0;  ///< 0 to 100; 100 is unlocked
    std::string date;    ///< UTC, when it was last raised (unlocked: when it reached 100)
};

class LocalGameService {
  public:
    /// The service of `platform` (made on first use, with the display and tweens it
    /// draws with).
    static LocalGameService& of(Platform& platform) { return platform.attachment<LocalGameService>(); }

    static constexpr const char* kFileName = "gameService.json";
    static constexpr double kBannerMs = 2500;      ///< how long a completion banner shows, ms
    static constexpr std::size_t kBoardRows = 10;  ///< times each board shows
    /// Scores kept a board: its best this many, and its newest.
    static constexpr std::size_t kKeptPerBoard = 100;
    /// The longest time a score may hold, hundredths of a second (as the data file).
    static constexpr double kLongestScore = 1e7;

    explicit LocalGameService(Platform& platform);
    ~LocalGameService();
    LocalGameService(const LocalGameService&) = delete;
    LocalGameService& operator=(const LocalGameService&) = delete;

    /// The boards and achievements the views show, in the order they show them (an
    /// identifier not listed is still kept, just not shown).
    void setCatalogue(std::vector<GameServiceEntry> boards, std::vector<GameServiceEntry> achievements);
    /// The words its views and banner show (see GameServiceTexts).
    void setTexts(GameServiceTexts texts) { texts_ = std::move(texts); }
    const GameServiceTexts& texts() const { return texts_; }
    const std::vector<GameServiceEntry>& boards() const { return boards_; }
    const std::vector<GameServiceEntry>& achievements() const { return achievementList_; }

    /// Answers one call of the game-network bridge as the service does and gives the
    /// reply event (null for calls without a reply: show).
    TableRef answer(const ServiceCall& call);

    // --- operations --------------------------------------------------------------------------
    /// Signs the player in (at once) and gives the reply of that provider's form.
    TableRef signIn(const std::string& provider);
    /// Keeps a score and saves; the reply carries it.
    TableRef postScore(const std::string& board, double value);
    /// Raises an achievement to `percent` (never lowers it) and saves; a banner shows
    /// when it reaches 100 for the first time and `banner` is set.
    TableRef unlock(const std::string& identifier, double percent, bool banner);
    /// Opens the view of "leaderboards" or "achievements"; `options.listener` is called
    /// with {name = kind, phase = "ended"} when it closes. False (nothing opens) for
    /// another kind or while a view is open.
    bool open(const std::string& kind, const Value& options);
    /// Closes the open view, if any, and calls its listener.
    void close();

    // --- what it holds -----------------------------------------------------------------------
    /// The best `count` scores of a board, highest first (equal values: the earlier first).
    std::vector<PostedScore> best(const std::string& board, std::size_t count = kBoardRows) const;
    /// The board's latest score.
    std::optional<PostedScore> newest(const std::string& board) const;
    /// Every score in posting order.
    const std::vector<PostedScore>& scores() const;
    /// An achievement's progress; absent when never raised.
    std::optional<AchievementProgress> progress(const std::string& identifier) const;
    /// "leaderboards", "achievements", or "" when no view is open.
    const std::string& openView() const { return viewKind_; }
    /// The view's group while one is open (tests probe it).
    GroupRef viewGroup() const { return view_.lock(); }
    /// The achievement whose banner shows now ("" when none).
    const std::string& bannerShowing() const { return bannerId_; }

    /// The wall clock the service dates entries with (tests fix it).
    void setClock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }
    /// Forgets what it read, so the next use reads the file again (a restart, for tests).
    void reload();

    /// "12:34" from hundredths of a second (rounded down), as the game writes times.
    static std::string timeText(double hundredths) { return kovira::timeText(hundredths); }
    /// "24 DEC 2026" from a stored date; the text itself when it does not parse.
    static std::string dayText(const std::string& date);
    /// "2026-12-24" from a stored date; the text itself when it does not parse.
    static std::string isoDayText(const std::string& date);

  private:
    void ensureLoaded();
    /// Reads every well-formed entry; false when the file was not wholly well formed (a
    /// malformed entry, a key twice, not the service's record).
    bool readFile(const std::filesystem::path& file);
    /// Keeps the board's best kKeptPerBoard scores and its newest.
    void prune(const std::string& board);
    void keepAside(const std::filesystem::path& file);
    /// Writes the file; false (and a console line) when it could not.
    bool save();
    std::string now() const;
    std::filesystem::path filePath() const;

    // Drawing (LocalGameServiceViews.cpp).
    GroupRef buildLeaderboards();
    GroupRef buildAchievements();
    GroupRef buildBackdrop(const std::string& title);
    void showNextBanner();
    void raiseOnTop();
    void onViewTouch(const TableRef& event);

    Platform& platform_;
    DisplaySystem& display_;
    Tweens& tweens_;
    std::vector<GameServiceEntry> boards_, achievementList_;
    GameServiceTexts texts_;
    std::vector<PostedScore> scores_;
    std::vector<AchievementProgress> progress_;
    bool loaded_ = false;
    std::size_t dropped_ = 0;  // malformed entries the last reading left out
    std::function<std::time_t()> clock_;
    std::uint64_t tempCounter_ = 0;

    std::weak_ptr<Group> view_;
    std::string viewKind_;
    Value viewListener_;
    std::optional<std::uint64_t> viewTouch_;  // a touch that began on the open view
    std::weak_ptr<Group> banner_;
    std::string bannerId_;
    std::vector<std::string> bannerQueue_;
    Scoped bannerTimer_, keyListener_, raiseHook_;
};

}  // namespace kovira::platform
