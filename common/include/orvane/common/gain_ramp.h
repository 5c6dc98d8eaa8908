// The linear glide with which signal objects move one gain, or a set of gains
// that change together, to the value a message brings.
//
// A message handler retargets the ramp; the perform routine runs it once per
// vector.  The host never runs a handler while a perform routine runs, so a
// retarget reaches the audio thread whole, between two vectors, and a vector's
// write-back never overwrites it.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "orvane/host.h"
#include "orvane/common/vector_kernel.h"

// How an owner forms the per-sample increment.  The owners differ in the
// precision of the arithmetic, and the difference is audible in the last bits
// of a glide, so each keeps its own.
enum class ramp_rule {
    float_divide,       // (v - current) / float(L), single precision
    float_reciprocal,   // (v - current) * (1.0f / float(L)), reciprocal formed once
    double_divide,      // float((v - current) / L) from the unrounded v
    double_reciprocal,  // float((v - current) * (1.0 / L)) from the unrounded v
};

// Glide length in samples: trunc(sr * seconds + 1.0) in double precision.  A
// rate of 0 (no signal chain built yet) gives 1.  Rates that are not finite or
// would overflow the count are held to the count's range.
inline int32_t ramp_length(double sr, double seconds) {
    double l = sr * seconds + 1.0;
    if (!(l >= 1.0)) return 1;   // NaN, negative rates
    if (l >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return int32_t(l);
}

// Samples per block of a gain table: the glide written out lane by lane, so
// that each channel then runs over contiguous gains.
constexpr int RAMP_BLOCK = 64;

template <int K>
struct gain_ramp {
    int32_t remaining;      // samples left in the glide; <= 0 when settled
    float increment[K];     // per sample, per lane
    float current[K];       // gain reached so far
    float target[K];        // gain the glide ends on

    void clear() {
        remaining = 0;
        for (int k = 0; k < K; ++k) increment[k] = current[k] = target[k] = 0.f;
    }

    // Starts a glide of L samples from the current values to v (one value per
    // lane, unrounded).  The previous targets are forgotten.
    void retarget(const double* v, int32_t L, ramp_rule rule) {
        remaining = L;
        const float lf = float(L);
        const float rf = 1.0f / lf;
        const double rd = 1.0 / double(L);
        for (int k = 0; k < K; ++k) {
            const float t = float(v[k]);
            target[k] = t;
            switch (rule) {
            case ramp_rule::float_divide: increment[k] = (t - current[k]) / lf; break;
            case ramp_rule::float_reciprocal: increment[k] = (t - current[k]) * rf; break;
            case ramp_rule::double_divide: increment[k] = float((v[k] - double(current[k])) / double(L)); break;
            case ramp_rule::double_reciprocal: increment[k] = float((v[k] - double(current[k])) * rd); break;
            }
        }
    }

    // Ends the glide at once.
    void snap() {
        remaining = 0;
        for (int k = 0; k < K; ++k) current[k] = target[k];
    }

    // A gain table: lane k's gains in row k, a block of samples each.
    typedef float table[K][RAMP_BLOCK];

    // The glide: the next m gliding samples (0 < m <= remaining, m <=
    // RAMP_BLOCK) into g, lane k's gains in row k.  Each sample first adds
    // every lane's increment to its gain, in single precision; the count runs
    // down and, where it runs out, the ramp snaps to its exact targets.
    //
    // A lane's gains are a chain of dependent additions, so the lanes glide
    // side by side, four to a vector (the vector type and the shuffles are
    // extensions GCC and Clang share).  Each whole group of four lanes
    // advances four samples at a time, which are turned into four rows; the
    // lanes past the last whole group share one more vector that advances
    // sample by sample, each lane stored on its own: where the lanes are no
    // whole group, turning them costs more than it gains.
    inline ORVANE_INLINE void glide(table& g, int m) {
        typedef float v4 __attribute__((vector_size(16)));
        constexpr int Q = K / 4, R = K % 4, V = Q + (R > 0), LAST = 4 * Q;
        v4 c[V], d[V];
        for (int v = 0; v < V; ++v)
            for (int j = 0; j < 4; ++j) {
                const int k = 4 * v + j;
                c[v][j] = k < K ? current[k] : 0.f;
                d[v][j] = k < K ? increment[k] : 0.f;
            }
        // The lanes past the last whole group (in the last vector), one
        // sample on.
        auto rest = [&](int i) {
            c[V - 1] += d[V - 1];
#pragma GCC unroll 4
            for (int r = 0; r < R; ++r) g[LAST + r][i] = c[V - 1][r];
        };
        int i = 0;
        if constexpr (Q > 0)
            for (; i + 4 <= m; i += 4) {
#pragma GCC unroll 8
                for (int q = 0; q < Q; ++q) {
                    const v4 a = c[q] + d[q];
                    const v4 b = a + d[q];
                    const v4 e = b + d[q];
                    const v4 f = e + d[q];
                    c[q] = f;
                    const v4 ab_lo = __builtin_shufflevector(a, b, 0, 4, 1, 5);
                    const v4 ab_hi = __builtin_shufflevector(a, b, 2, 6, 3, 7);
                    const v4 ef_lo = __builtin_shufflevector(e, f, 0, 4, 1, 5);
                    const v4 ef_hi = __builtin_shufflevector(e, f, 2, 6, 3, 7);
                    const v4 row[4] = {__builtin_shufflevector(ab_lo, ef_lo, 0, 1, 4, 5),
                                       __builtin_shufflevector(ab_lo, ef_lo, 2, 3, 6, 7),
                                       __builtin_shufflevector(ab_hi, ef_hi, 0, 1, 4, 5),
                                       __builtin_shufflevector(ab_hi, ef_hi, 2, 3, 6, 7)};
#pragma GCC unroll 4
                    for (int j = 0; j < 4; ++j) std::memcpy(&g[4 * q + j][i], &row[j], sizeof(v4));
                }
                if constexpr (R > 0)
#pragma GCC unroll 4
                    for (int j = 0; j < 4; ++j) rest(i + j);
            }
        for (; i < m; ++i) {
#pragma GCC unroll 8
            for (int q = 0; q < Q; ++q) {
                c[q] += d[q];
#pragma GCC unroll 4
                for (int j = 0; j < 4; ++j) g[4 * q + j][i] = c[q][j];
            }
            if constexpr (R > 0) rest(i);
        }
        for (int k = 0; k < K; ++k) current[k] = c[k / 4][k % 4];
        remaining -= m;
        if (remaining <= 0) snap();
    }

    // The glide of one vector of n samples, a perform routine's vector kernel
    // apart from its settled loops (the settled vectors then need none of the
    // glide's room): while the ramp glides, up to RAMP_BLOCK samples at a time
    // are written into a table g, lane k's gains in row k, and gliding(i, m,
    // g) applies them to samples i .. i + m - 1.  Gives the sample where the
    // glide stopped (n while it goes on, 0 when it was settled), from which the
    // caller applies the exact targets: the vector is split where the glide
    // ends, and the targets apply from the sample after it.  Inlined, with the
    // glide, into the kernel that calls it (mark the callback ORVANE_INLINE
    // too), so that all of it is built for the kernel's instruction set.
    template <class Gliding>
    inline ORVANE_INLINE int glide_vector(int n, Gliding&& gliding) {
        return remaining > 0 ? glide_blocks(n, gliding) : 0;
    }

    // Runs one vector of n samples as glide_vector and its caller do, handing
    // on one sample at a time: emit(i, g) for i = 0 .. n-1, g the K gains of
    // sample i.  The gliding blocks are a function apart, out of the settled
    // path's way.
    template <class Emit>
    void run(int n, Emit&& emit) {
        auto gliding = [&](int i, int m, const table& g) {
            for (int j = 0; j < m; ++j) {
                float lanes[K];
                for (int k = 0; k < K; ++k) lanes[k] = g[k][j];
                emit(i + j, static_cast<const float*>(lanes));
            }
        };
        const int i = remaining > 0 ? glide_apart(n, gliding) : 0;
        for (int j = i; j < n; ++j) emit(j, static_cast<const float*>(target));
    }

private:
    // The gliding blocks of glide_vector; gives the sample where the glide
    // stopped (n while it goes on).
    template <class Gliding>
    inline ORVANE_INLINE int glide_blocks(int n, Gliding& gliding) {
        alignas(64) table g;
        int i = 0;
        while (i < n && remaining > 0) {
            const int m = n - i < RAMP_BLOCK ? n - i : RAMP_BLOCK;
            const int glide_m = m < remaining ? m : int(remaining);
            glide(g, glide_m);
            gliding(i, glide_m, static_cast<const table&>(g));
            i += glide_m;
        }
        return i;
    }

    template <class Gliding>
    __attribute__((noinline)) int glide_apart(int n, Gliding& gliding) {
        return glide_blocks(n, gliding);
    }
};
