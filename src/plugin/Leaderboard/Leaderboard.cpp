#include "plugin/Leaderboard/Leaderboard.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "core/Runtime.hpp"
#include "io/Resources.hpp"
#include "platform/LocalGameService.hpp"
#include "platform/Services.hpp"
#include "plugin/Localizer/Localizer.hpp"

namespace kovira::plugin {

namespace {

// The order in which the local service's views list the game's boards and
// achievements: the order of the tracks. Names a section has beyond these follow, by name.
constexpr const char* kBoardOrder[] = {"DENSITY", "FLUX", "INTENSITY", "SPECTRUM", "RADIANCE", "LUMINANCE"};
constexpr const char* kAchievementOrder[] = {"FLUX UNLOCKED",     "INTENSITY UNLOCKED", "SPECTRUM UNLOCKED",
                                             "RADIANCE UNLOCKED", "LUMINANCE UNLOCKED", "ILLUMINATED"};

// A name as the player reads it: the translation model's entry of that name in the
// current language, else the name itself.
using Words = std::function<std::string(const std::string&)>;

template <std::size_t N>
std::vector<platform::GameServiceEntry> catalogue(const Value& map, const char* const (&order)[N],
                                                  const Words& words) {
    std::vector<platform::GameServiceEntry> out;
    auto table = map.table();
    if (!table) return out;
    for (const char* name : order)
        if (Value id = table->get(name); id.isText()) out.push_back({id.asText(), words(name)});
    for (const auto& [name, id] : table->fields())
        if (id.isText() && std::find(std::begin(order), std::end(order), name) == std::end(order))
            out.push_back({id.asText(), words(name)});
    return out;
}

// A function value as a reply listener (empty when it is not a function).
std::function<void(const TableRef&)> replyListener(const Value& fn) {
    if (!fn.isFunction()) return {};
    // The function value is copied into the listener, which keeps it usable when the reply comes
    // later.
    return [fn](const TableRef& event) { fn.call({Value(event)}); };
}

}  // namespace

Leaderboard::Leaderboard(core::Runtime& rt, const std::string& modelPath) : rt_(rt) {
    // 1. A model that cannot be opened raises the loader's error here.
    Value model = io::load(rt, modelPath);
    // 2. The provider of this platform.
    Value facts = rt.lookup("Platform");
    const bool ios = facts.get("ios").truthy(), android = facts.get("android").truthy();
    if (ios) {
        provider_ = "gamecenter";
    } else if (android) {
        provider_ = "google";
    } else if (!facts.get("simulator").truthy()) {
        provider_ = "local";  // the desktop's own game service
    }
    section_ = provider_.empty() ? nullptr : model.get(provider_).table();
    if (!section_) section_ = Table::make();
    describeToLocalService();
    // 3. On iOS the player counts as signed out once the application is suspended or left.
    if (ios) {
        appListener_ = rt.platform().onAppEvent([this](platform::AppEvent e) {
            if (e == platform::AppEvent::Suspend || e == platform::AppEvent::Exit) signedIn_ = false;
        });
    }
}

Leaderboard::~Leaderboard() = default;

void Leaderboard::describeToLocalService() {
    // The local service answers every profile's bridge; it shows the boards and
    // achievements under the game's names, as a real service is told them by its console,
    // and speaks the player's language. The boards keep the tracks' own names (as the
    // unlock messages do); the achievements and the service's words are translated.
    auto& services = rt_.platform().services();
    if (!services.gameNetworkAvailable()) return;
    auto localizer = rt_.lookup("Localizer").object<Localizer>();
    const Words words = [&localizer](const std::string& name) {
        if (localizer)
            if (auto text = localizer->entry(name)) return *text;
        return name;
    };
    const Words asIs = [](const std::string& name) { return name; };
    auto& local = services.localGameService();
    local.setCatalogue(catalogue(section_->get("leaderboards"), kBoardOrder, asIs),
                       catalogue(section_->get("achievements"), kAchievementOrder, words));
    platform::GameServiceTexts texts;
    // The leaderboards are what the title screen's SCORES opens: one word for both.
    texts.leaderboards = words("SCORES");
    for (auto* field :
         {&texts.achievements, &texts.closeHint, &texts.locked, &texts.unlocked, &texts.achievementUnlocked})
        *field = words(*field);
    const std::string language = localizer ? localizer->language() : "";
    texts.monthNames = language.empty() || language == "en";
    local.setTexts(std::move(texts));
}

// Empty text means the name is unknown, and callers then send nothing.
std::string Leaderboard::identifier(const char* map, const std::string& name) const {
    Value id = section_->get(map).get(name);
    return id.isText() ? id.asText() : "";
}

// Takes a finite number or text that holds one: "12.5" with trailing blanks gives 12.5, while
// "12x", "inf" and empty text give nothing.
std::optional<double> Leaderboard::asNumber(const Value& value) {
    if (auto n = value.number()) return std::isfinite(*n) ? n : std::nullopt;
    if (!value.isText()) return std::nullopt;
    const std::string& s = value.asText();
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so a leftover ERANGE
    // would reject a good number.
    errno = 0;
    const double d = std::strtod(s.c_str(), &end);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    // Rejects text with no number at its start, text with something left after it, and values out
    // of range such as "1e999".
    if (end == s.c_str() || *end != '\0' || errno == ERANGE || !std::isfinite(d)) return std::nullopt;
    return d;
}

void Leaderboard::init(std::function<void()> then) {
    if (!signedIn_.isNil()) return;
    signedIn_ = false;
    auto& services = rt_.platform().services();
    // Replies come at a later frame: the plug-in may be gone by then.
    std::weak_ptr<Object> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<Leaderboard>(weak.lock()); };
    if (provider_ == "gamecenter" || provider_ == "local") {
        services.gameNetworkInit(provider_, [self, then](const TableRef& event) {
            auto board = self();
            if (!board || !event || event->get("data").isNil()) return;
            board->signedIn();
            if (then) then();
        });
    } else if (provider_ == "google") {
        services.gameNetworkInit("google", [self](const TableRef& event) {
            auto board = self();
            if (!board) return;
            board->signedIn();
            if (event && event->get("isConnected") == Value(false))
                board->rt_.platform().services().gameNetworkRequest("login",
                                                                    Table::record({{"userInitiated", true}}));
        });
    }
}

void Leaderboard::signedIn() {
    signedIn_ = true;
    auto waiting = std::move(onSignedIn_);
    onSignedIn_.clear();
    for (auto& fn : waiting) fn(*this);
}

void Leaderboard::whenSignedIn(std::function<void(Leaderboard&)> fn) {
    if (!fn) return;
    if (signedIn_ == Value(true)) return fn(*this);
    onSignedIn_.push_back(std::move(fn));
}

void Leaderboard::score(const std::string& board, const Value& value,
                        std::function<void(const TableRef&)> listener) {
    const std::string id = identifier("leaderboards", board);
    const auto number = asNumber(value);
    if (id.empty() || !number) return;
    auto params =
        Table::record({{"localPlayerScore", Table::record({{"category", id}, {"value", *number}})}});
    rt_.platform().services().gameNetworkRequest("setHighScore", params, std::move(listener));
}

void Leaderboard::achieve(const std::string& name, const Value& percent,
                          std::function<void(const TableRef&)> listener) {
    const std::string id = identifier("achievements", name);
    if (id.empty()) return;
    describeToLocalService();  // its banner in the language of now
    auto params = Table::record(
        {{"achievement", Table::record({{"identifier", id},
                                        {"percentComplete", percent.isNil() ? Value(100) : percent},
                                        {"showsCompletionBanner", true}})}});
    rt_.platform().services().gameNetworkRequest("unlockAchievement", params, std::move(listener));
}

void Leaderboard::show(const std::string& kind, const TableRef& options) {
    platform::Platform& platform = rt_.platform();
    const TableRef opts = options ? options : Table::make();
    describeToLocalService();  // the view in the language of now
    auto open = [&platform, kind, opts] { platform.services().gameNetworkShow(kind, opts); };
    if (signedIn_ == Value(true)) {
        open();
    } else {
        init(open);
    }
}

Value Leaderboard::get(const std::string& key) const {
    if (key == "init") return initFn_;
    if (key == "isInitialized") return isInitializedFn_;
    if (key == "score") return scoreFn_;
    if (key == "achieve") return achieveFn_;
    if (key == "show") return showFn_;
    return Object::get(key);
}

// Needs an owning shared_ptr, as the functions hold the object weakly and give nil once it is
// gone.
void Leaderboard::publishFunctions() {
    std::weak_ptr<Object> weak = weak_from_this();
    const Object* me = this;
    auto call = [weak, me](auto fn) {
        return Value::function([weak, me, fn](const Args& raw) {
            auto board = std::static_pointer_cast<Leaderboard>(weak.lock());
            return board ? fn(*board, withoutSelf(raw, me)) : Value();
        });
    };
    initFn_ = call([](Leaderboard& b, const Args& a) {
        const Value then = arg(a, 0);
        // Anything but a function becomes an empty follow-up, which init tests for before calling.
        b.init(then.isFunction() ? std::function<void()>([then] { then.call(); }) : std::function<void()>());
        return Value();
    });
    isInitializedFn_ = call([](Leaderboard& b, const Args&) { return b.isInitialized(); });
    scoreFn_ = call([](Leaderboard& b, const Args& a) {
        b.score(arg(a, 0).toString(), arg(a, 1), replyListener(arg(a, 2)));
        return Value();
    });
    achieveFn_ = call([](Leaderboard& b, const Args& a) {
        b.achieve(arg(a, 0).toString(), arg(a, 1), replyListener(arg(a, 2)));
        return Value();
    });
    showFn_ = call([](Leaderboard& b, const Args& a) {
        b.show(arg(a, 0).toString(), arg(a, 1).table());
        return Value();
    });
}

void addLeaderboardPlugin(core::ModuleTable& table) {
    table.add("com.plugin.Leaderboard.plugin", [](core::Runtime& rt) {
        return Value::function([&rt](const Args& args) {
            Value options = args.empty() ? Value() : args[0];
            Value model = options.get("model");
            auto board = std::make_shared<Leaderboard>(
                rt, model.isText() ? model.asText() : "model/leaderboards.json");
            board->publishFunctions();
            return Value(Table::list({"Leaderboard", board}));
        });
    });
}

}  // namespace kovira::plugin
