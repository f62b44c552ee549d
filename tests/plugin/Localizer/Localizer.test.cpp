// The Localizer plug-in across its boundary: loading through the registry, lookups,
// `translate` over a small display tree, and the text behaviour of Translatable.

#include "plugin/Localizer/Localizer.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "core/Data.hpp"
#include "platform/display/DisplaySystem.hpp"
#include "support/TestRuntime.hpp"

using namespace kovira;
using kovira::plugin::DisplayTree;
using kovira::plugin::Localizer;
using kovira::plugin::TextKind;
using kovira::plugin::Translatable;
using kovira::test::TestRuntime;

namespace {

// A stand-in for the display tree: groups hold children, texts are translatable and
// are 10 units wide per character at scale 1.
struct FakeGroup : Object {
    // Children in drawing order; an Object that is no FakeGroup counts as a leaf in FakeTree.
    std::vector<ObjectRef> kids;
};

// The smallest text that can be translated. Translatable decides what to show and how to scale,
// and reaches the text through the three protected overrides; get() and set() offer its fields by
// name before falling back to Object.
class FakeText : public Object, public Translatable {
  public:
    FakeText(const std::shared_ptr<Localizer>& localizer, const Value& text, TextKind kind = TextKind::Plain)
        : Translatable(localizer, kind) {
        // Called in the constructor body because showText() is virtual: while the Translatable
        // base is being built, the call could not reach this class. The members below are already
        // initialized here.
        assignText(text);
    }
    std::string shown;
    double scale = 1;
    // Counts each showText(), the one from the constructor included, so a new text starts at 1.
    int resets = 0;

    Value get(const std::string& key) const override {
        // Gives the text as shown, which is the translated one; the text as assigned is reached
        // through `originalTranslation`.
        if (key == "text") return shown;
        if (auto v = translatableField(key)) return *v;
        return Object::get(key);
    }
    void set(const std::string& key, Value v) override {
        // The value is passed on without a move first and moved only when the key is not one of
        // Translatable's, so it is still whole for the fallback.
        if (!setTranslatableField(key, v)) Object::set(key, std::move(v));
    }

  protected:
    void showText(const std::string& s) override {
        shown = s;
        ++resets;
    }
    // Includes the current scale, as a real display object's width would, so fitting a new text
    // has to allow for the scale left by the previous one. size() counts bytes, so the ten units
    // per character hold for ASCII texts only.
    double widthOnScreen() const override { return 10.0 * static_cast<double>(shown.size()) * scale; }
    void setBothScales(double s) override { scale = s; }
};

struct FakeTree : DisplayTree {
    std::shared_ptr<FakeGroup> stage = std::make_shared<FakeGroup>();
    ObjectRef root() const override { return stage; }
    // Anything that is not a group, a null node included, has no children, which ends the walk
    // there.
    std::vector<ObjectRef> children(const ObjectRef& node) const override {
        auto group = std::dynamic_pointer_cast<FakeGroup>(node);
        return group ? group->kids : std::vector<ObjectRef>{};
    }
};

// Each entry serves a case: "greeting" has a key that differs from its English text, "NEW BEST"
// lacks Italian, and the last entry has lengths of 10, 15 and 3 characters, so 100, 150 and 30
// units wide, for the fitting tests.
const char* const kModel = R"({
  "PLAY": { "en": "PLAY", "de": "SPIELEN", "it": "GIOCA" },
  "greeting": { "en": "Hello", "de": "Hallo", "it": "Ciao" },
  "NEW BEST": { "en": "NEW BEST", "de": "NEUE BESTZEIT" },
  "FLUX UNLOCKED": { "en": "FLUX UNLOCKED", "de": "FLUX FREIGESCHALTET", "it": "FLUX SBLOCCATO" },
  "ABCDEFGHIJ": { "en": "ABCDEFGHIJ", "de": "ABCDEFGHIJKLMNO", "it": "ABC" }
})";

// A runtime whose resource directory holds "model/test.json" with the model above,
// next to the shipped resources' songs list (not needed here).
struct Rig {
    // Declared before the runtime, so the directory is removed only after the runtime that reads
    // from it is gone.
    kovira::test::TempDir res;
    TestRuntime t;

    explicit Rig(const char* model = kModel) {
        std::filesystem::create_directories(res.path() / "model");
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before anything loads it.
        std::ofstream(res.path() / "model" / "test.json") << model;
        // Replaces the runtime that TestRuntime made with one that reads its resources from the
        // temporary directory. This must come before loaded(), which then works on the new
        // runtime.
        t.runtime = std::make_unique<core::Runtime>(*t.platform, app::gameModules(),
                                                    core::Paths{res.path(), t.docs.path(), t.docs.path()});
        t.loaded();
    }
    core::Runtime& rt() { return t.rt(); }
    core::Data& data() { return *rt().module<core::Data>("Data"); }
    /// Loads the plug-in through the registry and registers the defaults.
    std::shared_ptr<Localizer> plugin(TableRef options = nullptr) {
        if (!options) options = Table::record({{"model", "model/test"}});
        rt().registry().plugin("Localizer", Value(options));
        // Must follow the loading of the plug-in, which puts its base language into the Defaults
        // table; registering the defaults earlier would store the old language.
        data().defaults();
        return rt().lookup("Localizer").object<Localizer>();
    }
};

}  // namespace

TEST(LocalizerPlugin, PublishesItselfWithItsEventGroupAndBaseLanguageDefault) {
    Rig rig;
    // Filled before loading, with a language other than the base one, to show that the plug-in
    // replaces this entry and leaves `music` alone.
    rig.rt().globals()->set("Defaults", Table::record({{"language", "de"}, {"music", true}}));
    Value ended;
    // The listener must be in place before loading, because the event is sent while the plug-in
    // loads.
    rig.t.dispatcher().listen(rig.rt().constant("PLUGIN"),
                              [&](const TableRef& e) { ended = e->get("events"); });
    auto localizer = rig.plugin();
    ASSERT_TRUE(localizer);
    EXPECT_EQ(ended, Value(true));
    // start-up's default gives way to the base language
    EXPECT_EQ(rig.rt().globals()->get("Defaults").get("language"), Value("en"));
    EXPECT_EQ(rig.rt().globals()->get("Defaults").get("music"), Value(true));
    EXPECT_EQ(rig.data().get(Value("language")), Value("en"));
    auto group = rig.rt().constant("LOCALIZER").table();
    ASSERT_TRUE(group);
    EXPECT_EQ(group->get("name"), Value("localizerEvent"));
    EXPECT_EQ(group->get("translated").get("phase"), Value("translated"));
    // the interface by name
    const Value iface = rig.rt().lookup("Localizer");
    EXPECT_TRUE(iface.get("getModel").isFunction());
    EXPECT_TRUE(iface.get("translate").isFunction());
    // The function by name, called without a self, gives the same model as the C++ method.
    EXPECT_EQ(iface.get("getModel").call(), Value(localizer->getModel()));
    EXPECT_EQ(localizer->getModel()->get("PLAY").get("it"), Value("GIOCA"));
}

TEST(LocalizerPlugin, TakesItsBaseLanguageFromTheOptions) {
    Rig rig;
    auto localizer = rig.plugin(Table::record({{"model", "model/test"}, {"language", "de"}}));
    EXPECT_EQ(rig.data().get(Value("language")), Value("de"));
    // German texts now lead back to their entries.
    rig.data().set(Value("language"), Value("it"));
    // The reverse index is built from the base language, here German: "Hallo" leads to the entry
    // `greeting` and from there to the Italian "Ciao". The English "Hello" finds nothing and comes
    // back unchanged.
    EXPECT_EQ(localizer->lookup(Value("Hallo")), Value("Ciao"));
    EXPECT_EQ(localizer->lookup(Value("Hello")), Value("Hello"));
}

TEST(LocalizerPlugin, StopsLoadingWithTheModelErrors) {
    // A missing file and a missing `model` option give the same error; a file that exists but
    // can't be parsed gives another.
    const struct {
        Value model;
        const char* message;
    } cases[] = {
        {Value("model/none"), plugin::kInvalidModelPath},
        {Value(), plugin::kInvalidModelPath},
        {Value("model/bad"), plugin::kBadModelJson},
    };
    for (const auto& c : cases) {
        Rig rig;
        // Written after the Rig is built, since the Rig creates the model directory, and before
        // the plug-in looks for the file.
        std::ofstream(rig.res.path() / "model" / "bad.json") << "not json";
        bool ended = false;
        rig.t.dispatcher().listen(rig.rt().constant("PLUGIN"), [&](const TableRef&) { ended = true; });
        try {
            rig.rt().registry().plugin("Localizer", Value(Table::record({{"model", c.model}})));
            // Reached only if loading did not throw; without it a model that loads by mistake
            // would skip the message check.
            ADD_FAILURE() << c.model << " loaded";
        } catch (const plugin::LocalizerError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.model;
        }
        // A failed load leaves no trace: no PLUGIN event, no published object and no event group,
        // so other code can't find a half-loaded plug-in.
        EXPECT_FALSE(ended);
        EXPECT_TRUE(rig.rt().lookup("Localizer").isNil());
        EXPECT_TRUE(rig.rt().constant("LOCALIZER").isNil());
    }
}

// An entry without base text is reported on the console but does not stop loading. It can't be
// found through the reverse index, yet its key still works, as "lost" shows in German.
TEST(LocalizerPlugin, ReportsEntriesWithoutBaseText) {
    Rig rig(R"({ "PLAY": { "en": "PLAY" }, "lost": { "de": "verloren" } })");
    auto localizer = rig.plugin();
    EXPECT_NE(rig.t.console().find("Localizer: entry \"lost\" has no \"en\" text"), std::string::npos);
    rig.data().set(Value("language"), Value("de"));
    EXPECT_EQ(localizer->lookup(Value("lost")), Value("verloren"));
}

TEST(LocalizerLookup, FollowsTheDataStoreLanguageWithDebugBrackets) {
    // A text is tried as a key and through the base-language index. If no translation comes out,
    // it returns unchanged, keeping its type, or in brackets with debug on: the number 3 stays 3
    // or becomes the text "[3]". Nil stays nil even with debug.
    const struct {
        const char* language;
        Value text;
        bool debug;
        Value shown;
    } cases[] = {
        {"de", Value("PLAY"), false, Value("SPIELEN")},
        {"it", Value("PLAY"), false, Value("GIOCA")},
        {"de", Value("greeting"), false, Value("Hallo")},     // by key
        {"de", Value("Hello"), false, Value("Hallo")},        // through the reverse index
        {"it", Value("NEW BEST"), false, Value("NEW BEST")},  // entry lacks the language
        {"it", Value("NEW BEST"), true, Value("[NEW BEST]")},
        {"de", Value("LOADING"), false, Value("LOADING")},  // no entry
        {"de", Value("LOADING"), true, Value("[LOADING]")},
        {"de", Value(3), false, Value(3)},  // numbers find no entry
        {"de", Value(3), true, Value("[3]")},
        {"de", Value("FLUX FREIGESCHALTET"), false, Value("FLUX FREIGESCHALTET")},  // already translated
        {"xx", Value("PLAY"), false, Value("PLAY")},
        {"de", Value(), true, Value()},
    };
    for (const auto& c : cases) {
        Rig rig;
        auto localizer = rig.plugin(Table::record({{"model", "model/test"}, {"debug", c.debug}}));
        // Sets the language in the data store directly, without translate(), so lookup() has to
        // read it there at the time of the call.
        rig.data().set(Value("language"), Value(c.language));
        EXPECT_EQ(localizer->lookup(c.text), c.shown) << c.language << " " << c.text << " debug " << c.debug;
    }
}

TEST(LocalizerLookup, OnlyTheValueTrueTurnsDebugOn) {
    // Neither the text "true" nor the number 1 counts, so an option of the wrong type leaves the
    // brackets off.
    for (const Value& debug : {Value("true"), Value(1), Value(false), Value()}) {
        Rig rig;
        auto localizer = rig.plugin(Table::record({{"model", "model/test"}, {"debug", debug}}));
        EXPECT_FALSE(localizer->debug()) << debug;
        EXPECT_EQ(localizer->lookup(Value("LOADING")), Value("LOADING")) << debug;
    }
}

TEST(LocalizerTranslate, SwitchesEveryTextOnScreenAndBackThenAnnounces) {
    Rig rig;
    auto localizer = rig.plugin();
    auto tree = std::make_shared<FakeTree>();
    localizer->attachDisplayTree(tree);

    // stage: [title, menu group [play, unlocked, empty group], rect], plus a text not on screen
    auto title = std::make_shared<FakeText>(localizer, Value("PLAY"));
    auto play = std::make_shared<FakeText>(localizer, Value("Hello"));
    auto unlocked = std::make_shared<FakeText>(localizer, Value("NEW BEST"));
    auto offscreen = std::make_shared<FakeText>(localizer, Value("PLAY"));
    auto menu = std::make_shared<FakeGroup>();
    menu->kids = {play, unlocked, std::make_shared<FakeGroup>()};
    // The plain Object and the empty groups make sure that the walk passes over nodes with nothing
    // to reset.
    tree->stage->kids = {title, menu, std::make_shared<FakeGroup>(), std::make_shared<Object>()};
    EXPECT_EQ(title->shown, "PLAY");
    // A German text matches no key and no English text, so it has no entry and must stay as it is
    // in each later language.
    unlocked->assignText(Value("FLUX FREIGESCHALTET"));  // the game-over screen's unlock message

    std::vector<std::string> order;
    int translated = 0;
    // Records only the change of the language variable, since other variables can be set through
    // the same event group.
    rig.t.dispatcher().listen(rig.rt().constant("DATA"), [&](const TableRef& e) {
        if (e->get("phase") == Value("set") && e->get("variable") == Value("language"))
            order.push_back("DATA.set");
    });
    // Copies the shown texts at the moment of the event. "translated:GIOCA,Ciao" after "DATA.set"
    // proves the order: the language is stored first, then the texts are reset, and only then is
    // the change announced.
    rig.t.dispatcher().listen(rig.rt().constant("LOCALIZER"), [&](const TableRef& e) {
        ++translated;
        EXPECT_EQ(e, rig.t.event("LOCALIZER", "translated"));
        order.push_back("translated:" + title->shown + "," + play->shown);
    });

    rig.rt().lookup("Localizer").get("translate").call({Value("it")});
    EXPECT_EQ(rig.data().get(Value("language")), Value("it"));
    EXPECT_EQ(title->shown, "GIOCA");
    EXPECT_EQ(play->shown, "Ciao");
    // The text keeps what was assigned and translates from that each time, not from what it shows;
    // this is how the way back to English works below.
    EXPECT_EQ(play->originalTranslation(), Value("Hello"));
    EXPECT_EQ(unlocked->shown, "FLUX FREIGESCHALTET");
    EXPECT_EQ(offscreen->shown, "PLAY");  // not in the tree: left alone
    EXPECT_EQ(translated, 1);
    EXPECT_EQ(order, (std::vector<std::string>{"DATA.set", "translated:GIOCA,Ciao"}));
    // texts made afterwards are Italian too
    EXPECT_EQ(FakeText(localizer, Value("PLAY")).shown, "GIOCA");

    localizer->translate(Value("en"));
    EXPECT_EQ(title->shown, "PLAY");
    EXPECT_EQ(play->shown, "Hello");
    EXPECT_EQ(translated, 2);
}

TEST(LocalizerTranslate, WithoutATreeStillSetsTheLanguageAndAnnounces) {
    Rig rig;
    auto localizer = rig.plugin();
    // A null tree is allowed and skips the resetting of texts; the other two steps still happen.
    localizer->attachDisplayTree(nullptr);
    int translated = 0;
    rig.t.dispatcher().listen(rig.rt().constant("LOCALIZER"), [&](const TableRef&) { ++translated; });
    localizer->translate(Value("de"));
    EXPECT_EQ(rig.data().get(Value("language")), Value("de"));
    EXPECT_EQ(translated, 1);
}

TEST(LocalizerTranslate, ResetsTextsInTreeOrder) {
    Rig rig;
    auto localizer = rig.plugin();
    FakeTree tree;
    std::vector<std::shared_ptr<FakeText>> texts;
    for (int i = 0; i < 4; ++i) texts.push_back(std::make_shared<FakeText>(localizer, Value("PLAY")));
    auto inner = std::make_shared<FakeGroup>();
    inner->kids = {texts[1], texts[2]};
    tree.stage->kids = {texts[0], inner, texts[3]};
    // Returns the number of texts reset and does not count the groups: two texts lie directly on
    // the stage and two in the inner group.
    EXPECT_EQ(plugin::resetTexts(tree, tree.root()), 4u);
    // One from the constructor and one from the walk, so no text was visited twice.
    for (const auto& text : texts) EXPECT_EQ(text->resets, 2);
    // A null root is an empty tree.
    EXPECT_EQ(plugin::resetTexts(tree, nullptr), 0u);
}

TEST(Translatable, FitsPlainTextsToMaxWidthOnBothChanges) {
    Rig rig;
    auto localizer = rig.plugin();
    FakeText text(localizer, Value("ABCDEFGHIJ"));  // 100 wide
    text.assignMaxWidth(100);
    // A width equal to the limit still fits, so the scale stays at 1.
    EXPECT_DOUBLE_EQ(text.scale, 1);
    // Changing the stored language does not touch the text; it is translated and fitted again by
    // resetText().
    rig.data().set(Value("language"), Value("de"));
    text.resetText();  // 150 wide in German
    EXPECT_DOUBLE_EQ(text.scale, 100.0 / 150.0);
    text.assignText(Value("PLAY"));  // "SPIELEN", 70 wide
    // Goes back to 1 and not up to 100/70: texts are shrunk to fit but not enlarged. The earlier
    // scale of 2/3 must not linger either.
    EXPECT_DOUBLE_EQ(text.scale, 1);
    text.assignMaxWidth(35);
    // 35 / 70 = 0.5, applied at once, since for a plain text a new limit is itself a reason to
    // fit.
    EXPECT_DOUBLE_EQ(text.scale, 0.5);
    EXPECT_EQ(text.maxWidth(), std::optional<double>(35));
}

TEST(Translatable, BitmapTextsFitOnTextChangesOnlyAndParagraphsNever) {
    Rig rig;
    auto localizer = rig.plugin();
    rig.data().set(Value("language"), Value("de"));
    FakeText bitmap(localizer, Value("ABCDEFGHIJ"), TextKind::Bitmap);  // 150 wide
    bitmap.assignMaxWidth(100);
    EXPECT_DOUBLE_EQ(bitmap.scale, 1);  // only stored
    // The text stays the same, but showing it again counts as a text change, and so the stored
    // limit takes effect: 100 / 150.
    bitmap.resetText();
    EXPECT_DOUBLE_EQ(bitmap.scale, 100.0 / 150.0);

    // Paragraphs are still translated, as the German text shows, but keep their scale even though
    // 150 units exceed the limit.
    FakeText paragraph(localizer, Value("ABCDEFGHIJ"), TextKind::Paragraph);
    paragraph.assignMaxWidth(100);
    paragraph.resetText();
    EXPECT_DOUBLE_EQ(paragraph.scale, 1);
    EXPECT_EQ(paragraph.shown, "ABCDEFGHIJKLMNO");
}

TEST(Translatable, ShowsTextsUnchangedOnceTheLocalizerIsGone) {
    // Declared outside the block so that the text outlives the runtime and the plug-in.
    std::unique_ptr<FakeText> text;
    {
        Rig rig;
        auto localizer = rig.plugin();
        rig.data().set(Value("language"), Value("de"));
        text = std::make_unique<FakeText>(localizer, Value("PLAY"));
        EXPECT_EQ(text->shown, "SPIELEN");
        // Drops the published reference. The text itself must not keep the Localizer alive, or the
        // fallback below would not be reached.
        rig.rt().u()->set("Localizer", Value());
    }
    text->resetText();
    // Without a Localizer the assigned text is shown as it is, not the last translation; a number
    // is shown as its text.
    EXPECT_EQ(text->shown, "PLAY");
    text->assignText(Value(12));
    EXPECT_EQ(text->shown, "12");
}

TEST(LocalizerShipped, LoadsTheGameModelAndTranslatesToItalian) {
    TestRuntime t;
    t.loaded();
    t.rt().registry().plugin("Localizer",
                             Value(Table::record({{"model", "model/translations"}, {"debug", false}})));
    t.rt().module<core::Data>("Data")->defaults();
    auto localizer = t.rt().lookup("Localizer").object<Localizer>();
    ASSERT_TRUE(localizer);
    localizer->translate(Value("it"));
    EXPECT_EQ(localizer->lookup(Value("TRY AGAIN")), Value("RIPROVA"));
    // A language's own name must read the same after translation.
    EXPECT_EQ(localizer->lookup(Value("ITALIANO")), Value("ITALIANO"));
    const std::string share = localizer->getModel()->get("shareMessage").get(localizer->language()).asText();
    // The marker _TIME_ has to stay in the translated message.
    EXPECT_NE(share.find("_TIME_"), std::string::npos);
}

TEST(Translatable, ReachesItsMembersByName) {
    Rig rig;
    auto localizer = rig.plugin();
    auto text = std::make_shared<FakeText>(localizer, Value("PLAY"));
    rig.data().set(Value("language"), Value("de"));
    // Setting by name goes through the same path as assignText(), so the value read back is the
    // translation.
    text->set("text", Value("Hello"));
    EXPECT_EQ(text->get("text"), Value("Hallo"));
    EXPECT_EQ(text->get("originalTranslation"), Value("Hello"));
    rig.data().set(Value("language"), Value("it"));
    const Value reset = text->get("resetText");
    ASSERT_TRUE(reset.isFunction());
    // Passes the text as self, as a colon call does; the last call of this test passes nothing.
    reset.call({Value(std::static_pointer_cast<Object>(text))});
    EXPECT_EQ(text->shown, "Ciao");

    text->set("text", Value("ABCDEFGHIJ"));  // "ABC" in Italian, 30 wide
    text->set("maxWidth", Value(15));
    EXPECT_EQ(text->get("maxWidth"), Value(15));
    // 15 / 30 = 0.5 for the Italian "ABC".
    EXPECT_DOUBLE_EQ(text->scale, 0.5);
    // Nil removes the limit and also brings the scale back to 1, with no change of text needed.
    text->set("maxWidth", Value());
    EXPECT_TRUE(text->get("maxWidth").isNil());
    EXPECT_DOUBLE_EQ(text->scale, 1);
    text->set("color", Value("red"));  // any other member as usual
    EXPECT_EQ(text->get("color"), Value("red"));

    // The reset function holds the text weakly.
    text.reset();
    EXPECT_NO_THROW(reset.call());
}

TEST(Translatable, NewTextFindsItsTextInEitherArgumentForm) {
    const Value parent(std::make_shared<FakeGroup>());
    // The text is the first argument, or the second when a display object comes first as the
    // parent. Numbers count as texts, so {12, 0, 0} gives 0 and {parent, 3, 0} gives 1; two
    // objects or an empty list give no position.
    const struct {
        Args args;
        std::optional<std::size_t> position;
    } cases[] = {
        {{Value("PLAY"), Value(0), Value(0), Value("chalet"), Value(32)}, 0},
        {{Value(12), Value(0), Value(0)}, 0},
        {{parent, Value("PLAY"), Value(0), Value(0)}, 1},
        {{parent, Value(3), Value(0)}, 1},
        {{parent, parent}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(plugin::newTextTextPosition(c.args), c.position);
    // At most ten arguments are passed on: twelve are cut to ten, while three stay three.
    Args many(12, Value(1));
    EXPECT_EQ(plugin::newTextPassedArguments(many).size(), 10u);
    EXPECT_EQ(plugin::newTextPassedArguments(Args(3, Value(1))).size(), 3u);
}

namespace {

// The screen's pixels as RGBA bytes (empty without a renderer).
std::vector<std::uint8_t> screenPixels(platform::Platform& p) {
    // Runs a frame first so that the latest text and language are drawn before the pixels are
    // read.
    p.runFrame();
    auto s = platform::DisplaySystem::of(p).readPixels();
    if (!s) return {};
    const auto* bytes = static_cast<const std::uint8_t*>(s->pixels);
    // Takes whole rows by pitch, any padding included. The cast comes before the multiplication so
    // that the size is computed as size_t and not as int.
    return std::vector<std::uint8_t>(bytes, bytes + static_cast<std::size_t>(s->pitch) * s->h);
}

// Ideographs whose glyph forms differ between the Chinese, Japanese and Korean faces,
// shown untranslated so that only the face changes between languages.
const char* const kSharedIdeographs = "直次海";

std::shared_ptr<Localizer> shippedLocalizer(TestRuntime& t) {
    // The order matters: the runtime has to be loaded before the plug-in, and the defaults are
    // registered after it because the plug-in changes them.
    t.loaded();
    t.rt().registry().plugin("Localizer", Value(Table::record({{"model", "model/translations"}})));
    t.rt().module<core::Data>("Data")->defaults();
    return t.rt().lookup("Localizer").object<Localizer>();
}

}  // namespace

TEST(LocalizerTranslate, TurnsTheCjkFaceToEachNewLanguage) {
    TestRuntime t;
    auto localizer = shippedLocalizer(t);
    ASSERT_TRUE(localizer);
    auto& display = platform::DisplaySystem::of(*t.platform);
    // Without the fonts there are no glyph forms to compare, so the test is skipped instead of
    // failing.
    if (!display.fonts()->available()) GTEST_SKIP() << "the game's fonts are not installed";
    platform::TextOptions o;
    o.text = kSharedIdeographs;
    o.x = 160;
    o.y = 120;
    o.fontSize = 40;
    auto text = display.newText(o);

    localizer->translate(Value("en"));
    // The reference for the later return to English, taken before a Chinese or Korean face has
    // been used.
    const auto english = screenPixels(*t.platform);
    ASSERT_FALSE(english.empty());
    struct Case {
        const char* code;
        int face;  // Noto CJK collection index
    };
    std::map<std::string, std::vector<std::uint8_t>> shown;
    // Chinese comes twice so that the second round is compared with the first after other faces
    // were shown. Japanese and English share face 0.
    for (const Case& c : {Case{"zh", 2}, Case{"ja", 0}, Case{"ko", 1}, Case{"en", 0}, Case{"zh", 2}}) {
        SCOPED_TRACE(c.code);
        localizer->translate(Value(c.code));
        EXPECT_EQ(display.fonts()->cjkFace(), c.face);
        EXPECT_EQ(text->cjkFace(), c.face);
        const auto pixels = screenPixels(*t.platform);
        // Going back to a language shows exactly what it showed before (the cache holds
        // one picture per face, never another face's).
        if (auto it = shown.find(c.code); it != shown.end()) {
            // Runs only for a code seen before, here the second "zh"; a stale cached picture would
            // make the two differ.
            EXPECT_EQ(pixels, it->second);
        }
        shown[c.code] = pixels;
    }
    EXPECT_EQ(shown["en"], english);
    // Guards the comparisons, which would also hold between two blank screens.
    EXPECT_GT(std::count_if(english.begin(), english.end(), [](std::uint8_t b) { return b > 128; }), 100)
        << "the text is drawn";
    EXPECT_NE(shown["zh"], shown["ja"]) << "Chinese drawn with the Japanese glyph forms";
    EXPECT_NE(shown["ko"], shown["ja"]);
    EXPECT_NE(shown["ko"], shown["zh"]);

    // Chinese after a switch from English looks exactly as in a game started in Chinese.
    auto device = platform::desktopProfile();
    // A second runtime of its own, in which no other language is chosen through translate(), so it
    // serves as the clean reference for the Chinese face.
    device.language = "zh";
    TestRuntime chinese(device);
    auto other = shippedLocalizer(chinese);
    ASSERT_TRUE(other);
    other->translate(Value("zh"));
    auto& display2 = platform::DisplaySystem::of(*chinese.platform);
    // Created after the language was set, whereas the first text existed before the switches; both
    // must give the same pixels.
    auto text2 = display2.newText(o);
    EXPECT_EQ(screenPixels(*chinese.platform), shown["zh"]);
}
