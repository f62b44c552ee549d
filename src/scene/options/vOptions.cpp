/*
 * Builds the options overlay as one display group and puts it on the stage. create() reads the
 * screen metrics, lays down the dimmer, then the title and the rows, each row a group whose
 * children are placed relative to its centre line. The parts are kept twice: in Row structs for
 * the controller, and as named fields on the groups, with get() finding dimmer, title and rows by
 * name. Figures stay blank until the controller writes them. openOptions() renders the view under
 * the same key that optionsOpen() searches for, which keeps a second overlay from opening.
 */
#include "scene/options/vOptions.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/Runtime.hpp"
#include "display/Colors.hpp"
#include "display/Display.hpp"
#include "display/DisplayMethods.hpp"
#include "plugin/Stage/RootGroup.hpp"
#include "plugin/Stage/Stage.hpp"
#include "util/ContentScale.hpp"

namespace kovira::scene::options {

namespace {

Value asValue(const platform::DisplayObjectRef& o) { return Value(std::static_pointer_cast<Object>(o)); }

// Where the rows stand, as fractions of the screen's height below its top: the title's
// centre, the first row's, and the step from row to row.
constexpr double kTitleY = 0.08, kFirstRowY = 0.22, kRowStep = 0.105;
// The label column ends this far left of the centre, the settings column is centred
// this far right of it, and the step buttons stand this far either side of a figure
// (content units).
constexpr double kLabelGap = 14, kSettingX = 84, kStepX = 54;
// A row takes touches from this far left of the centre to this far right of it.
constexpr double kRowLeft = 190, kRowRight = 170;

}  // namespace

std::shared_ptr<OptionsView> OptionsView::create(core::Runtime& rt) {
    auto display = rt.module<display::Display>("Display");
    if (!display) throw std::logic_error("vOptions needs the display framework");
    const util::ScreenMetrics m = util::ScreenMetrics::read(rt);
    const double cx = m.centerX, h = m.screenHeight;
    const Value chalet = rt.lookup("chalet");

    auto view = std::make_shared<OptionsView>();
    if (auto methods = rt.module<display::DisplayMethods>("DisplayMethods")) {
        platform::DisplayObjectRef asObject = view;
        methods->inject(asObject);
    }
    const Value parent = asValue(view);

    // Square and larger than either side, so it covers the screen in both orientations.
    const double side = std::max(m.screenWidth, h) * 1.5;
    view->dimmer_ = display->newRect({parent, m.centerX, m.centerY, side, side});
    display::setFillColor(*view->dimmer_, {0, 0, 0});
    view->dimmer_->alpha = kDimmerAlpha;
    view->dimmer_->isHitTestable = true;

    view->title_ =
        display->newText({parent, "OPTIONS", cx, m.screenTop + h * kTitleY, chalet, kTitleSize, 0.5, 0.5});
    display::setFillColor(*view->title_, {kTitleColor[0], kTitleColor[1], kTitleColor[2]});
    view->title_->set("maxWidth", m.screenWidth * 0.9);

    // The row stays 6 units inside the screen. On one 320 wide with its centre at 160, the left
    // edge would be -30 and becomes 6, the right would be 330 and becomes 314; labels then end at
    // 146 and may be 134 wide.
    const double rowLeft = std::max(m.screenLeft + 6, cx - kRowLeft);
    const double rowRight = std::min(m.screenRight - 6, cx + kRowRight);
    const double labelRight = cx - kLabelGap, labelWidth = labelRight - (rowLeft + 6);
    const double settingX = cx + kSettingX;
    int index = 0;

    // Adds a text on the group's centre line; anchorX 1 makes it end at x, as the labels do, and
    // 0.5 centres it there.
    auto text = [&](const platform::GroupRef& group, const std::string& s, double x, double size,
                    double anchorX, const double(&color)[3], double maxWidth) {
        auto t = display->newText({asValue(group), s, x, 0, chalet, size, anchorX, 0.5});
        display::setFillColor(*t, {color[0], color[1], color[2]});
        t->set("maxWidth", maxWidth);
        return t;
    };
    static constexpr double kWhite[3] = {1, 1, 1};
    static constexpr double kGrey[3] = {180 / 255.0, 180 / 255.0, 180 / 255.0};

    // Each call takes the next place down through index, so the order of the calls is the order on
    // screen and must match the controller's tables. The seventh row's centre is at 0.22 + 6 *
    // 0.105 = 0.85 of the height.
    auto row = [&](const char* name, const std::string& label, bool stepped) {
        Row r;
        r.group = display->newGroup();
        r.group->y = m.screenTop + h * (kFirstRowY + kRowStep * index++);
        // Exactly one row step high, so neighbouring areas meet and a tap between two rows does
        // not fall through to the dimmer.
        r.area = display->newRect(
            {asValue(r.group), (rowLeft + rowRight) / 2, 0, rowRight - rowLeft, h * kRowStep, 0.5, 0.5});
        // Alpha 0 hides the rectangle, and isHitTestable keeps it touchable all the same.
        r.area->alpha = 0;
        r.area->isHitTestable = true;
        r.label = text(r.group, label, labelRight, kLabelSize, 1, kWhite, labelWidth);
        // The figure may be (54 - 14) * 2 = 80 wide, ending 14 short of each button's centre.
        r.value = text(r.group, " ", settingX, kValueSize, 0.5, kValueColor, (kStepX - 14) * 2);
        if (stepped) {
            auto button = [&](const char* sign, double x) {
                auto b = display->newGroup();
                auto area = display->newRect({asValue(b), 0, 0, 36, h * kRowStep, 0.5, 0.5});
                area->alpha = 0;
                area->isHitTestable = true;
                auto t = text(b, sign, 0, kStepSize, 0.5, kWhite, 36);
                b->x = x;
                b->set("area", asValue(area));
                b->set("text", asValue(t));
                // Inserted after the row's own area, so the button lies in front of it and gets
                // the touch first.
                r.group->insert(b);
                return b;
            };
            r.minus = button("\u2212", settingX - kStepX);
            r.plus = button("+", settingX + kStepX);
        }
        r.group->set("option", Value(name));
        r.group->set("area", asValue(r.area));
        r.group->set("label", asValue(r.label));
        r.group->set("value", asValue(r.value));
        // Rows that are not stepped have no minus or plus field, and their Row members stay null.
        if (r.minus) r.group->set("minus", asValue(r.minus));
        if (r.plus) r.group->set("plus", asValue(r.plus));
        view->insert(r.group);
        return r;
    };
    view->aid_ = row("aid", "COLOUR-BLIND AID", false);
    view->offset_ = row("offset", "AUDIO OFFSET", true);
    view->calibrate_ = row("calibrate", " ", false);
    // Under the offset's name: said only when a start flag or a setting decides the offset.
    display::setFillColor(*view->calibrate_.label, {kGrey[0], kGrey[1], kGrey[2]});
    view->calibrate_.label->set("size", Value(kNoteSize));
    display::setFillColor(*view->calibrate_.value, {kWhite[0], kWhite[1], kWhite[2]});
    view->calibrate_.value->set("text", Value("CALIBRATE"));
    // With no buttons beside it, this text may be wider than a figure: on the 320 wide screen 314
    // - 174 = 140, which centred on 244 reaches from 174 to the row's edge at 314.
    view->calibrate_.value->set("maxWidth", rowRight - (cx + kLabelGap));
    view->music_ = row("music", "MUSIC VOLUME", true);
    view->effects_ = row("effects", "EFFECTS VOLUME", true);
    view->shake_ = row("shake", "SCREEN SHAKE", false);
    view->fullScreen_ = row("fullScreen", "FULL SCREEN", false);

    view->set("_controller", Value(std::string("/") + kOptionsController));
    return view;
}

// Row names are tried before the group's own fields, so they win over a field of the same name.
// The null test covers a call made before the rows are built.
Value OptionsView::get(const std::string& key) const {
    if (key == "dimmer") return asValue(dimmer_);
    if (key == "title") return asValue(title_);
    for (const Row* r : {&aid_, &offset_, &calibrate_, &music_, &effects_, &shake_, &fullScreen_})
        if (r->group && r->group->get("option") == Value(key)) return asValue(r->group);
    return Group::get(key);
}

// Every call builds a new overlay and ignores its arguments; the check for one already open is in
// openOptions().
Value makeOptionsView(core::Runtime& rt) {
    return Value::function([&rt](const Args&) { return Value(OptionsView::create(rt)); });
}

bool optionsOpen(core::Runtime& rt) {
    auto stage = plugin::stage::Stage::published(rt);
    if (!stage) return false;
    // Removed root groups are skipped, so an overlay that went with its group does not block a new
    // one.
    for (const auto& root : stage->liveRootGroups())
        if (!root->removed() && !root->collection()->get(kOptionsKey).isNil()) return true;
    return false;
}

void openOptions(core::Runtime& rt) {
    auto stage = plugin::stage::Stage::of(rt, "The options");
    if (optionsOpen(rt)) return;
    stage->render(Value(Table::record({{kOptionsKey, std::string("/") + kOptionsView}})));
}

}  // namespace kovira::scene::options
