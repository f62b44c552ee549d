/*
 * Turns a text of JSON lines into a list of timed inputs and hands each one to the platform once
 * its frame or time has come. Loading reads the whole file and passes it to the parser, which
 * checks one line at a time and throws on the first bad one, so a script that exists is fully
 * validated. Feeding relies on that: it dereferences the frame or time without further checks. It
 * is meant to be called once per frame, and a flag per entry keeps an input from being delivered
 * twice.
 */
#include "app/Script.hpp"

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace kovira::app {

namespace {

using nlohmann::json;
using platform::AppEvent;
using platform::TouchPhase;

// Frame times on the headless clock are sums of 1000/60; a time written in whole ms
// must not miss its frame by a rounding error.
constexpr double kTimeSlackMs = 1e-6;

// Being [[noreturn]] lets wholeNumber end without a return value and lets callers use a value
// right after its check.
[[noreturn]] void fail(int line, const std::string& message) {
    throw ScriptError("line " + std::to_string(line) + ": " + message);
}

// The key must be present, because at() throws a JSON exception, not a ScriptError, for a missing
// one; callers test contains() first. The finite check matters for the range tests that follow: a
// NaN would pass them, as both comparisons would be false.
double number(const json& j, const char* key, int line) {
    const json& v = j.at(key);
    if (!v.is_number()) fail(line, std::string("\"") + key + "\" must be a number");
    double d = v.get<double>();
    if (!std::isfinite(d)) fail(line, std::string("\"") + key + "\" must be finite");
    return d;
}

// Accepts whole numbers written as floats too: 120, 120.0 and 1.2e2 all give 120, while 120.5 and
// -1 fail.
std::uint64_t wholeNumber(const json& j, const char* key, int line) {
    const json& v = j.at(key);
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_float()) {
        double d = v.get<double>();
        // The upper bound stays below 2^64 (about 1.845e19), since converting a larger double to
        // uint64_t is undefined.
        if (d >= 0 && d == std::floor(d) && d < 1.8e19) return static_cast<std::uint64_t>(d);
    }
    fail(line, std::string("\"") + key + "\" must be a whole number >= 0");
}

std::string text(const json& j, const char* key, int line) {
    const json& v = j.at(key);
    if (!v.is_string()) fail(line, std::string("\"") + key + "\" must be a text");
    return v.get<std::string>();
}

// The names a game controller's buttons and axes go by.
constexpr const char* kPadButtons[] = {"a",
                                       "b",
                                       "x",
                                       "y",
                                       "back",
                                       "guide",
                                       "start",
                                       "leftstick",
                                       "rightstick",
                                       "leftshoulder",
                                       "rightshoulder",
                                       "dpup",
                                       "dpdown",
                                       "dpleft",
                                       "dpright"};
constexpr const char* kPadSticks[] = {"leftx", "lefty", "rightx", "righty"};
constexpr const char* kPadTriggers[] = {"lefttrigger", "righttrigger"};

// N is deduced from the array, so a name added to a table is found without a count to update.
template <std::size_t N>
bool among(const std::string& name, const char* const (&names)[N]) {
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

// Buttons and connection changes refuse a "value", while sticks and triggers require one within
// their range. Connected and Disconnected leave the name and value of the PadInput at their
// defaults.
platform::PadInput parsePad(const json& j, int line) {
    using Kind = platform::PadInput::Kind;
    const std::string name = text(j, "pad", line);
    platform::PadInput pad;
    if (name == "connected" || name == "disconnected" || among(name, kPadButtons)) {
        if (j.contains("value")) fail(line, "the gamepad's \"" + name + "\" takes no \"value\"");
        pad.kind = name == "connected"      ? Kind::Connected
                   : name == "disconnected" ? Kind::Disconnected
                                            : Kind::Button;
        if (pad.kind == Kind::Button) {
            pad.name = name;
            pad.value = 1;  // pressed, as the window reports a press
        }
        return pad;
    }
    const bool stick = among(name, kPadSticks);
    if (!stick && !among(name, kPadTriggers))
        fail(line, "unknown gamepad input \"" + name +
                       "\" (a button such as \"a\", an axis such as \"leftx\", or connected / disconnected)");
    if (!j.contains("value")) fail(line, "the gamepad's \"" + name + "\" needs a \"value\"");
    const double value = number(j, "value", line);
    // Only the lower bound depends on the kind of axis: -0.5 is accepted for "leftx" but refused
    // for "lefttrigger". Both ends are included.
    if (value < (stick ? -1 : 0) || value > 1)
        fail(line,
             std::string("\"value\" of \"") + name + "\" must be from " + (stick ? "-1" : "0") + " to 1");
    pad.kind = Kind::Axis;
    pad.name = name;
    pad.value = value;
    return pad;
}

// Checks run from the general to the particular: valid JSON, known keys, one due point, one kind
// of input, then that input's own fields. Exactly one of frame and timeMs, and one of app, touch,
// key and pad, is set on return.
ScriptEntry parseLine(const std::string& source, int line) {
    json j;
    try {
        j = json::parse(source);
    } catch (const json::parse_error& e) {
        fail(line, std::string("not JSON (") + e.what() + ")");
    } catch (const json::exception& e) {
        // A number beyond a double (1e999) overflows while it is read.
        fail(line, std::string("a number out of range (") + e.what() + ")");
    }
    if (!j.is_object()) fail(line, "expected a JSON object");
    for (const auto& [key, value] : j.items()) {
        (void)value;
        if (key != "frame" && key != "time" && key != "app" && key != "touch" && key != "key" &&
            key != "pad" && key != "value" && key != "x" && key != "y" && key != "id")
            fail(line, "unknown key \"" + key + "\"");
    }

    ScriptEntry entry;
    entry.line = line;
    bool hasFrame = j.contains("frame"), hasTime = j.contains("time");
    // Equal flags mean both or neither were given, so one comparison refuses both cases.
    if (hasFrame == hasTime) fail(line, "needs exactly one of \"frame\" and \"time\"");
    if (hasFrame) entry.frame = wholeNumber(j, "frame", line);
    if (hasTime) {
        double t = number(j, "time", line);
        if (t < 0) fail(line, "\"time\" must be >= 0");
        entry.timeMs = t;
    }

    bool hasApp = j.contains("app"), hasTouch = j.contains("touch"), hasKey = j.contains("key"),
         hasPad = j.contains("pad");
    if (int(hasApp) + int(hasTouch) + int(hasKey) + int(hasPad) != 1)
        fail(line, "needs exactly one of \"app\", \"touch\", \"key\" and \"pad\"");
    // Pads are left out here because parsePad decides for itself which of its inputs take a
    // "value".
    if (!hasPad && j.contains("value")) fail(line, "\"value\" belongs to a gamepad's stick or trigger");
    if (hasPad) {
        if (j.contains("x") || j.contains("y") || j.contains("id"))
            fail(line, "\"x\", \"y\" and \"id\" belong to touches");
        entry.pad = parsePad(j, line);
        return entry;
    }
    if (hasKey) {
        if (j.contains("x") || j.contains("y") || j.contains("id"))
            fail(line, "\"x\", \"y\" and \"id\" belong to touches");
        std::string name = text(j, "key", line);
        if (name.empty()) fail(line, "\"key\" needs a key name");
        entry.key = name;
        return entry;
    }
    if (hasApp) {
        if (j.contains("x") || j.contains("y") || j.contains("id"))
            fail(line, "\"x\", \"y\" and \"id\" belong to touches");
        std::string name = text(j, "app", line);
        if (name == "suspend")
            entry.app = AppEvent::Suspend;
        else if (name == "resume")
            entry.app = AppEvent::Resume;
        else if (name == "exit")
            entry.app = AppEvent::Exit;
        else
            fail(line, "unknown application event \"" + name + "\" (suspend, resume or exit)");
        return entry;
    }

    std::string phase = text(j, "touch", line);
    platform::TouchInput t;
    if (phase == "began")
        t.phase = TouchPhase::Began;
    else if (phase == "moved")
        t.phase = TouchPhase::Moved;
    else if (phase == "ended")
        t.phase = TouchPhase::Ended;
    else if (phase == "cancelled")
        t.phase = TouchPhase::Cancelled;
    else
        fail(line, "unknown touch phase \"" + phase + "\" (began, moved, ended or cancelled)");
    if (!j.contains("x") || !j.contains("y")) fail(line, "a touch needs \"x\" and \"y\"");
    t.x = number(j, "x", line);
    t.y = number(j, "y", line);
    t.id = j.contains("id") ? wholeNumber(j, "id", line) : 1;
    entry.touch = t;
    return entry;
}

}  // namespace

Script Script::parse(std::string_view text) {
    Script script;
    std::istringstream in{std::string(text)};
    std::string source;
    int line = 0;
    while (std::getline(in, source)) {
        // Skipped lines are counted too, so the number in an error matches the file as an editor
        // shows it.
        ++line;
        auto first = source.find_first_not_of(" \t\r");
        if (first == std::string::npos || source[first] == '#') continue;
        script.entries_.push_back(parseLine(source, line));
    }
    // done_ runs parallel to entries_ by index, so it is sized only once all entries are in.
    script.done_.assign(script.entries_.size(), false);
    return script;
}

Script Script::load(const std::filesystem::path& file) {
    std::error_code ec;
    // A directory opens like a file here, then reads as empty.
    if (std::filesystem::is_directory(file, ec))
        throw ScriptError("cannot read " + file.string() + ": a directory");
    std::ifstream in(file, std::ios::binary);
    if (!in) throw ScriptError("cannot read " + file.string());
    std::ostringstream text;
    text << in.rdbuf();
    // Only the input stream is tested. An empty file sets the fail bit on the output stream when
    // nothing is inserted, yet it is a valid script with no entries.
    if (in.bad()) throw ScriptError("cannot read " + file.string());
    try {
        return parse(text.str());
    } catch (const ScriptError& e) {
        throw ScriptError(file.string() + ": " + e.what());
    }
}

// Entries need not be sorted by time, so the whole list is scanned on each call until everything
// is delivered. Frame and time are read once, so all entries are judged against the same moment.
void Script::feed(platform::Platform& p) {
    if (finished()) return;
    std::uint64_t frame = p.frame();
    double now = p.now();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (done_[i]) continue;
        const ScriptEntry& e = entries_[i];
        // "Reached" rather than "equal", so an entry whose frame has already passed is still
        // delivered at the next call. With the slack, "time": 50 is due even if three frames of
        // 1000/60 add up to slightly less than 50.
        bool due = e.frame ? *e.frame <= frame : *e.timeMs <= now + kTimeSlackMs;
        if (!due) continue;
        // Marked before delivery, so an exception from the platform does not cause the same entry
        // to be sent again on a later call.
        done_[i] = true;
        ++delivered_;
        if (e.app) p.deliverAppEvent(*e.app);
        if (e.touch) p.deliverTouch(*e.touch);
        if (e.key) p.deliverKey(*e.key);
        if (e.pad) p.deliverPad(*e.pad);
    }
}

}  // namespace kovira::app
