// Checks the sound files the build synthesises into the resource directory: the
// music (length in whole bars, loudness, peaks, tempo and start on the beat, a
// seamless loop), the interface effects and the spoken samples in every language.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "meter/Meter.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 44100;
// The title music is not in the song list; its tempo is the music builder's.
constexpr const char* kTitleName = "exposure";
constexpr double kTitleBpm = 100.0;
// The loudness every spoken sample is made at (LUFS, measured over the clip looped to 3 s): the music's.
constexpr double kVoiceLufs = -14.0;

fs::path resPath() {
    if (const char* env = std::getenv("KOVIRA_RES_DIR"); env && *env) return env;
    return fs::path(KOVIRA_BINARY_DIR) / "res";
}

struct Sound {
    int rate = 0;
    int channels = 0;
    std::vector<float> mono;  // (left + right) / 2
    std::vector<float> left, right;
    std::size_t frames() const { return mono.size(); }
    double seconds() const { return rate ? static_cast<double>(mono.size()) / rate : 0.0; }
};

// Decodes a file with libsndfile (which strips the MP3 encoder delay and padding).
bool decode(const fs::path& path, Sound& out) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return false;
    out.rate = info.samplerate;
    out.channels = info.channels;
    std::vector<float> buf(4096 * static_cast<std::size_t>(std::max(1, info.channels)));
    sf_count_t got;
    while ((got = sf_readf_float(f, buf.data(), 4096)) > 0) {
        for (sf_count_t i = 0; i < got; ++i) {
            float l = buf[static_cast<std::size_t>(i * info.channels)];
            float r = info.channels > 1 ? buf[static_cast<std::size_t>(i * info.channels + 1)] : l;
            out.left.push_back(l);
            out.right.push_back(r);
            out.mono.push_back(0.5f * (l + r));
        }
    }
    sf_close(f);
    return true;
}

double peakDb(const Sound& s) {
    float p = 0.0f;
    for (std::size_t i = 0; i < s.frames(); ++i)
        p = std::max({p, std::fabs(s.left[i]), std::fabs(s.right[i])});
    return 20.0 * std::log10(p + 1e-12);
}

// RMS level (dBFS) above about 100 Hz: a rough loudness that the sub-bass does not dominate.
double loudnessDb(const Sound& s) {
    const double a = std::exp(-2.0 * M_PI * 100.0 / kRate);
    double lp1 = 0.0, lp2 = 0.0, sum = 0.0;
    for (float x : s.mono) {
        lp1 = a * lp1 + (1.0 - a) * x;
        lp2 = a * lp2 + (1.0 - a) * lp1;
        double hp = x - lp2;
        sum += hp * hp;
    }
    return 10.0 * std::log10(sum / std::max<std::size_t>(1, s.frames()) + 1e-20);
}

double rmsDb(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to && i < x.size(); ++i) sum += static_cast<double>(x[i]) * x[i];
    return 10.0 * std::log10(sum / std::max<std::size_t>(1, to - from) + 1e-20);
}

// Onset strength: the rise of the log energy from one 256-sample hop to the next,
// taken round the loop, so a beat at sample 0 counts like any other.
constexpr std::size_t kHop = 256;
std::vector<double> onsetStrength(const Sound& s) {
    const std::size_t n = s.frames() / kHop;
    std::vector<double> energy(n);
    for (std::size_t k = 0; k < n; ++k) {
        double sum = 0.0;
        for (std::size_t i = k * kHop; i < k * kHop + 512 && i < s.frames(); ++i)
            sum += static_cast<double>(s.mono[i]) * s.mono[i];
        energy[k] = std::log(1e-9 + sum);
    }
    std::vector<double> onset(n);
    for (std::size_t k = 0; k < n; ++k) onset[k] = std::max(0.0, energy[k] - energy[(k + n - 1) % n]);
    double mean = 0.0;
    for (double v : onset) mean += v;
    mean /= static_cast<double>(std::max<std::size_t>(1, n));
    for (double& v : onset) v -= mean;
    return onset;
}

// Circular autocorrelation of the onset strength at a fractional lag (in hops).
double autocorrelation(const std::vector<double>& o, double lag) {
    const std::size_t n = o.size();
    auto whole = static_cast<std::size_t>(lag);
    double frac = lag - static_cast<double>(whole);
    double a = 0.0, b = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        a += o[i] * o[(i + whole) % n];
        b += o[i] * o[(i + whole + 1) % n];
    }
    return a * (1.0 - frac) + b * frac;
}

// The tempo (quarter notes per minute, 90..180) whose beat period and its first
// eight multiples line up best with the onsets.
double measureBpm(const std::vector<double>& onset) {
    const double hopsPerSecond = static_cast<double>(kRate) / kHop;
    // The autocorrelation at every whole lag up to eight beats at 90 bpm, then
    // interpolated for the candidates.
    const auto maxLag = static_cast<std::size_t>(8.0 * 60.0 / 90.0 * hopsPerSecond) + 2;
    std::vector<double> ac(maxLag + 1);
    for (std::size_t lag = 0; lag <= maxLag; ++lag)
        ac[lag] = autocorrelation(onset, static_cast<double>(lag));
    auto at = [&](double lag) {
        auto w = static_cast<std::size_t>(lag);
        if (w + 1 > maxLag) return 0.0;
        double f = lag - static_cast<double>(w);
        return ac[w] * (1.0 - f) + ac[w + 1] * f;
    };
    double best = 0.0, bestScore = -1e300;
    for (double bpm = 90.0; bpm <= 180.0; bpm += 0.02) {
        double period = 60.0 / bpm * hopsPerSecond, score = 0.0;
        for (int k = 1; k <= 8; ++k) score += at(period * k);
        if (score > bestScore) {
            bestScore = score;
            best = bpm;
        }
    }
    return best;
}

// The offset (in samples, within one beat) at which the beat grid collects the most onset strength.
double beatPhaseSamples(const std::vector<double>& onset, double bpm) {
    const double period = 60.0 / bpm * kRate / kHop;
    const std::size_t n = onset.size();
    double best = 0.0, bestScore = -1e300;
    for (double off = 0.0; off < period; off += 0.25) {
        double score = 0.0;
        for (double t = off; t < static_cast<double>(n); t += period)
            score += onset[static_cast<std::size_t>(t) % n];
        if (score > bestScore) {
            bestScore = score;
            best = off;
        }
    }
    double samples = best * kHop, beat = 60.0 / bpm * kRate;
    return samples > beat / 2 ? samples - beat : samples;
}

struct Track {
    std::string name;
    double bpm;
};

std::vector<Track> musicTracks() {
    std::vector<Track> tracks;
    std::ifstream in(resPath() / "model" / "songs.json");
    if (!in) return tracks;
    auto doc = nlohmann::json::parse(in, nullptr, false);
    if (doc.is_discarded() || !doc.contains("songs")) return tracks;
    for (const auto& s : doc["songs"]) tracks.push_back({s.value("name", ""), s.value("bpm", 0.0)});
    tracks.push_back({kTitleName, kTitleBpm});
    return tracks;
}

// The loops rely on libsndfile's MP3 round trip being exact: as many samples come
// back as went in, and the first one first (the encoder delay is stripped).
TEST(GeneratedMusic, Mp3RoundTripKeepsLengthAndStart) {
    const fs::path path =
        fs::temp_directory_path() / ("kovira_roundtrip_" + std::to_string(::getpid()) + ".mp3");
    const std::size_t frames = 3 * kRate + 123;
    std::vector<float> pcm(frames * 2, 0.0f);
    // A 1 kHz burst every 0.5 s, the first at sample 0.
    for (std::size_t start = 0; start < frames; start += kRate / 2) {
        for (std::size_t i = 0; i < 441 && start + i < frames; ++i) {
            float v =
                0.5f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(i) / kRate));
            pcm[2 * (start + i)] = pcm[2 * (start + i) + 1] = v;
        }
    }
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    ASSERT_EQ(sf_writef_float(f, pcm.data(), static_cast<sf_count_t>(frames)),
              static_cast<sf_count_t>(frames));
    sf_close(f);
    Sound s;
    ASSERT_TRUE(decode(path, s));
    fs::remove(path);
    EXPECT_EQ(s.frames(), frames);
    // The lag at which the decoded sound best matches the original.
    int bestLag = 0;
    double best = -1e300;
    for (int lag = -2000; lag <= 2000; ++lag) {
        double sum = 0.0;
        for (std::size_t i = 0; i < 441 * 4 && i < s.frames(); ++i) {
            long j = static_cast<long>(i) + lag;
            if (j >= 0 && static_cast<std::size_t>(j) < s.frames())
                sum += pcm[2 * i] * s.left[static_cast<std::size_t>(j)];
        }
        if (sum > best) {
            best = sum;
            bestLag = lag;
        }
    }
    EXPECT_EQ(bestLag, 0);
}

TEST(GeneratedMusic, SongListHasSixDistinctRisingTempos) {
    auto tracks = musicTracks();
    ASSERT_EQ(tracks.size(), 7u) << "six songs and the title music";
    const std::vector<std::string> names{"density", "flux", "intensity", "spectrum", "radiance", "luminance"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(tracks[i].name, names[i]);
        EXPECT_GE(tracks[i].bpm, 100.0);
        EXPECT_LE(tracks[i].bpm, 160.0);
        if (i > 0) {
            EXPECT_GT(tracks[i].bpm, tracks[i - 1].bpm) << "energy rises down the list";
        }
    }
}

TEST(GeneratedMusic, EveryTrackLoopsInWholeBarsAtItsTempoWithoutClipping) {
    auto tracks = musicTracks();
    ASSERT_FALSE(tracks.empty()) << "no song list in " << resPath();
    std::vector<double> loudness;
    for (const Track& t : tracks) {
        SCOPED_TRACE(t.name);
        Sound s;
        ASSERT_TRUE(decode(resPath() / "music" / (t.name + ".mp3"), s))
            << "music/" << t.name << ".mp3 does not decode";
        EXPECT_EQ(s.rate, kRate);
        EXPECT_EQ(s.channels, 2);

        // A whole number of bars (of four beats), to the sample: the loop keeps the beat.
        const double bar = 4.0 * 60.0 / t.bpm * kRate;
        const double bars = static_cast<double>(s.frames()) / bar;
        EXPECT_NEAR(bars, std::round(bars), 1.0 / bar) << s.frames() << " samples";
        EXPECT_EQ(static_cast<long>(std::round(bars)) % 8, 0) << "whole 8-bar phrases";
        EXPECT_GE(s.seconds(), 180.0);

        const double lufs = kovira::meter::integratedLufs(s.left, s.right, s.rate);
        EXPECT_NEAR(lufs, -14.0, 0.5) << "integrated loudness";
        // The groove plays from the start: the first eight bars are no quiet, filtered
        // intro but near the track's own loudness.
        const auto eight = static_cast<std::size_t>(8.0 * bar);
        const std::vector<float> l8(s.left.begin(), s.left.begin() + static_cast<std::ptrdiff_t>(eight)),
            r8(s.right.begin(), s.right.begin() + static_cast<std::ptrdiff_t>(eight));
        EXPECT_GT(kovira::meter::integratedLufs(l8, r8, s.rate), lufs - 6.0) << "the first eight bars";

        const double peak = peakDb(s);
        EXPECT_LT(peak, -1.0) << "peaks stay a decibel below full scale";
        EXPECT_GT(peak, -6.0) << "mastered, not timid";
        loudness.push_back(loudnessDb(s));

        auto onset = onsetStrength(s);
        const double heard = measureBpm(onset), phase = beatPhaseSamples(onset, t.bpm);
        RecordProperty(t.name + "_measured", std::to_string(s.frames()) + " frames, " +
                                                 std::to_string(heard) + " bpm, phase " +
                                                 std::to_string(phase) + ", peak " + std::to_string(peak) +
                                                 ", level " + std::to_string(loudness.back()));
        EXPECT_NEAR(heard, t.bpm, 0.5) << "tempo heard in the onsets";
        EXPECT_NEAR(phase, 0.0, 2.0 * kHop) << "the first beat is at sample 0";

        // The step from the last sample to the first is no bigger than the music's own steps.
        std::vector<float> steps;
        for (std::size_t i = 1; i < s.frames(); i += 7) steps.push_back(std::fabs(s.left[i] - s.left[i - 1]));
        std::nth_element(steps.begin(),
                         steps.begin() + static_cast<std::ptrdiff_t>(steps.size() * 999 / 1000), steps.end());
        const float typical = steps[steps.size() * 999 / 1000];
        EXPECT_LE(std::fabs(s.left.front() - s.left.back()), typical) << "the loop point clicks";
        EXPECT_LE(std::fabs(s.right.front() - s.right.back()), typical) << "the loop point clicks";
        // No silent gap at either end of the loop.
        EXPECT_GT(rmsDb(s.mono, 0, kRate / 10), -40.0);
        EXPECT_GT(rmsDb(s.mono, s.frames() - kRate / 10, s.frames()), -40.0);
    }
    ASSERT_EQ(loudness.size(), tracks.size());
    auto [lo, hi] = std::minmax_element(loudness.begin(), loudness.end());
    EXPECT_LT(*hi - *lo, 1.5) << "tracks differ in loudness by " << *hi - *lo << " dB";
}

// Each track's plan, as the music builder writes it beside the track.
nlohmann::json planOf(const std::string& name) {
    std::ifstream in(resPath() / "music" / (name + ".plan.json"));
    return in ? nlohmann::json::parse(in, nullptr, false) : nlohmann::json();
}

// The drops against the breaks as a meter reads them: the median short-term level
// (3 s windows every 0.1 s, round the loop) of each kind of section.
struct Dynamics {
    double drops, breaks;
};
Dynamics dynamicsOf(const Sound& s, const nlohmann::json& plan) {
    const double barSeconds = 4.0 * 60.0 / plan.at("bpm").get<double>();
    std::vector<kovira::meter::Span> drops, breaks;
    for (const auto& sec : plan.at("sections")) {
        const kovira::meter::Span span{sec.at("bar").get<int>() * barSeconds,
                                       (sec.at("bar").get<int>() + sec.at("bars").get<int>()) * barSeconds};
        if (sec.at("kind") == "drop") drops.push_back(span);
        if (sec.at("kind") == "break") breaks.push_back(span);
    }
    const auto st = kovira::meter::shortTermLevels(s.left, s.right, s.rate, 0.1, true);
    return {kovira::meter::medianShortTerm(st, 0.1, drops), kovira::meter::medianShortTerm(st, 0.1, breaks)};
}

TEST(GeneratedMusic, EveryTrackBreathesAndItsKickCutsThroughTheBass) {
    for (const Track& t : musicTracks()) {
        SCOPED_TRACE(t.name);
        Sound s;
        ASSERT_TRUE(decode(resPath() / "music" / (t.name + ".mp3"), s));
        const auto plan = planOf(t.name);
        ASSERT_TRUE(plan.is_object());
        // The breaks fall well back from the drops, so the drops hit when they return;
        // the drops stand above the track's -14 LUFS, and the whole moves over a range
        // a produced track has, not the flat line of a loop.
        const Dynamics d = dynamicsOf(s, plan);
        EXPECT_GE(d.drops - d.breaks, 6.0) << "drops " << d.drops << ", breaks " << d.breaks << " LUFS";
        EXPECT_LE(d.drops - d.breaks, 10.0) << "drops " << d.drops << ", breaks " << d.breaks << " LUFS";
        EXPECT_GT(d.drops, -12.2);
        EXPECT_LT(d.drops, -11.0);
        const double lra = kovira::meter::loudnessRange(s.left, s.right, s.rate);
        EXPECT_GE(lra, 5.0);
        EXPECT_LE(lra, 8.0);
        EXPECT_LE(kovira::meter::truePeakDb(s.left, s.right, s.rate), -1.0);
        // The kick's thump stands out of the low band instead of sitting on the bass.
        EXPECT_GE(kovira::meter::lowBandPeakToMedianDb(s.left, s.right, s.rate), 6.0);
    }
}

TEST(GeneratedMusic, EveryTrackHasAFormOfItsOwnWithTheWholeGrooveInItsFirstEightBars) {
    auto tracks = musicTracks();
    ASSERT_EQ(tracks.size(), 7u);
    std::set<std::vector<std::string>> forms;
    std::set<std::vector<int>> breakSets;
    std::set<int> firstBreaks;
    for (const Track& t : tracks) {
        SCOPED_TRACE(t.name);
        const auto plan = planOf(t.name);
        ASSERT_TRUE(plan.is_object()) << "no plan beside music/" << t.name << ".mp3";
        const auto phrases = plan.at("phrases").get<std::vector<std::string>>();
        EXPECT_EQ(plan.at("bars").get<int>(), static_cast<int>(phrases.size()) * 8);
        const int groove = plan.at("firstGrooveBar").get<int>();
        EXPECT_GE(groove, 0) << "kick, bass and lead never play together";
        EXPECT_LT(groove, 8) << "the whole groove comes after the first eight bars";
        // The sections cover the track without a gap, in order.
        int bar = 0;
        for (const auto& sec : plan.at("sections")) {
            EXPECT_EQ(sec.at("bar").get<int>(), bar);
            bar += sec.at("bars").get<int>();
        }
        EXPECT_EQ(bar, plan.at("bars").get<int>());
        const auto breaks = plan.at("breaks").get<std::vector<int>>();
        ASSERT_FALSE(breaks.empty()) << "a track breathes at least once";
        for (int b : breaks) EXPECT_EQ(phrases.at(static_cast<std::size_t>(b / 8)), "break");
        EXPECT_TRUE(forms.insert(phrases).second) << "another track has the same section plan";
        EXPECT_TRUE(breakSets.insert(breaks).second) << "another track breaks at the same bars";
        EXPECT_TRUE(firstBreaks.insert(breaks.front()).second)
            << "another track's first break is at bar " << breaks.front();
        // The first drop comes by bar 9, before most runs end.
        int firstDrop = -1;
        for (const auto& sec : plan.at("sections"))
            if (firstDrop < 0 && sec.at("kind") == "drop") firstDrop = sec.at("bar").get<int>();
        EXPECT_GE(firstDrop, 0);
        EXPECT_LE(firstDrop, 8) << "the first drop starts at bar " << firstDrop + 1;
        // The bars vary: most of them are no near copy of an earlier one (as the builder
        // counts them from its notes), and there are many kinds of them.
        EXPECT_GE(plan.at("barTypes").get<int>(), 16);
        EXPECT_LE(plan.at("nearCopyShare").get<double>(), 0.5);
        // A hook is a tune: five pitches or more, over more than an octave.
        auto hook = plan.at("hook").get<std::vector<int>>();
        ASSERT_FALSE(hook.empty());
        auto [lo, hi] = std::minmax_element(hook.begin(), hook.end());
        EXPECT_GT(*hi - *lo, 12) << "the hook spans " << *hi - *lo << " semitones";
        std::sort(hook.begin(), hook.end());
        EXPECT_GE(std::unique(hook.begin(), hook.end()) - hook.begin(), 5) << "pitches in the hook";
    }
}

TEST(GeneratedEffects, AreShortCleanAndAudible) {
    for (const char* name : {"Throb067", "Throb009", "Throb068", "achievement"}) {
        SCOPED_TRACE(name);
        Sound s;
        ASSERT_TRUE(decode(resPath() / "sfx" / (std::string(name) + ".mp3"), s));
        EXPECT_EQ(s.rate, kRate);
        EXPECT_GT(s.seconds(), 0.05);
        EXPECT_LT(s.seconds(), std::string(name) == "achievement" ? 3.0 : 1.0);
        EXPECT_LT(peakDb(s), -0.5);
        EXPECT_GT(rmsDb(s.mono, 0, s.frames()), -35.0);
        // Starts and ends at rest: no click at either edge.
        EXPECT_LT(std::fabs(s.mono.front()), 0.02f);
        EXPECT_LT(std::fabs(s.mono.back()), 0.02f);
    }
}

TEST(GeneratedEffects, CalibrationClicksFallOnTheBeatTheScreenCounts) {
    Sound s;
    ASSERT_TRUE(decode(resPath() / "sfx" / "calibrate_click.mp3", s));
    EXPECT_EQ(s.rate, kRate);
    EXPECT_LT(peakDb(s), -0.5) << "clipped";
    EXPECT_LT(std::fabs(s.mono.front()), 0.02f);
    EXPECT_LT(std::fabs(s.mono.back()), 0.02f);
    // Onsets: the first sample above -30 dBFS after a stretch of quiet. The screen
    // takes beat k at 250 + 500 k ms of the file; an encoder delay left in would move
    // every tap figure by it.
    std::vector<double> onsets;
    std::size_t quiet = 0;
    for (std::size_t i = 0; i < s.frames(); ++i) {
        const bool loud = std::fabs(s.mono[i]) > 0.0316f;
        if (loud && quiet > static_cast<std::size_t>(kRate / 10)) onsets.push_back(i * 1000.0 / kRate);
        quiet = loud ? 0 : quiet + 1;
    }
    ASSERT_EQ(onsets.size(), 20u);
    for (std::size_t k = 0; k < onsets.size(); ++k)
        EXPECT_NEAR(onsets[k], 250 + 500.0 * k, 2.0) << "beat " << k;
    // Between clicks it is silent: nothing rings on into the next beat.
    for (std::size_t k = 0; k + 1 < onsets.size(); ++k) {
        const auto from = static_cast<std::size_t>((onsets[k] + 200) * kRate / 1000);
        const auto to = static_cast<std::size_t>((onsets[k] + 450) * kRate / 1000);
        EXPECT_LT(rmsDb(s.mono, from, to), -60.0) << "after beat " << k;
    }
}

TEST(GeneratedVoices, EveryLineIsSpokenInEveryLanguage) {
    std::ifstream in(resPath() / "model" / "voices.json");
    ASSERT_TRUE(in) << "no voice table in " << resPath();
    auto doc = nlohmann::json::parse(in);
    const std::vector<std::string> languages{"en", "pt", "es", "zh", "de", "fr",
                                             "it", "nl", "ja", "sv", "ru", "ko"};
    const std::vector<std::string> lines{"density",   "flux",      "intensity", "spectrum", "radiance",
                                         "luminance", "game_over", "excellent", "fling"};
    for (const auto& key : lines) {
        for (const auto& lang : languages) {
            SCOPED_TRACE(key + "_" + lang);
            ASSERT_TRUE(doc["lines"][key].contains(lang));
            Sound s;
            ASSERT_TRUE(decode(resPath() / "sfx" / (key + "_" + lang + ".mp3"), s));
            EXPECT_EQ(s.rate, kRate);
            EXPECT_GT(s.seconds(), 0.2);
            EXPECT_LT(s.seconds(), 3.0);
            EXPECT_LT(peakDb(s), -0.5);
            EXPECT_GT(rmsDb(s.mono, 0, s.frames()), -30.0) << "speech, not silence";
            // At least 100 ms of it is voiced (20 ms frames above -30 dBFS).
            int loud = 0;
            for (std::size_t i = 0; i + 882 <= s.frames(); i += 882)
                loud += rmsDb(s.mono, i, i + 882) > -30.0;
            EXPECT_GE(loud, 5);
            EXPECT_LT(std::fabs(s.mono.front()), 0.02f);
            EXPECT_LT(std::fabs(s.mono.back()), 0.02f);
            // Trimmed: the voice starts within the first 5 ms (above -50 dBFS).
            std::size_t first = 0;
            while (first < s.frames() && std::fabs(s.mono[first]) < 0.00316f) ++first;
            EXPECT_LE(first, static_cast<std::size_t>(kRate / 200)) << "silence before the voice";
            // Every line in every language plays at one loudness, so none is masked by the music.
            const double lufs = kovira::meter::loopedLufs(s.left, s.right, s.rate);
            EXPECT_NEAR(lufs, kVoiceLufs, 1.0) << "loudness of the looped clip";
            EXPECT_LT(kovira::meter::truePeakDb(s.left, s.right, s.rate), -0.5);
        }
    }
}

}  // namespace
