// Cost of the gain stages' perform routine per vector, settled and gliding on
// every timed vector, side by side with the plain loop of the same
// arithmetic (kernel_bench.h): per channel and sample one multiplication under
// one common gain, and while gliding one addition per sample.
#include <string>
#include <vector>

#define PLAIN_LOOPS "plain/gains.h"
#include "kernel_bench.h"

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

class_message float_of(const Stage& s) {
    return [&s](TestHost& h, t_object* x, int round) { h.send_float(x, s.n, (round & 1) ? 0.75f : 0.5f); };
}

// N channels under one gain: the plain loops and their vectors.
template <int N>
struct PlainStage {
    PlainVectors v;
    const float* in[N];
    float* out[N];
    float gain = 0.5f;
    PlainGlide glide;
    explicit PlainStage(int vs) : v(2 * N, vs), glide(1, vs) {
        for (int k = 0; k < N; ++k) {
            in[k] = v[k];
            out[k] = v[N + k];
        }
    }
    template <auto settled, auto gliding>
    std::function<void()> build(bool glides) {
        if (!glides) return [this] { settled(in, out, gain, v.vs); };
        return [this] { gliding(in, out, glide.row(0), glide.current.data(), glide.increment.data(), v.vs); };
    }
    PlainBuilds builds(bool glides) {
        PlainBuilds b{build<plain_base::stage_settled<N>, plain_base::stage_gliding<N>>(glides)};
#if defined(__x86_64__)
        b.avx2 = build<plain_avx2::stage_settled<N>, plain_avx2::stage_gliding<N>>(glides);
#endif
        int round = 0;
        if (glides) b.between = [this, round]() mutable { glide.restart(round++); };
        return b;
    }
};

template <int N>
void stage(benchmark::State& state, const Stage& s, int vs, bool glides) {
    PlainStage<N> p(vs);
    const PlainBuilds plain = p.builds(glides);
    if (glides) gliding_beside_plain(state, s.cls, "", vs, float_of(s), plain, s.cls);
    else settled_beside_plain(state, s.cls, "", vs, float_of(s), plain, s.cls);
}

// Arguments: the stage, the vector size.
void run_stage(benchmark::State& state, bool glides) {
    const Stage& s = stages[state.range(0)];
    const int vs = int(state.range(1));
    switch (s.n) {
    case 1: stage<1>(state, s, vs, glides); break;
    case 2: stage<2>(state, s, vs, glides); break;
    case 3: stage<3>(state, s, vs, glides); break;
    case 4: stage<4>(state, s, vs, glides); break;
    case 6: stage<6>(state, s, vs, glides); break;
    case 8: stage<8>(state, s, vs, glides); break;
    default: break;
    }
}

void BM_gain_stage_settled(benchmark::State& state) { run_stage(state, false); }
BENCHMARK(BM_gain_stage_settled)->ArgsProduct({benchmark::CreateDenseRange(0, kStages - 1, 1), {64, 256}});

void BM_gain_stage_gliding(benchmark::State& state) { run_stage(state, true); }
BENCHMARK(BM_gain_stage_gliding)->ArgsProduct({benchmark::CreateDenseRange(0, kStages - 1, 1), {64, 256}});

}  // namespace
