// What freeing a patch costs: N control objects, each wired into the next,
// created and then freed all at once, as a host program tears a patch down.
// The cost per object should not grow with N.
#include "bench_support.h"

using namespace orvane;
using namespace orvane::bench;

namespace {

void BM_host_free_all(benchmark::State& state) {
    TestHost& h = bench_host(48000, 64);
    const long n = long(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        t_object* before = nullptr;
        for (long i = 0; i < n; ++i) {
            t_object* x = h.create("sqxy");
            if (before) h.connect(before, 0, x, 0);
            before = x;
        }
        state.ResumeTiming();
        h.free_all();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
}
BENCHMARK(BM_host_free_all)->RangeMultiplier(4)->Range(1000, 64000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
