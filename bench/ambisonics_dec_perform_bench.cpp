// Cost of the ambisonic decoders' perform routines per sample at 48 kHz,
// vectors of 64, beside a plain loop of the same arithmetic (a k x N
// multiply-add per sample).
#include <string>
#include <vector>

#include "bench_support.h"

using namespace orvane;
using namespace orvane::bench;

namespace {

void run_decoder(benchmark::State& state, const std::string& cls, const std::string& args) {
    const int vs = 64;
    Host& h = bench_host(48000, vs);
    auto perform = prepared_perform(h, cls, args, 10);
    for (auto _ : state) perform();
    state.SetItemsProcessed(state.iterations() * vs);
}

// The any-layout decoders, one perform routine per loudspeaker count.
void BM_adec_h1n_perform(benchmark::State& state) {
    run_decoder(state, "adec_h1n~", std::to_string(state.range(0)));
}
BENCHMARK(BM_adec_h1n_perform)->DenseRange(4, 8);

void BM_adec_h2n_perform(benchmark::State& state) {
    run_decoder(state, "adec_h2n~", std::to_string(state.range(0)));
}
BENCHMARK(BM_adec_h2n_perform)->DenseRange(6, 8);

void BM_adec_p1x8_perform(benchmark::State& state) { run_decoder(state, "adec_p1x8~", ""); }
BENCHMARK(BM_adec_p1x8_perform);

// The regular-layout decoders.
const char* const kRegular[] = {"adec_h1x4~", "adec_h1x5~", "adec_h1x6~", "adec_h1x7~",
                                "adec_h1x8~", "adec_h2x6~", "adec_h2x7~", "adec_h2x8~"};

void BM_adec_regular_perform(benchmark::State& state) {
    const std::string cls = kRegular[state.range(0)];
    state.SetLabel(cls);
    run_decoder(state, cls, "");
}
BENCHMARK(BM_adec_regular_perform)->DenseRange(0, 7);

// The reference: five channels into eight outputs as a plain loop.
void BM_plain_loop_5x8(benchmark::State& state) {
    const int vs = 64;
    std::vector<float> in(size_t(5 * vs), 0.25f), out(size_t(8 * vs));
    float c[5][8];
    for (int j = 0; j < 5; ++j)
        for (int n = 0; n < 8; ++n) c[j][n] = 0.1f * float(j + 1) - 0.01f * float(n);
    for (auto _ : state) {
        for (int n = 0; n < 8; ++n)
            for (int i = 0; i < vs; ++i) {
                float acc = in[size_t(i)] * c[0][n];
                for (int j = 1; j < 5; ++j) acc = acc + in[size_t(j * vs + i)] * c[j][n];
                out[size_t(n * vs + i)] = acc;
            }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * vs);
}
BENCHMARK(BM_plain_loop_5x8);

}  // namespace
