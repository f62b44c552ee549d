#include "Composer.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <mutex>
#include <numeric>
#include <thread>

#include "Master.hpp"
#include "Mp3File.hpp"

namespace kovira::tools {

std::size_t loopSamples(double bpm, int bars) {
    return static_cast<std::size_t>(std::llround(bars * 4.0 * 60.0 / bpm * kSampleRate));
}

int phrasesFor(double bpm, double minSeconds) {
    const double phraseSec = 8.0 * 4.0 * 60.0 / bpm;
    return std::max(2, static_cast<int>(std::ceil(minSeconds / phraseSec - 1e-9)));
}

std::vector<Phrase> formOf(int n) {
    std::vector<Phrase> f;
    if (n <= 1) return {Phrase::Drop};
    f = {Phrase::Intro, Phrase::Build, Phrase::Drop, Phrase::DropB};
    f.resize(static_cast<std::size_t>(std::min(n - 1, 4)));
    // Between the first drops and the outro: breaks, builds and drops again.
    static const std::vector<Phrase> cycle{Phrase::Break, Phrase::Build, Phrase::Drop, Phrase::DropB};
    int body = n - 1 - static_cast<int>(f.size());
    while (body > 0) {
        if (body >= 4) {
            f.insert(f.end(), cycle.begin(), cycle.end());
            body -= 4;
        } else if (body == 3) {
            f.insert(f.end(), {Phrase::Break, Phrase::Build, Phrase::Drop});
            body = 0;
        } else if (body == 2) {
            f.insert(f.end(), {Phrase::Break, Phrase::Drop});
            body = 0;
        } else {
            f.push_back(Phrase::Break);
            body = 0;
        }
    }
    f.push_back(Phrase::Outro);
    return f;
}

namespace {

int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Two-bar lead rhythms in 16ths: 'x' starts a note, '-' holds it, '.' rests.
const std::vector<std::string> kLeadRhythms{
    "x-.x-.x-x-.x-.x.x-.x-.x-x---x-x-", "..x...x...x.x.....x...x.x-x-....",
    "x-x-x-x-x-x-x-x-x-x-x-x-x---x---", "x---x---x-x-x---x-------x---x---",
    "x--x--x---x--x--x--x--x-x-x-x---", "x-.xx-.x.xx-x-.-x-.xx-.x.x--x---",
    "x---x-x-x---x-x-x---x-x-x-x-x---", "x-----x-x---x-x-x-----x-x-x-x---",
};

struct Step {
    int at = 0;      // 16th within the two bars
    int length = 1;  // 16ths
    int degree = 0;  // scale degrees above the chord's root
};

struct Hook {
    std::vector<Step> call, answer;
    std::vector<Step> lateCall;  // the third call of a varied hook (see variation())
};

class Writer {
  public:
    Writer(const Style& s, int phrases)
        : s_(s),
          rng_(s.seed),
          phrases_(phrases),
          s16_(60.0 / s.bpm / 4.0),
          loop_(loopSamples(s.bpm, phrases * 8)),
          total_(loop_ + static_cast<std::size_t>(6.0 * kSampleRate)) {
        playing_.assign(static_cast<std::size_t>(phrases * 8), 0u);
        barNotes_.assign(static_cast<std::size_t>(phrases * 8), {});
        form_ = s.form.empty() ? formOf(phrases) : s.form;
        form_.resize(static_cast<std::size_t>(phrases), Phrase::Drop);
        // The main hook, and a second one for the middle of the piece (A B A).
        hooks_[0] = wideHook(s_.seed * 7919 + 17, s_.leadRhythm);
        hooks_[1] = wideHook(s_.seed * 7919 + 18, s_.leadRhythm + 1);
    }

    // Renders the written notes with `threads` stems at a time: each stem renders into
    // a bus of its own, with its own noise source, and is mixed into the track and its
    // reverb send and freed as soon as every stem before it is in, so at most `threads`
    // stems are held at once and the sum is made in the same order whatever the timing.
    Bus render(unsigned threads, Plan* plan) {
        for (int p = 0; p < phrases_; ++p) phrase(p);
        if (plan) {
            plan->form = form_;
            plan->hook = hookPitches_;
            plan->firstGroove = -1;
            for (std::size_t b = 0; b < playing_.size() && plan->firstGroove < 0; ++b)
                if (playing_[b] == (kKickOn | kBassOn | kLeadOn)) plan->firstGroove = static_cast<int>(b);
            variety(*plan);
        }
        makeDuck();
        makeLevels();
        out_ = Bus(total_);
        send_ = Bus(total_);
        const char* stemDir = std::getenv("KOVIRA_MUSIC_STEMS");
        std::atomic<std::size_t> next{0};
        std::mutex turnLock;
        std::condition_variable turnDone;
        std::size_t turn = 0;  // the next stem to be mixed
        auto worker = [&] {
            for (std::size_t k; (k = next++) < kStems;) {
                Bus bus(total_);
                Rng r(s_.seed * 31 + k + 1);
                for (const auto& job : jobs_[k]) job(bus, r);
                jobs_[k].clear();
                if (k == Bass || k == Pad || k == Melodic) duck(bus);
                if (k == Bass) {
                    clearUnderKicks(bus);
                    highPass(bus, s_.bassCutHz);
                }
                if (k != Fx) ride(bus);
                // For tuning the balance by ear or by meter: every stem as its own file.
                if (stemDir && *stemDir) {
                    static const char* kNames[] = {"kick", "hats", "perc", "fx", "bass", "pad", "melodic"};
                    writeWav(std::string(stemDir) + "/" + s_.name + "_" + kNames[k] + ".wav", bus);
                }
                std::unique_lock lock(turnLock);
                turnDone.wait(lock, [&] { return turn == k; });
                lock.unlock();
                mixStem(static_cast<Stem>(k), bus);
                lock.lock();
                ++turn;
                turnDone.notify_all();
            }
        };
        std::vector<std::thread> pool;
        for (unsigned w = 1; w < std::max(1u, threads); ++w) pool.emplace_back(worker);
        worker();
        for (auto& t : pool) t.join();
        return finish();
    }

  private:
    // How far the bars differ: a bar is a near copy of an earlier one when seven tenths
    // of what the two play between them (their notes and hits, see log()) is in both;
    // the bars that are no near copy each bring a type of bar of their own.
    void variety(Plan& plan) {
        for (auto& b : barNotes_) {
            std::sort(b.begin(), b.end());
            b.erase(std::unique(b.begin(), b.end()), b.end());
        }
        plan.nearCopies = 0;
        plan.barTypes = 0;
        for (std::size_t j = 0; j < barNotes_.size(); ++j) {
            bool copy = false;
            for (std::size_t i = 0; i < j && !copy; ++i) {
                std::vector<std::uint64_t> both;
                std::set_intersection(barNotes_[i].begin(), barNotes_[i].end(), barNotes_[j].begin(),
                                      barNotes_[j].end(), std::back_inserter(both));
                const std::size_t either = barNotes_[i].size() + barNotes_[j].size() - both.size();
                copy = either == 0 ||
                       static_cast<double>(both.size()) >= kNearCopy * static_cast<double>(either);
            }
            if (copy)
                ++plan.nearCopies;
            else
                ++plan.barTypes;
        }
    }
    static constexpr double kNearCopy = 0.7;

    enum Stem : std::size_t { Kick, Hats, Perc, Fx, Bass, Pad, Melodic, kStems };
    using Job = std::function<void(Bus&, Rng&)>;
    void on(Stem stem, Job job) { jobs_[stem].push_back(std::move(job)); }
    void note(Stem stem, const Note& n, const SynthPatch& p, float pan) {
        log(stem, n.start, n.pitch, n.velocity);
        on(stem, [n, p, pan](Bus& b, Rng& r) { synthNote(b, n, p, pan, r); });
    }
    // A drum hit, written down for the bar count like a note.
    void hit(Stem stem, double t, double v, Job job) {
        log(stem, t, 0.0, v);
        on(stem, std::move(job));
    }

    // Every note and hit as one number per bar (its stem, its 16th in the bar and its
    // pitch; not how hard, which the fader ride and the builds' swells change), so bars
    // can be compared by what they play.
    void log(Stem stem, double t, double pitch, double /*velocity*/) {
        const double bar = 16.0 * s16_;
        const auto b = static_cast<std::ptrdiff_t>(std::floor(t / bar + 1e-6));
        if (b < 0 || b >= static_cast<std::ptrdiff_t>(barNotes_.size())) return;
        const auto step = std::llround((t - static_cast<double>(b) * bar) / s16_);
        const auto code = (static_cast<std::uint64_t>(stem) << 40) |
                          (static_cast<std::uint64_t>(step & 0xff) << 24) |
                          static_cast<std::uint64_t>(std::llround(pitch * 4.0) & 0xffffff);
        barNotes_[static_cast<std::size_t>(b)].push_back(code);
    }

    // --- time and harmony -------------------------------------------------------

    double at(int bar, double step) const {
        double t = (bar * 16.0 + step) * s16_;
        double whole;
        if (s_.swing > 0.0 && std::modf(step, &whole) == 0.0 && static_cast<int>(whole) % 2 == 1)
            t += s_.swing * s16_;
        return t;
    }

    int pitchOf(int degree) const {
        const int n = static_cast<int>(s_.scale.size());
        return s_.root + 12 * floorDiv(degree, n) +
               s_.scale[static_cast<std::size_t>(((degree % n) + n) % n)];
    }

    int chordDegree(int bar) const {
        int inPhrase = bar % 8;
        auto idx = static_cast<std::size_t>(inPhrase / std::max(1, s_.barsPerChord));
        // A break moves to chords of its own, so the drop's loop sounds new when the
        // build brings it back; without them it starts the drop's round half-way through.
        auto p = static_cast<std::size_t>(bar / 8);
        if (p < form_.size() && form_[p] == Phrase::Break) {
            if (!s_.breakProgression.empty()) return s_.breakProgression[idx % s_.breakProgression.size()];
            idx += s_.progression.size() / 2;
        }
        return s_.progression[idx % s_.progression.size()];
    }

    std::vector<int> chordPitches(int degree) const {
        std::vector<int> p{pitchOf(degree), pitchOf(degree + 2), pitchOf(degree + 4)};
        if (s_.sevenths) p.push_back(pitchOf(degree + 6));
        return p;
    }

    // The inversion of the chord nearest to the last one, around E4, so pads move smoothly.
    std::vector<int> voice(int degree) {
        auto base = chordPitches(degree);
        std::vector<int> best;
        double bestCost = 1e9;
        for (std::size_t inv = 0; inv < base.size(); ++inv) {
            std::vector<int> v = base;
            for (std::size_t k = 0; k < inv; ++k) v[k] += 12;
            std::sort(v.begin(), v.end());
            for (int shift = -24; shift <= 24; shift += 12) {
                std::vector<int> w = v;
                for (int& x : w) x += shift;
                double mean = std::accumulate(w.begin(), w.end(), 0.0) / static_cast<double>(w.size());
                // Pads sit around E flat 4; a drop's returns lift or lower them to
                // another inversion.
                static const double kCentre[] = {63.0, 67.0, 60.0, 70.0};
                const Phrase now = form_[static_cast<std::size_t>(phraseIndex_)];
                const double centre = now == Phrase::Drop || now == Phrase::DropB ? kCentre[turn_ % 4] : 63.0;
                double cost = std::fabs(mean - centre) * 0.6;
                if (!lastVoicing_.empty() && lastVoicing_.size() == w.size()) {
                    for (std::size_t k = 0; k < w.size(); ++k) cost += std::abs(w[k] - lastVoicing_[k]);
                }
                if (cost < bestCost) {
                    bestCost = cost;
                    best = w;
                }
            }
        }
        lastVoicing_ = best;
        return best;
    }

    // --- the hook ------------------------------------------------------------------

    // A scale degree as the lead plays it: no leap of more than a tritone from the last
    // note, within the lead's register (a fourth under its root to a ninth over it).
    int leadPitch(int deg, int& last, int octave) const {
        int pitch = pitchOf(deg);
        while (pitch < last - 6) pitch += 12;
        while (pitch > last + 6) pitch -= 12;
        int lo = s_.root + 12 * octave - 5, hi = s_.root + 12 * octave + 14;
        while (pitch < lo) pitch += 12;
        while (pitch > hi) pitch -= 12;
        last = pitch;
        return pitch;
    }

    // The notes of a hook's call as the first drop plays them.
    std::vector<int> callPitches(const Hook& h) const {
        int b0 = 0;
        for (std::size_t p = 0; p < form_.size(); ++p) {
            if (form_[p] == Phrase::Drop) {
                b0 = static_cast<int>(p) * 8;
                break;
            }
        }
        int last = s_.root + 12 * s_.leadOctave;
        std::vector<int> out;
        for (const Step& st : h.call)
            out.push_back(leadPitch(chordDegree(b0 + st.at / 16) + st.degree, last, s_.leadOctave));
        return out;
    }

    // A hook that is a tune, not a figure: the first of the seeds whose call, as the
    // first drop plays it, has at least five pitches and spans more than an octave.
    Hook wideHook(std::uint64_t seed, int rhythmIndex) const {
        Hook best;
        int bestScore = -1;
        for (std::uint64_t k = 0; k < 400; ++k) {
            Hook h = makeHook(seed + k * 104729, rhythmIndex);
            std::vector<int> degrees = callPitches(h);
            std::sort(degrees.begin(), degrees.end());
            const int span = degrees.empty() ? 0 : degrees.back() - degrees.front();
            const auto distinct =
                static_cast<int>(std::unique(degrees.begin(), degrees.end()) - degrees.begin());
            if (distinct >= 5 && span > 12) return h;
            if (std::min(distinct, 5) * 20 + span > bestScore) {
                bestScore = std::min(distinct, 5) * 20 + span;
                best = h;
            }
        }
        return best;
    }

    // The hook as a return plays it: the same rhythm and opening note, about a third of
    // the other notes moved a step or two (by the `which`-th of the variations), a long
    // note now and then broken into two, and its third call moved further still.
    Hook variation(const Hook& h, int which) const {
        Rng r(s_.seed * 6151 + static_cast<std::uint64_t>(which) * 977);
        auto turn = [&](const std::vector<Step>& in, double chance) {
            std::vector<Step> out;
            for (std::size_t k = 0; k < in.size(); ++k) {
                Step st = in[k];
                if (k > 0 && r.chance(chance)) {
                    static const int kMoves[] = {-2, -1, 1, 2, 3};
                    st.degree = std::clamp(st.degree + kMoves[r.below(5)], -3, 8);
                }
                if (st.length >= 4 && r.chance(0.3)) {
                    const int half = st.length / 2;
                    out.push_back({st.at, half, st.degree});
                    out.push_back({st.at + half, st.length - half, st.degree + (r.chance(0.5) ? 1 : -1)});
                } else {
                    out.push_back(st);
                }
            }
            return out;
        };
        Hook v;
        v.call = turn(h.call, 0.35);
        v.lateCall = turn(h.call, 0.6);
        v.answer = turn(h.answer, 0.3);
        return v;
    }

    // A hook: a two-bar call on one of the rhythms, and its answer, which keeps the
    // first bar and closes on the root. Strong beats land on tones of the chord, the
    // rest move by step.
    Hook makeHook(std::uint64_t seed, int rhythmIndex) const {
        Rng r(seed);
        Hook h;
        const std::string& rhythm = kLeadRhythms[static_cast<std::size_t>(rhythmIndex) % kLeadRhythms.size()];
        int degree = 2 * r.below(3);
        for (int i = 0; i < static_cast<int>(rhythm.size()); ++i) {
            if (rhythm[static_cast<std::size_t>(i)] != 'x') continue;
            int len = 1;
            while (i + len < static_cast<int>(rhythm.size()) &&
                   rhythm[static_cast<std::size_t>(i + len)] == '-')
                ++len;
            if (i % 4 == 0) {
                static const int kChordTones[] = {0, 2, 4, 7, -3};
                int bestDeg = 0, bestDist = 99;
                for (int c : kChordTones) {
                    int d = std::abs(c - degree) + (r.chance(0.3) ? 1 : 0);
                    if (d < bestDist && !(c == degree && r.chance(0.5))) {
                        bestDist = d;
                        bestDeg = c;
                    }
                }
                degree = bestDeg;
            } else {
                // Steps lean back towards the middle of the range, so the line keeps moving.
                static const int kSteps[] = {-2, -1, -1, 1, 1, 2, 3};
                int step = kSteps[r.below(7)];
                if (degree <= -1) step = std::abs(step);
                if (degree >= 5) step = -std::abs(step);
                degree = std::clamp(degree + step, -3, 8);
            }
            h.call.push_back({i, len, degree});
        }
        for (const Step& st : h.call) {
            if (st.at < 16) h.answer.push_back({st.at, std::min(st.length, 16 - st.at), st.degree});
        }
        h.answer.push_back({16, 6, h.answer.empty() ? 0 : (h.answer.back().degree > 3 ? 4 : 0)});
        h.answer.push_back({24, 6, 0});
        if (std::getenv("KOVIRA_MUSIC_MOTIF")) {
            std::fprintf(stderr, "%s hook:", s_.name.c_str());
            for (const Step& st : h.call) std::fprintf(stderr, " %d@%d/%d", st.degree, st.at, st.length);
            std::fprintf(stderr, "\n");
        }
        return h;
    }

    // --- one phrase -------------------------------------------------------------------

    void phrase(int p) {
        const Phrase kind = form_[static_cast<std::size_t>(p)];
        const int b0 = p * 8;
        const double e = s_.energy;
        // Which time round this kind of phrase is: each return plays it a little otherwise.
        turn_ = static_cast<int>(std::count(form_.begin(), form_.begin() + p, kind));
        phraseIndex_ = p;
        for (int i = 0; i < 8; ++i) {
            const int bar = b0 + i;
            const double x = i / 8.0;  // progress through the phrase
            drumsBar(kind, bar, i, e);
            bassBar(kind, bar, i, x);
            padBar(kind, bar, i, x, e);
            arpBar(kind, bar, i, x, e);
        }
        leadPhrase(kind, b0);
        const double t0 = at(b0, 0), bar = 16 * s16_;
        switch (kind) {
            case Phrase::Build:
                on(Fx, [=](Bus& b, Rng& r) { riser(b, t0 + 4 * bar, 4 * bar, 0.8 + 0.4 * e, r); });
                break;
            case Phrase::Drop:
            case Phrase::DropB:
                on(Fx, [=](Bus& b, Rng& r) { crash(b, t0, 0.9, 0.6 + 0.4 * e, r); });
                if (kind == Phrase::Drop) {
                    // A deep boom under the first kick of a drop, after the build's silence.
                    KickPatch boom{90.0, 36.0, 0.08, 0.5, 0.0, 1.2, 0.35 + 0.25 * e};
                    on(Kick, [=](Bus& b, Rng&) { kick(b, t0, 1.0, boom); });
                }
                break;
            case Phrase::Break:
                on(Fx, [=](Bus& b, Rng& r) {
                    downlifter(b, t0, 2 * bar, 0.7, r);
                    riser(b, t0 + 6 * bar, 2 * bar, 0.5, r);
                });
                break;
            default:
                break;
        }
    }

    void addKick(double t, double v) {
        auto bar = static_cast<std::size_t>(t / (16.0 * s16_) + 1e-6);
        if (bar < playing_.size()) playing_[bar] |= kKickOn;
        hit(Kick, t, v, [t, v, p = s_.kick](Bus& b, Rng&) { kick(b, t, v, p); });
        kicks_.push_back(t);
    }

    void addHat(double t, double v, const HatPatch& p, float pan) {
        log(Hats, t, p.cutoff / 100.0, v);
        // A drummer never hits twice alike: 12 % of velocity and up to 2 ms of timing.
        v *= 0.88 + 0.12 * rng_.uniform();
        t += 0.002 * rng_.uniform();
        on(Hats, [t, v, p, pan](Bus& b, Rng& r) { hat(b, t, v, p, pan, r); });
    }

    void drumsBar(Phrase kind, int bar, int i, double e) {
        bool kickOn = kind != Phrase::Break;
        bool clapOn = kind == Phrase::Drop || kind == Phrase::DropB || (kind == Phrase::Build && i < 6) ||
                      kind == Phrase::Verse || (kind == Phrase::Outro && i < 4) ||
                      (kind == Phrase::Intro && i >= 4 && e > 0.55);
        if (kind == Phrase::Break && i == 7) kickOn = false;
        if (kickOn) {
            double v = kind == Phrase::Intro || kind == Phrase::Outro ? 0.85 : 1.0;
            if (kind == Phrase::Build && i == 7) {
                addKick(at(bar, 0), v);
                addKick(at(bar, 4), v);
            } else if (kind == Phrase::Drop || kind == Phrase::DropB || kind == Phrase::Intro ||
                       kind == Phrase::Verse) {
                // The track's own kick pattern where the groove plays; the builds and
                // outro keep four on the floor so they drive into and out of it.
                static const std::vector<int> kKicks[] = {
                    {0, 4, 8, 12}, {0, 10}, {0, 3, 6, 10}, {0, 4, 8, 11, 12}, {0, 4, 7, 8, 12}};
                const auto& hits = kKicks[static_cast<std::size_t>(std::clamp(s_.kickPattern, 0, 4))];
                // The broken beat answers itself: every second bar moves its last kick.
                for (int st : hits) addKick(at(bar, s_.kickPattern == 2 && i % 2 && st == 10 ? 11 : st), v);
                if ((kind == Phrase::Drop || kind == Phrase::DropB) && i % 4 == 3 && e > 0.45)
                    addKick(at(bar, 14), 0.6);
            } else {
                for (int b = 0; b < 4; ++b) addKick(at(bar, b * 4), v);
                // A pickup kick before the bar line on every fourth bar of a drop.
                if ((kind == Phrase::Drop || kind == Phrase::DropB) && i % 4 == 3 && e > 0.45)
                    addKick(at(bar, 14), 0.6);
            }
        }
        if (clapOn) {
            const bool halfTime = s_.kickPattern == 1 && kind != Phrase::Build;
            for (int b : halfTime ? std::vector<int>{8} : std::vector<int>{4, 12}) {
                double t = at(bar, b);
                if (s_.useClap)
                    hit(Perc, t, 0.9, [t, p = s_.clap](Bus& bus, Rng& r) { clap(bus, t, 0.9, p, r); });
                if (s_.useSnare)
                    hit(Perc, t, 0.85, [t, p = s_.snare](Bus& bus, Rng& r) { snare(bus, t, 0.85, p, r); });
            }
        }
        if (kind == Phrase::Build && i >= 6) {
            // The roll: 8ths, then 16ths, rising.
            int stepEvery = i == 6 ? 2 : 1;
            for (int st = 0; st < 16; st += stepEvery) {
                double v = 0.25 + 0.75 * ((i - 6) * 16 + st) / 32.0;
                double t = at(bar, st);
                hit(Perc, t, v, [t, v, p = s_.snare](Bus& b, Rng& r) { snare(b, t, v, p, r); });
            }
        }
        // A fill closes every phrase the groove plays in, a different one each time round.
        if (i == 7 &&
            (kind == Phrase::Drop || kind == Phrase::DropB || kind == Phrase::Intro || kind == Phrase::Verse))
            fill(bar);
        // Hats.
        bool busy = kind == Phrase::Drop || kind == Phrase::DropB || (kind == Phrase::Build && e > 0.5);
        bool hatsOn = kind != Phrase::Break || (i >= 4 && e > 0.5);
        if (hatsOn) {
            // The hats' figure changes each time a drop comes back: straight 16ths, a
            // skipping figure, then 8ths with a pickup.
            const int figure = busy ? (turn_ + (kind == Phrase::DropB ? 1 : 0)) % 3 : 0;
            for (int st = 0; st < 16; ++st) {
                bool off8 = st % 4 == 2;
                if (off8) {
                    if (busy && e > 0.45) {
                        addHat(at(bar, st), 0.9, s_.openHat, 0.15f);
                    } else {
                        addHat(at(bar, st), 0.8, s_.closedHat, 0.2f);
                    }
                } else if (busy || ((kind == Phrase::Build || kind == Phrase::Verse) && i >= 4)) {
                    if (figure == 1 && st % 4 == 1) continue;
                    if (figure == 2 && st % 2 == 1 && st != 15) continue;
                    double v = st % 2 == 0 ? 0.5 : 0.32;
                    addHat(at(bar, st), v, s_.closedHat, -0.25f);
                }
            }
        }
        if (s_.shaker && kind != Phrase::Break) {
            HatPatch sh{0.025, 5000.0, s_.closedHat.gain * 0.6};
            for (int st = 0; st < 16; ++st) addHat(at(bar, st), st % 2 ? 0.5 : 0.8, sh, 0.45f);
        }
    }

    // The last beats of a phrase: one of five fills (rising snares, a broken run with a
    // kick under it, toms falling, claps answering a snare, a 16th roll), chosen by the
    // phrase, so the same fill does not close two phrases in a row.
    void fill(int bar) {
        const int which = phraseIndex_ % 5;
        auto snareAt = [&](int st, double v, double toneHz) {
            const double t = at(bar, st);
            SnarePatch p = s_.snare;
            if (toneHz > 0.0) {
                p.toneHz = toneHz;
                p.toneLevel = 0.9;
                p.noiseLevel = 0.35;
                p.toneDecay = 0.12;
            }
            hit(Perc, t, v, [t, v, p](Bus& b, Rng& r) { snare(b, t, v, p, r); });
        };
        switch (which) {
            case 0:
                for (int st : {12, 13, 14, 15}) snareAt(st, 0.4 + 0.1 * (st - 12), 0.0);
                break;
            case 1:
                for (int st : {10, 13, 14, 15}) snareAt(st, 0.55, 0.0);
                addKick(at(bar, 14), 0.7);
                break;
            case 2: {
                const double root = s_.snare.toneHz * 1.3;
                for (int k = 0; k < 4; ++k) snareAt(12 + k, 0.6, root * std::pow(0.8, k));
                break;
            }
            case 3:
                for (int st : {8, 11, 14}) {
                    const double t = at(bar, st);
                    hit(Perc, t, 0.7, [t, p = s_.clap](Bus& b, Rng& r) { clap(b, t, 0.7, p, r); });
                }
                snareAt(15, 0.7, 0.0);
                break;
            default:
                for (int st = 8; st < 16; ++st) snareAt(st, 0.3 + 0.06 * (st - 8), 0.0);
                break;
        }
    }

    void bassBar(Phrase kind, int bar, int i, double x) {
        // The bass leaves for the last two bars of a build, so the drop lands with it.
        bool on = (kind == Phrase::Build && i < 6) || kind == Phrase::Drop || kind == Phrase::DropB ||
                  (kind == Phrase::Outro && i < 6) || kind == Phrase::Intro || kind == Phrase::Verse;
        // The bass register: A1 to G#2, whatever the key.
        int root = pitchOf(chordDegree(bar));
        while (root >= 45) root -= 12;
        while (root < 33) root += 12;
        SynthPatch patch = s_.bass;
        if (kind == Phrase::Build) patch.cutoff *= 0.5 + 0.7 * x;
        if (kind == Phrase::Intro || kind == Phrase::Outro) patch.cutoff *= 0.6;
        if (kind == Phrase::Verse) patch.cutoff *= 0.8;
        if (kind == Phrase::Break) {
            if (i >= 4) {
                Note n{at(bar, 0), 16 * s16_ * 0.95, static_cast<double>(root), 0.55};
                patch.cutoff *= 0.5;
                note(Bass, n, patch, 0.0f);
            }
            return;
        }
        if (!on) return;
        const double level = kind == Phrase::Build ? 0.7 + 0.3 * x : 1.0;
        playing_[static_cast<std::size_t>(bar)] |= kBassOn;
        // The last bar before a chord change walks into it: its notes from the last beat
        // on take the next chord's root (or its fifth, when that is the same note).
        const bool lastOfChord = bar % std::max(1, s_.barsPerChord) == std::max(1, s_.barsPerChord) - 1;
        int next = pitchOf(chordDegree(bar + 1));
        while (next >= 45) next -= 12;
        while (next < 33) next += 12;
        if (next == root) next = root + 7;
        auto play = [&](double st, double len, int pitch, double vel) {
            if (lastOfChord && st >= 12 && pitch == root) pitch = next;
            note(Bass, Note{at(bar, st), len * s16_, static_cast<double>(pitch), vel * level}, patch, 0.0f);
        };
        // Every second time a drop comes round, its second half moves to the next bass figure.
        int pattern = s_.bassPattern;
        if ((kind == Phrase::Drop || kind == Phrase::DropB) && turn_ % 2 == 1 && i >= 4)
            pattern = (pattern + 1) % 5;
        switch (pattern) {
            case 0:
                for (int st : {2, 6, 10, 14}) play(st, 1.6, root, 0.95);
                break;
            case 1:
                for (int st = 0; st < 16; ++st) {
                    if (st % 4 == 0) continue;
                    play(st, 0.7, root, st % 4 == 2 ? 1.0 : 0.8);
                }
                break;
            case 2: {
                static const int kAt[] = {0, 3, 6, 8, 10, 11, 14};
                static const double kLen[] = {2.5, 2.5, 1.5, 1.5, 0.8, 2.5, 1.5};
                static const int kOct[] = {0, 0, 12, 0, 0, 12, 0};
                for (int k = 0; k < 7; ++k) play(kAt[k], kLen[k], root + kOct[k], k == 0 ? 1.0 : 0.85);
                break;
            }
            case 3:
                play(0, 5.5, root, 1.0);
                play(6, 1.6, root, 0.8);
                play(8, 3.6, root, 0.95);
                play(12, 1.6, root + 12, 0.75);
                play(14, 1.6, root + 7, 0.75);
                break;
            default:
                for (int st = 0; st < 16; st += 2)
                    play(st, 1.6, root + (st % 4 == 2 ? 12 : 0), st % 4 == 2 ? 0.9 : 1.0);
                break;
        }
    }

    void padBar(Phrase kind, int bar, int i, double x, double e) {
        const int bpc = std::max(1, s_.barsPerChord);
        SynthPatch patch = s_.pad;
        double vel = 0.8;
        switch (kind) {
            case Phrase::Intro:
                patch.cutoff *= 0.35 + 0.4 * x;
                vel = 0.7;
                break;
            case Phrase::Build:
                patch.cutoff *= 0.5 + 0.8 * x;
                vel = 0.6 + 0.15 * x;
                break;
            case Phrase::Drop:
            case Phrase::DropB:
                vel = s_.padStabs ? 0.45 : 0.75;
                break;
            case Phrase::Break:
                patch.cutoff *= 1.2;
                vel = 0.95;
                patch.amp.release *= 1.5;
                break;
            case Phrase::Outro:
                patch.cutoff *= 0.8 - 0.4 * x;
                vel = 0.7;
                break;
            case Phrase::Verse:
                patch.cutoff *= 0.8;
                vel = 0.7;
                break;
        }
        if (i % bpc == 0) {
            auto chord = voice(chordDegree(bar));
            double len = bpc * 16 * s16_ - 0.02;
            for (std::size_t k = 0; k < chord.size(); ++k) {
                // The drops open the chord wide across the stereo field; elsewhere it sits nearer the middle.
                const double width = kind == Phrase::Drop || kind == Phrase::DropB ? s_.padWidth : 0.4;
                float pan = chord.size() > 1
                                ? static_cast<float>(-width + 2.0 * width * static_cast<double>(k) /
                                                                  static_cast<double>(chord.size() - 1))
                                : 0.0f;
                note(Pad, Note{at(bar, 0), len, static_cast<double>(chord[k]), vel}, patch, pan);
            }
        }
        if (s_.padStabs && (kind == Phrase::Drop || kind == Phrase::DropB)) {
            SynthPatch stab = s_.pad;
            stab.amp = Adsr{0.003, 0.12, 0.25, 0.08};
            stab.cutoff *= 1.6;
            stab.envAmount = 2.5;
            stab.envDecay = 0.08;
            auto chord = lastVoicing_;
            // The stabs' rhythm: off-beats, or syncopated in a driving track; each return
            // of a drop takes the next of the rhythms.
            static const std::vector<int> kStabs[] = {
                {2, 6, 10, 14}, {0, 3, 6, 10, 12}, {2, 5, 8, 11, 14}, {0, 3, 8, 11, 14}};
            const auto& st = kStabs[static_cast<std::size_t>((e > 0.7 ? 1 : 0) + turn_) % 4];
            const auto count = st.size();
            for (std::size_t k = 0; k < count; ++k) {
                for (std::size_t c = 0; c < chord.size(); ++c) {
                    note(Pad, Note{at(bar, st[k]), 1.2 * s16_, static_cast<double>(chord[c] + 12), 0.85},
                         stab, static_cast<float>(c % 2 ? 0.3 : -0.3));
                }
            }
        }
    }

    void arpBar(Phrase kind, int bar, int i, double x, double e) {
        // A calm track's drops bring the arp into their second half on every other return.
        const bool lateArp = kind == Phrase::Drop && turn_ % 2 == 1 && i >= 4;
        bool on = kind == Phrase::Build || kind == Phrase::DropB || (kind == Phrase::Drop && e > 0.5) ||
                  lateArp || (kind == Phrase::Intro && i >= 4) || (kind == Phrase::Break && i >= 2) ||
                  (kind == Phrase::Outro && i < 6) || kind == Phrase::Verse;
        if (!on) return;
        SynthPatch patch = s_.arp;
        double vel = 0.75;
        if (kind == Phrase::Build) patch.cutoff *= 0.4 + 1.0 * x;
        if (kind == Phrase::Intro) {
            patch.cutoff *= 0.5;
            vel = 0.6;
        }
        if (kind == Phrase::Break || kind == Phrase::Verse) vel = 0.55;
        if (kind == Phrase::Drop || kind == Phrase::DropB) vel = 0.65;
        // Tones of the chord over the arp's octaves, from the lead's register down an octave.
        auto base = chordPitches(chordDegree(bar));
        while (base[0] < 57) {
            for (int& p : base) p += 12;
        }
        std::vector<int> tones;
        for (int o = 0; o < s_.arpOctaves; ++o) {
            for (int p : base) tones.push_back(p + 12 * o);
        }
        std::sort(tones.begin(), tones.end());
        const int n = static_cast<int>(tones.size());
        // Each return of a phrase kind turns the arp to the next of its figures.
        const int figure = (s_.arpPattern + turn_ + (kind == Phrase::DropB ? 2 : 0)) % 4;
        const bool eighths = figure == 3 || kind == Phrase::Intro;
        for (int st = 0; st < 16; st += eighths ? 2 : 1) {
            int k = (bar % 2) * 16 + st;
            int idx;
            switch (figure) {
                case 1: {
                    int period = 2 * n - 2;
                    int m = k % std::max(1, period);
                    idx = m < n ? m : period - m;
                    break;
                }
                case 2: {
                    static const int kBroken[] = {0, 2, 1, 3, 2, 4, 3, 5};
                    idx = kBroken[k % 8] % n;
                    break;
                }
                default:
                    idx = (eighths ? k / 2 : k) % n;
                    break;
            }
            // The second bar of a pair answers the first: the figure turns round and falls.
            if (bar % 2 == 1) idx = n - 1 - idx;
            double len = (eighths ? 1.4 : 0.7) * s16_;
            double v = vel * (st % 4 == 0 ? 1.0 : 0.8);
            note(Melodic,
                 Note{at(bar, st), len, static_cast<double>(tones[static_cast<std::size_t>(idx)]), v}, patch,
                 static_cast<float>(0.35 * std::sin(k * 0.7)));
        }
    }

    void leadPhrase(Phrase kind, int b0) {
        bool on = kind == Phrase::Drop || kind == Phrase::DropB || kind == Phrase::Break ||
                  kind == Phrase::Intro || kind == Phrase::Verse;
        if (!on) return;
        SynthPatch patch = s_.lead;
        double vel = kind == Phrase::Break ? 0.6 : 0.9;
        // The intro gives the hook's second half, darker, so the whole groove is there by bar 5.
        const int firstHalf = kind == Phrase::Intro ? 2 : 0;
        if (kind == Phrase::Intro) {
            patch.cutoff *= 0.6;
            vel = 0.7;
        }
        int octave = s_.leadOctave + (kind == Phrase::DropB ? 1 : 0);
        if (kind == Phrase::DropB && s_.leadOctave >= 2)
            octave = s_.leadOctave;  // already high: vary by answer only
        // A verse only hints at the hook: its repeat and its answer, an octave down,
        // soft and dark, turned otherwise than any drop's.
        const bool verse = kind == Phrase::Verse;
        if (verse) {
            octave = std::max(0, s_.leadOctave - 1);
            patch.cutoff *= 0.55;
            vel = 0.6;
        }
        if (kind == Phrase::Break) patch.amp.release *= 2.0;
        // Each break brings in the other hook, which its drops then carry.
        int breaks = 0;
        for (int p = 0; p <= b0 / 8 && p < static_cast<int>(form_.size()); ++p)
            breaks += form_[static_cast<std::size_t>(p)] == Phrase::Break;
        // The drops after the first of their kind play the hook with turns of their own.
        const bool vary = (kind == Phrase::Drop || kind == Phrase::DropB) && turn_ > 0;
        const Hook& plain = hooks_[static_cast<std::size_t>(breaks % 2)];
        const Hook hook = verse  ? variation(plain, 17 + turn_ * 2)
                          : vary ? variation(plain, turn_ * 2 + (kind == Phrase::DropB ? 1 : 0))
                                 : plain;
        int last = s_.root + 12 * octave;
        if (kind == Phrase::Drop && !hookPitches_.empty()) hookDone_ = true;
        for (int half = firstHalf; half < 4; ++half) {
            if (verse && half % 2 == 0) continue;
            // A A' A B: the answer closes the phrase; a varied hook turns its third call
            // further than its first.
            const auto& steps = half == 3 ? hook.answer : (half == 2 && vary ? hook.lateCall : hook.call);
            for (const Step& st : steps) {
                int bar = b0 + half * 2 + st.at / 16;
                double step = st.at % 16;
                int deg = chordDegree(bar) + st.degree;
                if (half == 1 && st.at >= 24) deg += 1;  // a small turn in the repeat
                int pitch = leadPitch(deg, last, octave);
                playing_[static_cast<std::size_t>(bar)] |= kLeadOn;
                if (kind == Phrase::Drop && half == 0 && !hookDone_) hookPitches_.push_back(pitch);
                double len = st.length * s16_ * (kind == Phrase::Break ? 1.0 : 0.85);
                double accent = st.at % 4 == 0 ? 1.0 : 0.85;
                note(Melodic, Note{at(bar, step), len, static_cast<double>(pitch), vel * accent}, patch,
                     0.0f);
                if (kind == Phrase::DropB) {
                    // The second drop doubles the hook a third below, a little to the side: fuller, not
                    // louder.
                    int below = pitchOf(deg - 2);
                    while (below >= pitch) below -= 12;
                    while (below < pitch - 12) below += 12;
                    note(Melodic, Note{at(bar, step), len, static_cast<double>(below), vel * 0.55}, patch,
                         half % 2 ? 0.3f : -0.3f);
                }
            }
        }
    }

    // --- the mix -----------------------------------------------------------------------

    // The kick's ducking as a gain per sample: down quickly with the kick, back over
    // half a beat. The curve repeats around the loop so the tails past the end are
    // ducked by the kicks at the start.
    // Made once, before the stems render, and shared by the ducked ones.
    void makeDuck() {
        duck_.clear();
        if (kicks_.empty() || s_.sidechain <= 0.0) return;
        std::vector<float>& g = duck_;
        g.assign(loop_, 1.0f);
        const double release = 0.5 * 60.0 / s_.bpm;
        const auto rn = static_cast<std::size_t>(release * kSampleRate);
        const auto an = static_cast<std::size_t>(0.004 * kSampleRate);
        for (double t : kicks_) {
            auto k0 = static_cast<std::size_t>(std::llround(t * kSampleRate));
            for (std::size_t i = 0; i < an + rn; ++i) {
                double d;
                if (i < an) {
                    d = static_cast<double>(i) / static_cast<double>(an);
                } else {
                    double x = static_cast<double>(i - an) / static_cast<double>(rn);
                    d = 1.0 - x * x * (3.0 - 2.0 * x);
                }
                float v = static_cast<float>(1.0 - s_.sidechain * d);
                std::size_t idx = (k0 + i) % loop_;
                g[idx] = std::min(g[idx], v);
            }
        }
    }

    // --- the ride of the faders -----------------------------------------------------

    // How loud each kind of phrase sits against the drops (dB) at its start and its end:
    // the breaks fall well back so the drops hit when they return, the builds climb from
    // there, the intro and the outro sit between, so the track breathes.
    struct Ride {
        double fromDb, toDb;
    };
    Ride rideOf(Phrase p) const {
        switch (p) {
            case Phrase::Intro:
                return {-2.5 * s_.calmDepth, -1.5 * s_.calmDepth};
            case Phrase::Build:
                return {-2.5 * s_.calmDepth, -0.5 * s_.calmDepth};
            case Phrase::Break:
                return {s_.breakDb, s_.breakDb - 0.5};
            case Phrase::Outro:
                return {-2.0 * s_.calmDepth, -3.0 * s_.calmDepth};
            case Phrase::Verse:
                return {s_.verseDb, s_.verseDb + 1.0};
            default:
                return {0.0, 0.0};
        }
    }

    // The gain at the start of every bar and the one it glides to by the bar's end.
    void makeLevels() {
        const std::size_t bars = playing_.size();
        barFrom_.assign(bars, 1.0f);
        barTo_.assign(bars, 1.0f);
        for (std::size_t b = 0; b < bars; ++b) {
            const Ride r = rideOf(form_[b / 8]);
            const double x0 = static_cast<double>(b % 8) / 8.0, x1 = static_cast<double>(b % 8 + 1) / 8.0;
            barFrom_[b] = static_cast<float>(dbToGain(r.fromDb + (r.toDb - r.fromDb) * x0));
            barTo_[b] = static_cast<float>(dbToGain(r.fromDb + (r.toDb - r.fromDb) * x1));
        }
    }

    // The gain of the ride at sample i of the loop: straight lines through each bar, and
    // where a phrase starts at another level, a 40 ms glide to it from where the last
    // bar ended, so nothing clicks.
    float rideAt(std::size_t i) const {
        const double barLen = static_cast<double>(loop_) / static_cast<double>(barFrom_.size());
        const auto b =
            std::min(barFrom_.size() - 1, static_cast<std::size_t>(static_cast<double>(i) / barLen));
        const double x = static_cast<double>(i) / barLen - static_cast<double>(b);
        float g = barFrom_[b] + (barTo_[b] - barFrom_[b]) * static_cast<float>(x);
        const double glide = 0.04 * kSampleRate / barLen;
        if (x < glide) {
            const float before = barTo_[(b + barFrom_.size() - 1) % barFrom_.size()];
            const auto w = static_cast<float>(x / glide);
            g = before + (g - before) * w;
        }
        return g;
    }

    void ride(Bus& bus) const {
        for (std::size_t i = 0; i < bus.size(); ++i) {
            const float g = rideAt(i % loop_);
            bus.l[i] *= g;
            bus.r[i] *= g;
        }
    }

    // The bass steps aside under every kick, almost to silence, for the kick's body,
    // so the kick's thump stands out of the low end instead of sitting on the bass.
    void clearUnderKicks(Bus& bus) const {
        if (kicks_.empty()) return;
        std::vector<double> at = kicks_;
        std::sort(at.begin(), at.end());
        const double body = std::min(0.45 * 60.0 / s_.bpm, 2.5 * s_.kick.ampDecay);
        const auto bn = static_cast<std::size_t>(body * kSampleRate);
        const auto an = static_cast<std::size_t>(0.003 * kSampleRate);
        for (std::size_t k = 0; k < at.size(); ++k) {
            const auto k0 = static_cast<std::size_t>(std::llround(at[k] * kSampleRate));
            // Up to the next kick at most, so close kicks do not dip twice.
            const std::size_t next = k + 1 < at.size()
                                         ? static_cast<std::size_t>(std::llround(at[k + 1] * kSampleRate))
                                         : k0 + an + bn;
            const std::size_t len = std::min(an + bn, next > k0 ? next - k0 : 0);
            for (std::size_t i = 0; i < len; ++i) {
                double d;
                if (i < an) {
                    d = static_cast<double>(i) / static_cast<double>(an);
                } else {
                    const double x = static_cast<double>(i - an) / static_cast<double>(bn);
                    d = 1.0 - x * x * (3.0 - 2.0 * x);
                }
                const auto g = static_cast<float>(1.0 - kBassDip * d);
                for (std::size_t j = k0 + i; j < bus.size(); j += loop_) {
                    bus.l[j] *= g;
                    bus.r[j] *= g;
                }
            }
        }
    }
    static constexpr double kBassDip = 0.92;

    static void highPass(Bus& bus, double hz) {
        if (hz <= 0.0) return;
        Svf l, r;
        l.set(hz, 0.7);
        r.set(hz, 0.7);
        for (std::size_t i = 0; i < bus.size(); ++i) {
            l.process(bus.l[i]);
            r.process(bus.r[i]);
            bus.l[i] = static_cast<float>(l.high);
            bus.r[i] = static_cast<float>(r.high);
        }
    }

    void duck(Bus& bus) const {
        if (duck_.empty()) return;
        const std::vector<float>& g = duck_;
        for (std::size_t i = 0; i < bus.size(); ++i) {
            bus.l[i] *= g[i % loop_];
            bus.r[i] *= g[i % loop_];
        }
    }

    // The balance of the stems: the kick leads, a few dB over the bass in the low band
    // so its thump cuts through, and does not bury the music. The second figure is the
    // stem's share of the reverb send.
    static constexpr std::array<float, kStems> kLevel{0.62f, 1.0f, 0.7f, 0.8f, 1.0f, 2.0f, 2.2f};
    static constexpr std::array<float, kStems> kSend{0.0f, 0.0f, 0.35f, 0.5f, 0.0f, 0.45f, 0.55f};

    void mixStem(Stem k, const Bus& bus) {
        out_.mix(bus, kLevel[k]);
        if (kSend[k] > 0.0f) send_.mix(bus, kSend[k] * kLevel[k]);
        if (k == Melodic)
            pingPong(bus, out_, s_.delayBeats * 60.0 / s_.bpm, s_.delayFeedback, 3500.0, 0.3f * kLevel[k]);
    }

    Bus finish() {
        reverb(send_, out_, s_.reverbSize, s_.reverbDamp, static_cast<float>(s_.reverbWet));
        send_ = Bus();
        // Below 30 Hz is only rumble: a gentle high pass keeps the limiter honest.
        Svf hl, hr;
        hl.set(28.0, 0.7);
        hr.set(28.0, 0.7);
        // The air: what lies above ~5.5 kHz raised by airDb (a shelf made of the mix
        // plus some of its own high pass).
        Svf al, ar;
        al.set(5500.0, 0.6);
        ar.set(5500.0, 0.6);
        const double air = dbToGain(s_.airDb) - 1.0;
        for (std::size_t i = 0; i < out_.size(); ++i) {
            hl.process(out_.l[i]);
            hr.process(out_.r[i]);
            double l = hl.high, r = hr.high;
            if (air > 0.0) {
                al.process(static_cast<float>(l));
                ar.process(static_cast<float>(r));
                l += air * al.high;
                r += air * ar.high;
            }
            out_.l[i] = static_cast<float>(l);
            out_.r[i] = static_cast<float>(r);
        }
        foldTail(out_, loop_);
        levelDrops(out_);
        out_.l.shrink_to_fit();
        out_.r.shrink_to_fit();
        return std::move(out_);
    }

    // The drops as one plateau: every drop phrase brought to the drops' mean loudness (at
    // most kDropMatchDb either way), so a fuller second drop does not tower over a first
    // one, the drops read as loud as they sound, and their short-term level holds steady.
    // Gains glide for 50 ms at phrase starts, round the loop, so nothing clicks.
    void levelDrops(Bus& bus) const {
        const std::size_t n = form_.size();
        if (n == 0 || bus.size() != loop_) return;
        auto startOf = [&](std::size_t p) { return loopSamples(s_.bpm, static_cast<int>(p) * 8); };
        std::vector<double> lufs(n, 0.0);
        double power = 0.0;
        int drops = 0;
        for (std::size_t p = 0; p < n; ++p) {
            if (form_[p] != Phrase::Drop && form_[p] != Phrase::DropB) continue;
            const std::size_t a = startOf(p), b = std::min(loop_, startOf(p + 1));
            Bus part;
            part.l.assign(bus.l.begin() + static_cast<std::ptrdiff_t>(a),
                          bus.l.begin() + static_cast<std::ptrdiff_t>(b));
            part.r.assign(bus.r.begin() + static_cast<std::ptrdiff_t>(a),
                          bus.r.begin() + static_cast<std::ptrdiff_t>(b));
            lufs[p] = loudnessLufs(part);
            power += std::pow(10.0, lufs[p] / 10.0);
            ++drops;
        }
        if (drops < 2) return;
        const double mean = 10.0 * std::log10(power / drops);
        std::vector<float> gain(n, 1.0f);
        for (std::size_t p = 0; p < n; ++p)
            if (form_[p] == Phrase::Drop || form_[p] == Phrase::DropB)
                gain[p] =
                    static_cast<float>(dbToGain(std::clamp(mean - lufs[p], -kDropMatchDb, kDropMatchDb)));
        const auto glide = static_cast<std::size_t>(0.05 * kSampleRate);
        for (std::size_t p = 0; p < n; ++p) {
            const float before = gain[(p + n - 1) % n], g = gain[p];
            if (g == 1.0f && before == 1.0f) continue;
            const std::size_t a = startOf(p), b = std::min(loop_, startOf(p + 1));
            for (std::size_t i = a; i < b; ++i) {
                const float x = i - a < glide ? static_cast<float>(i - a) / static_cast<float>(glide) : 1.0f;
                const float k = before + (g - before) * x;
                bus.l[i] *= k;
                bus.r[i] *= k;
            }
        }
    }
    static constexpr double kDropMatchDb = 2.0;

    const Style& s_;
    Rng rng_;
    int phrases_;
    double s16_;
    std::size_t loop_, total_;
    std::vector<Phrase> form_;
    std::array<Hook, 2> hooks_;
    std::vector<int> lastVoicing_;
    std::vector<double> kicks_;
    std::vector<float> duck_;             // the sidechain gain over one loop
    std::vector<float> barFrom_, barTo_;  // the ride's gain at the start and the end of every bar
    // Which parts play in each bar (kKickOn | kBassOn | kLeadOn), for the plan.
    static constexpr unsigned kKickOn = 1, kBassOn = 2, kLeadOn = 4;
    std::vector<unsigned> playing_;
    std::vector<int> hookPitches_;  // the lead's MIDI notes in the call of the first drop
    int turn_ = 0;                  // how many phrases of this kind came before the one being written
    int phraseIndex_ = 0;           // the phrase being written
    std::vector<std::vector<std::uint64_t>> barNotes_;  // what every bar plays (see log())
    bool hookDone_ = false;
    Bus out_, send_;
    std::array<std::vector<Job>, kStems> jobs_;
};

}  // namespace

Bus compose(const Style& style, int phrases, unsigned threads, Plan* plan) {
    return Writer(style, phrases).render(threads, plan);
}

const char* phraseName(Phrase p) {
    switch (p) {
        case Phrase::Intro:
            return "intro";
        case Phrase::Build:
            return "build";
        case Phrase::Drop:
            return "drop";
        case Phrase::DropB:
            return "drop2";
        case Phrase::Break:
            return "break";
        case Phrase::Outro:
            return "outro";
        case Phrase::Verse:
            return "verse";
    }
    return "drop";
}

std::size_t composeMemory(double bpm, int phrases, unsigned threads) {
    const std::size_t bus = (loopSamples(bpm, phrases * 8) + 6 * kSampleRate) * 2 * sizeof(float);
    // The track and its reverb send, one bus per stem in flight and the mono sidechain
    // gain, each with 6 s of tails.
    return (2 + std::max(1u, threads)) * bus + bus / 2;
}

}  // namespace kovira::tools
