// Loudness of the built sound files, as a meter after EBU R128 reads them: every
// track's integrated loudness, loudness range, true peak, the short-term levels of
// its drops and breaks, how far its kick stands out of the low band, its first drop
// and section plan; every voice language's spread of loudness (each clip looped to
// 3 s) and highest true peak; and how far "excellent" stands above the music it is
// spoken over in the speech band, with the music as it plays under a voice line and
// unducked.
//
//   bench_asset_loudness [--resources DIR] [--music DIR]  (--music: other music files to measure)

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/ResourceSearch.hpp"
#include "meter/Meter.hpp"

namespace fs = std::filesystem;

namespace {

// One decoded file. l and r have the same length, one sample per frame, because decode pushes to
// both for each frame it reads.
struct Sound {
    int rate = 0;
    std::vector<float> l, r;
};

// Appends the whole file to s in blocks of 4096 frames, so s must come in fresh. False means the
// file could not be opened; a file that opens but holds no frames still returns true, with empty
// channels.
bool decode(const fs::path& path, Sound& s) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return false;
    s.rate = info.samplerate;
    const int ch = std::max(1, info.channels);
    std::vector<float> buf(4096 * static_cast<std::size_t>(ch));
    sf_count_t got;
    while ((got = sf_readf_float(f, buf.data(), 4096)) > 0) {
        for (sf_count_t i = 0; i < got; ++i) {
            s.l.push_back(buf[static_cast<std::size_t>(i * ch)]);
            // Samples are interleaved, so frame i starts at i * ch: with 6 channels, frame 2 has
            // its left at index 12 and its right at 13, and the other four are dropped. A mono
            // file has offset 0 here, so the right channel repeats the left.
            s.r.push_back(buf[static_cast<std::size_t>(i * ch + (ch > 1 ? 1 : 0))]);
        }
    }
    sf_close(f);
    return true;
}

// Parsing runs with exceptions off: a file that cannot be opened gives null and malformed text
// gives a discarded value. Neither is an object, so callers test is_object() to catch both.
nlohmann::json readJson(const fs::path& path) {
    std::ifstream in(path);
    return in ? nlohmann::json::parse(in, nullptr, false) : nlohmann::json();
}

}  // namespace

int main(int argc, char** argv) {
    fs::path res = kovira::app::defaultResourceDir();
    for (int i = 1; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--resources")) res = argv[++i];
    fs::path music = res / "music";
    for (int i = 1; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--music")) music = argv[++i];
    const auto songs = readJson(res / "model" / "songs.json");
    const auto voices = readJson(res / "model" / "voices.json");
    if (!songs.is_object() || !voices.is_object()) {
        std::fprintf(stderr, "no song list or voice table in %s\n", res.c_str());
        return 1;
    }
    std::vector<std::string> tracks;
    for (const auto& s : songs.at("songs")) tracks.push_back(s.at("name").get<std::string>());
    tracks.push_back("exposure");
    std::printf(
        "music: track, integrated loudness, loudness range, true peak, median short-term level of the drops "
        "and of the breaks (3 s windows every 0.1 s, taken round the loop), low band (< 150 Hz) "
        "peak-to-median, "
        "first drop, section plan\n");
    for (const auto& name : tracks) {
        Sound s;
        if (!decode(music / (name + ".mp3"), s)) {
            std::printf("  %-10s does not decode\n", name.c_str());
            continue;
        }
        const auto plan = readJson(music / (name + ".plan.json"));
        std::string form;
        std::vector<kovira::meter::Span> drops, breaks;
        double firstDrop = -1.0;
        if (plan.is_object()) {
            const double barSeconds = 4.0 * 60.0 / plan.at("bpm").get<double>();
            for (const auto& sec : plan.at("sections")) {
                const std::string kind = sec.at("kind").get<std::string>();
                const int bar = sec.at("bar").get<int>(), bars = sec.at("bars").get<int>();
                form += (form.empty() ? "" : " ") + kind + ":" + std::to_string(bars);
                const kovira::meter::Span span{bar * barSeconds, (bar + bars) * barSeconds};
                if (kind == "drop") {
                    drops.push_back(span);
                    if (firstDrop < 0) firstDrop = span.from;
                }
                if (kind == "break") breaks.push_back(span);
            }
        }
        constexpr double kHop = 0.1;
        const auto st = kovira::meter::shortTermLevels(s.l, s.r, s.rate, kHop, true);
        const double drop = kovira::meter::medianShortTerm(st, kHop, drops),
                     brk = kovira::meter::medianShortTerm(st, kHop, breaks);
        std::printf(
            "  %-10s %6.2f LUFS  LRA %4.1f LU  %6.2f dBTP  drops %6.1f breaks %6.1f LUFS (%4.1f LU below)  "
            "low band %4.1f dB  first drop %5.1f s  %s\n",
            name.c_str(), kovira::meter::integratedLufs(s.l, s.r, s.rate),
            kovira::meter::loudnessRange(s.l, s.r, s.rate), kovira::meter::truePeakDb(s.l, s.r, s.rate), drop,
            brk, drop - brk, kovira::meter::lowBandPeakToMedianDb(s.l, s.r, s.rate), firstDrop, form.c_str());
    }
    std::printf(
        "voices: language, loudness of the %zu lines (each looped to 3 s) min / mean / max, highest true "
        "peak\n",
        voices.at("lines").size());
    double lo = 1e9, hi = -1e9;
    for (const auto& [language, voice] : voices.at("voices").items()) {
        double mn = 1e9, mx = -1e9, sum = 0, peak = -200;
        int n = 0;
        for (const auto& [line, texts] : voices.at("lines").items()) {
            Sound s;
            if (!decode(res / "sfx" / (line + "_" + language + ".mp3"), s)) continue;
            const double v = kovira::meter::loopedLufs(s.l, s.r, s.rate);
            mn = std::min(mn, v);
            mx = std::max(mx, v);
            sum += v;
            ++n;
            peak = std::max(peak, kovira::meter::truePeakDb(s.l, s.r, s.rate));
        }
        lo = std::min(lo, mn);
        hi = std::max(hi, mx);
        std::printf("  %-3s %6.2f / %6.2f / %6.2f LUFS  %6.2f dBTP  (%d lines)\n", language.c_str(), mn,
                    n ? sum / n : 0.0, mx, peak, n);
    }
    std::printf("  all voices from %.2f to %.2f LUFS\n", lo, hi);

    // "excellent" is spoken over a run: the music then plays at the voice duck (0.55,
    // util::Audio::kVoiceDuck) under the HUD's full volume. Each figure is the speech
    // band's loudness of the clip (looped, as the other voice figures) less the music's.
    const double duckDb = 20 * std::log10(0.55);
    std::printf("speech band (%.0f Hz - %.1f kHz): \"excellent\" above the music, ducked / unducked (LU)\n",
                kovira::meter::kSpeechLowHz, kovira::meter::kSpeechHighHz / 1000);
    for (const char* track : {"luminance", "exposure"}) {
        Sound music;
        if (!decode(res / "music" / (std::string(track) + ".mp3"), music)) continue;
        const double musicLufs = kovira::meter::speechBandLufs(music.l, music.r, music.rate);
        std::printf("  over %-10s", track);
        for (const auto& [language, voice] : voices.at("voices").items()) {
            Sound s;
            if (!decode(res / "sfx" / ("excellent_" + language + ".mp3"), s)) continue;
            const auto band = kovira::meter::bandLimited(s.l, s.r, s.rate, kovira::meter::kSpeechLowHz,
                                                         kovira::meter::kSpeechHighHz);
            const double gap = kovira::meter::loopedLufs(band.left, band.right, s.rate) - musicLufs;
            std::printf("  %s %+.1f/%+.1f", language.c_str(), gap - duckDb, gap);
        }
        std::printf("\n");
    }
    return 0;
}
