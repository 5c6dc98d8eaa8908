// The plain loops of the ambisonic encoders, diffuse-field encoders, B-format
// transformers, grid4x4~ and the decoders.  No include guard: plain_isa.h
// reads this file once per instruction set, inside a namespace of its own.

#include "loops.h"

using cvec = const float* __restrict;
using ovec = float* __restrict;

// o = s g + b
PLAIN_ISA PLAIN_INLINE void madd(cvec s, cvec b, ovec o, float g, int n) {
    for (int i = 0; i < n; ++i) o[i] = s[i] * g + b[i];
}
// o = g (w s) + b: the directional channels of the height encoders
PLAIN_ISA PLAIN_INLINE void madd2(cvec s, cvec b, ovec o, float g, float w, int n) {
    for (int i = 0; i < n; ++i) o[i] = g * (w * s[i]) + b[i];
}
// The same under a gain per sample each.
PLAIN_ISA PLAIN_INLINE void madd2_each(cvec s, cvec b, ovec o, cvec g, cvec w, int n) {
    for (int i = 0; i < n; ++i) o[i] = g[i] * (w[i] * s[i]) + b[i];
}
// o = float(double(a) g)
PLAIN_ISA PLAIN_INLINE void scale_wide(cvec a, ovec o, double g, int n) {
    for (int i = 0; i < n; ++i) o[i] = float(double(a[i]) * g);
}
PLAIN_ISA PLAIN_INLINE void square(cvec a, cvec b, cvec c, cvec d, ovec W, ovec X, ovec Y, ovec V, int n) {
    constexpr double sqrt2 = 1.4142135623730951;
    for (int i = 0; i < n; ++i) {
        W[i] = (c[i] + (a[i] + b[i])) + d[i];
        X[i] = ((a[i] + b[i]) - c[i]) - d[i];
        Y[i] = ((a[i] - b[i]) - c[i]) + d[i];
        V[i] = float(double((c[i] + (a[i] - b[i])) - d[i]) * sqrt2);
    }
}
// o = [bus +] ((x gx + y gy) + z gz)
template <bool BUS>
PLAIN_ISA PLAIN_INLINE void row3(cvec x, cvec y, cvec z, cvec bus, ovec o, float gx, float gy, float gz, int n) {
    for (int i = 0; i < n; ++i) {
        const float s = (x[i] * gx + y[i] * gy) + z[i] * gz;
        if constexpr (BUS) o[i] = bus[i] + s;
        else o[i] = s;
    }
}
PLAIN_ISA PLAIN_INLINE void add(cvec a, cvec b, ovec o, int n) {
    for (int i = 0; i < n; ++i) o[i] = a[i] + b[i];
}
PLAIN_ISA PLAIN_INLINE void copy(cvec a, ovec o, int n) {
    for (int i = 0; i < n; ++i) o[i] = a[i];
}
// One row of a 4 x 4 matrix, held or under a gain per sample each.
PLAIN_ISA PLAIN_INLINE void row4(cvec a, cvec b, cvec c, cvec d, ovec o, const float* g, int n) {
    const float g0 = g[0], g1 = g[1], g2 = g[2], g3 = g[3];
    for (int i = 0; i < n; ++i) o[i] = ((a[i] * g0 + b[i] * g1) + c[i] * g2) + d[i] * g3;
}
PLAIN_ISA PLAIN_INLINE void row4_each(cvec a, cvec b, cvec c, cvec d, ovec o, cvec g0, cvec g1, cvec g2, cvec g3,
                                      int n) {
    for (int i = 0; i < n; ++i) o[i] = ((a[i] * g0[i] + b[i] * g1[i]) + c[i] * g2[i]) + d[i] * g3[i];
}

// The arithmetic of each encoder class (the same numbers in every
// instruction set's namespace).
enum arithmetic : int { madd3, madd4h, madd5, wash_h1, wash_p1, wash_h2, wash_h2v, xform, xformsum, grid };

// The N channels of a source into a bus: settled, or gliding, all gains
// advanced together into a table (rows n apart) that plain loops then apply.
template <int N>
PLAIN_ISA PLAIN_INLINE void encode(const float* const* in, float* const* out, float* g, const float* inc,
                                   float* table, bool gliding, int n) {
    if (gliding) {
        glide<N>(table, n, g, inc, n);
        for (int k = 0; k < N; ++k) scale_each_add(in[0], table + k * n, in[1 + k], out[k], n);
    } else {
        for (int k = 0; k < N; ++k) madd(in[0], in[1 + k], out[k], g[k], n);
    }
}

// One vector of the plain loop of an encoder class's arithmetic: `in` its
// input vectors, `out` its output vectors, g its gains (the values reached
// while gliding) and inc their increments; `table` room for 16 rows of n.
PLAIN_ISA PLAIN_LOOP void encoder_vector(int a, bool gliding, const float* const* in, float* const* out,
                                         float* g, const float* inc, float* table, int n) {
    switch (a) {
    case madd3: encode<3>(in, out, g, inc, table, gliding, n); break;
    case madd5: encode<5>(in, out, g, inc, table, gliding, n); break;
    case madd4h:
        if (gliding) {
            glide<4>(table, n, g, inc, n);
            scale_each_add(in[0], table, in[1], out[0], n);
            for (int k = 1; k < 4; ++k) madd2_each(in[0], in[1 + k], out[k], table + k * n, table, n);
        } else {
            madd(in[0], in[1], out[0], g[0], n);
            for (int k = 1; k < 4; ++k) madd2(in[0], in[1 + k], out[k], g[k], g[0], n);
        }
        break;
    case wash_h1:
    case wash_h2:
        scale_wide(in[0], out[0], 1.49071, n);
        scale_wide(in[1], out[1], 0.94281, n);
        scale_wide(in[2], out[2], 0.94281, n);
        if (a == wash_h2) {
            for (int i = 0; i < n; ++i) out[3][i] = 0;
            for (int i = 0; i < n; ++i) out[4][i] = 0;
        }
        break;
    case wash_p1:
        scale_wide(in[0], out[0], 1.1547, n);
        for (int k = 1; k < 4; ++k) scale_wide(in[k], out[k], 0.94281, n);
        break;
    case wash_h2v:
        for (int i = 0; i < n; ++i) out[3][i] = 0;
        square(in[0], in[1], in[2], in[3], out[0], out[1], out[2], out[4], n);
        break;
    case xform:
        copy(in[0], out[0], n);
        for (int r = 0; r < 3; ++r) row3<false>(in[1], in[2], in[3], in[0], out[1 + r], g[r], g[3 + r], g[6 + r], n);
        break;
    case xformsum:
        add(in[0], in[4], out[0], n);
        for (int r = 0; r < 3; ++r) row3<true>(in[1], in[2], in[3], in[5 + r], out[1 + r], g[r], g[3 + r], g[6 + r], n);
        break;
    case grid:
        if (gliding) {
            glide<16>(table, n, g, inc, n);
            for (int r = 0; r < 4; ++r) {
                const float* t = table + 4 * r * n;
                row4_each(in[0], in[1], in[2], in[3], out[r], t, t + n, t + 2 * n, t + 3 * n, n);
            }
        } else {
            for (int r = 0; r < 4; ++r) row4(in[0], in[1], in[2], in[3], out[r], g + 4 * r, n);
        }
        break;
    }
}

// One output of a decoder, out = in_0 c_0 + in_1 c_1 + ... summed in channel
// order.
template <int K>
PLAIN_ISA PLAIN_INLINE void decode_output(const float* const* in, ovec o, const float* g, int n) {
    cvec a = in[0];
    cvec b = in[1];
    cvec c = in[2];
    cvec d = in[K > 3 ? 3 : 0];
    cvec e = in[K > 4 ? 4 : 0];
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

// A decoder's K channels into its `speakers` outputs, one output at a time;
// c[s] the gains of output s.
template <int K>
PLAIN_ISA PLAIN_LOOP void decode(const float* const* in, float* const* out, const float (*c)[5], int speakers, int n) {
    for (int s = 0; s < speakers; ++s) decode_output<K>(in, out[s], c[s], n);
}
