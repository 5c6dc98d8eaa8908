// Cost of the perform routine of each reflection-cluster generator and of the
// early-reflection generator, per sample at 48 kHz, with vectors of 64 and
// 256, in two states side by side: sounding (noise on every input, the taps
// at their defaults, a mix filter set and the level reached) and decayed (the
// same after its input stopped 60 s earlier, the filters' state gone down
// through the smallest normal float; both copies are in the chain from the
// start of DSP, see sounding_and_decayed).  The perform routines run as the
// host's chain runs them (perform_of), with flush-to-zero and
// denormals-are-zero set.  The counters give both costs in ns per sample and
// their ratio, decayed/sounding.
#include <string>
#include <vector>

#include "bench_support.h"
#include "side_by_side.h"

using namespace orvane;
using namespace orvane::bench;

namespace {

constexpr double kRate = 48000;
constexpr int kSilentSeconds = 60;

struct Setup {
    const char* cls;
    int lines;       // signal inputs of the class (the inlets after them take messages)
    bool filtered;   // mix filters and a level
};

// The generator configured as above, without input yet.
t_object* make_generator(TestHost& h, const Setup& s) {
    t_object* x = h.create(s.cls, parse_atoms("120."));
    if (!x) return nullptr;
    if (std::string(s.cls) == "refl8m~") {
        for (int k = 1; k <= 8; ++k)
            h.send(x, 1, "list", {make_long(k), make_float(6.f * float(k)), make_float(0.9f / float(k))});
        h.send(x, 2, "list", parse_atoms("0.8 -0.3 0.1 -0.5 0.2"));
        h.send(x, 3, "float", {make_float(0.5f)});
    } else if (s.filtered) {
        h.send(x, s.lines + 1, "list", parse_atoms("0.8 -0.3 0.1 -0.5 0.2"));
        h.send(x, s.lines + 2, "float", {make_float(0.5f)});
    }
    return x;
}

// Arguments: vector size.
void run(benchmark::State& state, const Setup& s) {
    const int vs = int(state.range(0));
    TestHost& h = bench_host(kRate, vs);
    Noise noise;
    std::vector<Side> sides = sounding_and_decayed(
        h, [&] { return make_generator(h, s); }, noise, long(kRate) / vs,
        long(kSilentSeconds * kRate) / vs + 1);
    if (sides.empty()) {
        state.SkipWithError("the class could not be created");
        return;
    }
    const Timings t = side_by_side(state, sides, 128);
    for (size_t k = 0; k < sides.size(); ++k) state.counters[sides[k].name] = t.ns[k] / vs;   // per sample
    state.counters["decayed/sounding"] = t.ratio(1, 0);
}

}  // namespace

namespace {
void BM_burst8m_x8_perform(benchmark::State& state) { run(state, {"burst8m-x8~", 8, true}); }
void BM_burst8m_perform(benchmark::State& state) { run(state, {"burst8m~", 8, true}); }
void BM_burst6m_perform(benchmark::State& state) { run(state, {"burst6m~", 6, true}); }
void BM_burst4m_perform(benchmark::State& state) { run(state, {"burst4m~", 4, true}); }
void BM_burst8_perform(benchmark::State& state) { run(state, {"burst8~", 8, false}); }
void BM_refl8m_perform(benchmark::State& state) { run(state, {"refl8m~", 1, true}); }
}  // namespace

BENCHMARK(BM_burst8m_x8_perform)->Arg(64)->Arg(256);
BENCHMARK(BM_burst8m_perform)->Arg(64)->Arg(256);
BENCHMARK(BM_burst6m_perform)->Arg(64)->Arg(256);
BENCHMARK(BM_burst4m_perform)->Arg(64)->Arg(256);
BENCHMARK(BM_burst8_perform)->Arg(64)->Arg(256);
BENCHMARK(BM_refl8m_perform)->Arg(64)->Arg(256);
