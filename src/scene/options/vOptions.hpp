#pragma once
// The options overlay: over a dark screen the title "OPTIONS" and one row per option,
// its name on the left and its setting on the right — the colour-blind aid, the audio
// offset (− figure +, and under it CALIBRATE), music and effects volume (− figure +),
// screen shake and full screen (ON / OFF). Every row is touchable across the screen,
// so a tap between its parts stays on it; a tap on the dark screen outside the rows
// closes the overlay. It asks for its controller (`cOptions`), which fills in the
// figures.
//
// Fields by name: `dimmer`, `title`, and each row by its option's name (`aid`, `offset`,
// `calibrate`, `music`, `effects`, `shake`, `fullScreen`): a group with `area` (the
// row's touchable rectangle), `label`, `value` (absent on `calibrate`), `minus` and
// `plus` on the stepped rows (groups with a touchable rectangle `area` and `text`); the
// `calibrate` row's `value` is its button text and its `label` says when the offset in
// use is set elsewhere.

#include <memory>
#include <string>

#include "platform/display/DisplayObject.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}

namespace kovira::scene::options {

constexpr const char* kOptionsView = "com.kovira.scene.options.vOptions";
constexpr const char* kOptionsController = "com.kovira.scene.options.cOptions";
/// The collection key the overlay is rendered under.
constexpr const char* kOptionsKey = "options";

class OptionsView : public platform::Group {
  public:
    static constexpr double kTitleSize = 32, kLabelSize = 16, kValueSize = 16, kStepSize = 22, kNoteSize = 12;
    static constexpr double kDimmerAlpha = 0.9;
    /// The title's colour (fractions), the language menu's.
    static constexpr double kTitleColor[3] = {1, 0.12, 0.97};
    /// A setting's colour, the language menu's current language.
    static constexpr double kValueColor[3] = {0, 0.83, 1};
    /// A step button that does nothing now (the offset set elsewhere).
    static constexpr double kDimmedAlpha = 0.3;

    struct Row {
        platform::GroupRef group;
        platform::DisplayObjectRef area, label, value;
        platform::GroupRef minus, plus;  // on the stepped rows only
    };

    /// Builds the overlay for the current screen metrics.
    static std::shared_ptr<OptionsView> create(core::Runtime& rt);
    std::string typeName() const override { return "Options"; }

    const platform::DisplayObjectRef& dimmer() const { return dimmer_; }
    const platform::DisplayObjectRef& title() const { return title_; }
    const Row& aid() const { return aid_; }
    const Row& offset() const { return offset_; }
    const Row& calibrate() const { return calibrate_; }
    const Row& music() const { return music_; }
    const Row& effects() const { return effects_; }
    const Row& shake() const { return shake_; }
    const Row& fullScreen() const { return fullScreen_; }

    Value get(const std::string& key) const override;

  private:
    platform::DisplayObjectRef dimmer_, title_;
    Row aid_, offset_, calibrate_, music_, effects_, shake_, fullScreen_;
};

/// The module value of "com.kovira.scene.options.vOptions".
Value makeOptionsView(core::Runtime& rt);

/// Opens the options overlay over whatever is shown; nothing when it is open already.
/// Throws std::logic_error without a stage.
void openOptions(core::Runtime& rt);
/// Whether the options overlay is open (or closing) now.
bool optionsOpen(core::Runtime& rt);

}  // namespace kovira::scene::options
