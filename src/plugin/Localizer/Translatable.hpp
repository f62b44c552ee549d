#pragma once
// Where the localiser meets the display layer.
//
// A text object built by a translating constructor derives from Translatable (next to
// its display-object base): every text given to it, by its constructor or a later
// assignment, goes through `assignText`, which remembers the untranslated text as
// `originalTranslation`, shows its translation in the current language and, for plain
// and bitmap texts with a `maxWidth`, scales the object down to fit. `resetText`
// assigns the remembered text again, so after a language change the object shows the
// new language.
//
// `Localizer.translate` walks the display tree through a DisplayTree, which the
// display framework attaches to the localiser (`Localizer::attachDisplayTree`).
//
//   class TranslatedText : public platform::Text, public plugin::Translatable { … };
//   void showText(const std::string& s) override { setText(s); }
//   double widthOnScreen() const override { return contentWidth(); }
//   void setBothScales(double s) override { xScale = yScale = s; }

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "value/Value.hpp"

namespace kovira::plugin {

class Localizer;

/// The three kinds of translated text; they differ only in how `maxWidth` fits.
enum class TextKind {
    Plain,      ///< fits on every text change and on every `maxWidth` change
    Bitmap,     ///< fits on text changes only; a new `maxWidth` is only stored
    Paragraph,  ///< never fits; `maxWidth` is only stored
};

class Translatable {
  public:
    virtual ~Translatable() = default;

    /// The untranslated text last given (nil before the first).
    const Value& originalTranslation() const { return original_; }
    /// Remembers `text` as `originalTranslation`, shows its translation in the
    /// localiser's current language, then fits a plain or bitmap text that has a
    /// `maxWidth`. Without a localiser (it is gone) the text shows unchanged.
    void assignText(const Value& text);
    /// Assigns `originalTranslation` again, translating it anew.
    void resetText() { assignText(original_); }

    /// Width on screen, content units, that the text is scaled down to (both axes).
    const std::optional<double>& maxWidth() const { return maxWidth_; }
    /// Stores the width; a plain text fits itself to it at once.
    void assignMaxWidth(double width);

    TextKind textKind() const { return kind_; }

    /// For the concrete object's Object::set: assigning "text" or "maxWidth" goes
    /// through the localiser; gives false for every other name.
    bool setTranslatableField(const std::string& key, const Value& value);
    /// For the concrete object's Object::get: "originalTranslation", "maxWidth" and
    /// "resetText" (a function; it holds the object weakly); absent for other names.
    std::optional<Value> translatableField(const std::string& key) const;

  protected:
    Translatable(std::weak_ptr<const Localizer> localizer, TextKind kind)
        : localizer_(std::move(localizer)), kind_(kind) {}

    /// Shows a text as it is (the concrete object's own text setter).
    virtual void showText(const std::string& shown) = 0;
    /// The object's width on screen, content units, at its current scale.
    virtual double widthOnScreen() const = 0;
    /// Sets the object's xScale and yScale.
    virtual void setBothScales(double scale) = 0;

  private:
    /// Scale 1, then, when wider than `maxWidth`, maxWidth / width on both axes.
    void fit();

    std::weak_ptr<const Localizer> localizer_;
    TextKind kind_;
    Value original_;
    std::optional<double> maxWidth_;
};

/// Where the text stands among Display.newText's arguments: 0 (text first) when the
/// first argument is a text or a number, else 1 (parent first) when the second is;
/// absent when neither is.
std::optional<std::size_t> newTextTextPosition(const Args& args);
/// The arguments a translating Display.newText passes on: the first ten, unchanged.
/// (The concrete object then assigns the untranslated text at that position itself.)
Args newTextPassedArguments(const Args& args);

/// The display tree as the localiser walks it.
class DisplayTree {
  public:
    virtual ~DisplayTree() = default;
    /// The root of the tree (the stage); null when there is none.
    virtual ObjectRef root() const = 0;
    /// A group's children, bottom first; empty for anything else.
    virtual std::vector<ObjectRef> children(const ObjectRef& node) const = 0;
};

/// Resets every Translatable in the tree below `node`: children in order, a child
/// with children walked in turn, any other child reset if it is translatable.
/// Gives the number of texts reset.
std::size_t resetTexts(const DisplayTree& tree, const ObjectRef& node);

}  // namespace kovira::plugin
