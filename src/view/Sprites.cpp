#include "view/Sprites.hpp"

#include <map>
#include <stdexcept>

#include "core/Runtime.hpp"
#include "platform/display/DisplaySystem.hpp"
#include "io/Resources.hpp"

namespace kovira::view {

namespace {

// The global sheet read directly, for runs without the atlas accessor. One per
// platform (it holds the sheet's pixels), indexed by frame name.
class DirectSheet {
public:
    explicit DirectSheet(platform::Platform&) {}

    platform::DisplayObjectRef still(core::Runtime& rt, const std::string& name) {
        if (!sheet_) load(rt);
        auto it = frames_.find(name);
        if (it == frames_.end()) return nullptr;
        const auto* f = sheet_->frame(it->second);
        const double w = f->sourceWidth.value_or(f->width), h = f->sourceHeight.value_or(f->height);
        return platform::DisplaySystem::of(rt.platform()).newImageRect(sheet_, it->second, w, h, nullptr);
    }

private:
    void load(core::Runtime& rt) {
        const Value doc = io::load(rt, "img/spritesGlobal.json");
        std::vector<platform::SheetFrame> frames;
        const auto list = doc.get("frames").table();
        if (!list) throw std::runtime_error("The sprite sheet img/spritesGlobal has no frame list");
        for (std::size_t i = 1; i <= list->length(); ++i) {
            const Value f = list->at(i);
            const Value rect = f.get("textureRect"), size = f.get("spriteSourceSize"), color = f.get("spriteColorRect");
            platform::SheetFrame frame;
            frame.x = static_cast<int>(rect.get("x").number().value_or(0));
            frame.y = static_cast<int>(rect.get("y").number().value_or(0));
            frame.width = static_cast<int>(rect.get("width").number().value_or(0));
            frame.height = static_cast<int>(rect.get("height").number().value_or(0));
            if (f.get("spriteTrimmed").truthy()) {
                frame.sourceX = static_cast<int>(color.get("x").number().value_or(0));
                frame.sourceY = static_cast<int>(color.get("y").number().value_or(0));
                frame.sourceWidth = static_cast<int>(size.get("width").number().value_or(frame.width));
                frame.sourceHeight = static_cast<int>(size.get("height").number().value_or(frame.height));
            }
            frames.push_back(frame);
            std::string file = f.get("name").text().value_or("");
            if (auto dot = file.rfind('.'); dot != std::string::npos) file.resize(dot);
            frames_[file] = i;
        }
        sheet_ = platform::DisplaySystem::of(rt.platform()).newImageSheet(io::resolve(rt, "img/spritesGlobal.png").string(),
                                                                        std::move(frames));
        if (!sheet_) throw std::runtime_error("The sprite sheet img/spritesGlobal could not be read");
    }

    platform::ImageSheetRef sheet_;
    std::map<std::string, std::size_t> frames_;
};

}  // namespace

platform::DisplayObjectRef spriteFrame(core::Runtime& rt, const std::string& name) {
    platform::DisplayObjectRef made;
    const Value accessor = rt.constant("SPRITES");
    if (const Value still = accessor.get("still"); still.isFunction())
        made = still.call({Value(name)}).object<platform::DisplayObject>();
    else
        made = rt.platform().attachment<DirectSheet>().still(rt, name);
    if (!made) throw std::runtime_error("The sprite name: " + name + " was not found!");
    return made;
}

}  // namespace kovira::view
