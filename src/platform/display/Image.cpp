/*
 * Draws rectangular regions of a shared picture and steps a sprite through the frames of its
 * sheet. A picture's pixels are reduced once to a two-bit opacity map, which outlives them: the
 * surface may be dropped and read again, while the outlines and spots worked out from the map are
 * cached per region. Drawing turns the current frame into a quad and uses those shapes to leave
 * out clear texels. A sprite is the same image with a changing region: play starts its clock, and
 * repeated calls to advance turn elapsed time into frame changes and events.
 */
#include "platform/display/Image.hpp"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>

#include "platform/display/Canvas.hpp"

namespace kovira::platform {

namespace {
// Ids start at 1 because appendLook writes 0 for an image without a source. The counter is atomic,
// so sources created on different threads still get different ids.
std::atomic<std::uint64_t> nextSourceId{1};
}

namespace {

// Texels along a region's edge at most this opaque (of 255) need no antialiasing: a hard
// edge there is too faint to see.
constexpr int kFaintEdge = 8;

/// The surface as 32-bit RGBA, taking it over: a PNG with alpha mostly reads as that
/// already, and then no second copy of a sheet's megabytes is made.
SDL_Surface* rgba(SDL_Surface* s) {
    // The caller must go on with the returned pointer only: the one passed in is either that same
    // surface or already freed. A failed conversion frees it too and gives null.
    if (s->format->format == SDL_PIXELFORMAT_RGBA32) return s;
    SDL_Surface* converted = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(s);
    return converted;
}

}  // namespace

// Takes ownership of the surface. With a null surface or a failed conversion the size stays 0 × 0
// and the opacity map empty, which outline, spots and draw take as nothing to work on.
ImageSource::ImageSource(std::string path, SDL_Surface* surface, bool fromFile)
    : path_(std::move(path)), surface_(nullptr), fromFile_(fromFile), w_(0), h_(0), id_(nextSourceId++) {
    if (!surface) return;
    surface_ = rgba(surface);
    if (!surface_) return;
    w_ = surface_->w;
    h_ = surface_->h;
    // What the outlines need of each texel's alpha, in two bits: clear, faint (at most
    // kFaintEdge) or more.
    const std::size_t texels = static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_);
    // Four texels share a byte, rounded up: 5 texels take 2 bytes. Starting from zero matters,
    // since the levels are OR-ed in below.
    opacity_.assign((texels + 3) / 4, 0);
    const auto* base = static_cast<const Uint8*>(surface_->pixels);
    // Rows are reached through the pitch, as a surface may pad them beyond w_ * 4 bytes; the
    // opacity map has no padding and is indexed by w_ alone.
    for (int y = 0; y < h_; ++y)
        for (int x = 0; x < w_; ++x) {
            // RGBA32 keeps its bytes in that order: alpha is the fourth.
            const int a = base[y * surface_->pitch + x * 4 + 3];
            const std::size_t i =
                static_cast<std::size_t>(y) * static_cast<std::size_t>(w_) + static_cast<std::size_t>(x);
            const unsigned level = a == 0 ? 0 : a <= kFaintEdge ? 1 : 2;
            // Texel 5 with alpha 200 has level 2 and goes to byte 1, shifted by 2 bits, adding 8
            // to that byte. Alpha 8 would still be level 1, alpha 9 is level 2.
            opacity_[i / 4] = static_cast<std::uint8_t>(opacity_[i / 4] | (level << (2 * (i % 4))));
        }
}

ImageSource::~ImageSource() {
    if (surface_) SDL_FreeSurface(surface_);
}

// Reads the file again after dropPixels, on the first call that needs the pixels. The source keeps
// ownership of the result, and a later dropPixels makes the pointer invalid. Null means that there
// are no pixels now; a failed read is tried again at the next call.
SDL_Surface* ImageSource::surface() const {
    if (surface_ || !fromFile_ || w_ == 0) return surface_;
    SDL_Surface* read = IMG_Load(path_.c_str());
    if (!read) return nullptr;
    surface_ = rgba(read);
    if (surface_ && (surface_->w != w_ || surface_->h != h_)) {
        // Another picture under the same name: its pixels would not match the outlines.
        SDL_FreeSurface(surface_);
        // Cleared so that neither the destructor nor a later call touches the freed surface.
        surface_ = nullptr;
    }
    return surface_;
}

// Frees the pixels only when they can be read back from the file; a surface made in memory is
// kept. The size and the opacity map stay, so outlines and spots still work without pixels.
void ImageSource::dropPixels() const {
    if (!fromFile_ || !surface_) return;
    SDL_FreeSurface(surface_);
    surface_ = nullptr;
}

namespace {

// A region of more separate spots than this is drawn whole.
constexpr std::size_t kMostSpots = 256;

/// The part of a convex polygon where a·x + b·y ≤ c.
std::vector<Point> clipBelow(const std::vector<Point>& poly, double a, double b, double c) {
    // Walks the edges in order, keeping the corners inside and adding a point wherever an edge
    // crosses the line. dp and dq are how far each end lies inside: with dp = 3 and dq = -1 the
    // crossing is at 3/4 of the way from p to q. They differ in sign there, so the divisor is not
    // zero.
    std::vector<Point> out;
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const Point p = poly[i], q = poly[(i + 1) % poly.size()];
        const double dp = c - (a * p.x + b * p.y), dq = c - (a * q.x + b * q.y);
        if (dp >= 0) out.push_back(p);
        if ((dp >= 0) != (dq >= 0))
            out.push_back({p.x + (q.x - p.x) * dp / (dp - dq), p.y + (q.y - p.y) * dp / (dp - dq)});
    }
    return out;
}

}  // namespace

// Gives a polygon around the texels that show, in fractions of the region, or null when the whole
// quad should be drawn. The work is done once per region, which relies on the opacity map staying
// as the constructor built it.
const ImageSource::Outline* ImageSource::outline(int x, int y, int w, int h) const {
    const std::array<int, 4> key{x, y, w, h};
    if (auto it = outlines_.find(key); it != outlines_.end()) return it->second ? &*it->second : nullptr;
    // The entry is made before the checks, so that a null answer is remembered as well and the
    // scan is not repeated at every draw.
    auto& entry = outlines_[key];
    if (opacity_.empty() || w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > w_ || y + h > h_) return nullptr;
    // A texel's alpha as far as the outline tells it apart: 0, kFaintEdge for a faint one, 255.
    auto alpha = [&](int tx, int ty) {
        const unsigned level = opacityAt(x + tx, y + ty);
        return level == 0 ? 0 : level == 1 ? kFaintEdge : 255;
    };
    // The strongest alpha on the region's four border lines; it decides showsAtEdge, by which draw
    // gives up the outline on a turned quad.
    int edge = 0;
    for (int tx = 0; tx < w; ++tx) edge = std::max({edge, int{alpha(tx, 0)}, int{alpha(tx, h - 1)}});
    for (int ty = 0; ty < h; ++ty) edge = std::max({edge, int{alpha(0, ty)}, int{alpha(w - 1, ty)}});
    // The octagon of the texels that show: their box with its corners cut at 45°. Few,
    // broad triangles: a renderer that fills tile by tile pays for every triangle that
    // touches a tile, so a tighter outline of many thin ones would cost more than it saves.
    double xMin = w, xMax = 0, yMin = h, yMax = 0;
    // Start values lie at the far end of each range, so the first row with a visible texel
    // replaces them. The sums x + y and differences x - y give the 45° cuts.
    double sumMin = w + h, sumMax = 0, diffMin = w, diffMax = -h;
    for (int ty = 0; ty < h; ++ty) {
        int first = -1, last = -1;
        for (int tx = 0; tx < w; ++tx)
            if (alpha(tx, ty) > 0) {
                if (first < 0) first = tx;
                last = tx;
            }
        if (first < 0) continue;
        // One clear texel of margin is kept on each side, within the region. A row whose only
        // visible texel is 5 gives left 4 and right 7: the texel ends at 6, plus one.
        const double left = std::max(0, first - 1), right = std::min(w, last + 2);
        const double top = std::max(0, ty - 1), bottom = std::min(h, ty + 2);
        xMin = std::min(xMin, left);
        xMax = std::max(xMax, right);
        yMin = std::min(yMin, top);
        yMax = std::max(yMax, bottom);
        sumMin = std::min(sumMin, left + top);
        sumMax = std::max(sumMax, right + bottom);
        diffMin = std::min(diffMin, left - bottom);
        diffMax = std::max(diffMax, right - top);
    }
    std::vector<Point> hull;
    if (xMax > xMin && yMax > yMin) {
        hull = {{xMin, yMin}, {xMax, yMin}, {xMax, yMax}, {xMin, yMax}};
        // The four cuts take off the bottom-right, top-left, top-right and bottom-left corners in
        // turn. The signs are flipped for the lower limits, because clipBelow keeps only what is
        // at most c.
        hull = clipBelow(hull, 1, 1, sumMax);
        hull = clipBelow(hull, -1, -1, -sumMin);
        hull = clipBelow(hull, 1, -1, diffMax);
        hull = clipBelow(hull, -1, 1, -diffMin);
    }
    double area = 0;
    for (std::size_t i = 0; i < hull.size(); ++i) {
        const Point a = hull[i], b = hull[(i + 1) % hull.size()];
        // The shoelace sum, which is twice the polygon's area; hence the halving below.
        area += a.x * b.y - b.x * a.y;
    }
    // Beyond nine tenths of the region an outline saves too little. In a 100 × 100 region, four
    // cut corners with legs of 10 remove 200 of 10000 texels, so the plain quad is used.
    if (hull.size() >= 3 && std::abs(area) / 2 > 0.9 * w * h) return nullptr;
    for (Point& p : hull) p = {p.x / w, p.y / h};
    if (hull.size() < 3) hull.clear();
    // A region with nothing visible gets an outline without points, which is not the same answer
    // as null.
    entry = Outline{std::move(hull), edge > kFaintEdge};
    return &*entry;
}

// Gives separate boxes around the visible texels, in fractions of the region, or null when spot by
// spot drawing does not pay: nothing shows, there are too many groups, or the boxes cover a
// quarter of the region or more. Null answers are cached too.
const std::vector<Bounds>* ImageSource::spots(int x, int y, int w, int h) const {
    const std::array<int, 4> key{x, y, w, h};
    if (auto it = spots_.find(key); it != spots_.end()) return it->second ? &*it->second : nullptr;
    auto& entry = spots_[key];
    if (opacity_.empty() || w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > w_ || y + h > h_) return nullptr;
    auto shows = [&](int tx, int ty) { return opacityAt(x + tx, y + ty) != 0; };
    // The boxes of the texels that show, touching ones (diagonals too) together.
    std::vector<char> seen(static_cast<std::size_t>(w) * h, 0);
    std::vector<Bounds> boxes;
    std::vector<std::pair<int, int>> todo;
    for (int ty = 0; ty < h; ++ty)
        for (int tx = 0; tx < w; ++tx) {
            if (seen[static_cast<std::size_t>(ty) * w + tx] || !shows(tx, ty)) continue;
            if (boxes.size() >= kMostSpots) return nullptr;
            Bounds box;
            todo.push_back({tx, ty});
            // Texels are marked when put on the list, not when taken off, so none is listed twice.
            // An explicit list also keeps large shapes from recursing deeply.
            seen[static_cast<std::size_t>(ty) * w + tx] = 1;
            while (!todo.empty()) {
                const auto [cx, cy] = todo.back();
                todo.pop_back();
                box.add(Point{static_cast<double>(cx), static_cast<double>(cy)});
                for (int ny = std::max(0, cy - 1); ny <= std::min(h - 1, cy + 1); ++ny)
                    for (int nx = std::max(0, cx - 1); nx <= std::min(w - 1, cx + 1); ++nx) {
                        char& s = seen[static_cast<std::size_t>(ny) * w + nx];
                        if (!s && shows(nx, ny)) {
                            s = 1;
                            todo.push_back({nx, ny});
                        }
                    }
            }
            // A texel wider all round, so that filtering at its edge reads only clear texels.
            boxes.push_back({std::max(0.0, box.xMin - 1), std::max(0.0, box.yMin - 1),
                             std::min<double>(w, box.xMax + 2), std::min<double>(h, box.yMax + 2)});
        }
    // Boxes that overlap become one.
    for (bool merged = true; merged;) {
        // Overlapping boxes would blend their shared pixels twice. Dots at x = 3 and x = 5 in one
        // row give 2..5 and 4..7 and are joined, while 2..5 and 5..8 only touch and stay apart. A
        // grown box may reach others already passed, so the search restarts after each join.
        merged = false;
        for (std::size_t i = 0; i < boxes.size() && !merged; ++i)
            for (std::size_t j = i + 1; j < boxes.size(); ++j) {
                const Bounds &a = boxes[i], &b = boxes[j];
                if (a.xMin < b.xMax && b.xMin < a.xMax && a.yMin < b.yMax && b.yMin < a.yMax) {
                    boxes[i].add(b);
                    boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(j));
                    merged = true;
                    break;
                }
            }
    }
    double area = 0;
    for (const Bounds& b : boxes) area += b.width() * b.height();
    if (boxes.empty() || area >= 0.25 * w * h) return nullptr;
    for (Bounds& b : boxes) b = {b.xMin / w, b.yMin / h, b.xMax / w, b.yMax / h};
    entry = std::move(boxes);
    return &*entry;
}

Image::Image(ImageSourceRef source, SheetFrame frame, double w, double h)
    : source_(std::move(source)), frame_(frame), w_(w), h_(h) {}

// Adds the picture and region to the values that describe how the image looks. Absent trim values
// are written as -1, and the cast to 32 bits keeps negatives from spreading into the upper half.
bool Image::appendLook(std::vector<std::uint64_t>& look) const {
    appendCommonLook(look);
    look.push_back(source_ ? source_->id() : 0);
    for (int v : {frame_.x, frame_.y, frame_.width, frame_.height, frame_.sourceX.value_or(-1),
                  frame_.sourceY.value_or(-1), frame_.sourceWidth.value_or(-1),
                  frame_.sourceHeight.value_or(-1), frame_.rotated ? 1 : 0})
        look.push_back(static_cast<std::uint32_t>(v));
    return true;
}

void Image::draw(Canvas& canvas, const Affine& toPx, float a) const {
    if (!source_ || source_->pixelWidth() <= 0 || frame_.width <= 0 || frame_.height <= 0) return;
    // A trimmed frame sits at its offset inside the untrimmed box.
    double sw = frame_.sourceWidth.value_or(frame_.width), sh = frame_.sourceHeight.value_or(frame_.height);
    double kx = sw > 0 ? w_ / sw : 0, ky = sh > 0 ? h_ / sh : 0;
    // With sourceWidth 100, width 60, sourceX 20 and w_ 50, kx is 0.5 and the quad runs from 10 to
    // 40: the trimmed margins stay blank.
    double left = frame_.sourceX.value_or(0) * kx, top = frame_.sourceY.value_or(0) * ky;
    double right = left + frame_.width * kx, bottom = top + frame_.height * ky;
    Point q[4] = {toPx.apply(Point{left, top}), toPx.apply(Point{right, top}),
                  toPx.apply(Point{right, bottom}), toPx.apply(Point{left, bottom})};
    Bounds pb;
    for (auto& p : q) pb.add(p);
    // Tested before the texture is asked for, so an image out of view costs no texture lookup.
    if (!canvas.visible(pb)) return;
    SDL_Texture* tex = canvas.textures().image(*source_);
    double pw = source_->pixelWidth(), ph = source_->pixelHeight();
    Color c = fill;
    c.a *= a;
    // Turned, the quad's edges are antialiased; an outline that runs along them would lose that.
    // A canvas that draws no outlines is not made to work one out.
    const bool feather = !toPx.axisAligned();
    auto outlineFor = [&](int sx, int sy, int sw, int sh) -> const std::vector<Point>* {
        // Null makes texturedQuad get no outline. That happens when the canvas does not use them,
        // when the region is nearly full, or when a turned quad shows at its border and needs its
        // antialiased edge.
        if (!canvas.drawsOutlines()) return nullptr;
        const ImageSource::Outline* o = source_->outline(sx, sy, sw, sh);
        return o && !(feather && o->showsAtEdge) ? &o->points : nullptr;
    };
    // A region that shows only a few spots (dots) is drawn spot by spot, upright: the
    // same pixels for a fraction of the blending.
    if (const std::vector<Bounds>* spots =
            !frame_.rotated && !feather ? source_->spots(frame_.x, frame_.y, frame_.width, frame_.height)
                                        : nullptr) {
        // Spot fractions are mapped onto both the quad and the sheet. For a region at x = 64, 32
        // wide, on a 256 wide sheet, u0 is 0.25 and du 0.125, so a spot starting at 0.5 reads from
        // 0.3125.
        const double u0 = frame_.x / pw, v0 = frame_.y / ph, du = frame_.width / pw, dv = frame_.height / ph;
        auto at = [&](double fx, double fy) {
            return toPx.apply(Point{left + (right - left) * fx, top + (bottom - top) * fy});
        };
        for (const Bounds& s : *spots) {
            const Point sq[4] = {at(s.xMin, s.yMin), at(s.xMax, s.yMin), at(s.xMax, s.yMax),
                                 at(s.xMin, s.yMax)};
            Bounds sb;
            for (const Point& p : sq) sb.add(p);
            if (!canvas.visible(sb)) continue;
            canvas.texturedQuad(tex, sq, u0 + du * s.xMin, v0 + dv * s.yMin, u0 + du * s.xMax,
                                v0 + dv * s.yMax, c, false);
        }
        return;
    }
    if (frame_.rotated) {
        // Turned clockwise when stored: the stored top-left texel is the picture's
        // bottom-left corner, so the corners go round by one.
        Point turned[4] = {q[3], q[0], q[1], q[2]};
        // Width and height change places on the sheet: a picture 60 wide and 40 high is stored 40
        // wide and 60 high, so the height is added to x and the width to y. The outline is asked
        // for with the same swap.
        canvas.texturedQuad(tex, turned, frame_.x / pw, frame_.y / ph, (frame_.x + frame_.height) / pw,
                            (frame_.y + frame_.width) / ph, c, feather,
                            outlineFor(frame_.x, frame_.y, frame_.height, frame_.width));
        return;
    }
    canvas.texturedQuad(tex, q, frame_.x / pw, frame_.y / ph, (frame_.x + frame_.width) / pw,
                        (frame_.y + frame_.height) / ph, c, feather,
                        outlineFor(frame_.x, frame_.y, frame_.width, frame_.height));
}

// An explicit list wins over start and count. Otherwise start 3 and count 4 give 3, 4, 5, 6, and a
// count below 1 still gives one frame, so the list is not empty.
std::vector<int> SpriteSequence::frameList() const {
    if (!frames.empty()) return frames;
    std::vector<int> out;
    for (int i = 0; i < std::max(count, 1); ++i) out.push_back(start + i);
    return out;
}

namespace {
// Checks the frames of every sequence up front, so that a bad one is reported when the sprite is
// made and not in the middle of playing.
SheetFrame firstFrame(const ImageSheetRef& sheet, const std::vector<SpriteSequence>& seqs) {
    if (!sheet) throw std::invalid_argument("newSprite: no image sheet");
    if (seqs.empty()) throw std::invalid_argument("newSprite: no sequence");
    for (const auto& s : seqs)
        for (int f : s.frameList())
            if (!sheet->frame(static_cast<std::size_t>(std::max(f, 0))))
                throw std::invalid_argument("newSprite: sequence '" + s.name + "' names frame " +
                                            std::to_string(f) + " the sheet does not have");
    return *sheet->frame(static_cast<std::size_t>(seqs[0].frameList()[0]));
}

// The untrimmed size where the sheet gives one, so differently trimmed frames of one picture have
// the same box.
double frameW(const SheetFrame& f) { return f.sourceWidth.value_or(f.width); }
double frameH(const SheetFrame& f) { return f.sourceHeight.value_or(f.height); }
}  // namespace

// The base is initialised first, so firstFrame checks the sheet and sequences before they are
// moved into the members. The base gets size 0 × 0 until the first frame's size is known in the
// body.
Sprite::Sprite(ImageSheetRef sheet, std::vector<SpriteSequence> sequences)
    : Image(sheet ? sheet->source : nullptr, firstFrame(sheet, sequences), 0, 0),
      sheet_(std::move(sheet)),
      sequences_(std::move(sequences)) {
    w_ = frameW(frame_);
    h_ = frameH(frame_);
    currentFrames_ = sequences_[0].frameList();
}

Value Sprite::get(const std::string& key) const {
    if (key == "frame") return position_;
    if (key == "numFrames") return numFrames();
    if (key == "sequence") return sequence();
    if (key == "isPlaying") return playing_;
    if (key == "timeScale") return timeScale;
    return Image::get(key);
}

void Sprite::set(const std::string& key, Value v) {
    // Playback state is changed through setFrame, setSequence, play and pause; assigning these
    // keys is silently ignored instead of reaching Image::set.
    if (key == "frame" || key == "numFrames" || key == "sequence" || key == "isPlaying") return;
    if (key == "timeScale") {
        // A value that is not a number leaves the scale as it was.
        if (auto n = v.number()) timeScale = std::clamp(*n, 0.05, 20.0);
        return;
    }
    Image::set(key, std::move(v));
}

double Sprite::frameMs() const {
    const auto& s = sequences_[seq_];
    // The time covers the whole sequence: 400 ms over 8 frames is 50 ms each. Without a time it is
    // 30 frames per second. The floor of 1 ms keeps the loop in advance from running forever on a
    // zero time.
    double per = s.time ? *s.time / std::max<std::size_t>(currentFrames_.size(), 1) : 1000.0 / 30.0;
    return std::max(per, 1.0);
}

void Sprite::showFrame() {
    // position_ counts from 1, the list from 0. Callers must keep it between 1 and numFrames().
    int index = currentFrames_[static_cast<std::size_t>(position_ - 1)];
    if (const SheetFrame* f = sheet_->frame(static_cast<std::size_t>(index))) setRegion(*f);
}

void Sprite::play(double nowMs) {
    if (playing_) return;
    // Playing again after the last loop ended starts the sequence over.
    if (!begun_ && position_ == numFrames() && loopsDone_ > 0) {
        position_ = 1;
        loopsDone_ = 0;
        showFrame();
    }
    playing_ = true;
    // The clock restarts here, so time spent paused is not counted by the next advance.
    lastMs_ = nowMs;
}

void Sprite::pause() { playing_ = false; }

// Switches to the first sequence of that name and leaves it stopped at its first frame; play must
// follow to run it. An unknown name changes nothing and gives false.
bool Sprite::setSequence(const std::string& name) {
    for (std::size_t i = 0; i < sequences_.size(); ++i) {
        if (sequences_[i].name != name) continue;
        seq_ = i;
        currentFrames_ = sequences_[i].frameList();
        position_ = 1;
        accumulated_ = 0;
        loopsDone_ = 0;
        playing_ = false;
        begun_ = false;
        showFrame();
        return true;
    }
    return false;
}

void Sprite::setFrame(int position) {
    position_ = std::clamp(position, 1, numFrames());
    // The chosen frame gets its full duration. Whether the sprite is playing is left as it is.
    accumulated_ = 0;
    showFrame();
}

void Sprite::sendEvent(const char* phase) {
    if (!hasEventListener("sprite")) return;
    // Needs a sprite owned by a shared_ptr. This reference also keeps it alive while listeners
    // run.
    auto self = std::static_pointer_cast<Object>(shared_from_this());
    dispatchEvent("sprite", Table::record({{"name", "sprite"}, {"phase", phase}, {"target", Value(self)}}));
}

void Sprite::advance(double nowMs) {
    if (!playing_) return;
    // A clock that steps back counts as no time. The scale applies to the elapsed time, so a
    // change affects only what follows, not the frame times.
    double elapsed = std::max(0.0, nowMs - lastMs_) * timeScale;
    lastMs_ = nowMs;
    if (!begun_) {
        begun_ = true;
        sendEvent("began");
    }
    accumulated_ += elapsed;
    double per = frameMs();
    int loops = sequences_[seq_].loopCount;
    // One call may pass several frames: with 50 ms per frame, 120 ms gives two steps and carries
    // 20 ms over. playing_ is tested each round because a listener may pause the sprite.
    while (accumulated_ >= per && playing_) {
        accumulated_ -= per;
        if (position_ < numFrames()) {
            ++position_;
            // The frame is shown before the event goes out, so listeners see the new one.
            showFrame();
            sendEvent("next");
            continue;
        }
        ++loopsDone_;
        // A loopCount of 0 or less repeats without end. The last frame has had its full time by
        // now and stays on show.
        if (loops > 0 && loopsDone_ >= loops) {
            playing_ = false;
            begun_ = false;
            accumulated_ = 0;
            // State is settled before the event, so a listener can call play at once, which would
            // do nothing if playing_ were still set.
            sendEvent("ended");
            break;
        }
        position_ = 1;
        showFrame();
        sendEvent("loop");
    }
}

}  // namespace kovira::platform
