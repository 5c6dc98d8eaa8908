// Cost of each reverberator's perform routine per sample at 48 kHz, with
// vectors of 64 and 256, in two states, side by side:
//   sounding  every line in use (input gain 1, its own delay), the level set,
//             noise on every signal inlet, glides settled;
//   decayed   the same after its input stopped 60 s earlier: 740 dB below
//             full scale even where the tail lasts longest (3 s), so that the
//             state has gone down through the smallest normal float.
// The perform routines run as the host's chain runs them (perform_of), with
// flush-to-zero and denormals-are-zero set.  Where faust was found at build
// time the anchor runs beside them in the same two states: zita_rev_fdn, the
// 8-line network of Faust's standard library, with the same decay times, run
// as a program of its own would run it (in the caller's floating-point mode;
// it keeps its own state above 1e-20).
//
// One benchmark per member and vector size times every subject in turn, a
// batch of vectors each, so that the ratios hold while the machine's load
// changes.  The counters give each subject's cost per sample in ns, and
// the ratios: decayed/sounding, and each state against the anchor's.
#include <string>
#include <vector>

#include "bench_support.h"
#include "side_by_side.h"

#if ORVANE_ANCHOR_ZITA_REV_FDN
#include <faust/dsp/dsp.h>
#include <faust/gui/UI.h>
#include <faust/gui/meta.h>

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
};

// A reverberator configured as above, noise on every signal inlet for
// `vectors` vectors, then silence.
t_object* make_tail(TestHost& h, const Member& m, int vs, long vectors, Noise& noise) {
    t_object* x = h.create(m.cls, parse_atoms("200."));
    if (!x) return nullptr;
    const int list = m.mixes + m.lines;
    h.send(x, list + 1, "list", parse_atoms("250. 8000."));
    for (int k = 1; k <= m.lines; ++k)
        h.send(x, list, "list",
               parse_atoms(std::to_string(k) + " 1. 2. 1.5 1. 0.5 " + std::to_string(37 + 11 * k) + "."));
    if (m.level) h.send_float(x, list + 2, 0.5f);
    for (int k = 0; k < h.inlet_count(x); ++k)
        if (h.inlet_is_signal(x, k)) h.set_input(x, k, noise.samples(size_t(vs) * size_t(vectors)));
    return x;
}

#if ORVANE_ANCHOR_ZITA_REV_FDN
// The anchor on eight inputs and eight outputs: noise for a second, then
// either the same noise vector on every call (sounding) or a minute of zeros
// and zeros on (decayed).
struct Anchor {
    zita_rev_fdn dsp;
    std::vector<std::vector<float>> in, out;
    float* ins[8];
    float* outs[8];
    Anchor(int vs, bool decayed, Noise& noise) : in(8), out(8, std::vector<float>(size_t(vs))) {
        dsp.init(int(kRate));
        for (int k = 0; k < 8; ++k) {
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
};
#endif

// Arguments: vector size.
void BM_tail(benchmark::State& state, Member m) {
    const int vs = int(state.range(0));
    TestHost& h = bench_host(kRate, vs);
    Noise noise;
    std::vector<Side> subjects = sounding_and_decayed(
        h, [&](long vectors) { return make_tail(h, m, vs, vectors, noise); }, long(kSoundingSeconds * kRate) / vs,
        long(kSilentSeconds * kRate) / vs + 1);
    if (subjects.empty()) {
        state.SkipWithError("the class could not be created");
        return;
    }
#if ORVANE_ANCHOR_ZITA_REV_FDN
    Anchor anchor_sounding(vs, false, noise), anchor_decayed(vs, true, noise);
    subjects.push_back(
        {"anchor_sounding", [&] { anchor_sounding.dsp.compute(vs, anchor_sounding.ins, anchor_sounding.outs); }});
    subjects.push_back(
        {"anchor_decayed", [&] { anchor_decayed.dsp.compute(vs, anchor_decayed.ins, anchor_decayed.outs); }});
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
TAIL(tail8m_x8, "tail8m-x8~", 8, 8, true);
TAIL(tail8m, "tail8m~", 4, 8, true);
TAIL(tail8, "tail8~", 0, 8, true);
TAIL(tail6m, "tail6m~", 4, 6, true);
TAIL(tail6, "tail6~", 0, 6, true);
TAIL(tail4m, "tail4m~", 4, 4, true);
TAIL(tail4, "tail4~", 0, 4, true);
TAIL(tailbank8_x8, "tailbank8-x8~", 0, 8, false);
TAIL(tailbank16_x16, "tailbank16-x16~", 0, 16, false);
