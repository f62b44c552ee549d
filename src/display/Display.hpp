#pragma once
// The display factory every module creates and removes display objects through. Each
// constructor takes the arguments as the game passes them: an optional parent group
// first or after the last regular argument, anchors as trailing arguments (the centre
// by default), colours in either range or as hexadecimal text, font records. The new
// object goes through the method injector and on top of its parent.
//
// Loading the module also computes the screen metrics (stored here and in `u`).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/display/DisplaySystem.hpp"
#include "platform/display/Image.hpp"
#include "platform/display/Shapes.hpp"
#include "platform/display/Text.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}

namespace kovira::display {

class DisplayMethods;

/// A storage directory given to newImage / newImageRect in place of the resources.
class BaseDirectory : public Object {
  public:
    enum class Kind { Resources, Documents, Temporary };
    explicit BaseDirectory(Kind k) : kind(k) {}
    std::string typeName() const override { return "directory"; }
    Kind kind;
};

/// A paragraph: a group holding one text per line, laid out from its text, its width
/// in characters (bytes of the text) and its format record.
class Paragraph : public platform::Group {
  public:
    Paragraph(core::Runtime& rt, std::string text, double width, TableRef format);
    std::string typeName() const override { return "paragraph"; }
    Value get(const std::string& key) const override;
    void set(const std::string& key, Value v) override;
    /// The lines as laid out (each ends in a blank).
    std::vector<std::string> lineTexts() const;
    /// Makes the line texts anew (done on creation and on every change of text, width
    /// or format).
    void layout();

  private:
    core::Runtime& rt_;
    std::string text_;
    double width_;
    TableRef format_;
};

class Display : public Object {
  public:
    explicit Display(core::Runtime& rt);
    std::string typeName() const override { return "display"; }

    /// Recomputes the screen metrics (the stage calls this after turning the content).
    void updateMetrics();
    platform::DisplaySystem& system();

    /// A group holding `objects` in order (each later one above the earlier).
    platform::GroupRef newGroup(const std::vector<platform::DisplayObjectRef>& objects = {});
    /// [parent,] x1, y1, x2, y2, anchorX, anchorY [, parent]
    platform::DisplayObjectRef newLine(const Args& args);
    /// [parent,] x, y, radius, anchorX, anchorY [, parent]
    platform::DisplayObjectRef newCircle(const Args& args);
    /// [parent,] x, y, width, height, anchorX, anchorY [, parent]
    platform::DisplayObjectRef newRect(const Args& args);
    /// [parent,] x, y, width, height, cornerRadius, anchorX, anchorY [, parent]
    platform::DisplayObjectRef newRoundedRect(const Args& args);
    /// [parent,] path, [baseDirectory,] x, y, anchorX, anchorY [, parent]
    platform::DisplayObjectRef newImage(const Args& args);
    /// [parent,] path, [baseDirectory,] width, height, anchorX, anchorY [, parent];
    /// 380 × 570 when the size is absent.
    platform::DisplayObjectRef newImageRect(const Args& args);
    /// An options record; or [parent,] text, x, y, font, fontSize, anchorX, anchorY; or
    /// [parent,] text, x, y, width, height, font, fontSize, anchorX, anchorY.
    platform::DisplayObjectRef newText(const Args& args);
    /// [parent,] sheet, sequences, anchorX, anchorY [, parent]
    platform::DisplayObjectRef newSprite(const platform::GroupRef& parent,
                                         const platform::ImageSheetRef& sheet,
                                         std::vector<platform::SpriteSequence> sequences,
                                         double anchorX = 0.5, double anchorY = 0.5);
    /// A word-wrapped paragraph; `format` is a font size or a format record (12 when
    /// absent).
    std::shared_ptr<Paragraph> newParagraph(const std::string& text, double width,
                                            const Value& format = Value());

    /// The group insert: [position,] objects… [, resetFlag]. With a position each object
    /// goes there; with the reset flag true, inserted texts are set to scale 0.5.
    static void insert(const platform::GroupRef& group, const Args& args);
    /// Removes each object given; absent ones, removed ones and ones whose parent went
    /// already are passed over.
    void remove(const Args& objects);

    /// Makes the text objects of newText and of paragraph lines. The localiser installs
    /// one that shows every text in the player's language; by default the platform's.
    using TextMaker = std::function<std::shared_ptr<platform::Text>(const platform::TextOptions&,
                                                                    const platform::GroupRef&)>;
    void setTextMaker(TextMaker maker) { textMaker_ = std::move(maker); }
    std::shared_ptr<platform::Text> makeText(const platform::TextOptions& options,
                                             const platform::GroupRef& parent);

    /// Makes newParagraph's paragraph object (the localiser installs a translating one).
    using ParagraphMaker =
        std::function<std::shared_ptr<Paragraph>(const std::string&, double, const TableRef&)>;
    void setParagraphMaker(ParagraphMaker maker) { paragraphMaker_ = std::move(maker); }

    /// The directory handles for newImage's base directory.
    static Value documentsDirectory();
    static Value temporaryDirectory();

    /// What the game passes as a font: a name, a font record (`name`, `xOffset`,
    /// `yOffset`) or nil.
    struct FontChoice {
        std::string name;
        double xOffset = 0, yOffset = 0;
        Value given;
    };
    static FontChoice fontOf(const Value& font);

  private:
    platform::DisplayObjectRef finish(const platform::DisplayObjectRef& object,
                                      const platform::GroupRef& parent);
    std::string imagePath(const std::string& path, const Value& baseDirectory) const;

    core::Runtime& rt_;
    std::shared_ptr<DisplayMethods> methods_;
    TextMaker textMaker_;
    ParagraphMaker paragraphMaker_;
};

}  // namespace kovira::display
