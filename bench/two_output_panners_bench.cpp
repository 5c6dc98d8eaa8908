// Cost of midside~'s and cardio2~'s perform routine per sample, beside a
// plain loop of the same arithmetic (two multiplications per sample).
#include <vector>

#include "bench_support.h"

using namespace orvane;
using namespace orvane::bench;

namespace {

void BM_two_output_perform(benchmark::State& state, const char* cls) {
    const int vs = int(state.range(0));
    Host& h = bench_host(48000, vs);
    auto perform = prepared_perform(h, cls, "", 10, [&](t_object* x) {
        h.send_list(x, 1, parse_atoms("30 0.8 10"));
    });
    for (auto _ : state) perform();
    state.SetItemsProcessed(state.iterations() * vs);
}
BENCHMARK_CAPTURE(BM_two_output_perform, midside, "midside~")->Arg(64)->Arg(256);
BENCHMARK_CAPTURE(BM_two_output_perform, cardio2, "cardio2~")->Arg(64)->Arg(256);

void BM_plain_loop_two_gains(benchmark::State& state) {
    const int vs = int(state.range(0));
    std::vector<float> in(size_t(vs), 0.25f), out0(in.size()), out1(in.size());
    volatile float g0v = 0.9f, g1v = 0.3f;
    const float g0 = g0v, g1 = g1v;
    for (auto _ : state) {
        for (int i = 0; i < vs; ++i) {
            const float s = in[size_t(i)];
            out0[size_t(i)] = s * g0;
            out1[size_t(i)] = s * g1;
        }
        benchmark::DoNotOptimize(out0.data());
        benchmark::DoNotOptimize(out1.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * vs);
}
BENCHMARK(BM_plain_loop_two_gains)->Arg(64)->Arg(256);

}  // namespace
