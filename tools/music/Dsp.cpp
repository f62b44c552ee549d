/*
 * Adds reverb and a bouncing echo from one stereo bus to another. Both effects sum the input to
 * mono, run it through circular delay lines and add the wet signal to what the output already
 * holds, so a caller can layer them. The reverb feeds eight parallel combs per side, then four
 * all-passes in series. Delay state lives only for one call, so echoes still ringing at the end of
 * the shorter bus are dropped.
 */
#include "Dsp.hpp"

#include <algorithm>

namespace kovira::tools {
namespace {

struct Comb {
    std::vector<float> buf;
    std::size_t pos = 0;
    float store = 0.0f;
    explicit Comb(std::size_t n) : buf(n, 0.0f) {}
    // Reading the slot before overwriting it gives a delay of exactly buf.size() samples, so the
    // size must not be zero. The low-pass in store sits inside the loop, so each repeat comes back
    // duller than the last.
    float process(float x, float feedback, float damp) {
        float y = buf[pos];
        store = y * (1.0f - damp) + store * damp;
        buf[pos] = x + store * feedback;
        if (++pos >= buf.size()) pos = 0;
        return y;
    }
};

struct AllPass {
    std::vector<float> buf;
    std::size_t pos = 0;
    explicit AllPass(std::size_t n) : buf(n, 0.0f) {}
    // An impulse of 1 gives -1 at once, then 1, 0.5, 0.25 at multiples of the buffer length, which
    // thickens the combs' echoes.
    float process(float x) {
        float b = buf[pos];
        float y = b - x;
        buf[pos] = x + b * 0.5f;
        if (++pos >= buf.size()) pos = 0;
        return y;
    }
};

// Delay lengths in samples at 44.1 kHz, mutually prime so the echoes do not line up;
// the right channel is offset by 23 samples for width.
constexpr std::array<std::size_t, 8> kCombs{1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr std::array<std::size_t, 4> kAllPasses{556, 441, 341, 225};
constexpr std::size_t kStereoSpread = 23;

}  // namespace

void reverb(const Bus& in, Bus& out, double size, double damp, float wet) {
    std::vector<Comb> cl, cr;
    std::vector<AllPass> al, ar;
    for (auto n : kCombs) {
        cl.emplace_back(n);
        cr.emplace_back(n + kStereoSpread);
    }
    for (auto n : kAllPasses) {
        al.emplace_back(n);
        ar.emplace_back(n + kStereoSpread);
    }
    // Feedback stays within 0.7 to 0.98, below 1 so the tail dies away; size 0.7 gives 0.896.
    auto feedback = static_cast<float>(0.7 + 0.28 * std::clamp(size, 0.0, 1.0));
    auto dampF = static_cast<float>(0.05 + 0.5 * std::clamp(damp, 0.0, 1.0));
    // Pre-delay of 12 ms keeps the dry attack clear of the wash.
    const std::size_t pre = static_cast<std::size_t>(0.012 * kSampleRate);
    const std::size_t n = std::min(in.size(), out.size());
    const float g = 0.015f * wet;
    for (std::size_t i = 0; i < n; ++i) {
        // This reads input from earlier samples, so in and out must be different buses or the wet
        // signal would re-enter the reverb.
        float x = i >= pre ? (in.l[i - pre] + in.r[i - pre]) * g : 0.0f;
        float yl = 0.0f, yr = 0.0f;
        for (std::size_t c = 0; c < cl.size(); ++c) {
            yl += cl[c].process(x, feedback, dampF);
            yr += cr[c].process(x, feedback, dampF);
        }
        for (std::size_t a = 0; a < al.size(); ++a) {
            yl = al[a].process(yl);
            yr = ar[a].process(yr);
        }
        out.l[i] += yl;
        out.r[i] += yr;
    }
}

void pingPong(const Bus& in, Bus& out, double delaySec, double feedback, double toneHz, float wet) {
    // At least one sample, since the loop indexes the buffers before wrapping.
    const auto d = static_cast<std::size_t>(std::max(1.0, delaySec * kSampleRate));
    std::vector<float> bl(d, 0.0f), br(d, 0.0f);
    OnePole tl, tr;
    tl.set(toneHz);
    tr.set(toneHz);
    auto fb = static_cast<float>(std::clamp(feedback, 0.0, 0.9));
    std::size_t pos = 0;
    const std::size_t n = std::min(in.size(), out.size());
    for (std::size_t i = 0; i < n; ++i) {
        float yl = bl[pos], yr = br[pos];
        float mono = (in.l[i] + in.r[i]) * 0.5f;
        // Left feeds right and right feeds left: the repeats bounce across the stereo field.
        bl[pos] = static_cast<float>(tl.process(mono + yr * fb));
        // Only the left line takes new input. With feedback 0.35 and ignoring the tone filters, a
        // hit returns left at 1, right at 0.35, then left at about 0.12, d samples apart.
        br[pos] = static_cast<float>(tr.process(yl * fb));
        if (++pos >= d) pos = 0;
        out.l[i] += yl * wet;
        out.r[i] += yr * wet;
    }
}

}  // namespace kovira::tools
