// Cost of the list panners' perform routine per sample, beside a plain loop of
// the same arithmetic (one multiply and one add per sample and outlet).
#include <vector>

#include "bench_support.h"

using namespace orvane;
using namespace orvane::bench;

static void BM_rect8_perform(benchmark::State& state) {
    const int vs = int(state.range(0));
    Host& h = bench_host(48000, vs);
    auto perform = prepared_perform(h, "rect8~", "", 100, [&](t_object* x) {
        h.send_list(x, 9, parse_atoms("0.2 0.1 0.1 0.1 0.1 0.1 0.1 0.2"));
    });
    for (auto _ : state) perform();
    state.SetItemsProcessed(state.iterations() * vs);
}
BENCHMARK(BM_rect8_perform)->Arg(64)->Arg(256);

static void BM_rect8_perform_gliding(benchmark::State& state) {
    const int vs = int(state.range(0));
    // At this rate a 30 ms glide outlasts any run: every timed sample glides.
    Host& h = bench_host(1e12, vs);
    auto perform = prepared_perform(h, "rect8~", "", 1, [&](t_object* x) {
        h.dsp_start();
        h.run_vectors(1);   // the chain stores the rate the glide length comes from
        h.send_list(x, 9, parse_atoms("0.2 0.1 0.1 0.1 0.1 0.1 0.1 0.2"));
    });
    for (auto _ : state) perform();
    state.SetItemsProcessed(state.iterations() * vs);
}
BENCHMARK(BM_rect8_perform_gliding)->Arg(64)->Arg(256);

// The reference: the same arithmetic as a plain loop over settled gains.
static void BM_plain_loop_8_outlets(benchmark::State& state) {
    const int vs = int(state.range(0));
    std::vector<float> in(size_t(vs), 0.25f), aux(size_t(8 * vs), 0.5f), out(size_t(8 * vs));
    float g[8] = {0.3f, 0.4f, 0.5f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f};
    for (auto _ : state) {
        for (int i = 0; i < vs; ++i) {
            const float s = in[size_t(i)];
            for (int k = 0; k < 8; ++k) out[size_t(k * vs + i)] = s * g[k] + aux[size_t(k * vs + i)];
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * vs);
}
BENCHMARK(BM_plain_loop_8_outlets)->Arg(64)->Arg(256);
