/*
 * Turns events and platform calls into one-line JSON texts and appends them to a file. The two
 * line builders touch no file; the TraceFile methods add the newline and quietly do nothing unless
 * open has succeeded. The ordered JSON type keeps keys in the order they are set.
 */
#include "app/Trace.hpp"

#include <nlohmann/json.hpp>

#include "value/Json.hpp"

namespace kovira::app {

namespace {

bool isScalar(const Value& v) { return v.isBool() || v.isNumber() || v.isText(); }

}  // namespace

std::string traceLine(const Table& event, std::uint64_t frame, double timeMs) {
    nlohmann::ordered_json line;
    line["frame"] = frame;
    Value time = event.get("time");
    // An event with time 250 sent when the clock reads 900 is written as 250; one with no numeric
    // time gets 900.
    line["time"] = time.isNumber() ? toJson(time) : toJson(Value(timeMs));
    for (const char* key : {"name", "phase"}) {
        Value v = event.get(key);
        if (isScalar(v)) line[key] = toJson(v);
    }
    for (const auto& [key, value] : event.fields()) {
        // The leading keys are passed over, so an event field called "frame" cannot replace the
        // frame count given by the caller.
        if (key == "frame" || key == "time" || key == "name" || key == "phase" || !isScalar(value)) continue;
        line[key] = toJson(value);
    }
    // Texts from the game may hold bytes that are not UTF-8; they are replaced rather
    // than ending the run.
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string callTraceLine(const std::string& service, const std::string& operation, const Table& args,
                          std::uint64_t frame, double timeMs) {
    nlohmann::ordered_json line;
    line["frame"] = frame;
    line["time"] = timeMs;
    line["name"] = "platform";
    line["service"] = service;
    line["operation"] = operation;
    nlohmann::ordered_json nested = nlohmann::ordered_json::object();
    for (const auto& [key, value] : args.fields()) {
        // Nested tables are kept here, unlike in traceLine, because arguments may be structured.
        if (value.isFunction() || value.isObject()) continue;
        nested[key] = toJson(value);
    }
    line["args"] = std::move(nested);
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool TraceFile::open(const std::filesystem::path& file) {
    // Binary mode keeps the line ends as a bare newline on platforms that would translate them.
    out_.open(file, std::ios::binary | std::ios::trunc);
    return out_.is_open();
}

void TraceFile::write(const Table& event, std::uint64_t frame, double timeMs) {
    if (!out_.is_open()) return;
    out_ << traceLine(event, frame, timeMs) << '\n';
}

void TraceFile::writeCall(const std::string& service, const std::string& operation, const Table& args,
                          std::uint64_t frame, double timeMs) {
    if (!out_.is_open()) return;
    out_ << callTraceLine(service, operation, args, frame, timeMs) << '\n';
}

void TraceFile::flush() {
    if (out_.is_open()) out_.flush();
}

}  // namespace kovira::app
