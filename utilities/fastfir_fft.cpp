// The FFT module of `fastfir~`: tables, one-shot transforms for the set-up
// and budgeted, resumable transforms for the perform routine.
//
// Every step computes the same expression wherever it runs, scalar or four
// complex values to a vector, so the order in which independent steps run
// never changes a result: the butterflies of one stage touch disjoint pairs,
// and the shuffles write disjoint bins from a separate or untouched source.
// The transforms use that freedom to walk memory in cache-friendly order:
//
// - the complex FFT runs its first stages block by block (each block small
//   enough for the first-level cache), then the remaining stages on groups
//   of columns gathered from all the rows into a small buffer, instead of
//   whole stages with power-of-two strides through the data; where the
//   budget allows two stages whole, it runs them together, each group of
//   four values going through registers once for both (the butterflies of
//   the first stage on the group before those of the second, which read
//   only their results);
// - twiddles are read from copies laid out contiguously per stage, and the
//   odd-bin passes read theirs from tables split into even and odd entries;
// - the passes that write at bit-reversed positions walk their indices in
//   tiles that go through a small buffer, so that they read and write whole
//   cache lines; the convolver's levels keep the tile under way in a room of
//   their own, so that a budget cut goes on from the next row;
// - the loops run on vectors of four complex values, in an AVX2 and an
//   x86-64 baseline build picked at run time.
//
// A transform cut into slices therefore gives the numbers of one run to the
// end, and both give the numbers of the transform taken step by step in
// index order.
#include "fastfir_fft.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "fastfir_simd.h"

// The tables, and the stage twiddles below, are built lazily by
// fastfir_fft_declaresize, which only a convolver's build calls: in a message
// handler or the dsp routine, never at the same time as another build or a
// perform routine (the host runs them all on one thread), so nothing is
// locked.  A perform routine reads only entries that its build completed.
fft_lookup the_fft_lookups[FFT_TABLE_COUNT];

using namespace fastfir_simd;

namespace {

// The complex FFT of n points runs its stages of spans below kBlock in blocks
// of kBlock values (8 KB), then the later stages by groups of kColumns
// columns, the n values seen as rows of kBlock.
constexpr int kBlock = FFT_GATHER_FROM;
constexpr int kColumns = 8;
// The widest group of columns taken at once (fewer rows, wider groups, as
// many as FFT_GATHER_FLOATS hold).
constexpr int kWidest = 64;

// The twiddles of each stage of span s, for every transform size: group j of
// the stage takes index j n/(2s) of the size-n tables, which holds the same
// single-precision value for every n (the angle j 2pi/(2s) is formed from
// powers of two).  Stored by log2 s, in the layout the vector butterflies
// read: below kBlock, s pairs (c, c), then s pairs (w, -w), the layout they
// multiply with; from kBlock on, where the stages stream their twiddles from
// memory, half as many bytes: by group of columns, for column group g and
// row m % 2^a of the stage of span kBlock 2^a, the kColumns pairs (c, w) of
// the groups (m % 2^a) kBlock + g kColumns + lane.  Built with the entries,
// never freed or changed.
float* stage_twiddles[FFT_TABLE_COUNT];

const float* twiddles_of_stage(int span) { return stage_twiddles[__builtin_ctz(unsigned(span))]; }

// Copies the stage twiddles of the spans up to n/4 from the entry of size n.
int build_stage_twiddles(const float* ct, const float* st, int n) {
    for (int s = 1; s <= n / 4; s *= 2) {
        float*& slot = stage_twiddles[ilog2(s)];
        if (slot) continue;
        const bool wide = s >= kBlock;
        float* t = static_cast<float*>(std::malloc(sizeof(float) * (wide ? 2 : 4) * size_t(s)));
        if (!t) return 0;
        const int step = n / (2 * s);
        for (int j = 0; j < s; ++j) {
            if (wide) {
                const int a = ilog2(s / kBlock);
                const int row = j / kBlock, g = (j % kBlock) / kColumns, lane = j % kColumns;
                float* cw = t + ((g << a) + row) * 2 * kColumns + 2 * lane;
                cw[0] = ct[j * step];
                cw[1] = st[j * step];
            } else {
                t[2 * j] = t[2 * j + 1] = ct[j * step];
                t[2 * s + 2 * j] = st[j * step];
                t[2 * s + 2 * j + 1] = -st[j * step];
            }
        }
        slot = t;
    }
    return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Tables and integer utilities

int fastfir_is_power_of_2(int n) { return n > 0 && (n & (n - 1)) == 0 ? 1 : 0; }

int fastfir_is_fft_size(int n) { return fastfir_is_power_of_2(n) && n >= 16 && n <= (1 << 20) ? 1 : 0; }

namespace {

int* cfft_make_bitreversed_table_fastfir(int n) {
    if (n < 1) return nullptr;
    int* table = static_cast<int*>(std::malloc(sizeof(int) * size_t(n)));
    if (!table) return nullptr;
    const int bits = ilog2(n);
    for (int k = 0; k < n; ++k) {
        int r = 0;
        for (int b = 0; b < bits; ++b) r |= ((k >> b) & 1) << (bits - 1 - b);
        table[k] = r;
    }
    return table;
}

}  // namespace

int fastfir_fft_declaresize(int n) {
    if (!fastfir_is_power_of_2(n)) return 0;
    const int k = ilog2(n);
    if (k >= FFT_TABLE_COUNT) return 0;
    fft_lookup& e = the_fft_lookups[k];
    if (e.cos_table) return 1;
    float* c = static_cast<float*>(std::malloc(sizeof(float) * size_t(n)));
    float* s = static_cast<float*>(std::malloc(sizeof(float) * size_t(n)));
    float* halves = static_cast<float*>(std::malloc(sizeof(float) * 2 * size_t(n)));
    int* r = cfft_make_bitreversed_table_fastfir(n);
    if (!c || !s || !halves || !r) {
        std::free(c);
        std::free(s);
        std::free(halves);
        std::free(r);
        return 0;
    }
    // 6.2831855 is 2 pi in single precision; the angle is formed in single
    // precision from 1/n, as the tables have always been.
    const float inv = 1.0f / float(n);
    for (int i = 0; i < n; ++i) {
        const float angle = float(i) * 6.2831855f * inv;
        c[i] = std::cos(angle);
        s[i] = std::sin(angle);
    }
    for (int i = 0; i < n / 2; ++i) {
        halves[i] = c[2 * i];
        halves[n / 2 + i] = s[2 * i];
        halves[n + i] = c[2 * i + 1];
        halves[3 * n / 2 + i] = s[2 * i + 1];
    }
    if (!build_stage_twiddles(c, s, n)) {
        std::free(c);
        std::free(s);
        std::free(halves);
        std::free(r);
        return 0;
    }
    e.halves = halves;
    e.sin_table = s;
    e.bitrev_table = r;
    e.cos_table = c;   // last: a set cos_table marks a complete entry
    return 1;
}

// ---------------------------------------------------------------------------
// The steps, one at a time

namespace {

// One butterfly of span s at complex index i with twiddle (c, w): the forward
// one multiplies the partner by c - iw, the inverse one by c + iw.
template <bool Inverse>
inline void butterfly(float* d, int64_t i, int s, float c, float w) {
    float* a = d + 2 * i;
    float* b = d + 2 * (i + s);
    const float br = b[0], bi = b[1];
    const float pr = Inverse ? c * br - w * bi : c * br + w * bi;
    const float pi = Inverse ? c * bi + w * br : c * bi - w * br;
    const float ar = a[0], ai = a[1];
    a[0] = ar + pr;
    a[1] = ai + pi;
    b[0] = ar - pr;
    b[1] = ai - pi;
}

// Splits two complex values z and y (read in full before anything is written)
// into the two bins of a pair, with the twiddle (c, w): the real FFT's
// post-shuffle and the odd bins of the odd-bin method.
inline void split_pair(const float* z, const float* y, float c, float w, float* first, float* second) {
    const float A = (z[1] + y[1]) * 0.5f;
    const float B = (z[1] - y[1]) * 0.5f;
    const float K = (y[0] - z[0]) * 0.5f;
    const float D = (z[0] + y[0]) * 0.5f;
    const float P = K * c - A * w;
    const float Q = K * w + A * c;
    first[0] = D + Q;
    first[1] = B + P;
    second[0] = D - Q;
    second[1] = P - B;
}

// Real FFT post-shuffle, in place on h complex values.
inline void post_shuffle_bin0(float* z) {
    const float r = z[0], i = z[1];
    z[0] = r + i;
    z[1] = r - i;
}
inline void post_shuffle_pair(float* z, int k, int h, const float* ct, const float* st) {
    split_pair(z + 2 * k, z + 2 * (h - k), ct[k], st[k], z + 2 * k, z + 2 * (h - k));
}
inline void post_shuffle_middle(float* z, int q) { z[2 * q + 1] = -z[2 * q + 1]; }

// Inverse real FFT pre-shuffle from the packed spectrum `in` into `out` at
// bit-reversed positions (table read with `stride`).
inline void pre_shuffle_bin0(const float* in, float* out, const int* table) {
    const int r = table[0];
    out[2 * r] = in[0] + in[1];
    out[2 * r + 1] = in[0] - in[1];
}
// The values of bin k and of its mirror h - k, into `a` and `b`.
inline void pre_shuffle_values(const float* in, int k, int h, const float* ct, const float* st, float* a, float* b) {
    const float* z = in + 2 * k;
    const float* y = in + 2 * (h - k);
    const float c = ct[k], w = st[k];
    const float E = z[0] + y[0];
    const float F = z[1] - y[1];
    const float G = z[0] - y[0];
    const float H = z[1] + y[1];
    const float T1 = G * w + H * c;
    const float T2 = G * c - H * w;
    a[0] = E - T1;
    a[1] = F + T2;
    b[0] = E + T1;
    b[1] = T2 - F;
}
inline void pre_shuffle_pair(const float* in, float* out, const int* table, int stride, int k, int h,
                             const float* ct, const float* st) {
    pre_shuffle_values(in, k, h, ct, st, out + 2 * table[k * stride], out + 2 * table[(h - k) * stride]);
}
inline void pre_shuffle_middle(const float* in, float* out, const int* table, int stride, int q) {
    float* a = out + 2 * table[q * stride];
    a[0] = 2.f * in[2 * q];
    a[1] = -2.f * in[2 * q + 1];
}

// Odd-bin method, pre-shuffle of element l: the difference of the window's two
// halves, turned by the twiddle of 2l.
inline void odd_pre_step(const float* in, float* work, const int* table, int stride, int l, int q,
                         const float* ct, const float* st) {
    const int half = 2 * q;
    const float dr = in[2 * l] - in[half + 2 * l];
    const float di = in[2 * l + 1] - in[half + 2 * l + 1];
    const float c = ct[2 * l], w = st[2 * l];
    float* o = work + 2 * table[l * stride];
    o[0] = dr * c + di * w;
    o[1] = di * c - dr * w;
}

// Odd-bin method, post-shuffle of index j and its mirror: two odd bins from
// the work array, two even bins as sums of the half-window spectra.
inline void odd_post_step(const float* work, float* out, const float* s1, const float* s2, int j, int q,
                          const float* ct, const float* st) {
    const int m = q - 1 - j;
    split_pair(work + 2 * j, work + 2 * m, ct[2 * j + 1], st[2 * j + 1], out + 2 * (2 * j + 1),
               out + 2 * (2 * m + 1));
    out[4 * j] = s1[2 * j] + s2[2 * j];
    out[4 * j + 1] = s1[2 * j + 1] + s2[2 * j + 1];
    out[4 * m] = s1[2 * m] + s2[2 * m];
    out[4 * m + 1] = s1[2 * m + 1] + s2[2 * m + 1];
}

// ---------------------------------------------------------------------------
// The same steps four at a time

// b times (c - iw) (forward) or (c + iw) (inverse), with the stage twiddles'
// pairs (c, c) and (w, -w): lane by lane the products and sums of the scalar
// butterfly, since adding -(w x) is subtracting w x.
#define TURNED(inverse, b, cc, ww) ((inverse) ? (cc) * (b) - (ww) * SWAP_PAIRS(b) : (cc) * (b) + (ww) * SWAP_PAIRS(b))

// The stages of span 1 and 2, whose butterflies join values within one
// vector: butterflies k to k + 3 join the complex values 2k to 2k + 7, in
// pairs (span 1) or 0 with 2 and 1 with 3 in each four (span 2).
template <bool Inverse, int S>
FASTFIR_INLINE void first_stages(float* blk, int k0, int k1, const float* cw, const float* sw) {
    const v8 cc = S == 1 ? v8{cw[0], cw[1], cw[0], cw[1], cw[0], cw[1], cw[0], cw[1]}
                         : v8{cw[0], cw[1], cw[2], cw[3], cw[0], cw[1], cw[2], cw[3]};
    const v8 ww = S == 1 ? v8{sw[0], sw[1], sw[0], sw[1], sw[0], sw[1], sw[0], sw[1]}
                         : v8{sw[0], sw[1], sw[2], sw[3], sw[0], sw[1], sw[2], sw[3]};
    for (int k = k0; k < k1; k += 4) {
        float* p = blk + 4 * k;
        const v8 lo = LOAD8(p), hi = LOAD8(p + 8);
        v8 a, b;
        if constexpr (S == 1) {
            a = __builtin_shufflevector(lo, hi, 0, 1, 4, 5, 8, 9, 12, 13);
            b = __builtin_shufflevector(lo, hi, 2, 3, 6, 7, 10, 11, 14, 15);
        } else {
            a = __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 8, 9, 10, 11);
            b = __builtin_shufflevector(lo, hi, 4, 5, 6, 7, 12, 13, 14, 15);
        }
        const v8 t = TURNED(Inverse, b, cc, ww);
        const v8 x = a + t, y = a - t;
        if constexpr (S == 1) {
            STORE8(p, __builtin_shufflevector(x, y, 0, 1, 8, 9, 2, 3, 10, 11));
            STORE8(p + 8, __builtin_shufflevector(x, y, 4, 5, 12, 13, 6, 7, 14, 15));
        } else {
            STORE8(p, __builtin_shufflevector(x, y, 0, 1, 2, 3, 8, 9, 10, 11));
            STORE8(p + 8, __builtin_shufflevector(x, y, 4, 5, 6, 7, 12, 13, 14, 15));
        }
    }
}

// Butterflies k0 to k1 - 1 (multiples of 4) of the stage of span s within
// one block: butterfly k joins i = (k / s) 2s + k % s with i + s.
template <bool Inverse>
FASTFIR_INLINE void block_stage(float* blk, int s, int k0, int k1, const float* tw) {
    const float* cw = tw;
    const float* sw = tw + 2 * s;
    if (s == 1) {
        first_stages<Inverse, 1>(blk, k0, k1, cw, sw);
    } else if (s == 2) {
        first_stages<Inverse, 2>(blk, k0, k1, cw, sw);
    } else if (s == 4) {
        // Butterflies k to k + 3 join the complex values 2k to 2k + 3 with
        // the four after them, always with the stage's four twiddles.
        const v8 cc = LOAD8(cw), ww = LOAD8(sw);
        for (int k = k0; k < k1; k += 4) {
            float* a = blk + 4 * k;
            const v8 x = LOAD8(a), y = LOAD8(a + 8);
            const v8 t = TURNED(Inverse, y, cc, ww);
            STORE8(a, x + t);
            STORE8(a + 8, x - t);
        }
    } else {
        const int lg = ilog2(s);
        for (int k = k0; k < k1;) {
            const int j0 = k & (s - 1);
            const int run = std::min(s - j0, k1 - k);
            float* a = blk + 2 * (((k >> lg) << (lg + 1)) + j0);
            float* b = a + 2 * s;
            const float* c = cw + 2 * j0;
            const float* w = sw + 2 * j0;
            for (int j = 0; j < 2 * run; j += 8) {
                const v8 x = LOAD8(a + j), y = LOAD8(b + j), cc = LOAD8(c + j), ww = LOAD8(w + j);
                const v8 t = TURNED(Inverse, y, cc, ww);
                STORE8(a + j, x + t);
                STORE8(b + j, x - t);
            }
            k += run;
        }
    }
}

// The twiddles of row mm of a stage of span kBlock 2^a for `width` columns
// from the group g0 on, as the pairs (c, c) into cc and (w, -w) into ww.
FASTFIR_INLINE void column_twiddles(const float* tw, int a, int mm, int width, int g0, float* cc, float* ww) {
    const v8 negate_odd = v8{1.f, -1.f, 1.f, -1.f, 1.f, -1.f, 1.f, -1.f};   // (w, w) to (w, -w), exactly
    for (int g = 0; g < width / kColumns; ++g) {
        const float* cw = tw + (int64_t(((g0 + g) << a) + mm)) * 2 * kColumns;
        for (int j = 0; j < 2 * kColumns; j += 8) {
            const v8 pairs = LOAD8(cw + j);   // (c, w) four times
            STORE8(cc + 2 * kColumns * g + j, REAL_TWICE(pairs));
            STORE8(ww + 2 * kColumns * g + j, IMAG_TWICE(pairs) * negate_odd);
        }
    }
}

// The later stages on `width` columns (a multiple of kColumns, from the
// group g0 of kColumns on), gathered row by row into `rows` (2 half_rows of
// them): the stage of span kBlock 2^a joins row m with row m + 2^a where
// m % 2^(a+1) < 2^a, with the twiddles of row m % 2^a.  The row pairs are
// taken twiddle row by twiddle row: position p is twiddle row p / G and pair
// p % G of it, G = half_rows / 2^a.  Positions k0 to k1 - 1 of the stage;
// `tw` holds the stage's twiddles.
template <bool Inverse>
FASTFIR_INLINE void column_stage(float* rows, int width, int half_rows, int a, int k0, int k1, const float* tw,
                                 int g0) {
    const int lg = ilog2(half_rows) - a;
    alignas(32) float cc[2 * kWidest], ww[2 * kWidest];
    for (int p = k0; p < k1;) {
        const int mm = p >> lg;
        column_twiddles(tw, a, mm, width, g0, cc, ww);
        const int end = std::min(k1, (mm + 1) << lg);
        for (; p < end; ++p) {
            const int m = ((p & ((1 << lg) - 1)) << (a + 1)) + mm;
            float* x = rows + 2 * width * m;
            float* y = x + 2 * width * (1 << a);
            for (int j = 0; j < 2 * width; j += 8) {
                const v8 u = LOAD8(x + j), v = LOAD8(y + j), c = LOAD8(cc + j), w = LOAD8(ww + j);
                const v8 t = TURNED(Inverse, v, c, w);
                STORE8(x + j, u + t);
                STORE8(y + j, u - t);
            }
        }
    }
}

// The stages of spans s and 2s (4s <= C) over a whole block of C values,
// group of 4s values by group: in each group the butterflies of span s,
// then those of span 2s, each the same expression as in a stage of its own.
// The values go through registers once for both stages.
template <bool Inverse>
FASTFIR_INLINE void block_stage_pair(float* blk, int C, int s, const float* tw1, const float* tw2) {
    const float* cw1 = tw1;
    const float* sw1 = tw1 + 2 * s;
    const float* cw2 = tw2;
    const float* sw2 = tw2 + 4 * s;
    for (int g = 0; g < C; g += 4 * s) {
        float* p0 = blk + 2 * g;
        float* p1 = p0 + 2 * s;
        float* p2 = p0 + 4 * s;
        float* p3 = p0 + 6 * s;
        for (int j = 0; j < 2 * s; j += 8) {
            const v8 c1 = LOAD8(cw1 + j), w1 = LOAD8(sw1 + j);
            const v8 x0 = LOAD8(p0 + j), x1 = LOAD8(p1 + j), x2 = LOAD8(p2 + j), x3 = LOAD8(p3 + j);
            const v8 t1 = TURNED(Inverse, x1, c1, w1);
            const v8 y0 = x0 + t1, y1 = x0 - t1;
            const v8 t3 = TURNED(Inverse, x3, c1, w1);
            const v8 y2 = x2 + t3, y3 = x2 - t3;
            const v8 ca = LOAD8(cw2 + j), wa = LOAD8(sw2 + j);
            const v8 cb = LOAD8(cw2 + 2 * s + j), wb = LOAD8(sw2 + 2 * s + j);
            const v8 u2 = TURNED(Inverse, y2, ca, wa);
            const v8 u3 = TURNED(Inverse, y3, cb, wb);
            STORE8(p0 + j, y0 + u2);
            STORE8(p2 + j, y0 - u2);
            STORE8(p1 + j, y1 + u3);
            STORE8(p3 + j, y1 - u3);
        }
    }
}

// The stages of span 1 and 2 over a whole block of C values (C >= 8), eight
// values at a time: the butterflies of span 1 (as first_stages<.., 1>),
// then those of span 2 (as first_stages<.., 2>) on the results in registers.
template <bool Inverse>
FASTFIR_INLINE void first_stage_pair(float* blk, int C, const float* tw1, const float* tw2) {
    const v8 c1 = v8{tw1[0], tw1[1], tw1[0], tw1[1], tw1[0], tw1[1], tw1[0], tw1[1]};
    const v8 w1 = v8{tw1[2], tw1[3], tw1[2], tw1[3], tw1[2], tw1[3], tw1[2], tw1[3]};
    const v8 c2 = v8{tw2[0], tw2[1], tw2[2], tw2[3], tw2[0], tw2[1], tw2[2], tw2[3]};
    const v8 w2 = v8{tw2[4], tw2[5], tw2[6], tw2[7], tw2[4], tw2[5], tw2[6], tw2[7]};
    for (int i = 0; i < 2 * C; i += 16) {
        float* p = blk + i;
        const v8 lo = LOAD8(p), hi = LOAD8(p + 8);
        const v8 a = __builtin_shufflevector(lo, hi, 0, 1, 4, 5, 8, 9, 12, 13);
        const v8 b = __builtin_shufflevector(lo, hi, 2, 3, 6, 7, 10, 11, 14, 15);
        const v8 t = TURNED(Inverse, b, c1, w1);
        const v8 x = a + t, y = a - t;   // the values 0, 2, 4, 6 and 1, 3, 5, 7
        const v8 a2 = __builtin_shufflevector(x, y, 0, 1, 8, 9, 4, 5, 12, 13);
        const v8 b2 = __builtin_shufflevector(x, y, 2, 3, 10, 11, 6, 7, 14, 15);
        const v8 t2 = TURNED(Inverse, b2, c2, w2);
        const v8 X = a2 + t2, Y = a2 - t2;   // the values 0, 1, 4, 5 and 2, 3, 6, 7
        STORE8(p, __builtin_shufflevector(X, Y, 0, 1, 2, 3, 8, 9, 10, 11));
        STORE8(p + 8, __builtin_shufflevector(X, Y, 4, 5, 6, 7, 12, 13, 14, 15));
    }
}

// The stages of one block of C values from the stage of span *span,
// butterfly *pos, as far as `allow` butterflies go (rounded up to whole
// fours), up to the end of the block's stages (*span = C): the butterflies
// done.
template <bool Inverse>
FASTFIR_INLINE int64_t block_stages(float* blk, int C, int* span, int* pos, int64_t allow) {
    int64_t done = 0;
    const int total = C / 2;
    while (*span < C && allow > 0) {
        const int s = *span, k0 = *pos;
        if (k0 == 0 && s == 1 && C >= 8 && allow >= 2 * total) {
            first_stage_pair<Inverse>(blk, C, twiddles_of_stage(1), twiddles_of_stage(2));
            allow -= 2 * total;
            done += 2 * total;
            *span = 4;
            continue;
        }
        if (k0 == 0 && s >= 4 && 4 * s <= C && allow >= 2 * total) {
            // Both stages whole within the allowance: together.
            block_stage_pair<Inverse>(blk, C, s, twiddles_of_stage(s), twiddles_of_stage(2 * s));
            allow -= 2 * total;
            done += 2 * total;
            *span = 4 * s;
            continue;
        }
        const int k1 = int(std::min<int64_t>(total, k0 + (allow + 3) / 4 * 4));
        block_stage<Inverse>(blk, s, k0, k1, twiddles_of_stage(s));
        allow -= k1 - k0;
        done += k1 - k0;
        if (k1 < total) {
            *pos = k1;
            break;
        }
        *pos = 0;
        *span = 2 * s;
    }
    return done;
}

ORVANE_VECTOR_KERNEL int64_t block_stages_forward(float* blk, int C, int* span, int* pos, int64_t allow) {
    return block_stages<false>(blk, C, span, pos, allow);
}
ORVANE_VECTOR_KERNEL int64_t block_stages_inverse(float* blk, int C, int* span, int* pos, int64_t allow) {
    return block_stages<true>(blk, C, span, pos, allow);
}
// The stages of span kBlock 2^a and kBlock 2^(a+1) (2^(a+2) rows at least)
// on the gathered columns, whole: for each four rows m, m + 2^a, m + 2^(a+1)
// and m + 3 2^a (m % 2^(a+2) < 2^a), the butterflies of the first stage
// (twiddle row m % 2^a), then those of the second (twiddle rows m % 2^a and
// m % 2^a + 2^a), each the same expression as in a stage of its own.
template <bool Inverse>
FASTFIR_INLINE void column_stage_pair(float* rows, int width, int half_rows, int a, const float* tw1,
                                      const float* tw2, int g0) {
    alignas(32) float c1[2 * kWidest], w1[2 * kWidest], ca[2 * kWidest], wa[2 * kWidest], cb[2 * kWidest],
        wb[2 * kWidest];
    const int d = 1 << a;
    const int64_t stride = 2 * int64_t(width);
    for (int mm = 0; mm < d; ++mm) {
        column_twiddles(tw1, a, mm, width, g0, c1, w1);
        column_twiddles(tw2, a + 1, mm, width, g0, ca, wa);
        column_twiddles(tw2, a + 1, mm + d, width, g0, cb, wb);
        for (int m = mm; m < 2 * half_rows; m += 4 * d) {
            float* x0 = rows + stride * m;
            float* x1 = x0 + stride * d;
            float* x2 = x1 + stride * d;
            float* x3 = x2 + stride * d;
            for (int j = 0; j < 2 * width; j += 8) {
                const v8 cc1 = LOAD8(c1 + j), ww1 = LOAD8(w1 + j);
                const v8 u0 = LOAD8(x0 + j), u1 = LOAD8(x1 + j), u2 = LOAD8(x2 + j), u3 = LOAD8(x3 + j);
                const v8 t1 = TURNED(Inverse, u1, cc1, ww1);
                const v8 y0 = u0 + t1, y1 = u0 - t1;
                const v8 t3 = TURNED(Inverse, u3, cc1, ww1);
                const v8 y2 = u2 + t3, y3 = u2 - t3;
                const v8 cca = LOAD8(ca + j), wwa = LOAD8(wa + j), ccb = LOAD8(cb + j), wwb = LOAD8(wb + j);
                const v8 t2 = TURNED(Inverse, y2, cca, wwa);
                const v8 t4 = TURNED(Inverse, y3, ccb, wwb);
                STORE8(x0 + j, y0 + t2);
                STORE8(x2 + j, y0 - t2);
                STORE8(x1 + j, y1 + t4);
                STORE8(x3 + j, y1 - t4);
            }
        }
    }
}

ORVANE_VECTOR_KERNEL void column_stage_pair_forward(float* rows, int width, int half_rows, int a, const float* tw1,
                                              const float* tw2, int g0) {
    column_stage_pair<false>(rows, width, half_rows, a, tw1, tw2, g0);
}
ORVANE_VECTOR_KERNEL void column_stage_pair_inverse(float* rows, int width, int half_rows, int a, const float* tw1,
                                              const float* tw2, int g0) {
    column_stage_pair<true>(rows, width, half_rows, a, tw1, tw2, g0);
}

ORVANE_VECTOR_KERNEL void column_stage_forward(float* rows, int width, int half_rows, int a, int k0, int k1,
                                         const float* tw, int g0) {
    column_stage<false>(rows, width, half_rows, a, k0, k1, tw, g0);
}
ORVANE_VECTOR_KERNEL void column_stage_inverse(float* rows, int width, int half_rows, int a, int k0, int k1,
                                         const float* tw, int g0) {
    column_stage<true>(rows, width, half_rows, a, k0, k1, tw, g0);
}

// The rows of a tile lie powers of two apart, beyond what the processor's
// own prefetching follows: while a tile works on its row i, it asks for row
// i of the next tile (the next run of the same rows), into the second-level
// cache (the rows all fall in one set of the first-level cache).
FASTFIR_INLINE void fetch(const float* p) { __builtin_prefetch(p, 0, 2); }
FASTFIR_INLINE void fetch_to_write(float* p) { __builtin_prefetch(p, 1, 2); }
// A group of `width` columns (a multiple of kColumns) of `rows` rows of C
// complex values from `from`, into `to`, row after row.  The rows lie 8 KB
// apart, where the processor's prefetching does not follow: with `ahead`,
// gathering a group asks for the same rows of the next group.
ORVANE_VECTOR_KERNEL void gather_columns(float* to, const float* from, int rows, int width, int C, bool ahead) {
    for (int m = 0; m < rows; ++m) {
        const float* row = from + 2 * int64_t(m) * C;
        float* dst = to + 2 * width * m;
        if (ahead)
            for (int j = 0; j < 2 * width; j += 16) fetch(row + 2 * width + j);
        for (int j = 0; j < 2 * width; j += 8) STORE8(dst + j, LOAD8(row + j));
    }
}

// The group back in place.
ORVANE_VECTOR_KERNEL void scatter_columns(float* to, const float* from, int rows, int width, int C) {
    for (int m = 0; m < rows; ++m) {
        float* row = to + 2 * int64_t(m) * C;
        const float* src = from + 2 * width * m;
        for (int j = 0; j < 2 * width; j += 8) STORE8(row + j, LOAD8(src + j));
    }
}

// Real FFT post-shuffle of the pairs k0 to k1 - 1, in place; four pairs at a
// time while the four bins and their four mirrors lie apart.
ORVANE_VECTOR_KERNEL void post_shuffle_pairs(float* z, int h, int k0, int k1, const float* ct, const float* st) {
    int k = k0;
    const v4 half = SPLAT4(0.5f);
    for (; k + 4 <= k1 && k + 3 < h - k - 3; k += 4) {
        float* zp = z + 2 * k;
        float* yp = z + 2 * (h - k - 3);
        const v8 zv = LOAD8(zp), yv = LOAD8(yp);
        const v4 zr = REAL_PARTS(zv), zi = IMAG_PARTS(zv);
        const v4 yr = REVERSE4(REAL_PARTS(yv)), yi = REVERSE4(IMAG_PARTS(yv));
        const v4 c = LOAD4(ct + k), w = LOAD4(st + k);
        const v4 A = (zi + yi) * half, B = (zi - yi) * half;
        const v4 K = (yr - zr) * half, D = (zr + yr) * half;
        const v4 P = K * c - A * w, Q = K * w + A * c;
        STORE8(zp, INTERLEAVE(D + Q, B + P));
        STORE8(yp, INTERLEAVE(REVERSE4(D - Q), REVERSE4(P - B)));
    }
    for (; k < k1; ++k) post_shuffle_pair(z, k, h, ct, st);
}

// Odd-bin post-shuffle of the indices j0 to j1 - 1 and their mirrors; four at
// a time while they lie apart.
ORVANE_VECTOR_KERNEL void odd_post_steps(const float* work, float* out, const float* s1, const float* s2, int q, int j0,
                                   int j1, const float* ct, const float* st, const float* oc, const float* os) {
    int j = j0;
    const v4 half = SPLAT4(0.5f);
    for (; j + 4 <= j1 && j + 3 < q - 4 - j; j += 4) {
        const int m = q - 4 - j;   // the lowest of the four mirrors
        const v8 zv = LOAD8(work + 2 * j), yv = LOAD8(work + 2 * m);
        const v4 zr = REAL_PARTS(zv), zi = IMAG_PARTS(zv);
        const v4 yr = REVERSE4(REAL_PARTS(yv)), yi = REVERSE4(IMAG_PARTS(yv));
        const v4 c = LOAD4(oc + j), w = LOAD4(os + j);   // indices 2j + 1, ...
        const v4 A = (zi + yi) * half, B = (zi - yi) * half;
        const v4 K = (yr - zr) * half, D = (zr + yr) * half;
        const v4 P = K * c - A * w, Q = K * w + A * c;
        const v8 odd = INTERLEAVE(D + Q, B + P);
        const v8 even = LOAD8(s1 + 2 * j) + LOAD8(s2 + 2 * j);
        STORE8(out + 4 * j, __builtin_shufflevector(even, odd, 0, 1, 8, 9, 2, 3, 10, 11));
        STORE8(out + 4 * j + 8, __builtin_shufflevector(even, odd, 4, 5, 12, 13, 6, 7, 14, 15));
        const v8 odd_m = INTERLEAVE(REVERSE4(D - Q), REVERSE4(P - B));
        const v8 even_m = LOAD8(s1 + 2 * m) + LOAD8(s2 + 2 * m);
        STORE8(out + 4 * m, __builtin_shufflevector(even_m, odd_m, 0, 1, 8, 9, 2, 3, 10, 11));
        STORE8(out + 4 * m + 8, __builtin_shufflevector(even_m, odd_m, 4, 5, 12, 13, 6, 7, 14, 15));
    }
    for (; j < j1; ++j) odd_post_step(work, out, s1, s2, j, q, ct, st);
}

// The passes that write at bit-reversed positions (the bit-reversal copy,
// the odd-bin and the inverse pre-shuffles) walk their indices 0 to
// 2^bits - 1 in tiles: index (a, m, c), with a and c of x bits each, comes at
// position (m, a, c).  The bit-reversed index is (rev c, rev m, rev a): tile
// m reads the 2^x rows a, each a run of c, and writes the 2^x rows rev c of
// its output block rev m, each a run of rev a.  A whole tile goes through a
// small buffer, so that it reads and writes whole cache lines and never has
// many lines of one cache set in use at once (the rows lie powers of two
// apart).  The inverse pre-shuffle writes each bin's mirror too, into the
// odd slots of the block of tile ~m: it walks tile m and tile ~m one after
// the other ("paired") and fills both blocks in one buffer.  Index 0 comes at
// position 0.
constexpr int kTileBits = 4;
constexpr int kTile = 1 << kTileBits;   // a tile has kTile rows of kTile indices
static_assert(FFT_TILE_FLOATS == 2 * kTile * 4 * kTile, "a room holds a pair of tiles of the inverse pre-shuffle");

// The lowest `bits` bits of v reversed (bits from 1 to 32): what the
// bit-reversal tables hold, computed rather than read where a table entry
// would come from far away.
FASTFIR_INLINE int reverse_bits(uint32_t v, int bits) {
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    return int(__builtin_bswap32(v) >> (32 - bits));
}

struct Tiles {
    const int* table;
    int stride;
    int rbits;              // the table at this stride reverses this many bits
    int x, hi;              // bits of a and c; a's lowest bit
    int64_t low, mmask;     // 2^x - 1, the mask of m's bits
    bool whole;             // whole tiles of kTile x kTile (two tiles, paired) go through a buffer
    int row[kTile];         // rev c: a row's offset in its block
    int slot[kTile];        // rev (a << hi): a slot in a row

    // The paired pass (the inverse pre-shuffle) walks the q = 2^bits pairs
    // of a complex FFT of 2q points; the others 2^bits points.
    Tiles(const int* table_, int stride_, int bits, bool paired) : table(table_), stride(stride_) {
        rbits = paired ? bits + 1 : bits;
        x = std::min(kTileBits, bits / 2);
        hi = bits - x;
        low = (int64_t(1) << x) - 1;
        mmask = (int64_t(1) << (bits - 2 * x)) - 1;
        whole = x == kTileBits && (!paired || mmask > 0);
        for (int i = 0; i < kTile; ++i) {
            row[i] = i <= low ? table[i * stride] : 0;
            slot[i] = i <= low ? rev(int64_t(i) << hi) : 0;
        }
    }
    int rev(int64_t i) const { return reverse_bits(uint32_t(i), rbits); }
    int block(int64_t m) const { return rev(m << x); }
    int64_t first_of_row(int64_t m, int a) const { return (int64_t(a) << hi) | (m << x); }
};

// Positions p0 to p1 - 1, row by row: row(base, c0, c1) for the indices
// base + c, c0 <= c < c1, of one row.
template <class Row>
FASTFIR_INLINE void tiled_rows(const Tiles& tl, bool paired, int64_t p0, int64_t p1, Row row) {
    for (int64_t p = p0; p < p1;) {
        int64_t m = p >> (2 * tl.x);
        if (paired && tl.mmask > 0) m = (m & 1) ? tl.mmask ^ (m >> 1) : m >> 1;
        const int64_t a = (p >> tl.x) & tl.low, c = p & tl.low;
        const int64_t end = std::min(tl.low + 1, c + (p1 - p));
        row((a << tl.hi) | (m << tl.x), int(c), int(end));
        p += end - c;
    }
}

// Positions p0 to p1 - 1: the whole tiles (or pairs of tiles) among them
// through whole(number), the rest row by row.
template <class Whole, class Row>
FASTFIR_INLINE void tiled_pass(const Tiles& tl, bool paired, int64_t p0, int64_t p1, Whole whole, Row row) {
    if (!tl.whole) {
        // Too small for whole tiles, and small enough for the first-level
        // cache: the indices in their own order, as one row.
        row(0, int(p0), int(p1));
        return;
    }
    const int64_t unit = int64_t(paired ? 2 : 1) * kTile * kTile;
    for (int64_t p = p0; p < p1;) {
        const int64_t start = p / unit * unit, end = std::min(start + unit, p1);
        if (p == start && end == start + unit) whole(p / unit);
        else tiled_rows(tl, paired, p, end, row);
        p = end;
    }
}

FASTFIR_INLINE void put(float* to, const float* from) { std::memcpy(to, from, 8); }

// A run of kTile complex values: two cache lines.
FASTFIR_INLINE void fetch_run(const float* p) {
    fetch(p);
    fetch(p + 16);
}

// Bit-reversal copy of tile m.
ORVANE_VECTOR_KERNEL void copy_tile(const float* in, float* out, const Tiles& tl, int64_t m) {
    const bool ahead = m < tl.mmask;
    const int next = ahead ? tl.block(m + 1) : 0;
    float buf[kTile][2 * kTile];
    for (int a = 0; a < kTile; ++a) {
        if (ahead) {
            fetch_run(in + 2 * tl.first_of_row(m + 1, a));
            fetch_to_write(out + 2 * (tl.row[a] | next));
            fetch_to_write(out + 2 * (tl.row[a] | next) + 16);
        }
        const float* src = in + 2 * tl.first_of_row(m, a);
        for (int c = 0; c < kTile; ++c) put(&buf[c][2 * tl.slot[a]], src + 2 * c);
    }
    const int base = tl.block(m);
    for (int c = 0; c < kTile; ++c) std::memcpy(out + 2 * (tl.row[c] | base), buf[c], sizeof buf[c]);
}

// Odd-bin pre-shuffle of four elements from l: their values, in order, into `to`.
// `ec` and `es` hold the even entries of the cosine and sine tables.
FASTFIR_INLINE void odd_pre_four(float* to, const float* in, int q, int64_t l, const float* ec, const float* es) {
    const v8 xv = LOAD8(in + 2 * l), yv = LOAD8(in + 2 * q + 2 * l);
    const v4 dr = REAL_PARTS(xv) - REAL_PARTS(yv), di = IMAG_PARTS(xv) - IMAG_PARTS(yv);
    const v4 c = LOAD4(ec + l), w = LOAD4(es + l);   // indices 2l, 2l + 2, ...
    STORE8(to, INTERLEAVE(dr * c + di * w, di * c - dr * w));
}

// Odd-bin pre-shuffle of rows r0 to r1 - 1 of tile m into `buf` (a tile's
// kTile rows of kTile complex values), and the tile from the buffer into
// place once its last row is in.
ORVANE_VECTOR_KERNEL void odd_pre_tile_rows(const float* in, float* work, int q, const Tiles& tl, int64_t m, int r0, int r1,
                                      float* buf, const float* ec, const float* es) {
    const bool ahead = m < tl.mmask;
    const int next = ahead ? tl.block(m + 1) : 0;
    for (int a = r0; a < r1; ++a) {
        if (ahead) {
            const int64_t l = tl.first_of_row(m + 1, a);
            fetch_run(in + 2 * l);
            fetch_run(in + 2 * q + 2 * l);
            fetch(ec + l);
            fetch(es + l);
            fetch_to_write(work + 2 * (tl.row[a] | next));
            fetch_to_write(work + 2 * (tl.row[a] | next) + 16);
        }
        const int64_t l = tl.first_of_row(m, a);
        float v[2 * kTile];
        for (int g = 0; g < kTile; g += 4) odd_pre_four(v + 2 * g, in, q, l + g, ec, es);
        for (int c = 0; c < kTile; ++c) put(buf + 2 * kTile * c + 2 * tl.slot[a], v + 2 * c);
    }
    if (r1 < kTile) return;
    const int base = tl.block(m);
    for (int c = 0; c < kTile; ++c)
        std::memcpy(work + 2 * (tl.row[c] | base), buf + 2 * kTile * c, 8 * size_t(kTile));
}

// Inverse pre-shuffle of the four bins from k: the values of the bins at
// rev k and at rev (h - k), in order of k, into `at_k` and `at_mirror`.
FASTFIR_INLINE void pre_shuffle_four(const float* in, int h, int64_t k, const float* ct, const float* st, float* at_k,
                                     float* at_mirror) {
    const v8 zv = LOAD8(in + 2 * k), yv = LOAD8(in + 2 * (h - k - 3));
    const v4 zr = REAL_PARTS(zv), zi = IMAG_PARTS(zv);
    const v4 yr = REVERSE4(REAL_PARTS(yv)), yi = REVERSE4(IMAG_PARTS(yv));
    const v4 c = LOAD4(ct + k), w = LOAD4(st + k);
    const v4 E = zr + yr, F = zi - yi, G = zr - yr, H = zi + yi;
    const v4 T1 = G * w + H * c, T2 = G * c - H * w;
    STORE8(at_k, INTERLEAVE(E - T1, F + T2));
    STORE8(at_mirror, INTERLEAVE(E + T1, T2 - F));
}

// Inverse pre-shuffle of the pair of tiles mp and ~mp (mp in the lower half),
// rows r0 to r1 - 1 of the pair (rows 0 to kTile - 1 of tile mp, then those
// of tile ~mp), into `buf` (two blocks of kTile rows of 2 kTile complex
// values); both blocks from the buffer into place once the last row is in.
// The bins of tile m fill the even slots of its block; the mirror of bin
// (a, m, c), c > 0, is (~a, ~m, kTile - c): row kTile - c of the other
// tile's block, odd slot.  The mirrors of the c = 0 bins fall in the row 0
// of another block, odd slots: they are written at once, and row 0 of each
// block is written back in its even slots only.
ORVANE_VECTOR_KERNEL void pre_shuffle_tile_rows(const float* in, float* out, int h, const Tiles& tl, int64_t mp, int r0,
                                          int r1, float* buf, const float* ct, const float* st) {
    const bool ahead = mp + 1 <= tl.mmask / 2;
    const int64_t ms[2] = {mp, tl.mmask ^ mp};
    const int64_t next[2] = {mp + 1, tl.mmask ^ (mp + 1)};
    constexpr int kRow = 4 * kTile, kBlockFloats = kTile * kRow;
    for (int r = r0; r < r1; ++r) {
        const int which = r / kTile, a = r % kTile;
        if (ahead) {
            const int next_block = tl.block(next[which]);
            const int64_t k = tl.first_of_row(next[which], a);
            fetch_run(in + 2 * k);
            fetch_run(in + 2 * (h - k - (kTile - 1)));
            fetch(ct + k);
            fetch(st + k);
            float* o = out + 2 * (tl.row[a] | next_block);
            for (int i = 0; i < 4 * kTile; i += 16) fetch_to_write(o + i);
        }
        const int64_t k = tl.first_of_row(ms[which], a);
        float at_k[2 * kTile], at_mirror[2 * kTile];
        int g = 0;
        if (k == 0) {
            // Bin 0 holds the real terms X[0] and X[n/2] and has no mirror;
            // bins 1 to 3 one at a time.
            at_k[0] = in[0] + in[1];
            at_k[1] = in[0] - in[1];
            for (int c = 1; c < 4; ++c) pre_shuffle_values(in, c, h, ct, st, at_k + 2 * c, at_mirror + 2 * c);
            g = 4;
        }
        for (; g < kTile; g += 4) pre_shuffle_four(in, h, k + g, ct, st, at_k + 2 * g, at_mirror + 2 * g);
        const int sk = 2 * tl.slot[a], sm = 2 * tl.slot[kTile - 1 - a] + 2;
        float* own = buf + which * kBlockFloats;
        float* other = buf + (1 - which) * kBlockFloats;
        for (int c = 0; c < kTile; ++c) put(own + kRow * c + sk, at_k + 2 * c);
        for (int c = 1; c < kTile; ++c) put(other + kRow * (kTile - c) + sm, at_mirror + 2 * c);
        if (k != 0) put(out + 2 * tl.rev(h - k), at_mirror);
    }
    if (r1 < 2 * kTile) return;
    for (int which = 0; which < 2; ++which) {
        const int base = tl.block(ms[which]);
        const float* blk = buf + which * kBlockFloats;
        for (int c = 1; c < kTile; ++c) std::memcpy(out + 2 * (tl.row[c] | base), blk + kRow * c, 4 * size_t(kRow));
        for (int e = 0; e < 2 * kTile; e += 2) put(out + 2 * (tl.row[0] | base | e), blk + 2 * e);
    }
}

// Where the bit-reversal of a table at `stride` puts the indices 4j + i,
// i = 0 to 3: at that of 4j plus the reversal of i, which the table gives at
// i (the bits of 4j and of i do not meet).  Read only where the table has
// four entries at the stride, as it has wherever four indices run.
struct Quad {
    int offset[4];
    Quad(const int* table, int stride) {
        for (int i = 0; i < 4; ++i) offset[i] = table[i * stride];
    }
};

// Odd-bin pre-shuffle of the elements l0 to l1 - 1, four at a time from a
// multiple of four.
ORVANE_VECTOR_KERNEL void odd_pre_run(const float* in, float* work, const int* table, int stride, int l0, int l1, int q,
                                const float* ct, const float* st, const float* ec, const float* es) {
    int l = l0;
    for (; l < l1 && (l & 3) != 0; ++l) odd_pre_step(in, work, table, stride, l, q, ct, st);
    if (l + 4 <= l1) {
        const Quad quad(table, stride);
        for (; l + 4 <= l1; l += 4) {
            float v[8];
            odd_pre_four(v, in, q, l, ec, es);
            float* at = work + 2 * table[l * stride];
            for (int i = 0; i < 4; ++i) put(at + 2 * quad.offset[i], v + 2 * i);
        }
    }
    for (; l < l1; ++l) odd_pre_step(in, work, table, stride, l, q, ct, st);
}

// Inverse pre-shuffle of the bin pairs k0 to k1 - 1 (k0 >= 1), four at a
// time from a multiple of four.  The mirrors h - k - i of such four are
// h - k and three of the four from h - k - 4.
ORVANE_VECTOR_KERNEL void pre_shuffle_run(const float* in, float* out, const int* table, int stride, int k0, int k1, int h,
                                    const float* ct, const float* st) {
    int k = k0;
    for (; k < k1 && (k & 3) != 0; ++k) pre_shuffle_pair(in, out, table, stride, k, h, ct, st);
    if (k + 4 <= k1) {
        const Quad quad(table, stride);
        for (; k + 4 <= k1; k += 4) {
            float at_k[8], at_mirror[8];
            pre_shuffle_four(in, h, k, ct, st, at_k, at_mirror);
            float* at = out + 2 * table[k * stride];
            float* below = out + 2 * table[(h - k - 4) * stride];
            for (int i = 0; i < 4; ++i) put(at + 2 * quad.offset[i], at_k + 2 * i);
            put(out + 2 * table[(h - k) * stride], at_mirror);
            for (int i = 1; i < 4; ++i) put(below + 2 * quad.offset[4 - i], at_mirror + 2 * i);
        }
    }
    for (; k < k1; ++k) pre_shuffle_pair(in, out, table, stride, k, h, ct, st);
}

// ---------------------------------------------------------------------------
// The budget

// Steps of `cost` that the owner's counter still allows, rounded up: a
// positive remainder smaller than one step still buys a whole step.
// `base` is the step's cost at a level near the processor (see the costs).
FASTFIR_INLINE int64_t allowance(const fft_task* t, int base) {
    const int64_t cost = fastfir_step_cost(base, t->size);
    const int64_t left = t->owner->work_limit - t->owner->work_used;
    return fastfir_steps_allowed(left, cost);
}

FASTFIR_INLINE void charge(fft_task* t, int base, int64_t steps) {
    t->owner->work_used += fastfir_step_cost(base, t->size) * steps;
}

// A pass over `total` steps, resumed at `pos`; run(p0, p1) does the steps p0
// to p1 - 1.
// With a `grain` above 1, an end beyond position `from` is rounded up to a
// whole number of grains: the pass may run past the counter's ceiling by
// less than a grain.
FASTFIR_INLINE int64_t pass_end(const fft_task* t, int cost, int total, int grain, int64_t from) {
    int64_t end = std::min<int64_t>(total, int64_t(t->pos) + allowance(t, cost));
    if (grain > 1 && end > from && end > t->pos) end = std::min<int64_t>(total, (end + grain - 1) / grain * grain);
    return end;
}

template <class Run>
int budgeted_steps(fft_task* t, int cost, int total, Run run, int grain = 1, int64_t from = 0) {
    const int64_t end = pass_end(t, cost, total, grain, from);
    if (end > t->pos) {
        run(t->pos, end);
        charge(t, cost, end - t->pos);
    }
    if (end >= total) return 1;
    if (end > t->pos) t->pos = int(end);
    return 0;
}

// A shuffle of bin 0, the pairs 1 to q - 1, then the middle bin.  Bin 0 is
// done on entry at position 0 whatever the allowance; the middle bin is free.
// pairs(p0, p1) does the pair steps p0 to p1 - 1.
template <class First, class Pairs, class Middle>
int budgeted_shuffle(fft_task* t, int cost, int q, First first, Pairs pairs, Middle middle, int grain = 1,
                     int64_t from = 0) {
    const int64_t end = pass_end(t, cost, q, grain, from);
    if (t->pos == 0) {
        first();
        charge(t, cost, 1);
        t->pos = 1;
    }
    const int64_t k = std::max<int64_t>(t->pos, end);
    if (k > t->pos) {
        pairs(t->pos, k);
        charge(t, cost, k - t->pos);
    }
    if (k >= q) {
        middle();
        return 1;
    }
    t->pos = int(k);
    return 0;
}

// A complex FFT of n points on data in bit-reversed order, in the order the
// steps are written, resumed at span, group and butterfly index; each stage
// takes a fresh allowance.  Group j of the stage of span s takes the twiddle
// of index j (n / 2s) stride.  Serves any tables and any size.
template <bool Inverse>
int budgeted_cfft_in_order(float* data, const float* ct, const float* st, int stride, int n, fft_task* t) {
    while (t->span < n) {
        const int span = t->span;
        const int cost = FASTFIR_COSTS.butterfly;
        const int step = 2 * span;
        const int tw_step = (n / step) * stride;
        int64_t allow = std::clamp<int64_t>(allowance(t, cost), 0, n);
        int64_t done = 0;
        int group = t->group, i = t->pos;
        for (; group < span; ++group, i = group) {
            const float c = ct[group * tw_step], w = st[group * tw_step];
            for (; i < n && allow > 0; i += step, --allow, ++done) butterfly<Inverse>(data, i, span, c, w);
            if (i < n) {
                charge(t, cost, done);
                t->group = group;
                t->pos = i;
                return 0;
            }
        }
        charge(t, cost, done);
        t->group = 0;
        t->pos = 0;
        t->span = step;
    }
    return 1;
}

// The same transform in blocks, then columns (see the top of the file);
// n >= 16.  Resume point: the stage's span, the block (or group of columns)
// in `group`, the butterfly (or row pair) of the stage in `pos`.  Butterflies
// go four at a time in blocks and a row pair of a group of columns (at most
// kWidest) at a time in columns: a pass may run past the counter's ceiling
// by less than that many steps.

template <bool Inverse>
int budgeted_cfft_blocked(float* data, int n, fft_task* t) {
    const int C = std::min(n, kBlock);
    // The allowance is taken once: within the pass every step costs the
    // same, so after k steps the counter allows exactly k fewer (and none
    // once it is spent), and the steps are charged together on the way out.
    int64_t allow = allowance(t, FASTFIR_COSTS.butterfly);
    int64_t done = 0;
    auto leave = [&](int result) {
        charge(t, FASTFIR_COSTS.butterfly, done);
        return result;
    };
    while (t->span < C) {
        if (allow <= 0) return leave(0);
        float* block = data + 2 * int64_t(t->group) * C;
        int span = t->span, pos = t->pos;
        const int64_t k = (Inverse ? block_stages_inverse : block_stages_forward)(block, C, &span, &pos, allow);
        allow -= k;
        done += k;
        if (span < C) {
            t->span = span;
            t->pos = pos;
            return leave(0);
        }
        t->pos = 0;
        if (t->group + 1 < n / C) {
            t->span = 1;
            ++t->group;
        } else {
            t->span = C;
            t->group = 0;
        }
    }
    // The later stages, group of columns by group of columns: a group's rows
    // are gathered into the task's room, worked on as far as the budget goes,
    // and kept there until the group is done.  A group is as wide as the room
    // allows for the rows there are, within kColumns to kWidest.
    const int rows = n / C;
    const int width = std::clamp(FFT_GATHER_FLOATS / 2 / rows, kColumns, kWidest);
    float* const gathered = t->gathered;
    while (t->span < n) {
        if (allow <= 0) return leave(0);
        const int64_t first = 2 * int64_t(t->group) * width;
        if (t->held != t->group + 1) {
            gather_columns(gathered, data + first, rows, width, C, t->group + 1 < C / width);
            t->held = t->group + 1;
        }
        while (t->span < n) {
            const int s = t->span, a = ilog2(s / C);
            if (allow <= 0) break;
            const int total = rows / 2;
            const int k0 = t->pos;
            if (k0 == 0 && 4 * s <= n && allow >= 2 * int64_t(total) * width) {
                // Both stages whole within the allowance: together.
                (Inverse ? column_stage_pair_inverse : column_stage_pair_forward)(
                    gathered, width, total, a, twiddles_of_stage(s), twiddles_of_stage(2 * s),
                    t->group * (width / kColumns));
                allow -= 2 * int64_t(total) * width;
                done += 2 * int64_t(total) * width;
                t->span = 4 * s;
                continue;
            }
            const int k1 = int(std::min<int64_t>(total, k0 + (allow + width - 1) / width));
            (Inverse ? column_stage_inverse : column_stage_forward)(gathered, width, total, a, k0, k1,
                                                                    twiddles_of_stage(s),
                                                                    t->group * (width / kColumns));
            allow -= int64_t(k1 - k0) * width;
            done += int64_t(k1 - k0) * width;
            if (k1 < total) {
                t->pos = k1;
                break;
            }
            t->pos = 0;
            t->span = 2 * s;
        }
        if (t->span < n) return leave(0);
        scatter_columns(data + first, gathered, rows, width, C);
        t->held = 0;
        if (t->group + 1 < C / width) {
            t->span = C;
            ++t->group;
        }
    }
    return leave(1);
}

// Whether a complex FFT of n points with these tables and stride can take the
// blocked path: the tables are those of its size's entry, the stage twiddles
// reach its last stage (an entry of size e builds them up to the span e/4,
// for its complex FFTs at strides 2 and 4), and the task has a room for the
// later stages if there are any.
bool blocked_path(const float* ct, int stride, int n, const fft_task* t) {
    if (n < 16 || stride < 1 || (n > kBlock && !t->gathered)) return false;
    const int k = ilog2(n) + ilog2(stride);
    return k < FFT_TABLE_COUNT && (1 << k) == n * stride && the_fft_lookups[k].cos_table == ct &&
           stage_twiddles[ilog2(n / 2)];
}

template <bool Inverse>
int budgeted_cfft(float* data, const float* ct, const float* st, int stride, int n, fft_task* t) {
    return blocked_path(ct, stride, n, t) ? budgeted_cfft_blocked<Inverse>(data, n, t)
                                          : budgeted_cfft_in_order<Inverse>(data, ct, st, stride, n, t);
}

// A task whose counter never runs out, for the one-shot transforms.
struct Unbudgeted {
    fastfir_data counter{};
    fft_task task{};
    explicit Unbudgeted(float* room) {
        counter.work_limit = INT64_MAX / 2;
        task.owner = &counter;
        task.span = 1;
        task.gathered = room;
    }
};

// ---------------------------------------------------------------------------
// One-shot transforms

void cfft_bitreversal_over_inplc_fastfir(float* data, const int* table, int stride, int n) {
    for (int i = 0; i < n; ++i) {
        const int j = table[i * stride];
        if (i < j) {
            std::swap(data[2 * i], data[2 * j]);
            std::swap(data[2 * i + 1], data[2 * j + 1]);
        }
    }
}

void cfft_inplc_over_coef_fastfir_notask(float* data, const float* cos_table, const float* sin_table, int stride,
                                         int n, float* room) {
    Unbudgeted u(room);
    budgeted_cfft<false>(data, cos_table, sin_table, stride, n, &u.task);
}

void rfft_shuffle_after_fft_inplc_fastfir_notask(float* data, const float* cos_table, const float* sin_table,
                                                 int h) {
    const int q = h / 2;
    post_shuffle_bin0(data);
    post_shuffle_pairs(data, h, 1, q, cos_table, sin_table);
    post_shuffle_middle(data, q);
}

// ---------------------------------------------------------------------------
// Budgeted passes

int cfft_bitreversal_over_outplc_fastfir(const float* in, float* out, const int* table, int stride, int n,
                                         fft_task* task) {
    const Tiles tl(table, stride, ilog2(n), false);
    return budgeted_steps(task, FASTFIR_COSTS.copy, n, [&](int64_t p0, int64_t p1) {
        tiled_pass(
            tl, false, p0, p1, [&](int64_t m) { copy_tile(in, out, tl, m); },
            [&](int64_t base, int c0, int c1) {
                for (int c = c0; c < c1; ++c) put(out + 2 * table[(base + c) * stride], in + 2 * (base + c));
            });
    });
}

int cfft_inplc_over_coef_fastfir(float* data, const float* cos_table, const float* sin_table, int stride, int n,
                                 fft_task* task) {
    return budgeted_cfft<false>(data, cos_table, sin_table, stride, n, task);
}

int cifft_inplc_over_coef_fastfir(float* data, const float* cos_table, const float* sin_table, int stride, int n,
                                  fft_task* task) {
    return budgeted_cfft<true>(data, cos_table, sin_table, stride, n, task);
}

int rfft_shuffle_after_fft_inplc_fastfir(float* data, const float* cos_table, const float* sin_table, int h,
                                         fft_task* task) {
    const int q = h / 2;
    return budgeted_shuffle(
        task, FASTFIR_COSTS.post, q, [&] { post_shuffle_bin0(data); },
        [&](int64_t k0, int64_t k1) { post_shuffle_pairs(data, h, int(k0), int(k1), cos_table, sin_table); },
        [&] { post_shuffle_middle(data, q); });
}

// `halves` is the split tables of the entry of 4q points (see fft_lookup).
int rffto_shuffle_before_fft_outplc_bitreversal_fastfir(const float* in, float* work, const int* table,
                                                        const float* cos_table, const float* sin_table,
                                                        const float* halves, int stride, int q, fft_task* task) {
    const Tiles tl(table, stride, ilog2(q), false);
    const float* ec = halves;
    const float* es = halves + 2 * int64_t(q);
    if (task->tiles && tl.whole) {
        // Whole rows of tiles, the tile under way kept in the task's room.
        return budgeted_steps(
            task, FASTFIR_COSTS.odd_pre, q,
            [&](int64_t p0, int64_t p1) {
                for (int64_t p = p0; p < p1;) {
                    const int64_t m = p >> (2 * kTileBits);
                    const int64_t e = std::min(p1, (m + 1) << (2 * kTileBits));
                    const int r0 = int(p >> kTileBits) & (kTile - 1);
                    const int r1 = (int((e - 1) >> kTileBits) & (kTile - 1)) + 1;
                    odd_pre_tile_rows(in, work, q, tl, m, r0, r1, task->tiles, ec, es);
                    p = e;
                }
            },
            kTile, 0);
    }
    return budgeted_steps(task, FASTFIR_COSTS.odd_pre, q, [&](int64_t p0, int64_t p1) {
        tiled_pass(
            tl, false, p0, p1,
            [&](int64_t m) {
                float buf[kTile * 2 * kTile];
                odd_pre_tile_rows(in, work, q, tl, m, 0, kTile, buf, ec, es);
            },
            [&](int64_t base, int c0, int c1) {
                odd_pre_run(in, work, table, stride, int(base + c0), int(base + c1), q, cos_table, sin_table, ec, es);
            });
    });
}

int rffto_shuffle_after_fft_outplc_fastfir(const float* work, float* out, const float* s1, const float* s2,
                                           const float* cos_table, const float* sin_table, const float* halves, int q,
                                           fft_task* task) {
    const float* oc = halves + 4 * int64_t(q);
    const float* os = halves + 6 * int64_t(q);
    return budgeted_steps(task, FASTFIR_COSTS.odd_post, q / 2, [&](int64_t j0, int64_t j1) {
        odd_post_steps(work, out, s1, s2, q, int(j0), int(j1), cos_table, sin_table, oc, os);
    });
}

// The pair steps walk the bins in paired tiles (position 0, bin 0, comes first).
int rfft_shuffle_before_ifft_outplc_bitreversal_fastfir(const float* in, float* out, const int* table,
                                                        const float* cos_table, const float* sin_table, int stride,
                                                        int h, fft_task* task) {
    const int q = h / 2;
    const Tiles tl(table, stride, ilog2(q), true);
    auto row = [&](int64_t base, int c0, int c1) {
        pre_shuffle_run(in, out, table, stride, int(base + c0), int(base + c1), h, cos_table, sin_table);
    };
    constexpr int64_t unit = 2 * kTile * kTile;
    if (task->tiles && tl.whole) {
        // By whole rows, the pair of tiles under way kept in the task's
        // room; bin 0 at its position 0 (at a pair's cost), the middle bin
        // at the end.
        const int done = budgeted_steps(
            task, FASTFIR_COSTS.inverse_pre, q,
            [&](int64_t p0, int64_t p1) {
                for (int64_t p = p0; p < p1;) {
                    const int64_t mp = p / unit;
                    const int64_t e = std::min(p1, (mp + 1) * unit);
                    const int r0 = int(p % unit) / kTile;
                    const int r1 = int((e - 1) % unit) / kTile + 1;
                    pre_shuffle_tile_rows(in, out, h, tl, mp, r0, r1, task->tiles, cos_table, sin_table);
                    p = e;
                }
            },
            kTile, 0);
        if (done) pre_shuffle_middle(in, out, table, stride, q);
        return done;
    }
    return budgeted_shuffle(
        task, FASTFIR_COSTS.inverse_pre, q, [&] { pre_shuffle_bin0(in, out, table); },
        [&](int64_t p0, int64_t p1) {
            tiled_pass(
                tl, true, p0, p1,
                [&](int64_t mp) {
                    float buf[2 * kTile * 4 * kTile];
                    pre_shuffle_tile_rows(in, out, h, tl, mp, 0, 2 * kTile, buf, cos_table, sin_table);
                },
                row);
        },
        [&] { pre_shuffle_middle(in, out, table, stride, q); });
}

// ---------------------------------------------------------------------------
// The resumable transforms: the passes in order from `fft_step`; a pass that
// runs out of budget records itself there, a completed one leads on to the
// next in the same call.  A call with the task's state at 5 starts over.

template <class First, class Butterflies, class Last>
int run_passes(fft_task* t, First first, Butterflies butterflies, Last last) {
    if (t->state == 5) {
        t->pos = 0;
        t->fft_step = 0;
    }
    int step = t->fft_step;
    if (step == 0) {
        if (!first()) {
            t->fft_step = 0;
            return 0;
        }
        t->span = 1;
        t->group = 0;
        t->pos = 0;
        t->held = 0;
        step = 1;
    }
    if (step == 1) {
        if (!butterflies()) {
            t->fft_step = 1;
            return 0;
        }
        t->pos = 0;
    }
    if (!last()) {
        t->fft_step = 2;
        return 0;
    }
    return 1;
}

}  // namespace

void fastfir_rfft_inplc_notask(float* data, int n, float* room) {
    const fft_lookup& e = the_fft_lookups[ilog2(n)];
    cfft_bitreversal_over_inplc_fastfir(data, e.bitrev_table, 2, n / 2);
    cfft_inplc_over_coef_fastfir_notask(data, e.cos_table, e.sin_table, 2, n / 2, room);
    rfft_shuffle_after_fft_inplc_fastfir_notask(data, e.cos_table, e.sin_table, n / 2);
}

int fastfir_rfft(const float* in, float* out, int n, fft_task* task) {
    const fft_lookup& e = the_fft_lookups[ilog2(n)];
    return run_passes(
        task, [&] { return cfft_bitreversal_over_outplc_fastfir(in, out, e.bitrev_table, 2, n / 2, task); },
        [&] { return cfft_inplc_over_coef_fastfir(out, e.cos_table, e.sin_table, 2, n / 2, task); },
        [&] { return rfft_shuffle_after_fft_inplc_fastfir(out, e.cos_table, e.sin_table, n / 2, task); });
}

int fastfir_rffto(const float* in, float* out, float* work, const float* s1, const float* s2, int n,
                  fft_task* task) {
    const fft_lookup& e = the_fft_lookups[ilog2(n)];
    const int q = n / 4;
    return run_passes(
        task,
        [&] {
            return rffto_shuffle_before_fft_outplc_bitreversal_fastfir(in, work, e.bitrev_table, e.cos_table,
                                                                       e.sin_table, e.halves, 4, q, task);
        },
        [&] { return cfft_inplc_over_coef_fastfir(work, e.cos_table, e.sin_table, 4, q, task); },
        [&] {
            return rffto_shuffle_after_fft_outplc_fastfir(work, out, s1, s2, e.cos_table, e.sin_table, e.halves, q,
                                                          task);
        });
}

// Two passes only: the pre-shuffle writes in bit-reversed order.
int fastfir_rifft(const float* in, float* out, int n, fft_task* task) {
    const fft_lookup& e = the_fft_lookups[ilog2(n)];
    return run_passes(
        task,
        [&] {
            return rfft_shuffle_before_ifft_outplc_bitreversal_fastfir(in, out, e.bitrev_table, e.cos_table,
                                                                       e.sin_table, 2, n / 2, task);
        },
        [&] { return cifft_inplc_over_coef_fastfir(out, e.cos_table, e.sin_table, 2, n / 2, task); },
        [] { return 1; });
}
