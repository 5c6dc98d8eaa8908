// Cost of the gain stages' perform routine per vector, settled and gliding,
// beside the plain loop of the same arithmetic: per channel and sample one
// multiplication under one common gain, and while gliding one addition per
// sample.
#include <vector>

#include "gain_loops.h"

using namespace orvane;
using namespace orvane::bench;

namespace {

struct Stage {
    const char* cls;
    int n;
};
constexpr Stage stages[] = {{"sqgain~", 1},  {"sqgain_4~", 4},  {"sqgain_6~", 6},  {"sqgain_8~", 8},  {"lingain~", 1},
                            {"lingain_2~", 2}, {"lingain_3~", 3}, {"lingain_4~", 4}, {"lingain_8~", 8}};
constexpr int kStages = int(sizeof stages / sizeof stages[0]);

gain_message float_of(const Stage& s) {
    return [&s](TestHost& h, t_object* x, int round) { h.send_float(x, s.n, (round & 1) ? 0.75f : 0.5f); };
}

void BM_gain_stage_settled(benchmark::State& state) {
    const Stage& s = stages[state.range(0)];
    time_class_settled(state, s.cls, int(state.range(1)), float_of(s));
}
BENCHMARK(BM_gain_stage_settled)->ArgsProduct({benchmark::CreateDenseRange(0, kStages - 1, 1), {64, 256}});

void BM_gain_stage_gliding(benchmark::State& state) {
    const Stage& s = stages[state.range(0)];
    time_class_gliding(state, s.cls, int(state.range(1)), float_of(s));
}
BENCHMARK(BM_gain_stage_gliding)
    ->ArgsProduct({benchmark::CreateDenseRange(0, kStages - 1, 1), {64, 256}})
    ->UseManualTime();

// The references: N channels under one gain.
// w: N inlets, N outlets, the gain (settled) or the glide, n.
template <int N>
t_int* plain_stage_settled(t_int* w) {
    const float g = *reinterpret_cast<const float*>(w[2 * N]);
    const int n = int(w[2 * N + 1]);
    for (int k = 0; k < N; ++k) plain_scale(reinterpret_cast<const float*>(w[k]), reinterpret_cast<float*>(w[N + k]), g, n);
    return w + 2 * N + 2;
}

// The glide of the one gain and a table of its values.
struct StageGlide {
    plain_glide_state<1> glide;
    std::vector<float> gains;
};

// One channel glides in the same loop; several share the glide, written out
// once and then applied to each.
template <int N>
t_int* plain_stage_gliding(t_int* w) {
    auto& s = *reinterpret_cast<StageGlide*>(w[2 * N]);
    const int n = int(w[2 * N + 1]);
    float& g = s.glide.current[0];
    const float d = s.glide.increment[0];
    if (N == 1) {
        g = plain_glide(reinterpret_cast<const float*>(w[0]), reinterpret_cast<float*>(w[1]), g, d, n);
    } else {
        g = plain_ramp(s.gains.data(), g, d, n);
        for (int k = 0; k < N; ++k)
            plain_scale_each(reinterpret_cast<const float*>(w[k]), s.gains.data(), reinterpret_cast<float*>(w[N + k]), n);
    }
    return w + 2 * N + 2;
}

template <int N>
struct PlainStage {
    int vs;
    plain_vectors v{2 * N, vs};
    float gain = 0.5f;
    StageGlide glide{{{0.5f}, {0}}, std::vector<float>(size_t(vs))};
    explicit PlainStage(int vs_) : vs(vs_) {}
};

template <int N>
void BM_plain_stage_settled(benchmark::State& state) {
    PlainStage<N> p(int(state.range(0)));
    time_settled(state, p.vs, plain_perform_of(plain_stage_settled<N>, p.v, &p.gain));
}

template <int N>
void BM_plain_stage_gliding(benchmark::State& state) {
    PlainStage<N> p(int(state.range(0)));
    time_gliding(state, p.vs, [&](int round) { p.glide.glide.increment[0] = (round & 1) ? -1e-7f : 1e-7f; },
                 plain_perform_of(plain_stage_gliding<N>, p.v, &p.glide));
}

#define PLAIN_STAGE(N)                                                             \
    BENCHMARK_TEMPLATE(BM_plain_stage_settled, N)->Arg(64)->Arg(256);              \
    BENCHMARK_TEMPLATE(BM_plain_stage_gliding, N)->Arg(64)->Arg(256)->UseManualTime();
PLAIN_STAGE(1)
PLAIN_STAGE(2)
PLAIN_STAGE(3)
PLAIN_STAGE(4)
PLAIN_STAGE(6)
PLAIN_STAGE(8)

}  // namespace
