/*
 * Builds one map from setting names to text out of two sources that load reads in a fixed order.
 * Entries of the JSON file go in first and environment variables are written over them, so a name
 * found in both ends with the environment's value. The lookups then read only that map, where a
 * missing name and one set to empty text look the same.
 */
#include "app/Settings.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "value/Json.hpp"

namespace kovira::app {

const char* const Settings::kNames[] = {
    "IOS_URL",
    "FACEBOOK_ID",
    "FLURRY_KEY_IPAD",
    "FLURRY_KEY_IOS",
    "FLURRY_KEY_OTHER",
    "ADMOB_UNIT_IOS",
    "ADMOB_UNIT_ANDROID",
    "VUNGLE_APP_IOS",
    "VUNGLE_APP_ANDROID",
    "DROPBOX_KEY",
    "DROPBOX_SECRET",
    "TTS_URL",
    "MOREGAMES_URL",
    "SOUNDTRACK_URL",
    "SITE_URL",
    "MOREGAMES_TWITTER_URL",
    "MOREGAMES_FACEBOOK_URL",
    "MOREGAMES_GOOGLEPLUS_URL",
    "DROPBOX",
    "DROPBOX_API_HOST",
    "DROPBOX_CONTENT_HOST",
    "DROPBOX_WEB_HOST",
    "DROPBOX_CALLBACK_URL",
    "FACEBOOK_GRAPH_HOST",
    "FACEBOOK_DIALOG_HOST",
    "DOWNLOAD_MAX_BYTES",
};

const char* const Settings::kEnvironmentOnly[] = {"DROPBOX_KEY", "DROPBOX_SECRET"};

bool Settings::environmentOnly(const std::string& name) {
    for (const char* n : kEnvironmentOnly)
        if (name == n) return true;
    return false;
}

bool Settings::flag(const std::string& name) const {
    const std::string v = get(name);
    // The match is exact and case-sensitive, so "TRUE" or "Yes" counts as not set.
    return v == "true" || v == "1" || v == "yes";
}

Settings Settings::load(const std::filesystem::path& resourceDir, std::string* problem) {
    Settings s;
    std::ifstream in(resourceDir / "settings.json");
    if (in) {
        std::stringstream text;
        text << in.rdbuf();
        try {
            Value v = parseJson(text.str());
            // Scalars are stored as text under whatever key the file uses, without consulting
            // kNames; lists, records and nulls are dropped.
            if (auto t = v.table())
                for (const auto& [k, e] : t->fields())
                    if ((e.isText() || e.isNumber() || e.isBool()) && !environmentOnly(k))
                        s.values_[k] = e.toString();
        } catch (const JsonError&) {
            if (problem) *problem = "settings.json does not decode; using the environment and defaults";
        }
    }
    // A variable that exists but is empty still counts: an empty KOVIRA_SITE_URL replaces the
    // file's value with "".
    for (const char* name : kNames) {
        if (const char* v = std::getenv((std::string("KOVIRA_") + name).c_str())) s.values_[name] = v;
    }
    // The audio offset keeps its own name in the settings file.
    if (const char* v = std::getenv("KOVIRA_AUDIO_OFFSET_MS")) s.values_["audioOffsetMs"] = v;
    return s;
}

std::string Settings::get(const std::string& name) const {
    auto it = values_.find(name);
    return it == values_.end() ? "" : it->second;
}

}  // namespace kovira::app
