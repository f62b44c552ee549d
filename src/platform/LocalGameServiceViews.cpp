// The local game service's own pictures: the leaderboard and achievement views and the
// completion banner. Sizes are content units; they follow the visible screen, so the
// views fill a landscape or a portrait screen alike.

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/LocalGameService.hpp"
#include "platform/display/DisplaySystem.hpp"
#include "platform/display/Tweens.hpp"

namespace kovira::platform {

namespace {

constexpr const char* kFont = "Chalet-LondonNineteenSeventy";
constexpr const char* kBoldFont = "Chalet-LondonNineteenSeventyBold";
constexpr double kFadeInMs = 150;
// Counts within kBannerMs at both ends, so a banner stands still for 2500 - 300 - 300 = 1900 ms.
// Keep it below half of kBannerMs, or the slide out starts before the slide in is done.
constexpr double kSlideMs = 300;  // the banner's way in and out

// The service's neon palette, one colour per catalogue position.
constexpr std::array<Color, 6> kNeon = {{{1, 0.14f, 0.14f, 1},
                                         {1, 1, 0.13f, 1},
                                         {0, 0.83f, 1, 1},
                                         {0.37f, 1, 0.4f, 1},
                                         {1, 0.59f, 0.12f, 1},
                                         {1, 0.12f, 0.97f, 1}}};
constexpr Color kAccent{0, 0.83f, 1, 1};
constexpr Color kPanel{0.035f, 0.04f, 0.075f, 0.97f};
constexpr Color kText{0.92f, 0.94f, 1, 1};
constexpr Color kDim{0.45f, 0.48f, 0.58f, 1};
constexpr Color kFaint{0.28f, 0.3f, 0.38f, 1};

// One property's move to `to`, with times in milliseconds. The start value is not given here:
// callers set the property on the object before they start the tween.
TweenParams tween(const char* property, double to, double timeMs, double delayMs, const char* easing) {
    TweenParams p;
    p.values = {{property, to}};
    p.time = timeMs;
    p.delay = delayMs;
    p.transition = easingByName(easing);
    return p;
}

// Wraps round when the catalogue is longer than the palette: position 7 takes colour 7 % 6 = 1.
Color neon(std::size_t position) { return kNeon[position % kNeon.size()]; }
// An achievement named after a board ("FLUX UNLOCKED") takes that board's colour; the
// others take their own position's.
Color achievementColour(const std::vector<GameServiceEntry>& boards, const std::string& title,
                        std::size_t position) {
    // The first board that fits wins. The space after the name makes it match a whole word: board
    // "FLUX" fits "FLUX UNLOCKED" but not "FLUXES". An untitled board is passed over, since its
    // prefix would be a lone space.
    for (std::size_t b = 0; b < boards.size(); ++b) {
        const std::string& name = boards[b].title;
        if (!name.empty() && title.rfind(name + " ", 0) == 0) return neon(b);
    }
    return neon(position);
}

Color withAlpha(Color c, float a) { return {c.r, c.g, c.b, a}; }

struct Screen {
    double left, top, right, bottom;
    double width() const { return right - left; }
    double height() const { return bottom - top; }
    double cx() const { return (left + right) / 2; }
    double cy() const { return (top + bottom) / 2; }
};

// The origin is taken off both ends, as the letterbox is the same on either side. With content 480
// wide and an origin of -40 the screen runs from -40 to 520, which is 560 wide and still centred
// on 240.
Screen visibleScreen(const Platform& p) {
    const double l = p.screenOriginX(), t = p.screenOriginY();
    return {l, t, p.contentWidth() - l, p.contentHeight() - t};
}

// The panel the views draw on: the content area less a margin, centred on the screen.
struct Panel {
    double cx, cy, w, h;
    double left() const { return cx - w / 2; }
    double top() const { return cy - h / 2; }
    double bottom() const { return cy + h / 2; }
};

// Both bands come off the panel's height before the rows are shared out, and the backdrop places
// the title rule and the hint by them. A change here moves the rows of both views.
constexpr double kTitleBand = 44;   // the view's title
constexpr double kFooterBand = 20;  // the closing hint

// Leaves 8 units free on each side: content 480 x 320 gives a panel of 464 x 304. The floor of 100
// keeps the sizes worked out from it positive on a tiny content area.
Panel panelFor(const Platform& p) {
    const double w = p.contentWidth(), h = p.contentHeight();
    return {w / 2, h / 2, std::max(w - 16, 100.0), std::max(h - 16, 100.0)};
}

// `anchorX` says which part of the text sits at `x`: 0 its left edge, 0.5 its middle, 1 its right
// edge. The rows use 0 and 1 to line up ranks and times on the two sides of a column.
std::shared_ptr<Text> addText(DisplaySystem& d, const GroupRef& parent, const std::string& s, double x,
                              double y, double size, Color colour, double anchorX = 0.5,
                              const char* font = kFont) {
    auto t = d.newText({s, x, y, 0, 0, font, size, TextAlign::Left}, parent);
    t->fill = colour;
    t->anchorX = anchorX;
    return t;
}

}  // namespace

// Builds the part both views share and returns the group for them to add their rows to. Children
// are drawn in the order they are made, so the shade has to come first, then glow, box and texts;
// whatever the caller adds lies above all of these.
GroupRef LocalGameService::buildBackdrop(const std::string& title) {
    const Screen screen = visibleScreen(platform_);
    const Panel panel = panelFor(platform_);
    auto view = display_.newGroup();
    // Hit while it fades in from alpha 0 too: touches never fall through to the game.
    view->isHitTestable = true;
    // The shade covers the whole screen, letterbox included, so no touch reaches the game.
    auto shade = display_.newRect(screen.cx(), screen.cy(), screen.width(), screen.height(), view);
    shade->fill = {0, 0, 0, 0.72f};
    shade->isHitTestable = true;
    // Four units larger than the box and without a fill, so just its faint wide stroke shows, as a
    // halo round the box's own border.
    auto glow = display_.newRoundedRect(panel.cx, panel.cy, panel.w + 4, panel.h + 4, 14, view);
    glow->fill = {0, 0, 0, 0};
    glow->stroke = withAlpha(kAccent, 0.25f);
    glow->strokeWidth = 4;
    auto box = display_.newRoundedRect(panel.cx, panel.cy, panel.w, panel.h, 12, view);
    box->fill = kPanel;
    box->stroke = kAccent;
    box->strokeWidth = 1.5;
    addText(display_, view, title, panel.cx, panel.top() + 22, 20, kText, 0.5, kBoldFont);
    auto rule =
        display_.newRect(panel.cx, panel.top() + kTitleBand - 6, std::min(panel.w - 40, 180.0), 1.5, view);
    rule->fill = kAccent;
    addText(display_, view, texts_.closeHint, panel.cx, panel.bottom() - kFooterBand / 2 - 2, 8, kDim);
    return view;
}

// Lays the boards out as a grid filled line by line, each block holding a heading and kBoardRows
// rows. The scores are read once, here, so the group shows them as they stood when it was built.
GroupRef LocalGameService::buildLeaderboards() {
    auto view = buildBackdrop(texts_.leaderboards);
    const Panel panel = panelFor(platform_);
    // At least 1, so that an empty catalogue does not divide by zero below; the loop then draws no
    // board and the bare panel is left.
    const std::size_t count = std::max<std::size_t>(boards_.size(), 1);
    // Six boards side by side when the screen is wide enough, else three to a line.
    const std::size_t columns =
        panel.w >= 400 ? std::min<std::size_t>(count, 6) : std::min<std::size_t>(count, 3);
    // Rounds up, so a last line that is not full still gets its height: 7 boards in 6 columns make
    // (7 + 5) / 6 = 2 lines.
    const std::size_t lines = (count + columns - 1) / columns;
    const double colW = (panel.w - 24) / static_cast<double>(columns);
    const double blockH = (panel.h - kTitleBand - kFooterBand - 6) / static_cast<double>(lines);
    const double headH = 24;
    // Content 480 x 320 with six boards gives one line with blockH = 304 - 44 - 20 - 6 = 234, so a
    // row is (234 - 24) / 10 = 21 high. Content 320 x 480 gives two lines of 197 and rows of 17.3.
    // The cap of 22 keeps rows from drifting apart on a tall panel.
    const double rowH = std::min((blockH - headH) / static_cast<double>(kBoardRows), 22.0);
    const double timeSize = std::clamp(rowH * 0.55, 7.0, 12.0);

    for (std::size_t i = 0; i < boards_.size(); ++i) {
        const auto& board = boards_[i];
        const Color colour = neon(i);
        const double cx = panel.left() + 12 + colW * (static_cast<double>(i % columns) + 0.5);
        const double top = panel.top() + kTitleBand + 4 + blockH * static_cast<double>(i / columns);
        addText(display_, view, board.title, cx, top + 9, 10, colour, 0.5, kBoldFont);
        auto rule = display_.newRect(cx, top + 19, colW - 14, 1, view);
        rule->fill = withAlpha(colour, 0.6f);

        const auto times = best(board.identifier);
        const auto latest = newest(board.identifier);
        const double left = cx - colW / 2 + 9, right = cx + colW / 2 - 9;
        // Runs over all the rows even when the board has fewer scores: the remaining ones show a
        // faint rank and a dash, so every block has the same shape.
        for (std::size_t r = 0; r < kBoardRows; ++r) {
            const double y = top + headH + rowH * (static_cast<double>(r) + 0.5);
            const bool has = r < times.size();
            // Compared by posting order and not by value, so of two equal times just the one
            // posted last is marked. A newest score that is not among the rows shown marks
            // nothing.
            const bool isNewest = has && latest && times[r].order == latest->order;
            // The band is made before the row's texts, so that it lies beneath them.
            if (isNewest) {
                auto band = display_.newRoundedRect(cx, y, colW - 10, rowH - 2, 3, view);
                band->fill = withAlpha(colour, 0.16f);
                auto dot = display_.newCircle(left + 14, y, 2.2, view);
                dot->fill = colour;
            }
            addText(display_, view, std::to_string(r + 1), left, y, timeSize * 0.8, has ? kDim : kFaint, 0);
            addText(display_, view, has ? timeText(times[r].value) : "-", right, y, timeSize,
                    isNewest ? colour
                    : has    ? kText
                             : kFaint,
                    1);
        }
    }
    return view;
}

// Shares the height evenly among the achievements in catalogue order. Each row takes one of three
// states from progress(): unlocked with its day, part of the way with a percentage, or locked,
// which also covers one that was never raised.
GroupRef LocalGameService::buildAchievements() {
    auto view = buildBackdrop(texts_.achievements);
    const Panel panel = panelFor(platform_);
    const double rows = static_cast<double>(std::max<std::size_t>(achievementList_.size(), 1));
    // Seven achievements on a panel 304 high get 234 / 7 = 33.4 each. The cap of 44 makes a short
    // list fill from the top and leave the rest of the panel empty.
    const double rowH = std::min((panel.h - kTitleBand - kFooterBand - 6) / rows, 44.0);
    const double top = panel.top() + kTitleBand + 2;
    const double left = panel.left() + 24, right = panel.left() + panel.w - 24;
    const double titleSize = std::clamp(rowH * 0.34, 9.0, 14.0);

    for (std::size_t i = 0; i < achievementList_.size(); ++i) {
        const auto& entry = achievementList_[i];
        const Color colour = achievementColour(boards_, entry.title, i);
        const double y = top + rowH * (static_cast<double>(i) + 0.5);
        const auto p = progress(entry.identifier);
        const bool unlocked = p && p->percent >= 100;
        // A line is drawn above each row but the first, so lines stand between rows only.
        if (i > 0) {
            auto rule = display_.newRect(panel.cx, y - rowH / 2, panel.w - 40, 1, view);
            rule->fill = {1, 1, 1, 0.07f};
        }
        // Shrinks with the row so that badges of neighbouring rows do not touch: a row of 20 gives
        // a radius of 6, and from about 33.3 up it stays at 10. The title's left edge follows from
        // it.
        const double r = std::min(10.0, rowH * 0.3);
        auto badge = display_.newCircle(left + r, y, r, view);
        badge->fill = unlocked ? colour : Color{0.08f, 0.09f, 0.13f, 1};
        badge->stroke = unlocked ? withAlpha(colour, 0.35f) : kFaint;
        badge->strokeWidth = unlocked ? 4 : 1.5;
        if (unlocked) {
            auto core = display_.newCircle(left + r, y, r * 0.38, view);
            core->fill = {1, 1, 1, 0.9f};
        }
        addText(display_, view, entry.title, left + 2 * r + 12, y, titleSize, unlocked ? kText : kDim, 0,
                kBoldFont);
        std::string status = texts_.locked;
        Color statusColour = kFaint;
        if (unlocked) {
            // `unlocked` is true only when `p` holds a value, so reading its date here needs no
            // further check.
            status = texts_.unlocked + "  " + (texts_.monthNames ? dayText(p->date) : isoDayText(p->date));
            statusColour = colour;
        } else if (p && p->percent > 0) {
            // Rounded down, so that a locked achievement never reads 100%: 99.6 shows as "99%".
            status = std::to_string(static_cast<int>(std::floor(p->percent))) + "%";
            statusColour = kDim;
        }
        addText(display_, view, status, right, y, titleSize * 0.7, statusColour, 1);
    }
    return view;
}

// One view at a time: viewKind_ is both the name of the open view and the mark that one is open. A
// refusal changes nothing and is reported with the kind already open, which is empty when the kind
// asked for was unknown.
bool LocalGameService::open(const std::string& kind, const Value& options) {
    if (!viewKind_.empty() || (kind != "leaderboards" && kind != "achievements")) {
        platform_.reportCall("gameService", "refused", Table::record({{"kind", kind}, {"open", viewKind_}}));
        return false;
    }
    auto view = kind == "leaderboards" ? buildLeaderboards() : buildAchievements();
    // The listener sits on the group, so a touch on the shade or on any picture in the view
    // arrives here. Returning true marks it as handled.
    view->addEventListener("touch", [this](const TableRef& event) {
        onViewTouch(event);
        return true;
    });
    view->alpha = 0;
    tweens_.to(view, tween("alpha", 1, kFadeInMs, 0, "outQuad"));
    // Held weakly, since the stage owns the group; viewKind_ and not this pointer decides whether
    // a view is open.
    view_ = view;
    viewKind_ = kind;
    viewListener_ = options.get("listener");
    // Forgets any earlier touch, so that only one that begins on this view can close it.
    viewTouch_.reset();
    raiseOnTop();
    platform_.reportCall("gameService", "open", Table::record({{"kind", kind}}));
    return true;
}

// Remembers the latest touch that began on the view and closes when that same one ends. If touch 1
// begins and then touch 2, the end of 1 does nothing and the end of 2 closes. Events without a
// numeric id are ignored.
void LocalGameService::onViewTouch(const TableRef& event) {
    const Value phase = event->get("phase");
    const auto id = event->get("id").number();
    if (!id) return;
    const auto touch = static_cast<std::uint64_t>(*id);
    if (phase == Value("began")) {
        viewTouch_ = touch;
    } else if (phase == Value("ended")) {
        // Only a tap made on the view closes it: the end of the touch that opened it does not.
        if (viewTouch_ == touch) close();
    } else if (phase == Value("cancelled") && viewTouch_ == touch) {
        viewTouch_.reset();
    }
}

// Clears all the view's state first and calls the listener last, so a listener may open another
// view at once: open() would refuse while viewKind_ was still set. A second call finds viewKind_
// empty and returns, so the listener hears of each closing once.
void LocalGameService::close() {
    if (viewKind_.empty()) return;
    // Copied, because the members are cleared before the report and the listener need them.
    const std::string kind = viewKind_;
    const Value listener = viewListener_;
    if (auto g = view_.lock()) {
        // The fade may still be running; it is stopped before its group leaves the stage.
        tweens_.cancelAll(*g);
        g->removeSelf();
    }
    view_.reset();
    viewKind_.clear();
    viewListener_ = Value();
    viewTouch_.reset();
    platform_.reportCall("gameService", "close", Table::record({{"kind", kind}}));
    if (listener.isFunction()) {
        platform_.protect("game service view listener", [&] {
            listener.call({Value(Table::record({{"name", kind}, {"phase", "ended"}}))});
        });
    }
}

// Shows the front of the queue, and its timer calls this again, so banners follow one another
// without overlapping. bannerId_ stays set for as long as one shows and is emptied when the queue
// runs out.
void LocalGameService::showNextBanner() {
    if (bannerQueue_.empty()) {
        bannerId_.clear();
        return;
    }
    bannerId_ = bannerQueue_.front();
    bannerQueue_.erase(bannerQueue_.begin());
    // An achievement that is not in the catalogue still gets its banner, with its identifier as
    // the title and position 0 for the colour.
    std::string title = bannerId_;
    std::size_t position = 0;
    for (std::size_t i = 0; i < achievementList_.size(); ++i)
        if (achievementList_[i].identifier == bannerId_) {
            title = achievementList_[i].title;
            position = i;
        }
    const Color colour = achievementColour(boards_, title, position);
    const Screen screen = visibleScreen(platform_);
    const double w = 250, h = 46;
    // The banner's y is its centre. With the screen's top at 0 it rests at 23 + 8 = 31, covering 8
    // to 54, and hides at -29, where its lower edge is 6 above the screen.
    const double shownY = screen.top + h / 2 + 8, hiddenY = screen.top - h / 2 - 6;

    // The parts are placed round the group's own origin, so moving the group's y carries them all.
    // The left edge is at -125, which puts the badge at -101 and the start of the texts at -81.
    auto banner = display_.newGroup();
    banner->x = screen.cx();
    banner->y = hiddenY;
    auto glow = display_.newRoundedRect(0, 0, w + 4, h + 4, 12, banner);
    glow->fill = {0, 0, 0, 0};
    glow->stroke = withAlpha(colour, 0.3f);
    glow->strokeWidth = 4;
    auto box = display_.newRoundedRect(0, 0, w, h, 10, banner);
    box->fill = kPanel;
    box->stroke = colour;
    box->strokeWidth = 1.5;
    auto badge = display_.newCircle(-w / 2 + 24, 0, 10, banner);
    badge->fill = colour;
    auto core = display_.newCircle(-w / 2 + 24, 0, 3.8, banner);
    core->fill = {1, 1, 1, 0.9f};
    addText(display_, banner, texts_.achievementUnlocked, -w / 2 + 44, -9, 8, colour, 0);
    addText(display_, banner, title, -w / 2 + 44, 7, 14, kText, 0, kBoldFont);
    banner_ = banner;
    raiseOnTop();
    platform_.reportCall("gameService", "banner",
                         Table::record({{"achievement", bannerId_}, {"title", title}}));

    tweens_.to(banner, tween("y", shownY, kSlideMs, 0, "outQuad"));
    // Waits 2500 - 300 = 2200 ms and then slides for 300, so it ends as the timer below fires and
    // removes the banner.
    tweens_.to(banner, tween("y", hiddenY, kSlideMs, kBannerMs - kSlideMs, "inQuad"));
    bannerTimer_ = platform_.startTimer(kBannerMs, [this](int) {
        // Must come before showNextBanner(), which stores the next banner's timer in this same
        // member.
        bannerTimer_.release();  // it has fired
        if (auto b = banner_.lock()) {
            tweens_.cancelAll(*b);
            b->removeSelf();
        }
        banner_.reset();
        showNextBanner();
    });
}

// The loop's order matters: the view goes up first and the banner after it, so the banner ends on
// top. When one picture shows alone and is already the last child, nothing is moved.
void LocalGameService::raiseOnTop() {
    // Scenes built after a view opened go on top of the stage; the service's pictures are
    // put back above them before the frame is drawn (the banner above a view).
    for (auto* weak : {&view_, &banner_}) {
        auto g = weak->lock();
        // A group can outlive its removal while something else still holds it; such a one must not
        // be put forward again.
        if (!g || g->removed()) continue;
        auto parent = g->parent();
        if (parent && parent->children().back() != g) g->toFront();
    }
}

}  // namespace kovira::platform
