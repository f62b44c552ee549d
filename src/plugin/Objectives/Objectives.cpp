/*
 * Tracks progress on sets of objectives by matching dispatched events against patterns in a model,
 * which comes from a module or a JSON file. Loading gets the model and publishes default flags; a
 * data "load" event then sets up the first set that still has an incomplete objective. An
 * objective moves from waiting for its start, to listening for its triggers, to completion, and
 * its handlers subscribe and unsubscribe its listeners along the way. Progress lives in the
 * objective's record, while completion is stored as true/false flags by set and position. The
 * model must be there before flags are built or compared, because their shape is taken from it.
 */
#include "plugin/Objectives/Objectives.hpp"

#include <charconv>

#include "core/Comm.hpp"
#include "core/Data.hpp"
#include "core/Runtime.hpp"
#include "events/Dispatcher.hpp"
#include "events/Events.hpp"
#include "io/Resources.hpp"
#include "plugin/Objectives/DropDown.hpp"
#include "plugin/Objectives/State.hpp"

namespace kovira::plugin {

namespace {

// Serves both as the fallback heading and as the key under which the translations are searched for
// a localized one.
constexpr const char* kHeading = "Objective Complete";

/// A positive whole number written as text ("1", "12"), or 0.
std::size_t positionOf(const std::string& text) {
    // The whole text has to be consumed: "12" gives 12, while "1a", "-1" and an empty text give 0.
    // Callers can use 0 as "not a position" because positions start at 1.
    std::size_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size()) return 0;
    return n;
}

/// The patterns of a list field: its list entries, then entries keyed by positions
/// written as text ("1", "2" …) in number order, then any other records.
std::vector<TableRef> patternsOf(const Value& field) {
    std::vector<TableRef> out;
    auto t = field.table();
    if (!t) return out;
    for (const auto& v : t->items())
        if (auto p = v.table()) out.push_back(p);
    // The map sorts by number, so "10" comes after "2", where text order would put it first. Two
    // spellings of one number, such as "1" and "01", share a slot and the later one read replaces
    // the other.
    std::map<std::size_t, TableRef> numbered;
    std::vector<TableRef> others;
    for (const auto& [k, v] : t->fields()) {
        auto p = v.table();
        if (!p) continue;
        if (const std::size_t n = positionOf(k))
            numbered[n] = p;
        else
            others.push_back(p);
    }
    for (const auto& [n, p] : numbered) out.push_back(p);
    out.insert(out.end(), others.begin(), others.end());
    return out;
}

// A record without a numeric goal needs a count of 1, so one counted match completes it.
double countOf(const TableRef& record) { return record->get("count").number().value_or(0); }
double goalOf(const TableRef& record) { return record->get("goal").number().value_or(1); }
std::string nameOf(const TableRef& record) {
    const Value n = record->get("name");
    return n.isNil() ? "" : n.toString();
}

/// The event against a list of patterns. Every pattern with the event's name is
/// compared, in list order; a pattern stops at its first unequal field (which, for a
/// consecutive objective, sets `count` back to 0) and one with no field but `name`
/// never matches. The last pattern compared decides.
bool matchesAny(const std::vector<TableRef>& patterns, const TableRef& event, const TableRef& record) {
    const bool consecutive = record->get("consecutive").truthy();
    const Value name = event->get("name");
    bool matched = false;
    for (const auto& pattern : patterns) {
        // An event that shares no name with a pattern leaves the count alone, so unrelated events
        // do not break a consecutive run. With the single pattern x = 1, events of its name
        // carrying x = 1, 1, 2 take the count through 1, 2 and back to 0.
        if (pattern->get("name") != name) continue;
        bool fields = false, equal = true;
        for (const auto& [key, value] : pattern->fields()) {
            if (key == "name") continue;
            fields = true;
            if (event->get(key) != value) {
                equal = false;
                break;
            }
        }
        if (!equal && consecutive) record->set("count", 0);
        matched = fields && equal;
    }
    return matched;
}

/// A state table's field against a condition's value by one of the five operators;
/// any other operator counts as satisfied. Order compares numbers with numbers and
/// texts with texts; anything else fails it.
bool satisfies(const Value& have, const std::string& op, const Value& want) {
    // Equality is settled before the type checks below, so it can compare values that have no
    // order, such as booleans.
    if (op == "==") return have == want;
    if (op != ">=" && op != "<=" && op != ">" && op != "<") return true;
    // Reduced to -1, 0 or 1 so that numbers and texts share the four tests at the end: 12 against
    // 10 gives 1 and passes ">=", 10 against 10 gives 0 and passes it too, 9 gives -1 and fails.
    int order;
    if (have.isNumber() && want.isNumber()) {
        order = have.asNumber() < want.asNumber() ? -1 : (have.asNumber() > want.asNumber() ? 1 : 0);
    } else if (have.isText() && want.isText()) {
        const int c = have.asText().compare(want.asText());
        order = c < 0 ? -1 : (c > 0 ? 1 : 0);
    } else {
        return false;
    }
    if (op == ">=") return order >= 0;
    if (op == "<=") return order <= 0;
    if (op == ">") return order > 0;
    return order < 0;
}

}  // namespace

/// One objective that has been set up: the record it runs with and its four
/// listeners, each a function of its own so that it can be unsubscribed by identity.
struct Objectives::Run {
    int set = 0, position = 0;
    TableRef record;
    // The functions stored here hold the run weakly, so a run owning its own listeners does not
    // keep itself alive.
    Value start, stop, trigger, chainReset;
    bool completed = false;

    // Read from the record on each call, because activating a chained objective replaces its
    // trigger field with a reordered list.
    std::vector<TableRef> triggers() const { return patternsOf(record->get("trigger")); }
    std::vector<TableRef> starts() const { return patternsOf(record->get("start")); }
    std::vector<TableRef> stops() const { return patternsOf(record->get("stop")); }
    bool chained() const { return record->get("chained").truthy(); }
    // The 1-based step of a chain. A missing value or one below 1 means the first step; there is
    // no upper limit here, so onTrigger compares it with the number of triggers before indexing.
    std::size_t current() const {
        const double n = record->get("currentTrigger").number().value_or(1);
        return n >= 1 ? static_cast<std::size_t>(n) : 1;
    }
};

// --- loading -------------------------------------------------------------------------------

Objectives::Objectives(core::Runtime& rt, std::string model, bool json, Value translations)
    : rt_(rt), modelPath_(std::move(model)), json_(json), translations_(std::move(translations)) {}

std::shared_ptr<Objectives> Objectives::load(core::Runtime& rt, const Value& options) {
    const Value model = options.get("model");
    const Value translations = options.get("translations");
    // The object has to be owned by a shared pointer before getModel runs, since that calls
    // shared_from_this. Translations that are not text become nil, which turns localization off.
    std::shared_ptr<Objectives> self(new Objectives(rt, model.isNil() ? "" : model.toString(),
                                                    options.get("json").truthy(),
                                                    translations.isText() ? translations : Value()));
    std::weak_ptr<Objectives> weak = self;
    // Both functions are stored in the object itself, so they hold it weakly; a strong pointer
    // would form a cycle that keeps it alive for good.
    self->getModelFn_ = Value::function([weak](const Args&) -> Value {
        auto me = weak.lock();
        return me ? Value(me->getModel()) : Value();
    });
    self->nextListFn_ = Value::function([weak](const Args&) -> Value {
        if (auto me = weak.lock()) me->nextList();
        return {};
    });

    // The order matters: getModel hands the model and heading to the banner, and registerDefaults
    // takes the shape of its flags from the model. The data listener comes last, so a load event
    // finds both in place.
    self->banner_ = rt.require("com.plugin.Objectives.DropDown").object<DropDown>();
    self->getModel();
    self->registerDefaults();
    if (auto dispatcher = rt.module<events::Dispatcher>("Dispatcher"))
        self->dataListener_ = dispatcher->listen(rt.constant("DATA"), [weak](const TableRef& e) {
            if (auto me = weak.lock()) me->onData(e);
        });
    return self;
}

Value Objectives::get(const std::string& key) const {
    if (key == "getModel") return getModelFn_;
    if (key == "nextList") return nextListFn_;
    return Object::get(key);
}

// A completed objective is still found here, because completion stops its listeners but leaves the
// run in the map until the next load or reset clears it.
TableRef Objectives::running(int set, int position) const {
    auto it = runs_.find({set, position});
    return it == runs_.end() ? nullptr : it->second->record;
}

void Objectives::alert(const std::string& text) {
    if (auto comm = rt_.module<core::Comm>("Comm")) comm->Alert(text);
}

// Builds a fresh model and replaces the current one. Runs already set up keep their old records,
// so after a language change a running record need not be the one at the same place in the model.
TableRef Objectives::getModel() {
    auto dispatcher = rt_.module<events::Dispatcher>("Dispatcher");
    std::string heading = kHeading;
    TableRef translations;
    std::string language = "en";
    if (auto data = rt_.module<core::Data>("Data"))
        if (const Value code = data->get(Value("language")); code.isText()) language = code.asText();

    if (translations_.isText()) {
        // One listener waits for the next language change at a time; it lets go of
        // itself before the model is got again, which subscribes the next one.
        if (!localizerListener_ && dispatcher) {
            // The event target is the configured constant when that is a table, otherwise the
            // plain event name.
            const Value group = rt_.constant("LOCALIZER");
            const Value target = group.isTable() ? group : Value("localizerEvent");
            std::weak_ptr<Objectives> weak = std::static_pointer_cast<Objectives>(shared_from_this());
            localizerListener_ = dispatcher->connect(target, [weak](const TableRef&) {
                auto me = weak.lock();
                if (!me) return;
                me->localizerListener_.reset();
                me->getModel();
            });
        }
        std::string path = translations_.asText();
        // A path registered as written wins over the one with the package prefix. If neither is
        // registered, the unprefixed path is what goes to require.
        if (!rt_.modules().has(path)) {
            const Value package = rt_.constant("PACKAGE");
            const std::string prefixed =
                (package.isText() ? package.asText() : std::string("com.kovira.")) + path;
            if (rt_.modules().has(prefixed)) path = prefixed;
        }
        translations = rt_.require(path).table();
        // An empty table is not the same as no translations: buildJsonModel then looks for an
        // entry for each objective and throws at the first one it misses.
        if (!translations) translations = Table::make();
        if (const Value text = translations->get(kHeading).get(language); text.isText())
            heading = text.asText();
    }

    TableRef model;
    if (json_) {
        Value decoded;
        try {
            decoded = io::load(rt_, modelPath_ + ".json");
        } catch (const io::ResourceError&) {
            // A model file that is not there gives nothing to decode, like a broken one.
            throw ObjectivesError(kBadObjectivesJson);
        }
        // The sets are read from keyed fields, so a table with positional entries is refused. A
        // table with neither gives an empty model.
        if (!decoded.isTable() || decoded.asTable()->length() != 0) throw ObjectivesError(kBadObjectivesJson);
        model = buildJsonModel(decoded, translations, language);
    } else {
        const Value value = rt_.require(modelPath_);
        rt_.unrequire(modelPath_);
        // Every load gives records of its own, even from a module that hands out one table.
        model = value.isTable() ? value.asTable()->deepCopy() : Table::make();
    }

    // Assigned after the steps that can raise an ObjectivesError, so a failed reload leaves the
    // previous model in place.
    model_ = model;
    if (banner_) {
        banner_->setModel(model);
        banner_->setHeading(heading);
    }
    return model;
}

TableRef Objectives::buildJsonModel(const Value& decoded, const TableRef& translations,
                                    const std::string& language) const {
    auto model = Table::make();
    for (const auto& [key, setValue] : decoded.asTable()->fields()) {
        const std::size_t number = positionOf(key);
        auto setObject = setValue.table();
        // Keys that are not positive whole numbers, and values that are not tables, are skipped
        // without an error.
        if (number == 0 || !setObject) continue;
        auto set = Table::make();
        // The decoder keeps an object's members in byte-wise key order, and so does the set.
        for (const auto& [objectiveKey, recordValue] : setObject->fields()) {
            // An objective's position follows from the order of the keys, not from a number in the
            // file. Adding or renaming a key can therefore shift its neighbours, and the stored
            // completion flags are matched by position.
            auto record = recordValue.table();
            if (!record) continue;
            std::string name = objectiveKey;
            // Without translations the key itself is the name. With them, a missing entry is an
            // error, but an entry that lacks the current language falls back to the key.
            if (translations) {
                auto entry = translations->get(objectiveKey).table();
                if (!entry)
                    throw ObjectivesError("Translation model contains no \"" + objectiveKey + "\" field!");
                if (const Value text = entry->get(language); text.isText()) name = text.asText();
            }
            record->set("name", name);
            set->push(Value(record));
        }
        // A set number skipped in the file leaves an empty set there: nothing to do in it.
        while (model->length() + 1 < number) model->push(Value(Table::make()));
        // Sets may arrive out of number order, since "10" sorts before "2". After set 1, number 10
        // pads places 2 to 9 with empty tables and lands at 10; number 2 then needs no padding and
        // replaces the empty table at 2.
        model->setAt(number, Value(set));
    }
    return model;
}

// Makes one row for each set and one false for each objective: sets of 2 and 3 objectives give
// {false, false} and {false, false, false}. An entry that is not a table still gets an empty row,
// which keeps the set numbers aligned.
TableRef Objectives::defaultList() const {
    auto list = Table::make();
    if (!model_) return list;
    for (const auto& set : model_->items()) {
        auto flags = Table::make();
        if (auto s = set.table())
            for (std::size_t i = 0; i < s->length(); ++i) flags->push(false);
        list->push(Value(flags));
    }
    return list;
}

void Objectives::registerDefaults() {
    // An existing Defaults table is extended rather than replaced, so entries put there by others
    // survive.
    TableRef defaults = rt_.globals()->get("Defaults").table();
    if (!defaults) {
        defaults = Table::make();
        rt_.globals()->set("Defaults", defaults);
    }
    defaults->set("objectivesList", Value(defaultList()));
    defaults->set("objectivesSet", 1);
}

TableRef Objectives::storedFlags() {
    auto data = rt_.module<core::Data>("Data");
    const Value stored = data ? data->get(Value("objectivesList")) : Value();
    // A list stored by another version of the model (sets or objectives added or
    // taken away) keeps each flag whose set and position still exist; every other
    // objective starts incomplete, and flags of objectives that are gone are dropped.
    // The list is written back only when its shape had to change.
    auto flags = defaultList();
    // With sets of 2 and 1 objectives and a stored list {{true}}, the row counts differ (1 against
    // 2), so the list is rebuilt as {{true, false}, {false}} and written back.
    bool fits = stored.isTable() && stored.asTable()->length() == flags->length();
    for (std::size_t s = 1; s <= flags->length(); ++s) {
        auto row = flags->at(s).asTable();
        auto storedRow = stored.at(s).table();
        if (!storedRow || storedRow->length() != row->length()) fits = false;
        for (std::size_t i = 1; i <= row->length(); ++i) {
            const Value flag = storedRow ? storedRow->at(i) : Value();
            if (!flag.isBool()) fits = false;
            row->setAt(i, flag == Value(true));
        }
    }
    if (fits) return stored.asTable();
    if (data) data->set(Value("objectivesList"), Value(flags));
    return flags;
}

// --- data store events ---------------------------------------------------------------------

void Objectives::onData(const TableRef& event) {
    const Value phase = event->get("phase");
    if (phase == Value("load")) onLoad();
    if (phase == Value("reset")) onReset();
}

void Objectives::onLoad() {
    // Repeated load events are ignored until a reset or nextList clears the flag. It is set after
    // getModel, so if that throws, the next load event tries again.
    if (loaded_) return;
    getModel();
    loaded_ = true;
    alert("Data Loaded");
    // What ran before this load (a set left incomplete before nextList) stops
    // listening: everything that is still open is set up anew below.
    for (auto& [key, run] : runs_) tearDown(*run);
    runs_.clear();
    auto flags = storedFlags();
    for (std::size_t s = 1; s <= model_->length(); ++s) {
        auto set = model_->at(s).table();
        if (!set) continue;
        bool open = false;
        for (std::size_t i = 1; i <= set->length(); ++i) {
            auto record = set->at(i).table();
            // One set runs at a time. With flags {true, true}, {true, false}, {false}, set 1 is
            // passed over, the second objective of set 2 is set up, and the loop returns before
            // reaching set 3. When no objective is open, nothing is set up or saved.
            if (!record || flags->at(s).at(i) == Value(true)) continue;
            open = true;
            setUp(static_cast<int>(s), static_cast<int>(i), record);
        }
        if (open) {
            if (auto data = rt_.module<core::Data>("Data")) {
                data->set(Value("objectivesSet"), static_cast<double>(s));
                data->save();
            }
            return;
        }
    }
}

void Objectives::onReset() {
    alert("Resetting Objectives");
    // The reset sets nothing up itself; clearing this lets the next load event do so.
    loaded_ = false;
    auto data = rt_.module<core::Data>("Data");
    const Value active = data ? data->get(Value("objectivesSet")) : Value();
    const std::size_t number =
        active.isNumber() && active.asNumber() >= 1 ? static_cast<std::size_t>(active.asNumber()) : 0;
    if (auto set = model_ ? model_->at(number).table() : nullptr)
        for (const auto& record : set->items())
            if (auto r = record.table()) alert("Objective " + nameOf(r) + " has been deactivated");
    // The running objectives are kept by set and position, so the reset reaches them
    // even when a language change has replaced the model's records since.
    for (auto& [key, run] : runs_) tearDown(*run);
    runs_.clear();

    auto fresh = defaultList();
    const Value stored = data ? data->get(Value("objectivesList")) : Value();
    if (auto list = stored.table()) {
        // The stored list is emptied and refilled in place, so whoever shares that table sees the
        // reset. registerDefaults below builds a separate list, which keeps later completions out
        // of the defaults.
        list->clear();
        for (const auto& row : fresh->items()) list->push(Value(row.asTable()->shallowCopy()));
    }
    registerDefaults();
    if (data) data->save();
}

void Objectives::nextList() {
    alert("List Completed!");
    // Must be cleared before the load below, or onLoad would ignore the resulting load event and
    // the next set would not start.
    loaded_ = false;
    if (auto data = rt_.module<core::Data>("Data")) data->load();
}

// --- one objective -------------------------------------------------------------------------

void Objectives::setUp(int set, int position, const TableRef& record) {
    auto run = std::make_shared<Run>();
    run->set = set;
    run->position = position;
    run->record = record;
    std::weak_ptr<Objectives> self = std::static_pointer_cast<Objectives>(shared_from_this());
    std::weak_ptr<Run> weakRun = run;
    // Wraps a handler as a subscribable function. Locking both pointers for the length of the call
    // keeps the run alive even if the handler leads to the runs being cleared, and a call after
    // either is gone does nothing.
    auto listener = [self, weakRun](void (Objectives::*handler)(Run&, const TableRef&)) {
        return Value::function([self, weakRun, handler](const Args& a) -> Value {
            auto me = self.lock();
            auto r = weakRun.lock();
            if (me && r && !a.empty())
                if (auto event = a[0].table()) ((*me).*handler)(*r, event);
            return {};
        });
    };
    run->start = listener(&Objectives::onStart);
    run->stop = listener(&Objectives::onStop);
    run->trigger = listener(&Objectives::onTrigger);
    // Takes no account of the event's fields: an event with a subscribed name is enough to restart
    // the chain.
    run->chainReset = Value::function([self, weakRun](const Args&) -> Value {
        auto me = self.lock();
        auto r = weakRun.lock();
        if (me && r) me->onChainReset(*r);
        return {};
    });
    runs_[{set, position}] = run;

    record->set("count", 0);
    if (record->get("start").isNil()) {
        alert("Objective " + nameOf(record) + " is now active");
        // Conditions that already hold count at once, which is why the count is zeroed first. The
        // goal is compared in onTrigger, so even an objective already at its goal waits for a
        // trigger event to complete.
        if (record->get("state").isTable() && statesHold(*run)) record->set("count", 1);
        activateTriggers(*run);
    } else {
        subscribeAll(run->starts(), run->start);
    }
}

void Objectives::activateTriggers(Run& run) {
    const TableRef& record = run.record;
    if (!record->get("trigger").isTable())
        throw ObjectivesError("Objective " + nameOf(record) + " is missing a table of trigger events!");
    if (!run.chained()) {
        subscribeAll(run.triggers(), run.trigger);
        return;
    }
    // Positions written as text become list positions.
    auto list = Table::make();
    // A trigger field keyed "2" and "1" becomes a list with "1" first, so currentTrigger can index
    // it. Running this again on a later start yields the same order.
    for (const auto& p : run.triggers()) list->push(Value(p));
    record->set("trigger", Value(list));
    record->set("currentTrigger", 1);
    const auto triggers = run.triggers();
    // A chain listens for one step at a time; onTrigger subscribes the following one.
    if (!triggers.empty()) subscribeAll({triggers.front()}, run.trigger);
}

void Objectives::onStart(Run& run, const TableRef& event) {
    if (!matchesAny(run.starts(), event, run.record)) return;
    alert("Objective " + nameOf(run.record) + " is now active");
    // Dropping the start listener keeps a second start event from activating the triggers again.
    // The count is not touched here, so progress kept by a persistent objective carries over.
    unsubscribeAll(run.starts(), run.start);
    subscribeAll(run.stops(), run.stop);
    activateTriggers(run);
}

void Objectives::onStop(Run& run, const TableRef& event) {
    if (!matchesAny(run.stops(), event, run.record)) return;
    alert("Objective " + nameOf(run.record) + " has been deactivated");
    subscribeAll(run.starts(), run.start);
    // An objective stopped at count 2 of 3 resumes from 2 if it persists, otherwise from 0.
    if (!run.record->get("persist").truthy()) run.record->set("count", 0);
    unsubscribeAll(run.stops(), run.stop);
    unsubscribeAll(run.triggers(), run.trigger);
    // A chain reset left listening would subscribe the triggers again while the
    // objective waits for its start.
    unsubscribeAll(run.triggers(), run.chainReset);
}

void Objectives::onTrigger(Run& run, const TableRef& event) {
    const TableRef& record = run.record;
    const auto triggers = run.triggers();
    const bool chained = run.chained();
    std::size_t current = run.current();
    bool matched;
    if (chained)
        matched = current <= triggers.size() && matchesAny({triggers[current - 1]}, event, record);
    else
        matched = matchesAny(triggers, event, record);

    if (matched) {
        if (record->get("state").isTable()) {
            // State conditions set the count to 1 instead of adding to it, so repeated triggers do
            // not raise it, and a chain does not advance on this path.
            if (statesHold(run)) record->set("count", 1);
        } else if (chained) {
            // A matched step swaps its trigger listener for the chain reset. With triggers A then
            // B, A moves the chain to step 2; B then adds 1 to the count and returns it to step 1.
            unsubscribeAll({triggers[current - 1]}, run.trigger);
            subscribeAll({triggers[current - 1]}, run.chainReset);
            if (current == triggers.size()) {
                record->set("count", countOf(record) + 1);
                current = 1;
            } else {
                ++current;
            }
            record->set("currentTrigger", static_cast<double>(current));
        } else {
            record->set("count", countOf(record) + 1);
        }
    }
    // Checked even when the event did not match, because the count may have reached the goal
    // during setup. The next step is subscribed only if the goal is not met, so a finished chain
    // gains no new listener.
    if (countOf(record) == goalOf(record)) {
        complete(run);
    } else if (chained && current <= triggers.size()) {
        subscribeAll({triggers[current - 1]}, run.trigger);
    }
}

void Objectives::onChainReset(Run& run) {
    const auto triggers = run.triggers();
    // Goes back to the first step without touching the count, so full passes already made still
    // count. In a chain of A then B, a second A before B leads here and the chain waits for A
    // again.
    unsubscribeAll(triggers, run.trigger);
    unsubscribeAll(triggers, run.chainReset);
    run.record->set("currentTrigger", 1);
    if (!triggers.empty()) subscribeAll({triggers.front()}, run.trigger);
}

void Objectives::complete(Run& run) {
    auto dispatcher = rt_.module<events::Dispatcher>("Dispatcher");
    // Sent before the flag is stored, so a handler of this event can still read the objective as
    // incomplete. The "list" event at the end follows the save, so a reload started from it
    // includes this completion.
    if (dispatcher)
        dispatcher->send(Table::record(
            {{"name", "objective"}, {"phase", "complete"}, {"rank", run.set}, {"target", run.position}}));
    alert("Objective " + nameOf(run.record) + " has been completed");
    // Nothing of a completed objective listens any more (its chain reset included,
    // which would otherwise set its triggers listening again).
    tearDown(run);
    run.completed = true;

    auto data = rt_.module<core::Data>("Data");
    if (!data) return;
    TableRef flags = data->get(Value("objectivesList")).table();
    if (!flags) flags = defaultList();
    TableRef row = flags->at(static_cast<std::size_t>(run.set)).table();
    if (!row) {
        row = Table::make();
        flags->setAt(static_cast<std::size_t>(run.set), Value(row));
    }
    row->setAt(static_cast<std::size_t>(run.position), true);
    data->set(Value("objectivesList"), Value(flags));
    data->save();

    auto set = model_ ? model_->at(static_cast<std::size_t>(run.set)).table() : nullptr;
    // The model decides how many flags must be true, so a flag missing from the row counts as
    // incomplete. With 3 objectives, {true, false, true} sends nothing and {true, true, true}
    // announces the finished list.
    const std::size_t size = set ? set->length() : row->length();
    bool all = true;
    for (std::size_t i = 1; i <= size; ++i) all = all && row->at(i) == Value(true);
    if (all && dispatcher && rt_.constant("OBJECTIVE").isTable())
        dispatcher->send(events::phase(rt_, "OBJECTIVE", "list"));
}

// Used in whatever state the run is in, so it relies on the dispatcher accepting a listener that
// is not subscribed. Completed runs pass through it again at the next load or reset.
void Objectives::tearDown(Run& run) {
    unsubscribeAll(run.starts(), run.start);
    unsubscribeAll(run.stops(), run.stop);
    unsubscribeAll(run.triggers(), run.trigger);
    unsubscribeAll(run.triggers(), run.chainReset);
}

bool Objectives::statesHold(const Run& run) const {
    auto conditions = run.record->get("state").table();
    if (!conditions) return true;
    auto state = rt_.require("com.State").object<State>();
    bool hold = true;
    for (const auto& [tableName, conditionValue] : conditions->fields()) {
        auto table = state ? state->table(tableName) : nullptr;
        if (!table) throw ObjectivesError("The state table: " + tableName + " does not exist");
        auto condition = conditionValue.table();
        if (!condition) continue;
        const std::string op = condition->get("operator").isText() ? condition->get("operator").asText() : "";
        for (const auto& [field, want] : condition->fields()) {
            if (field == "operator") continue;
            if (!satisfies(table->get(field), op, want)) {
                hold = false;
                // Leaves just the field loop. The remaining state tables are still visited, so a
                // missing one raises the error even after an earlier condition has failed.
                break;
            }
        }
    }
    return hold;
}

void Objectives::subscribeAll(const std::vector<TableRef>& patterns, const Value& listener) {
    auto dispatcher = rt_.module<events::Dispatcher>("Dispatcher");
    if (!dispatcher) return;
    // Subscribes by event name alone; the other fields are compared when the event arrives.
    // Patterns without a text name are skipped.
    for (const auto& p : patterns)
        if (const Value name = p->get("name"); name.isText()) dispatcher->subscribe(name, listener);
}

void Objectives::unsubscribeAll(const std::vector<TableRef>& patterns, const Value& listener) {
    auto dispatcher = rt_.module<events::Dispatcher>("Dispatcher");
    if (!dispatcher) return;
    // Needs the same listener value that was subscribed, and the pattern's name must not have
    // changed in between, since both identify the subscription.
    for (const auto& p : patterns)
        if (const Value name = p->get("name"); name.isText()) dispatcher->unsubscribe(name, listener);
}

void addObjectivesModules(core::ModuleTable& table) {
    table.add("com.plugin.Objectives.plugin", [](core::Runtime& rt) {
        // The module's value is a function that makes a new Objectives per call and returns its
        // name, the object and true. It holds the runtime by reference, so the runtime has to
        // outlive it.
        return Value::function([&rt](const Args& args) -> Value {
            auto objectives = Objectives::load(rt, args.empty() ? Value() : args.front());
            return Value(Table::list({"Objectives", Value(objectives), true}));
        });
    });
    table.add("com.plugin.Objectives.events", [](core::Runtime&) {
        return Value(Table::record({{"objective", Table::list({"complete", "list"})}}));
    });
    addDropDownModule(table);
    addStateModule(table);
}

}  // namespace kovira::plugin
