/*
 * Turns the command line into options and plays one run of the game with them. runMain calls
 * parseArguments, which checks the flags, finds the folders and loads the script before anything
 * is opened; runGame then builds the platform, boots the game on it, runs the frames and takes
 * everything down again. Signals, scripted input, tracing, screenshots and frame statistics are
 * attached as callbacks on the platform, so they work on local objects of runGame that have to
 * outlive it. The exit code tells bad flags, failed start-up and unsaved data apart from a clean
 * run.
 */
#include "app/Runner.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <tuple>

#include "app/Autoplayer.hpp"
#include "app/Boot.hpp"
#include "app/Startup.hpp"
#include "app/Trace.hpp"
#include "app/WindowState.hpp"
#include "core/Runtime.hpp"
#include "events/Dispatcher.hpp"
#include "events/Events.hpp"
#include "platform/HeadlessBackend.hpp"
#include "platform/SdlBackend.hpp"
#include "platform/display/DisplaySystem.hpp"
#include "value/Json.hpp"

namespace kovira::app {

namespace {

namespace fs = std::filesystem;
using platform::AppEvent;
using platform::Platform;

// The signal that asked the run to end (0 while none did). A handler may only touch a
// lock-free atomic; the frame loop turns it into the exit event.
std::atomic<int> pendingSignal{0};
// An atomic that used a lock could deadlock when the handler interrupts the thread holding it, so
// a platform without a lock-free one fails to build.
static_assert(std::atomic<int>::is_always_lock_free);

// Only stores the number. The input callback in runGame takes it out at the next frame and does
// the real work there, outside the handler. C linkage is what sigaction expects of a handler.
extern "C" void onTerminationSignal(int sig) { pendingSignal.store(sig); }

/// SIGINT and SIGTERM end the run with the exit event while it lasts; a second signal
/// of the same kind ends the process at once (the handler resets itself).
class SignalGuard {
  public:
    // Clears a signal left from an earlier run in the same process, which would otherwise end this
    // one at its first frame. The previous actions are kept for the destructor to put back.
    SignalGuard() {
        pendingSignal.store(0);
        struct sigaction action {};
        action.sa_handler = onTerminationSignal;
        sigemptyset(&action.sa_mask);
        // SA_RESETHAND restores the default action once a signal is delivered, so a run that hangs
        // can still be ended from the keyboard. This holds for each signal separately: after a
        // SIGINT, the first SIGTERM is still caught. SA_RESTART lets interrupted system calls that
        // can be restarted carry on instead of failing with EINTR.
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        sigaction(SIGINT, &action, &oldInt_);
        sigaction(SIGTERM, &action, &oldTerm_);
        // A closed pipe (stdout piped into `head`, a dropped download socket) is an
        // error for the write that met it, not the end of the process and its unsaved data.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, &oldPipe_);
    }
    ~SignalGuard() {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
        sigaction(SIGPIPE, &oldPipe_, nullptr);
    }
    // A copy would put the old actions back a second time, and possibly while the other guard is
    // still in use.
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;

  private:
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
    struct sigaction oldPipe_ {};
};

// Numbers other than the two handled ones fall back to a plain word, so the result can be joined
// to a message without a null check.
const char* signalName(int sig) { return sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "signal"; }

// Reads a whole decimal number and nothing else. "120" gives 120; "-1", "+1", " 1" and "12x" give
// nothing, because from_chars accepts no sign or space for an unsigned type and the end has to be
// reached. A number too large for 64 bits is refused through the error code.
std::optional<std::uint64_t> parseCount(const std::string& text) {
    std::uint64_t n = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, n);
    if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
    return n;
}

std::string deviceIds() {
    std::string ids;
    for (const auto& d : platform::deviceProfiles()) ids += (ids.empty() ? "" : ", ") + d.id;
    return ids;
}

// Leaves options empty, which is how runMain recognises a failure. The exit code keeps its default
// unless the caller replaces it, as parseArguments does for missing resources.
ParsedArguments failure(std::string message) {
    ParsedArguments r;
    r.error = std::move(message);
    return r;
}

/// Wall-clock frame intervals, measured at the start of each frame's Input stage, and
/// the work of each frame: from there until its drawing is done (before the pacing).
class FrameStats {
  public:
    // An interval is known only once the next frame starts, so the first call just sets the mark
    // and N frames give N - 1 intervals.
    void frameStarts() {
        auto now = std::chrono::steady_clock::now();
        if (last_) intervalsMs_.push_back(ms(now - *last_));
        last_ = now;
    }
    // Measures from the mark frameStarts set in the same frame, so the Input hook has to run
    // before this one. Without a mark nothing is recorded.
    void drawingDone() {
        if (last_) workMs_.push_back(ms(std::chrono::steady_clock::now() - *last_));
    }
    // Summarises the run against the nominal frame length. A frame counts as late above one and a
    // half times that length: at 1000/60 ms the limit is 25 ms.
    std::string report(double frameMs) const {
        if (intervalsMs_.empty()) return "kovira: too few frames to measure";
        double sum = 0, lo = intervalsMs_.front(), hi = lo;
        std::size_t late = 0;
        for (double t : intervalsMs_) {
            sum += t;
            lo = std::min(lo, t);
            hi = std::max(hi, t);
            if (t > frameMs * 1.5) ++late;
        }
        double avg = sum / intervalsMs_.size();
        // Sorts a copy, because changeReport finds its frames by their position in the recorded
        // order.
        auto sorted = intervalsMs_;
        std::sort(sorted.begin(), sorted.end());
        // For an even count this is the upper of the two middle values: with 4 intervals, index 2,
        // the third smallest.
        double median = sorted[sorted.size() / 2];
        // With 200 intervals the index is 198, the second longest; with 100 or fewer it is the
        // last, so the figure equals the slowest frame.
        double p99 = sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
        double work = 0, workMax = 0;
        for (double t : workMs_) {
            work += t;
            workMax = std::max(workMax, t);
        }
        // Work times come from a different hook than the intervals, so their count is checked on
        // its own before dividing.
        if (!workMs_.empty()) work /= workMs_.size();
        char text[400];
        std::snprintf(
            text, sizeof text,
            "kovira: frame time average %.3f ms (%.2f per second), median %.3f ms, 99th percentile "
            "%.3f ms, fastest %.3f ms, slowest %.3f ms, %zu of %zu frames over %.1f ms; work per frame "
            "average %.3f ms, most %.3f ms",
            avg, 1000.0 / avg, median, p99, lo, hi, late, intervalsMs_.size(), frameMs * 1.5, work, workMax);
        return text;
    }

  private:
    static double ms(std::chrono::steady_clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    }
    // Start of the frame now running; empty until the first frame.
    std::optional<std::chrono::steady_clock::time_point> last_;
    std::vector<double> intervalsMs_;
    std::vector<double> workMs_;
    struct Change {
        std::string to;
        std::uint64_t frame;
        std::size_t interval;  ///< the index its frame's interval gets
    };
    // In the order the changes happened, which is also the order of the report.
    std::vector<Change> changes_;

  public:
    /// A change of scene (or screen) during the frame now running.
    void sceneChange(std::string to, std::uint64_t frame) {
        // The running frame's interval is pushed only when the next frame starts, so the present
        // size is the index it will get. A change during the first measured frame finds the list
        // empty and gets index 0.
        changes_.push_back({std::move(to), frame, intervalsMs_.size()});
    }
    /// For every change, the longest frame from it to half a second after it, a line each.
    std::vector<std::string> changeReport(double frameMs) const {
        std::vector<std::string> lines;
        // Half a second counted in nominal frames: 500 / 16.667 rounds to 30. It is at least 1, so
        // that the frame of the change itself is looked at however long a frame is. Late frames
        // make the real span longer than half a second.
        const auto span = static_cast<std::size_t>(std::max(1.0, std::round(500 / frameMs)));
        for (const Change& c : changes_) {
            double longest = 0;
            // Near the end of a run there are fewer intervals left than the span; a change in the
            // very last frame has none and reports 0.
            for (std::size_t i = c.interval; i < std::min(intervalsMs_.size(), c.interval + span); ++i)
                longest = std::max(longest, intervalsMs_[i]);
            char text[300];
            std::snprintf(text, sizeof text, "kovira: change to %s at frame %llu: longest frame %.3f ms",
                          c.to.c_str(), static_cast<unsigned long long>(c.frame), longest);
            lines.push_back(text);
        }
        return lines;
    }
};

}  // namespace

// Keeps an unset variable apart from an empty one, and copies the value so that it does not depend
// on the environment's own storage.
std::optional<std::string> processEnvironment(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

// The flag text is written by hand and has to follow parseArguments when a flag changes; the
// device list at its end comes from the profiles and follows them by itself.
std::string usage() {
    std::ostringstream out;
    out << "Usage: kovira [flags]\n"
           "Runs the game in a window, or headless for tests.\n"
           "\n"
           "  --headless          no window: a virtual clock, 1000/60 ms per frame, as fast as it goes\n"
           "  --device NAME       the device the game believes it runs on (default desktop)\n"
           "  --language CODE     the device's preferred language (\"de\", \"pt\" …) instead of the\n"
           "                      device's own (on the desktop: the language part of the locale)\n"
           "  --frames N          run N frames, then exit (headless without it: until the script exits)\n"
           "  --fullscreen        open the window full screen (F11 toggles)\n"
           "  --audio-offset MS   the beat clock counts MS later than the music it stands for, so that\n"
           "                      what is seen matches what is heard through the sound system\n"
           "                      (-500 to 500; default: setting audioOffsetMs, else the sound\n"
           "                      device's buffer)\n"
           "  --window-size WxH   open the window W x H screen points (default: as it was at the last\n"
           "                      exit, else 960x640); the picture scales into any size, uniformly\n"
           "  --documents DIR     where the data file lives (default $XDG_DATA_HOME/kovira,\n"
           "                      else ~/.local/share/kovira; created when missing)\n"
           "  --resources DIR     the game's img/, sfx/, music/, model/; without it the game looks\n"
           "                      in $KOVIRA_RES_DIR when set, else in ../share/kovira from the\n"
           "                      program's folder (an installed game), else in res/ in the\n"
           "                      program's folder (a build); a named folder is the only one tried\n"
           "  --trace FILE        write every dispatched event as one JSON line\n"
           "  --console FILE      write a copy of the console output\n"
           "  --script FILE       timed application events and touches, one JSON object a line:\n"
           "                        {\"frame\": 120, \"app\": \"suspend\"}\n"
           "                        {\"time\": 2000, \"touch\": \"began\", \"x\": 240, \"y\": 160, \"id\": "
           "1}\n"
           "                      \"frame\" (from 0) or \"time\" (ms); \"app\" suspend, resume or exit;\n"
           "                      \"touch\" began, moved, ended or cancelled at x, y in content units,\n"
           "                      \"id\" optional (default 1); \"key\" a key press by name (\"r\");\n"
           "                      '#' starts a comment line\n"
           "  --screenshot N:FILE write the screen at frame N to FILE (.png, or .jpg/.jpeg);\n"
           "                      repeatable\n"
           "  --stats             print the measured frame times at exit\n"
           "  --verbose           print the developers' messages too (the --console copy always\n"
           "                      has them); without it only warnings, errors and the exit line\n"
           "  --song NAME         start on the game scene with that track (density, flux …) instead\n"
           "                      of the splash, for tests and development\n"
           "  --autoplay          a scripted player flings every disc at a panel of its colour, at a\n"
           "                      person's pace, through the same touches (with --song for demos)\n"
           "  --autoplay-miss-at MS  the autoplayer (implied) flings the first disc after MS ms of each\n"
           "                      run at a wrong panel, ending the run at about that length\n"
           "  --autoplay-keys     the autoplayer (implied) plays by pressing the fling keys instead\n"
           "                      of dragging\n"
           "  --version           print the game's version\n"
           "  --help              this text\n"
           "\n"
           "Keys in the window:\n"
           "  in a run     keypad 7 8 9 / 4 6 / 1 2 3 around 5, or Q W E / A D / Z X C around S,\n"
           "               fling the disc that way (each lit panel shows its key once you do);\n"
           "               Escape pauses (again: resumes after the countdown)\n"
           "  title        Left / Right turn the ring, Enter or Space choose\n"
           "  level ring   Left / Right turn, Enter starts the track, Escape or Backspace go back\n"
           "  languages    Up / Down (Left / Right: the other column) move, Enter chooses,\n"
           "               Escape closes\n"
           "  game over    R, Enter or Space try again, M goes to the menu\n"
           "  options      O on the title and over \"Ready?\" opens them; Up / Down move, Left / Right\n"
           "               change, Enter or Space turn on or off (or CALIBRATE), Escape closes\n"
           "  anywhere     Escape closes an open menu or overlay; F11 full screen\n"
           "Gamepad (plugged in at any time): either stick pushed past 80 % flings that way (let it\n"
           "come back under 30 % for the next); d-pad and shoulder buttons turn the rings and move\n"
           "in the language menu; A chooses (Enter), B goes back or closes (Escape), Start pauses,\n"
           "Back opens the options (O).\n"
           "Plugging a gamepad in or out during a run pauses it.\n"
           "\n"
           "Devices:\n";
    for (const auto& d : platform::deviceProfiles()) {
        char line[160];
        // The buffer bounds each line; the padded first column keeps the descriptions aligned for
        // ids of up to ten characters.
        std::snprintf(line, sizeof line, "  %-10s  %s, %s, %s, %dx%d pixels, language %s\n", d.id.c_str(),
                      d.model.c_str(), d.platformName.c_str(), d.environment.c_str(), d.pixelWidth,
                      d.pixelHeight, d.language.c_str());
        out << line;
    }
    out << "\nClosing the window, SIGINT (Ctrl+C) or SIGTERM ends the run through the exit event, which\n"
           "saves the data. Exit codes: 0 after a clean exit; 1 when the resources are missing (the\n"
           "places looked in are named), when the window or start-up fails (a broken shipped file is\n"
           "named) or when the data could not be saved at exit (a full or read-only documents folder:\n"
           "this run's changes are lost); 2 for bad flags.\n";
    return out.str();
}

namespace {

/// The track names of the resource directory's song list (empty when it cannot be read).
std::vector<std::string> trackNames(const fs::path& resourceDir) {
    // Reads the same model/songs.json whether the song list is about to be searched or printed in
    // an error. Entries without a text name are skipped, and a file that does not parse gives an
    // empty list, which parseArguments reports as having no track list.
    std::ifstream in(resourceDir / "model" / "songs.json", std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    std::vector<std::string> names;
    try {
        if (auto songs = parseJson(text.str()).get("songs").table())
            for (const auto& song : songs->items())
                if (const auto name = song.get("name").text()) names.push_back(*name);
    } catch (const std::exception&) {
        return {};
    }
    return names;
}

}  // namespace

// Works in stages, as later ones need earlier results: help and version first, then the flags one
// by one, then the folders, then --song, which needs the resource folder's track list, and last
// the script file. The first problem ends it with a failure. A flag given twice keeps its last
// value, except --screenshot, which adds up.
ParsedArguments parseArguments(const std::vector<std::string>& args, const EnvironmentLookup& env,
                               const fs::path& executable) {
    RunnerOptions o;
    std::optional<std::string> documents, resources, language;
    // Looked for before any flag is checked, so help is shown even beside a wrong flag or with the
    // resources missing. It counts wherever it stands, even right after a flag that wants a value.
    for (const auto& a : args)
        if (a == "--help" || a == "-h") {
            ParsedArguments r;
            r.help = true;
            return r;
        }
    // A second pass instead of a second test in the first, so that --help wins over --version in
    // either order.
    for (const auto& a : args)
        if (a == "--version") {
            ParsedArguments r;
            r.version = true;
            return r;
        }

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string flag = args[i];
        std::optional<std::string> inlineValue;
        // "--frames=120" becomes the flag "--frames" with the inline value "120". Only the first
        // '=' splits, so a value may contain more of them.
        if (flag.rfind("--", 0) == 0) {
            auto eq = flag.find('=');
            if (eq != std::string::npos) {
                inlineValue = flag.substr(eq + 1);
                flag.resize(eq);
            }
        }
        // A flag's value is the next argument (or follows '='); another flag is not one.
        auto value = [&]() -> std::optional<std::string> {
            // "--frames=" has no value; it does not fall through to the next argument.
            if (inlineValue) return inlineValue->empty() ? std::nullopt : inlineValue;
            // Only a double dash marks another flag, so "--audio-offset -50" works. The increment
            // consumes the value, which keeps the outer loop from reading it as an argument of its
            // own.
            if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0 && !args[i + 1].empty())
                return args[++i];
            return std::nullopt;
        };

        // Switches without a value end here; everything after this block may count on the flag
        // taking one.
        if (flag == "--headless" || flag == "--fullscreen" || flag == "--stats" || flag == "--autoplay" ||
            flag == "--autoplay-keys" || flag == "--verbose") {
            if (inlineValue) return failure(flag + " takes no value");
            if (flag == "--autoplay") o.autoplay = true;
            // Implies --autoplay, as --autoplay-miss-at does further down, so that neither is
            // ignored when given alone.
            if (flag == "--autoplay-keys") o.autoplay = o.autoplayKeys = true;
            if (flag == "--headless") o.headless = true;
            if (flag == "--fullscreen") o.fullscreen = true;
            if (flag == "--stats") o.stats = true;
            if (flag == "--verbose") o.verbose = true;
            continue;
        }
        // Checked before the value is fetched, so that a mistyped flag is named as unknown and not
        // as lacking a value. A new flag with a value has to be added both to this list and to the
        // chain below; with only this entry it would be accepted and ignored.
        if (flag != "--device" && flag != "--frames" && flag != "--documents" && flag != "--resources" &&
            flag != "--trace" && flag != "--console" && flag != "--script" && flag != "--screenshot" &&
            flag != "--song" && flag != "--language" && flag != "--autoplay-miss-at" &&
            flag != "--window-size" && flag != "--audio-offset") {
            if (flag.rfind("-", 0) == 0) return failure("unknown flag " + flag);
            return failure("unexpected argument \"" + flag + "\"");
        }
        auto v = value();
        if (!v) return failure(flag + " needs a value");
        if (flag == "--device") {
            // The whole profile is copied into the options, which is why --language is applied
            // after the loop: a --device later on the line would overwrite it.
            auto d = platform::findDeviceProfile(*v);
            if (!d) return failure("unknown device \"" + *v + "\" (one of " + deviceIds() + ")");
            o.device = *d;
        } else if (flag == "--frames") {
            auto n = parseCount(*v);
            if (!n) return failure("--frames needs a whole number >= 0, not \"" + *v + "\"");
            o.frames = *n;
        } else if (flag == "--documents") {
            documents = *v;
        } else if (flag == "--resources") {
            resources = *v;
        } else if (flag == "--trace") {
            o.traceFile = fs::path(*v);
        } else if (flag == "--console") {
            o.consoleFile = fs::path(*v);
        } else if (flag == "--script") {
            o.scriptFile = fs::path(*v);
        } else if (flag == "--song") {
            o.song = *v;
        } else if (flag == "--language") {
            // "de" and "pt-BR" pass, "pt_BR" does not. The lambda takes unsigned char because
            // isalnum is undefined for negative values.
            const bool code = std::all_of(v->begin(), v->end(),
                                          [](unsigned char c) { return std::isalnum(c) || c == '-'; });
            if (!code)
                return failure("--language needs a language code (\"de\", \"pt\" …), not \"" + *v + "\"");
            language = *v;
        } else if (flag == "--autoplay-miss-at") {
            auto n = parseCount(*v);
            if (!n) return failure("--autoplay-miss-at needs a whole number of ms >= 0, not \"" + *v + "\"");
            o.autoplayMissAtMs = static_cast<double>(*n);
            o.autoplay = true;
        } else if (flag == "--audio-offset") {
            char* end = nullptr;
            const double ms = std::strtod(v->c_str(), &end);
            // The end pointer has to reach the terminator, so "20ms" is refused. The isfinite test
            // is needed for "nan", which would pass the range comparison because any comparison
            // with it is false.
            if (!end || *end != '\0' || !std::isfinite(ms) || std::abs(ms) > kMaxAudioOffsetMs)
                return failure("--audio-offset needs a number of ms from -" +
                               std::to_string(int(kMaxAudioOffsetMs)) + " to " +
                               std::to_string(int(kMaxAudioOffsetMs)) + ", not \"" + *v + "\"");
            o.audioOffsetMs = ms;
        } else if (flag == "--window-size") {
            // "960x640" gives 960 and 640, and a capital X works too. Without a separator both
            // stay empty and the check below refuses the text.
            const auto x = v->find_first_of("xX");
            auto w = x == std::string::npos ? std::nullopt : parseCount(v->substr(0, x));
            auto h = x == std::string::npos ? std::nullopt : parseCount(v->substr(x + 1));
            // The limits are checked on the 64-bit numbers, so the casts to int below cannot cut
            // off a huge value and make it look acceptable.
            if (!w || !h || *w < kSmallestWindow || *h < kSmallestWindow || *w > kLargestWindow ||
                *h > kLargestWindow)
                return failure("--window-size needs WIDTHxHEIGHT, each from " +
                               std::to_string(kSmallestWindow) + " to " + std::to_string(kLargestWindow) +
                               ", not \"" + *v + "\"");
            o.windowSize = std::pair<int, int>(static_cast<int>(*w), static_cast<int>(*h));
        } else if (flag == "--screenshot") {
            // Splits at the first colon only, so the file name may contain others: "120:a:b.png"
            // is frame 120 and "a:b.png".
            const auto colon = v->find(':');
            auto n = colon == std::string::npos ? std::nullopt : parseCount(v->substr(0, colon));
            // The order matters: without a colon n is empty and the test stops there, before colon
            // + 1 is computed from npos.
            if (!n || colon + 1 >= v->size())
                return failure(
                    "--screenshot needs FRAME:FILE (a whole frame number, a colon, a file), not \"" + *v +
                    "\"");
            o.screenshots.emplace_back(*n, fs::path(v->substr(colon + 1)));
        }
    }

    // The device's preferred language, whichever --device came with it.
    if (language) o.device.language = *language;

    // Only chooses the folder; runGame creates it. A folder named by flag wins over XDG_DATA_HOME,
    // which wins over HOME.
    if (documents) {
        o.documentsDir = *documents;
    } else if (auto xdg = env("XDG_DATA_HOME"); xdg && fs::path(*xdg).is_absolute()) {
        // A relative XDG_DATA_HOME is invalid by the desktop's rules and is ignored.
        o.documentsDir = fs::path(*xdg) / "kovira";
    } else if (auto home = env("HOME"); home && !home->empty()) {
        o.documentsDir = fs::path(*home) / ".local" / "share" / "kovira";
    } else {
        return failure("no documents directory: neither XDG_DATA_HOME nor HOME is set (use --documents DIR)");
    }

    // The message lists the places looked in. This is the one failure here with exit code 1, as
    // the flags themselves may be right.
    const ResourceSearch search = findResources(resources, env("KOVIRA_RES_DIR"), executable);
    if (search.found.empty()) {
        ParsedArguments missing = failure(search.missingMessage());
        missing.exitCode = 1;
        return missing;
    }
    o.resourceDir = search.found;

    if (o.song) {
        // An unknown track is refused here with the known ones listed, before a window opens or
        // start-up runs.
        const auto known = trackNames(o.resourceDir);
        if (known.empty())
            return failure("--song: no track list in " + (o.resourceDir / "model" / "songs.json").string());
        if (std::find(known.begin(), known.end(), *o.song) == known.end()) {
            std::string list;
            for (const auto& name : known) list += (list.empty() ? "" : ", ") + name;
            return failure("unknown track \"" + *o.song + "\" for --song (one of " + list + ")");
        }
    }

    if (o.scriptFile) {
        try {
            // Loaded while parsing, so that a mistake in the script stops the program before the
            // game starts and not in the middle of a run.
            o.script = Script::load(*o.scriptFile);
        } catch (const ScriptError& e) {
            return failure(std::string("--script: ") + e.what());
        }
    }

    // The options are set only here, after every check has passed; their presence means the
    // command line was usable.
    ParsedArguments r;
    r.options = std::move(o);
    return r;
}

// Sets up outputs, platform, game and helpers in that order, runs, and takes them down in nearly
// the reverse order. Returns 0 for a clean run, 1 when the window or start-up failed or the data
// was not saved, and 2 when the documents folder or an output file cannot be used.
int runGame(const RunnerOptions& options) {
    // The first local and so the last destroyed: signals stay handled until everything below is
    // gone, on an early return too.
    SignalGuard signals;

    std::error_code ec;
    fs::create_directories(options.documentsDir, ec);
    // Creation may fail or find the folder already there; what counts is whether it is a directory
    // afterwards, so the first error code is not looked at.
    if (!fs::is_directory(options.documentsDir, ec)) {
        std::cerr << "kovira: cannot create the documents directory " << options.documentsDir.string()
                  << "\n";
        return 2;
    }
    // The outputs outlive the platform, whose console writes to them to the end.
    TraceFile trace;
    if (options.traceFile && !trace.open(*options.traceFile)) {
        std::cerr << "kovira: cannot write the trace file " << options.traceFile->string() << "\n";
        return 2;
    }
    std::ofstream consoleCopy;
    if (options.consoleFile) {
        // Truncates, so the copy holds this run only.
        consoleCopy.open(*options.consoleFile, std::ios::binary | std::ios::trunc);
        if (!consoleCopy) {
            std::cerr << "kovira: cannot write the console file " << options.consoleFile->string() << "\n";
            return 2;
        }
    }
    Script script = options.script;
    FrameStats stats;

    std::unique_ptr<Platform> platform;
    // Runs as the backend's input source. The exchange takes the signal and clears it in one step,
    // so one signal gives one exit event and a signal arriving in between is not lost. It is
    // handled before the script's input of the same frame.
    std::function<void(Platform&)> input = [&](Platform& p) {
        if (int sig = pendingSignal.exchange(0)) {
            p.console().notice(std::string("kovira: ") + signalName(sig) + " received");
            p.deliverAppEvent(AppEvent::Exit);
        }
        script.feed(p);
    };
    // Does not own the window: the platform owns the backend. It stays null in a headless run,
    // which the code below uses to tell the two apart, and must not be used once the platform is
    // reset.
    platform::SdlBackend* window = nullptr;
    std::string windowProblem;
    std::optional<WindowState> savedWindow;
    if (options.headless) {
        // No window, but its state still answers the full-screen option.
        savedWindow = loadWindowState(options.documentsDir, &windowProblem);
        auto backend = std::make_unique<platform::HeadlessBackend>();
        backend->setInputSource(input);
        platform = std::make_unique<Platform>(std::move(backend), options.device);
    } else {
        try {
            platform::WindowOptions w;
            savedWindow = loadWindowState(options.documentsDir, &windowProblem);
            // Each later step overrides the one before. With 1200x800 saved as full screen and
            // --window-size 960x640, the window gets the size 960x640 and is still full screen.
            // Without a saved state the defaults of WindowOptions stand.
            if (savedWindow) {
                w.width = savedWindow->width;
                w.height = savedWindow->height;
                w.fullscreen = savedWindow->fullscreen;
            }
            if (options.windowSize) std::tie(w.width, w.height) = *options.windowSize;
            if (options.fullscreen) w.fullscreen = true;
            auto backend = std::make_unique<platform::SdlBackend>(w);
            backend->setInputSource(input);
            // Taken before the move below hands the backend to the platform.
            window = backend.get();
            platform = std::make_unique<Platform>(std::move(backend), options.device);
        } catch (const platform::WindowError& e) {
            // Only a window that cannot be opened gets the --headless hint; other exceptions go on
            // to runMain.
            std::cerr << "kovira: " << e.what() << " (try --headless)\n";
            return 1;
        }
    }
    Platform& p = *platform;
    p.console().setVerbose(options.verbose);
    if (consoleCopy.is_open())
        p.console().setSink([&](const std::string& line) { consoleCopy << line << '\n' << std::flush; });
    // The problem was found before there was a console to report it on. Said after the sink is
    // set, so that the --console copy gets it too.
    if (!windowProblem.empty()) p.console().notice(windowProblem);
    p.console().print("kovira: resources " + options.resourceDir.string());
    if (options.stats) {
        // Added before start-up, so that the mark is set ahead of whatever start-up itself adds to
        // the Input stage.
        p.addFrameHook(platform::FrameStage::Input, [&] { stats.frameStarts(); });
        if (window) p.console().notice("kovira: renderer " + window->rendererDescription());
    }
    p.addAppListener([&](AppEvent e) {
        if (e == AppEvent::Exit)
            p.console().print("kovira: applicationExit at frame " + std::to_string(p.frame()));
    });

    BootOptions boot;
    boot.resourceDir = options.resourceDir;
    boot.documentsDir = options.documentsDir;
    if (options.song) boot.song = *options.song;
    boot.audioOffsetMs = options.audioOffsetMs;
    // Without a trace file neither callback is installed, and boot.trace stays empty.
    if (trace.isOpen()) {
        boot.trace = [&](const TableRef& event) {
            if (event) trace.write(*event, p.frame(), p.now());
        };
        // Installed before boot, so that platform calls made during start-up are traced as well.
        p.setCallObserver(
            [&](const std::string& service, const std::string& operation, const TableRef& args) {
                trace.writeCall(service, operation, *args, p.frame(), p.now());
            });
    }

    // Declared after the platform, so that it is also destroyed before it when an exception leaves
    // this function.
    std::unique_ptr<Game> game;
    try {
        game = app::boot(p, boot);
    } catch (const std::exception& e) {
        p.console().notice(std::string("kovira: start-up failed: ") + e.what());
        std::cerr << "kovira: start-up failed: " << e.what() << "\n";
        // Keeps the events up to the failure, which are the ones of interest when start-up breaks.
        trace.flush();
        return 1;
    }

    // The full-screen option is the window's state, and follows F11.
    platform::Scoped fullScreenKept;
    // Game itself does not give access to the runtime; only KoviraGame does. The helpers below
    // make the same cast and are left out when it fails.
    if (auto* kovira = dynamic_cast<KoviraGame*>(game.get())) {
        // Without a window the saved state alone stands in for one; with a window the three
        // callbacks read and change the real one.
        FullScreenWindow shown = stateOnlyWindow(savedWindow);
        if (window)
            shown = {[window] { return window->fullscreen(); },
                     [window](bool on) { window->setFullscreen(on); },
                     [window] { return window->windowedSize(); }};
        fullScreenKept =
            keepFullScreen(kovira->runtime().options(), p, options.documentsDir, std::move(shown));
    }

    // The player joins once start-up has built the runtime; it plays whatever game
    // scene is showing.
    std::unique_ptr<Autoplayer> player;
    if (options.autoplay)
        if (auto* kovira = dynamic_cast<KoviraGame*>(game.get())) {
            // Passes on the two refinements from the command line: the time after which to miss,
            // and keys instead of touches.
            Autoplayer::Options play;
            play.missAfterRunMs = options.autoplayMissAtMs;
            play.keys = options.autoplayKeys;
            player = std::make_unique<Autoplayer>(kovira->runtime(), play);
        }

    // Captures are asked for at the Input stage of their frame and written once that
    // frame's drawing is done.
    if (!options.screenshots.empty()) {
        p.addFrameHook(platform::FrameStage::Input, [&] {
            // The whole list is compared with the frame number each time, so the requests may come
            // in any order and one frame may be written to several files.
            for (const auto& [frame, file] : options.screenshots) {
                if (frame != p.frame()) continue;
                // The callback runs later, when the drawing is done, and so keeps its own copy of
                // the path.
                const std::string path = file.string();
                platform::DisplaySystem::of(p).capture(path, [&p, path](bool ok) {
                    p.console().notice(ok ? "kovira: screenshot " + path : "kovira: could not write " + path);
                });
            }
        });
    }

    // Added after start-up, so that it runs after the display tree's drawing.
    if (options.stats) p.addFrameHook(platform::FrameStage::Draw, [&] { stats.drawingDone(); });
    // Scene changes (and the game-over screen), for the longest frame of each.
    std::vector<platform::Scoped> changeListeners;
    if (options.stats)
        if (auto* kovira = dynamic_cast<KoviraGame*>(game.get())) {
            core::Runtime& rt = kovira->runtime();
            // Without a dispatcher there are no change lines, but the frame times are still
            // reported.
            if (auto dispatcher = rt.module<events::Dispatcher>("Dispatcher")) {
                changeListeners.push_back(
                    dispatcher->connect(Value(events::group(rt, "STAGE")), [&stats, &p](const TableRef& e) {
                        // Other events of the group pass by; only a "change" phase marks a new
                        // scene, named by the event's target.
                        if (e && e->get("phase") == Value("change"))
                            stats.sceneChange(e->get("target").toString(), p.frame());
                    }));
                changeListeners.push_back(
                    dispatcher->connect(Value(events::group(rt, "GAME")), [&stats, &p](const TableRef& e) {
                        if (e && e->get("phase") == Value("over"))
                            stats.sceneChange("the game-over screen", p.frame());
                    }));
            }
        }

    // Returns at the frame limit or when the run has ended in another way.
    p.run(options.frames);
    p.finish();  // a run that reached its frame limit ends with the exit event too
    if (window) {
        // Saves the size the window has outside full screen next to the full-screen flag, so that
        // leaving full screen in a later run returns to a sensible size.
        const auto [w, h] = window->windowedSize();
        if (!saveWindowState(options.documentsDir, {w, h, window->fullscreen()}))
            p.console().notice("kovira: could not save the window's size in " +
                               options.documentsDir.string());
    }
    p.console().notice("kovira: ran " + std::to_string(p.frame()) + (p.frame() == 1 ? " frame" : " frames"));
    if (options.stats) {
        p.console().notice(stats.report(p.frameMs()));
        for (const std::string& line : stats.changeReport(p.frameMs())) p.console().notice(line);
    }
    trace.flush();
    // Read now, as the game is destroyed further down.
    const std::string failure = game->startFailure();
    if (!failure.empty()) std::cerr << "kovira: start-up failed: " << failure << "\n";
    // A game that failed to start saves nothing on the way out, so the save is judged only after a
    // start that worked; otherwise one failure would be reported as two.
    const bool unsaved = failure.empty() && game->exitSaveFailed();
    if (unsaved)
        p.console().notice("kovira: could not save the data at exit in " + options.documentsDir.string() +
                           "; this run's changes are lost");
    // The game goes first: its objects may hold the window's textures and renderer.
    fullScreenKept.reset();
    // The player was given the game's runtime and the listeners are connected to its dispatcher,
    // so both go before the game, and the game before the platform it was built on.
    player.reset();
    changeListeners.clear();
    game.reset();
    platform.reset();
    // Flushed after the platform is gone, because its console may write to the copy until then.
    consoleCopy.flush();
    return failure.empty() && !unsaved ? 0 : 1;
}

// Help and version go to standard output with code 0; failures go to standard error with the code
// the parser chose.
int runMain(int argc, char** argv) {
    // Skips the program name. The min and max keep the range valid when argc is 0: both ends are
    // then argv and the list is empty.
    std::vector<std::string> args(argv + std::min(argc, 1), argv + std::max(argc, 0));
    ParsedArguments parsed = parseArguments(args);
    if (parsed.help) {
        std::cout << usage();
        return 0;
    }
    if (parsed.version) {
        std::cout << "kovira " << version() << "\n";
        return 0;
    }
    if (!parsed.options) {
        std::cerr << "kovira: " << parsed.error << "\nRun kovira --help for the flags.\n";
        return parsed.exitCode;
    }
    // The last stop for exceptions that runGame does not handle itself, such as one thrown during
    // a frame. They end the program with a message and code 1 instead of a call to terminate.
    try {
        return runGame(*parsed.options);
    } catch (const std::exception& e) {
        std::cerr << "kovira: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace kovira::app
