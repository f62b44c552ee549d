// The shipped translation model and the model loader.

#include "plugin/Localizer/Translations.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "app/Tables.hpp"
#include "io/Resources.hpp"
#include "support/TestRuntime.hpp"
#include "value/Json.hpp"

using namespace kovira;
using kovira::plugin::LocalizerError;
using kovira::plugin::Translations;
using kovira::test::TestRuntime;

namespace {

std::vector<std::string> shippedLanguageCodes() {
    std::vector<std::string> codes;
    const auto languages = app::makeLanguages();
    for (const auto& row : languages->items()) codes.push_back(row.get("code").asText());
    return codes;
}

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

Translations shipped(TestRuntime& t) { return Translations::load(t.rt(), "model/translations"); }

// The texts the game's screens put into text objects, as written in the code, and the
// names the game reads through Localizer.getModel.
const char* const kInterfaceTexts[] = {
    // title ring, soundtrack button, MORE and SCORES overlays
    "PLAY",
    "MORE",
    "LANGUAGE",
    "SCORES",
    "GET THE SOUNDTRACK",
    "LOADING",
    "Leaderboards",
    "Achievements",
    "Please Log Into Game Center",
    // level ring
    "LEVEL SELECT",
    "TRACK",
    "TRACK  1",
    "TRACK  2",
    "TRACK  3",
    "TRACK  4",
    "TRACK  5",
    "TRACK  6",
    "Best",
    "Unlock",
    // game scene, game over, share menu
    "Fling",
    "Ready?",
    "Last",
    "NEW BEST",
    "TRY AGAIN",
    "MENU",
    "SHARE",
    "TWITTER",
    "FACEBOOK",
    "EMAIL",
    "shareMessage",
    "emailMessage",
    // more-games menu, objectives banner
    "VIEW",
    "CONNECT WITH US",
    "Objective Complete",
};

// Texts that text objects show as written, in every language: the language names
// (each in its own language), the level ring's placeholders, the Nook redraw text.
std::set<std::string> untranslatedTexts() {
    std::set<std::string> texts = {"DENSITY", "track 1", "BEST:", "string"};
    const auto languages = app::makeLanguages();
    for (const auto& row : languages->items()) texts.insert(row.get("name").asText());
    return texts;
}

// The literal texts given to the text constructors or to a description's `text` in a
// piece of source.
std::vector<std::string> textLiterals(const std::string& source) {
    static const std::regex constructor(
        R"re(new(?:Text|BitmapText|Paragraph)\s*\(\s*(?:[A-Za-z_][\w:.>\-]*\s*,\s*)?"((?:[^"\\]|\\.)*)")re");
    static const std::regex field(R"re(\{\s*"text"\s*,\s*"((?:[^"\\]|\\.)*)"\s*\})re");
    // A member assignment (options.text = "…", label->text = "…") or a by-name one.
    static const std::regex member(R"re((?:\.|->)text\s*=\s*"((?:[^"\\]|\\.)*)")re");
    static const std::regex byName(R"re(set\(\s*"text"\s*,\s*(?:Value\()?"((?:[^"\\]|\\.)*)")re");
    std::vector<std::string> found;
    for (const auto* re : {&constructor, &field, &member, &byName})
        for (std::sregex_iterator it(source.begin(), source.end(), *re), end; it != end; ++it)
            found.push_back((*it)[1].str());
    return found;
}

bool hasLetter(const std::string& s) {
    // Times ("0:00"), slashes and countdown digits carry no language.
    return std::any_of(s.begin(), s.end(), [](unsigned char c) { return std::isalpha(c) || c >= 0x80; });
}

}  // namespace

TEST(TranslationModel, EveryEntryHasEveryLanguageAndNoOther) {
    TestRuntime t;
    const auto model = shipped(t).model();
    const auto codes = shippedLanguageCodes();
    ASSERT_EQ(codes.size(), 12u);
    ASSERT_FALSE(model->fields().empty());
    for (const auto& [key, value] : model->fields()) {
        auto entry = value.table();
        ASSERT_TRUE(entry) << key;
        EXPECT_EQ(entry->fields().size(), codes.size()) << key << " has a language outside LANGUAGES";
        for (const auto& code : codes) {
            const Value text = entry->get(code);
            ASSERT_TRUE(text.isText()) << key << " lacks " << code;
            const std::string& s = text.asText();
            ASSERT_FALSE(s.empty()) << key << "/" << code;
            EXPECT_TRUE(s.front() != ' ' && s.back() != ' ') << key << "/" << code << " has an outer blank";
        }
    }
    EXPECT_TRUE(shipped(t).entriesWithoutBase().empty());
}

TEST(TranslationModel, ShareMessageKeepsItsTimePlaceholderInEveryLanguage) {
    TestRuntime t;
    auto entry = shipped(t).model()->get("shareMessage").table();
    ASSERT_TRUE(entry);
    for (const auto& code : shippedLanguageCodes()) {
        const std::string text = entry->get(code).asText();
        EXPECT_EQ(count(text, "_TIME_"), 1u) << code << ": " << text;
    }
    // No other entry carries a placeholder that nothing would replace.
    const auto model = shipped(t).model();
    for (const auto& [key, value] : model->fields())
        if (key != "shareMessage") {
            for (const auto& [code, text] : value.asTable()->fields())
                EXPECT_EQ(text.asText().find("_TIME_"), std::string::npos) << key << "/" << code;
        }
}

TEST(TranslationModel, SpokenLinesSayWhatTheScreenShows) {
    // The voices are made from their own table; where a line is also shown (the "Fling"
    // prompt, the spoken track titles) both say the same words.
    TestRuntime t;
    const auto model = shipped(t).model();
    const Value voices = parseJson(test::readFile(test::resourceDir() / "model" / "voices.json"));
    const std::vector<std::pair<std::string, std::string>> shown = {
        {"fling", "Fling"},         {"density", "density"},   {"flux", "flux"},
        {"intensity", "intensity"}, {"spectrum", "spectrum"}, {"radiance", "radiance"},
        {"luminance", "luminance"},
    };
    for (const auto& [line, key] : shown)
        for (const auto& code : shippedLanguageCodes())
            EXPECT_EQ(voices.get("lines").get(line).get(code), model->get(key).get(code))
                << line << "/" << code;
}

TEST(TranslationModel, HoldsEveryInterfaceTextAndRequiredKey) {
    TestRuntime t;
    const auto model = shipped(t);
    for (const char* text : kInterfaceTexts)
        for (const auto& code : shippedLanguageCodes())
            EXPECT_TRUE(model.find(Value(text), code)) << '"' << text << "\" in " << code;
}

TEST(TranslationModel, HoldsTheUnlockMessageAndSpokenTitleOfEveryTrack) {
    TestRuntime t;
    const auto model = shipped(t);
    auto songs = io::load(t.rt(), "model/songs.json").get("songs").table();
    ASSERT_TRUE(songs);
    ASSERT_EQ(songs->length(), 6u);
    for (std::size_t i = 1; i <= songs->length(); ++i) {
        const std::string name = songs->at(i).get("name").asText();
        // The spoken title is keyed by the track's name, as its sample files are.
        EXPECT_TRUE(model.model()->get(name).isTable()) << name;
        // Every track but the first is unlocked by the one before it.
        if (i > 1) {
            EXPECT_TRUE(model.model()->get(upper(name) + " UNLOCKED").isTable()) << name;
        }
    }
    EXPECT_TRUE(model.model()->get("DENSITY UNLOCKED").isNil());
}

TEST(TranslationModel, LeavesLanguageNamesAndPlaceholdersAsWritten) {
    // The language menu shows each language's name in that language, whatever the
    // current one: no entry may catch those texts.
    TestRuntime t;
    const auto model = shipped(t);
    for (const auto& text : untranslatedTexts()) EXPECT_FALSE(model.entry(Value(text))) << text;
}

TEST(TranslationModel, ReverseIndexLeadsEveryBaseTextBackToItsKey) {
    TestRuntime t;
    const auto model = shipped(t);
    for (const auto& [key, value] : model.model()->fields()) {
        const std::string base = value.get("en").asText();
        ASSERT_TRUE(model.keyOf(base)) << key;
        EXPECT_EQ(model.entry(Value(base)), value.table()) << key;
    }
    // A spoken title is keyed by the track name; its English text finds it too.
    EXPECT_EQ(model.keyOf("Density"), std::optional<std::string>("density"));
    EXPECT_EQ(*model.find(Value("Density"), "de"), "Dichte");
}

TEST(TranslationModel, TextLiteralScannerFindsConstructorAndDescriptionTexts) {
    const std::string sample = R"(
        auto a = display.newText("NEW BEST", 0, 0, chalet, 22);
        auto b = display.newText(group, "TRY AGAIN", 0, 0);
        auto c = Table::record({{"type", "text"}, {"text", "LEVEL SELECT"}});
        options->text = "MENU";
        label->set("text", Value("SHARE"));
        const std::string text = "not shown";
        auto d = display.newParagraph(title, 24, format);
    )";
    const auto found = textLiterals(sample);
    EXPECT_EQ(std::set<std::string>(found.begin(), found.end()),
              (std::set<std::string>{"NEW BEST", "TRY AGAIN", "LEVEL SELECT", "MENU", "SHARE"}));
}

TEST(TranslationModel, EveryTextTheGameWritesHasAnEntry) {
    // Scans the game's sources for the texts it gives to text objects; each that
    // carries a language must be in the model (or be one of the texts meant to show
    // as written).
    TestRuntime t;
    const auto model = shipped(t);
    const auto keep = untranslatedTexts();
    std::size_t files = 0;
    for (const auto& file :
         std::filesystem::recursive_directory_iterator(std::filesystem::path(KOVIRA_SOURCE_DIR) / "src")) {
        const auto ext = file.path().extension();
        if (ext != ".cpp" && ext != ".hpp") continue;
        ++files;
        std::ifstream in(file.path());
        std::stringstream content;
        content << in.rdbuf();
        for (const auto& text : textLiterals(content.str()))
            if (hasLetter(text) && !keep.count(text)) {
                EXPECT_TRUE(model.entry(Value(text))) << '"' << text << "\" in " << file.path();
            }
    }
    EXPECT_GT(files, 0u);
}

TEST(TranslationLoader, StopsWithTheModelErrors) {
    kovira::test::TempDir res;
    std::filesystem::create_directories(res.path() / "model");
    std::ofstream(res.path() / "model" / "broken.json") << "{ \"PLAY\": { \"en\": ";
    std::ofstream(res.path() / "model" / "list.json") << "[ \"PLAY\" ]";
    std::ofstream(res.path() / "model" / "text.json") << "\"PLAY\"";
    std::ofstream(res.path() / "model" / "empty.json") << "{}";
    std::filesystem::create_directories(res.path() / "model" / "folder.json");
    TestRuntime t;
    t.runtime = std::make_unique<core::Runtime>(*t.platform, app::gameModules(),
                                                core::Paths{res.path(), t.docs.path(), t.docs.path()});
    const struct {
        const char* path;
        const char* message;
    } cases[] = {
        {"model/missing", plugin::kInvalidModelPath},   {"model/folder", plugin::kInvalidModelPath},
        {"../model/broken", plugin::kInvalidModelPath}, {"/etc/passwd", plugin::kInvalidModelPath},
        {"model/broken", plugin::kBadModelJson},        {"model/list", plugin::kBadModelJson},
        {"model/text", plugin::kBadModelJson},
    };
    for (const auto& c : cases) {
        try {
            Translations::load(t.rt(), c.path);
            ADD_FAILURE() << c.path << " loaded";
        } catch (const LocalizerError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.path;
        }
    }
    EXPECT_TRUE(Translations::load(t.rt(), "model/empty").model()->empty());
}

TEST(TranslationLoader, KeepsEntriesWithoutBaseTextReachableByKeyOnly) {
    auto model = Table::record({
        {"greeting", Table::record({{"en", "Hello"}, {"de", "Hallo"}})},
        {"farewell", Table::record({{"de", "Tschüss"}})},
        {"odd", "not a record"},
    });
    const Translations translations(model);
    EXPECT_EQ(translations.entriesWithoutBase(), (std::vector<std::string>{"farewell", "odd"}));
    EXPECT_EQ(*translations.find(Value("farewell"), "de"), "Tschüss");
    EXPECT_EQ(*translations.find(Value("Hello"), "de"), "Hallo");
    EXPECT_FALSE(translations.find(Value("odd"), "de"));
    EXPECT_FALSE(translations.find(Value(3), "de"));
    EXPECT_FALSE(translations.find(Value(), "de"));
}

TEST(TranslationsModule, YieldsTheShippedModel) {
    TestRuntime t;
    t.loaded();
    const Value module = t.rt().require("com.kovira.model.Translations");
    auto table = module.table();
    ASSERT_TRUE(table);
    const auto model = shipped(t).model();
    EXPECT_EQ(writeJson(Value(table)), writeJson(Value(model)));
    EXPECT_EQ(table->get("Objective Complete").get("de"), Value("Ziel erreicht"));
}
