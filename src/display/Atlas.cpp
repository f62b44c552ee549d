/*
 * Turns a sheet path into a shared, indexed image sheet and makes display objects from its frames.
 * Atlas::open resolves the path, takes the LoadedSheet from the cache or builds it through load,
 * and wraps it in a new AtlasAccessor. A frame's place in the list, counted from 1, ties together
 * the record, the name list and the platform's sheet, so the three must keep the same order. still
 * and clip look a name up in that index and ask the display system for the object. Accessors of
 * one load hold the same LoadedSheet, so clean on one of them empties it for the others as well.
 */
#include "display/Atlas.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/Runtime.hpp"
#include "display/DisplayMethods.hpp"
#include "io/Resources.hpp"
#include "platform/display/DisplaySystem.hpp"

namespace kovira::display {

namespace {

// std::tolower is undefined for negative values other than EOF, and char may be signed, hence the
// step through unsigned char.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A whole number of pixels from a frame record; bad data throws instead of wrapping.
int pixelsOf(const Value& rect, const char* field, const std::string& frame) {
    auto n = rect.get(field).number();
    // NaN compares false with both limits, so isfinite has to catch it. The upper limit keeps the
    // rounded value well inside int.
    if (!n || !std::isfinite(*n) || *n < 0 || *n > 1e6)
        throw std::runtime_error("The frame " + frame + " has no valid " + field);
    return static_cast<int>(std::lround(*n));
}

// A whole number for a sprite description field (start, count, loopCount, frames).
int wholeOf(const Value& v, const char* field) {
    auto n = v.number();
    // Unlike pixelsOf this lets negative numbers through; the limit only makes sure that the
    // result fits an int.
    if (!n || !std::isfinite(*n) || std::abs(*n) > 1e9)
        throw std::invalid_argument(std::string("The sprite description needs a number for ") + field);
    // Rounds down, not to the nearest: 2.9 becomes 2 and -0.5 becomes -1.
    return static_cast<int>(std::floor(*n));
}

// Falls back to 1 when the global is absent, not a number, zero or negative, so callers can divide
// by the result. It is looked up on each call, so a changed global applies to images made
// afterwards.
double adjustedScaleOf(const core::Runtime& rt) {
    auto s = rt.lookup("adjustedScale").number();
    return s && *s > 0 ? *s : 1.0;
}

}  // namespace

// --- indexing ----------------------------------------------------------------------------

std::string frameNameOf(const std::string& fileName) {
    if (auto at = fileName.find('@'); at != std::string::npos) return fileName.substr(0, at);
    // Only the last four characters are searched, so "a.b.png" gives "a.b", while "photo.jpeg" has
    // its dot too far left and throws. Names of four characters or fewer are searched from 0,
    // because the unsigned subtraction would wrap.
    const std::size_t from = fileName.size() > 4 ? fileName.size() - 4 : 0;
    if (auto dot = fileName.find('.', from); dot != std::string::npos) return fileName.substr(0, dot);
    throw std::invalid_argument("Invalid sprite name: " + fileName);
}

// Builds the sequence entries while walking the list once. For "run1.png", "run2.png", "run3.png"
// at the head of the list, the record ends with run1 = 1, run2 = 2, run3 = 3, run = 1 and
// runframes = 3. A numbered frame listed before its frame 1 adds nothing to the count, so a
// sequence has to be listed from its frame 1 on.
std::vector<std::string> indexFrames(const std::vector<std::string>& fileNames, Table& record) {
    std::vector<std::string> names;
    names.reserve(fileNames.size());
    for (std::size_t i = 0; i < fileNames.size(); ++i) {
        const Value position(static_cast<double>(i + 1));
        const std::string name = lower(frameNameOf(fileNames[i]));
        // Counts digits anywhere in the name, then tests whether that many last characters are all
        // digits. "run12" passes with "12"; "a1b2" also has two digits but ends in "b2", so it is
        // indexed as a plain frame only.
        const auto digits = static_cast<std::size_t>(std::count_if(name.begin(), name.end(), isDigit));
        const std::string number = name.substr(name.size() - std::min(digits, name.size()));
        if (digits >= 1 && std::all_of(number.begin(), number.end(), isDigit)) {
            const std::string sequence = name.substr(0, name.size() - digits);
            // The number is 1 when only zeros stand before a final "1" ("1", "01").
            const auto first = number.find_first_not_of('0');
            if (first != std::string::npos && number.substr(first) == "1") {
                // "run1" and "run01" both lead to the sequence "run"; whichever comes later sets
                // the start again and puts the count back to 1.
                record.set(sequence, position);
                record.set(sequence + "frames", 1);
            } else if (auto count = record.get(sequence + "frames").number()) {
                record.set(sequence + "frames", *count + 1);
            }
        }
        // Every frame gets its own entry, numbered or not. If a name occurs twice, the record ends
        // with the later position while names keeps both.
        record.set(name, position);
        names.push_back(name);
    }
    return names;
}

platform::SheetFrame sheetFrameOf(const Value& f) {
    // The name serves error messages only. load refuses a frame without a name before calling
    // this, so "?" is for other callers.
    const std::string name = f.get("name").isText() ? f.get("name").asText() : "?";
    const Value rect = f.get("textureRect");
    platform::SheetFrame out;
    out.x = pixelsOf(rect, "x", name);
    out.y = pixelsOf(rect, "y", name);
    const int w = pixelsOf(rect, "width", name), h = pixelsOf(rect, "height", name);
    out.rotated = f.get("textureRotated").truthy();
    // The stored rectangle of a turned frame is the picture's height wide.
    out.width = out.rotated ? h : w;
    // A turned frame stored 64 wide and 32 high is therefore reported as 32 wide and 64 high; x
    // and y stay those of the stored rectangle.
    out.height = out.rotated ? w : h;
    // The source fields are filled for trimmed frames only; still falls back to width and height
    // when the source size is absent.
    if (f.get("spriteTrimmed").truthy()) {
        const Value color = f.get("spriteColorRect"), source = f.get("spriteSourceSize");
        out.sourceX = pixelsOf(color, "x", name);
        out.sourceY = pixelsOf(color, "y", name);
        out.sourceWidth = pixelsOf(source, "width", name);
        out.sourceHeight = pixelsOf(source, "height", name);
    }
    return out;
}

// --- the module ----------------------------------------------------------------------------

Atlas::Atlas(core::Runtime& rt) : rt_(rt) {}

// The suffix goes on first, then one leading "/" marks a path that skips the base directory. With
// suffix "@2" and base "data/", "img/a" gives "data/img/a@2" and "/img/a" gives "img/a@2". The
// base is joined without a separator, so it has to end in its own. The result is also the cache
// key, so each suffix has its own entry.
std::string Atlas::fullPath(const std::string& path) const {
    const Value suffix = rt_.lookup("suffix");
    std::string full = path + (suffix.isText() ? suffix.asText() : "");
    if (!full.empty() && full[0] == '/') return full.substr(1);
    const Value base = rt_.lookup("BASE_DIRECTORY");
    return base.isText() ? base.asText() + full : full;
}

// Either returns a complete sheet or throws. open stores the result only after this returns, so a
// failed load leaves no cache entry and is not counted in loads_.
std::shared_ptr<LoadedSheet> Atlas::load(const std::string& full, const TableRef& given) {
    TableRef frames = given;
    if (!frames) {
        // The data module "img.spritesGlobal@2" is the file next to the image.
        const Value data = io::load(rt_, full + ".json");
        frames = data.get("frames").table();
        if (!frames) throw std::runtime_error("The sheet data " + full + ".json has no frame list");
    }
    // Both lists grow together in the loop below, which keeps index i in one the same frame as
    // index i in the other.
    std::vector<platform::SheetFrame> sheetFrames;
    std::vector<std::string> fileNames;
    for (const Value& f : frames->items()) {
        if (!f.get("name").isText()) throw std::runtime_error("A frame of " + full + " has no name");
        fileNames.push_back(f.get("name").asText());
        sheetFrames.push_back(sheetFrameOf(f));
    }
    auto sheet = std::make_shared<LoadedSheet>();
    sheet->fullPath = full;
    sheet->record = Table::make();
    // Runs before the image is opened, so a bad frame name throws before the platform is asked for
    // a sheet.
    sheet->names = indexFrames(fileNames, *sheet->record);
    const std::string image = io::resolve(rt_, full + ".png").string();
    sheet->sheet = platform::DisplaySystem::of(rt_.platform()).newImageSheet(image, std::move(sheetFrames));
    if (!sheet->sheet) throw std::runtime_error("The image " + full + ".png cannot be read");
    // The capital S keeps this key apart from the frame entries, whose keys are lower-cased.
    sheet->record->set("imageSheet", Value(std::make_shared<ImageSheetValue>(sheet->sheet)));
    ++loads_;
    return sheet;
}

std::shared_ptr<AtlasAccessor> Atlas::open(const std::string& path, std::optional<double> width,
                                           std::optional<double> height, const TableRef& frames) {
    const std::string full = fullPath(path);
    std::shared_ptr<LoadedSheet> sheet;
    // On a hit the frames argument is not looked at: the list given at the first load stays in
    // force until clean.
    if (auto it = cache_.find(full); it != cache_.end()) {
        sheet = it->second;
    } else {
        sheet = load(full, frames);
        cache_[full] = sheet;
    }
    // A height without a width is ignored. With adjustedScale 0.5, a width of 1024 is stored as
    // 2048. The values sit on the shared sheet, so a later open with a width replaces them for
    // every accessor.
    if (width) {
        // Content size to the variant's pixels (this platform keeps it for reference only).
        const double k = adjustedScaleOf(rt_);
        sheet->contentWidth = std::ceil(*width / k);
        sheet->contentHeight = height ? std::ceil(*height / k) : sheet->contentWidth;
    }
    // The accessor keeps this as a weak pointer, so holding an accessor does not keep the module
    // alive.
    auto self = std::static_pointer_cast<Atlas>(shared_from_this());
    return std::make_shared<AtlasAccessor>(rt_, self, sheet);
}

void Atlas::forget(const LoadedSheet& sheet) {
    auto it = cache_.find(sheet.fullPath);
    // The address is compared as well as the path. After a clean and a fresh load, an accessor of
    // the earlier load may still be cleaned, and that must not drop the newer sheet from the
    // cache.
    if (it != cache_.end() && it->second.get() == &sheet) cache_.erase(it);
}

Value Atlas::get(const std::string& key) const {
    if (key != "new") return Object::get(key);
    // The function may be stored and outlive the module; a weak pointer avoids keeping it alive,
    // and a call after its end gives an empty value.
    std::weak_ptr<Atlas> weak =
        std::static_pointer_cast<Atlas>(std::const_pointer_cast<Object>(shared_from_this()));
    return Value::function([weak](const Args& a) -> Value {
        auto atlas = weak.lock();
        if (!atlas) return {};
        std::optional<double> w = arg(a, 1).number(), h = arg(a, 2).number();
        return Value(atlas->open(arg(a, 0).toString(), w, h, arg(a, 3).table()));
    });
}

// --- the accessor --------------------------------------------------------------------------

AtlasAccessor::AtlasAccessor(core::Runtime& rt, std::weak_ptr<Atlas> atlas,
                             std::shared_ptr<LoadedSheet> sheet)
    : rt_(rt), atlas_(std::move(atlas)), sheet_(std::move(sheet)) {}

// Covers both states after clean: the accessor that was cleaned has no sheet_, the others still
// have one whose platform sheet is null.
platform::ImageSheetRef AtlasAccessor::get() const { return sheet_ ? sheet_->sheet : nullptr; }

// Hands out the shared record itself, not a copy, so a change made through it is seen by all
// accessors of this load.
TableRef AtlasAccessor::frames() const { return sheet_ ? sheet_->record : Table::make(); }

double AtlasAccessor::imageScale() const { return adjustedScaleOf(rt_); }

std::shared_ptr<platform::Image> AtlasAccessor::still(const std::string& name, double anchorX,
                                                      double anchorY) const {
    if (!sheet_ || !sheet_->sheet) return nullptr;
    const std::string key = lower(name);
    std::size_t position = 0;
    const auto& names = sheet_->names;
    // The exact search goes first so that "logo" finds its own frame even when "logobig" stands
    // earlier in the list.
    if (auto exact = std::find(names.begin(), names.end(), key); exact != names.end()) {
        position = static_cast<std::size_t>(exact - names.begin()) + 1;
    } else {
        auto part = std::find_if(names.begin(), names.end(),
                                 [&](const std::string& n) { return n.find(key) != std::string::npos; });
        if (part == names.end()) return nullptr;
        position = static_cast<std::size_t>(part - names.begin()) + 1;
    }
    const platform::SheetFrame* frame = sheet_->sheet->frame(position);
    if (!frame) return nullptr;
    // A trimmed frame is made at its untrimmed size: 40 by 30 pixels cut from a 64 by 64 picture
    // give a 64 by 64 image.
    auto image = platform::DisplaySystem::of(rt_.platform())
                     .newImageRect(sheet_->sheet, position, frame->sourceWidth.value_or(frame->width),
                                   frame->sourceHeight.value_or(frame->height));
    if (!image) return nullptr;
    image->anchorX = anchorX;
    image->anchorY = anchorY;
    // The image was made in sheet pixels; at a scale of 0.5, 64 pixels show as 32 content units.
    image->xScale = image->yScale = imageScale();
    if (auto methods = rt_.module<DisplayMethods>("DisplayMethods")) methods->inject(image);
    return image;
}

std::shared_ptr<platform::Sprite> AtlasAccessor::clip(const std::string& name, const TableRef& options,
                                                      double anchorX, double anchorY) const {
    const std::string key = lower(name);
    // Looks in the record and not in names, because sequence names such as "run" exist only there.
    // After clean the entry is empty, so the call ends in the same exception as an unknown name.
    const Value entry = sheet_ && sheet_->sheet ? sheet_->record->get(key) : Value();
    if (!entry.isNumber()) throw std::invalid_argument("The sprite name: " + name + " was not found!");
    // A single frame has no "frames" entry and gets count 1; "run" from the indexing example gets
    // start 1 and count 3.
    auto description = Table::record(
        {{"start", entry}, {"count", sheet_->record->get(key + "frames").number().value_or(1)}});
    // Copied after the defaults, so a start or count in options wins over the indexed one.
    if (options)
        for (const auto& [field, value] : options->fields()) description->set(field, value);

    platform::SpriteSequence sequence;
    sequence.name = description->get("name").isText() ? description->get("name").asText() : key;
    sequence.start = wholeOf(description->get("start"), "start");
    sequence.count = wholeOf(description->get("count"), "count");
    // time and loopCount are assigned only when present, which leaves the sequence's own defaults
    // otherwise. A time that is not a number is passed over, while such a loopCount throws.
    if (auto t = description->get("time").number()) sequence.time = *t;
    if (!description->get("loopCount").isNil())
        sequence.loopCount = wholeOf(description->get("loopCount"), "loopCount");
    if (auto list = description->get("frames").table())
        for (const Value& f : list->items()) sequence.frames.push_back(wholeOf(f, "frames"));

    auto sprite = platform::DisplaySystem::of(rt_.platform()).newSprite(sheet_->sheet, {sequence});
    sprite->anchorX = anchorX;
    sprite->anchorY = anchorY;
    sprite->xScale = sprite->yScale = adjustedScaleOf(rt_);
    if (auto methods = rt_.module<DisplayMethods>("DisplayMethods")) methods->inject(sprite);
    return sprite;
}

bool AtlasAccessor::printFrames() const {
    std::string out;
    for (const auto& [k, v] : frames()->fields()) out += (out.empty() ? "" : "\n") + k + "\t" + v.toString();
    rt_.print(out);
    return false;
}

void AtlasAccessor::clean() {
    if (!sheet_) return;
    // Must come before sheet_ is dropped, since forget needs its path and address.
    if (auto atlas = atlas_.lock()) atlas->forget(*sheet_);
    // Every accessor of this load shares it: none of them can make images any more.
    sheet_->sheet.reset();
    // The record holds an ImageSheetValue with its own reference to the platform sheet, so
    // resetting the member above is not enough to release it.
    sheet_->record->clear();
    sheet_->names.clear();
    // With this empty, a second clean returns at once.
    sheet_.reset();
}

Value AtlasAccessor::get(const std::string& key) const {
    if (key == "frames") return Value(frames());
    auto self = std::static_pointer_cast<const AtlasAccessor>(shared_from_this());
    std::weak_ptr<AtlasAccessor> weak = std::const_pointer_cast<AtlasAccessor>(self);
    // Wraps a body so that the function holds the accessor weakly and gives an empty value once it
    // is gone. These functions take no leading self argument: argument 0 is already the frame name
    // for still and clip.
    auto with = [weak](auto body) {
        return Value::function([weak, body](const Args& a) -> Value {
            auto me = weak.lock();
            return me ? body(*me, a) : Value();
        });
    };
    if (key == "get")
        return with([](AtlasAccessor& me, const Args&) -> Value {
            auto sheet = me.get();
            return sheet ? Value(std::make_shared<ImageSheetValue>(sheet)) : Value();
        });
    if (key == "still")
        return with([](AtlasAccessor& me, const Args& a) -> Value {
            auto image = me.still(arg(a, 0).toString(), arg(a, 1).number().value_or(0.5),
                                  arg(a, 2).number().value_or(0.5));
            return image ? Value(image) : Value();
        });
    if (key == "clip")
        return with([](AtlasAccessor& me, const Args& a) -> Value {
            return Value(me.clip(arg(a, 0).toString(), arg(a, 1).table(), arg(a, 2).number().value_or(0.5),
                                 arg(a, 3).number().value_or(0.5)));
        });
    if (key == "printFrames")
        return with([](AtlasAccessor& me, const Args&) -> Value { return me.printFrames(); });
    if (key == "clean")
        return with([](AtlasAccessor& me, const Args&) -> Value {
            me.clean();
            return {};
        });
    return Object::get(key);
}

}  // namespace kovira::display
