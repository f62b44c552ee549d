#pragma once
// The data store: every value the game shares across scenes, under dotted keys
// ("scores.density"). Registered top-level keys persist in one JSON file in the
// documents directory; all others live for the run only. Changes are announced
// with DATA.set; loading, saving and resetting with DATA.load, DATA.save, DATA.reset.
//
// The file is never left half-written: a save writes a temporary file of this process's
// own ("<name>.<pid>.tmp", so two copies of the game on one folder never write the same
// one), flushes it to the disk, renames it over the old file and flushes the folder, so
// a power cut after a save keeps it. A file that does not decode (nested deeper than
// the JSON reader allows included) is kept aside as "<name>.unreadable-<n>" and the
// game goes on from the defaults. So is a file in which a registered key holds a value
// of another kind than its default (a number where a record belongs): that key gets its
// default back, the others keep their stored values.

#include <filesystem>
#include <optional>
#include <string>

#include "value/Value.hpp"

namespace kovira::core {

class Runtime;

/// Thrown when a write goes below a plain value ("Attempt to add entry …").
class DataError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Data : public Object {
  public:
    /// Sets the built-in values: `volume` 1, `sfx` and `music` true.
    explicit Data(Runtime& rt);
    std::string typeName() const override { return "Data"; }
    /// Field access on the store as an object is the store's own, by dotted key.
    Value get(const std::string& key) const override { return get(Value(key)); }
    void set(const std::string& key, Value v) override { set(Value(key), v); }
    Value get(const char* key) const { return get(Value(key)); }
    void set(const char* key, const Value& v) { set(Value(key), v); }

    /// A value by dotted key. One segment gives the value as stored; deeper keys walk
    /// records by text keys and convert: numbers and numeric texts give numbers,
    /// "true"/"false" give booleans, anything else is given as stored (lists and
    /// records are the stored objects).
    Value get(const Value& key) const;
    /// Stores a value (absent key or value: nothing happens) and sends DATA.set.
    /// Number segments address list positions ("songs.3").
    void set(const Value& key, const Value& value);
    /// Adds `amount` to a top-level number (the whole key, not split); no event.
    void increment(const Value& key, const Value& amount = 1);
    /// Gives each listed top-level key the value, run-only, without events.
    void registerBulk(const TableRef& keys, const Value& value);
    /// Registers the global record `Defaults`: each key persisted, then set.
    void defaults();
    /// Writes `record` (default: the persisted record) as JSON to the named file in
    /// the documents directory and sends DATA.save. A file that cannot be written is
    /// reported on the console and gives false, without DATA.save.
    bool save(const TableRef& record = nullptr, const std::string& fileName = kFileName);
    /// Reads the named file (default "nuvaData", created from the persisted record on
    /// a first run). For the default file every stored key becomes persisted and is
    /// set; DATA.load follows. Gives the decoded record (nil when a named file is
    /// missing, reported on the console).
    Value load(const std::optional<std::string>& fileName = std::nullopt);
    /// Sends DATA.reset, writes `Defaults` to the default file and loads it.
    void reset();

    /// Whether the latest save of the data file failed (a full or read-only folder): the
    /// game-over screen and the exit tell the player, since the values in memory are
    /// gone at the next start.
    bool saveFailed() const { return saveFailed_; }

    /// Whether a top-level key is written to the file.
    bool isPersisted(const std::string& key) const { return persisted_->has(key); }
    /// The persisted record (the file's content).
    const TableRef& persisted() const { return persisted_; }
    /// The whole value tree.
    const TableRef& tree() const { return tree_; }
    /// Where a data file of this name lives.
    std::filesystem::path filePath(const std::string& fileName = kFileName) const;
    /// The temporary file a save of this process writes before its rename.
    std::filesystem::path tempPath(const std::string& fileName = kFileName) const;

    static constexpr const char* kFileName = "nuvaData";
    /// The longest best time the file may hold, hundredths of a second (27 hours).
    static constexpr double kLongestBest = 1e7;

  private:
    void announce(const Value& key, const Value& value);
    bool moveAside(const std::filesystem::path& file, const std::string& why,
                   const std::string& then = "started from the defaults");
    /// Drops every best under `scores` that is not a time (a finite number of hundredths
    /// from 0 to kLongestBest); true when one was dropped.
    bool dropBadBests(Table& decoded);
    /// Gives registered keys whose stored value is of another kind than their default
    /// the default back; true when one was replaced.
    bool restoreMisshapenKeys(Table& decoded);

    Runtime& rt_;
    TableRef tree_;
    TableRef persisted_;
    /// Each registered default as it was registered (own copies), by key.
    TableRef registered_;
    bool saveFailed_ = false;
};

}  // namespace kovira::core
