// The channel loops of the signal classes: each runs over the samples of one
// channel, and a perform routine's vector kernel (vector_kernel.h) calls one
// per channel it writes, so that every loop runs over contiguous samples in
// vector instructions.  They are inlined into the kernel, and built for its
// instruction set.
//
// The vectors come through restrict pointers: no vector a loop writes may
// overlap one it reads, which holds in every perform routine since the host
// never gives an outlet the memory of an inlet.  Every sample's arithmetic is
// the one written here, in single precision unless said otherwise and summed
// left to right, so the results are the same bits on any processor and
// whichever instructions run them.
#pragma once

#include "orvane/host.h"
#include "orvane/common/vector_kernel.h"

#define CHANNEL_LOOP inline ORVANE_INLINE

// out = in * g
CHANNEL_LOOP void apply_gain(const t_sample* __restrict in, float g, t_sample* __restrict out, int n) {
    for (int i = 0; i < n; ++i) out[i] = in[i] * g;
}

// out = in * g + add
CHANNEL_LOOP void apply_gain_add(const t_sample* __restrict in, float g, const t_sample* __restrict add,
                                 t_sample* __restrict out, int n) {
    for (int i = 0; i < n; ++i) out[i] = in[i] * g + add[i];
}

// out[i] = in[i] * g[i]
CHANNEL_LOOP void apply_gains(const t_sample* __restrict in, const float* __restrict g, t_sample* __restrict out,
                              int n) {
    for (int i = 0; i < n; ++i) out[i] = in[i] * g[i];
}

// out[i] = in[i] * g[i] + add[i]
CHANNEL_LOOP void apply_gains_add(const t_sample* __restrict in, const float* __restrict g,
                                  const t_sample* __restrict add, t_sample* __restrict out, int n) {
    for (int i = 0; i < n; ++i) out[i] = in[i] * g[i] + add[i];
}

// A source weighted twice, out = g * (w * in) + add: the product w * in is
// rounded to single precision before g scales it.
CHANNEL_LOOP void apply_gain_twice_add(const t_sample* __restrict in, float w, float g,
                                       const t_sample* __restrict add, t_sample* __restrict out, int n) {
    for (int i = 0; i < n; ++i) out[i] = g * (w * in[i]) + add[i];
}

// The same with a pair of gains per sample: out[i] = g[i] * (w[i] * in[i]) + add[i].
CHANNEL_LOOP void apply_gains_twice_add(const t_sample* __restrict in, const float* __restrict w,
                                        const float* __restrict g, const t_sample* __restrict add,
                                        t_sample* __restrict out, int n) {
    for (int i = 0; i < n; ++i) out[i] = g[i] * (w[i] * in[i]) + add[i];
}

// out = float(double(in) * g): the product in double precision, rounded once.
CHANNEL_LOOP void apply_gain_wide(const t_sample* __restrict in, double g, t_sample* __restrict out, int n) {
    for (int i = 0; i < n; ++i) out[i] = float(double(in[i]) * g);
}

// out = a + b
CHANNEL_LOOP void add_signals(const t_sample* __restrict a, const t_sample* __restrict b, t_sample* __restrict out,
                              int n) {
    for (int i = 0; i < n; ++i) out[i] = a[i] + b[i];
}

// The sum of K channels (3 to 5) under K gains, left to right, added to a bus
// where there is one (ADD):
// out = [add +] (((in[0] * g[0] + in[1] * g[1]) + in[2] * g[2]) + ...)
template <int K, bool ADD = false>
CHANNEL_LOOP void weighted_sum(const t_sample* const* in, const float* g, const t_sample* __restrict add,
                               t_sample* __restrict out, int n) {
    static_assert(K >= 3 && K <= 5, "three to five channels");
    const t_sample* __restrict a = in[0];
    const t_sample* __restrict b = in[1];
    const t_sample* __restrict c = in[2];
    const t_sample* __restrict d = in[K > 3 ? 3 : 0];
    const t_sample* __restrict e = in[K > 4 ? 4 : 0];
    const float g0 = g[0], g1 = g[1], g2 = g[2], g3 = K > 3 ? g[3] : 0.f, g4 = K > 4 ? g[4] : 0.f;
    for (int i = 0; i < n; ++i) {
        float s = (a[i] * g0 + b[i] * g1) + c[i] * g2;
        if constexpr (K > 3) s = s + d[i] * g3;
        if constexpr (K > 4) s = s + e[i] * g4;
        if constexpr (ADD) out[i] = add[i] + s;
        else out[i] = s;
    }
}

// The same with a gain per sample: channel j's gains are g[j][0 .. n-1].
template <int K>
CHANNEL_LOOP void weighted_sums(const t_sample* const* in, const float* const* g, t_sample* __restrict out, int n) {
    static_assert(K >= 3 && K <= 5, "three to five channels");
    const t_sample* __restrict a = in[0];
    const t_sample* __restrict b = in[1];
    const t_sample* __restrict c = in[2];
    const t_sample* __restrict d = in[K > 3 ? 3 : 0];
    const t_sample* __restrict e = in[K > 4 ? 4 : 0];
    const float* __restrict g0 = g[0];
    const float* __restrict g1 = g[1];
    const float* __restrict g2 = g[2];
    const float* __restrict g3 = g[K > 3 ? 3 : 0];
    const float* __restrict g4 = g[K > 4 ? 4 : 0];
    for (int i = 0; i < n; ++i) {
        float s = (a[i] * g0[i] + b[i] * g1[i]) + c[i] * g2[i];
        if constexpr (K > 3) s = s + d[i] * g3[i];
        if constexpr (K > 4) s = s + e[i] * g4[i];
        out[i] = s;
    }
}
