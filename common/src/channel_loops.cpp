// The channel loops.  Each is a plain loop over restrict-qualified vectors,
// which the compiler turns into vector instructions without reordering any
// arithmetic (the build's signal-loop flags, set at the top level).  On
// x86-64 each is compiled twice, for any x86-64 and for AVX2, and runs in the
// AVX2 build where the processor has it: twice the samples per instruction,
// and the same bits.
#include "orvane/common/channel_loops.h"

namespace {

#define LOOP_BODY inline __attribute__((always_inline))

LOOP_BODY void gain(const t_sample* __restrict in, float g, t_sample* __restrict out, int n) {
    for (int i = 0; i < n; ++i) out[i] = in[i] * g;
}

LOOP_BODY void gain_add(const t_sample* __restrict in, float g, const t_sample* __restrict add,
                        t_sample* __restrict out, int n) {
    for (int i = 0; i < n; ++i) out[i] = in[i] * g + add[i];
}

LOOP_BODY void gains(const t_sample* __restrict in, const float* __restrict g, t_sample* __restrict out, int n) {
    for (int i = 0; i < n; ++i) out[i] = in[i] * g[i];
}

LOOP_BODY void gains_add(const t_sample* __restrict in, const float* __restrict g, const t_sample* __restrict add,
                         t_sample* __restrict out, int n) {
    for (int i = 0; i < n; ++i) out[i] = in[i] * g[i] + add[i];
}

LOOP_BODY void gain_twice_add(const t_sample* __restrict in, float w, float g, const t_sample* __restrict add,
                              t_sample* __restrict out, int n) {
    for (int i = 0; i < n; ++i) out[i] = g * (w * in[i]) + add[i];
}

LOOP_BODY void gains_twice_add(const t_sample* __restrict in, const float* __restrict w, const float* __restrict g,
                               const t_sample* __restrict add, t_sample* __restrict out, int n) {
    for (int i = 0; i < n; ++i) out[i] = g[i] * (w[i] * in[i]) + add[i];
}

LOOP_BODY void gain_wide(const t_sample* __restrict in, double g, t_sample* __restrict out, int n) {
    for (int i = 0; i < n; ++i) out[i] = float(double(in[i]) * g);
}

LOOP_BODY void sum2(const t_sample* __restrict a, const t_sample* __restrict b, t_sample* __restrict out, int n) {
    for (int i = 0; i < n; ++i) out[i] = a[i] + b[i];
}

// out = ((a g0 + b g1) + c g2) + ..., and add + that where there is a bus.
template <int K, bool ADD>
LOOP_BODY void sum_of(const t_sample* __restrict a, const t_sample* __restrict b, const t_sample* __restrict c,
                      const t_sample* __restrict d, const t_sample* __restrict e, const float* g,
                      const t_sample* __restrict add, t_sample* __restrict out, int n) {
    const float g0 = g[0], g1 = g[1], g2 = g[2], g3 = K > 3 ? g[3] : 0.f, g4 = K > 4 ? g[4] : 0.f;
    for (int i = 0; i < n; ++i) {
        float s = (a[i] * g0 + b[i] * g1) + c[i] * g2;
        if constexpr (K > 3) s = s + d[i] * g3;
        if constexpr (K > 4) s = s + e[i] * g4;
        if constexpr (ADD) out[i] = add[i] + s;
        else out[i] = s;
    }
}

template <bool ADD>
LOOP_BODY void sum_k(const t_sample* const* in, const float* g, int k, const t_sample* add, t_sample* out, int n) {
    const t_sample* x = in[0];   // stands for the channels a smaller k leaves unread
    switch (k) {
    case 3: sum_of<3, ADD>(in[0], in[1], in[2], x, x, g, add, out, n); break;
    case 4: sum_of<4, ADD>(in[0], in[1], in[2], in[3], x, g, add, out, n); break;
    case 5: sum_of<5, ADD>(in[0], in[1], in[2], in[3], in[4], g, add, out, n); break;
    default: break;
    }
}

// The same with a gain per sample.
template <int K>
LOOP_BODY void sums_of(const t_sample* __restrict a, const t_sample* __restrict b, const t_sample* __restrict c,
                       const t_sample* __restrict d, const t_sample* __restrict e, const float* __restrict g0,
                       const float* __restrict g1, const float* __restrict g2, const float* __restrict g3,
                       const float* __restrict g4, t_sample* __restrict out, int n) {
    for (int i = 0; i < n; ++i) {
        float s = (a[i] * g0[i] + b[i] * g1[i]) + c[i] * g2[i];
        if constexpr (K > 3) s = s + d[i] * g3[i];
        if constexpr (K > 4) s = s + e[i] * g4[i];
        out[i] = s;
    }
}

LOOP_BODY void sums_k(const t_sample* const* in, const float* const* g, int k, t_sample* out, int n) {
    const t_sample* x = in[0];
    const float* h = g[0];
    switch (k) {
    case 3: sums_of<3>(in[0], in[1], in[2], x, x, g[0], g[1], g[2], h, h, out, n); break;
    case 4: sums_of<4>(in[0], in[1], in[2], in[3], x, g[0], g[1], g[2], g[3], h, out, n); break;
    case 5: sums_of<5>(in[0], in[1], in[2], in[3], in[4], g[0], g[1], g[2], g[3], g[4], out, n); break;
    default: break;
    }
}

#if defined(__x86_64__)
// A loop body compiled for AVX2: the body is inlined here, so that all of it
// is built for that instruction set.
template <auto body, class... Args>
__attribute__((target("avx2"))) void in_avx2(Args... args) {
    body(args...);
}

const bool has_avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

// Runs a loop body in the build for this processor.
template <auto body, class... Args>
LOOP_BODY void run(Args... args) {
#if defined(__x86_64__)
    if (has_avx2) return in_avx2<body>(args...);
#endif
    body(args...);
}

}  // namespace

void apply_gain(const t_sample* in, float g, t_sample* out, int n) { run<gain>(in, g, out, n); }

void apply_gain_add(const t_sample* in, float g, const t_sample* add, t_sample* out, int n) {
    run<gain_add>(in, g, add, out, n);
}

void apply_gains(const t_sample* in, const float* g, t_sample* out, int n) { run<gains>(in, g, out, n); }

void apply_gains_add(const t_sample* in, const float* g, const t_sample* add, t_sample* out, int n) {
    run<gains_add>(in, g, add, out, n);
}

void apply_gain_twice_add(const t_sample* in, float w, float g, const t_sample* add, t_sample* out, int n) {
    run<gain_twice_add>(in, w, g, add, out, n);
}

void apply_gains_twice_add(const t_sample* in, const float* w, const float* g, const t_sample* add, t_sample* out,
                           int n) {
    run<gains_twice_add>(in, w, g, add, out, n);
}

void apply_gain_wide(const t_sample* in, double g, t_sample* out, int n) { run<gain_wide>(in, g, out, n); }

void add_signals(const t_sample* a, const t_sample* b, t_sample* out, int n) { run<sum2>(a, b, out, n); }

void weighted_sum(const t_sample* const* in, const float* g, int k, t_sample* out, int n) {
    run<sum_k<false>>(in, g, k, static_cast<const t_sample*>(nullptr), out, n);
}

void weighted_sum_add(const t_sample* const* in, const float* g, int k, const t_sample* add, t_sample* out, int n) {
    run<sum_k<true>>(in, g, k, add, out, n);
}

void weighted_sums(const t_sample* const* in, const float* const* g, int k, t_sample* out, int n) {
    run<sums_k>(in, g, k, out, n);
}
