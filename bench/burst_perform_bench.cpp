// Cost of the perform routine of each reflection-cluster generator and of the
// early-reflection generator, per sample at 48 kHz, with vectors of 64 and
// 256: sounding (noise on every input, the taps at their defaults, a mix
// filter set and the level reached) and decayed (the same after its input
// stopped 60 s earlier, the filters' state gone down through the smallest
// normal float).  The perform routines run as the host's chain runs them
// (perform_of).
#include <string>

#include "bench_support.h"

using namespace orvane;
using namespace orvane::bench;

namespace {

constexpr double kRate = 48000;
constexpr double kSilentSeconds = 60;

struct Setup {
    const char* cls;
    int lines;       // signal inputs of the class (the inlets after them take messages)
    bool filtered;   // mix filters and a level
};

// Arguments: vector size, 0 sounding / 1 decayed.
void run(benchmark::State& state, const Setup& s) {
    const int vs = int(state.range(0));
    const bool decayed = state.range(1) != 0;
    Host& h = bench_host(kRate, vs);
    auto perform = prepared_perform(h, s.cls, "120.", int(kRate) / vs, [&](t_object* x) {
        if (std::string(s.cls) == "refl8m~") {
            for (int k = 1; k <= 8; ++k)
                h.send(x, 1, "list", {make_long(k), make_float(6.f * float(k)), make_float(0.9f / float(k))});
            h.send(x, 2, "list", parse_atoms("0.8 -0.3 0.1 -0.5 0.2"));
            h.send(x, 3, "float", {make_float(0.5f)});
        } else if (s.filtered) {
            h.send(x, s.lines + 1, "list", parse_atoms("0.8 -0.3 0.1 -0.5 0.2"));
            h.send(x, s.lines + 2, "float", {make_float(0.5f)});
        }
    });
    // The inputs fall silent once their noise has run out.
    if (decayed) h.run_vectors(long(kSilentSeconds * kRate) / vs + 1);
    for (auto _ : state) perform();
    state.SetItemsProcessed(state.iterations() * vs);
    state.SetLabel(decayed ? "decayed" : "sounding");
    state.counters["per_sample"] =
        benchmark::Counter(double(vs), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

static void BM_burst8m_x8_perform(benchmark::State& state) { run(state, {"burst8m-x8~", 8, true}); }
static void BM_burst8m_perform(benchmark::State& state) { run(state, {"burst8m~", 8, true}); }
static void BM_burst6m_perform(benchmark::State& state) { run(state, {"burst6m~", 6, true}); }
static void BM_burst4m_perform(benchmark::State& state) { run(state, {"burst4m~", 4, true}); }
static void BM_burst8_perform(benchmark::State& state) { run(state, {"burst8~", 8, false}); }
static void BM_refl8m_perform(benchmark::State& state) { run(state, {"refl8m~", 1, true}); }

BENCHMARK(BM_burst8m_x8_perform)->ArgsProduct({{64, 256}, {0, 1}});
BENCHMARK(BM_burst8m_perform)->ArgsProduct({{64, 256}, {0, 1}});
BENCHMARK(BM_burst6m_perform)->ArgsProduct({{64, 256}, {0, 1}});
BENCHMARK(BM_burst4m_perform)->ArgsProduct({{64, 256}, {0, 1}});
BENCHMARK(BM_burst8_perform)->ArgsProduct({{64, 256}, {0, 1}});
BENCHMARK(BM_refl8m_perform)->ArgsProduct({{64, 256}, {0, 1}});
