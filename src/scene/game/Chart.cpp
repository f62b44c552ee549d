/*
 * Turns a track's JSON chart into checked sections sorted by start, and works out the beat-clock
 * count at which each one takes over. Chart::load picks the source and passes the decoded value to
 * Chart::fromValue, which reads keys with parseKey and entries with parseEntry. Structural faults
 * leave as ChartError, while a fault in what an entry draws is stored with that entry. Sorting has
 * to come before the duplicate and switch-count checks, because both compare neighbouring sections
 * and switchCount treats the last one as the loop point.
 */
#include "scene/game/Chart.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "core/Runtime.hpp"
#include "io/Resources.hpp"
#include "patterns/layout.hpp"
#include "patterns/movement.hpp"

namespace kovira::scene::game {

namespace {

// What the clock needs to know about one subdivision: its flag name, its length in counts, and how
// many counts early a section opening with it is switched in.
struct LengthInfo {
    BeatLength length;
    const char* name;
    int counts;
    int leadIn;
};

// The rows must stay in the order of the BeatLength enumerators, because info() uses the enum
// value as the index.
constexpr std::array<LengthInfo, 6> kLengths{{
    {BeatLength::Whole, "whole", 32, 32},
    {BeatLength::Half, "half", 16, 16},
    {BeatLength::Quarter, "quarter", 8, 8},
    {BeatLength::Eighth, "eighth", 4, 8},
    {BeatLength::Sixteenth, "sixteenth", 2, 4},
    {BeatLength::Thirtysecond, "thirtysecond", 1, 1},
}};

// There is no range check, so only the six enumerators may be passed.
const LengthInfo& info(BeatLength length) { return kLengths[static_cast<std::size_t>(length)]; }

// Quotes texts so that a message can tell the text "5" from the number 5.
std::string describe(const Value& v) { return v.isText() ? "\"" + v.asText() + "\"" : v.toString(); }

// NaN fails the first comparison, and an infinity fails the range as long as both bounds are
// finite.
bool isWhole(double n, double lo, double hi) { return n == std::floor(n) && n >= lo && n <= hi; }

// Digits with an optional fraction: "0", "16", "12.5". No sign, exponent or spaces.
std::optional<double> parseKey(const std::string& key) {
    // Scanned by hand because strtod alone would also take leading spaces, signs and exponents. A
    // dot needs digits on both sides, so ".5" and "5." are refused.
    std::size_t i = 0, digits = 0;
    while (i < key.size() && std::isdigit(static_cast<unsigned char>(key[i]))) ++i, ++digits;
    if (digits == 0) return std::nullopt;
    if (i < key.size() && key[i] == '.') {
        std::size_t fraction = 0;
        for (++i; i < key.size() && std::isdigit(static_cast<unsigned char>(key[i])); ++i) ++fraction;
        if (fraction == 0) return std::nullopt;
    }
    // Anything left over refuses the key, such as the "e3" of "1e3".
    if (i != key.size()) return std::nullopt;
    // Past the largest double (some 309 digits) strtod gives infinity, which the
    // caller refuses as beyond any count.
    return std::strtod(key.c_str(), nullptr);
}

// The match is exact, including case. Nil gives false, so callers with an optional field test for
// nil first.
bool named(const std::vector<std::string>& names, const Value& v) {
    return v.isText() && std::find(names.begin(), names.end(), v.asText()) != names.end();
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// Throws at the first fault found, so an entry reports one problem at a time. Keys not named here
// pass unchecked.
void checkParams(const Value& params, const std::string& where) {
    if (params.isNil()) return;
    auto record = params.table();
    if (!record || record->length() != 0)
        throw ChartError(where + ": params must be a record, got " + describe(params));
    // A missing key passes; 2.5 or 9 for quantity is refused.
    auto wholeIn = [&](const char* key, double lo, double hi) {
        Value v = record->get(key);
        if (v.isNil()) return;
        auto n = v.number();
        if (!n || !isWhole(*n, lo, hi))
            throw ChartError(where + ": " + key + " must be a whole number from " + formatNumber(lo) +
                             " to " + formatNumber(hi) + ", got " + describe(v));
    };
    wholeIn("colors", 1, 6);
    wholeIn("quantity", 1, 8);
    if (Value position = record->get("position"); !position.isNil()) {
        auto list = position.table();
        // Both halves matter: a table with named fields is not a list, and an empty list names no
        // panel.
        if (!list || !list->fields().empty() || list->length() == 0)
            throw ChartError(where + ": position must be a list of panel numbers, got " + describe(position));
        for (const auto& panel : list->items()) {
            auto n = panel.number();
            if (!n || !isWhole(*n, 1, 8))
                throw ChartError(where + ": position entries must be panel numbers from 1 to 8, got " +
                                 describe(panel));
        }
    }
    if (Value d = record->get("distribution"); !d.isNil() && !named({"adjacent", "opposite", "even"}, d))
        throw ChartError(where + ": distribution must be \"adjacent\", \"opposite\" or \"even\", got " +
                         describe(d));
    if (Value deg = record->get("deg"); !deg.isNil() && !deg.isNumber())
        throw ChartError(where + ": deg must be a number of degrees, got " + describe(deg));
    // Only the type is checked here; which words are accepted is not decided at this point.
    if (Value dir = record->get("direction"); !dir.isNil() && !dir.isText())
        throw ChartError(where + ": direction must be a text, got " + describe(dir));
}

// The entry's shape and its beatLength (which decides when sections switch) are the
// chart's structure: a fault there refuses the chart. A fault in what the entry draws
// (its layout, movement or params) is kept in `fault`, and only that entry is skipped.
ChartEntry parseEntry(const Value& value, const std::string& where) {
    auto record = value.table();
    if (!record || record->length() != 0)
        throw ChartError(where + ": an entry must be a record, got " + describe(value));
    ChartEntry entry;
    Value length = record->get("beatLength");
    // A beatLength that is not a text ends up as absent too, so it gets the same message as an
    // unknown name.
    auto parsed = length.isText() ? beatLengthFromName(length.asText()) : std::nullopt;
    if (!parsed)
        throw ChartError(
            where +
            ": beatLength must be one of whole, half, quarter, eighth, sixteenth, thirtysecond, got " +
            describe(length));
    // The fields are filled before the checks below, so a faulty entry still has its beatLength.
    // switchCount depends on that when such an entry comes first in its section.
    entry.beatLength = *parsed;
    entry.layout = record->get("layout");
    entry.movement = record->get("movement");
    entry.params = record->get("params");
    // Only ChartError is turned into a stored fault; any other exception passes through to the
    // caller.
    try {
        if (!entry.layout.isNil() && !named(patterns::Layout::names(), entry.layout))
            throw ChartError(where + ": layout " + describe(entry.layout) + " is not one of " +
                             joined(patterns::Layout::names()));
        if (!entry.movement.isNil() && !named(patterns::Movement::names(), entry.movement))
            throw ChartError(where + ": movement " + describe(entry.movement) + " is not one of " +
                             joined(patterns::Movement::names()));
        checkParams(entry.params, where);
    } catch (const ChartError& e) {
        entry.fault = std::string(e.what()) + "; the entry is skipped";
    }
    return entry;
}

}  // namespace

// Compares exact names, so "Quarter" is not found.
std::optional<BeatLength> beatLengthFromName(std::string_view name) {
    for (const auto& l : kLengths)
        if (name == l.name) return l.length;
    return std::nullopt;
}

const char* beatLengthName(BeatLength length) { return info(length).name; }
int countsPerNote(BeatLength length) { return info(length).counts; }
int leadIn(BeatLength length) { return info(length).leadIn; }

std::string Chart::pathFor(const std::string& name) { return "model/songs/" + name + ".json"; }

Chart Chart::load(const core::Runtime& rt, const std::string& name) {
    // Only letters, digits, "_" and "-" are allowed, so the name cannot add a folder or an
    // extension to the path built from it. The empty test is needed because all_of is true for an
    // empty range.
    bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '-';
    });
    if (!plain) throw ChartError("chart: " + describe(Value(name)) + " is not a track name");
    const std::string path = pathFor(name);
    // A development build with DROPBOX set plays the chart fetched into the documents
    // folder ("<name>.json") when there is one that passes the checks; else the shipped one.
    if (rt.constant("DROPBOX").truthy()) {
        // Whichever way the fetched chart fails, as missing, not JSON or refused by fromValue,
        // control falls through to the shipped one.
        try {
            const Value fetched = io::load(rt, name + ".json", io::Directory::Documents);
            if (!fetched.isNil()) return fromValue(fetched, name + ".json (fetched)");
            rt.platform().console().print("chart " + name +
                                          ".json (fetched) is not JSON; playing the shipped chart");
        } catch (const io::ResourceError&) {
            // none fetched: the shipped chart
        } catch (const ChartError& e) {
            rt.platform().console().print(std::string(e.what()) + "; playing the shipped chart");
        }
    }
    Value json;
    // A resource error is rethrown as ChartError, so callers deal with one type for an unreadable
    // or a malformed chart.
    try {
        json = io::load(rt, path);
    } catch (const io::ResourceError& e) {
        throw ChartError(std::string("chart ") + e.what());
    }
    if (json.isNil()) throw ChartError("chart " + path + ": the file is not JSON");
    return fromValue(json, path);
}

Chart Chart::fromValue(const Value& json, const std::string& where) {
    auto record = json.table();
    if (!record || record->length() != 0)
        throw ChartError("chart " + where + ": must be an object of section starts, got " + describe(json));
    // Two is the minimum because one section must play and another must mark the loop.
    if (record->fields().size() < 2)
        throw ChartError("chart " + where +
                         ": needs at least two section starts (the last marks the loop), has " +
                         std::to_string(record->fields().size()));
    Chart chart;
    for (const auto& [key, value] : record->fields()) {
        const std::string at = "chart " + where + ", section \"" + key + "\"";
        auto beat = parseKey(key);
        if (!beat) throw ChartError(at + ": a section start must be a decimal number of eighth notes");
        // The limit lies just under 2^53 (about 9.007e15), so the count is exact as a double and
        // fits the long long that startCount casts to.
        if (!std::isfinite(*beat) || *beat * 4 > 9.0e15)
            throw ChartError(at + ": the start lies beyond any beat-clock count");
        // Key "2.25" gives count 9 and passes; "2.1" gives 8.4 and is refused.
        if (*beat * 4 != std::floor(*beat * 4))
            throw ChartError(at + ": the start must fall on a beat-clock count (a multiple of 0.25)");
        auto list = value.table();
        if (!list || !list->fields().empty())
            throw ChartError(at + ": the section must be a list of entries, got " + describe(value));
        ChartSection section;
        section.beat = *beat;
        for (std::size_t i = 0; i < list->length(); ++i)
            section.entries.push_back(parseEntry(list->items()[i], at + ", entry " + std::to_string(i + 1)));
        chart.sections_.push_back(std::move(section));
    }
    // Collected before the sort, so messages follow the record's field order, not the start order.
    // Faults in the last section are listed too, although its entries are never played.
    for (const auto& section : chart.sections_)
        for (const auto& entry : section.entries)
            if (entry.fault) chart.faults_.push_back(*entry.fault);
    // Sorted by number, since as texts "16" would come before "2".
    std::sort(chart.sections_.begin(), chart.sections_.end(),
              [](const ChartSection& a, const ChartSection& b) { return a.beat < b.beat; });
    // Different keys can still mean the same start, such as "4" and "4.0". After the sort such a
    // pair is adjacent.
    for (std::size_t i = 1; i < chart.sections_.size(); ++i)
        if (chart.sections_[i].beat == chart.sections_[i - 1].beat)
            throw ChartError("chart " + where + ": two section starts name the same count " +
                             formatNumber(chart.sections_[i].beat));
    long long previous = 3;  // the clock's first count is 4
    for (std::size_t i = 0; i < chart.sections_.size(); ++i) {
        const auto& s = chart.sections_[i];
        const std::string at = "chart " + where + ", section " + formatNumber(s.beat);
        bool last = i + 1 == chart.sections_.size();
        // Must come before the switchCount call below, which reads the first entry of every
        // section but the last.
        if (!last && s.entries.empty()) throw ChartError(at + ": needs at least one entry");
        // The first section has no switch to check: it is made active directly, not by reaching a
        // count.
        if (i == 0) continue;
        // Positions count from 1, so index i is position i + 1. A second section at key 2 that
        // opens with a whole note gives 8 - 32 = -24 and is refused.
        long long count = chart.switchCount(i + 1);
        if (count <= previous)
            throw ChartError(at + ": the ring would switch to it at count " + std::to_string(count) +
                             (i == 1 ? ", before the first count the clock delivers (4)"
                                     : ", not after the switch to the section before it (" +
                                           std::to_string(previous) + ")") +
                             ", so it would never be reached");
        previous = count;
    }
    return chart;
}

// Position 1 is refused because no count leads to it. Key 16 starts at count 64: as a section
// opening with a quarter it switches at 64 - 8 = 56, but as the last key it switches at 64 itself.
long long Chart::switchCount(std::size_t position) const {
    if (position < 2 || position > sections_.size())
        throw ChartError("chart: no section switch at position " + std::to_string(position));
    const auto& s = sections_[position - 1];
    if (position == sections_.size()) return s.startCount();
    return s.startCount() - leadIn(s.entries.front().beatLength);
}

}  // namespace kovira::scene::game
