#pragma once
// The runner's --trace: every event the dispatcher sends, one JSON object per line.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "value/Value.hpp"

namespace kovira::app {

/// One trace line (without the newline) for an event record sent at `frame` (counting
/// from 0) and `timeMs` on the platform clock: "frame", "time", "name", "phase", then the
/// record's other fields in key order. Only booleans, numbers and texts are written;
/// tables, functions and objects are left out. The record's own `time`, when it is a
/// number, is the event's time and is written instead of the clock's.
std::string traceLine(const Table& event, std::uint64_t frame, double timeMs);

/// One trace line for a call that reached a platform bridge: "frame", "time", "name"
/// "platform", "service", "operation", then "args", the call's arguments as a nested
/// object (functions and objects left out).
std::string callTraceLine(const std::string& service, const std::string& operation, const Table& args,
                          std::uint64_t frame, double timeMs);

/// The trace file; lines are buffered and written out by flush() and on destruction.
class TraceFile {
  public:
    /// Opens (replacing) the file; false when it cannot be written.
    bool open(const std::filesystem::path& file);
    void write(const Table& event, std::uint64_t frame, double timeMs);
    void writeCall(const std::string& service, const std::string& operation, const Table& args,
                   std::uint64_t frame, double timeMs);
    void flush();
    bool isOpen() const { return out_.is_open(); }

  private:
    std::ofstream out_;
};

}  // namespace kovira::app
