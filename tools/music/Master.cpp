#include "Master.hpp"

#include <algorithm>
#include <deque>

#include "meter/Meter.hpp"

namespace kovira::tools {

void foldTail(Bus& bus, std::size_t loopLength) {
    if (loopLength == 0 || bus.size() <= loopLength) {
        bus.l.resize(loopLength, 0.0f);
        bus.r.resize(loopLength, 0.0f);
        return;
    }
    for (std::size_t i = loopLength; i < bus.size(); ++i) {
        bus.l[i % loopLength] += bus.l[i];
        bus.r[i % loopLength] += bus.r[i];
    }
    bus.l.resize(loopLength);
    bus.r.resize(loopLength);
}

double loudnessLufs(const Bus& bus) {
    // A sound shorter than the meter's 400 ms block is measured as it sounds played
    // over and over, which is its mean power.
    if (bus.size() < static_cast<std::size_t>(kSampleRate) * 2 / 5)
        return meter::loopedLufs(bus.l, bus.r, kSampleRate);
    return meter::integratedLufs(bus.l, bus.r, kSampleRate);
}

double peakLevel(const Bus& bus) {
    float p = 0.0f;
    for (std::size_t i = 0; i < bus.size(); ++i) p = std::max({p, std::fabs(bus.l[i]), std::fabs(bus.r[i])});
    return p;
}

void limit(Bus& bus, double ceiling, double releaseSec, bool circular) {
    const std::size_t n = bus.size();
    if (n == 0) return;
    const std::size_t w = static_cast<std::size_t>(0.002 * kSampleRate);
    // The gain each sample needs on its own.
    std::vector<float> need(n);
    for (std::size_t i = 0; i < n; ++i) {
        double p = std::max(std::fabs(bus.l[i]), std::fabs(bus.r[i]));
        need[i] = p > ceiling ? static_cast<float>(ceiling / p) : 1.0f;
    }
    auto at = [&](std::size_t i) { return circular ? need[i % n] : (i < n ? need[i] : 1.0f); };
    // Minimum over the next w samples, so the gain is down before the peak arrives.
    std::vector<float> ahead(n);
    std::deque<std::size_t> q;
    for (std::size_t i = 0; i < n + w; ++i) {
        while (!q.empty() && at(q.back()) >= at(i)) q.pop_back();
        q.push_back(i);
        if (i >= w) {
            std::size_t k = i - w;
            while (q.front() < k) q.pop_front();
            ahead[k] = at(q.front());
        }
    }
    // Instant attack, exponential release; twice round the loop so the state at the
    // start is the one the end leaves.
    const double rel = 1.0 - std::exp(-1.0 / (releaseSec * kSampleRate));
    std::vector<float> gain(n);
    double g = 1.0;
    for (int pass = 0; pass < (circular ? 2 : 1); ++pass) {
        for (std::size_t i = 0; i < n; ++i) {
            g = std::min<double>(ahead[i], g + (1.0 - g) * rel);
            gain[i] = static_cast<float>(g);
        }
    }
    // A moving average over the look-ahead turns the steps into ramps of w samples,
    // which still reach the needed gain at each peak.
    double sum = 0.0;
    std::vector<float> smooth(n);
    auto gat = [&](std::ptrdiff_t i) {
        if (circular)
            return gain[static_cast<std::size_t>(
                (i % static_cast<std::ptrdiff_t>(n) + static_cast<std::ptrdiff_t>(n)) %
                static_cast<std::ptrdiff_t>(n))];
        return i < 0 ? 1.0f : gain[static_cast<std::size_t>(i)];
    };
    for (std::ptrdiff_t i = -static_cast<std::ptrdiff_t>(w); i < 0; ++i) sum += gat(i);
    for (std::size_t i = 0; i < n; ++i) {
        sum += gain[i] - gat(static_cast<std::ptrdiff_t>(i) - static_cast<std::ptrdiff_t>(w));
        smooth[i] = static_cast<float>(sum / static_cast<double>(w));
    }
    const auto c = static_cast<float>(ceiling);
    for (std::size_t i = 0; i < n; ++i) {
        bus.l[i] = std::clamp(bus.l[i] * smooth[i], -c, c);
        bus.r[i] = std::clamp(bus.r[i] * smooth[i], -c, c);
    }
}

double master(Bus& bus, double targetLufs, double ceilingDb, bool circular, double truePeakDb,
              double* truePeakReached) {
    // The limiter holds the peaks a little under the ceiling, so the last trim of the
    // gain (at most kTrimDb up) lands the loudness on its target without a peak over it.
    constexpr double kTrimDb = 0.1;
    double gainDb = targetLufs - loudnessLufs(bus);
    Bus work;
    double reached = -200.0;
    for (int pass = 0; pass < 3; ++pass) {
        const double ceiling = dbToGain(ceilingDb - kTrimDb);
        // Limiting takes some loudness away, so aim again from the first try's result.
        for (int round = 0; round < 3; ++round) {
            work = bus;
            auto g = static_cast<float>(dbToGain(gainDb));
            for (std::size_t i = 0; i < work.size(); ++i) {
                work.l[i] *= g;
                work.r[i] *= g;
            }
            limit(work, ceiling, 0.08, circular);
            reached = loudnessLufs(work);
            if (std::fabs(reached - targetLufs) < kTrimDb) break;
            gainDb += targetLufs - reached;
        }
        // A gain moves the loudness by as many dB.
        const double trimDb = std::min(kTrimDb, targetLufs - reached);
        const auto trim = static_cast<float>(dbToGain(trimDb));
        for (std::size_t i = 0; i < work.size(); ++i) {
            work.l[i] *= trim;
            work.r[i] *= trim;
        }
        reached += trimDb;
        const double peak = meter::truePeakDb(work.l, work.r, kSampleRate);
        if (truePeakReached) *truePeakReached = peak;
        const double over = peak - truePeakDb;
        if (over <= 0.0) break;
        ceilingDb -= over + 0.05;
    }
    bus = std::move(work);
    return reached;
}

}  // namespace kovira::tools
