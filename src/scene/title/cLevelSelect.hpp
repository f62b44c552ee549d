#pragma once
// The controller of the "LEVEL SELECT" title ("com.kovira.scene.title.cLevelSelect", a
// constructor called with the view): keeps the title fitted to the screen.
//
// Fitting, with W the group's width before its own scale (content units): in the default
// orientation the scale is `startScale`, unless `startScale` is greater than
// screenWidth × 0.5 / W, in which case it is screenWidth × 0.7 / W; in the other
// orientation it is screenHeight × 0.8 / W; both axes alike. A short title would grow
// that way past the top of the screen (its bottom edge stands 32 % of the screen height
// below the top): the scale is capped so that the group, and the accents and rings that
// reach a little above its box ("VÄLJ NIVÅ"), stay on the screen.
//
// It fits on every STAGE event but STAGE.change (ready, render, orientation: their
// `isDefaultOrientation`), and on LOCALIZER.translated with the orientation of the last
// STAGE event (the default one before any). STAGE.change drops both subscriptions. The
// view is held weakly.

#include <memory>
#include <optional>
#include <string>

#include "platform/Scoped.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}
namespace kovira::events {
class Dispatcher;
}

namespace kovira::scene::title {

/// The title's scale for a width W before its own scale (absent for no width).
std::optional<double> levelSelectScale(bool isDefaultOrientation, double startScale, double width,
                                       double screenWidth, double screenHeight);

/// The largest scale at which a title `height` tall (before its own scale) whose bottom
/// edge stands `bottom` content units below the screen's top keeps its ink on the
/// screen (absent for no height).
std::optional<double> levelSelectHeightCap(double height, double bottom);

class cLevelSelect : public Object {
  public:
    /// Takes the view and subscribes to STAGE and LOCALIZER by their event names.
    /// Throws std::invalid_argument without a view, std::runtime_error without the
    /// dispatcher.
    static std::shared_ptr<cLevelSelect> create(core::Runtime& rt, const ObjectRef& view);
    ~cLevelSelect() override;
    cLevelSelect(const cLevelSelect&) = delete;
    cLevelSelect& operator=(const cLevelSelect&) = delete;
    std::string typeName() const override { return "cLevelSelect"; }

    /// Reacts to a STAGE or LOCALIZER record; other records are ignored.
    void handle(const TableRef& event);
    /// Fits the view for an orientation (see the file comment).
    void fit(bool isDefaultOrientation);
    /// Whether it is subscribed (false after STAGE.change).
    bool subscribed() const { return bool(stage_); }

  private:
    cLevelSelect(core::Runtime& rt, const ObjectRef& view);
    void unsubscribe();

    core::Runtime& rt_;
    std::weak_ptr<events::Dispatcher> dispatcher_;
    std::weak_ptr<Object> view_;
    bool lastDefault_ = true;
    platform::Scoped stage_, localizer_;
};

/// The module value of "com.kovira.scene.title.cLevelSelect".
Value makeLevelSelectController(core::Runtime& rt);

}  // namespace kovira::scene::title
