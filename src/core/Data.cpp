/*
 * Keeps the game's values in one tree and mirrors the persisted top-level keys in a second record,
 * which is what a save writes as JSON. `set` walks or builds the levels of a dotted key, updates
 * the mirror and announces the change. `defaults` should run before the first `load`, since it
 * fills the mirror that a first start writes out and the registered copies that stored values are
 * checked against. `load` repairs what it decoded before any of it reaches the tree, and `reset`
 * is a save of the defaults followed by a load.
 */
#include "core/Data.hpp"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/Runtime.hpp"
#include "core/StdExtensions.hpp"
#include "events/Dispatcher.hpp"
#include "events/Events.hpp"
#include "platform/Files.hpp"
#include "value/Json.hpp"

namespace kovira::core {

namespace {

// A text that reads as a number, as the store understands numbers (finite only).
std::optional<double> numericText(const std::string& s) {
    if (s.empty()) return std::nullopt;
    const char* begin = s.c_str();
    char* end = nullptr;
    errno = 0;
    double d = std::strtod(begin, &end);
    while (end && *end == ' ') ++end;
    // The whole text must be consumed, apart from trailing blanks: "12 " gives 12, while "12a" and
    // a text without digits give nothing. ERANGE turns away numbers too large for a double, such
    // as "1e999".
    if (end == begin || *end != '\0' || errno == ERANGE || !std::isfinite(d)) return std::nullopt;
    return d;
}

// A segment that addresses a list position: a whole number from 1.
std::optional<std::size_t> listPosition(const std::string& segment) {
    auto n = numericText(segment);
    // "3" gives position 3, while "0", "2.5" and "density" give nothing and are then used as text
    // keys. The upper bound keeps the cast below within range.
    if (!n || *n < 1 || *n != std::floor(*n) || *n > 1e9) return std::nullopt;
    return static_cast<std::size_t>(*n);
}

Value booleanText(const Value& v) {
    if (v == Value("true")) return true;
    if (v == Value("false")) return false;
    return v;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// A step of a dotted key inside one level of the tree.
Value readLevel(const Table& level, const std::string& segment) { return level.get(segment); }

// Used with writeSegment by `set`, so that both resolve a numeric segment to the same list
// position; `get` goes through readLevel instead.
Value readSegment(const Table& level, const std::string& segment) {
    if (auto pos = listPosition(segment)) return level.at(*pos);
    return level.get(segment);
}

void writeSegment(Table& level, const std::string& segment, const Value& v) {
    if (auto pos = listPosition(segment)) {
        level.setAt(*pos, v);
    } else {
        level.set(segment, v);
    }
}

// The kind of a stored value as the file's shape rules see it. An empty table is both
// a record and a list (the store writes an empty record as []).
enum class Kind { Boolean, Number, Text, Record, List, EmptyTable, Other };

Kind kindOf(const Value& v) {
    switch (v.type()) {
        case Value::Type::Boolean:
            return Kind::Boolean;
        case Value::Type::Number:
            return Kind::Number;
        case Value::Type::Text:
            return Kind::Text;
        case Value::Type::Table: {
            const auto& t = *v.asTable();
            if (t.empty()) return Kind::EmptyTable;
            // A table with both named fields and list entries counts as a record.
            return t.fields().empty() ? Kind::List : Kind::Record;
        }
        default:
            return Kind::Other;
    }
}

const char* kindName(Kind k) {
    switch (k) {
        case Kind::Boolean:
            return "a boolean";
        case Kind::Number:
            return "a number";
        case Kind::Text:
            return "a text";
        case Kind::Record:
            return "a record";
        case Kind::List:
            return "a list";
        case Kind::EmptyTable:
            return "a record or list";
        case Kind::Other:
            return "nothing storable";
    }
    return "?";
}

// An empty table matches a record as well as a list, so a stored [] passes where the default is a
// filled record. A number against a record fails, and plain values must be of exactly the same
// kind.
bool sameShape(const Value& stored, const Value& fallback) {
    const Kind s = kindOf(stored), d = kindOf(fallback);
    const bool sTable = s == Kind::Record || s == Kind::List || s == Kind::EmptyTable;
    const bool dTable = d == Kind::Record || d == Kind::List || d == Kind::EmptyTable;
    if (sTable || dTable)
        return sTable && dTable && (s == d || s == Kind::EmptyTable || d == Kind::EmptyTable);
    return s == d;
}

}  // namespace

Data::Data(Runtime& rt)
    : rt_(rt), tree_(Table::make()), persisted_(Table::make()), registered_(Table::make()) {
    // These go into the tree only, so they are not written to the file unless `defaults` or `load`
    // makes their keys persisted.
    tree_->set("volume", 1);
    tree_->set("sfx", true);
    tree_->set("music", true);
}

std::filesystem::path Data::filePath(const std::string& fileName) const {
    return rt_.paths().documents / fileName;
}

std::filesystem::path Data::tempPath(const std::string& fileName) const {
    return rt_.paths().documents / (fileName + "." + std::to_string(::getpid()) + ".tmp");
}

Value Data::get(const Value& key) const {
    // A key that is not a text is never split; its text form is looked up whole at the top level.
    if (!key.isText()) return key.isNil() ? Value() : tree_->get(key.toString());
    const auto segments = split(key.asText(), '.');
    if (segments.empty()) return {};
    // A top-level value is returned before the conversion below: a stored text "5" comes back as
    // text under "a" but as the number 5 under "a.b".
    if (segments.size() == 1) return tree_->get(segments[0]);
    Value cur = Value(tree_);
    for (const auto& segment : segments) {
        auto level = cur.table();
        if (!level) return {};
        cur = readLevel(*level, segment);
        if (cur.isNil()) return {};
    }
    if (cur.isText()) {
        if (auto n = numericText(cur.asText())) return *n;
        return booleanText(cur);
    }
    return cur;
}

void Data::set(const Value& key, const Value& value) {
    if (key.isNil() || value.isNil()) return;
    if (!key.isText()) {
        const std::string top = key.toString();
        // Only this branch converts "true" and "false" on the way in; under a text key the value
        // is stored as given and converted, if at all, by `get`.
        tree_->set(top, booleanText(value));
        if (isPersisted(top)) persisted_->set(top, tree_->get(top));
        announce(key, tree_->get(top));
        return;
    }
    const auto segments = split(key.asText(), '.');
    if (segments.empty()) return;
    // The raw pointer stays valid because each level is held by the one above it, starting from
    // the tree. Writes reach the tree only because a Value shares its table instead of copying it.
    Table* level = tree_.get();
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
        Value next = readSegment(*level, segments[i]);
        // Missing levels are created on the way down, so setting "a.b.c" in an empty tree makes
        // "a" and "b" first.
        if (next.isNil()) {
            next = Value(Table::make());
            writeSegment(*level, segments[i], next);
        } else if (!next.isTable()) {
            // A plain value in the path, false included, is not overwritten. Nothing has changed
            // when this throws, since everything below a newly created level is also new and
            // cannot hold a plain value.
            throw DataError("Attempt to add entry " + quoted(segments[i + 1]) + " to " + next.typeName() +
                            " " + quoted(segments[i]));
        }
        level = next.asTable().get();
    }
    writeSegment(*level, segments.back(), value);
    const std::string& top = segments.front();
    // The mirror takes the whole top-level value even when the write was deeper: setting
    // "scores.density" refreshes "scores".
    if (isPersisted(top)) persisted_->set(top, tree_->get(top));
    announce(key, value);
}

void Data::announce(const Value& key, const Value& value) {
    auto event = events::phase(rt_, "DATA", "set");
    // Listeners get the key as the caller gave it, with all its segments, not just the top-level
    // name.
    event->set("variable", key);
    event->set("value", value);
    rt_.module<events::Dispatcher>("Dispatcher")->send(event);
}

void Data::increment(const Value& key, const Value& amount) {
    if (key.isNil() || !amount.isNumber()) return;
    const std::string top = key.toString();
    Value old = tree_->get(top);
    // A missing or non-numeric old value counts as zero: 4 plus 2 gives 6, and nothing plus 2
    // gives 2.
    tree_->set(top, old.isNumber() ? old.asNumber() + amount.asNumber() : amount.asNumber());
    Value stored = persisted_->get(top);
    if (!stored.isNil() && !(stored.isBool() && !stored.asBool())) persisted_->set(top, tree_->get(top));
}

void Data::registerBulk(const TableRef& keys, const Value& value) {
    if (!keys) return;
    // Only the list entries of `keys` are read; its named fields are ignored.
    for (const auto& k : keys->items())
        if (!k.isNil()) tree_->set(k.toString(), booleanText(value));
}

void Data::defaults() {
    auto defaults = rt_.globals()->get("Defaults").table();
    if (!defaults) return;
    for (const auto& [key, value] : defaults->fields()) {
        // The store works on its own copy so that the game's changes below a default
        // (seeding scores, say) never alter the Defaults record a reset writes back.
        Value own = value.isTable() ? Value(value.asTable()->deepCopy()) : value;
        // A second copy, separate from `own`, because the mirror and the tree both receive `own`
        // and later writes change it. This one stays as registered for restoreMisshapenKeys.
        registered_->set(key, value.isTable() ? Value(value.asTable()->deepCopy()) : value);
        // Making the key persisted first lets the `set` that follows recognise it and keep the
        // mirror in step.
        persisted_->set(key, own);
        set(key, own);
    }
}

bool Data::save(const TableRef& record, const std::string& fileName) {
    const TableRef& content = record ? record : persisted_;
    const auto target = filePath(fileName);
    const bool isDefault = fileName == kFileName;
    std::string text;
    try {
        // The text is complete before the disk is touched, so a record that cannot be encoded
        // leaves the old file as it was.
        text = writeJson(Value(content));
    } catch (const JsonError& e) {
        rt_.warn("Data: could not write " + target.string() + ": " + e.what());
        if (isDefault) saveFailed_ = true;
        return false;
    }
    // replaceFile reports failure through a non-empty message. Only the default file changes
    // `saveFailed_`, and its next successful save clears the flag.
    if (const std::string failed = platform::replaceFile(target, tempPath(fileName), text); !failed.empty()) {
        rt_.warn("Data: " + failed);
        if (isDefault) saveFailed_ = true;
        return false;
    }
    if (isDefault) saveFailed_ = false;
    rt_.module<events::Dispatcher>("Dispatcher")->send(events::phase(rt_, "DATA", "save"));
    return true;
}

bool Data::moveAside(const std::filesystem::path& file, const std::string& why, const std::string& then) {
    if (const auto aside = platform::moveAside(file, file); !aside.empty()) {
        rt_.warn("Data: " + file.string() + " " + why + "; kept it as " + aside.string() + " and " + then);
        return true;
    }
    rt_.warn("Data: " + file.string() + " " + why +
             " and could not be moved aside; starting from the defaults");
    return false;
}

Value Data::load(const std::optional<std::string>& fileName) {
    // The default file is recognised by the absent name, so passing "nuvaData" explicitly only
    // decodes it, without repairing it or setting its keys.
    const bool isDefault = !fileName.has_value();
    const auto path = filePath(fileName.value_or(kFileName));
    std::error_code ec;
    bool created = true;
    if (!std::filesystem::exists(path, ec)) {
        if (!isDefault) {
            rt_.print("Data: no data file " + path.string());
            return {};
        }
        // The new file is read back below like any other; `created` becomes false only when this
        // save failed.
        created = save();
    }

    if (isDefault)
        if (const auto removed = platform::removeStaleTemps(path.parent_path(), kFileName); !removed.empty())
            rt_.print("Data: removed " + std::to_string(removed.size()) +
                      " temporary file(s) left by saves that never finished");

    Value decoded;
    std::ifstream in(path, std::ios::binary);
    if (!created) {
        // A first start on a folder that cannot be written (save has said why).
        rt_.warn("Data: could not write " + path.string() + "; starting from the defaults");
        // A copy is needed because the loop near the end writes into the persisted record while it
        // walks the decoded one.
        decoded = Value(persisted_->shallowCopy());
    } else if (in) {
        std::stringstream text;
        text << in.rdbuf();
        in.close();
        try {
            decoded = parseJson(text.str());
        } catch (const JsonError&) {
            // Nil fails the table check below, so broken JSON and JSON of the wrong shape take the
            // same path.
            decoded = Value();
        }
        // The file holds one record; an empty list is how an empty record may be written.
        if (!decoded.isTable() || !decoded.asTable()->items().empty()) {
            if (!isDefault) {
                rt_.warn("Data: " + path.string() + " does not hold a data record");
                return {};
            }
            // The unreadable file must be moved before the save, which would otherwise replace it
            // and lose its content.
            moveAside(path, "does not decode");
            decoded = Value(persisted_->shallowCopy());
            save();
        }
    } else {
        rt_.warn("Data: could not read " + path.string() + "; starting from the defaults");
        decoded = Value(persisted_->shallowCopy());
    }

    // Shapes are restored first, so a "scores" that is not a table already has its default back
    // when the best times are checked. Each result has its own variable so that a repair by the
    // first does not skip the second.
    const bool misshapen = isDefault && restoreMisshapenKeys(*decoded.asTable());
    const bool badBests = isDefault && dropBadBests(*decoded.asTable());
    if (misshapen || badBests) {
        moveAside(path, misshapen ? "holds values of the wrong kind" : "holds best times that are not times",
                  "carried its good values into a new file");
        // The file in place is the corrected record (the defaults' values for the keys
        // that were replaced), so the next start does not meet the same fault.
        save(decoded.asTable());
    }

    if (isDefault) {
        for (const auto& [key, value] : decoded.asTable()->fields()) {
            // Each stored key becomes persisted here, even one without a registered default.
            // Persisted keys missing from the file keep the value they had.
            persisted_->set(key, value);
            set(key, value);
        }
    }
    rt_.module<events::Dispatcher>("Dispatcher")->send(events::phase(rt_, "DATA", "load"));
    return decoded;
}

bool Data::dropBadBests(Table& decoded) {
    auto scores = decoded.get("scores").table();
    if (!scores) return false;
    std::vector<std::string> bad;
    for (const auto& [track, value] : scores->fields()) {
        // Both ends are allowed: 0, 4215 and 10000000 stay, while -1, 10000001 and the text "4215"
        // are dropped. The type check comes first because asNumber is meant for numbers only.
        const bool time = value.isNumber() && std::isfinite(value.asNumber()) && value.asNumber() >= 0 &&
                          value.asNumber() <= kLongestBest;
        if (time) continue;
        std::string shown = value.isTable() ? std::string("a record") : writeJson(value);
        if (shown.size() > 40) shown = shown.substr(0, 40) + "…";
        rt_.warn("Data: the best time of \"" + track + "\" is " + shown +
                 ", not a number of hundredths from 0 to 10000000; dropped it");
        // Names are collected and removed after the loop, so that the fields are not changed while
        // they are being walked.
        bad.push_back(track);
    }
    for (const auto& track : bad) scores->set(track, Value());
    // Any list part of the record (a best "scores" written as a list) is no best either.
    if (scores->length() > 0) {
        rt_.warn("Data: \"scores\" has entries without a track name; dropped them");
        auto kept = Table::make();
        // The bad times are already gone, so the new table holds only valid, named ones.
        for (const auto& [track, value] : scores->fields()) kept->set(track, value);
        decoded.set("scores", Value(kept));
        return true;
    }
    return !bad.empty();
}

bool Data::restoreMisshapenKeys(Table& decoded) {
    bool replaced = false;
    // Only top-level keys with a registered default are compared; values nested inside a record
    // are not looked at.
    for (const auto& [key, fallback] : registered_->fields()) {
        const Value stored = decoded.get(key);
        // A missing key is no fault, since `load` leaves its default in place.
        if (stored.isNil() || sameShape(stored, fallback)) continue;
        rt_.warn("Data: \"" + key + "\" holds " + kindName(kindOf(stored)) + " where " +
                 kindName(kindOf(fallback)) + " belongs; using its default");
        // The copy keeps later changes to the loaded record away from the registered default.
        decoded.set(key, fallback.isTable() ? Value(fallback.asTable()->deepCopy()) : fallback);
        replaced = true;
    }
    return replaced;
}

void Data::reset() {
    // Listeners hear of the reset while the old values are still in the tree and the file.
    rt_.module<events::Dispatcher>("Dispatcher")->send(events::phase(rt_, "DATA", "reset"));
    auto defaults = rt_.globals()->get("Defaults").table();
    // Without a `Defaults` record an empty one is written. The load then sets only keys found in
    // the file, so run-only values stay as they are.
    save(defaults ? defaults : Table::make());
    load();
}

}  // namespace kovira::core
