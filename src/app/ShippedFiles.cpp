/*
 * Runs four checks in a row over the game's resource files and turns what they find wrong into a
 * ShippedFileError that starts with the file's name. The track list comes first because its names
 * decide which chart files are read next; leaderboards, translations and sprite sheets follow
 * independently. The checks read through the runtime's resource loader and the display system. The
 * sheet check also opens each sheet in the atlas, so it has a lasting effect besides its verdict.
 */
#include "app/ShippedFiles.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "app/Tables.hpp"
#include "core/Runtime.hpp"
#include "display/Atlas.hpp"
#include "io/Resources.hpp"
#include "platform/display/DisplaySystem.hpp"
#include "scene/game/Chart.hpp"

namespace kovira::app {

namespace {

// Never returns, so callers can go on to use a value right after the test that refuses it.
[[noreturn]] void refuse(const std::string& file, const std::string& what) {
    throw ShippedFileError(file + ": " + what);
}

/// The decoded JSON of a resource; absent file and text that is not JSON fail.
Value decoded(const core::Runtime& rt, const std::string& file) {
    Value v;
    try {
        v = io::load(rt, file);
    } catch (const io::ResourceError& e) {
        throw ShippedFileError(e.what());  // already "<file>: <reason>"
    }
    if (v.isNil()) refuse(file, "not JSON");
    return v;
}

/// A JSON object: a record with no list part (an empty one decodes as either).
TableRef object(const Value& v) {
    // The length counts the list part, so [1, 2] has length 2 and gives null, as does a value that
    // is no table at all.
    auto t = v.table();
    return t && t->length() == 0 ? t : nullptr;
}

// The type is tested before the number is read, and isfinite keeps out infinities and NaN. Zero
// separates the two helpers: a "bpm" of 0 fails, a "delay" of 0 passes.
bool positive(const Value& v) { return v.isNumber() && std::isfinite(v.asNumber()) && v.asNumber() > 0; }
bool notNegative(const Value& v) { return v.isNumber() && std::isfinite(v.asNumber()) && v.asNumber() >= 0; }

// Accepts "track1" but not "Track1", "track 1" or "". The name becomes part of a chart path and,
// at start-up, of the data key "scores.<name>", so separators must stay out. The unsigned char
// parameter matters because islower and isdigit are undefined for negative values.
bool plainName(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(),
                                     [](unsigned char c) { return std::islower(c) || std::isdigit(c); });
}

std::vector<std::string> checkSongs(const core::Runtime& rt) {
    const std::string file = "model/songs.json";
    const auto songs = decoded(rt, file).get("songs").table();
    // The table must be a pure list: one that is empty or also carries named fields is refused.
    if (!songs || songs->length() == 0 || !songs->fields().empty())
        refuse(file, "no list \"songs\" of tracks");
    std::vector<std::string> names;
    // List positions start at 1, so the number in the message is the track's own position, and the
    // loop has to include length() itself.
    for (std::size_t i = 1; i <= songs->length(); ++i) {
        const Value song = songs->at(i);
        const std::string where = "track " + std::to_string(i);
        const Value name = song.get("name");
        if (!object(song) || !name.isText() || !plainName(name.asText()))
            refuse(file, where + " has no \"name\" of lower-case letters and digits");
        // Two tracks with one name would share a chart file and a score entry.
        if (std::find(names.begin(), names.end(), name.asText()) != names.end())
            refuse(file, "the track name \"" + name.asText() + "\" is there twice");
        if (!positive(song.get("bpm"))) refuse(file, "\"" + name.asText() + "\" has no positive \"bpm\"");
        // Both keys are optional; only a value that is present has to be a finite number of 0 or
        // more.
        for (const char* key : {"delay", "skip"})
            if (!song.get(key).isNil() && !notNegative(song.get(key)))
                refuse(file,
                       "\"" + name.asText() + "\" has a \"" + key + "\" that is not a number of 0 or more");
        names.push_back(name.asText());
    }
    return names;
}

void checkCharts(const core::Runtime& rt, const std::vector<std::string>& tracks) {
    for (const auto& track : tracks) {
        const std::string file = scene::game::Chart::pathFor(track);
        const Value json = decoded(rt, file);
        try {
            // The chart built here is discarded; the call is made for the ChartError it throws on
            // bad content.
            scene::game::Chart::fromValue(json, file);
        } catch (const scene::game::ChartError& e) {
            std::string what = e.what();
            // The chart reader says "chart <file>: …".
            const std::string prefix = "chart " + file + ": ";
            // Cuts the reader's prefix so that the file is not named twice: "chart F: no notes"
            // becomes "no notes", and refuse puts "F: " in front. Searching with rfind from
            // position 0 matches only at the very start; other messages pass unchanged.
            refuse(file, what.rfind(prefix, 0) == 0 ? what.substr(prefix.size()) : what);
        }
    }
}

void checkLeaderboards(const core::Runtime& rt) {
    const std::string file = "model/leaderboards.json";
    const auto model = object(decoded(rt, file));
    if (!model) refuse(file, "not a JSON object");
    // All three sections are required whatever the device, each with both records. A record may be
    // empty, but an entry in it needs non-empty text.
    for (const char* provider : {"gamecenter", "google", "local"}) {
        const auto section = object(model->get(provider));
        if (!section) refuse(file, std::string("no section \"") + provider + "\"");
        for (const char* map : {"leaderboards", "achievements"}) {
            const auto names = object(section->get(map));
            if (!names) refuse(file, std::string("\"") + provider + "\" has no record \"" + map + "\"");
            for (const auto& [name, id] : names->fields())
                if (!id.isText() || id.asText().empty())
                    refuse(file, std::string("\"") + provider + "\" " + map + ": \"" + name +
                                     "\" has no identifier");
        }
    }
}

void checkTranslations(const core::Runtime& rt) {
    const std::string file = "model/translations.json";
    const auto model = object(decoded(rt, file));
    if (!model) refuse(file, "not a JSON object");
    std::vector<std::string> codes;
    // The required languages come from the game's own table, so adding a language there makes
    // every translation entry need a text for it. Rows without a text "code" are ignored.
    if (auto languages = makeLanguages())
        for (const auto& row : languages->items())
            if (row.get("code").isText()) codes.push_back(row.get("code").asText());
    for (const auto& [key, entry] : model->fields()) {
        const auto texts = object(entry);
        if (!texts) refuse(file, "\"" + key + "\" is not a record of texts by language");
        for (const auto& code : codes)
            if (!texts->get(code).isText()) refuse(file, "\"" + key + "\" has no text for \"" + code + "\"");
    }
}

void checkSheets(core::Runtime& rt) {
    // Without an Atlas module the plain sheet name is used, and the frame list and image are still
    // checked; only the opening is skipped.
    auto atlas = rt.module<display::Atlas>("Atlas");
    auto& display = platform::DisplaySystem::of(rt.platform());
    for (const char* sheet : kShippedSheets) {
        const std::string full = atlas ? atlas->fullPath(sheet) : sheet;
        const std::string data = full + ".json", image = full + ".png";
        const auto frames = decoded(rt, data).get("frames").table();
        if (!frames) refuse(data, "no frame list \"frames\"");
        if (frames->length() == 0) refuse(data, "the frame list is empty");
        // Decoding the frame list says nothing about the picture, so the image is loaded too and
        // blamed under its own name.
        if (!display.loadImage(io::resolve(rt, image).string())) refuse(image, "missing or not an image");
        if (!atlas) continue;
        try {
            atlas->open(sheet);  // kept: the scenes open the same sheet
        } catch (const std::exception& e) {
            refuse(data, e.what());
        }
    }
    // These names already carry their extension and have no screen variant, so they are resolved
    // as they stand.
    for (const char* image : kShippedImages)
        if (!display.loadImage(io::resolve(rt, image).string())) refuse(image, "missing or not an image");
}

}  // namespace

void checkShippedFiles(core::Runtime& rt) {
    // The inner call finishes first, so a bad track list is reported before any chart is read.
    checkCharts(rt, checkSongs(rt));
    checkLeaderboards(rt);
    checkTranslations(rt);
    checkSheets(rt);
}

}  // namespace kovira::app
