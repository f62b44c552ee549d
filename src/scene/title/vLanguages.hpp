#pragma once
// The language menu: over a dark screen the title "LANGUAGE" and the twelve language
// names of `LANGUAGES` in two columns of six (languages 1–6 at x −72, 7–12 at x +72,
// row n at y = screenHeight × 0.15 + 35 n). Each name stands in a choice group with an
// invisible, touchable rectangle 1.4 times its size; the group carries `langCode` and
// `text` (the name). The menu anchors its children at their centre, is centred on the
// screen in either orientation and asks for its controller (`cLanguages`).
//
// The dimmer (black at alpha 0.9, screenWidth × screenWidth) lies under everything,
// centred on (0, half the menu's content height when it is made), so that the centred
// menu has it centred on the screen.
//
// Fields by name: `dimmer`, `title` (the "LANGUAGE" text), `choices` (the list of the
// twelve choice groups).

#include <memory>

#include "platform/display/DisplayObject.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}

namespace kovira::scene::title {

class LanguagesView : public platform::Group {
  public:
    static constexpr double kColumnX = 72;  ///< each column's distance from the centre
    static constexpr double kRowHeight = 35;
    static constexpr double kTouchArea = 1.4;  ///< a choice's rectangle against its name
    static constexpr double kDimmerAlpha = 0.9;
    static constexpr double kTitleSize = 32, kNameSize = 16;
    /// The title's colour (fractions).
    static constexpr double kTitleColor[3] = {1, 0.12, 0.97};

    /// Builds the menu from `LANGUAGES` and the screen metrics.
    static std::shared_ptr<LanguagesView> create(core::Runtime& rt);
    std::string typeName() const override { return "Languages"; }

    const platform::DisplayObjectRef& dimmer() const { return dimmer_; }
    const platform::DisplayObjectRef& title() const { return title_; }
    const TableRef& choices() const { return choices_; }
    /// Choice i (1 to 12).
    platform::GroupRef choice(std::size_t i) const;

    Value get(const std::string& key) const override;

  private:
    platform::DisplayObjectRef dimmer_, title_;
    TableRef choices_ = Table::make();
};

/// The module value of "com.kovira.scene.title.vLanguages": a constructor without
/// arguments giving the view.
Value makeLanguagesView(core::Runtime& rt);

}  // namespace kovira::scene::title
