// Cost of the list panners' perform routine per vector, settled and gliding,
// beside the plain loop of the same arithmetic: per outlet and sample one
// multiplication and one addition, and while gliding one more addition per
// lane and sample.
#include <string>
#include <vector>

#include "gain_loops.h"

using namespace orvane;
using namespace orvane::bench;

namespace {

struct Panner {
    const char* cls;
    int n;
};
constexpr Panner panners[] = {{"rect4~", 4},  {"rect5~", 5},   {"rect6~", 6},   {"rect7~", 7},  {"rect8~", 8},
                              {"rect12~", 12}, {"gains8~", 8}, {"gains10~", 10}, {"gains16~", 16}};
constexpr int kPanners = int(sizeof panners / sizeof panners[0]);

// Two lists of n gains, told apart by `round`, each element a float.
std::vector<t_atom> gain_list(int n, int round) {
    std::vector<t_atom> list;
    for (int j = 0; j < n; ++j) list.push_back(make_float(float((j + round) % n + 1) / float(n * n)));
    return list;
}

gain_message list_of(const Panner& p) {
    return [&p](TestHost& h, t_object* x, int round) { h.send_list(x, p.n + 1, gain_list(p.n, round)); };
}

void BM_panner_settled(benchmark::State& state) {
    const Panner& p = panners[state.range(0)];
    time_class_settled(state, p.cls, int(state.range(1)), list_of(p));
}
BENCHMARK(BM_panner_settled)->ArgsProduct({benchmark::CreateDenseRange(0, kPanners - 1, 1), {64, 256}});

void BM_panner_gliding(benchmark::State& state) {
    const Panner& p = panners[state.range(0)];
    time_class_gliding(state, p.cls, int(state.range(1)), list_of(p));
}
BENCHMARK(BM_panner_gliding)
    ->ArgsProduct({benchmark::CreateDenseRange(0, kPanners - 1, 1), {64, 256}})
    ->UseManualTime();

// The references: the source into N outlets, each plus its aux input.
// w: source, N aux, N outlets, the gains (settled) or the glide, n.
template <int N>
t_int* plain_panner_settled(t_int* w) {
    const float* in = reinterpret_cast<const float*>(w[0]);
    const float* gain = reinterpret_cast<const float*>(w[2 * N + 1]);
    const int n = int(w[2 * N + 2]);
    for (int k = 0; k < N; ++k)
        plain_scale_add(in, reinterpret_cast<const float*>(w[1 + k]), reinterpret_cast<float*>(w[1 + N + k]), gain[k], n);
    return w + 2 * N + 3;
}

template <int N>
t_int* plain_panner_gliding(t_int* w) {
    const float* in = reinterpret_cast<const float*>(w[0]);
    auto& glide = *reinterpret_cast<plain_glide<N>*>(w[2 * N + 1]);
    plain_glide_blocks(glide, int(w[2 * N + 2]), [&](int i, int m, const float (*gain)[kPlainBlock]) {
        for (int k = 0; k < N; ++k)
            plain_scale_add_table(in + i, reinterpret_cast<const float*>(w[1 + k]) + i, gain[k],
                                  reinterpret_cast<float*>(w[1 + N + k]) + i, m);
    });
    return w + 2 * N + 3;
}

template <int N>
struct PlainPanner {
    int vs;
    plain_vectors v{2 * N + 1, vs};
    float gain[N];
    plain_glide<N> glide;
    explicit PlainPanner(int vs_) : vs(vs_) {
        for (int k = 0; k < N; ++k) gain[k] = glide.current[k] = float(k + 1) / float(N * N);
    }
    void retarget(int round) {
        for (int k = 0; k < N; ++k) glide.increment[k] = float((round & 1) ? -1 : 1) * 1e-7f * float(k + 1);
    }
};

template <int N>
void BM_plain_panner_settled(benchmark::State& state) {
    PlainPanner<N> p(int(state.range(0)));
    time_settled(state, p.vs, plain_perform_of(plain_panner_settled<N>, p.v, p.gain));
}

template <int N>
void BM_plain_panner_gliding(benchmark::State& state) {
    PlainPanner<N> p(int(state.range(0)));
    time_gliding(state, p.vs, [&](int round) { p.retarget(round); }, plain_perform_of(plain_panner_gliding<N>, p.v, &p.glide));
}

#define PLAIN_PANNER(N)                                                              \
    BENCHMARK_TEMPLATE(BM_plain_panner_settled, N)->Arg(64)->Arg(256);               \
    BENCHMARK_TEMPLATE(BM_plain_panner_gliding, N)->Arg(64)->Arg(256)->UseManualTime();
PLAIN_PANNER(4)
PLAIN_PANNER(5)
PLAIN_PANNER(6)
PLAIN_PANNER(7)
PLAIN_PANNER(8)
PLAIN_PANNER(10)
PLAIN_PANNER(12)
PLAIN_PANNER(16)

}  // namespace
