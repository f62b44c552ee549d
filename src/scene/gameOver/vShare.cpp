/*
 * Builds the share menu's view and prepares the texts a share needs. The run's time is read from
 * the current scene's HUD, put into a message in place of its mark, and an e-mail body joins the
 * message with two links. The view's group carries its choices, title and dimmer as fields, next
 * to layout values and the name of its controller. The two modules added at the end are functions:
 * one builds a view, the other takes that view and creates the controller for it.
 */
#include "scene/gameOver/vShare.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/Runtime.hpp"
#include "display/Colors.hpp"
#include "display/Display.hpp"
#include "plugin/Stage/Stage.hpp"
#include "scene/gameOver/cShare.hpp"
#include "util/ContentScale.hpp"
#include "view/Sprites.hpp"

namespace kovira::scene::gameOver {

namespace {

constexpr double kIconSize = 36;                // content units the icon is shown at
constexpr double kLabelGap = 12;                // from the icon's right edge to the label
constexpr double kHitExtra = 70;                // the hit rectangle: the label's width plus this
constexpr double kLandscapeGrowth = 22.0 / 20;  // the layout's label size over the built one
constexpr double kFirstChoiceY = -18;           // the first choice's place; the title stands above
constexpr double kTitleGap = 58;                // from the first choice up to the title

}  // namespace

// Gives an empty string when there is no stage, no current scene or no "hud" in the scene's
// collection.
std::string runTimeText(core::Runtime& rt) {
    auto stage = plugin::stage::Stage::published(rt);
    auto scene = stage ? stage->getCurrentScene() : nullptr;
    const Value hud = scene ? scene->collection()->get("hud") : Value();
    return hud.isNil() ? std::string() : hud.get("collection").get("time").get("text").toString();
}

std::string withTime(std::string message, const std::string& time) {
    static const std::string mark = "_TIME_";
    // The search resumes behind the inserted time, so a time that held the mark itself could not
    // loop forever. With "12.34" put in at 0, it goes on from 5. An empty time just removes the
    // marks.
    for (std::size_t at = message.find(mark); at != std::string::npos;
         at = message.find(mark, at + time.size()))
        message.replace(at, mark.size(), time);
    return message;
}

std::string emailBody(const std::string& message, const std::string& storeLink, const std::string& siteLink) {
    return message + " " + storeLink + " \n\n " + siteLink;
}

platform::GroupRef vShare(core::Runtime& rt) {
    auto display = rt.module<display::Display>("Display");
    if (!display) throw std::logic_error("The share menu needs the display framework");
    const util::ScreenMetrics metrics = util::ScreenMetrics::read(rt);
    const Value chalet = rt.lookup("chalet");

    auto view = display->newGroup();
    const Value parent(view);
    // Wide enough to cover the screen in either orientation.
    const double cover = std::max(metrics.screenWidth, metrics.screenHeight) * 1.5;
    // Centred on the group's origin, it reaches 0.75 × the longer screen side each way: 360 for a
    // 480 × 320 screen.
    auto dimmer = display->newRect({parent, 0, 0, cover, cover, 0.5, 0.5});
    display::setFillColor(*dimmer, {0, 0, 0});
    dimmer->alpha = share::kDimmerAlpha;

    auto title = display->newText({parent, "SHARE", 0, kFirstChoiceY - kTitleGap, chalet, 38, 0.5, 0.5});

    auto choices = Table::make();
    double widest = 0;
    const char* names[] = {"TWITTER", "FACEBOOK", "EMAIL"};
    const char* shareNames[] = {"twitter", "facebook", "email"};
    for (int i = 0; i < 3; ++i) {
        auto choice = display->newGroup();
        view->insert(choice);
        auto icon = view::spriteFrame(rt, std::string(shareNames[i]) + "Icon");
        choice->insert(icon);
        icon->anchorX = 0;
        // One factor for both axes keeps the icon's proportions: a frame 72 high is scaled by 0.5.
        icon->xScale = icon->yScale = kIconSize / icon->height();
        auto label =
            display->newText({Value(choice), names[i], kIconSize + kLabelGap, 0, chalet, 20, 0, 0.5});
        const double labelWidth = label->width() * label->xScale;
        // Starts at the icon's left edge and ends 22 units past the label, which begins at 36 + 12
        // = 48 (70 − 48 = 22).
        auto hit = display->newRect({Value(choice), 0, 0, labelWidth + kHitExtra, kIconSize, 0, 0.5});
        hit->alpha = 0;
        // At alpha 0 the rectangle would get no touches without this.
        hit->isHitTestable = true;
        widest = std::max(widest, labelWidth);
        const double startY = kFirstChoiceY + i * share::kChoiceSpacing;
        choice->y = startY;
        choice->set("label", Value(label));
        // Keeps the built place readable after y has changed.
        choice->set("startY", startY);
        choice->set("shareName", shareNames[i]);
        choice->set("name", shareNames[i]);
        choices->push(Value(choice));
    }

    // The column is centred under the title at the landscape label size.
    const double left = -(kIconSize + kLabelGap + widest * kLandscapeGrowth) / 2;
    // Needs the widest label, so it waits until all choices exist. One shared x lines the icons
    // up: a widest label of 100 gives −(36 + 12 + 110) / 2 = −79.
    for (const auto& c : choices->items()) c.object<platform::Group>()->x = left;

    view->set("choices", Value(choices));
    view->set("dimmer", Value(dimmer));
    view->set("title", Value(title));
    view->set("_orient", true);
    view->set("_x", 0.5);
    view->set("_y", 0.5);
    view->set("_controller", Table::list({"gameOver.cShare"}));
    return view;
}

void addShareModules(core::ModuleTable& table) {
    // The functions hold the runtime by reference, so it must outlive them.
    table.add("com.kovira.gameOver.vShare", [](core::Runtime& rt) {
        return Value::function([&rt](const Args&) { return Value(vShare(rt)); });
    });
    table.add("com.kovira.gameOver.cShare", [](core::Runtime& rt) {
        return Value::function([&rt](const Args& a) {
            auto view = a.empty() ? nullptr : a[0].object<platform::Group>();
            if (!view) throw std::logic_error("gameOver.cShare needs the share menu's view");
            return Value(cShare::create(rt, view));
        });
    });
}

}  // namespace kovira::scene::gameOver
