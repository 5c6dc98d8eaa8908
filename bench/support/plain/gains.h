// The plain loops of the gain stages, the list panners and the two-output
// panners.  No include guard: plain_isa.h reads this file once per
// instruction set, inside a namespace of its own.

#include "loops.h"

// The gain stages: N channels under one gain.
template <int N>
PLAIN_ISA PLAIN_LOOP void stage_settled(const float* const* in, float* const* out, float g, int n) {
    for (int k = 0; k < N; ++k) scale(in[k], out[k], g, n);
}

// One channel glides in the loop that applies the gain; several share the
// glide, written out once and then applied to each.
template <int N>
PLAIN_ISA PLAIN_LOOP void stage_gliding(const float* const* in, float* const* out, float* table, float* current,
                                        const float* increment, int n) {
    if constexpr (N == 1) {
        const float* __restrict x = in[0];
        float* __restrict y = out[0];
        float g = current[0];
        const float d = increment[0];
        for (int i = 0; i < n; ++i) {
            g += d;
            y[i] = x[i] * g;
        }
        current[0] = g;
    } else {
        glide<1>(table, n, current, increment, n);
        for (int k = 0; k < N; ++k) scale_each(in[k], table, out[k], n);
    }
}

// The list panners: the source into N outlets, each plus its aux input.
template <int N>
PLAIN_ISA PLAIN_LOOP void panner_settled(const float* in, const float* const* aux, float* const* out, const float* g,
                                         int n) {
    for (int k = 0; k < N; ++k) scale_add(in, aux[k], out[k], g[k], n);
}

template <int N>
PLAIN_ISA PLAIN_LOOP void panner_gliding(const float* in, const float* const* aux, float* const* out,
                                         float* table, float* current, const float* increment, int n) {
    glide<N>(table, n, current, increment, n);
    for (int k = 0; k < N; ++k) scale_each_add(in, table + k * n, aux[k], out[k], n);
}

// The two-output panners: the source into two outlets under two gains.
PLAIN_ISA PLAIN_LOOP void two_gains(const float* in, float* out0, float* out1, float g0, float g1, int n) {
    scale(in, out0, g0, n);
    scale(in, out1, g1, n);
}
