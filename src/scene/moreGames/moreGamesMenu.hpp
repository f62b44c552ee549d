#pragma once
// The more-games menu: the maker's other games, fetched when it opens from the
// more-games service — rotating banners on top, a scrolling list of games (icon, title,
// tag line, VIEW) and a "CONNECT WITH US" footer — built as one group that the caller
// places and shows once "moregames" / "ended" says it is complete.
//
// Downloads go to a folder of their own, "moregames" in the documents folder, under
// names made safe (nothing the index says can name a path outside it), and pictures
// are read afresh from there, so a second visit shows today's banners. The folder keeps
// only the current index's files, one visit writes at most 16 MiB into it, and an index
// counts for its first 100 games and 10 banners. Only http and https links of the index
// are opened.
// Each `init` builds a menu of its own: replies meant for an older menu count down
// that menu's downloads only and never touch the current one.

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/Timers.hpp"
#include "platform/display/DisplayObject.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
class ModuleTable;
}  // namespace kovira::core

namespace kovira::scene::moreGames {

/// The path the menu is published under; the title's ring reaches it by this name.
constexpr const char* kMoreGamesMenuModule = "com.kovira.scene.moreGames.moreGamesMenu";

class MoreGamesMenu : public Object {
  public:
    explicit MoreGamesMenu(core::Runtime& rt);
    std::string typeName() const override { return "moreGamesMenu"; }
    /// `init`, `kill`, `getTimer` and `isEmpty` as functions for callers that reach the module by name.
    Value get(const std::string& key) const override;

    /// Starts a menu `width` × `height` (default: the screen's) and gives its root group,
    /// hidden and at alpha 0 unless `visible`. Logs "More Games Opened" and asks for the
    /// index. A menu still open from an earlier `init` is killed first.
    platform::GroupRef init(std::optional<double> width = std::nullopt,
                            std::optional<double> height = std::nullopt, bool visible = false);
    /// Hides the menu now and removes it once none of its downloads is pending
    /// (checked every 10 ms).
    void kill();
    /// The banner rotation timer of the current menu, absent when there is none.
    std::optional<platform::TimerHandle> getTimer() const;
    /// Whether the current menu will stay empty: no service address, a failed index, or
    /// one without a banner or a game. False while the index is still loading.
    bool isEmpty() const;

    /// Downloads of the current menu not yet answered.
    int pendingBanners() const;
    int pendingIcons() const;

    /// The index request: `base` + "more-games-menu/?platform=" + the platform key.
    static std::string indexUrl(const std::string& base, const std::string& platformKey);
    /// The feedback form with `game`, `gameVersion`, `platform`, `platformVersion`.
    static std::string feedbackUrl(const std::string& base, const std::string& game,
                                   const std::string& version, const std::string& model,
                                   const std::string& systemVersion);
    /// Whether a link from the index may be opened: http and https only.
    static bool openable(const std::string& url);
    /// The file a banner is saved as: the last part of its address, made safe.
    static std::string bannerFileName(const std::string& imageUrl);
    /// The file an icon is saved as: the game's title made safe, then "_icon.png".
    static std::string iconFileName(const std::string& title);
    /// Cuts `text`'s shown text to its first 200 characters, then to the longest run of
    /// whole characters no wider than `limit`, and appends "..." when it had to; gives
    /// whether it shortened.
    static bool fitText(platform::DisplayObject& text, double limit);

    struct Menu;

  private:
    void onIndex(const std::shared_ptr<Menu>& menu, bool ok);
    void build(const std::shared_ptr<Menu>& menu, const std::string& document);
    void bannerArrived(const std::shared_ptr<Menu>& menu);
    void buildList(const std::shared_ptr<Menu>& menu);
    void buildFooter(const std::shared_ptr<Menu>& menu);
    Value touchHandler(const std::optional<std::string>& title, const std::string& url);
    platform::DisplayObjectRef picture(Menu& menu, const std::string& file);
    /// The folder the downloads go to.
    std::filesystem::path folder() const;
    /// Removes every file of the folder not in `names`.
    void keepOnly(const std::set<std::string>& names);
    std::string platformKey() const;

    core::Runtime& rt_;
    std::shared_ptr<Menu> menu_;
};

/// Adds kMoreGamesMenuModule to the module table.
void addMoreGamesMenu(core::ModuleTable& table);

}  // namespace kovira::scene::moreGames
