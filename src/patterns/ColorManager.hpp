#pragma once
// Chooses the colours of a new panel pattern and, from the same choice, the colour of
// the next disc, so that a disc always comes in a colour the panels show or are about
// to show. One per running game: the disc colour and the pool survive runs and visits
// of the game scene.

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}

namespace kovira::patterns {

/// Thrown for a colour request the table cannot satisfy (a bad count, an unknown track).
class ColorError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class ColorManager : public Object {
  public:
    /// Reads `COLORS` (throws when start-up has not built it yet) and picks the first
    /// disc colour uniformly among the six level colours. `random` defaults to the
    /// runtime's generator; tests pass their own to fix the draws.
    explicit ColorManager(core::Runtime& rt, std::mt19937* random = nullptr);
    std::string typeName() const override { return "ColorManager"; }

    /// The disc colour becomes the colour of the track in the data store's
    /// `currentSong`, and the pool holds it alone. Throws when `currentSong` names no
    /// level colour.
    TableRef getFirstColor();
    /// The disc colour becomes a uniformly drawn member of the pool.
    TableRef getColorForDisc();
    /// The colour of the disc most recently handed out.
    const TableRef& getCurrentDiscColor() const { return disc_; }
    /// The colours of a new pattern, which also become the pool: the disc colour
    /// first, then n − 1 others drawn without repetition from the remaining level
    /// colours in `COLORS` order. n must be a whole number from 1 to 6.
    TableRef getColorsForPanels(const Value& n);

    /// The colours the next disc is drawn from.
    const std::vector<TableRef>& pool() const { return pool_; }
    /// The six level colours in `COLORS` order.
    const std::vector<TableRef>& levelColors() const { return levels_; }
    /// `COLORS.black`, the unlit panel.
    const TableRef& black() const { return black_; }
    /// The generator every draw of the patterns uses.
    std::mt19937& random() { return *random_; }

    /// The operations by name, as function values.
    Value get(const std::string& key) const override;

  private:
    core::Runtime& rt_;
    std::mt19937* random_;
    std::vector<TableRef> levels_;
    TableRef colors_;
    TableRef black_;
    TableRef disc_;
    std::vector<TableRef> pool_;
};

/// The module value of "com.kovira.patterns.ColorManager" (the game scene knows it too
/// as "com.kovira.scene.game.ColorManager": the same module).
Value makeColorManager(core::Runtime& rt);

}  // namespace kovira::patterns
