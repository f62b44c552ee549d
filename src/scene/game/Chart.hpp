#pragma once
// A track's chart: the panel patterns of "model/songs/<name>.json" set against the
// beat. The file is a JSON object whose keys are section starts in eighth notes (a
// key K starts its section at beat-clock count 4 × K) and whose values are the
// sections' entry lists. The last key only marks where the chart loops; its entries
// are never used.
//
// Loading checks the whole format up front. A chart whose structure is broken (not a
// record of sections, a key that is not a number, an entry that is not a record or has
// no valid beatLength, a section whose switch count can never come) is refused with a
// message naming the file and the place. A fault inside one entry (an unknown layout
// or movement, params out of range) only takes that entry out: it is listed in
// `faults` and the rest of the chart plays.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "value/Value.hpp"

namespace kovira::core {
class Runtime;
}

namespace kovira::scene::game {

/// Thrown for a chart that cannot be read or breaks the format.
class ChartError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// The subdivisions an entry acts on, slowest first; their names are the flags of
/// BEAT.count ("whole" … "thirtysecond").
enum class BeatLength { Whole, Half, Quarter, Eighth, Sixteenth, Thirtysecond };

/// The subdivision called `name`, absent for anything else.
std::optional<BeatLength> beatLengthFromName(std::string_view name);
/// The flag name of a subdivision.
const char* beatLengthName(BeatLength length);
/// Beat-clock counts (thirty-second notes) in one note of this length: whole 32 … 1.
int countsPerNote(BeatLength length);
/// Counts before a section's start at which the ring switches to it, by the length of
/// its first entry: one note for whole, half, quarter and thirty-second, two notes for
/// eighth (8) and sixteenth (4).
int leadIn(BeatLength length);

/// One entry of a section.
struct ChartEntry {
    /// The subdivision whose BEAT.count flag makes the entry fire and queue.
    BeatLength beatLength = BeatLength::Quarter;
    /// The layout name applied when the section becomes active; nil when absent.
    Value layout;
    /// The movement name queued on every flagged tick; nil means "none".
    Value movement;
    /// The entry's params record, or nil. Shared with the loaded JSON on purpose: a
    /// layout may write a value back into it (`halves` keeps its reduced `deg`).
    Value params;
    /// Why the entry cannot be played (an unknown layout or movement, params out of
    /// range), naming the file and the place; absent for a sound entry. Such an entry
    /// is skipped wherever it would act; the rest of the chart plays.
    std::optional<std::string> fault;
};

/// A section: its start key and its entries, in list order.
struct ChartSection {
    /// The key as a number, in eighth notes.
    double beat = 0;
    std::vector<ChartEntry> entries;
    /// Beat-clock count at which the section starts (4 × beat).
    long long startCount() const { return static_cast<long long>(beat * 4); }
};

class Chart {
  public:
    /// The resource path of a track's chart: "model/songs/" + name + ".json".
    static std::string pathFor(const std::string& name);
    /// Loads and checks a track's chart with the resource loader. With the constant
    /// DROPBOX set, a chart "<name>.json" in the documents folder (fetched by the title
    /// scene) that passes the checks is taken first. Throws ChartError
    /// for a name that is not a plain track name, a missing or unreadable file, and
    /// anything `fromValue` refuses.
    static Chart load(const core::Runtime& rt, const std::string& name);
    /// Checks a decoded chart and sorts its sections by start. `where` names it in
    /// messages. Refused (ChartError): anything but an object of at least two keys,
    /// each a decimal number whose count (4 × key) is whole, within a count's range and
    /// no two equal; each value a list of entry records, every section but the last
    /// holding at least one, each with `beatLength` one of the six names; and a
    /// section whose switch count (start − lead-in) is before 4 (the first count the
    /// clock delivers) or not after the switch of the section before it, so that the
    /// ring reaches every section and the loop. An entry fault — `layout` or
    /// `movement` not a name of the pattern tables, `params` not a record with
    /// `colors` 1 to 6, `quantity` 1 to 8, `position` a list of panels 1 to 8,
    /// `distribution` "adjacent", "opposite" or "even", `deg` a number and `direction`
    /// a text — marks that entry's `fault` and is listed in `faults`.
    static Chart fromValue(const Value& json, const std::string& where);

    /// The sections by ascending start; the last one is the loop point.
    const std::vector<ChartSection>& sections() const { return sections_; }
    /// The beat-clock count at which the ring switches to section `position`
    /// (counting from 1, from 2 on): start − lead-in for a section, the start itself
    /// for the last one (where the chart loops).
    long long switchCount(std::size_t position) const;
    /// The count at which the chart loops (4 × the last key).
    long long loopCount() const { return sections_.back().startCount(); }
    /// The entry faults, one message each.
    const std::vector<std::string>& faults() const { return faults_; }

  private:
    std::vector<ChartSection> sections_;
    std::vector<std::string> faults_;
};

}  // namespace kovira::scene::game
