#include "scene/title/vLanguages.hpp"

#include <stdexcept>

#include "core/Runtime.hpp"
#include "display/Colors.hpp"
#include "display/Display.hpp"
#include "display/DisplayMethods.hpp"
#include "util/ContentScale.hpp"

namespace kovira::scene::title {

std::shared_ptr<LanguagesView> LanguagesView::create(core::Runtime& rt) {
    auto display = rt.module<display::Display>("Display");
    if (!display) throw std::logic_error("vLanguages needs the display framework");
    const auto languages = rt.lookup("LANGUAGES").table();
    if (!languages) throw std::runtime_error("vLanguages: LANGUAGES is not defined");
    const util::ScreenMetrics metrics = util::ScreenMetrics::read(rt);
    const double screenWidth = metrics.screenWidth, screenHeight = metrics.screenHeight;
    const Value chalet = rt.lookup("chalet");

    auto menu = std::make_shared<LanguagesView>();
    if (auto methods = rt.module<display::DisplayMethods>("DisplayMethods")) {
        platform::DisplayObjectRef asObject = menu;
        methods->inject(asObject);
    }
    auto asParent = [](const platform::GroupRef& g) { return Value(std::static_pointer_cast<Object>(g)); };

    auto titleGroup = display->newGroup();
    menu->title_ = display->newText({asParent(titleGroup), "LANGUAGE", 0, 0, chalet, kTitleSize, 0.5, 0.5});
    display::setFillColor(*menu->title_, {kTitleColor[0], kTitleColor[1], kTitleColor[2]});
    menu->title_->set("maxWidth", screenWidth * 0.9);
    titleGroup->anchorChildren = true;
    titleGroup->anchorX = 0.5;
    titleGroup->anchorY = 0;
    titleGroup->y = screenHeight * 0.02;
    menu->insert(titleGroup);

    for (std::size_t i = 1; i <= languages->length(); ++i) {
        const Value language = languages->at(i);
        auto group = display->newGroup();
        auto name = display->newText({language.get("name").toString(), 0, 0, chalet, kNameSize, 0.5, 0.5});
        display::setFillColor(*name, {1, 1, 1});
        auto area = display->newRect(
            {asParent(group), 0, 0, name->width() * kTouchArea, name->height() * kTouchArea});
        area->alpha = 0;
        area->isHitTestable = true;
        group->insert(name);
        group->anchorChildren = true;
        const std::size_t row = i <= 6 ? i : i - 6;
        group->x = i <= 6 ? -kColumnX : kColumnX;
        group->y = screenHeight * 0.15 + kRowHeight * static_cast<double>(row);
        group->set("langCode", language.get("code"));
        group->set("text", Value(std::static_pointer_cast<Object>(name)));
        menu->insert(group);
        menu->choices_->push(Value(std::static_pointer_cast<Object>(group)));
    }

    // Made last, so that it is centred on the menu's content; it lies under it.
    menu->dimmer_ = display->newRect({0, menu->height() / 2, screenWidth, screenWidth});
    display::setFillColor(*menu->dimmer_, {0, 0, 0});
    menu->dimmer_->alpha = kDimmerAlpha;
    menu->insert(1, menu->dimmer_);

    menu->anchorChildren = true;
    menu->anchorX = menu->anchorY = 0.5;
    menu->set("_orient", true);
    menu->set("_x", 0.5);
    menu->set("_y", 0.5);
    menu->set("_controller", true);
    return menu;
}

platform::GroupRef LanguagesView::choice(std::size_t i) const {
    return choices_->at(i).object<platform::Group>();
}

Value LanguagesView::get(const std::string& key) const {
    if (key == "dimmer") return Value(std::static_pointer_cast<Object>(dimmer_));
    if (key == "title") return Value(std::static_pointer_cast<Object>(title_));
    if (key == "choices") return Value(choices_);
    return Group::get(key);
}

Value makeLanguagesView(core::Runtime& rt) {
    return Value::function([&rt](const Args&) { return Value(LanguagesView::create(rt)); });
}

}  // namespace kovira::scene::title
