// Cost of one message through each perceptual controller: its handler and
// everything it sends, measured through the host with message recording off.
// Where a rate limiter paces the output, logical time moves on far enough for
// every limiter to be ready again at the next iteration, so the host's
// scheduling is part of the figure (BM_host_round_trip in
// control_path_bench shows what that costs on its own).
#include <string>
#include <vector>

#include "bench_support.h"

using namespace orvane;
using namespace orvane::bench;

namespace {

// A number box entry: the slider update and the criterion, both with the
// logarithm of the ratio pairs.
void BM_perceptor_box(benchmark::State& state) {
    TestHost& h = bench_host(48000, 64);
    t_object* x = h.create("perceptor");
    float v = 0.1f;
    for (auto _ : state) {
        h.send_float(x, 12, v);   // Rt
        v = v > 9 ? 0.1f : v + 0.37f;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_perceptor_box);

// A factor message in mode 1: slider, box and criterion.
void BM_perceptor_factor_mode1(benchmark::State& state) {
    TestHost& h = bench_host(48000, 64);
    t_object* x = h.create("perceptor", parse_atoms("1"));
    std::vector<t_atom> a{make_long(0)};
    int32_t s = 0;
    for (auto _ : state) {
        a[0].a_w.w_long = s;
        h.send(x, 19, "rev", a);
        s = (s + 7) % 128;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_perceptor_factor_mode1);

// A direct level into the solver: the whole cascade R3, R2, R1, OD with the
// two range reports, 48 ms of logical time.
void BM_decaysolver_cascade(benchmark::State& state) {
    TestHost& h = bench_host(48000, 64);
    t_object* x = h.create("decaysolver");
    float es = -20;
    for (auto _ : state) {
        h.send_float(x, 0, es);
        h.advance(100);
        es = es > 0 ? -20 : es + 0.7f;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_decaysolver_cascade);

// A position with a distance, Doppler on: air, delay, level, criterion and
// the position at once.
void BM_localisation_position(benchmark::State& state) {
    TestHost& h = bench_host(48000, 64);
    t_object* x = h.create("localisation");
    h.send(x, 0, "Dopp", {make_long(1)});
    h.send(x, 0, "drop", {make_float(6)});
    std::vector<std::vector<t_atom>> positions;
    for (int k = 0; k < 64; ++k) positions.push_back({make_long(k * 5), make_float(1.0f + 0.7f * float(k)), make_long(k % 30)});
    size_t i = 0;
    for (auto _ : state) {
        h.send(x, 0, "Az", positions[i]);
        h.advance(31);
        i = (i + 1) % positions.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_localisation_position);

}  // namespace
