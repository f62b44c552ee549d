/*
 * Builds display objects from loosely typed arguments. A typical constructor separates the parent
 * from the regular arguments, asks the platform's display system for the object, sets its anchors
 * and passes it to finish, which settles the parent and injects the shared methods. Texts and
 * paragraphs can come from installed makers instead, and a paragraph rebuilds its line texts from
 * its text, width and format whenever one of these is set. The method injector has to be loaded
 * before objects are made, since finish skips injection without it.
 */
#include "display/Display.hpp"

#include "core/Constants.hpp"
#include "core/Runtime.hpp"
#include "core/StdExtensions.hpp"
#include "display/Collisions.hpp"
#include "display/Colors.hpp"
#include "display/DisplayMethods.hpp"
#include "display/TouchBlocker.hpp"
#include "events/Dispatcher.hpp"
#include "util/ContentScale.hpp"

namespace kovira::display {

using platform::DisplayObjectRef;
using platform::GroupRef;

namespace {

double num(const Args& a, std::size_t i, double fallback = 0) {
    return arg(a, i).number().value_or(fallback);
}

GroupRef groupOf(const Value& v) { return v.object<platform::Group>(); }

// Splits off a parent given first (recognised by `isParent`) or at a trailing position
// counted from 0 after the regular arguments.
std::pair<GroupRef, Args> parentAndArgs(const Args& args, bool (*isParent)(const Value&),
                                        std::size_t trailing) {
    // A leading nil also counts as a parent, being neither a number nor a text: it is dropped and
    // the other arguments move down by one. Without a leading parent, newCircle for example finds
    // the group at index 5, behind x, y, radius and two anchors.
    if (!args.empty() && isParent(args[0])) return {groupOf(args[0]), Args(args.begin() + 1, args.end())};
    return {groupOf(arg(args, trailing)), args};
}

bool notNumber(const Value& v) { return !v.isNumber(); }
bool notText(const Value& v) { return !v.isText(); }

double anchorOr(const Value& v) { return v.number().value_or(0.5); }

}  // namespace

// --- paragraph ---------------------------------------------------------------------------

Paragraph::Paragraph(core::Runtime& rt, std::string text, double width, TableRef format)
    : rt_(rt), text_(std::move(text)), width_(width), format_(std::move(format)) {}

// Fills lines greedily, counting the blank after each word already placed but not the one after
// the new word. With width 10, "the quick brown fox" gives "the " (4), then 4 + 5 = 9 fits and
// makes "the quick " (10), then 10 + 5 exceeds 10, so "brown fox " becomes the second line.
std::vector<std::string> Paragraph::lineTexts() const {
    std::vector<std::string> lines;
    std::string line;
    for (const auto& word : core::split(text_, ' ')) {
        // A break is seen only as a word of its own between blanks, either as a real newline or as
        // the two characters backslash and n.
        if (word == "\n" || word == "\\n") {
            lines.push_back(line);
            line.clear();
            continue;
        }
        if (static_cast<double>(line.size() + word.size()) > width_) {
            lines.push_back(line);
            line = word + " ";
        } else {
            line += word + " ";
        }
    }
    // The last line is added without a test, so even an empty text yields one line.
    lines.push_back(line);
    return lines;
}

void Paragraph::layout() {
    while (numChildren() > 0) child(1)->removeSelf();
    const double size = format_->get("fontSize").number().value_or(12);
    const double lineHeight = format_->get("lineHeight").number().value_or(1);
    const std::string align = format_->get("align").isText() ? format_->get("align").asText() : "left";
    // The lines sit at x = 0, so the anchor alone aligns them: 0 makes them start at the group's
    // origin, 0.5 centres them on it and 1 makes them end there.
    const double anchor = align == "right"                                                  ? 1
                          : (align == "center" || align == "centered" || align == "middle") ? 0.5
                                                                                            : 0;
    Value color = format_->get("color");
    if (color.isNil()) color = format_->get("textColor");
    if (color.isNil()) color = Value(Table::list({0, 0, 0}));
    // Written back so that get("color") answers the colour in use, also when it came from
    // textColor or is the black default.
    format_->set("color", color);
    const auto font = Display::fontOf(format_->get("font"));

    // shared_from_this needs a shared_ptr that already owns the paragraph, so layout cannot run in
    // the constructor; newParagraph triggers it afterwards through set.
    auto self = std::static_pointer_cast<platform::Group>(shared_from_this());
    auto& sys = platform::DisplaySystem::of(rt_.platform());
    auto lines = lineTexts();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        platform::TextOptions options;
        options.text = lines[i];
        options.font = font.name;
        options.fontSize = size;
        auto text = sys.newText(options, self);
        text->anchorX = anchor;
        text->anchorY = 0.5;
        text->x = 0;
        // With the vertical anchor at 0.5 this is the middle of the line: size 20 and lineHeight
        // 1.5 put the lines at 30, 60, 90.
        text->y = size * lineHeight * static_cast<double>(i + 1);
        if (color.isText()) {
            setFillColor(*text, {color});
        } else if (auto c = color.table()) {
            setFillColor(*text, {c->at(1), c->at(2), c->at(3)});
        }
    }
}

Value Paragraph::get(const std::string& key) const {
    if (key == "text") return text_;
    if (key == "width") return width_;
    if (key == "format") return format_;
    if (key == "fontSize" || key == "font" || key == "color" || key == "align" || key == "lineHeight")
        return format_->get(key);
    return Group::get(key);
}

void Paragraph::set(const std::string& key, Value v) {
    if (key == "text") {
        text_ = v.toString();
        layout();
    } else if (key == "width") {
        width_ = v.number().value_or(width_);
        layout();
    } else if (key == "format") {
        // A bare number stands for a font size: 14 becomes a record with only fontSize 14. A value
        // with neither a table nor a number gives size 12.
        format_ = v.isTable() ? v.asTable() : Table::record({{"fontSize", v.number().value_or(12)}});
        layout();
    } else if (key == "color" && v.isTable()) {
        // A new colour list needs no new line texts: the record keeps it for the next layout, and
        // the present lines are refilled in place.
        format_->set("color", v);
        auto c = v.asTable();
        for (const auto& line : children()) setFillColor(*line, {c->at(1), c->at(2), c->at(3)});
    } else {
        Group::set(key, std::move(v));
    }
}

// --- display -------------------------------------------------------------------------------

Display::Display(core::Runtime& rt) : rt_(rt) {
    methods_ = rt.module<DisplayMethods>("DisplayMethods");
    updateMetrics();
    // Physics bodies belong to display objects: their collisions reach the objects'
    // "collision" listeners, and an object taken off the display loses its body.
    routeCollisions(rt.platform());
    if (auto dispatcher = rt.module<events::Dispatcher>("Dispatcher"))
        dispatcher->setTouchBlocker(std::make_shared<DisplayTouchBlocker>(rt));
    // The table is made once per C(), so a second Display on the same runtime keeps the first
    // one's functions.
    if (rt.C() && !rt.C()->has("cacheddisplay")) {
        // The platform's own constructors, kept once; only this module uses them.
        auto cached = Table::make();
        // The functions capture the display system by reference, not this Display, so the system
        // has to outlive the table. What they create does not pass through finish and gets no
        // injected methods.
        auto& sys = system();
        cached->set("newGroup", Value::function([&sys](const Args&) { return Value(sys.newGroup()); }));
        cached->set("newRect", Value::function([&sys](const Args& a) {
                        return Value(sys.newRect(num(a, 0), num(a, 1), num(a, 2), num(a, 3)));
                    }));
        cached->set("newCircle", Value::function([&sys](const Args& a) {
                        return Value(sys.newCircle(num(a, 0), num(a, 1), num(a, 2)));
                    }));
        cached->set("remove", Value::function([](const Args& a) {
                        if (auto o = arg(a, 0).object<platform::DisplayObject>()) o->removeSelf();
                        return Value();
                    }));
        rt.C()->set("cacheddisplay", cached);
    }
}

void Display::updateMetrics() {
    rt_.registry().depends("Platform");
    util::publishScreenMetrics(rt_, *this);
}

platform::DisplaySystem& Display::system() { return platform::DisplaySystem::of(rt_.platform()); }

DisplayObjectRef Display::finish(const DisplayObjectRef& object, const GroupRef& parent) {
    if (!object) return nullptr;
    // An object the platform already created inside its parent is not inserted a second time. A
    // null parent leaves the object where it is.
    if (parent && object->parent() != parent) parent->insert(object);
    if (methods_) methods_->inject(object);
    return object;
}

// For nil the name stays empty and both offsets stay 0.
Display::FontChoice Display::fontOf(const Value& font) {
    FontChoice c;
    c.given = font;
    if (font.isText()) {
        c.name = font.asText();
    } else if (font.isTable() || font.isObject()) {
        c.name = font.get("name").isText() ? font.get("name").asText() : "";
        c.xOffset = font.get("xOffset").number().value_or(0);
        c.yOffset = font.get("yOffset").number().value_or(0);
    }
    return c;
}

GroupRef Display::newGroup(const std::vector<DisplayObjectRef>& objects) {
    auto g = system().newGroup();
    for (const auto& o : objects)
        if (o && !o->removed()) g->insert(o);
    finish(g, nullptr);
    return g;
}

DisplayObjectRef Display::newLine(const Args& args) {
    auto [parent, a] = parentAndArgs(args, notNumber, 6);
    auto line = system().newLine(num(a, 0), num(a, 1), num(a, 2), num(a, 3), parent);
    line->anchorX = anchorOr(arg(a, 4));
    line->anchorY = anchorOr(arg(a, 5));
    return finish(line, parent);
}

DisplayObjectRef Display::newCircle(const Args& args) {
    auto [parent, a] = parentAndArgs(args, notNumber, 5);
    auto circle = system().newCircle(num(a, 0), num(a, 1), num(a, 2), parent);
    circle->anchorX = anchorOr(arg(a, 3));
    circle->anchorY = anchorOr(arg(a, 4));
    return finish(circle, parent);
}

DisplayObjectRef Display::newRect(const Args& args) {
    auto [parent, a] = parentAndArgs(args, notNumber, 6);
    auto rect = system().newRect(num(a, 0), num(a, 1), num(a, 2), num(a, 3), parent);
    rect->anchorX = anchorOr(arg(a, 4));
    rect->anchorY = anchorOr(arg(a, 5));
    return finish(rect, parent);
}

DisplayObjectRef Display::newRoundedRect(const Args& args) {
    auto [parent, a] = parentAndArgs(args, notNumber, 7);
    auto rect = system().newRoundedRect(num(a, 0), num(a, 1), num(a, 2), num(a, 3), num(a, 4), parent);
    rect->anchorX = anchorOr(arg(a, 5));
    rect->anchorY = anchorOr(arg(a, 6));
    return finish(rect, parent);
}

Value Display::documentsDirectory() {
    // The handle is created on the first call and shared by later ones.
    static const Value v(std::make_shared<BaseDirectory>(BaseDirectory::Kind::Documents));
    return v;
}

Value Display::temporaryDirectory() {
    static const Value v(std::make_shared<BaseDirectory>(BaseDirectory::Kind::Temporary));
    return v;
}

std::string Display::imagePath(const std::string& path, const Value& baseDirectory) const {
    // With a directory handle the path is joined as it stands; BASE_DIRECTORY plays no part.
    if (auto dir = baseDirectory.object<BaseDirectory>()) {
        switch (dir->kind) {
            case BaseDirectory::Kind::Documents:
                return (rt_.paths().documents / path).string();
            case BaseDirectory::Kind::Temporary:
                return (rt_.paths().temporary / path).string();
            case BaseDirectory::Kind::Resources:
                break;
        }
        return (rt_.paths().resources / path).string();
    }
    // The slash means "from the top of the resources", without BASE_DIRECTORY. It has to be cut
    // off, because joining a filesystem path with an absolute one would discard the resources
    // directory.
    if (!path.empty() && path[0] == '/') return (rt_.paths().resources / path.substr(1)).string();
    Value base = rt_.lookup("BASE_DIRECTORY");
    // The prefix is joined as plain text, so it must bring its own separator: "art/" and "a.png"
    // give "art/a.png".
    return (rt_.paths().resources / ((base.isText() ? base.asText() : "") + path)).string();
}

DisplayObjectRef Display::newImage(const Args& args) {
    auto [parent, a] = parentAndArgs(args, notText, 6);
    const std::string path = arg(a, 0).toString();
    Value base;
    if (arg(a, 1).object<BaseDirectory>()) {
        base = a[1];
        // Taking the handle out gives the arguments after it the same indices in both call forms.
        a.erase(a.begin() + 1);
    }
    // Without a handle a trailing parent is at index 5, which parentAndArgs, looking at 6, does
    // not reach. With a handle it was at 6 and has been found already.
    if (!parent) parent = groupOf(arg(a, 5));
    auto image = system().newImage(imagePath(path, base), num(a, 1), num(a, 2), parent);
    if (!image) return nullptr;
    image->anchorX = anchorOr(arg(a, 3));
    image->anchorY = anchorOr(arg(a, 4));
    return finish(image, parent);
}

DisplayObjectRef Display::newImageRect(const Args& args) {
    auto [parent, a] = parentAndArgs(args, notText, 6);
    const std::string path = arg(a, 0).toString();
    Value base;
    if (arg(a, 1).object<BaseDirectory>()) {
        base = a[1];
        a.erase(a.begin() + 1);
    }
    if (!parent) parent = groupOf(arg(a, 5));
    // Width and height fall back separately, each first to its runtime value and then to the fixed
    // number.
    const double w = num(a, 1, rt_.lookup("magicWidth").number().value_or(380));
    const double h = num(a, 2, rt_.lookup("magicHeight").number().value_or(570));
    auto image = system().newImageRect(imagePath(path, base), w, h, parent);
    if (!image) return nullptr;
    image->anchorX = anchorOr(arg(a, 3));
    image->anchorY = anchorOr(arg(a, 4));
    // The arguments carry no position, so the image starts at 0, 0 and the caller moves it.
    image->x = 0;
    image->y = 0;
    return finish(image, parent);
}

DisplayObjectRef Display::newText(const Args& args) {
    platform::TextOptions options;
    GroupRef parent;
    double ax = 0.5, ay = 0.5;
    FontChoice font;
    // A record followed by an explicit nil is still the options form; other calls with several
    // arguments are read by position.
    if (args.size() == 1 || (args.size() > 1 && args[1].isNil() && args[0].isTable())) {
        auto o = arg(args, 0).table();
        if (!o) throw std::invalid_argument("newText needs a text or an options record");
        options.text = o->get("text").toString();
        options.x = o->get("x").number().value_or(0);
        options.y = o->get("y").number().value_or(0);
        options.width = o->get("width").number().value_or(0);
        options.height = o->get("height").number().value_or(0);
        options.fontSize = o->get("fontSize").number().value_or(options.fontSize);
        if (o->get("align").isText()) options.align = platform::parseTextAlign(o->get("align").asText());
        font = fontOf(o->get("font"));
        parent = groupOf(o->get("parent"));
        ax = anchorOr(o->get("ax"));
        ay = anchorOr(o->get("ay"));
    } else {
        Args a = args;
        if (!a.empty() && groupOf(a[0])) {
            parent = groupOf(a[0]);
            a.erase(a.begin());
        }
        if (!arg(a, 0).isText() && !arg(a, 0).isNumber())
            throw std::invalid_argument(std::string("newText needs a text, got ") + arg(a, 0).typeName());
        options.text = arg(a, 0).toString();
        options.x = num(a, 1);
        options.y = num(a, 2);
        std::size_t next = 3;
        // A number in fourth place can only be a box width, since a font is a name, a record or
        // nil. So "Hi", 10, 20, 200, 50, font, 18 reads the font at index 5 and the size at 6,
        // while "Hi", 10, 20, font, 18 reads them at 3 and 4.
        if (arg(a, 3).isNumber()) {  // the wrapped-box form
            options.width = num(a, 3);
            options.height = num(a, 4);
            next = 5;
        }
        font = fontOf(arg(a, next));
        options.fontSize = num(a, next + 1, options.fontSize);
        ax = anchorOr(arg(a, next + 2));
        ay = anchorOr(arg(a, next + 3));
    }
    options.font = font.name;
    auto text = makeText(options, parent);
    text->anchorX = ax;
    text->anchorY = ay;
    // The font's offset shifts the final position: x 10 with xOffset 2 ends at 12. The offsets are
    // also kept on the text, so the requested position can be worked out again.
    text->x = options.x + font.xOffset;
    text->y = options.y + font.yOffset;
    text->set("xOffset", font.xOffset);
    text->set("yOffset", font.yOffset);
    return finish(text, parent);
}

std::shared_ptr<platform::Text> Display::makeText(const platform::TextOptions& options,
                                                  const GroupRef& parent) {
    // An installed maker replaces the platform call entirely. It must not return null, as newText
    // uses the result without a test.
    if (textMaker_) return textMaker_(options, parent);
    return system().newText(options, parent);
}

DisplayObjectRef Display::newSprite(const GroupRef& parent, const platform::ImageSheetRef& sheet,
                                    std::vector<platform::SpriteSequence> sequences, double anchorX,
                                    double anchorY) {
    auto sprite = system().newSprite(sheet, std::move(sequences), parent);
    if (!sprite) return nullptr;
    sprite->anchorX = anchorX;
    sprite->anchorY = anchorY;
    return finish(sprite, parent);
}

std::shared_ptr<Paragraph> Display::newParagraph(const std::string& text, double width, const Value& format) {
    TableRef f =
        format.isTable() ? format.asTable() : Table::record({{"fontSize", format.number().value_or(12)}});
    auto paragraph =
        paragraphMaker_ ? paragraphMaker_(text, width, f) : std::make_shared<Paragraph>(rt_, text, width, f);
    // The paragraph joins the stage before it is laid out, and finish gets no parent below because
    // it already has one.
    system().stage()->insert(paragraph);
    paragraph->set("text", text);  // lays it out (a translating paragraph, in the player's language)
    finish(paragraph, nullptr);
    return paragraph;
}

void Display::insert(const GroupRef& group, const Args& args) {
    if (!group) return;
    Args a = args;
    std::optional<std::size_t> position;
    if (!a.empty() && a[0].isNumber()) {
        // Positions start at 1: 0 and negative numbers become 1, and 2.7 is cut to 2.
        position = static_cast<std::size_t>(std::max(1.0, a[0].asNumber()));
        a.erase(a.begin());
    }
    bool reset = false;
    // The flag is recognised by type and only in last place: 2, a, b, true inserts a and b at
    // position 2 with reset on.
    bool hasFlag = !a.empty() && a.back().isBool();
    if (hasFlag) {
        reset = a.back().asBool();
        a.pop_back();
    }
    for (const auto& v : a) {
        auto o = v.object<platform::DisplayObject>();
        if (!o || o->removed()) continue;
        // The position is not advanced between objects; each one is inserted at the same number.
        if (position) {
            group->insert(*position, o, reset);
        } else {
            group->insert(o, reset);
        }
        // A text is recognised by having a "text" value, so a Paragraph, whose get answers that
        // key, is scaled as well.
        if (reset && !o->get("text").isNil()) {
            o->xScale = 0.5;
            o->yScale = 0.5;
        }
    }
}

void Display::remove(const Args& objects) {
    for (const auto& v : objects) {
        auto o = v.object<platform::DisplayObject>();
        // Tested just before each removal, because removing an earlier group in the list may have
        // taken this object with it.
        if (!o || o->removed()) continue;
        o->removeSelf();
    }
}

}  // namespace kovira::display
