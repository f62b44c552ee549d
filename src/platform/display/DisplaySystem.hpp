#pragma once
// The display of one Platform: the stage (root of the display tree), the factory of
// display objects, drawing at the Draw stage, touch hit testing with stage focus, and
// screen capture.
//
//   auto& display = DisplaySystem::of(platform);
//   auto box = display.newRect(160, 240, 100, 50);          // on the stage, centred there
//   box->fill = {1, 0, 0, 1};
//   box->addEventListener("touch", [](const TableRef& e) { return true; });
//   display.capture("shot.png");                            // taken at this frame's Draw
//
// Drawing: at the Draw stage playing sprites are advanced to the frame time, the screen
// is cleared to the background colour and the tree drawn back to front through the back
// end's SDL_Renderer, then pending captures are written (headless, the tree is drawn
// only when a capture or readPixels asks for it; see setDrawingEnabled). Content units map to
// pixels through the platform's content scale and screen origin (letterbox).
//
// Touch: each touch is hit-tested front to back through visible, hit-testable objects
// (alpha 0 or invisible ones only with isHitTestable; a group is never hit itself, and
// invisible groups hide their children; a container hides children outside itself).
// The hit objects, each followed by the groups above it that hold listeners, hear the
// event in turn until a listener returns true. While an object has the focus it alone
// hears every phase of the touches. Touch events carry `name` "touch", `phase`, `x`,
// `y`, `xStart`, `yStart`, `id`, `time` and `target` (the object whose listener is
// called).

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.hpp"
#include "platform/Scoped.hpp"
#include "platform/display/Canvas.hpp"
#include "platform/display/DisplayObject.hpp"
#include "platform/display/FontLibrary.hpp"
#include "platform/display/Image.hpp"
#include "platform/display/Shapes.hpp"
#include "platform/display/Text.hpp"

struct SDL_Surface;

namespace kovira::platform {

/// What a text is made with.
struct TextOptions {
    std::string text;
    double x = 0, y = 0;
    double width = 0;   ///< 0: single line; above 0: wraps to this width
    double height = 0;  ///< 0: as tall as its lines
    std::string font;   ///< font name; empty: the system font
    double fontSize = 14;
    TextAlign align = TextAlign::Left;
};

/// Owns a surface; null-safe.
struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const;
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

class DisplaySystem {
  public:
    /// The display attached to `platform` (made, and its Draw hook and touch handler
    /// installed, on first use).
    static DisplaySystem& of(Platform& platform) { return platform.attachment<DisplaySystem>(); }

    explicit DisplaySystem(Platform& platform);
    ~DisplaySystem();
    DisplaySystem(const DisplaySystem&) = delete;
    DisplaySystem& operator=(const DisplaySystem&) = delete;

    Platform& platform() { return platform_; }
    /// The root of the tree, in content units.
    const GroupRef& stage() const { return stage_; }

    // --- factory: every object goes on top of `parent` (the stage when absent) ------------
    GroupRef newGroup(const GroupRef& parent = nullptr);
    std::shared_ptr<Container> newContainer(double w, double h, const GroupRef& parent = nullptr);
    /// Anchor point (centre by default) at x, y.
    std::shared_ptr<Rect> newRect(double x, double y, double w, double h, const GroupRef& parent = nullptr);
    std::shared_ptr<RoundedRect> newRoundedRect(double x, double y, double w, double h, double radius,
                                                const GroupRef& parent = nullptr);
    std::shared_ptr<Circle> newCircle(double x, double y, double radius, const GroupRef& parent = nullptr);
    std::shared_ptr<Line> newLine(double x1, double y1, double x2, double y2,
                                  const GroupRef& parent = nullptr);
    /// An image file at its pixel size in content units; null (reported on the console)
    /// when the file cannot be read.
    std::shared_ptr<Image> newImage(const std::string& path, double x, double y,
                                    const GroupRef& parent = nullptr);
    /// An image file shown `w` × `h` content units; null when unreadable.
    std::shared_ptr<Image> newImageRect(const std::string& path, double w, double h,
                                        const GroupRef& parent = nullptr);
    /// A frame (from 1) of an image sheet shown `w` × `h`; null when the frame is missing.
    std::shared_ptr<Image> newImageRect(const ImageSheetRef& sheet, std::size_t frame, double w, double h,
                                        const GroupRef& parent = nullptr);
    /// An image sheet over a file; null when unreadable.
    ImageSheetRef newImageSheet(const std::string& path, std::vector<SheetFrame> frames);
    /// Throws std::invalid_argument for bad sequences (see Sprite).
    std::shared_ptr<Sprite> newSprite(const ImageSheetRef& sheet, std::vector<SpriteSequence> sequences,
                                      const GroupRef& parent = nullptr);
    std::shared_ptr<Text> newText(const TextOptions& options, const GroupRef& parent = nullptr);

    /// The pixels of an image file, loaded once per path; null when unreadable.
    ImageSourceRef loadImage(const std::string& path);
    /// Drops the kept pixels of `path`, so its next use reads the file again (a file
    /// downloaded anew); images already made keep theirs.
    void forgetImage(const std::string& path) { images_.erase(path); }
    const FontLibraryRef& fonts() const { return fonts_; }

    // --- touch ---------------------------------------------------------------------------
    /// Sends every touch to `object` until cleared (null clears).
    void setFocus(const DisplayObjectRef& object);
    DisplayObjectRef focus() const { return focus_.lock(); }
    /// Hit-tests and delivers one touch (the platform's touch handler calls this).
    void deliverTouch(const TouchInput& touch);
    /// The objects under a content point, front to back (what a touch there would hit).
    std::vector<DisplayObjectRef> hitTest(double x, double y) const;

    // --- drawing and capture -------------------------------------------------------------
    void setBackgroundColor(Color c) { background_ = c; }
    /// Whether the tree is drawn at every Draw stage. On by default in a window; off
    /// headless, where it is drawn only for a capture or a readPixels() (the same
    /// picture, without the cost of drawing frames nobody sees).
    void setDrawingEnabled(bool on) { drawing_ = on; }
    bool drawingEnabled() const { return drawing_; }
    /// What drawing the last frame handed the renderer.
    const DrawStats& lastDrawStats() const { return lastStats_; }
    /// Draws the tree now.
    void draw();
    /// Writes the screen to `path` at the next Draw stage, after drawing: JPEG when the
    /// name ends in ".jpg" or ".jpeg", PNG otherwise. `done` hears whether it worked.
    void capture(const std::string& path, std::function<void(bool)> done = {});
    /// The screen's pixels as last drawn (RGBA32; headless, drawn now when the last
    /// frame was not); null without a renderer. A window's pixels are only valid at the
    /// Draw stage: use capture() there.
    SurfacePtr readPixels();
    /// Writes a surface as PNG or JPEG by the file name; false (reported) on failure.
    bool saveSurface(SDL_Surface* s, const std::string& path);

  private:
    /// The Draw stage: sprites advanced, the tree drawn, captures written.
    void drawFrame();
    void advanceSprites();
    void collectHits(const DisplayObjectRef& obj, const Affine& parentToStage, Point p,
                     std::vector<DisplayObjectRef>& out, bool& anyHit) const;

    Platform& platform_;
    GroupRef stage_;
    FontLibraryRef fonts_;
    TextureCache textures_;
    Color background_{0, 0, 0, 1};
    bool drawing_ = true;
    DrawStats lastStats_;
    std::uint64_t drawnFrame_ = ~std::uint64_t{0};  // the frame last drawn at the Draw stage
    Scoped drawHook_;
    std::weak_ptr<DisplayObject> focus_;
    struct TouchStart {
        double x, y;
    };
    std::map<std::uint64_t, TouchStart> touchStarts_;
    std::map<std::string, ImageSourceRef> images_;
    std::vector<std::weak_ptr<Sprite>> sprites_;
    struct Capture {
        std::string path;
        std::function<void(bool)> done;
    };
    std::vector<Capture> captures_;
};

}  // namespace kovira::platform
