// Cost of midside~'s and cardio2~'s perform routine per vector, beside the
// plain loop of the same arithmetic (two multiplications per sample).  Their
// gains change at once, without a glide, so there is no gliding case.
#include <vector>

#include "gain_loops.h"

using namespace orvane;
using namespace orvane::bench;

namespace {

void BM_two_output_perform(benchmark::State& state, const char* cls) {
    time_class_settled(state, cls, int(state.range(0)),
                       [](TestHost& h, t_object* x, int) { h.send_list(x, 1, parse_atoms("30 0.8 10")); });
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
    plain_vectors v(3, vs);
    float g[2] = {0.9f, 0.3f};
    time_settled(state, vs, plain_perform_of(plain_two_gains, v, g));
}
BENCHMARK(BM_plain_two_gains)->Arg(64)->Arg(256);

}  // namespace
