#pragma once
// The title's logo: the still "logo" of its own sheet "img/spritesLogo" and, above it,
// one highlight sprite per letter of KOVIRA ("k_highlight_" … "a_highlight_": one pass
// of the letter's frames in 800 ms, not started), each placed by fixed fractions of
// the logo's size so that its light falls on its letter (the logo art is drawn to the
// same fractions).
//
// The group anchors its children at their centre, keeps `startScale` (its scale when
// built) and asks the stage for a quarter of the screen height below the top, centred
// (`_x` 0.5, `_y` 0.25, `_orient`), and for its controller ("~cLogo").
//
// Fields by name: `logo` (the image), `highlights` (the list of the six sprites, in
// reading order), `startScale`, and the operation `clean`. The view holds the sheet's
// accessor; `clean` releases the sheet, so the next view built loads it afresh.

#include <array>
#include <memory>

#include "platform/display/DisplayObject.hpp"
#include "platform/display/Image.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}
namespace kovira::display {
class AtlasAccessor;
}

namespace kovira::scene::title {

class LogoView : public platform::Group {
  public:
    /// The logo sheet's path (the atlas picks the variant).
    static constexpr const char* kSheet = "img/spritesLogo";
    /// Where each letter's highlight sits, as fractions of the logo's content width and
    /// height from the logo's position, letters in reading order.
    static constexpr std::array<std::array<double, 2>, 6> kHighlightAt = {
        {{-0.44, 0.09}, {-0.305, 0.24}, {-0.04, -0.01}, {0.09, 0.01}, {0.268, -0.14}, {0.447, -0.01}}};
    /// One pass of a highlight sequence, ms.
    static constexpr double kHighlightMs = 800;

    explicit LogoView(core::Runtime&) {}
    std::string typeName() const override { return "Logo"; }

    /// Opens the logo sheet (`Atlas.new`) and builds the view. Throws what the atlas
    /// throws for a missing sheet, and "The sprite name: … was not found!" for a sheet
    /// that lacks a letter's highlight.
    static std::shared_ptr<LogoView> create(core::Runtime& rt);

    /// The logo image; null once cleaned.
    const std::shared_ptr<platform::Image>& image() const { return image_; }
    /// Letter i's highlight (from 1); null outside 1 … 6 or once cleaned.
    std::shared_ptr<platform::Sprite> highlight(std::size_t i) const;
    /// The list `highlights` (empty once cleaned).
    const TableRef& highlights() const { return highlights_; }
    double startScale() const { return startScale_; }

    /// Removes the group from the display, forgets the highlights and releases the logo
    /// sheet (the accessor's `clean`). A second call does nothing.
    void clean();
    /// Whether `clean` has run.
    bool cleaned() const { return cleaned_; }

    Value get(const std::string& key) const override;

  private:
    std::shared_ptr<display::AtlasAccessor> sheet_;
    std::shared_ptr<platform::Image> image_;
    TableRef highlights_ = Table::make();
    double startScale_ = 1;
    bool cleaned_ = false;
    mutable Value cleanFn_;
};

/// The module value of "com.kovira.scene.title.vLogo": a constructor without arguments
/// giving the view.
Value makeLogoView(core::Runtime& rt);

}  // namespace kovira::scene::title
