// Writes the game's music: "<out>/<name>.mp3" for every track of the song list,
// at the list's tempos, and the title music. Tracks are made side by side only as
// far as their buffers fit in kMemoryBudget, so the builder stays within 1 GB
// however many tracks there are and however many cores run it.
//
//   kovira_music <songs.json> <out dir> [name ...]
//
// For tuning: KOVIRA_MUSIC_STEMS=<dir> also writes every track's stems as WAV
// files, KOVIRA_MUSIC_MOTIF=1 prints each track's hook.

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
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
#include "meter/Meter.hpp"

namespace fs = std::filesystem;
using namespace kovira::tools;
namespace meter = kovira::meter;

namespace {

// Every track is at least this long (s), so a good run never hears the loop.
constexpr double kMinSeconds = 180.0;
// The loudness every track is brought to (LUFS) and the ceiling of its peaks (dBFS):
// the ceiling leaves room for the encoder's overshoot.
constexpr double kTargetLufs = -14.0;
constexpr double kCeilingDb = -2.25;
// The highest true peak the master may leave: the MP3 encoder adds up to about 0.3 dB,
// and the files' limit is -1 dBTP.
constexpr double kTruePeakDb = -1.5;

// What the tracks' sample buffers may take together (bytes): the builder's whole
// peak stays well under 1 GB with the notes, the encoder and the program itself on top
// (at 800 MB it had reached 1 GB once the tracks held more parts).
constexpr std::size_t kMemoryBudget = std::size_t{700} << 20;
// Stems rendered at once within a track: two keeps a track's buffers near 300 MB
// while the other tracks in flight keep the remaining cores busy.
constexpr unsigned kStemThreads = 2;

// A count of bytes that threads take from and give back to; take() waits until
// the bytes fit, or until nothing else is held, so one large job still runs.
class Budget {
  public:
    explicit Budget(std::size_t limit) : limit_(limit) {}
    void take(std::size_t bytes) {
        std::unique_lock lock(m_);
        freed_.wait(lock, [&] { return used_ == 0 || used_ + bytes <= limit_; });
        used_ += bytes;
    }
    void give(std::size_t bytes) {
        std::lock_guard lock(m_);
        used_ -= std::min(used_, bytes);
        freed_.notify_all();
    }

  private:
    std::mutex m_;
    std::condition_variable freed_;
    std::size_t limit_, used_ = 0;
};

// The cores this process may run on (taskset narrows them).
unsigned usableCores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

struct Job {
    std::string name;
    double bpm;
};

std::mutex printLock;

// The buffers one track holds while it renders and masters (bytes), and while it
// encodes (only the finished track).
std::size_t renderMemory(const Job& job) {
    return composeMemory(job.bpm, phrasesFor(job.bpm, kMinSeconds), kStemThreads);
}
std::size_t encodeMemory(const Job& job) {
    return loopSamples(job.bpm, phrasesFor(job.bpm, kMinSeconds) * 8) * 2 * sizeof(float);
}

// The track's plan beside it, for the tests and the charts: every phrase, the
// sections (runs of phrases of one kind, the two drops counted as one), where the
// breaks start and the first bar with the whole groove.
void writePlan(const fs::path& path, const Job& job, const Plan& plan) {
    nlohmann::json doc;
    doc["name"] = job.name;
    doc["bpm"] = job.bpm;
    doc["bars"] = static_cast<int>(plan.form.size()) * 8;
    doc["firstGrooveBar"] = plan.firstGroove;
    doc["firstGrooveSeconds"] = plan.firstGroove * 4.0 * 60.0 / job.bpm;
    nlohmann::json phrases = nlohmann::json::array(), sections = nlohmann::json::array(),
                   breaks = nlohmann::json::array();
    auto section = [](Phrase p) { return std::string(p == Phrase::DropB ? "drop" : phraseName(p)); };
    for (std::size_t i = 0; i < plan.form.size(); ++i) {
        const Phrase p = plan.form[i];
        const int bar = static_cast<int>(i) * 8;
        phrases.push_back(phraseName(p));
        if (p == Phrase::Break && (i == 0 || plan.form[i - 1] != Phrase::Break)) breaks.push_back(bar);
        if (!sections.empty() && sections.back()["kind"] == section(p))
            sections.back()["bars"] = sections.back()["bars"].get<int>() + 8;
        else
            sections.push_back({{"kind", section(p)}, {"bar", bar}, {"bars", 8}});
    }
    doc["phrases"] = phrases;
    doc["sections"] = sections;
    doc["breaks"] = breaks;
    doc["hook"] = plan.hook;
    doc["barTypes"] = plan.barTypes;
    doc["nearCopyShare"] = static_cast<double>(plan.nearCopies) / static_cast<double>(plan.form.size() * 8);
    const fs::path tmp = path.string() + ".part";
    {
        std::ofstream out(tmp);
        out << doc.dump(1) << "\n";
        if (!out) throw std::runtime_error("cannot write " + tmp.string());
    }
    fs::rename(tmp, path);
}

// What a meter reads off the finished track, for tuning and for the build log: the
// loudness range, the true peak (as the master left it), the median short-term level
// of the drops and of the breaks (3 s windows every 0.1 s, taken round the loop), the
// low band's peak-to-median and when the first drop comes.
struct Figures {
    double lra = 0, truePeak = 0, drops = 0, breaks = 0, lowBand = 0, firstDrop = -1, dropShare = 0;
};
Figures measure(const Bus& bus, const Job& job, const Plan& plan, double truePeak) {
    Figures f;
    f.lra = meter::loudnessRange(bus.l, bus.r, kSampleRate);
    f.truePeak = truePeak;
    f.lowBand = meter::lowBandPeakToMedianDb(bus.l, bus.r, kSampleRate);
    const double barSec = 4.0 * 60.0 / job.bpm;
    std::vector<meter::Span> drops, breaks;
    for (std::size_t i = 0; i < plan.form.size(); ++i) {
        const meter::Span span{static_cast<double>(i) * 8 * barSec, static_cast<double>(i + 1) * 8 * barSec};
        const Phrase p = plan.form[i];
        if (p == Phrase::Drop || p == Phrase::DropB) {
            drops.push_back(span);
            if (f.firstDrop < 0) f.firstDrop = span.from;
        }
        if (p == Phrase::Break) breaks.push_back(span);
    }
    constexpr double kHop = 0.1;
    const auto st = meter::shortTermLevels(bus.l, bus.r, kSampleRate, kHop, true);
    f.dropShare = static_cast<double>(drops.size()) / static_cast<double>(plan.form.size());
    f.drops = meter::medianShortTerm(st, kHop, drops);
    f.breaks = meter::medianShortTerm(st, kHop, breaks);
    return f;
}

void build(const Job& job, const fs::path& outDir, Budget& budget) {
    const std::size_t rendering = renderMemory(job), encoding = encodeMemory(job);
    budget.take(rendering);
    auto t0 = std::chrono::steady_clock::now();
    Style style = styleFor(job.name, job.bpm);
    int phrases = phrasesFor(job.bpm, kMinSeconds);
    Bus bus;
    double lufs = 0.0;
    Plan plan;
    try {
        bus = compose(style, phrases, kStemThreads, &plan);
        writePlan(outDir / (job.name + ".plan.json"), job, plan);
    } catch (...) {
        budget.give(rendering);
        throw;
    }
    auto t1 = std::chrono::steady_clock::now();
    // Mastering holds the track, a copy and the limiter's gain curves: less than the render.
    double truePeak = 0.0;
    lufs = master(bus, kTargetLufs, kCeilingDb, true, kTruePeakDb, &truePeak);
    auto t2 = std::chrono::steady_clock::now();
    // While it encodes, the track holds only itself: the next one may start.
    budget.give(rendering - std::min(rendering, encoding));
    struct Release {
        Budget& b;
        std::size_t n;
        ~Release() { b.give(n); }
    } release{budget, encoding};
    double peak = peakLevel(bus);
    const Figures fig = measure(bus, job, plan, truePeak);
    fs::path out = outDir / (job.name + ".mp3");
    fs::path tmp = outDir / (job.name + ".mp3.part");
    writeMp3(tmp.string(), bus);
    fs::rename(tmp, out);
    auto t3 = std::chrono::steady_clock::now();
    auto sec = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
    std::lock_guard lock(printLock);
    std::printf(
        "music: %-10s %5.1f bpm %3d bars %6.1f s %6.2f LUFS peak %6.2f dBFS groove at bar %d | synth %.1f s, "
        "master %.1f s, "
        "encode %.1f s\n",
        job.name.c_str(), job.bpm, phrases * 8, static_cast<double>(bus.size()) / kSampleRate, lufs,
        20.0 * std::log10(peak + 1e-12), plan.firstGroove + 1, sec(t0, t1), sec(t1, t2), sec(t2, t3));
    std::printf(
        "       %-10s LRA %4.1f LU, true peak %5.2f dBTP, drops %5.1f / breaks %5.1f LUFS short-term (%4.1f "
        "LU "
        "apart), low band peak-to-median %4.1f dB, first drop %5.1f s (bar %d), %d bar types, %.0f %% of "
        "bars near "
        "copies, drops %.0f %% of the phrases\n",
        job.name.c_str(), fig.lra, fig.truePeak, fig.drops, fig.breaks, fig.drops - fig.breaks, fig.lowBand,
        fig.firstDrop, static_cast<int>(std::lround(fig.firstDrop / (240.0 / job.bpm))) + 1, plan.barTypes,
        100.0 * plan.nearCopies / static_cast<double>(plan.form.size() * 8), 100.0 * fig.dropShare);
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
    // The longest tracks first, so a short one fills the end instead of a long one.
    std::stable_sort(jobs.begin(), jobs.end(),
                     [](const Job& a, const Job& b) { return renderMemory(a) > renderMemory(b); });
    Budget budget(kMemoryBudget);
    // Enough track threads for every core to have a stem to render; the budget decides
    // how many of them hold a track at a time.
    const unsigned workers = std::max(
        1u, std::min<unsigned>(usableCores() / kStemThreads + 2, static_cast<unsigned>(jobs.size())));
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < workers; ++w) {
        pool.emplace_back([&] {
            for (std::size_t i; (i = next++) < jobs.size();) {
                try {
                    build(jobs[i], outDir, budget);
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
