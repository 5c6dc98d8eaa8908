// Cost of the gain stages' perform routine per sample, settled and gliding,
// beside a plain loop of the same arithmetic (one multiplication per sample
// and channel under one common gain).
#include <vector>

#include "bench_support.h"

using namespace orvane;
using namespace orvane::bench;

namespace {

// Channels of each benchmarked member, by its place in the argument list.
struct Stage {
    const char* cls;
    int n;
};
constexpr Stage stages[] = {{"sqgain~", 1}, {"lingain_4~", 4}, {"sqgain_8~", 8}};

void BM_gain_stage_settled(benchmark::State& state) {
    const Stage& s = stages[state.range(0)];
    const int vs = int(state.range(1));
    Host& h = bench_host(48000, vs);
    auto perform = prepared_perform(h, s.cls, "", 100, [&](t_object* x) { h.send_float(x, s.n, 0.5f); });
    for (auto _ : state) perform();
    state.SetLabel(s.cls);
    state.SetItemsProcessed(state.iterations() * vs);
}
BENCHMARK(BM_gain_stage_settled)->ArgsProduct({{0, 1, 2}, {64, 256}});

// Every sample glides: at this rate a 30 ms glide is held to the longest the
// ramp counts (2^31 - 1 samples), which no run of the benchmark reaches, and
// nothing but the perform routine is timed.
void BM_gain_stage_gliding(benchmark::State& state) {
    const Stage& s = stages[state.range(0)];
    const int vs = int(state.range(1));
    Host& h = bench_host(1e12, vs);
    auto perform = prepared_perform(h, s.cls, "", 1, [&](t_object* x) { h.send_float(x, s.n, 0.5f); });
    t_object* x = h.objects().back();
    h.send_float(x, s.n, 0.75f);
    for (auto _ : state) perform();
    state.SetLabel(s.cls);
    state.SetItemsProcessed(state.iterations() * vs);
}
BENCHMARK(BM_gain_stage_gliding)->ArgsProduct({{0, 1, 2}, {64, 256}});

// The reference: the same arithmetic as a plain loop over a settled gain.
void BM_plain_loop_one_gain(benchmark::State& state) {
    const int n = int(state.range(0));
    const int vs = int(state.range(1));
    std::vector<float> in(size_t(n * vs), 0.25f), out(size_t(n * vs));
    volatile float gv = 0.70710677f;
    const float g = gv;
    for (auto _ : state) {
        for (int i = 0; i < vs; ++i)
            for (int k = 0; k < n; ++k) out[size_t(k * vs + i)] = in[size_t(k * vs + i)] * g;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * vs);
}
BENCHMARK(BM_plain_loop_one_gain)->ArgsProduct({{1, 4, 8}, {64, 256}});

// The reference of a glide: one addition per sample before the multiplications.
void BM_plain_loop_one_gliding_gain(benchmark::State& state) {
    const int n = int(state.range(0));
    const int vs = int(state.range(1));
    std::vector<float> in(size_t(n * vs), 0.25f), out(size_t(n * vs));
    volatile float incv = 1e-6f;
    const float inc = incv;
    float g = 0;
    for (auto _ : state) {
        for (int i = 0; i < vs; ++i) {
            g += inc;
            for (int k = 0; k < n; ++k) out[size_t(k * vs + i)] = in[size_t(k * vs + i)] * g;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * vs);
}
BENCHMARK(BM_plain_loop_one_gliding_gain)->ArgsProduct({{1, 4, 8}, {64, 256}});

}  // namespace
