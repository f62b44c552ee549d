/*
 * Checks a key-value store that keeps part of its content in a JSON file: dotted paths, type
 * conversion, events, defaults, and recovery from files that cannot be used or written. The
 * fixture puts a Defaults table into the runtime's globals and records DATA events; tests then
 * drive the store and look at it from outside, through get(), the recorded events, the file on
 * disk and the console text. Tests that load call defaults() first, and a prepared file has to be
 * on disk before load() runs. Tests that loop over bad files with a fresh runtime per case copy
 * the fixture's Defaults into it.
 */
#include "core/Data.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "support/TestRuntime.hpp"
#include "value/Json.hpp"

using namespace kovira;
using kovira::test::TestRuntime;

namespace {
// Members are initialised in the order they are declared, and each of the first three is made from
// the one before: t owns the runtime, rt refers into it, and data refers to a module of rt.
// Reordering them would bind references to something not yet built.
struct DataFixture : ::testing::Test {
    TestRuntime t;
    core::Runtime& rt = t.loaded().rt();
    core::Data& data = *rt.module<core::Data>("Data");
    std::vector<std::string> events;  // "phase" or "set:variable"

    // Six defaults are set here, and the event counts further down depend on that number. "volume"
    // and "currentSong" are left out on purpose for the tests: they stand for keys that are not
    // persisted.
    void SetUp() override {
        rt.globals()->set("Defaults", Table::record({{"music", true},
                                                     {"sfx", true},
                                                     {"language", "en"},
                                                     {"first", true},
                                                     {"songs", Table::make()},
                                                     {"scores", Table::make()}}));
        // Only "set" carries a variable name worth recording; other phases are stored bare.
        // toString() lets a number key be recorded too, so key 7 gives "set:7".
        t.dispatcher().listen(rt.constant("DATA"), [this](const TableRef& e) {
            std::string phase = e->get("phase").asText();
            events.push_back(phase == "set" ? "set:" + e->get("variable").toString() : phase);
        });
    }
    // Reads the disk afresh on each call, so a check made through it proves what was saved and not
    // merely what the store holds in memory.
    Value file() {
        std::ifstream in(data.filePath());
        std::stringstream s;
        s << in.rdbuf();
        return parseJson(s.str());
    }
    // The stream is a temporary that dies at the end of the statement, which flushes and closes
    // it, so a load() on the next line sees the whole text.
    void writeFile(const std::string& text) { std::ofstream(data.filePath(), std::ios::trunc) << text; }
};
}  // namespace

using Data = DataFixture;

TEST_F(Data, BuiltInValuesAndReadingConversions) {
    EXPECT_EQ(data.get("volume"), Value(1));
    EXPECT_EQ(data.get("music"), Value(true));
    // The same kind of text behaves differently by path: "12" under a single segment stays text,
    // while "12" below "scores" reads back as the number 12 and "true" as a boolean.
    data.set("language", "12");
    EXPECT_EQ(data.get("language"), Value("12"));  // one segment: as stored
    data.set("scores.density", 1234);
    data.set("scores.flux", "12");
    data.set("scores.luminance", "true");
    EXPECT_EQ(data.get("scores.density"), Value(1234));
    EXPECT_EQ(data.get("scores.flux"), Value(12));
    EXPECT_EQ(data.get("scores.luminance"), Value(true));
    // A missing leaf, a missing parent and a nil key all read as nil; none of them throws.
    EXPECT_TRUE(data.get("scores.nosuch").isNil());
    EXPECT_TRUE(data.get("nosuch.deeper").isNil());
    EXPECT_TRUE(data.get(Value()).isNil());
    auto scores = data.get("scores");
    EXPECT_EQ(scores, data.get("scores"));  // the stored object itself
}

TEST_F(Data, WritingBelowAPlainValueGivesTheExactError) {
    data.set("first", false);
    try {
        data.set("first.x", 1);
        // Reached only if set() returned normally, so a store that silently accepted the write
        // fails the test instead of skipping the catch block.
        FAIL();
    } catch (const core::DataError& e) {
        EXPECT_STREQ(e.what(), "Attempt to add entry \"x\" to boolean \"first\"");
    }
    data.set("count", 3);
    // Two levels below a number: the write has to be refused although "count.a" does not exist
    // either.
    EXPECT_THROW(data.set("count.a.b", 1), core::DataError);
    data.set("name", "text");
    try {
        data.set("name.deep", 1);
        FAIL();
    } catch (const core::DataError& e) {
        EXPECT_STREQ(e.what(), "Attempt to add entry \"deep\" to string \"name\"");
    }
}

TEST_F(Data, PersistedKeysReachTheFileAndRunOnlyKeysDoNot) {
    data.defaults();
    // Numeric segments act as list positions, which is why songs is written as a JSON array and
    // not as an object with the keys "1" and "2".
    data.set("songs.1", "density");
    data.set("songs.2", "flux");
    data.set("scores.density", 1234);
    data.set("currentSong", "flux");
    ASSERT_TRUE(data.save());
    Value f = file();
    EXPECT_EQ(writeJson(f.get("songs")), R"(["density","flux"])");
    EXPECT_EQ(f.get("scores").get("density"), Value(1234));
    EXPECT_TRUE(f.get("currentSong").isNil());
    EXPECT_TRUE(f.get("volume").isNil());
    EXPECT_EQ(events.back(), "save");
    // Defaults themselves are untouched by changes below them.
    EXPECT_EQ(rt.globals()->get("Defaults").get("scores").asTable()->fields().size(), 0u);
}

TEST_F(Data, SetIgnoresAbsentKeysOrValuesAndAnnouncesEverythingElse) {
    data.set(Value(), 1);
    data.set("x", Value());
    EXPECT_TRUE(events.empty());
    // The table is fetched before the write and read after it, so the event's fields must arrive
    // in this same object.
    TableRef setEvent = t.event("DATA", "set");
    data.set("a.b", 5);
    EXPECT_EQ(setEvent->get("variable"), Value("a.b"));
    EXPECT_EQ(setEvent->get("value"), Value(5));
    data.set(7, "true");  // a number key is a top-level key with boolean texts converted
    EXPECT_EQ(data.get("7"), Value(true));
    // Exactly two entries: the calls with a nil key or a nil value left no trace.
    EXPECT_EQ(events, (std::vector<std::string>{"set:a.b", "set:7"}));
}

TEST_F(Data, IncrementAndRegisterBulkSendNoEvents) {
    data.increment("plays");
    data.increment("plays", 2);
    // A text that is no number adds nothing: 1 from the plain call plus 2 gives the 3 expected
    // below.
    data.increment("plays", "x");
    EXPECT_EQ(data.get("plays"), Value(3));
    // The text "false" becomes a boolean here as well. Registering in bulk gives the keys a value
    // but does not mark them for the file.
    data.registerBulk(Table::list({"a", "b"}), "false");
    EXPECT_EQ(data.get("a"), Value(false));
    EXPECT_FALSE(data.isPersisted("a"));
    EXPECT_TRUE(events.empty());
}

TEST_F(Data, FirstLoadCreatesTheFileAndSetsEveryDefaultAgain) {
    data.defaults();
    // Whatever defaults() announced is dropped, so the counts below cover load() alone. The
    // assertion that follows makes sure the file is created by load() and not earlier.
    events.clear();
    ASSERT_FALSE(std::filesystem::exists(data.filePath()));
    Value loaded = data.load();
    EXPECT_TRUE(std::filesystem::exists(data.filePath()));
    EXPECT_TRUE(loaded.isTable());
    EXPECT_EQ(events.front(), "save");
    EXPECT_EQ(events.back(), "load");
    EXPECT_EQ(events.size(), 2u + 6u);  // save, six sets, load
    EXPECT_EQ(file().get("language"), Value("en"));
}

TEST_F(Data, StoredValuesReplaceDefaultsAndStoredExtrasPersist) {
    // "extra" has no default. Being in the file is enough to make it persisted, so the next save
    // has to write it back instead of losing it.
    writeFile(R"({"language": "de", "scores": {"density": 4321}, "extra": 3000, "songs": {}})");
    data.defaults();
    data.load();
    EXPECT_EQ(data.get("language"), Value("de"));
    EXPECT_EQ(data.get("scores.density"), Value(4321));
    EXPECT_TRUE(data.isPersisted("extra"));
    EXPECT_EQ(data.get("songs").asTable()->length(), 0u);
    data.save();
    EXPECT_EQ(writeJson(file().get("extra")), "3000");
}

TEST_F(Data, ResetSendsResetThenOneSetPerDefaultThenLoad) {
    data.defaults();
    data.load();
    data.set("language", "fr");
    events.clear();
    data.reset();
    // Guards front() and back() below, which are undefined on an empty vector.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), "reset");
    EXPECT_EQ(events.back(), "load");
    int sets = 0;
    // rfind with position 0 can match only at the start, so this is a prefix test; its bool adds 1
    // for "set:language" and 0 for "reset" or "load".
    for (const auto& e : events) sets += e.rfind("set:", 0) == 0;
    // All six defaults are announced, although only the language had been changed.
    EXPECT_EQ(sets, 6);
    EXPECT_EQ(data.get("language"), Value("en"));
}

TEST_F(Data, ABrokenFileIsKeptAsideAndTheDefaultsAreUsed) {
    // Three ways to be unusable: JSON that is cut short, bytes that are no JSON, and valid JSON
    // whose top level is a list instead of a record.
    for (const char* broken : {R"({"language": "de", "scor)", "\x01\x02garbage\xff", "[1, 2]"}) {
        writeFile(broken);
        data.defaults();
        t.platform->console().clearCaptured();
        EXPECT_NO_THROW(data.load());
        EXPECT_EQ(data.get("language"), Value("en")) << broken;
        bool keptAside = false;
        for (const auto& entry : std::filesystem::directory_iterator(t.docs.path())) {
            if (entry.path().filename().string().rfind("nuvaData.unreadable-", 0) != 0) continue;
            std::ifstream in(entry.path());
            std::stringstream s;
            s << in.rdbuf();
            // The rounds share one folder, so files kept in earlier rounds are met here too. One
            // exact match among them is enough, hence the or.
            keptAside |= s.str() == broken;
        }
        EXPECT_TRUE(keptAside) << broken;
        EXPECT_NE(t.console().find("does not decode"), std::string::npos);
        EXPECT_TRUE(file().isTable());  // a fresh, readable file in its place
    }
}

TEST_F(Data, AnInterruptedSaveLeavesTheOldFileIntact) {
    data.defaults();
    data.set("scores.density", 999);
    ASSERT_TRUE(data.save());
    const std::string before = writeJson(file());
    // A save that dies before its rename leaves only the temporary file behind.
    std::ofstream(data.filePath().string() + ".tmp") << R"({"scores": {"den)";
    // The half-written text beside the file must be neither read nor moved into place, so the
    // density stays 999.
    data.load();
    EXPECT_EQ(writeJson(file()), before);
    EXPECT_EQ(data.get("scores.density"), Value(999));
}

TEST_F(Data, ASaveThatCannotBeWrittenIsReportedWithoutAnEvent) {
    // A directory cannot be opened as a file for writing, so the save fails at its very first
    // step.
    std::filesystem::create_directories(data.tempPath());  // blocks the temporary file
    t.platform->console().clearCaptured();
    EXPECT_FALSE(data.save());
    EXPECT_TRUE(std::find(events.begin(), events.end(), "save") == events.end());
    EXPECT_NE(t.console().find("Data: could not write"), std::string::npos);
}

namespace {
/// The texts of the files kept aside ("nuvaData.unreadable-<n>") in a folder.
std::vector<std::string> keptAside(const std::filesystem::path& folder) {
    std::vector<std::string> texts;
    // Directory order is unspecified, so callers compare the result only with an empty list or a
    // list of one.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind("nuvaData.unreadable-", 0) == 0)
            texts.push_back(test::readFile(entry.path()));
    return texts;
}
}  // namespace

// 40,000 levels of "[" (an 80 KB file) once overflowed the stack at every start.
TEST_F(Data, AFileNestedTooDeeplyIsKeptAsideLikeAnyUnreadableFile) {
    // The brackets balance, so this is well-formed JSON and only its depth can be the reason for
    // refusing it.
    const std::string deep =
        R"({"language": "de", "scores": )" + std::string(40000, '[') + std::string(40000, ']') + "}";
    writeFile(deep);
    data.defaults();
    EXPECT_NO_THROW(data.load());
    // The readable "de" ahead of the deep part is not carried over: a file that fails to parse
    // contributes nothing.
    EXPECT_EQ(data.get("language"), Value("en"));
    EXPECT_EQ(keptAside(t.docs.path()), std::vector<std::string>{deep});
    EXPECT_TRUE(file().isTable());
}

// `"scores": 7` once made every later best fail with "Attempt to add entry …", for ever.
TEST_F(Data, ARegisteredKeyOfTheWrongKindGetsItsDefaultAndTheFileIsKeptAside) {
    struct Case {
        const char* stored;  // the misshapen member
        const char* key;
    };
    // Kinds are matched strictly: the number 1 does not pass for the boolean true, nor a list
    // holding one text for a text.
    const Case cases[] = {{R"("scores": 7)", "scores"},
                          {R"("songs": "density")", "songs"},
                          {R"("first": "yes")", "first"},
                          {R"("music": 1)", "music"},
                          {R"("language": ["de"])", "language"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // A new runtime for each case gives an empty folder, so exactly one file kept aside can be
        // expected.
        test::TestRuntime fresh;
        fresh.loaded();
        auto& store = *fresh.rt().module<core::Data>("Data");
        fresh.rt().globals()->set("Defaults", rt.globals()->get("Defaults"));
        // For the first case this gives {"sfx": false, "extra": 5, "scores": 7}: two good members
        // that must survive next to a bad one.
        const std::string text = std::string("{\"sfx\": false, \"extra\": 5, ") + c.stored + "}";
        std::ofstream(store.filePath()) << text;
        store.defaults();
        fresh.platform->console().clearCaptured();
        store.load();
        // The misshapen key is back at its default; the others keep what was stored.
        const Value fallback = rt.globals()->get("Defaults").get(c.key);
        // A table default is checked by kind and emptiness, since the store holds its own copy of
        // it.
        if (fallback.isTable()) {
            ASSERT_TRUE(store.get(c.key).isTable());
            EXPECT_TRUE(store.get(c.key).asTable()->empty());
        } else {
            EXPECT_EQ(store.get(c.key), fallback);
        }
        EXPECT_EQ(store.get("sfx"), Value(false));
        EXPECT_EQ(store.get("extra"), Value(5));
        EXPECT_NE(fresh.console().find(std::string("Data: \"") + c.key + "\" holds"), std::string::npos)
            << fresh.console();
        EXPECT_EQ(keptAside(fresh.docs.path()), std::vector<std::string>{text});
        // A best time can be stored and saved again.
        EXPECT_NO_THROW(store.set("scores.density", 1234));
        EXPECT_TRUE(store.save());
        std::ifstream in(store.filePath());
        std::stringstream saved;
        saved << in.rdbuf();
        EXPECT_EQ(parseJson(saved.str()).get("scores").get("density"), Value(1234));
    }
}

TEST_F(Data, ValuesOfTheRightKindAreKeptAndEmptyTablesAreBothRecordAndList) {
    const std::string text =
        R"({"scores": [], "songs": {}, "first": false, "language": "fr", "extra": {"any": [1]}})";
    writeFile(text);
    data.defaults();
    t.platform->console().clearCaptured();
    data.load();
    EXPECT_EQ(data.get("language"), Value("fr"));
    EXPECT_EQ(data.get("first"), Value(false));
    EXPECT_TRUE(keptAside(t.docs.path()).empty());
    EXPECT_EQ(t.console().find("holds"), std::string::npos) << t.console();
    // What lies inside a record or list is not checked (a list of records stays), but for
    // the best times under "scores" (a text there is dropped: see below).
    writeFile(R"({"songs": ["density", {"odd": 1}], "scores": {"density": 12}})");
    data.load();
    EXPECT_EQ(data.get("songs").asTable()->length(), 2u);
    EXPECT_EQ(data.get("scores.density"), Value(12));
    EXPECT_TRUE(keptAside(t.docs.path()).empty());
}

// Two copies of the game on one documents folder once wrote the same "nuvaData.tmp".
TEST_F(Data, ASaveWritesATemporaryFileOfItsOwnAndLeavesOthersAlone) {
    // The process id in the name keeps two running copies from writing to the same temporary file.
    const auto own = data.tempPath();
    EXPECT_NE(own.filename().string(), "nuvaData.tmp");
    EXPECT_NE(own.filename().string().find(std::to_string(::getpid())), std::string::npos);
    // Another copy of the game in the middle of its save.
    const auto theirs = data.filePath().string() + ".4242424.tmp";
    std::ofstream(theirs) << R"({"language": "sv"})";
    std::ofstream(data.filePath().string() + ".tmp") << R"({"language": "it"})";
    data.defaults();
    data.set("language", "de");
    ASSERT_TRUE(data.save());
    EXPECT_EQ(file().get("language"), Value("de"));
    EXPECT_FALSE(std::filesystem::exists(own));
    EXPECT_EQ(test::readFile(theirs), R"({"language": "sv"})");
    EXPECT_EQ(test::readFile(data.filePath().string() + ".tmp"), R"({"language": "it"})");
}

// A best of 1e308 was once kept and shown as "10000000000000:00"; a text or a record was
// silently overwritten at the next save.
TEST_F(Data, ABestThatIsNoTimeIsDroppedTheGoodOnesAreCarriedAndTheFileIsKeptAside) {
    // 10000000.5 lies just above the longest time allowed, and the end of this test shows that
    // 10000000 itself is kept. The flux value 0 in the text below marks the lower end as valid,
    // against -1 here.
    const char* bad[] = {R"("fast")", R"({"a": 1})", "-1", "1e308", "10000000.5", "true"};
    for (const char* value : bad) {
        SCOPED_TRACE(value);
        test::TestRuntime fresh;
        fresh.loaded();
        auto& store = *fresh.rt().module<core::Data>("Data");
        fresh.rt().globals()->set("Defaults", rt.globals()->get("Defaults"));
        const std::string text =
            std::string(R"({"language": "de", "scores": {"density": 3323.5, "flux": 0, "intensity": )") +
            value + "}}";
        std::ofstream(store.filePath()) << text;
        store.defaults();
        store.load();
        EXPECT_TRUE(store.get("scores.intensity").isNil());
        EXPECT_EQ(store.get("scores.density"), Value(3323.5));
        EXPECT_EQ(store.get("scores.flux"), Value(0));
        EXPECT_EQ(store.get("language"), Value("de"));
        EXPECT_NE(fresh.console().find("the best time of \"intensity\""), std::string::npos)
            << fresh.console();
        // The original text stays available, so the dropped value can still be found after the new
        // file replaces it.
        EXPECT_EQ(keptAside(fresh.docs.path()), std::vector<std::string>{text});
        // The new file holds the good values.
        const Value saved = parseJson(test::readFile(store.filePath()));
        EXPECT_EQ(saved.get("scores").get("density"), Value(3323.5));
        EXPECT_TRUE(saved.get("scores").get("intensity").isNil());
    }
    // The longest time allowed is kept as it is.
    writeFile(R"({"scores": {"density": 10000000}})");
    data.defaults();
    data.load();
    EXPECT_EQ(data.get("scores.density"), Value(10000000));
    EXPECT_TRUE(keptAside(t.docs.path()).empty());
}

// A first start in a folder that cannot be written once said "could not read".
TEST_F(Data, AFirstStartThatCannotWriteTheFileSaysSoAndGoesOnFromTheDefaults) {
    // Opening /dev/full works and writing to it fails, so this reaches a later failure than the
    // directory used above, which already blocks the opening.
    std::filesystem::create_symlink("/dev/full", data.tempPath());  // every write: no space left
    data.defaults();
    t.platform->console().clearCaptured();
    data.load();
    EXPECT_TRUE(data.saveFailed());
    EXPECT_NE(t.console().find("could not write"), std::string::npos) << t.console();
    EXPECT_EQ(t.console().find("could not read"), std::string::npos) << t.console();
    EXPECT_EQ(data.get("language"), Value("en"));
    // The load still finishes and announces itself, so listeners waiting for it are not left
    // hanging by a full disk.
    EXPECT_EQ(events.back(), "load");
}
