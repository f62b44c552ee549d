// Writes the spoken samples: "<out dir>/<line>_<language>.mp3" for every line and
// language of the voice table, in one announcer's voice: espeak-ng speaks the line in
// that language's voice with the announcer's variant, at the pitch range the table sets
// for the language and with the tune its line asks for (a falling statement, a rising
// call, an exclamation). sox trims, band-limits and compresses it; a last syllable whose
// tune does not go that way is re-tuned (shapeTune, by pitch-synchronous overlap-add).
// Then the announcer's own chain (announcerChain) lays a ring-modulated copy under the
// dry voice and gives it a light chorus and a short stereo delay. Each clip is brought to
// one loudness (kTargetLufs, measured over the clip looped to kMeterSeconds), encoded to
// MP3 at 44.1 kHz, and its loudness, pitch range and tune printed.
//
//   kovira_voices <voices.json> <out dir> <espeak-ng> <sox>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "Master.hpp"
#include "Mp3File.hpp"
#include "Pitch.hpp"
#include "Psola.hpp"

namespace fs = std::filesystem;
using namespace kovira::tools;

namespace {

// Every sample plays at the music's loudness (LUFS); the music makes room under the
// lines spoken over a run, so each is heard in every language alike.
constexpr double kTargetLufs = -14.0;
// The loudness meter's gates work on 400 ms blocks and a clip is often shorter than
// its 3 s window: the clip is measured looped to at least this long (s).
constexpr double kMeterSeconds = 3.0;
// The peak ceiling (dBFS): room for the encoder's overshoot.
constexpr double kCeilingDb = -1.5;

struct Line {
    std::string key, language, voice, text;
    std::string variant;  // the announcer: one espeak-ng variant for every language
    int range = 100;      // the language's pitch range, % of the voice's own
    std::string ending;   // the tune: "." falls, "?" rises, "!" exclaims
    bool tonal = false;   // the language's syllables carry tones of their own
    // What espeak-ng is given for the ending: the table may ask a language's calls to be
    // spoken with another of its tunes, where its own question tune cannot be re-tuned.
    std::string spokenEnding;
};

// A line's tune as espeak-ng spoke it and as it is sent out, after the bend shapeTune gave it.
struct Tune {
    PitchTrack spoken, sent;
    VoicedStretch syllable;       // the last syllable as spoken: both tunes are measured over it
    double bendSemitones = 0;     // the bend asked for at the syllable's end
    double reachedSemitones = 0;  // how far it moved the syllable's end
};

struct Spoken {
    double lufs = 0, seconds = 0;
    Tune tune;
};

// How a line's last syllable should go. A call ("?") rises over it and ends above its
// middle: one that rises less than kCallRisesEnough, or ends less than
// kCallEndsAboveEnough above its middle, is bent up till it rises by kCallRise and ends
// kCallEndsAbove over its middle. A statement (".") falls at its end: one whose end is
// not kStatementFallsEnough under its middle, or whose last syllable rises more than
// kStatementRisesAtMost, is bent down till that syllable falls by kStatementFall. A bend
// is at most kMostBend. Lines that already go the right way stay as espeak-ng said them:
// each re-tuning costs a little of the voice's grain, and espeak-ng's own tunes differ
// from language to language the way speech does. In a tonal language the syllable's own
// tone must keep its shape (a falling tone bent into a rise is another word): a call
// lifts its whole last syllable by kCallRise instead, and statements are left alone.
constexpr double kCallRise = 5.0, kCallRisesEnough = 3.0, kCallEndsAbove = 2.0, kCallEndsAboveEnough = 1.0;
constexpr double kStatementFall = -3.0, kStatementFallsEnough = -1.0, kStatementRisesAtMost = 1.0;
constexpr double kMostBend = 8.0;
// Aiming a bend: at most kBendRounds tries; one that reaches kCloseEnough of what it
// asked is kept; a syllable must keep kKeptVoiced of its voiced steps, or the next try
// asks kBackOff as much.
constexpr int kBendRounds = 4;
constexpr double kCloseEnough = 0.85, kKeptVoiced = 0.85, kBackOff = 0.7;
// Steps on the edge of voicing come and go with any change: this many lost are not held
// against a bend.
constexpr std::size_t kSteadyLost = 2;
// A bend that moves the tune less than this (st) is not worth its grain.
constexpr double kLeastReached = 0.5;
// A syllable lifted (or lowered) whole gets there over this long from its start (s).
constexpr double kLiftSeconds = 0.04;

// How far the tune's end (its last three voiced steps within the span) lies from where it was (st).
double endMoved(const PitchTrack& was, const PitchTrack& is, VoicedStretch span) {
    const auto end = [&](const PitchTrack& t) {
        std::vector<double> v;
        for (std::size_t k = span.last + 1; k-- > span.first && v.size() < 3;)
            if (k < t.hz.size() && t.hz[k] > 0) v.push_back(t.hz[k]);
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    const double a = end(was), b = end(is);
    return a > 0 && b > 0 ? 12 * std::log2(b / a) : 0;
}

// Bends the last syllable of a line's dry voice (mono, kSampleRate) as its ending asks.
Tune shapeTune(std::vector<float>& mono, const PitchTrack& spoken, const Line& line) {
    const VoicedStretch syllable = spoken.lastSyllable();
    Tune tune{spoken, spoken, syllable, 0, 0};
    if (syllable.last == 0 || line.ending == "!") return tune;
    PitchBend bend;
    bend.fromSeconds = spoken.stepCentre(syllable.first) - 0.5 * spoken.stepSeconds;
    // The syllable's voice goes on to the end of its last voiced step's window.
    bend.toSeconds = static_cast<double>(syllable.last) * spoken.stepSeconds + spoken.windowSeconds;
    const double move = spoken.lastSyllableSemitones();
    double wanted = move;  // how the last syllable should move once bent
    if (line.ending == "?" && line.tonal) {
        wanted = move + kCallRise;
    } else if (line.ending == "?") {
        const double end = spoken.endSemitones();
        if (move < kCallRisesEnough || end < kCallEndsAboveEnough)
            wanted = move + std::max(kCallRise - move, kCallEndsAbove - end);
    } else if (!line.tonal &&
               (spoken.endSemitones() > kStatementFallsEnough || move > kStatementRisesAtMost)) {
        wanted = std::min(move, kStatementFall);
    }
    const double asked = std::clamp(wanted - move, -kMostBend, kMostBend);
    if (asked == 0) return tune;
    // The eased ramp and the pitch track's 35 ms window give back less than is asked,
    // so the bend is aimed again from what it reached. A bend that leaves the syllable
    // less voiced to the tracker has roughened the voice, or glides too steeply for the
    // tracker to follow: it is made smaller. When no glide over the syllable keeps it
    // voiced, the syllable is lifted (or lowered) whole instead, which a tonal language's
    // call always is. The best bend that kept the voice is sent; none, the line as
    // espeak-ng said it.
    const auto voicedSteps = [&](const PitchTrack& track) {
        std::size_t n = 0;
        for (std::size_t k = syllable.first; k <= syllable.last && k < track.hz.size(); ++k)
            n += track.hz[k] > 0;
        return n;
    };
    const std::size_t voiced = voicedSteps(spoken);
    const std::vector<float> said = mono;
    double bestReached = 0;
    const auto attempt = [&](const PitchBend& b, std::vector<float>& bent, PitchTrack& after,
                             double& reached) {
        bent = bendPitch(said, kSampleRate, spoken, b);
        after = trackPitch(bent, kSampleRate);
        // What the bend reached: how far it moved the syllable's end (its start, where
        // the glide is still near nothing, may lose a step or two of voicing to the tracker).
        reached = endMoved(spoken, after, syllable);
        return static_cast<double>(voicedSteps(after) + kSteadyLost) >=
               kKeptVoiced * static_cast<double>(voiced);
    };
    for (int shape = line.tonal ? 1 : 0;
         shape < 2 && std::fabs(bestReached) < kCloseEnough * std::fabs(asked); ++shape) {
        bend.semitones = asked;
        bend.riseSeconds = shape == 0 ? 0 : kLiftSeconds;
        for (int round = 0; round < kBendRounds; ++round) {
            std::vector<float> bent;
            PitchTrack after;
            double reached = 0;
            const bool kept = attempt(bend, bent, after, reached);
            const bool better = reached * bend.semitones > 0 && std::fabs(reached) >= kLeastReached &&
                                std::fabs(reached) > std::fabs(bestReached);
            if (kept && better) {
                mono = std::move(bent);
                tune.sent = std::move(after);
                tune.bendSemitones = bend.semitones;
                tune.reachedSemitones = reached;
                bestReached = reached;
            }
            if (kept && std::fabs(reached) >= kCloseEnough * std::fabs(bend.semitones)) break;
            const double share = reached / bend.semitones;
            if (!kept || share <= 0)
                bend.semitones *= kBackOff;
            else
                bend.semitones = std::clamp(bend.semitones / std::max(share, 0.5), -kMostBend, kMostBend);
        }
    }
    // A call bent as far as asked may still end below its middle, when the syllables
    // before its last stand high: it is bent by what its end still lacks, once more.
    if (line.ending == "?" && tune.bendSemitones > 0 && tune.sent.endSemitones() < kCallEndsAboveEnough) {
        PitchBend more{bend.fromSeconds, bend.toSeconds,
                       std::min(kMostBend, tune.bendSemitones + kCallEndsAbove - tune.sent.endSemitones()),
                       bend.riseSeconds};
        std::vector<float> bent;
        PitchTrack after;
        double reached = 0;
        if (more.semitones > tune.bendSemitones && attempt(more, bent, after, reached) &&
            after.endSemitones() > tune.sent.endSemitones()) {
            mono = std::move(bent);
            tune.sent = std::move(after);
            tune.bendSemitones = more.semitones;
            tune.reachedSemitones = reached;
        }
    }
    return tune;
}

// The announcer's chain on the trimmed, band-limited voice (stereo, kSampleRate):
// - a ring-modulated copy (the voice times a 70 Hz sine, band-passed round 1.5 kHz)
//   11 dB under the dry voice: a metallic edge that leaves the words to the dry voice;
// - a light chorus: two copies whose delays drift round 9 and 12 ms (0.7 and 0.9 Hz,
//   ±1.2 ms), one to each side, 10 dB down;
// - a short stereo delay: 85 ms left and 125 ms right, 15 dB down, darkened.
// The tail it adds is kept short, so the line ends soon after its last word.
Bus announcerChain(const Bus& dry) {
    const double tailSeconds = 0.2;
    const std::size_t n = dry.size() + static_cast<std::size_t>(tailSeconds * kSampleRate);
    std::vector<double> mono(n, 0.0);
    for (std::size_t i = 0; i < dry.size(); ++i) mono[i] = 0.5 * (dry.l[i] + dry.r[i]);
    auto tap = [&](double delaySamples, std::size_t i) {
        const double at = static_cast<double>(i) - delaySamples;
        if (at < 0) return 0.0;
        const auto k = static_cast<std::size_t>(at);
        const double f = at - static_cast<double>(k);
        const double a = mono[k], b = k + 1 < n ? mono[k + 1] : 0.0;
        return a + (b - a) * f;
    };
    Bus out;
    out.l.assign(n, 0.0f);
    out.r.assign(n, 0.0f);
    Svf ringBand, echoTone;
    ringBand.set(1500, 0.8);
    echoTone.set(3000, 0.7);
    const double ringGain = dbToGain(-11), chorusGain = dbToGain(-10), echoGain = dbToGain(-15);
    const double fs = kSampleRate;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / fs;
        ringBand.process(mono[i] * std::sin(kTwoPi * 70.0 * t));
        const double ring = ringBand.band * ringGain;
        const double left = tap((0.009 + 0.0012 * std::sin(kTwoPi * 0.7 * t)) * fs, i);
        const double right = tap((0.012 + 0.0012 * std::sin(kTwoPi * 0.9 * t + 1.3)) * fs, i);
        const double echoL = echoTone.process(tap(0.085 * fs, i)) * echoGain;
        const double echoR = tap(0.125 * fs, i) * echoGain;
        const double dryL = i < dry.size() ? dry.l[i] : 0.0, dryR = i < dry.size() ? dry.r[i] : 0.0;
        out.l[i] = static_cast<float>(dryL + ring + chorusGain * left + echoL);
        out.r[i] = static_cast<float>(dryR + ring + chorusGain * right + echoR);
    }
    return out;
}

std::mutex printLock;

// Runs a program with its arguments (no shell, so any text is safe to pass) and
// gives its exit status; its standard output goes to `out` when given.
int run(const std::vector<std::string>& argv, std::string* out = nullptr) {
    int pipeFd[2] = {-1, -1};
    if (out && pipe(pipeFd) != 0) return -1;
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (out) {
            dup2(pipeFd[1], STDOUT_FILENO);
            close(pipeFd[0]);
            close(pipeFd[1]);
        }
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    if (out) {
        close(pipeFd[1]);
        char buf[512];
        ssize_t n;
        while ((n = read(pipeFd[0], buf, sizeof buf)) > 0) out->append(buf, static_cast<std::size_t>(n));
        close(pipeFd[0]);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Integrated loudness of a clip played over and over for at least kMeterSeconds (LUFS).
double loopedLoudness(const Bus& clip) {
    if (clip.size() == 0) return -200.0;
    const auto want = static_cast<std::size_t>(kMeterSeconds * kSampleRate);
    Bus looped;
    while (looped.size() < want) {
        looped.l.insert(looped.l.end(), clip.l.begin(), clip.l.end());
        looped.r.insert(looped.r.end(), clip.r.begin(), clip.r.end());
    }
    return loudnessLufs(looped);
}

// Brings the clip to kTargetLufs with its peaks under kCeilingDb; the limiter takes a
// little loudness away, so the gain is aimed again from what it reached. Gives the
// loudness reached (LUFS).
double normalise(Bus& sound) {
    const double ceiling = dbToGain(kCeilingDb);
    double gainDb = kTargetLufs - loopedLoudness(sound);
    Bus work;
    double reached = -200.0;
    for (int round = 0; round < 8; ++round) {
        work = sound;
        auto g = static_cast<float>(dbToGain(gainDb));
        for (std::size_t i = 0; i < work.size(); ++i) {
            work.l[i] *= g;
            work.r[i] *= g;
        }
        if (peakLevel(work) > ceiling) limit(work, ceiling, 0.05, false);
        reached = loopedLoudness(work);
        if (std::fabs(reached - kTargetLufs) < 0.1) break;
        gainDb += kTargetLufs - reached;
    }
    sound = std::move(work);
    return reached;
}

Spoken speak(const Line& line, const fs::path& outDir, const std::string& espeak, const std::string& sox) {
    const std::string stem = line.key + "_" + line.language;
    // A voice that cannot read the text falls back to English and marks it "(en)":
    // such a line would be spoken with the wrong accent, so it is an error of the table.
    if (line.language != "en") {
        std::string ipa;
        if (run({espeak, "-q", "--ipa", "-v", line.voice, line.text}, &ipa) != 0)
            throw std::runtime_error("espeak-ng failed");
        if (ipa.find("(en)") != std::string::npos)
            throw std::runtime_error("the voice " + line.voice + " reads \"" + line.text +
                                     "\" as English: " + ipa);
    }
    const fs::path raw = outDir / (stem + ".raw.wav");
    const fs::path clean = outDir / (stem + ".clean.wav");
    // 135 words a minute at the voice's own pitch: an announcer, unhurried. The range is
    // the language's and the line's ending gives its tune; the text goes in as SSML, so
    // its markup characters are escaped.
    std::string text;
    for (char c : line.text) {
        if (c == '&')
            text += "&amp;";
        else if (c == '<')
            text += "&lt;";
        else if (c == '>')
            text += "&gt;";
        else
            text += c;
    }
    const std::string ssml = "<speak><prosody range=\"" + std::to_string(line.range) + "%\">" + text +
                             line.spokenEnding + "</prosody></speak>";
    if (run({espeak, "-m", "-v", line.voice + line.variant, "-s", "135", "-w", raw.string(), ssml}) != 0)
        throw std::runtime_error("espeak-ng could not speak \"" + line.text + "\"");
    // Trim the silence at both ends (espeak-ng speaks near full scale: 6 dB of room
    // first, or the filters would clip), band-limit to 130 Hz … 7.5 kHz and soften the
    // hiss of espeak-ng's sibilants. Then a light compressor (2:1 above -24 dB, 5 ms
    // attack, 150 ms release) evens the syllables. -R seeds sox's dither the same every
    // time, so the same line gives the same file.
    if (run({sox,       "-R",           raw.string(), "-b",
             "16",      clean.string(), "silence",    "1",
             "0.01",    "-45d",         "reverse",    "silence",
             "1",       "0.01",         "-45d",       "reverse",
             "gain",    "-6",           "highpass",   "130",
             "lowpass", "7500",         "treble",     "-3",
             "5000",    "compand",      "0.005,0.15", "6:-80,-80,-24,-24,0,-12",
             "-3",      "-90",          "0.005",      "rate",
             "-v",      "44100",        "channels",   "2",
             "gain",    "-n",           "-3"}) != 0)
        throw std::runtime_error("sox could not clean " + raw.string());
    Bus dry = readSound(clean.string());
    fs::remove(raw);
    fs::remove(clean);
    // The tune is the dry voice's: the chain's layers under it only blur a pitch track.
    std::vector<float> mono(dry.size());
    for (std::size_t i = 0; i < dry.size(); ++i) mono[i] = 0.5f * (dry.l[i] + dry.r[i]);
    // Where espeak-ng's tune does not go the way the line's ending asks, its last syllable
    // is re-tuned here, on the dry voice, before the chain's layers are made from it.
    const PitchTrack spoken = trackPitch(mono, kSampleRate);
    const Tune tune = shapeTune(mono, spoken, line);
    for (std::size_t i = 0; i < dry.size(); ++i) dry.l[i] = dry.r[i] = mono[i];
    Bus sound = announcerChain(dry);
    // The echo's tail ends in near silence: cut it where it falls 60 dB below the peak.
    const double floor = peakLevel(sound) * 1e-3;
    std::size_t end = sound.size();
    while (end > 0 && std::max(std::fabs(sound.l[end - 1]), std::fabs(sound.r[end - 1])) < floor) --end;
    sound.l.resize(end);
    sound.r.resize(end);
    if (sound.size() < kSampleRate / 10)
        throw std::runtime_error("\"" + line.text + "\" came out nearly silent");
    // Soften the first 5 ms and the last 30 ms, so the trimmed edges never click.
    const std::size_t in = kSampleRate / 200,
                      out = std::min(sound.size(), static_cast<std::size_t>(kSampleRate * 3 / 100));
    for (std::size_t i = 0; i < in; ++i) {
        float g = static_cast<float>(i) / static_cast<float>(in);
        sound.l[i] *= g;
        sound.r[i] *= g;
    }
    for (std::size_t i = 0; i < out; ++i) {
        auto g =
            static_cast<float>(0.5 - 0.5 * std::cos(kPi * static_cast<double>(i) / static_cast<double>(out)));
        sound.l[sound.size() - 1 - i] *= g;
        sound.r[sound.size() - 1 - i] *= g;
    }
    const double reached = normalise(sound);
    if (std::fabs(reached - kTargetLufs) > 0.5)
        throw std::runtime_error("\"" + line.text + "\" reached only " + std::to_string(reached) + " LUFS");
    const fs::path tmp = outDir / (stem + ".mp3.part");
    writeMp3(tmp.string(), sound, 0.3);
    fs::rename(tmp, outDir / (stem + ".mp3"));
    return {reached, static_cast<double>(sound.size()) / kSampleRate, tune};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: kovira_voices <voices.json> <out dir> <espeak-ng> <sox>\n";
        return 2;
    }
    std::vector<Line> lines;
    try {
        std::ifstream in(argv[1]);
        if (!in) throw std::runtime_error(std::string("cannot read ") + argv[1]);
        auto doc = nlohmann::json::parse(in);
        const auto& voices = doc.at("voices");
        const auto& announcer = doc.at("announcer");
        const std::string variant = announcer.at("variant").get<std::string>();
        const auto& ranges = announcer.at("ranges");
        const auto& endings = announcer.at("endings");
        const auto tonal = announcer.value("tonal", std::vector<std::string>{});
        const auto calls = announcer.value("calls", nlohmann::json::object());
        for (const auto& [key, texts] : doc.at("lines").items()) {
            for (const auto& [language, voice] : voices.items()) {
                if (!texts.contains(language))
                    throw std::runtime_error("line " + key + " has no text in " + language);
                const std::string ending = endings.value(key, ".");
                if (ending != "." && ending != "?" && ending != "!")
                    throw std::runtime_error("line " + key + " ends in \"" + ending + "\", not . ? or !");
                lines.push_back({key, language, voice.get<std::string>(),
                                 texts.at(language).get<std::string>(), variant, ranges.value(language, 100),
                                 ending, std::find(tonal.begin(), tonal.end(), language) != tonal.end(),
                                 ending == "?" ? calls.value(language, ending) : ending});
                const std::string& said = lines.back().spokenEnding;
                if (said != "." && said != "?" && said != "!" && said != ",")
                    throw std::runtime_error(language + "'s calls are spoken with \"" + said +
                                             "\", not . ? ! or ,");
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "kovira_voices: bad voice table: " << e.what() << "\n";
        return 1;
    }
    const fs::path outDir = argv[2];
    const std::string espeak = argv[3], sox = argv[4];
    fs::create_directories(outDir);
    std::vector<Spoken> spoken(lines.size());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < workers; ++w) {
        pool.emplace_back([&] {
            for (std::size_t i; (i = next++) < lines.size();) {
                try {
                    spoken[i] = speak(lines[i], outDir, espeak, sox);
                } catch (const std::exception& e) {
                    std::lock_guard lock(printLock);
                    std::cerr << "kovira_voices: " << lines[i].key << "_" << lines[i].language << ": "
                              << e.what() << "\n";
                    failed = true;
                }
            }
        });
    }
    for (auto& t : pool) t.join();
    std::printf(
        "voices: %zu samples; per clip its loudness (looped to %.0f s), length, pitch range, the tune's end "
        "against its middle and its last syllable's move (st), as spoken -> as sent, and the bend asked for "
        "at the syllable's end -> how far its end moved\n",
        lines.size(), kMeterSeconds);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Spoken& c = spoken[i];
        const Tune& t = c.tune;
        std::printf(
            "  %-10s %-3s %-2s %6.2f LUFS %5.2f s  range %5.1f -> %5.1f st  end %+5.1f -> %+5.1f st  "
            "last %+5.1f -> %+5.1f st  bend %+4.1f -> %+4.1f st\n",
            lines[i].key.c_str(), lines[i].language.c_str(), lines[i].ending.c_str(), c.lufs, c.seconds,
            t.spoken.rangeSemitones(), t.sent.rangeSemitones(), t.spoken.endSemitones(),
            t.sent.endSemitones(), t.spoken.semitonesOver(t.syllable), t.sent.semitonesOver(t.syllable),
            t.bendSemitones, t.reachedSemitones);
    }
    return failed ? 1 : 0;
}
