// Cost of the list panners' perform routine per vector, settled and gliding
// on every timed vector, side by side with the plain loop of the same
// arithmetic (kernel_bench.h): per outlet and sample one multiplication and
// one addition, and while gliding one more addition per lane and sample.
#include <string>
#include <vector>

#define PLAIN_LOOPS "plain/gains.h"
#include "kernel_bench.h"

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

class_message list_of(const Panner& p) {
    return [&p](TestHost& h, t_object* x, int round) { h.send_list(x, p.n + 1, gain_list(p.n, round)); };
}

// The source into N outlets, each plus its aux input: the plain loops and
// their vectors.
template <int N>
struct PlainPanner {
    PlainVectors v;
    const float* in;
    const float* aux[N];
    float* out[N];
    float gain[N];
    PlainGlide glide;
    explicit PlainPanner(int vs) : v(2 * N + 1, vs), glide(N, vs) {
        in = v[0];
        for (int k = 0; k < N; ++k) {
            aux[k] = v[1 + k];
            out[k] = v[1 + N + k];
            gain[k] = float(k + 1) / float(N * N);
        }
    }
    template <auto settled, auto gliding>
    std::function<void()> build(bool glides) {
        if (!glides) return [this] { settled(in, aux, out, gain, v.vs); };
        return [this] { gliding(in, aux, out, glide.table.data(), glide.current.data(), glide.increment.data(), v.vs); };
    }
    PlainBuilds builds(bool glides) {
        PlainBuilds b{build<plain_base::panner_settled<N>, plain_base::panner_gliding<N>>(glides)};
#if defined(__x86_64__)
        b.avx2 = build<plain_avx2::panner_settled<N>, plain_avx2::panner_gliding<N>>(glides);
#endif
        int round = 0;
        if (glides) b.between = [this, round]() mutable { glide.restart(round++); };
        return b;
    }
};

template <int N>
void pan(benchmark::State& state, const Panner& p, int vs, bool glides) {
    PlainPanner<N> plain(vs);
    const PlainBuilds b = plain.builds(glides);
    if (glides) gliding_beside_plain(state, p.cls, "", vs, list_of(p), b, p.cls);
    else settled_beside_plain(state, p.cls, "", vs, list_of(p), b, p.cls);
}

// Arguments: the panner, the vector size.
void run_panner(benchmark::State& state, bool glides) {
    const Panner& p = panners[state.range(0)];
    const int vs = int(state.range(1));
    switch (p.n) {
    case 4: pan<4>(state, p, vs, glides); break;
    case 5: pan<5>(state, p, vs, glides); break;
    case 6: pan<6>(state, p, vs, glides); break;
    case 7: pan<7>(state, p, vs, glides); break;
    case 8: pan<8>(state, p, vs, glides); break;
    case 10: pan<10>(state, p, vs, glides); break;
    case 12: pan<12>(state, p, vs, glides); break;
    case 16: pan<16>(state, p, vs, glides); break;
    default: break;
    }
}

void BM_panner_settled(benchmark::State& state) { run_panner(state, false); }
BENCHMARK(BM_panner_settled)->ArgsProduct({benchmark::CreateDenseRange(0, kPanners - 1, 1), {64, 256}});

void BM_panner_gliding(benchmark::State& state) { run_panner(state, true); }
BENCHMARK(BM_panner_gliding)->ArgsProduct({benchmark::CreateDenseRange(0, kPanners - 1, 1), {64, 256}});

}  // namespace
