// Cost per vector of the ambisonic decoders' perform routines, in vectors of
// 64, each side by side with its anchor: the plain loop of the same
// arithmetic (out_n = in_0 c_0n + in_1 c_1n + ... summed in channel order, one
// output at a time) over the same channels and loudspeakers, built with the
// classes' flags.  The counters give both costs in ns per vector and their
// ratio, class/plain: what the class's own structure costs.
#include <string>
#include <vector>

#include "bench_support.h"
#include "side_by_side.h"

using namespace orvane;
using namespace orvane::bench;

namespace {

constexpr int kVector = 64;

struct Decoder {
    const char* cls;
    const char* args;
    int k, n;   // channels, loudspeakers
};

constexpr Decoder decoders[] = {
    {"adec_h1n~", "4", 3, 4},  {"adec_h1n~", "5", 3, 5},  {"adec_h1n~", "6", 3, 6},  {"adec_h1n~", "7", 3, 7},
    {"adec_h1n~", "8", 3, 8},  {"adec_h2n~", "6", 5, 6},  {"adec_h2n~", "7", 5, 7},  {"adec_h2n~", "8", 5, 8},
    {"adec_p1x8~", "", 4, 8},  {"adec_h1x4~", "", 3, 4}, {"adec_h1x5~", "", 3, 5}, {"adec_h1x6~", "", 3, 6},
    {"adec_h1x7~", "", 3, 7},  {"adec_h1x8~", "", 3, 8}, {"adec_h2x6~", "", 5, 6}, {"adec_h2x7~", "", 5, 7},
    {"adec_h2x8~", "", 5, 8},
};
constexpr int kDecoders = int(sizeof decoders / sizeof decoders[0]);

using cvec = const float* __restrict;

// One output of K channels; noipa keeps the vector size a run-time value, as
// it is for a perform routine.
template <int K>
__attribute__((noipa)) void plain_output(cvec a, cvec b, cvec c, cvec d, cvec e, float* __restrict o, const float* g,
                                         int n) {
    const float g0 = g[0], g1 = g[1], g2 = g[2], g3 = K > 3 ? g[3] : 0.f, g4 = K > 4 ? g[4] : 0.f;
    for (int i = 0; i < n; ++i) {
        float acc = a[i] * g0;
        acc = acc + b[i] * g1;
        acc = acc + c[i] * g2;
        if constexpr (K > 3) acc = acc + d[i] * g3;
        if constexpr (K > 4) acc = acc + e[i] * g4;
        o[i] = acc;
    }
}

// The k x n plain loop on signals and coefficients of its own.
struct Plain {
    const Decoder& d;
    std::vector<std::vector<float>> in, out;
    float c[8][5];
    explicit Plain(const Decoder& dec)
        : d(dec), in(size_t(dec.k), std::vector<float>(kVector)), out(size_t(dec.n), std::vector<float>(kVector)) {
        uint32_t seed = 1;
        for (auto& v : in)
            for (float& s : v) {
                seed = seed * 1664525u + 1013904223u;
                s = float(int32_t(seed)) / 2147483648.0f;
            }
        for (int s = 0; s < d.n; ++s)
            for (int j = 0; j < d.k; ++j) c[s][j] = 0.1f * float(j + 1) - 0.01f * float(s);
    }
    void operator()() {
        const float* e = in[size_t(d.k - 1)].data();
        for (int s = 0; s < d.n; ++s) {
            float* o = out[size_t(s)].data();
            if (d.k == 3) plain_output<3>(in[0].data(), in[1].data(), in[2].data(), e, e, o, c[s], kVector);
            else if (d.k == 4)
                plain_output<4>(in[0].data(), in[1].data(), in[2].data(), in[3].data(), e, o, c[s], kVector);
            else
                plain_output<5>(in[0].data(), in[1].data(), in[2].data(), in[3].data(), in[4].data(), o, c[s], kVector);
        }
    }
};

// Arguments: the decoder.
void BM_decoder(benchmark::State& state) {
    const Decoder& d = decoders[state.range(0)];
    TestHost& h = bench_host(48000, kVector);
    Plain plain(d);
    std::vector<Side> sides = {{"class", prepared_perform(h, d.cls, d.args, 10)},
                               {"plain", in_chain_mode([&] { plain(); })}};
    state.counters["class/plain"] = side_by_side(state, sides).ratio(0, 1);
    state.SetLabel(std::string(d.cls) + (d.args[0] ? " " : "") + d.args);
}
BENCHMARK(BM_decoder)->DenseRange(0, kDecoders - 1);

}  // namespace
