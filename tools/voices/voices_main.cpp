// Writes the spoken samples: "<out dir>/<line>_<language>.mp3" for every line and
// language of the voice table, spoken by espeak-ng in that language's voice,
// trimmed of silence, lightly compressed and given a short room by sox, brought to
// one loudness (kTargetLufs, measured over the clip looped to kMeterSeconds) and
// encoded to MP3 at 44.1 kHz.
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

namespace fs = std::filesystem;
using namespace kovira::tools;

namespace {

// Every sample plays at this loudness (LUFS), a little under the music's -14, so a
// line is heard over the music in every language alike.
constexpr double kTargetLufs = -16.0;
// The loudness meter's gates work on 400 ms blocks and a clip is often shorter than
// its 3 s window: the clip is measured looped to at least this long (s).
constexpr double kMeterSeconds = 3.0;
// The peak ceiling (dBFS): room for the encoder's overshoot.
constexpr double kCeilingDb = -1.5;

struct Line {
    std::string key, language, voice, text;
};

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
    for (int round = 0; round < 4; ++round) {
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

void speak(const Line& line, const fs::path& outDir, const std::string& espeak, const std::string& sox) {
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
    // 135 words a minute and a slightly low pitch: an announcer, unhurried.
    if (run({espeak, "-v", line.voice, "-s", "135", "-p", "45", "-w", raw.string(), line.text}) != 0)
        throw std::runtime_error("espeak-ng could not speak \"" + line.text + "\"");
    // Trim the silence at both ends, take out rumble and soften the hiss of
    // espeak-ng's sibilants (espeak-ng speaks near full scale: 6 dB of room first,
    // or the filters would clip). Then a light compressor (2:1 above -24 dB, 5 ms
    // attack, 150 ms release) evens the syllables, and a short, dark room (small
    // scale, little reverberance, mostly dry) gives the voice a space to stand in.
    // -R seeds sox's dither the same every time, so the same line gives the same file.
    if (run({sox,          "-R",
             raw.string(), "-b",
             "16",         clean.string(),
             "silence",    "1",
             "0.01",       "-45d",
             "reverse",    "silence",
             "1",          "0.01",
             "-45d",       "reverse",
             "gain",       "-6",
             "highpass",   "90",
             "treble",     "-3",
             "5000",       "compand",
             "0.005,0.15", "6:-80,-80,-24,-24,0,-12",
             "-3",         "-90",
             "0.005",      "rate",
             "-v",         "44100",
             "channels",   "2",
             "pad",        "0",
             "0.25",       "reverb",
             "18",         "60",
             "20",         "60",
             "4",          "-6",
             "gain",       "-n",
             "-3"}) != 0)
        throw std::runtime_error("sox could not clean " + raw.string());
    Bus sound = readSound(clean.string());
    fs::remove(raw);
    fs::remove(clean);
    // The room's tail ends in near silence: cut it where it falls 60 dB below the peak.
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
        for (const auto& [key, texts] : doc.at("lines").items()) {
            for (const auto& [language, voice] : voices.items()) {
                if (!texts.contains(language))
                    throw std::runtime_error("line " + key + " has no text in " + language);
                lines.push_back(
                    {key, language, voice.get<std::string>(), texts.at(language).get<std::string>()});
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "kovira_voices: bad voice table: " << e.what() << "\n";
        return 1;
    }
    const fs::path outDir = argv[2];
    const std::string espeak = argv[3], sox = argv[4];
    fs::create_directories(outDir);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < workers; ++w) {
        pool.emplace_back([&] {
            for (std::size_t i; (i = next++) < lines.size();) {
                try {
                    speak(lines[i], outDir, espeak, sox);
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
    std::printf("voices: %zu samples\n", lines.size());
    return failed ? 1 : 0;
}
