#pragma once
// Sprite sheets: one image holding many frames, and its frame list. `Atlas.new` loads a
// sheet in the variant that suits the screen (the global `suffix`), indexes its frames
// by lower-cased name, and gives an accessor that makes still images and sprites of
// those frames at content size (scaled back by the global `adjustedScale`).
//
//   auto sprites = atlas->open("img/spritesGlobal");      // img/spritesGlobal@2.png at scale 0.5
//   auto panel = sprites->still("whiteLight");            // centred; callers set x and y
//   auto logo = sprites->clip("logo", Table::record({{"loopCount", 1}, {"time", 800}}));
//
// The sheet data of a variant lives next to its image: "img/spritesGlobal@2.json" holds
// {"frames": [...]} (the data module "img.spritesGlobal@2"), each frame record with
// `name` ("whiteLight.png"), `textureRect`, `spriteSourceSize`, `spriteColorRect`,
// `spriteTrimmed` and `textureRotated`. A rotated frame is stored turned a quarter
// clockwise, and its `textureRect` is the rectangle as it lies in the image.
//
// A sheet is loaded once per full path (with suffix) and shared by every accessor of
// that path until `clean` releases it; the next `Atlas.new` then loads it afresh.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/display/Image.hpp"
#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}

namespace kovira::display {

class Atlas;

/// The platform's image sheet as a value (the sheet record's `imageSheet`).
class ImageSheetValue : public Object {
  public:
    explicit ImageSheetValue(platform::ImageSheetRef s) : sheet(std::move(s)) {}
    std::string typeName() const override { return "ImageSheet"; }
    platform::ImageSheetRef sheet;
};

/// One loaded sheet variant, shared through the cache by the accessors of its path.
struct LoadedSheet {
    std::string fullPath;
    /// `imageSheet`, every lower-cased frame name → its position (from 1), every
    /// sequence name → the position of its frame 1, and sequence name + "frames" → its
    /// frame count.
    TableRef record;
    platform::ImageSheetRef sheet;
    /// Lower-cased frame names in list order (for partial matches).
    std::vector<std::string> names;
    /// The sheet's content size in image pixels when `Atlas.new` was given one.
    std::optional<double> contentWidth, contentHeight;
};

/// What `Atlas.new` gives for a sheet path.
class AtlasAccessor : public Object {
  public:
    AtlasAccessor(core::Runtime& rt, std::weak_ptr<Atlas> atlas, std::shared_ptr<LoadedSheet> sheet);
    std::string typeName() const override { return "AtlasAccessor"; }

    /// The platform's image sheet; null once cleaned.
    platform::ImageSheetRef get() const;
    /// A new still image of the frame named `name` (any case): the frame of exactly that
    /// name, else the first frame, in list order, whose name contains it. Shown at content
    /// size, anchored as asked, with the injected display methods; null when nothing
    /// matches.
    std::shared_ptr<platform::Image> still(const std::string& name, double anchorX = 0.5,
                                           double anchorY = 0.5) const;
    /// A new sprite (not playing) of the frame or sequence `name` (any case, exact): the
    /// description {start, count} of that entry with every field of `options` copied over
    /// it (`start`, `count`, `time`, `loopCount`, `name`, `frames`). Throws
    /// std::invalid_argument "The sprite name: <name> was not found!" for a name the sheet
    /// lacks.
    std::shared_ptr<platform::Sprite> clip(const std::string& name, const TableRef& options = nullptr,
                                           double anchorX = 0.5, double anchorY = 0.5) const;
    /// Prints the sheet record to the console; gives false.
    bool printFrames() const;
    /// Removes the sheet from the cache and releases it: from then on no accessor of this
    /// path makes images (still gives null, clip throws), and the next `Atlas.new` loads it
    /// afresh. The decoded pixels stay in the platform's image cache.
    void clean();
    /// The sheet record (an empty record once cleaned).
    TableRef frames() const;
    /// The scale still and clip give their images (the content scale's adjustment).
    double imageScale() const;

    /// `get`, `still`, `clip`, `printFrames`, `clean` as functions, `frames` as the record.
    Value get(const std::string& key) const override;

  private:
    core::Runtime& rt_;
    std::weak_ptr<Atlas> atlas_;
    std::shared_ptr<LoadedSheet> sheet_;
    Value getFn_, stillFn_, clipFn_, printFn_, cleanFn_;
};

/// The `Atlas` module ("display.Atlas"): the sheet cache of one running game.
class Atlas : public Object {
  public:
    explicit Atlas(core::Runtime& rt);
    std::string typeName() const override { return "Atlas"; }

    /// The accessor of the sheet at `path` (see the file comment). `width` and `height`
    /// are the sheet's content size, divided by `adjustedScale` and rounded up (height
    /// defaults to the width); `frames` replaces the data file's frame list. Throws
    /// io::ResourceError when the data file is missing, std::runtime_error when the image
    /// cannot be read or the frame list is malformed, and std::invalid_argument "Invalid
    /// sprite name: <file name>" for a frame name without "@" or an extension.
    std::shared_ptr<AtlasAccessor> open(const std::string& path, std::optional<double> width = std::nullopt,
                                        std::optional<double> height = std::nullopt,
                                        const TableRef& frames = nullptr);
    /// The full path a sheet path loads under the current `suffix` and `BASE_DIRECTORY`.
    std::string fullPath(const std::string& path) const;
    /// Whether the cache holds a full path.
    bool cached(const std::string& fullPath) const { return cache_.count(fullPath) != 0; }
    /// How many sheets have been read from disk (each `Atlas.new` that missed the cache).
    std::size_t loads() const { return loads_; }

    /// `new` as a function (path [, width [, height [, frames]]]).
    Value get(const std::string& key) const override;

  private:
    friend class AtlasAccessor;
    void forget(const LoadedSheet& sheet);
    std::shared_ptr<LoadedSheet> load(const std::string& fullPath, const TableRef& frames);

    core::Runtime& rt_;
    std::map<std::string, std::shared_ptr<LoadedSheet>> cache_;
    std::size_t loads_ = 0;
    Value newFn_;
};

/// The frame name of a sheet file name: the part before the first "@", else the part
/// before a "." in its last four characters. Throws std::invalid_argument "Invalid
/// sprite name: <file name>" when it has neither.
std::string frameNameOf(const std::string& fileName);

/// Indexes frame file names, in list order, into a sheet record (see LoadedSheet).
/// Gives the lower-cased frame names in order.
std::vector<std::string> indexFrames(const std::vector<std::string>& fileNames, Table& record);

/// A frame record of the sheet data as the platform's sheet frame.
platform::SheetFrame sheetFrameOf(const Value& record);

}  // namespace kovira::display
