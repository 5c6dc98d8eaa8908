// Cost per vector of the ambisonic decoders' perform routines, in vectors of
// 64, each side by side with the plain loop of the same arithmetic
// (kernel_bench.h: out_n = in_0 c_0n + in_1 c_1n + ... summed in channel
// order, one output at a time) over the same channels and loudspeakers.  The
// counters give the costs in ns per vector and the ratios class/plain (the
// plain loop built for the instruction set the class's kernel runs in) and
// class/plain_base (built for any x86-64).
#include <string>
#include <vector>

#define PLAIN_LOOPS "plain/ambisonics.h"
#include "kernel_bench.h"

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

// The k x n plain loop on signals and coefficients of its own.
struct Plain {
    const Decoder& d;
    PlainVectors v;
    std::vector<const float*> in;
    std::vector<float*> out;
    float c[8][5];
    explicit Plain(const Decoder& dec) : d(dec), v(dec.k + dec.n, kVector) {
        for (int j = 0; j < d.k; ++j) in.push_back(v[j]);
        for (int s = 0; s < d.n; ++s) out.push_back(v[d.k + s]);
        for (int s = 0; s < d.n; ++s)
            for (int j = 0; j < d.k; ++j) c[s][j] = 0.1f * float(j + 1) - 0.01f * float(s);
    }
    template <auto decode3, auto decode4, auto decode5>
    std::function<void()> build() {
        return [this] {
            if (d.k == 3) decode3(in.data(), out.data(), c, d.n, kVector);
            else if (d.k == 4) decode4(in.data(), out.data(), c, d.n, kVector);
            else decode5(in.data(), out.data(), c, d.n, kVector);
        };
    }
    PlainBuilds builds() {
        PlainBuilds b{build<plain_base::decode<3>, plain_base::decode<4>, plain_base::decode<5>>()};
#if defined(__x86_64__)
        b.avx2 = build<plain_avx2::decode<3>, plain_avx2::decode<4>, plain_avx2::decode<5>>();
#endif
        return b;
    }
};

// Arguments: the decoder.
void BM_decoder(benchmark::State& state) {
    const Decoder& d = decoders[state.range(0)];
    Plain plain(d);
    TestHost& h = bench_host(48000, kVector);
    class_beside_plain(state, std::string(d.cls) + (d.args[0] ? " " : "") + d.args,
                       prepared_perform(h, d.cls, d.args, 10), {}, plain.builds(), false);
}
BENCHMARK(BM_decoder)->DenseRange(0, kDecoders - 1);

}  // namespace
