/*
 * Keeps one options record and announces real changes to its listeners. A new record, given whole
 * or made by editing a copy, is brought into range, compared with the current one, and stored and
 * announced if it differs. Handles refer to the listener map weakly, so ending one after the store
 * has gone is harmless.
 */
#include "core/Options.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kovira::core {

namespace {
// std::clamp would let NaN through, hence the test first; 1.7 becomes 1 and -0.2 becomes 0.
double gain(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 1.0; }
}  // namespace

OptionsStore::OptionsStore() : listeners_(std::make_shared<std::map<std::uint64_t, Listener>>()) {}

Options OptionsStore::clamped(Options o) {
    o.musicVolume = gain(o.musicVolume);
    o.effectsVolume = gain(o.effectsVolume);
    if (o.audioOffsetMs) {
        if (!std::isfinite(*o.audioOffsetMs))
            o.audioOffsetMs.reset();
        else
            o.audioOffsetMs = std::clamp(*o.audioOffsetMs, kAudioOffsetMin, kAudioOffsetMax);
    }
    return o;
}

void OptionsStore::set(const Options& options) {
    const Options next = clamped(options);
    // Compared after clamping, so asking for 1.5 when the volume is already 1 tells nobody.
    if (next == options_) return;
    const Options before = options_;
    options_ = next;
    // A listener may end itself or another one while it is told: call a snapshot of the
    // ids and skip those that have gone meanwhile.
    std::vector<std::uint64_t> ids;
    for (const auto& entry : *listeners_) ids.push_back(entry.first);
    const auto keep = listeners_;
    for (const auto id : ids) {
        auto it = keep->find(id);
        if (it == keep->end()) continue;
        // Copied, because a listener that ends itself erases its own map entry while it runs.
        Listener call = it->second;
        call(options_, before);
    }
}

void OptionsStore::update(const std::function<void(Options&)>& change) {
    Options next = options_;
    change(next);
    set(next);
}

platform::Scoped OptionsStore::listen(Listener listener) {
    // Ids only grow and the map sorts by them, which gives the calling order.
    const std::uint64_t id = nextId_++;
    (*listeners_)[id] = std::move(listener);
    std::weak_ptr<std::map<std::uint64_t, Listener>> weak = listeners_;
    return platform::Scoped(id, [weak, id] {
        if (auto map = weak.lock()) map->erase(id);
    });
}

}  // namespace kovira::core
