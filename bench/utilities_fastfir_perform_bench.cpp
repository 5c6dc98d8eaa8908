// Cost of the convolver's perform routine per sample, for a few response
// lengths, blocks and vector sizes.  The work of the long partitions is
// spread evenly over the vectors, so the average per sample is what a patch
// pays on every vector.
#include <string>
#include <vector>

#include "bench_support.h"
#include "orvane/app/host_classes.h"

using namespace orvane;
using namespace orvane::bench;

// args: response length (frames), block, vector size.
static void BM_fastfir_perform(benchmark::State& state) {
    const int frames = int(state.range(0)), block = int(state.range(1)), vs = int(state.range(2));
    Host& h = bench_host(48000, vs);
    app::register_host_classes();
    t_object* buf = h.create("buffer~", parse_atoms("ir 1 " + std::to_string(frames)));
    uint32_t seed = 1;
    for (int i = 0; i < frames; i += 1000) {
        std::vector<t_atom> row{make_long(i)};
        for (int k = i; k < frames && k < i + 1000; ++k) {
            seed = seed * 1664525u + 1013904223u;
            row.push_back(make_float(float(int32_t(seed)) / 2147483648.0f * 0.01f));
        }
        h.send(buf, 0, "set", row);
    }
    // Settle over a whole period of the largest partition, so that every
    // level's work is in the timed calls.
    const int settle = 2 * (frames + 2 * block) / vs + 8;
    auto perform = prepared_perform(h, "fastfir~", std::to_string(block), settle,
                                    [&](t_object* x) { h.send(x, 1, "set", parse_atoms("ir")); });
    for (auto _ : state) perform();
    state.SetItemsProcessed(state.iterations() * vs);
}
BENCHMARK(BM_fastfir_perform)
    ->Args({1024, 64, 64})
    ->Args({16384, 64, 64})
    ->Args({131072, 64, 64})
    ->Args({131072, 256, 64})
    ->Args({131072, 256, 256})
    ->Args({1000000, 512, 128});
