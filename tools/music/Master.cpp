#include "Master.hpp"

#include <algorithm>
#include <deque>

namespace kovira::tools {
namespace {

// A biquad section (direct form I) for the K-weighting filters.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double process(double x) {
        double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// The two stages of K-weighting (a +4 dB shelf above about 1.7 kHz and a high
// pass at 38 Hz), designed for this sample rate.
Biquad highShelf() {
    const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
    const double a = std::pow(10.0, gainDb / 40.0), w0 = kTwoPi * f0 / kSampleRate;
    const double alpha = std::sin(w0) / (2.0 * q), c = std::cos(w0), sa = 2.0 * std::sqrt(a) * alpha;
    const double a0 = (a + 1) - (a - 1) * c + sa;
    Biquad b;
    b.b0 = a * ((a + 1) + (a - 1) * c + sa) / a0;
    b.b1 = -2 * a * ((a - 1) + (a + 1) * c) / a0;
    b.b2 = a * ((a + 1) + (a - 1) * c - sa) / a0;
    b.a1 = 2 * ((a - 1) - (a + 1) * c) / a0;
    b.a2 = ((a + 1) - (a - 1) * c - sa) / a0;
    return b;
}

Biquad highPass() {
    const double f0 = 38.13547087602444, q = 0.5003270373238773, w0 = kTwoPi * f0 / kSampleRate;
    const double alpha = std::sin(w0) / (2.0 * q), c = std::cos(w0), a0 = 1 + alpha;
    Biquad b;
    b.b0 = (1 + c) / 2 / a0;
    b.b1 = -(1 + c) / a0;
    b.b2 = (1 + c) / 2 / a0;
    b.a1 = -2 * c / a0;
    b.a2 = (1 - alpha) / a0;
    return b;
}

}  // namespace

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
    const std::size_t n = bus.size();
    if (n == 0) return -200.0;
    // 100 ms sums of the K-weighted power; blocks are four of them (400 ms, 75 % overlap).
    const std::size_t hop = kSampleRate / 10;
    std::vector<double> parts;
    Biquad sl = highShelf(), sr = highShelf(), hl = highPass(), hr = highPass();
    double acc = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        double l = hl.process(sl.process(bus.l[i]));
        double r = hr.process(sr.process(bus.r[i]));
        acc += l * l + r * r;
        if ((i + 1) % hop == 0) {
            parts.push_back(acc / static_cast<double>(hop));
            acc = 0.0;
        }
    }
    if (parts.size() < 4) {
        double total = 0.0;
        for (double p : parts) total += p;
        total += acc / static_cast<double>(hop);
        return -0.691 + 10.0 * std::log10(std::max(total / std::max<std::size_t>(1, parts.size()), 1e-20));
    }
    std::vector<double> blocks;
    for (std::size_t i = 0; i + 3 < parts.size(); ++i)
        blocks.push_back((parts[i] + parts[i + 1] + parts[i + 2] + parts[i + 3]) / 4.0);
    auto lufs = [](double power) { return -0.691 + 10.0 * std::log10(std::max(power, 1e-20)); };
    auto gatedMean = [&](double gate) {
        double sum = 0.0;
        std::size_t count = 0;
        for (double b : blocks) {
            if (lufs(b) > gate) {
                sum += b;
                ++count;
            }
        }
        return count ? sum / static_cast<double>(count) : 1e-20;
    };
    double relative = lufs(gatedMean(-70.0)) - 10.0;
    return lufs(gatedMean(std::max(-70.0, relative)));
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

double master(Bus& bus, double targetLufs, double ceilingDb, bool circular) {
    const double ceiling = dbToGain(ceilingDb);
    double gainDb = targetLufs - loudnessLufs(bus);
    Bus work;
    double reached = -200.0;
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
        if (std::fabs(reached - targetLufs) < 0.1) break;
        gainDb += targetLufs - reached;
    }
    bus = std::move(work);
    return reached;
}

}  // namespace kovira::tools
