// Cost of each reverberator's perform routine per sample at 48 kHz, with
// vectors of 64 and 256, in two states, side by side:
//   sounding  every line in use (input gain 1, its own delay), the level set,
//             noise on every signal inlet, glides settled;
//   decayed   the same after its input stopped 60 s earlier: where the tail
//             lasts longest (60 dB in 3 s) it has fallen 1200 dB, so the state
//             has gone down through the smallest normal float.
// Both copies are in the chain from the start of DSP (see
// sounding_and_decayed), so the decayed copy's lines hold a real decay.
// The perform routines run as the host's chain runs them (perform_of), with
// flush-to-zero and denormals-are-zero set.
//
// Where faust was found at build time an anchor of as many lines runs beside
// them in the same two states: zita_rev_fdn, the 8-line network of Faust's
// standard library, beside the 8-line members, and the same network with 4
// and 6 lines (anchors/zita_fdn.lib) beside the 4- and 6-line members.
// tailbank16-x16~ runs 8 of its 16 lines (the others are never read), so the
// 8-line anchor stands beside it.  The anchors do more per line than the
// classes: each line also runs an allpass diffuser (a delay and two
// multiplications), which the classes do not have.  They run as a program
// of their own would run them (in the caller's floating-point mode; they
// keep their own state above 1e-20), with the decay times of the benchmark's
// lines.
//
// One benchmark per member and vector size times every subject in turn, a
// batch of vectors each, so that the ratios hold while the machine's load
// changes.  The counters give each subject's cost per sample in ns, and
// the ratios: decayed/sounding, and each state against the anchor's.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "side_by_side.h"

#if ORVANE_ANCHOR_ZITA_REV_FDN
#include <faust/dsp/dsp.h>
#include <faust/gui/UI.h>
#include <faust/gui/meta.h>

#include "zita_fdn4.h"
#include "zita_fdn6.h"
#include "zita_rev_fdn.h"
#endif

using namespace orvane;
using namespace orvane::bench;

namespace {

constexpr double kRate = 48000;
constexpr int kSoundingSeconds = 1;
constexpr int kSilentSeconds = 60;
constexpr int kBatch = 128;   // vectors per subject and turn

struct Member {
    const char* cls;
    int mixes, lines;
    bool level;
    int sounding;   // lines the perform routine runs
};

// A reverberator configured as above, without input yet.
t_object* make_tail(TestHost& h, const Member& m) {
    t_object* x = h.create(m.cls, parse_atoms("200."));
    if (!x) return nullptr;
    const int list = m.mixes + m.lines;
    h.send(x, list + 1, "list", parse_atoms("250. 8000."));
    for (int k = 1; k <= m.lines; ++k)
        h.send(x, list, "list",
               parse_atoms(std::to_string(k) + " 1. 2. 1.5 1. 0.5 " + std::to_string(37 + 11 * k) + "."));
    if (m.level) h.send_float(x, list + 2, 0.5f);
    return x;
}

#if ORVANE_ANCHOR_ZITA_REV_FDN
// An anchor of N lines on N inputs and N outputs: noise for a second, then
// either the same noise vector on every call (sounding) or a minute of zeros
// and zeros on (decayed).
template <class Dsp, int N>
struct Anchor {
    Dsp dsp;
    std::vector<std::vector<float>> in, out;
    float* ins[N];
    float* outs[N];
    Anchor(int vs, bool decayed, Noise& noise) : in(N), out(N, std::vector<float>(size_t(vs))) {
        dsp.init(int(kRate));
        for (int k = 0; k < N; ++k) {
            in[size_t(k)].resize(size_t(vs));
            ins[k] = in[size_t(k)].data();
            outs[k] = out[size_t(k)].data();
        }
        for (long i = 0; i < long(kSoundingSeconds * kRate) / vs; ++i) {
            for (auto& v : in)
                for (float& s : v) s = noise.next();
            dsp.compute(vs, ins, outs);
        }
        if (decayed) {
            for (auto& v : in) std::fill(v.begin(), v.end(), 0.f);
            for (long i = 0; i < long(kSilentSeconds * kRate) / vs + 1; ++i) dsp.compute(vs, ins, outs);
        }
    }
    void run(int vs) { dsp.compute(vs, ins, outs); }
};

// The anchor's two states as subjects, kept alive in `keep`.
template <class Dsp, int N>
void add_anchor(std::vector<Side>& subjects, std::vector<std::shared_ptr<void>>& keep, int vs, Noise& noise) {
    auto sounding = std::make_shared<Anchor<Dsp, N>>(vs, false, noise);
    auto decayed = std::make_shared<Anchor<Dsp, N>>(vs, true, noise);
    subjects.push_back({"anchor_sounding", [a = sounding.get(), vs] { a->run(vs); }});
    subjects.push_back({"anchor_decayed", [a = decayed.get(), vs] { a->run(vs); }});
    keep.push_back(sounding);
    keep.push_back(decayed);
}
#endif

// Arguments: vector size.
void BM_tail(benchmark::State& state, Member m) {
    const int vs = int(state.range(0));
    TestHost& h = bench_host(kRate, vs);
    Noise noise;
    std::vector<Side> subjects = sounding_and_decayed(
        h, [&] { return make_tail(h, m); }, noise, long(kSoundingSeconds * kRate) / vs,
        long(kSilentSeconds * kRate) / vs + 1);
    if (subjects.empty()) {
        state.SkipWithError("the class could not be created");
        return;
    }
#if ORVANE_ANCHOR_ZITA_REV_FDN
    std::vector<std::shared_ptr<void>> keep;
    if (m.sounding == 4) add_anchor<zita_fdn4, 4>(subjects, keep, vs, noise);
    else if (m.sounding == 6) add_anchor<zita_fdn6, 6>(subjects, keep, vs, noise);
    else add_anchor<zita_rev_fdn, 8>(subjects, keep, vs, noise);
    state.counters["anchor_lines"] = m.sounding;
#endif
    const Timings t = side_by_side(state, subjects, kBatch);
    for (size_t k = 0; k < subjects.size(); ++k) state.counters[subjects[k].name] = t.ns[k] / vs;   // per sample
    state.counters["decayed/sounding"] = t.ratio(1, 0);
    if (subjects.size() == 4) {
        state.counters["sounding/anchor"] = t.ratio(0, 2);
        state.counters["decayed/anchor"] = t.ratio(1, 3);
    }
}

}  // namespace

#define TAIL(name, ...) BENCHMARK_CAPTURE(BM_tail, name, Member{__VA_ARGS__})->Arg(64)->Arg(256)
TAIL(tail8m_x8, "tail8m-x8~", 8, 8, true, 8);
TAIL(tail8m, "tail8m~", 4, 8, true, 8);
TAIL(tail8, "tail8~", 0, 8, true, 8);
TAIL(tail6m, "tail6m~", 4, 6, true, 6);
TAIL(tail6, "tail6~", 0, 6, true, 6);
TAIL(tail4m, "tail4m~", 4, 4, true, 4);
TAIL(tail4, "tail4~", 0, 4, true, 4);
TAIL(tailbank8_x8, "tailbank8-x8~", 0, 8, false, 8);
TAIL(tailbank16_x16, "tailbank16-x16~", 0, 16, false, 8);
