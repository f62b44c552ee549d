/*
 * Fetches an index of games and builds the menu in stages, each started by the last reply of the
 * one before: the index leads to the banners, the banners to the rows and their icons, the icons
 * to the footer and the closing event. What one menu needs sits in a Menu record that the download
 * replies share, so a reply works on its own menu even after init has made another one current.
 * Two counters in the record tell when a stage is over. A kill first hides and marks the menu; its
 * objects are removed once both counters stand at zero.
 */
#include "scene/moreGames/moreGamesMenu.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <set>
#include <sstream>

#include "core/Runtime.hpp"
#include "display/Atlas.hpp"
#include "display/Display.hpp"
#include "display/DisplayMethods.hpp"
#include "events/Dispatcher.hpp"
#include "io/Xml.hpp"
#include "platform/Browser.hpp"
#include "platform/Downloads.hpp"
#include "platform/display/DisplaySystem.hpp"
#include "plugin/Flurry/Flurry.hpp"
#include "plugin/Text/Text.hpp"
#include "util/Audio.hpp"
#include "util/ContentScale.hpp"
#include "util/Timer.hpp"

namespace kovira::scene::moreGames {

namespace {

constexpr double kRowHeight = 60;  // content units from one game row to the next
constexpr double kIconWidth = 45;
constexpr double kTextLeft = 55;     // title and tag line start right of the icon
// At a width of 320 the text space is 219 units; from kTextLeft it ends at 274, 4 units short of
// the button's left edge at 278.
constexpr double kTextMargin = 101;  // the row's width less this is the text space
constexpr double kButtonWidth = 40, kButtonHeight = 30;
constexpr double kFooterIconWidth = 20;
constexpr double kRotationMs = 3000;  // banner rotation period
constexpr double kKillPollMs = 10;
// What one index may use: the rest of it is ignored.
constexpr std::size_t kMaxGames = 100;
constexpr std::size_t kMaxBanners = 10;
// A title or tag line is cut to this many characters before it is fitted to its row.
constexpr std::size_t kMaxFieldCharacters = 200;
// Everything one visit downloads into the menu's folder, the index included.
constexpr std::int64_t kVisitBytes = 16ll * 1024 * 1024;
// Used both for the download target and for the relative name in picture(), which have to point at
// the same place.
constexpr const char* kFolder = "moregames";
constexpr const char* kIndexFile = "index.xml";
// Paired by index with `links` in buildFooter, so the two orders must stay the same; the fourth
// icon opens the feedback form.
const char* const kFooterIcons[] = {"twitterIcon", "facebookIcon", "googlePlusIcon", "emailIcon"};

struct Entry {
    std::map<std::string, std::string> fields;
    // A missing field reads as empty text; `has` is there for callers that must tell the two
    // apart.
    std::string field(const std::string& name) const {
        auto it = fields.find(name);
        return it == fields.end() ? "" : it->second;
    }
    bool has(const std::string& name) const { return fields.count(name) != 0; }
};

// An element's child elements as fields holding their text (their first item, when it
// is a text run).
Entry entryOf(const io::XmlNode& element) {
    // A child whose first item is not text leaves no field, and of two children with the same
    // label the later one wins.
    Entry e;
    for (const io::XmlNode* child : element.children()) {
        if (const std::string* text = child->text(1)) e.fields[*child->label] = *text;
    }
    return e;
}

// A file that cannot be opened gives an empty string, not an error.
std::string readWhole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Where each character of `s` ends (bytes), at most `limit` of them: a UTF-8 character
// is never cut in half.
std::vector<std::size_t> characterEnds(const std::string& s, std::size_t limit) {
    // One step takes a character's first byte, the inner loop then its continuation bytes
    // (10xxxxxx). "aé" is three bytes long and gives 1 and 3, so a cut at any listed end keeps
    // whole characters.
    std::vector<std::size_t> ends;
    for (std::size_t i = 0; i < s.size() && ends.size() < limit;) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
        ends.push_back(i);
    }
    return ends;
}

// The service's address may be set with or without its closing "/".
std::string under(const std::string& base, const std::string& path) {
    // An empty base gets no slash, so the result is then the bare path; callers that need a real
    // address check the base themselves.
    return (base.empty() || base.back() == '/' ? base : base + "/") + path;
}

}  // namespace

// The state of one menu, shared by its download replies and its kill poll. Display objects are
// held weakly: the record does not keep them alive, and each step locks them and copes with their
// being gone.
struct MoreGamesMenu::Menu {
    double width = 0, height = 0;
    std::weak_ptr<platform::Group> root, list;
    // Replies still awaited. The icon count is set together with the banner count, although the
    // icons are not asked for until the last banner has been answered.
    int pendingIcons = 0, pendingBanners = 0;
    // Set only when at least two banners arrived.
    std::optional<platform::TimerHandle> rotation;
    std::vector<std::weak_ptr<platform::DisplayObject>> banners;  // in the order they arrived
    // Index into `banners`; it starts at 0, which is the one banner left opaque when it arrives.
    std::size_t shownBanner = 0;
    std::vector<Entry> games;
    std::vector<std::string> pictures;  // files shown, dropped from the image cache with the menu
    // One counter for the index, the banners and the icons: the same pointer goes into the options
    // of each request, so they draw on one allowance instead of getting one each.
    std::shared_ptr<std::atomic<std::int64_t>> budget =
        std::make_shared<std::atomic<std::int64_t>>(kVisitBytes);
    // Set once by kill and never cleared; replies that come later check it before they start
    // another stage.
    bool killed = false;
    bool empty = false;  // no index came, or it lists no banner or no game: it never completes
    // Kept here so that the poll's own callback can reach the handle and stop itself.
    platform::TimerHandle killPoll;
};

MoreGamesMenu::MoreGamesMenu(core::Runtime& rt) : rt_(rt) {}

Value MoreGamesMenu::get(const std::string& key) const {
    // The functions handed out may outlive the module, so they hold it weakly; once it is gone
    // they do nothing and give an empty value, or false for `isEmpty`.
    std::weak_ptr<const Object> weak = weak_from_this();
    auto self = [weak]() {
        return std::const_pointer_cast<MoreGamesMenu>(
            std::static_pointer_cast<const MoreGamesMenu>(weak.lock()));
    };
    if (key == "init")
        return Value::function([self](const Args& a) -> Value {
            auto m = self();
            if (!m) return Value();
            // Arguments left out read as an empty Value, so a call with fewer than three does not
            // read past the end.
            auto arg = [&](std::size_t i) { return i < a.size() ? a[i] : Value(); };
            return Value(m->init(arg(0).number(), arg(1).number(), arg(2).truthy()));
        });
    if (key == "kill")
        return Value::function([self](const Args&) -> Value {
            if (auto m = self()) m->kill();
            return Value();
        });
    if (key == "isEmpty")
        return Value::function([self](const Args&) -> Value {
            auto m = self();
            return m && m->isEmpty();
        });
    if (key == "getTimer")
        return Value::function([self](const Args&) -> Value {
            auto m = self();
            auto t = m ? m->getTimer() : std::nullopt;
            // Callers by name get the timer as its numeric id, or an empty value when no rotation
            // runs.
            return t ? Value(static_cast<double>(t->id)) : Value();
        });
    return Object::get(key);
}

std::string MoreGamesMenu::indexUrl(const std::string& base, const std::string& platformKey) {
    return under(base, "more-games-menu/?platform=") + platform::Downloads::encodeQuery(platformKey);
}

std::string MoreGamesMenu::feedbackUrl(const std::string& base, const std::string& game,
                                       const std::string& version, const std::string& model,
                                       const std::string& systemVersion) {
    using platform::Downloads;
    // Each value is encoded on its own, so a space or "&" in a device model cannot break the query
    // or add a parameter to it.
    return under(base, "mobile-feedback/?game=") + Downloads::encodeQuery(game) +
           "&gameVersion=" + Downloads::encodeQuery(version) + "&platform=" + Downloads::encodeQuery(model) +
           "&platformVersion=" + Downloads::encodeQuery(systemVersion);
}

bool MoreGamesMenu::openable(const std::string& url) {
    const std::string scheme = platform::splitUrl(url).scheme;
    return (scheme == "http" || scheme == "https") && !platform::splitUrl(url).host.empty();
}

std::string MoreGamesMenu::bannerFileName(const std::string& imageUrl) {
    // "a/b/top.png" gives "top.png"; an address without a slash is used whole. build() names both
    // the files to keep and the downloads through this function, so the two agree.
    const std::size_t slash = imageUrl.rfind('/');
    return platform::Downloads::safeFileName(slash == std::string::npos ? imageUrl
                                                                        : imageUrl.substr(slash + 1));
}

std::string MoreGamesMenu::iconFileName(const std::string& title) {
    return platform::Downloads::safeFileName(title) + "_icon.png";
}

bool MoreGamesMenu::fitText(platform::DisplayObject& text, double limit) {
    std::string shown = text.get("text").toString();
    // Byte offsets of the first 200 character ends at most; if the last lies before the end of the
    // text, the text is longer than that and is cut there first.
    const std::vector<std::size_t> ends = characterEnds(shown, kMaxFieldCharacters);
    bool shortened = false;
    if (!ends.empty() && ends.back() < shown.size()) {
        shown.resize(ends.back());
        text.set("text", shown);
        shortened = true;
    }
    // A text that is narrow enough is done, but one cut at the character cap still gets its dots.
    if (text.width() <= limit) {
        if (shortened) text.set("text", shown + "...");
        return shortened;
    }
    // The longest run of whole characters that fits: a search over the character ends,
    // a few measurements whatever the length (width grows with every character added).
    std::size_t fits = 0, over = ends.size();  // characters: `fits` fit, `over` do not
    // Each pass halves the gap. With 8 characters of which 5 fit: 4 fits, 6 does not, 5 fits, and
    // the search stops at 5 and 6. The full length needs no measuring here, as the check above has
    // already found it too wide.
    while (over - fits > 1) {
        const std::size_t mid = fits + (over - fits) / 2;
        text.set("text", shown.substr(0, ends[mid - 1]));
        (text.width() <= limit ? fits : over) = mid;
    }
    // The search leaves the last tried text on the object, so the result is set again. The dots
    // are not part of the measured width and come on top of `limit`; when not even one character
    // fits, they stand alone.
    text.set("text", shown.substr(0, fits == 0 ? 0 : ends[fits - 1]) + "...");
    return true;
}

std::string MoreGamesMenu::platformKey() const {
    // The first match wins: iOS and Mac share one key, then come the two store constants, then the
    // name from the Platform facts, and last the device's own platform name in lower case.
    const Value facts = rt_.lookup("Platform");
    if (facts.get("ios").truthy() || facts.get("mac").truthy()) return "ios";
    if (rt_.constant("NOOK").truthy()) return "nook";
    if (rt_.constant("AMAZON").truthy()) return "amazon";
    if (facts.get("name").isText()) return facts.get("name").asText();
    std::string name = rt_.platform().device().platformName;
    // The parameter is an unsigned char because std::tolower is undefined for negative values,
    // which a plain char may hold.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name;
}

platform::GroupRef MoreGamesMenu::init(std::optional<double> width, std::optional<double> height,
                                       bool visible) {
    // Only a menu still open is killed. Its replies and its poll hold its record, so replacing
    // `menu_` below does not cut its removal short.
    if (menu_ && !menu_->killed) kill();
    auto display = rt_.module<display::Display>("Display");
    if (!display) throw std::logic_error("moreGamesMenu: the display framework is not loaded");
    auto menu = std::make_shared<Menu>();
    const util::ScreenMetrics metrics = util::ScreenMetrics::read(rt_);
    menu->width = width.value_or(metrics.screenWidth);
    menu->height = height.value_or(metrics.screenHeight);
    auto root = display->newGroup();
    // Both properties are changed, so a caller that shows the menu later has to undo both.
    if (!visible) {
        root->isVisible = false;
        root->alpha = 0;
    }
    menu->root = root;
    // Made current before the index is asked for, so kill and isEmpty already work on this menu
    // while it loads.
    menu_ = menu;

    if (auto flurry = rt_.lookup("Flurry").object<plugin::Flurry>()) flurry->log("More Games Opened");

    const std::string base = rt_.constant("MOREGAMES_URL").text().value_or("");
    if (base.empty()) {
        rt_.print("More games: no service address is set (MOREGAMES_URL); the menu stays empty");
        // The caller still gets a valid group here, but no request is made and the closing event
        // will not come; isEmpty is how it can tell.
        menu->empty = true;
        return root;
    }
    // The reply holds the module weakly but the Menu strongly: a late reply finds its own
    // counters, and does nothing if the module is gone.
    std::weak_ptr<Object> weakSelf = weak_from_this();
    platform::DownloadOptions options;
    options.budget = menu->budget;
    rt_.platform().downloads().download(
        indexUrl(base, platformKey()), folder() / kIndexFile,
        [weakSelf, menu](const platform::DownloadResult& r) {
            if (auto self = std::static_pointer_cast<MoreGamesMenu>(weakSelf.lock()))
                self->onIndex(menu, r.ok);
        },
        options);
    return root;
}

std::filesystem::path MoreGamesMenu::folder() const { return rt_.paths().documents / kFolder; }

void MoreGamesMenu::onIndex(const std::shared_ptr<Menu>& menu, bool ok) {
    // Empty until the document proves to hold a whole menu (a broken one throws).
    menu->empty = true;
    // A killed menu builds no further: it only waits for the replies already asked for.
    if (!ok || menu->killed || menu->root.expired()) return;
    // The reply passes on only success or failure, so the document is read back from the file it
    // was saved to.
    build(menu, readWhole(folder() / kIndexFile));
}

void MoreGamesMenu::keepOnly(const std::set<std::string>& names) {
    // The error codes keep a missing folder or an unreadable entry from throwing; the walk then
    // simply ends. Subfolders are left alone.
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(folder(), ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (names.count(name) || !it->is_regular_file(ec)) continue;
        // A file that cannot be removed stays, and the walk goes on to the next.
        std::error_code gone;
        std::filesystem::remove(it->path(), gone);
    }
}

void MoreGamesMenu::build(const std::shared_ptr<Menu>& menu, const std::string& document) {
    // A broken document throws from here: the reply handler ends, the menu stays incomplete.
    const io::XmlNode doc = io::collect(document);
    const io::XmlNode* root = doc.node(2);
    if (!root) return;  // no text before the root element: there is no second item
    std::vector<Entry> banners;
    const io::XmlNode* games = nullptr;
    for (const io::XmlNode* child : root->children()) {
        // Banners past the cap are dropped; if the index holds several "games" elements, the last
        // one counts.
        if (child->label == "banner" && banners.size() < kMaxBanners) banners.push_back(entryOf(*child));
        if (child->label == "games") games = child;
    }
    if (games)
        for (const io::XmlNode* game : games->children()) {
            if (menu->games.size() == kMaxGames) break;
            menu->games.push_back(entryOf(*game));
        }
    // Both counters get their full value before the first request goes out, so no early reply can
    // bring one to zero and start the next stage too soon.
    menu->pendingIcons = static_cast<int>(menu->games.size());
    menu->pendingBanners = static_cast<int>(banners.size());
    menu->empty = banners.empty() || menu->games.empty();

    // The folder keeps this index's files only: pictures of earlier ones go now.
    std::set<std::string> names{kIndexFile};
    for (const Entry& banner : banners) names.insert(bannerFileName(banner.field("img")));
    for (const Entry& game : menu->games) names.insert(iconFileName(game.field("title")));
    // Has to run after all names are collected and before the pictures are requested, or it would
    // delete files this menu still needs.
    keepOnly(names);

    std::weak_ptr<Object> weakSelf = weak_from_this();
    platform::DownloadOptions options;
    options.picture = true;
    options.budget = menu->budget;
    for (const Entry& banner : banners) {
        const std::string file = bannerFileName(banner.field("img"));
        // `link` is the fallback for a banner that has no `url` field.
        const std::string link = banner.has("url") ? banner.field("url") : banner.field("link");
        rt_.platform().downloads().download(
            banner.field("img"), folder() / file,
            [weakSelf, menu, file, link](const platform::DownloadResult& r) {
                auto self = std::static_pointer_cast<MoreGamesMenu>(weakSelf.lock());
                if (!self) return;
                // Counted down before looking at the result or the root: failed downloads and
                // replies to a removed menu count too, or a kill would wait for them for ever.
                --menu->pendingBanners;
                auto root = menu->root.lock();
                if (r.ok && root) {
                    if (auto image = self->picture(*menu, file)) {
                        root->insert(image);
                        image->anchorX = image->anchorY = 0;
                        image->x = image->y = 0;
                        // Fits the banner to the menu's width and keeps its proportions: a picture
                        // 640 wide in a menu of 320 is scaled by 0.5. One without a width keeps
                        // scale 1, which avoids a division by zero.
                        const double scale = image->width() > 0 ? menu->width / image->width() : 1;
                        image->xScale = image->yScale = scale;
                        // One banner shows at a time: the first to arrive, the rest wait their turn.
                        if (!menu->banners.empty()) image->alpha = 0;
                        if (auto methods = self->rt_.module<display::DisplayMethods>("DisplayMethods"))
                            methods->addEventListener(image, "touch", self->touchHandler("Banner", link));
                        menu->banners.push_back(image);
                    }
                }
                // True only for the last reply, whether that download worked or not, so the list
                // follows even if no banner could be shown.
                if (menu->pendingBanners == 0) self->bannerArrived(menu);
            },
            options);
    }
}

platform::DisplayObjectRef MoreGamesMenu::picture(Menu& menu, const std::string& file) {
    auto display = rt_.module<display::Display>("Display");
    if (!display) return nullptr;
    // Read afresh: an earlier visit may have kept yesterday's picture under this name.
    const std::string path = (folder() / file).string();
    // Must come before newImage, which could otherwise show the cached picture. The path is also
    // noted so that kill can drop it again.
    display->system().forgetImage(path);
    menu.pictures.push_back(path);
    return display->newImage(
        {Value(std::string(kFolder) + "/" + file), display::Display::documentsDirectory(), 0, 0, 0, 0});
}

void MoreGamesMenu::bannerArrived(const std::shared_ptr<Menu>& menu) {
    if (menu->killed) {
        menu->pendingIcons = 0;  // the icons will never be asked for
        return;
    }
    // A single banner stays up and needs no timer.
    if (menu->banners.size() > 1) {
        auto timer = rt_.module<util::Timer>("Timer");
        std::weak_ptr<Object> weakSelf = weak_from_this();
        // The timer repeats until it is cancelled, so it holds the menu weakly and does not keep
        // the record alive by itself.
        std::weak_ptr<Menu> weakMenu = menu;
        if (timer)
            menu->rotation = timer->performWithDelay(
                kRotationMs,
                [weakSelf, weakMenu](int) {
                    auto self = std::static_pointer_cast<MoreGamesMenu>(weakSelf.lock());
                    auto m = weakMenu.lock();
                    if (!self || !m || m->banners.empty()) return;
                    auto methods = self->rt_.module<display::DisplayMethods>("DisplayMethods");
                    if (!methods) return;
                    if (auto out = m->banners[m->shownBanner].lock()) methods->fadeOut(out);
                    // Wraps round: three banners go 0, 1, 2, 0. The index moves on even if a
                    // banner's object is gone, so the others keep their turns.
                    m->shownBanner = (m->shownBanner + 1) % m->banners.size();
                    if (auto in = m->banners[m->shownBanner].lock()) methods->fadeIn(in);
                },
                0);
    }
    buildList(menu);
}

void MoreGamesMenu::buildList(const std::shared_ptr<Menu>& menu) {
    auto root = menu->root.lock();
    auto display = rt_.module<display::Display>("Display");
    auto methods = rt_.module<display::DisplayMethods>("DisplayMethods");
    if (!root || !display || !methods) return;
    if (menu->games.empty()) return;  // nothing to list: the footer never comes
    auto list = display->newGroup();
    root->insert(list);
    // Stays hidden while the icons load; buildFooter shows it once it sits in its scroll box.
    list->isVisible = false;
    menu->list = list;
    const double W = menu->width;
    const bool wide = W > 272;
    const double titleSize = wide ? 18 : 16, tagSize = wide ? 10 : 8;
    // At a width of 320 this is 0.9 × 219 = 197.1 units, which leaves 21.9 units for the dots
    // fitText adds beyond its limit.
    const double textLimit = 0.9 * (W - kTextMargin);
    const Value chalet = rt_.lookup("chalet");
    std::weak_ptr<Object> weakSelf = weak_from_this();

    for (std::size_t i = 0; i < menu->games.size(); ++i) {
        const Entry& game = menu->games[i];
        // Rows are placed by index alone: the third starts at 120, whatever became of its icon.
        const double top = static_cast<double>(i) * kRowHeight;
        auto row = display->newGroup();
        list->insert(row);
        row->y = top;
        if (i > 0) {
            // The icons leave a gap of 60 − 45 = 15 units between rows. The line starts at −7.5 −
            // 0.5 = −8 and is 1 high, so its middle lies in the middle of that gap; the first row
            // has none above it.
            auto line = display->newRect({Value(row), 0, -(kRowHeight - kIconWidth) / 2 - 0.5, W, 1, 0, 0});
            line->fill = {0.2f, 0.2f, 0.2f, 1};
        }
        auto title =
            display->newText({Value(row), game.field("title"), kTextLeft, 14, chalet, titleSize, 0, 0.5});
        title->fill = {1, 1, 1, 1};
        fitText(*title, textLimit);
        auto tag = display->newText({Value(row), game.field("tag"), kTextLeft, 33, Value(), tagSize, 0, 0.5});
        tag->fill = {0.6f, 0.6f, 0.6f, 1};
        fitText(*tag, textLimit);

        auto button = display->newGroup();
        row->insert(button);
        // The button's parts are centred on its group: at a width of 320 the centre is at 298 and
        // the right edge at 318, 2 units from the border.
        button->x = W - kButtonWidth / 2 - 2;
        button->y = kIconWidth / 2;
        auto box = display->newRoundedRect({Value(button), 0, 0, kButtonWidth, kButtonHeight, 4});
        box->fill = {0.16f, 0.66f, 0.24f, 1};
        auto label = display->newText({Value(button), "VIEW", 0, 0, chalet, 13});
        label->fill = {1, 1, 1, 1};
        // Scales the word to 32 units, 0.8 of the button: a label 40 wide gets 0.8, a narrower one
        // than 32 is enlarged.
        if (label->width() > 0) label->xScale = label->yScale = 0.8 * kButtonWidth / label->width();
        methods->addEventListener(button, "touch", touchHandler(game.field("title"), game.field("url")));

        // The row may be removed before its icon arrives, so the reply checks for it.
        std::weak_ptr<platform::Group> weakRow = row;
        const std::string file = iconFileName(game.field("title"));
        platform::DownloadOptions options;
        options.picture = true;
        options.budget = menu->budget;
        rt_.platform().downloads().download(
            game.field("icon"), folder() / file,
            [weakSelf, menu, weakRow, file](const platform::DownloadResult& r) {
                auto self = std::static_pointer_cast<MoreGamesMenu>(weakSelf.lock());
                if (!self) return;
                // As with the banners, every reply counts, so a game without an icon does not hold
                // up the footer.
                --menu->pendingIcons;
                if (auto row = weakRow.lock(); r.ok && row) {
                    if (auto icon = self->picture(*menu, file)) {
                        row->insert(icon);
                        icon->anchorX = icon->anchorY = 0;
                        if (icon->width() > 0) icon->xScale = icon->yScale = kIconWidth / icon->width();
                    }
                }
                // The last icon's reply finishes the menu; after a kill it only brings the counter
                // to zero, which lets the removal go ahead.
                if (menu->pendingIcons == 0 && !menu->killed) self->buildFooter(menu);
            },
            options);
    }
}

void MoreGamesMenu::buildFooter(const std::shared_ptr<Menu>& menu) {
    auto root = menu->root.lock();
    auto list = menu->list.lock();
    auto display = rt_.module<display::Display>("Display");
    auto text = rt_.lookup("Text").object<plugin::Text>();
    // Without its root, its list or the display framework the menu is not finished, and the
    // closing event is not sent.
    if (!root || !list || !display) return;
    const double W = menu->width;
    // The banners are all the root holds besides the list, which is still hidden.
    double bannerHeight = 0;
    // Takes the tallest banner as scaled, faded-out ones included, so the list starts below
    // whichever one is showing: 200 high at scale 0.5 counts as 100.
    for (const auto& weak : menu->banners)
        if (auto b = weak.lock()) bannerHeight = std::max(bannerHeight, b->height() * b->yScale);
    // Never negative, even when a banner is taller than the whole menu.
    const double boxHeight = std::max(0.0, menu->height - bannerHeight);
    auto box = display->system().newContainer(W, boxHeight, root);
    box->anchorX = box->anchorY = 0;
    box->x = 0;
    box->y = bannerHeight;
    // A transparent hit area: drags anywhere over the list scroll it, gaps included.
    auto hitArea =
        display->newRect({Value(std::static_pointer_cast<platform::Group>(box)), 0, 0, W, boxHeight, 0, 0});
    hitArea->isVisible = false;
    hitArea->isHitTestable = true;
    // Moves the list out of the root into the box, so its position is set anew relative to the
    // box.
    box->insert(list);
    list->x = 0;
    list->y = 0;
    list->isVisible = true;
    if (text) text->enableElasticScrolling(list, 0, 0.45 * boxHeight);

    // In a menu of 320 × 480 with a banner 100 high the box is 380 and the gap 30.4. The footer
    // then starts at 510.4, below the height given to init, so whoever places the menu has to
    // leave room for it.
    const double gap = (menu->height > W ? 0.08 : 0.05) * boxHeight;
    const double footerY = bannerHeight + boxHeight + gap;
    auto footer = display->newGroup();
    root->insert(footer);
    footer->y = footerY;
    auto connect =
        display->newText({Value(footer), "CONNECT WITH US", 0, 0, rt_.lookup("chalet"), 14, 0, 0.5});
    connect->fill = {1, 1, 1, 1};
    double x = connect->width() + 10;
    auto sprites = rt_.constant("SPRITES").object<display::AtlasAccessor>();
    auto methods = rt_.module<display::DisplayMethods>("DisplayMethods");
    const std::string base = rt_.constant("MOREGAMES_URL").text().value_or("");
    const std::string links[] = {
        rt_.constant("MOREGAMES_TWITTER_URL").text().value_or(""),
        rt_.constant("MOREGAMES_FACEBOOK_URL").text().value_or(""),
        rt_.constant("MOREGAMES_GOOGLEPLUS_URL").text().value_or(""),
        feedbackUrl(base, "Kovira", rt_.constant("VERSION").toString(), rt_.platform().device().model,
                    [] {
                        utsname u{};
                        // A failed call gives an empty version, and the form's address is still
                        // built.
                        return ::uname(&u) == 0 ? std::string(u.release) : std::string();
                    }()),
    };
    for (std::size_t k = 0; k < 4; ++k) {
        // An icon whose link is not set would lead nowhere: it is left out (the
        // feedback form lives under the service's address).
        if (links[k].empty() || (k == 3 && base.empty())) continue;
        auto icon = sprites ? sprites->still(kFooterIcons[k], 0, 0.5) : nullptr;
        // `x` moves on only after an icon is placed, so one left out leaves no hole in the row.
        if (!icon) continue;
        footer->insert(icon);
        if (icon->width() > 0) icon->xScale = icon->yScale = kFooterIconWidth / icon->width();
        icon->fill = {1, 1, 1, 1};
        icon->x = x;
        x += kFooterIconWidth + 8;
        // No title is passed for these icons, so their log entry carries the address only.
        if (methods) methods->addEventListener(icon, "touch", touchHandler(std::nullopt, links[k]));
    }
    // Sent last, when everything is in place; it goes out even if no footer icon could be shown.
    if (auto dispatcher = rt_.module<events::Dispatcher>("Dispatcher"))
        dispatcher->send(Table::record({{"name", "moregames"}, {"phase", "ended"}}));
}

Value MoreGamesMenu::touchHandler(const std::optional<std::string>& title, const std::string& url) {
    // Held by the touched object's listeners, so it holds the module weakly.
    std::weak_ptr<Object> weakSelf = weak_from_this();
    return Value::function([weakSelf, title, url](const Args& a) -> Value {
        auto event = a.empty() ? nullptr : a[0].table();
        auto self = std::static_pointer_cast<MoreGamesMenu>(weakSelf.lock());
        // Every path returns true, so the touch counts as handled in each phase, but only its end
        // acts.
        if (!self || !event || event->get("phase").toString() != "ended") return true;
        core::Runtime* rt = &self->rt_;
        if (auto audio = rt->module<util::Audio>("Audio")) audio->playSFX(rt->constant("BUTTON_SFX"));
        auto params = Table::make();
        if (title) params->set("title", *title);
        params->set("url", url);
        // Logged before the link is checked, so a tap on a link that is then refused is recorded
        // as well.
        if (auto flurry = rt->lookup("Flurry").object<plugin::Flurry>()) flurry->log("View Game", params);
        if (url.empty() || openable(url)) {
            rt->platform().browser().open(url);  // an empty link setting: it says so once
        } else {
            rt->print("More games: not opening a link that is not a web address");
        }
        return true;
    });
}

void MoreGamesMenu::kill() {
    auto menu = menu_;
    if (!menu || menu->killed) return;
    // Set before anything else: replies from now on build nothing more, and a second kill returns
    // at once.
    menu->killed = true;
    if (auto root = menu->root.lock()) root->isVisible = false;
    auto timer = rt_.module<util::Timer>("Timer");
    std::weak_ptr<display::Display> display = rt_.module<display::Display>("Display");
    // Tries the removal and tells whether it is done. While a reply is awaited it changes nothing,
    // so it can be called again and again.
    auto finish = [menu, timer, display]() -> bool {
        if (menu->pendingBanners > 0 || menu->pendingIcons > 0) return false;
        if (menu->rotation && timer) timer->cancel(*menu->rotation);
        menu->rotation.reset();
        // The objects go first and their pictures leave the cache afterwards.
        if (auto root = menu->root.lock()) root->removeSelf();
        // The pictures leave the image cache with the menu (shown ones keep theirs).
        if (auto d = display.lock())
            for (const auto& path : menu->pictures) d->system().forgetImage(path);
        menu->pictures.clear();
        return true;
    };
    if (!timer) {
        finish();
        return;
    }
    std::weak_ptr<Object> weakSelf = weak_from_this();
    menu->killPoll = timer->performWithDelay(
        kKillPollMs,
        [weakSelf, menu, timer, finish](int) {
            if (weakSelf.expired()) return;
            // The callback holds the record, so the handle is still there to cancel even if init
            // has made another menu current meanwhile.
            if (finish()) timer->cancel(menu->killPoll);
        },
        0);
}

// Also false before the first init, as there is no menu to ask.
bool MoreGamesMenu::isEmpty() const { return menu_ && menu_->empty; }

std::optional<platform::TimerHandle> MoreGamesMenu::getTimer() const {
    return menu_ ? menu_->rotation : std::nullopt;
}

// Both counts are 0 when there is no menu, and also while the index is loading, so zero alone does
// not mean that the menu is complete.
int MoreGamesMenu::pendingBanners() const { return menu_ ? menu_->pendingBanners : 0; }
int MoreGamesMenu::pendingIcons() const { return menu_ ? menu_->pendingIcons : 0; }

void addMoreGamesMenu(core::ModuleTable& table) {
    // The module has to be owned by a shared_ptr: its callbacks get their weak reference from
    // weak_from_this, which would be empty otherwise.
    table.add(kMoreGamesMenuModule,
              [](core::Runtime& rt) { return Value(std::make_shared<MoreGamesMenu>(rt)); });
}

}  // namespace kovira::scene::moreGames
