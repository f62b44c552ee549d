/*
 * Draws a string as a row of images, one per byte, and reuses as many images of the previous
 * string as it can. GlyphGroup::setText does the layout: it maps characters to frame names, gets
 * stills from the font's AtlasAccessor and notes what it placed in the laid members, which the
 * next call checks before keeping anything. BitmapText wraps that group and passes most property
 * reads and writes on to it. When it tints glyphs it reports this through glyphsTinted, so that
 * the next layout restores the colour of those it keeps.
 */
#include "display/BitmapText.hpp"

#include <stdexcept>

#include "core/Runtime.hpp"
#include "display/Atlas.hpp"
#include "display/Colors.hpp"

namespace kovira::display {

namespace {

// Null means that the character has no special name, and glyphFrameName goes on to its other
// cases.
const char* punctuationName(char c) {
    switch (c) {
        case ',':
            return "comma";
        case '*':
            return "asterisk";
        case ';':
            return "semicolon";
        case '?':
            return "questionmark";
        case '.':
            return "period";
        case ':':
            return "colon";
        case '!':
            return "exclamationpoint";
        case '-':
            return "dash";
        case '\'':
            return "apostrophe";
        default:
            return nullptr;
    }
}

// Glyph units the layout raises these characters by: their frames end at the baseline.
bool raised(char c) { return c == '-' || c == '.' || c == 'q' || c == 'j'; }

}  // namespace

std::string glyphFrameName(char c, const std::function<bool(const std::string&)>& hasFrame) {
    // Frame names are indexed in lower case, so a capital needs a name of its own: "A" becomes
    // "upa".
    if (c >= 'A' && c <= 'Z') return std::string("up") + static_cast<char>(c - 'A' + 'a');
    const std::string own(1, c);
    // A digit skips the lookup because it ends as itself in either case, through the last return.
    if (!(c >= '0' && c <= '9') && hasFrame(own)) return own;
    if (const char* name = punctuationName(c)) return name;
    // The blank borrows the frame of "l"; setText then hides that glyph.
    if (c == ' ') return "l";
    return own;
}

// --- glyph group ---------------------------------------------------------------------------

GlyphGroup::GlyphGroup(core::Runtime& rt, TableRef font, std::optional<double> size)
    : rt_(rt), font_(std::move(font)), size_(size.value_or(24)) {
    if (!font_) throw std::invalid_argument("A bitmap text needs a bitmap font");
    anchorChildren = true;
    // A size of 9 gives a scale of 9 / 12 = 0.75.
    xScale = yScale = size ? *size / kGlyphSize : 1;
}

void GlyphGroup::setText(const Value& text) {
    text_ = text.isNil() ? std::string() : text.toString();
    // The font as published under its name; a record made by hand stands for itself.
    Value font = font_->get("name").isText() ? rt_.constant(font_->get("name").asText()) : Value();
    // The font is looked up again for each text, so a font published anew under the same name
    // takes effect at the next setText.
    if (!font.isTable()) font = Value(font_);
    auto sheet = font.get("sheet").object<AtlasAccessor>();
    const double kerning = font.get("kerning").number().value_or(4);
    const double scale = sheet ? sheet->imageScale() : 0;

    // The glyphs of the last layout stay as long as the new text has their characters,
    // when nothing they were laid out with has changed: the same frames at the same scale
    // and advance make the same glyphs in the same places.
    std::size_t kept = 0;
    std::size_t next = 0;  // the first character not yet laid out
    // Glyphs may be kept only if the sheet is not cleaned and the children are exactly the images
    // laid out last, in that order. A glyph removed, added or moved from outside fails the
    // comparison, and everything is made afresh.
    if (sheet && sheet->get() && sheet == laidSheet_ && scale == laidScale_ && kerning == laidKerning_ &&
        kerningValue_ == laidKerningValue_ &&
        std::equal(children_.begin(), children_.end(), laid_.begin(), laid_.end(),
                   [](const platform::DisplayObjectRef& a, const std::shared_ptr<platform::Image>& b) {
                       return a == b;
                   })) {
        // Going from "12:34" to "12:35" keeps four glyphs and makes only the "5". Characters
        // without a frame are not in laidChars_, so matching stops at one: if "#" has no frame,
        // "1#2" followed by "1#3" keeps just the "1".
        while (next < text_.size() && kept < laidChars_.size() && laidChars_[kept] == text_[next]) {
            ++kept;
            ++next;
        }
    }
    // The fill is compared too, so a glyph coloured directly, without a call to glyphsTinted, is
    // also restored.
    for (std::size_t i = 0; i < kept; ++i)
        if (tinted_ || laid_[i]->fill != keptFill_.value_or(platform::Color{})) tintAsNew(*laid_[i]);
    tinted_ = false;
    while (numChildren() > kept) child(numChildren())->removeSelf();
    // The notes are cut back before the early return below, so they match the children even when
    // the font has no sheet and the group ends up empty.
    laid_.resize(kept);
    laidChars_.resize(kept);
    // Holding the accessor keeps it alive, so the pointer comparison in the next call cannot
    // mistake a new object at the same address for it.
    laidSheet_ = sheet;
    laidScale_ = scale;
    laidKerning_ = kerning;
    laidKerningValue_ = kerningValue_;
    if (!sheet) return;

    const TableRef frames = sheet->frames();
    // Frame positions are numbers, so the record's imageSheet entry does not pass as a frame.
    auto hasFrame = [&](const std::string& name) { return frames->get(name).isNumber(); };
    for (; next < text_.size(); ++next) {
        const char c = text_[next];
        auto glyph = sheet->still(glyphFrameName(c, hasFrame), 0, 1);
        if (!glyph) continue;
        // With a group width of 20, font kerning 4 and kerningValue 1, the next glyph starts at
        // 25.
        glyph->x = numChildren() == 0 ? 0 : width() + kerning + kerningValue_;
        glyph->y = raised(c) ? -10 : 0;
        glyph->isVisible = c != ' ';
        if (keptFill_) tintAsNew(*glyph);
        insert(glyph);
        // Glyph and character are noted together, and only for glyphs really inserted, so index i
        // means the same in both lists and in the children.
        laid_.push_back(glyph);
        laidChars_.push_back(c);
    }
}

void GlyphGroup::tintAsNew(platform::DisplayObject& glyph) const {
    if (keptFill_)
        display::fillWith(glyph, *keptFill_);
    else
        display::clearFillColor(glyph);
}

void GlyphGroup::keepFillColor(std::optional<platform::Color> colour) {
    keptFill_ = colour;
    // Giving up the colour leaves the present glyphs as they are; the next setText finds their
    // fill different and clears those it keeps.
    if (!colour) return;
    for (const auto& glyph : children_) display::fillWith(*glyph, *colour);
}

void GlyphGroup::setKerning(double kerning) {
    kerningValue_ = kerning;
    // A changed value differs from laidKerningValue_, so all glyphs are remade; with the same
    // value they can stay.
    setText(Value(text_));
}

Value GlyphGroup::get(const std::string& key) const {
    if (key == "text") return text_;
    if (key == "font") return Value(font_);
    if (key == "size") return size_;
    if (key == "kerningValue") return kerningValue_;
    if (key == "setText" || key == "setKerning") {
        std::weak_ptr<GlyphGroup> weak =
            std::static_pointer_cast<GlyphGroup>(std::const_pointer_cast<Object>(shared_from_this()));
        const bool text = key == "setText";
        return Value::function([weak, text](const Args& a) -> Value {
            auto me = weak.lock();
            if (!me) return {};
            // Called as a method (the group first) or as a plain function.
            const Value v = a.size() > 1 && a[0].object<GlyphGroup>() == me ? a[1]
                            : a.empty()                                     ? Value()
                                                                            : a[0];
            if (text) {
                me->setText(v);
            } else {
                // A value that is not a number resets the kerning to 0, whereas writing the
                // kerningValue property with one leaves it unchanged.
                me->setKerning(v.number().value_or(0));
            }
            return {};
        });
    }
    return Group::get(key);
}

void GlyphGroup::set(const std::string& key, Value v) {
    if (key == "text") return setText(v);
    if (key == "kerningValue") {
        if (auto n = v.number()) kerningValue_ = *n;
        return;
    }
    // Font and size are fixed at construction, so writes to them are dropped without an error.
    if (key == "font" || key == "size") return;
    Group::set(key, std::move(v));
}

// --- bitmap text -----------------------------------------------------------------------------

BitmapText::BitmapText(std::shared_ptr<GlyphGroup> glyphs) : glyphs_(std::move(glyphs)) {
    // At rest, the bitmap text adds nothing to the glyph group's own placement.
    anchorX = anchorY = 0;
}

void BitmapText::setFillColor(const Args& colour) {
    // Without glyphs it returns before the colour is read, and nothing is remembered for later
    // texts.
    if (glyphs_->numChildren() == 0) return;
    const platform::Color c = display::normalizeColor(colour);
    for (const auto& glyph : glyphs_->children()) display::fillWith(*glyph, c);
    glyphs_->glyphsTinted();
}

Value BitmapText::get(const std::string& key) const {
    if (key == "child") return Value(glyphs_);
    if (key == "setFillColor") {
        std::weak_ptr<BitmapText> weak =
            std::static_pointer_cast<BitmapText>(std::const_pointer_cast<Object>(shared_from_this()));
        return Value::function([weak](const Args& a) -> Value {
            auto me = weak.lock();
            if (!me) return {};
            Args colour = a;
            // In a method call the text itself comes first and has to go, so that only the
            // colour's parts remain.
            if (!colour.empty() && colour[0].object<BitmapText>() == me) colour.erase(colour.begin());
            me->setFillColor(colour);
            return {};
        });
    }
    // Answered here because the glyph group's parent is this wrapper, not the group the caller put
    // it in.
    if (key == "parent") return Group::get(key);
    return glyphs_->get(key);
}

void BitmapText::set(const std::string& key, Value v) {
    if (key == "text") return glyphs_->setText(v);
    // Lays out at once, unlike a write of "kerningValue", which falls through to the glyph group
    // and waits for the next layout.
    if (key == "kerning") return glyphs_->setKerning(v.number().value_or(0));
    glyphs_->set(key, std::move(v));
}

}  // namespace kovira::display
