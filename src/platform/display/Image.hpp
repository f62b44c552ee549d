#pragma once
// Images, image sheets and sprites. Pixels are loaded once per file (SDL_image); the
// display system makes one linearly filtered texture per source for the renderer it
// draws with, after which a file's pixels live in the texture alone (the file is read
// again should another renderer need them). `fill` tints (white leaves the image as it is).

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/display/DisplayObject.hpp"

struct SDL_Surface;

namespace kovira::platform {

/// The pixels of one image file.
class ImageSource {
  public:
    /// Takes ownership of `surface` (converted to 32-bit RGBA with alpha). A source read
    /// from the file `path` (`fromFile`) may give its pixels back (dropPixels) and read
    /// them from the file again when they are next asked for.
    ImageSource(std::string path, SDL_Surface* surface, bool fromFile = false);
    ~ImageSource();
    ImageSource(const ImageSource&) = delete;
    ImageSource& operator=(const ImageSource&) = delete;

    const std::string& path() const { return path_; }
    int pixelWidth() const { return w_; }
    int pixelHeight() const { return h_; }
    /// Whether the pixels were read (false when the surface could not be converted).
    bool valid() const { return w_ > 0; }
    /// The RGBA pixels (main thread); read from the file again after dropPixels. Null
    /// when there are none, or the file no longer reads as the same picture.
    SDL_Surface* surface() const;
    /// Frees the RGBA pixels of a source read from a file, once a texture holds them
    /// (a sprite sheet's are megabytes); what the outlines need of the alpha stays.
    void dropPixels() const;
    /// Unique for the life of the program (the texture cache's key).
    std::uint64_t id() const { return id_; }
    /// The outline of what shows of a region: an octagon around every texel with any
    /// alpha, a texel wider all round (so that filtering at its edge reads only clear
    /// texels), as fractions of the region's width and height; empty when nothing shows.
    struct Outline {
        std::vector<Point> points;
        /// Whether texels along the region's edge show: the outline then runs along
        /// that edge, which needs antialiasing where the region is drawn turned.
        bool showsAtEdge = false;
    };
    /// The outline of the region of `w` × `h` pixels from x, y; null where it would
    /// save less than a tenth of the region. Worked out once per region.
    const Outline* outline(int x, int y, int w, int h) const;
    /// Boxes around the separate spots of a region that shows little of itself (a grid
    /// of dots): each a texel wider all round than what shows in it, as fractions of
    /// the region's width and height. Null where they would cover a quarter of it or
    /// more, or be too many. Worked out once per region.
    const std::vector<Bounds>* spots(int x, int y, int w, int h) const;

  private:
    std::string path_;
    mutable SDL_Surface* surface_;
    std::vector<std::uint8_t> opacity_;  // 2 bits a texel, row by row: clear, faint, shows
    /// The opacity level (0 clear, 1 faint, 2 shows) of the texel at x, y of the sheet.
    unsigned opacityAt(int x, int y) const {
        const std::size_t i =
            static_cast<std::size_t>(y) * static_cast<std::size_t>(w_) + static_cast<std::size_t>(x);
        return (opacity_[i / 4] >> (2 * (i % 4))) & 3u;
    }
    bool fromFile_;
    int w_, h_;
    std::uint64_t id_;
    mutable std::map<std::array<int, 4>, std::optional<Outline>> outlines_;
    mutable std::map<std::array<int, 4>, std::optional<std::vector<Bounds>>> spots_;
};

using ImageSourceRef = std::shared_ptr<const ImageSource>;

/// A region of an image, in its pixels. A trimmed frame also tells where the region
/// sits in the untrimmed picture (`sourceX`, `sourceY`, `sourceWidth`, `sourceHeight`).
/// A `rotated` region is stored turned a quarter clockwise: `width` × `height` is the
/// picture as shown, and it occupies `height` × `width` pixels of the image from x, y.
struct SheetFrame {
    int x = 0, y = 0, width = 0, height = 0;
    std::optional<int> sourceX, sourceY, sourceWidth, sourceHeight;
    bool rotated = false;
};

/// An image divided into frames (counted from 1).
struct ImageSheet {
    ImageSourceRef source;
    std::vector<SheetFrame> frames;
    /// The frame at a position from 1; absent outside.
    const SheetFrame* frame(std::size_t position) const {
        return position >= 1 && position <= frames.size() ? &frames[position - 1] : nullptr;
    }
};

using ImageSheetRef = std::shared_ptr<const ImageSheet>;

/// An image, or a region of an image sheet, shown at a size in content units.
class Image : public DisplayObject {
  public:
    /// The whole of `source`, or the region `frame` of it, `w` × `h` content units.
    Image(ImageSourceRef source, SheetFrame frame, double w, double h);
    std::string typeName() const override { return "ImageObject"; }
    double width() const override { return w_; }
    double height() const override { return h_; }
    void setWidth(double w) override { w_ = w; }
    void setHeight(double h) override { h_ = h; }
    const ImageSourceRef& source() const { return source_; }
    const SheetFrame& region() const { return frame_; }
    void draw(Canvas& canvas, const Affine& toPixels, float alpha) const override;
    bool appendLook(std::vector<std::uint64_t>& look) const override;

  protected:
    void setRegion(const SheetFrame& f) { frame_ = f; }
    ImageSourceRef source_;
    SheetFrame frame_;
    double w_, h_;
};

/// One animation of a sprite: either `start` and `count` consecutive frames of the
/// sheet, or an explicit list of `frames`, shown over `time` ms (absent: 1000/30 ms
/// per frame), played `loopCount` times (0: for ever).
struct SpriteSequence {
    std::string name;
    int start = 1;
    int count = 1;
    std::vector<int> frames;  ///< overrides start/count when not empty
    std::optional<double> time;
    int loopCount = 0;
    /// The sheet frames this sequence shows, in order.
    std::vector<int> frameList() const;
};

/// An animated image from an image sheet. Animation follows the platform clock: the
/// display system advances playing sprites at the Draw stage, before drawing, and sends
/// "sprite" events with `phase` "began", "next", "loop" and "ended".
class Sprite : public Image {
  public:
    /// Throws std::invalid_argument when there is no sequence or a sequence names a
    /// frame the sheet lacks.
    Sprite(ImageSheetRef sheet, std::vector<SpriteSequence> sequences);
    std::string typeName() const override { return "SpriteObject"; }
    Value get(const std::string& key) const override;
    void set(const std::string& key, Value v) override;

    /// Starts (or resumes) playing at the clock time `nowMs`.
    void play(double nowMs);
    void pause();
    bool isPlaying() const { return playing_; }
    /// Switches to the named sequence at its first frame, paused; false when unknown.
    bool setSequence(const std::string& name);
    /// Shows frame `position` (from 1) of the current sequence, clamped.
    void setFrame(int position);
    /// Current frame within the sequence, from 1.
    int frame() const { return position_; }
    /// Frames in the current sequence.
    int numFrames() const { return static_cast<int>(currentFrames_.size()); }
    const std::string& sequence() const { return sequences_[seq_].name; }
    /// Speed factor of the animation (1 normal).
    double timeScale = 1;
    /// Moves the animation to the clock time `nowMs` and sends the sprite events due.
    void advance(double nowMs);

  private:
    void showFrame();
    void sendEvent(const char* phase);
    double frameMs() const;

    ImageSheetRef sheet_;
    std::vector<SpriteSequence> sequences_;
    std::size_t seq_ = 0;
    std::vector<int> currentFrames_;
    int position_ = 1;
    bool playing_ = false;
    bool begun_ = false;
    double lastMs_ = 0;
    double accumulated_ = 0;  // ms into the current frame
    int loopsDone_ = 0;
};

}  // namespace kovira::platform
