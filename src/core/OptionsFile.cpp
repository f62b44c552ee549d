/*
 * Loads the player's options and saves them again on each change. Loading fills the store before
 * the saving listener is added, so start-up does not trigger a save through it. Each field is read
 * by itself: a bad one is named in the warning while the others still count. A damaged file leads
 * to a new one written from the usable values.
 */
#include "core/OptionsFile.hpp"

#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "core/Runtime.hpp"
#include "platform/Files.hpp"
#include "value/Json.hpp"

namespace kovira::core {

namespace {

constexpr const char* kFileName = "options.json";

TableRef toRecord(const Options& o) {
    auto t = Table::record({{"colourBlindAid", o.colourBlindAid},
                            {"musicVolume", o.musicVolume},
                            {"effectsVolume", o.effectsVolume},
                            {"screenShake", o.screenShake}});
    // An offset the player has not set is left out instead of written as a number, so reading the
    // file back gives empty again.
    if (o.audioOffsetMs) t->set("audioOffsetMs", *o.audioOffsetMs);
    return t;
}

/// Reads one field into `out`; false when the file holds something else there.
bool readFlag(const Table& t, const char* key, bool& out) {
    const Value v = t.get(key);
    // A missing key leaves the default in `out` and counts as good, so a file with fewer fields is
    // not treated as damaged.
    if (v.isNil()) return true;
    if (!v.isBool()) return false;
    out = v.asBool();
    return true;
}

bool readNumber(const Table& t, const char* key, double lo, double hi, double& out) {
    const Value v = t.get(key);
    if (v.isNil()) return true;
    // Out-of-range numbers are refused, not clamped: a musicVolume of 1.2 leaves the default and
    // marks the file as faulty. NaN needs its own test because it passes both comparisons.
    if (!v.isNumber() || !std::isfinite(v.asNumber()) || v.asNumber() < lo || v.asNumber() > hi) return false;
    out = v.asNumber();
    return true;
}

}  // namespace

std::filesystem::path optionsFilePath(const Runtime& rt) { return rt.paths().documents / kFileName; }

bool writeOptionsFile(Runtime& rt, const Options& options) {
    const auto target = optionsFilePath(rt);
    // The process id in the name keeps two running games from writing to the same temporary file.
    const auto temp =
        rt.paths().documents / (std::string(kFileName) + "." + std::to_string(::getpid()) + ".tmp");
    if (const std::string failed = platform::replaceFile(target, temp, writeJson(Value(toRecord(options))));
        !failed.empty()) {
        rt.warn("Options: " + failed);
        return false;
    }
    return true;
}

Options readOptionsFile(Runtime& rt) {
    const auto path = optionsFilePath(rt);
    if (const auto removed = platform::removeStaleTemps(path.parent_path(), kFileName); !removed.empty())
        rt.print("Options: removed " + std::to_string(removed.size()) +
                 " temporary file(s) left by saves that never finished");

    Options o;
    std::error_code ec;
    // No file is the normal first start: defaults, with no warning and nothing written.
    if (!std::filesystem::exists(path, ec)) return o;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        rt.warn("Options: could not read " + path.string() + "; using the default options");
        return o;
    }
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    Value decoded;
    try {
        decoded = parseJson(text.str());
    } catch (const JsonError&) {
        // Text that is not JSON becomes nil and so fails the table test below, sharing one path
        // with a file of the wrong shape.
        decoded = Value();
    }

    std::string fault;
    // A table with list items is no options record; an empty table passes and gives the defaults.
    if (!decoded.isTable() || !decoded.asTable()->items().empty()) {
        fault = "does not hold an options record";
    } else {
        const Table& t = *decoded.asTable();
        std::string bad;
        auto note = [&bad](bool ok, const char* key) {
            if (!ok) bad += std::string(bad.empty() ? "" : ", ") + key;
        };
        note(readFlag(t, "colourBlindAid", o.colourBlindAid), "colourBlindAid");
        note(readFlag(t, "screenShake", o.screenShake), "screenShake");
        note(readNumber(t, "musicVolume", 0, 1, o.musicVolume), "musicVolume");
        note(readNumber(t, "effectsVolume", 0, 1, o.effectsVolume), "effectsVolume");
        double offset = 0;
        // readNumber also returns true for a missing key, so presence is asked separately;
        // otherwise a file without an offset would set the player's offset to 0.
        const bool hasOffset = !t.get("audioOffsetMs").isNil();
        const bool offsetOk = readNumber(t, "audioOffsetMs", kAudioOffsetMin, kAudioOffsetMax, offset);
        note(offsetOk, "audioOffsetMs");
        if (hasOffset && offsetOk) o.audioOffsetMs = offset;
        if (!bad.empty()) fault = "holds values of the wrong kind or out of range (" + bad + ")";
    }
    if (fault.empty()) return o;

    if (const auto aside = platform::moveAside(path, path); !aside.empty())
        rt.warn("Options: " + path.string() + " " + fault + "; kept it as " + aside.string() +
                " and carried its good values into a new file");
    else
        rt.warn("Options: " + path.string() + " " + fault + " and could not be moved aside");
    writeOptionsFile(rt, o);
    return o;
}

platform::Scoped keepOptions(Runtime& rt) {
    Options stored = readOptionsFile(rt);
    // Full screen is the window's, not the file's: it stays as the window is.
    stored.fullScreen = rt.options().get().fullScreen;
    rt.options().set(stored);
    // Every change comes here, so a full-screen switch rewrites the file too, with the same
    // content. When a save fails, the options in memory stay as they are.
    return rt.options().listen([&rt](const Options& now, const Options&) { writeOptionsFile(rt, now); });
}

}  // namespace kovira::core
