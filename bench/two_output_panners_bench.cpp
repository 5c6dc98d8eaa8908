// Cost of midside~'s and cardio2~'s perform routine per vector, beside the
// plain loop of the same arithmetic (two multiplications per sample).  Their
// gains change at once, without a glide, so there is no gliding case.
#include <vector>

#include "gain_loops.h"

using namespace orvane;
using namespace orvane::bench;

namespace {

void BM_two_output_perform(benchmark::State& state, const char* cls) {
    const int vs = int(state.range(0));
    Host& h = bench_host(48000, vs);
    auto perform = prepared_perform(h, cls, "", 10, [&](t_object* x) { h.send_list(x, 1, parse_atoms("30 0.8 10")); });
    time_settled(state, vs, perform);
}
BENCHMARK_CAPTURE(BM_two_output_perform, midside, "midside~")->Arg(64)->Arg(256);
BENCHMARK_CAPTURE(BM_two_output_perform, cardio2, "cardio2~")->Arg(64)->Arg(256);

// The reference.  w: in, out0, out1, the two gains, n.
t_int* plain_two_gains(t_int* w) {
    const float* in = reinterpret_cast<const float*>(w[0]);
    const float* g = reinterpret_cast<const float*>(w[3]);
    const int n = int(w[4]);
    plain_scale(in, reinterpret_cast<float*>(w[1]), g[0], n);
    plain_scale(in, reinterpret_cast<float*>(w[2]), g[1], n);
    return w + 5;
}

void BM_plain_two_gains(benchmark::State& state) {
    const int vs = int(state.range(0));
    auto v = noise_channels(3, vs);
    float g[2] = {0.9f, 0.3f};
    time_settled(state, vs, as_perform(plain_two_gains, {t_int(v[0].data()), t_int(v[1].data()), t_int(v[2].data()), t_int(g), vs}));
}
BENCHMARK(BM_plain_two_gains)->Arg(64)->Arg(256);

}  // namespace
