/*
 * Creates display objects and puts them into the tree under the stage, sends touches through that
 * tree, and at each Draw stage renders it and then writes the waiting captures. Every factory call
 * ends in one shared insertion step, so an object is on screen as soon as it is returned. Touches
 * and drawing walk the same parent-to-child transforms, touches front to back through their
 * inverse and drawing back to front. Images are cached by path, while sprites and the focus are
 * held weakly, so neither keeps an object alive. Captures are only queued when asked for, and a
 * waiting one forces a drawing even where drawing is switched off.
 */
#include "platform/display/DisplaySystem.hpp"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cctype>

namespace kovira::platform {

void SurfaceDeleter::operator()(SDL_Surface* s) const {
    if (s) SDL_FreeSurface(s);
}

DisplaySystem::DisplaySystem(Platform& platform)
    : platform_(platform),
      stage_(std::make_shared<StageGroup>()),
      fonts_(std::make_shared<FontLibrary>(platform.device().language)) {
    // Headless, nobody looks at the screen between captures: draw only when asked.
    drawing_ = std::string(platform_.backend().name()) != "headless";
    drawHook_ = platform_.onFrameStage(FrameStage::Draw, [this] { drawFrame(); });
    // The handler holds a bare `this`, which is why the destructor has to take it back before
    // anything else.
    platform_.setTouchHandler([this](const TouchInput& t) { deliverTouch(t); });
}

DisplaySystem::~DisplaySystem() {
    platform_.setTouchHandler(nullptr);
    // Removing the stage's children lets objects kept elsewhere know they are gone.
    for (auto& c : std::vector<DisplayObjectRef>(stage_->children())) c->removeSelf();
    // Done here rather than left to member destruction, so the textures go while `images_` and
    // `fonts_` still exist.
    textures_.clear();
}

// --- factory -----------------------------------------------------------------------------

namespace {
// The object goes on top without a transform reset, so an x and y set beforehand survive the
// insertion. It comes back with its own type for the caller to go on configuring.
template <class T>
std::shared_ptr<T> place(std::shared_ptr<T> obj, const GroupRef& parent, const GroupRef& stage) {
    (parent ? parent : stage)->insert(obj);
    return obj;
}
}  // namespace

GroupRef DisplaySystem::newGroup(const GroupRef& parent) {
    return place(std::make_shared<Group>(), parent, stage_);
}

// The container starts at 0,0 of its parent with a centred anchor. One of 100 × 60 therefore clips
// its children to x from -50 to 50 and y from -30 to 30 in its own frame.
std::shared_ptr<Container> DisplaySystem::newContainer(double w, double h, const GroupRef& parent) {
    return place(std::make_shared<Container>(w, h), parent, stage_);
}

// With the default anchor, x 160, y 240 and a size of 100 × 50 cover 110 to 210 across and 215 to
// 265 down.
std::shared_ptr<Rect> DisplaySystem::newRect(double x, double y, double w, double h, const GroupRef& parent) {
    auto r = std::make_shared<Rect>(w, h);
    r->x = x;
    r->y = y;
    return place(r, parent, stage_);
}

std::shared_ptr<RoundedRect> DisplaySystem::newRoundedRect(double x, double y, double w, double h,
                                                           double radius, const GroupRef& parent) {
    auto r = std::make_shared<RoundedRect>(w, h, radius);
    r->x = x;
    r->y = y;
    return place(r, parent, stage_);
}

std::shared_ptr<Circle> DisplaySystem::newCircle(double x, double y, double radius, const GroupRef& parent) {
    auto c = std::make_shared<Circle>(radius);
    c->x = x;
    c->y = y;
    return place(c, parent, stage_);
}

std::shared_ptr<Line> DisplaySystem::newLine(double x1, double y1, double x2, double y2,
                                             const GroupRef& parent) {
    return place(std::make_shared<Line>(x1, y1, x2, y2), parent, stage_);
}

// Only a source that loaded and is valid enters the cache. A path that failed is tried again from
// disk on the next call.
ImageSourceRef DisplaySystem::loadImage(const std::string& path) {
    auto it = images_.find(path);
    if (it != images_.end()) return it->second;
    SDL_Surface* s = IMG_Load(path.c_str());
    if (!s) {
        platform_.console().notice("WARNING: could not load the image \"" + path + "\": " + IMG_GetError());
        return nullptr;
    }
    auto src = std::make_shared<const ImageSource>(path, s, true);
    if (!src->valid()) return nullptr;
    images_[path] = src;
    // Into a texture at once where there is a renderer: the pixels then go before the
    // first frame's drawing, instead of being held through its start-up (the peak).
    if (SDL_Renderer* r = platform_.backend().renderer()) {
        // A load may come before the first draw(), which is the other place that hands the
        // renderer to the cache, so it is set here too.
        textures_.setRenderer(r);
        textures_.image(*src);
    }
    return src;
}

std::shared_ptr<Image> DisplaySystem::newImage(const std::string& path, double x, double y,
                                               const GroupRef& parent) {
    // Loaded before any object is made, so a failure leaves nothing behind in the tree.
    auto src = loadImage(path);
    if (!src) return nullptr;
    // The frame spans the entire file: for one of 200 × 100 pixels it is 0, 0, 200, 100, shown at
    // 200 × 100 content units whatever the screen's scale.
    SheetFrame whole{0, 0, src->pixelWidth(), src->pixelHeight(), {}, {}, {}, {}};
    auto img = std::make_shared<Image>(src, whole, src->pixelWidth(), src->pixelHeight());
    img->x = x;
    img->y = y;
    return place(img, parent, stage_);
}

// The position stays at 0,0 for the caller to set; w and h stretch the whole file, whatever its
// proportions.
std::shared_ptr<Image> DisplaySystem::newImageRect(const std::string& path, double w, double h,
                                                   const GroupRef& parent) {
    auto src = loadImage(path);
    if (!src) return nullptr;
    SheetFrame whole{0, 0, src->pixelWidth(), src->pixelHeight(), {}, {}, {}, {}};
    return place(std::make_shared<Image>(src, whole, w, h), parent, stage_);
}

std::shared_ptr<Image> DisplaySystem::newImageRect(const ImageSheetRef& sheet, std::size_t frame, double w,
                                                   double h, const GroupRef& parent) {
    if (!sheet || !sheet->source || !sheet->frame(frame)) return nullptr;
    return place(std::make_shared<Image>(sheet->source, *sheet->frame(frame), w, h), parent, stage_);
}

ImageSheetRef DisplaySystem::newImageSheet(const std::string& path, std::vector<SheetFrame> frames) {
    auto src = loadImage(path);
    if (!src) return nullptr;
    auto sheet = std::make_shared<ImageSheet>();
    sheet->source = src;
    sheet->frames = std::move(frames);
    return sheet;
}

std::shared_ptr<Sprite> DisplaySystem::newSprite(const ImageSheetRef& sheet,
                                                 std::vector<SpriteSequence> sequences,
                                                 const GroupRef& parent) {
    // The constructor throws on bad sequences before the sprite is listed or inserted, so a
    // rejected one leaves no trace.
    auto s = std::make_shared<Sprite>(sheet, std::move(sequences));
    sprites_.push_back(s);
    return place(s, parent, stage_);
}

std::shared_ptr<Text> DisplaySystem::newText(const TextOptions& o, const GroupRef& parent) {
    auto t = std::make_shared<Text>(fonts_, o.text, o.font, o.fontSize, o.width, o.height, o.align);
    t->x = o.x;
    t->y = o.y;
    return place(t, parent, stage_);
}

// --- touch -------------------------------------------------------------------------------

void DisplaySystem::setFocus(const DisplayObjectRef& object) {
    // Passing an object already removed clears the focus, just as null does.
    focus_ = object && !object->removed() ? object : nullptr;
}

// Appends hits front to back, each group after its own hit children. With rect A in group G, a
// touch on A yields A, then G, then whatever was hit behind G. `anyHit` tells the calling level
// that something in this branch was hit.
void DisplaySystem::collectHits(const DisplayObjectRef& obj, const Affine& parentToStage, Point p,
                                std::vector<DisplayObjectRef>& out, bool& anyHit) const {
    if (obj->removed()) return;
    bool shown = obj->isVisible && obj->alpha > 0;
    // Returning here for a hidden group prunes its whole subtree, so children need to test only
    // their own alpha, not the product of those above.
    if (!shown && !obj->isHitTestable) return;
    Affine t = parentToStage * obj->localTransform();
    Affine inv;
    // An object scaled to 0 has no inverse, so there is no local point to test and it cannot be
    // hit.
    bool invertible = t.invert(inv);
    if (obj->isGroup()) {
        auto group = std::static_pointer_cast<Group>(obj);
        // Tested in the container's own frame, so the clip follows its rotation and scale. A plain
        // group has no such limit, and its children may be hit anywhere.
        if (dynamic_cast<const Container*>(obj.get()) &&
            (!invertible || !obj->localBox().contains(inv.apply(p))))
            return;
        // A fresh flag for each group: sharing the caller's would add this group when only a
        // sibling had been hit.
        bool childHit = false;
        auto kids = group->children();
        // Backwards, because the last child is drawn on top and must hear the touch first.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) collectHits(*it, t, p, out, childHit);
        if (childHit) {
            out.push_back(obj);
            anyHit = true;
        }
        return;
    }
    if (invertible && obj->hitsLocal(inv.apply(p))) {
        out.push_back(obj);
        anyHit = true;
    }
}

std::vector<DisplayObjectRef> DisplaySystem::hitTest(double x, double y) const {
    std::vector<DisplayObjectRef> out;
    bool any = false;
    // If any child was hit, the walk has already put the stage at the end of the list; the check
    // below adds it only when it is missing, so it is never listed twice.
    collectHits(stage_, {}, {x, y}, out, any);
    // The stage hears every touch that nothing above it handled.
    if (out.empty() || out.back() != stage_) out.push_back(stage_);
    return out;
}

void DisplaySystem::deliverTouch(const TouchInput& touch) {
    // An id first seen without a Began takes its current point as its start, so xStart and yStart
    // always have a value.
    if (touch.phase == TouchPhase::Began || !touchStarts_.count(touch.id))
        touchStarts_[touch.id] = {touch.x, touch.y};
    // Copied before the entry is erased, since the final event still carries the start point.
    TouchStart start = touchStarts_[touch.id];
    if (touch.phase == TouchPhase::Ended || touch.phase == TouchPhase::Cancelled)
        touchStarts_.erase(touch.id);

    auto event = Table::record({{"name", "touch"},
                                {"phase", touchPhaseName(touch.phase)},
                                {"x", touch.x},
                                {"y", touch.y},
                                {"xStart", start.x},
                                {"yStart", start.y},
                                {"id", static_cast<double>(touch.id)},
                                {"time", platform_.now()}});
    // One record serves the whole delivery and `target` is rewritten for each object, so a
    // listener that keeps the record will see its target change.
    auto deliver = [&](const DisplayObjectRef& obj) {
        event->set("target", Value(std::static_pointer_cast<Object>(obj)));
        return obj->dispatchEvent("touch", event);
    };
    auto focused = focus_.lock();
    // A focused object that has left the tree loses the focus here, and this same touch then goes
    // through the ordinary hit test.
    if (focused && focused->removed()) {
        focus_.reset();
        focused.reset();
    }
    if (focused) {
        // The listener's answer is ignored: even when it returns false, or there is no listener,
        // nothing else hears the touch.
        deliver(focused);
        return;
    }
    for (const auto& obj : hitTest(touch.x, touch.y)) {
        // The hit list was fixed before the first listener ran, so an earlier listener may have
        // removed this object since.
        if (obj->removed() || !obj->hasEventListener("touch")) continue;
        if (deliver(obj)) return;
    }
}

// --- drawing -----------------------------------------------------------------------------

void DisplaySystem::advanceSprites() {
    double now = platform_.now();
    // A copy, because a newSprite() call made during an advance appends to `sprites_` and could
    // invalidate the loop. Such a sprite is first advanced in the next frame.
    auto list = sprites_;
    for (auto& w : list)
        if (auto s = w.lock(); s && !s->removed()) s->advance(now);
    std::erase_if(sprites_, [](const std::weak_ptr<Sprite>& w) {
        auto s = w.lock();
        return !s || s->removed();
    });
}

void DisplaySystem::drawFrame() {
    // Outside the condition below, so sprites keep time even when nothing is drawn.
    advanceSprites();
    if (drawing_ || !captures_.empty()) {
        draw();
        drawnFrame_ = platform_.frame();
    }
    // Moved out first, so that a `done` callback may call capture() again; the new request waits
    // for the next Draw stage.
    auto captures = std::move(captures_);
    captures_.clear();
    for (auto& c : captures) {
        auto pixels = readPixels();
        bool ok = pixels && saveSurface(pixels.get(), c.path);
        if (!pixels) platform_.console().error("capture", "nothing to capture: the back end has no renderer");
        if (c.done) platform_.protect("capture", [&] { c.done(ok); });
    }
}

void DisplaySystem::draw() {
    SDL_Renderer* r = platform_.backend().renderer();
    // Runs even when the renderer is null, so the cache never goes on holding an earlier one.
    textures_.setRenderer(r);
    textures_.setPictureFrame(platform_.frame());
    if (r) {
        auto [pw, ph] = platform_.backend().screenPixels(platform_);
        // The content scale is content units per pixel, so 0.5 gives 2 pixels per unit. With a
        // screen origin of -20, content x 0 lands on pixel (0 + 20) × 2 = 40: the shift comes
        // first, then the scale.
        double ppu = 1.0 / platform_.contentScaleX();
        const Affine toPixels = Affine::scale(ppu, ppu) *
                                Affine::translate(-platform_.screenOriginX(), -platform_.screenOriginY());
        const bool shown = stage_->isVisible && stage_->alpha > 0;
        // The layers due for a drawing first, before the screen's frame begins.
        int flatsDrawn = 0;
        if (shown) {
            Canvas layers(r, textures_, pw, ph, ppu);
            layers.setBackground(background_);
            layers.setPreparing(true);
            stage_->prepareLayers(layers, toPixels * stage_->localTransform(),
                                  static_cast<float>(stage_->alpha));
            // This canvas and its counts end with the block, so the number is carried over and
            // added to the main pass: 2 here and 1 there report 3.
            flatsDrawn = layers.stats().flatsDrawn;
        }
        // SDL mixes fills and lines by their alpha only in this mode; its default would overwrite
        // what lies beneath.
        SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
        {
            // The clear waits for the first drawing: an opaque layer over the whole
            // screen takes its place.
            Canvas canvas(r, textures_, pw, ph, ppu);
            canvas.setBackground(background_);
            canvas.clearScreenFirst();
            if (shown)
                stage_->draw(canvas, toPixels * stage_->localTransform(), static_cast<float>(stage_->alpha));
            canvas.finish();
            lastStats_ = canvas.stats();
            lastStats_.flatsDrawn += flatsDrawn;
        }
        textures_.endFrame();
        lastStats_.flatsKept = static_cast<int>(textures_.flats());
        lastStats_.flatPixels = textures_.flatPixels();
    }
}

void DisplaySystem::capture(const std::string& path, std::function<void(bool)> done) {
    captures_.push_back({path, std::move(done)});
}

// With drawing off, a picture recorded at frame 7 is reused only while the platform's frame is 8;
// otherwise the tree is drawn now.
SurfacePtr DisplaySystem::readPixels() {
    SDL_Renderer* r = platform_.backend().renderer();
    if (!r) return nullptr;
    // Drawing on demand: the tree as it stands when the last frame has not been drawn.
    if (!drawing_ && drawnFrame_ + 1 != platform_.frame()) draw();
    auto [pw, ph] = platform_.backend().screenPixels(platform_);
    // Same pixel format as the read below, so the bytes fit without conversion. The owning pointer
    // frees the surface when the read fails.
    SurfacePtr s(SDL_CreateRGBSurfaceWithFormat(0, pw, ph, 32, SDL_PIXELFORMAT_RGBA32));
    if (!s) return nullptr;
    SDL_Rect rect{0, 0, pw, ph};
    if (SDL_RenderReadPixels(r, &rect, SDL_PIXELFORMAT_RGBA32, s->pixels, s->pitch) != 0) {
        platform_.console().error("capture", SDL_GetError());
        return nullptr;
    }
    return s;
}

bool DisplaySystem::saveSurface(SDL_Surface* s, const std::string& path) {
    // Lower-cased only to test the ending, so "Shot.JPG" is a JPEG; the file is still written
    // under the path as given.
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    auto endsWith = [&](const std::string& e) {
        // The length test comes first: for a name shorter than the ending the unsigned subtraction
        // would wrap round.
        return lower.size() >= e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0;
    };
    int rc;
    if (endsWith(".jpg") || endsWith(".jpeg")) {
        // JPEG has no alpha channel, so the pixels are reduced to RGB first. A failed conversion
        // sets -1 and shares the error report below.
        SurfacePtr rgb(SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGB24, 0));
        rc = rgb ? IMG_SaveJPG(rgb.get(), path.c_str(), 90) : -1;
    } else {
        rc = IMG_SavePNG(s, path.c_str());
    }
    if (rc != 0) platform_.console().error("capture", "could not write \"" + path + "\": " + IMG_GetError());
    return rc == 0;
}

}  // namespace kovira::platform
