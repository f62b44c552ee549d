#pragma once
// The localiser's view of the platform display: plain text objects that show their
// text in the player's language, and the display tree that `Localizer.translate`
// walks (the platform display's stage and its groups).
//
//   platform::TextOptions options;
//   options.text = "NEW BEST";
//   auto text = plugin::newTranslatedText(localizer, display, options);
//   text->set("maxWidth", 100);   // scaled down, both axes, when wider on screen
//   text->set("text", "MENU");    // looked up again; originalTranslation is "MENU"

#include <memory>

#include "platform/display/DisplaySystem.hpp"
#include "platform/display/Text.hpp"
#include "plugin/Localizer/Translatable.hpp"

namespace kovira::platform {
class Platform;
}

namespace kovira::plugin {

/// A plain text object (fitting to `maxWidth` on every text and width change).
class TranslatedText : public platform::Text, public Translatable {
  public:
    /// Shows `options.text` translated; the untranslated text is `originalTranslation`.
    TranslatedText(std::weak_ptr<const Localizer> localizer, platform::FontLibraryRef fonts,
                   const platform::TextOptions& options);

    /// Adds `originalTranslation`, `resetText` and `maxWidth` to the text's members.
    Value get(const std::string& key) const override;
    /// Assigning `text` translates it; assigning `maxWidth` fits; the rest as usual.
    void set(const std::string& key, Value v) override;

  protected:
    void showText(const std::string& shown) override { setText(shown); }
    /// Stage units, through every scale and rotation above (what the player sees).
    double widthOnScreen() const override { return contentWidth(); }
    void setBothScales(double scale) override { xScale = yScale = scale; }
};

/// Builds a translated text on top of `parent` (the stage when absent).
std::shared_ptr<TranslatedText> newTranslatedText(const std::shared_ptr<const Localizer>& localizer,
                                                  platform::DisplaySystem& display,
                                                  const platform::TextOptions& options,
                                                  const platform::GroupRef& parent = nullptr);

/// The platform display's tree: the stage and the children of its groups. The display
/// is reached when the tree is first walked (made then if nothing has drawn yet).
class PlatformDisplayTree : public DisplayTree {
  public:
    explicit PlatformDisplayTree(platform::Platform& platform) : platform_(platform) {}
    ObjectRef root() const override;
    std::vector<ObjectRef> children(const ObjectRef& node) const override;

  private:
    platform::Platform& platform_;
};

}  // namespace kovira::plugin
