#include "plugin/Leaderboard/Leaderboard.hpp"

#include "core/Runtime.hpp"
#include "io/Resources.hpp"
#include "platform/Services.hpp"

namespace kovira::plugin {

Leaderboard::Leaderboard(core::Runtime& rt, const std::string& modelPath) : rt_(rt) {
    Value model = io::load(rt, modelPath);
    Value facts = rt.lookup("Platform");
    if (facts.get("ios").truthy()) provider_ = "gamecenter";
    if (facts.get("android").truthy()) provider_ = "google";
    section_ = provider_.empty() ? nullptr : model.get(provider_).table();
    if (!section_) section_ = Table::make();
    if (facts.get("ios").truthy()) {
        appListener_ = rt.platform().addAppListener([this](platform::AppEvent e) {
            if (e == platform::AppEvent::Suspend || e == platform::AppEvent::Exit) signedIn_ = false;
        });
    }
}

Leaderboard::~Leaderboard() {
    if (appListener_) rt_.platform().removeAppListener(appListener_);
}

std::string Leaderboard::identifier(const char* map, const std::string& name) const {
    Value id = section_->get(map).get(name);
    return id.isText() ? id.asText() : "";
}

void Leaderboard::init(std::function<void()> then) {
    if (!signedIn_.isNil()) return;
    signedIn_ = false;
    auto& services = rt_.platform().services();
    if (provider_ == "gamecenter") {
        services.gameNetworkInit("gamecenter", [this, then](const TableRef& event) {
            if (event && !event->get("data").isNil()) {
                signedIn_ = true;
                if (then) then();
            }
        });
    } else if (provider_ == "google") {
        services.gameNetworkInit("google", [this](const TableRef& event) {
            signedIn_ = true;
            if (event && event->get("isConnected") == Value(false))
                rt_.platform().services().gameNetworkRequest("login", Table::record({{"userInitiated", true}}));
        });
    }
}

void Leaderboard::score(const std::string& board, const Value& value, std::function<void(const TableRef&)> listener) {
    const std::string id = identifier("leaderboards", board);
    std::optional<double> number = value.number();
    if (!number && value.isText()) {
        try {
            std::size_t used = 0;
            number = std::stod(value.asText(), &used);
            if (used != value.asText().size()) number.reset();
        } catch (const std::exception&) {
            number.reset();
        }
    }
    if (id.empty() || !number) return;
    auto params = Table::record(
        {{"localPlayerScore", Table::record({{"category", id}, {"value", *number}})}});
    rt_.platform().services().gameNetworkRequest("setHighScore", params, listener);
}

void Leaderboard::achieve(const std::string& name, const Value& percent, std::function<void(const TableRef&)> listener) {
    const std::string id = identifier("achievements", name);
    if (id.empty()) return;
    auto params = Table::record({{"achievement", Table::record({{"identifier", id},
                                                                 {"percentComplete", percent.isNil() ? Value(100) : percent},
                                                                 {"showsCompletionBanner", true}})}});
    rt_.platform().services().gameNetworkRequest("unlockAchievement", params, listener);
}

void Leaderboard::show(const std::string& kind, const TableRef& options) {
    auto open = [this, kind, options] { rt_.platform().services().gameNetworkShow(kind, options ? options : Table::make()); };
    if (signedIn_ == Value(true)) {
        open();
    } else {
        init(open);
    }
}

void addLeaderboardPlugin(core::ModuleTable& table) {
    table.add("com.plugin.Leaderboard.plugin", [](core::Runtime& rt) {
        return Value::function([&rt](const Args& args) {
            Value options = args.empty() ? Value() : args[0];
            Value model = options.get("model");
            auto board = std::make_shared<Leaderboard>(rt, model.isText() ? model.asText() : "model/leaderboards.json");
            return Value(Table::list({"Leaderboard", board}));
        });
    });
}

}  // namespace kovira::plugin
