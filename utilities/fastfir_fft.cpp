// The FFT module of `fastfir~`: tables, one-shot transforms for the set-up
// and budgeted, resumable transforms for the perform routine.  Every step's
// arithmetic is written once and used by both forms, so a transform cut into
// slices gives the very numbers of one run to the end.
#include "fastfir_fft.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

fft_lookup the_fft_lookups[FFT_TABLE_COUNT];

// ---------------------------------------------------------------------------
// Tables and integer utilities

int fastfir_is_power_of_2(int n) { return n > 0 && (n & (n - 1)) == 0 ? 1 : 0; }

int ilog2(int n) {
    int r = -1;
    while (n > 0) {
        n >>= 1;
        ++r;
    }
    return r;
}

int fastfir_is_fft_size(int n) { return fastfir_is_power_of_2(n) && n >= 16 && n <= (1 << 20) ? 1 : 0; }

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

int fastfir_fft_declaresize(int n) {
    if (!fastfir_is_power_of_2(n)) return 0;
    const int k = ilog2(n);
    if (k >= FFT_TABLE_COUNT) return 0;
    fft_lookup& e = the_fft_lookups[k];
    if (e.cos_table) return 1;
    float* c = static_cast<float*>(std::malloc(sizeof(float) * size_t(n)));
    float* s = static_cast<float*>(std::malloc(sizeof(float) * size_t(n)));
    int* r = cfft_make_bitreversed_table_fastfir(n);
    if (!c || !s || !r) {
        std::free(c);
        std::free(s);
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
    e.sin_table = s;
    e.bitrev_table = r;
    e.cos_table = c;   // last: a set cos_table marks a complete entry
    return 1;
}

// ---------------------------------------------------------------------------
// The steps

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
inline void pre_shuffle_pair(const float* in, float* out, const int* table, int stride, int k, int h,
                             const float* ct, const float* st) {
    const float* z = in + 2 * k;
    const float* y = in + 2 * (h - k);
    const float c = ct[k], w = st[k];
    const float E = z[0] + y[0];
    const float F = z[1] - y[1];
    const float G = z[0] - y[0];
    const float H = z[1] + y[1];
    const float T1 = G * w + H * c;
    const float T2 = G * c - H * w;
    float* a = out + 2 * table[k * stride];
    float* b = out + 2 * table[(h - k) * stride];
    a[0] = E - T1;
    a[1] = F + T2;
    b[0] = E + T1;
    b[1] = T2 - F;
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
// The budget

// Steps of `cost` that the owner's counter still allows, rounded up: a
// positive remainder smaller than one step still buys a whole step.
int64_t allowance(const fft_task* t, int cost) {
    const double left = double(t->owner->work_limit - t->owner->work_used);
    return int64_t(std::ceil(left / double(cost)));
}

void charge(fft_task* t, int cost, int64_t steps) { t->owner->work_used += int64_t(cost) * steps; }

// A pass over `total` steps, resumed at `pos`.
template <class Step>
int budgeted_steps(fft_task* t, int cost, int total, Step step) {
    const int64_t end = std::min<int64_t>(total, int64_t(t->pos) + allowance(t, cost));
    for (int64_t i = t->pos; i < end; ++i) step(int(i));
    if (end > t->pos) charge(t, cost, end - t->pos);
    if (end >= total) return 1;
    if (end > t->pos) t->pos = int(end);
    return 0;
}

// A shuffle of bin 0, the pairs 1 to q - 1, then the middle bin.  Bin 0 is
// done on entry at position 0 whatever the allowance; the middle bin is free.
template <class First, class Pair, class Middle>
int budgeted_shuffle(fft_task* t, int cost, int q, First first, Pair pair, Middle middle) {
    const int64_t end = std::min<int64_t>(q, int64_t(t->pos) + allowance(t, cost));
    if (t->pos == 0) {
        first();
        charge(t, cost, 1);
        t->pos = 1;
    }
    int64_t k = t->pos;
    for (; k < end; ++k) pair(int(k));
    if (k > t->pos) charge(t, cost, k - t->pos);
    if (k >= q) {
        middle();
        return 1;
    }
    t->pos = int(k);
    return 0;
}

// A complex FFT of n points on data in bit-reversed order, resumed at span,
// group and butterfly index; each stage takes a fresh allowance.  Group j of
// the stage of span s takes the twiddle of index j (n / 2s) stride.
template <bool Inverse>
int budgeted_cfft(float* data, const float* ct, const float* st, int stride, int n, fft_task* t) {
    while (t->span < n) {
        const int span = t->span;
        const int cost = span == 1 ? 20 : span == 2 ? 30 : 40;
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

template <bool Inverse>
void cfft_all(float* data, const float* ct, const float* st, int stride, int n) {
    for (int span = 1; span < n; span *= 2) {
        const int tw_step = (n / (2 * span)) * stride;
        for (int j = 0; j < span; ++j) {
            const float c = ct[j * tw_step], w = st[j * tw_step];
            for (int i = j; i < n; i += 2 * span) butterfly<Inverse>(data, i, span, c, w);
        }
    }
}

}  // namespace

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
                                         int n) {
    cfft_all<false>(data, cos_table, sin_table, stride, n);
}

void rfft_shuffle_after_fft_inplc_fastfir_notask(float* data, const float* cos_table, const float* sin_table,
                                                 int h) {
    const int q = h / 2;
    post_shuffle_bin0(data);
    for (int k = 1; k < q; ++k) post_shuffle_pair(data, k, h, cos_table, sin_table);
    post_shuffle_middle(data, q);
}

void fastfir_rfft_inplc_notask(float* data, int n) {
    const fft_lookup& e = the_fft_lookups[ilog2(n)];
    cfft_bitreversal_over_inplc_fastfir(data, e.bitrev_table, 2, n / 2);
    cfft_inplc_over_coef_fastfir_notask(data, e.cos_table, e.sin_table, 2, n / 2);
    rfft_shuffle_after_fft_inplc_fastfir_notask(data, e.cos_table, e.sin_table, n / 2);
}

// ---------------------------------------------------------------------------
// Budgeted passes

int cfft_bitreversal_over_outplc_fastfir(const float* in, float* out, const int* table, int stride, int n,
                                         fft_task* task) {
    return budgeted_steps(task, 40, n, [&](int i) {
        const int j = table[i * stride];
        out[2 * j] = in[2 * i];
        out[2 * j + 1] = in[2 * i + 1];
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
        task, 40, q, [&] { post_shuffle_bin0(data); },
        [&](int k) { post_shuffle_pair(data, k, h, cos_table, sin_table); },
        [&] { post_shuffle_middle(data, q); });
}

int rffto_shuffle_before_fft_outplc_bitreversal_fastfir(const float* in, float* work, const int* table,
                                                        const float* cos_table, const float* sin_table, int stride,
                                                        int q, fft_task* task) {
    return budgeted_steps(task, 90, q,
                          [&](int l) { odd_pre_step(in, work, table, stride, l, q, cos_table, sin_table); });
}

int rffto_shuffle_after_fft_outplc_fastfir(const float* work, float* out, const float* s1, const float* s2,
                                           const float* cos_table, const float* sin_table, int q,
                                           fft_task* task) {
    return budgeted_steps(task, 90, q / 2,
                          [&](int j) { odd_post_step(work, out, s1, s2, j, q, cos_table, sin_table); });
}

int rfft_shuffle_before_ifft_outplc_bitreversal_fastfir(const float* in, float* out, const int* table,
                                                        const float* cos_table, const float* sin_table, int stride,
                                                        int h, fft_task* task) {
    const int q = h / 2;
    return budgeted_shuffle(
        task, 110, q, [&] { pre_shuffle_bin0(in, out, table); },
        [&](int k) { pre_shuffle_pair(in, out, table, stride, k, h, cos_table, sin_table); },
        [&] { pre_shuffle_middle(in, out, table, stride, q); });
}

// ---------------------------------------------------------------------------
// The resumable transforms: the passes in order from `fft_step`; a pass that
// runs out of budget records itself there, a completed one leads on to the
// next in the same call.  A call with the task's state at 5 starts over.

namespace {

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
                                                                       e.sin_table, 4, q, task);
        },
        [&] { return cfft_inplc_over_coef_fastfir(work, e.cos_table, e.sin_table, 4, q, task); },
        [&] { return rffto_shuffle_after_fft_outplc_fastfir(work, out, s1, s2, e.cos_table, e.sin_table, q, task); });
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
