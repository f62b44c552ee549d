// Writes the game's music: "<out>/<name>.mp3" for every track of the song list,
// at the list's tempos, and the title music, each in its own thread.
//
//   kovira_music <songs.json> <out dir> [name ...]
//
// For tuning: KOVIRA_MUSIC_STEMS=<dir> also writes every track's stems as WAV
// files, KOVIRA_MUSIC_MOTIF=1 prints each track's hook.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "Composer.hpp"
#include "Master.hpp"
#include "Mp3File.hpp"
#include "Styles.hpp"

namespace fs = std::filesystem;
using namespace kovira::tools;

namespace {

// Every track is at least this long (s), so a good run never hears the loop.
constexpr double kMinSeconds = 180.0;
// The loudness every track is brought to (LUFS) and the ceiling of its peaks (dBFS):
// the ceiling leaves room for the encoder's overshoot.
constexpr double kTargetLufs = -14.0;
constexpr double kCeilingDb = -2.0;

struct Job {
    std::string name;
    double bpm;
};

std::mutex printLock;

void build(const Job& job, const fs::path& outDir) {
    auto t0 = std::chrono::steady_clock::now();
    Style style = styleFor(job.name, job.bpm);
    int phrases = phrasesFor(job.bpm, kMinSeconds);
    Bus bus = compose(style, phrases);
    auto t1 = std::chrono::steady_clock::now();
    double lufs = master(bus, kTargetLufs, kCeilingDb, true);
    auto t2 = std::chrono::steady_clock::now();
    double peak = peakLevel(bus);
    fs::path out = outDir / (job.name + ".mp3");
    fs::path tmp = outDir / (job.name + ".mp3.part");
    writeMp3(tmp.string(), bus);
    fs::rename(tmp, out);
    auto t3 = std::chrono::steady_clock::now();
    auto sec = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
    std::lock_guard lock(printLock);
    std::printf(
        "music: %-10s %5.1f bpm %3d bars %6.1f s %6.2f LUFS peak %6.2f dBFS | synth %.1f s, master %.1f s, "
        "encode %.1f s\n",
        job.name.c_str(), job.bpm, phrases * 8, static_cast<double>(bus.size()) / kSampleRate, lufs,
        20.0 * std::log10(peak + 1e-12), sec(t0, t1), sec(t1, t2), sec(t2, t3));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: kovira_music <songs.json> <out dir> [name ...]\n";
        return 2;
    }
    std::vector<Job> jobs;
    try {
        std::ifstream in(argv[1]);
        if (!in) throw std::runtime_error(std::string("cannot read ") + argv[1]);
        auto doc = nlohmann::json::parse(in);
        for (const auto& song : doc.at("songs"))
            jobs.push_back({song.at("name").get<std::string>(), song.at("bpm").get<double>()});
    } catch (const std::exception& e) {
        std::cerr << "kovira_music: bad song list: " << e.what() << "\n";
        return 1;
    }
    jobs.push_back({kTitleName, kTitleBpm});
    if (argc > 3) {
        std::vector<std::string> only(argv + 3, argv + argc);
        std::erase_if(
            jobs, [&](const Job& j) { return std::find(only.begin(), only.end(), j.name) == only.end(); });
    }
    for (const auto& j : jobs) {
        if (!(j.bpm >= 40.0 && j.bpm <= 300.0)) {
            std::cerr << "kovira_music: " << j.name << ": bpm out of range\n";
            return 1;
        }
    }
    const fs::path outDir = argv[2];
    fs::create_directories(outDir);
    auto t0 = std::chrono::steady_clock::now();
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    unsigned workers = std::max(
        1u, std::min<unsigned>(std::thread::hardware_concurrency(), static_cast<unsigned>(jobs.size())));
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < workers; ++w) {
        pool.emplace_back([&] {
            for (std::size_t i; (i = next++) < jobs.size();) {
                try {
                    build(jobs[i], outDir);
                } catch (const std::exception& e) {
                    std::lock_guard lock(printLock);
                    std::cerr << "kovira_music: " << jobs[i].name << ": " << e.what() << "\n";
                    failed = true;
                }
            }
        });
    }
    for (auto& t : pool) t.join();
    std::printf("music: %zu files in %.1f s with %u threads\n", jobs.size(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), workers);
    return failed ? 1 : 0;
}
