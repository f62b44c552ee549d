#pragma once
// The objectives' drop-down banner ("com.plugin.Objectives.DropDown"). On every
// "objective" / "complete" it queues the completed objective (set number and position)
// and shows one banner at a time, in arrival order: a block from the global sheet
// slides up from the bottom edge with a check box, the heading "Objective Complete"
// that gives way to the objective's name, and a check mark that pops in with the
// achievement sound; the banner slides back down, is removed, and the next one shows.
//
// Timeline of one banner, ms from the moment its group is built:
//     0 –  750  slide up until its centre stands its own height + 15 above the bottom
//   900 – 1100  check mark from scale 0.1 and alpha 0 to 1.3 × its base scale (out-bounce),
//               then the achievement sound
//  1100 – 1175  check mark back to its base scale (25 units wide)
//  1075 – 1400  heading and its shadow fade out
//  1500 – 1825  name and its shadow fade in
//  4250 – 5000  slide back to the bottom edge; removed, the next banner follows

#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "platform/display/DisplayObject.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
class ModuleTable;
}  // namespace kovira::core
namespace kovira::util {
class Sound;
}

namespace kovira::plugin {

class DropDown : public Object {
  public:
    /// Slide up and down, ms.
    static constexpr double kSlideMs = 750;
    /// From the end of the slide-up: the heading fades out, the name in, the banner leaves.
    static constexpr double kHeadingOutDelayMs = 325, kHeadingOutMs = 325;
    static constexpr double kNameInDelayMs = 750, kNameInMs = 325;
    static constexpr double kStayMs = 3500;
    /// From the moment the banner is built: the check mark's pop and settle.
    static constexpr double kCheckPopDelayMs = 900, kCheckPopMs = 200;
    static constexpr double kCheckSettleDelayMs = 1100, kCheckSettleMs = 75;
    /// Content units.
    static constexpr double kBlockWidth = 180, kCheckWidth = 25, kRise = 15;
    static constexpr double kFontSize = 13, kWrapChars = 24, kHeadingShare = 0.7;

    /// Loads the game's translations module, the global sheet and the achievement
    /// sound, and listens to "objective".
    static std::shared_ptr<DropDown> load(core::Runtime& rt);
    std::string typeName() const override { return "DropDown"; }

    /// The objectives model the names come from (a list of sets of objective records).
    void setModel(TableRef model) { model_ = std::move(model); }
    const TableRef& model() const { return model_; }
    /// The heading shown first ("Objective Complete" in the current language).
    void setHeading(std::string heading) { heading_ = std::move(heading); }
    const std::string& heading() const { return heading_; }

    /// Announcements waiting or showing (set number, position in the set), the one
    /// showing first.
    const std::deque<std::pair<int, int>>& queue() const { return queue_; }

    /// The pieces of the banner showing now (all null between banners). Held weakly:
    /// the display tree owns them.
    struct Pieces {
        platform::GroupRef group;
        platform::DisplayObjectRef block, checkBox, checkmark;
        platform::GroupRef heading, headingShadow, name, nameShadow;
        double checkBaseScale = 0;
    };
    Pieces showing() const;

  private:
    explicit DropDown(core::Runtime& rt) : rt_(rt) {}
    void onObjective(const TableRef& event);
    void showFirst();
    void slidUp();
    void done();
    std::string nameAt(int rank, int target) const;

    core::Runtime& rt_;
    TableRef model_;
    std::string heading_ = "Objective Complete";
    std::deque<std::pair<int, int>> queue_;
    std::shared_ptr<util::Sound> sound_;
    Value listener_;
    struct Weak {
        std::weak_ptr<platform::Group> group, heading, headingShadow, name, nameShadow;
        std::weak_ptr<platform::DisplayObject> block, checkBox, checkmark;
        double checkBaseScale = 0;
    } current_;
};

/// Adds the banner module "com.plugin.Objectives.DropDown".
void addDropDownModule(core::ModuleTable& table);

}  // namespace kovira::plugin
