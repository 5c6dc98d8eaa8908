// The convolution data of `fastfir~`: the build from the settings and the
// bound buffers, its teardown, the work budget and the perform routine.
//
// Everything is allocated and every response is transformed here, on the
// main thread; the perform routine only stores input, transforms input
// windows a budgeted slice at a time, multiplies, and sums results.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "fastfir_fft.h"
#include "fastfir_simd.h"

namespace {

// Zero-filled, with every page written once: the pages of a build are
// mapped here, on the main thread, rather than faulted in by the perform
// routine the first time a level writes them.
template <class T>
T* zeros(int64_t count) {
    if (count <= 0 || uint64_t(count) > SIZE_MAX / sizeof(T)) return nullptr;
    const size_t bytes = size_t(count) * sizeof(T);
    T* p = static_cast<T*>(std::calloc(size_t(count), sizeof(T)));
    if (p) {
        volatile char* page = reinterpret_cast<volatile char*>(p);
        for (size_t i = 0; i < bytes; i += 4096) page[i] = 0;
    }
    return p;
}

template <class T>
void release(T*& p) {
    std::free(p);
    p = nullptr;
}

// The buffer a binding names, when its name holds a buffer~ that has the
// channel.  Its samples are read at this build only.
const t_buffer* resolve(const buffer_binding& b) {
    if (!b.buffer_name) return nullptr;
    const auto* buf = reinterpret_cast<const t_buffer*>(symbol_slot_object(b.buffer_name, "buffer~"));
    if (!buf || b.buffer_channel < 1 || b.buffer_channel > buf->b_nchans) return nullptr;
    if (buf->b_frames < 0 || (buf->b_frames > 0 && !buf->b_samples)) return nullptr;
    return buf;
}

int fail_memory() {
    post("fastfir~: error: out of memory\n");
    return 0;
}

// Resizes and copies response c (its size stays 0 when it is unbound): 1 when
// done, 0 on a refusal.
int copy_response(fastfir_data* d, int32_t c) {
    const t_buffer* buf = resolve(d->bindings[c]);
    if (!buf) return 1;
    const int64_t b = d->block_size;
    const int64_t f = buf->b_frames;
    const int64_t t = f + 2 * b;
    int64_t s = t;
    // The largest transform is half the largest response, and the tables end
    // at 2^19 points.  Beyond twice that, either mode gives too much.
    if (t <= 2 * int64_t(FASTFIR_MAX_SIZE) && !fastfir_is_power_of_2(int(t))) {
        const int32_t mode = d->resize_mode == 0 || d->resize_mode == 1 ? d->resize_mode : d->resize_modes[c];
        s = int64_t(1) << (mode == 0 ? ilog2(int(t)) : ilog2(int(t)) + 1);
    }
    if (s > FASTFIR_MAX_SIZE) {
        post("fastfir~: error: size of float vector should be at most %d\n", FASTFIR_MAX_SIZE);
        return 0;
    }
    float* copy = zeros<float>(s);
    if (!copy) return fail_memory();
    const int64_t n = f < s ? f : s;
    const int64_t channel = d->bindings[c].buffer_channel - 1;
    for (int64_t i = 0; i < n; ++i) copy[i] = buf->b_samples[channel + i * buf->b_nchans];
    d->samples[c] = copy;
    d->sizes[c] = int32_t(s);
    if (s < 4 * b) {
        post("fastfir~: error: size of float vector should be at least twice the size of a block\n");
        return 0;
    }
    return 1;
}

// The energy of response c's copy: the sum of its squares in single
// precision, sample by sample (0 when it is unbound).
float energy_of(const fastfir_data* d, int32_t c) {
    float e = 0.f;
    for (int32_t i = 0; i < d->sizes[c]; ++i) e += d->samples[c][i] * d->samples[c][i];
    return e;
}

// The same in double precision, where the single-precision sum overflows
// (samples beyond about 1e19): there the norm is still finite.
double wide_energy_of(const fastfir_data* d, int32_t c) {
    double e = 0;
    for (int32_t i = 0; i < d->sizes[c]; ++i) e += double(d->samples[c][i]) * double(d->samples[c][i]);
    return e;
}

// Scales the copies to unit energy, each by its own or all by one norm.  A
// response (or a set of responses) without energy has no norm and is left as
// it is.  An energy that overflows single precision is taken again in double
// precision, and its responses are divided in double precision.
void normalise(fastfir_data* d) {
    const int32_t N = d->response_count;
    float total = 0.f;
    double wide_total = 0;
    if (d->normalize_mode == 1) {
        for (int32_t c = 0; c < N; ++c) total += energy_of(d, c);
        if (std::isinf(total))
            for (int32_t c = 0; c < N; ++c) wide_total += wide_energy_of(d, c);
    }
    for (int32_t c = 0; c < N; ++c) {
        if (d->sizes[c] == 0) continue;
        const bool own = d->normalize_mode == 0 || (d->normalize_mode == 3 && d->normalize_flags[c] == 0);
        if (!own && d->normalize_mode != 1) continue;
        float* x = d->samples[c];
        const float e = own ? energy_of(d, c) : total;
        if (!std::isinf(e)) {
            const float norm = std::sqrt(e);
            if (!(norm > 0.f)) continue;
            for (int32_t i = 0; i < d->sizes[c]; ++i) x[i] /= norm;
            continue;
        }
        const double norm = std::sqrt(own ? wide_energy_of(d, c) : wide_total);
        for (int32_t i = 0; i < d->sizes[c]; ++i) x[i] = float(double(x[i]) / norm);
    }
}

// The spectrum of `count` samples from `from` times `gain` (a power of two),
// padded with as many zeros, transformed with the help of the level's room.
float* partition_spectrum(const float* from, int32_t count, float gain, float* room) {
    float* spectrum = zeros<float>(2 * int64_t(count));
    if (!spectrum) return nullptr;
    for (int32_t i = 0; i < count; ++i) spectrum[i] = from[i] * gain;
    fastfir_rfft_inplc_notask(spectrum, 2 * count, room);
    return spectrum;
}

// The range the arithmetic keeps to.  With its samples within X, a window of
// 2S samples has a spectrum of at most 2S X in magnitude, and the transform's
// values stay below 8S X.  With the partition spectra within P in |A| + |B|,
// bin by bin, the products stay below 2S X P, the scaled product below X P
// and the inverse transform's values below 8S X P.  So a level keeps every
// value in range while 16 S X max(P, 1) is within the largest float.
constexpr double kRangeFactor = 16.0;

// The smallest shift r (0 for any but samples near the largest float) that
// keeps the transforms of a response's partitions, at 2^-r, in range: its
// largest partition has `top` samples.
int32_t response_shift(const float* x, int32_t n, int32_t top) {
    double peak = 0;
    for (int32_t i = 0; i < n; ++i) peak = std::max(peak, std::fabs(double(x[i])));
    int32_t r = 0;
    while (kRangeFactor / 2 * top * peak > std::ldexp(double(FLT_MAX), r)) ++r;
    return r;
}

// The largest |A| + |B| over the bins of a level's two partition spectra
// (bin 0 holds the real DC and Nyquist terms), in double precision.
double spectrum_peak(const float* A, const float* B, int32_t S) {
    double p = std::max(std::fabs(double(A[0])) + std::fabs(double(B[0])),
                        std::fabs(double(A[1])) + std::fabs(double(B[1])));
    for (int32_t j = 1; j < S; ++j)
        p = std::max(p, std::hypot(double(A[2 * j]), double(A[2 * j + 1])) +
                            std::hypot(double(B[2 * j]), double(B[2 * j + 1])));
    return p;
}

// Levels, partition spectra and buffers, once the copies are made and M is known.
int build_levels(fastfir_data* d) {
    const int32_t N = d->response_count, b = d->block_size, M = d->max_size;
    const int32_t L = ilog2(M / b) - 1;
    d->level_count = L;
    d->levels = zeros<fft_task>(L);
    if (!d->levels) return fail_memory();
    for (int32_t u = 0; u < L; ++u) {
        fft_task& t = d->levels[u];
        const int32_t S = b << u;
        t.level = u;
        t.size = S;
        t.mask = S - 1;
        t.mask2 = 2 * S - 1;
        t.scale = float(0.5 / double(S));
        t.start = M - 3 * S;
        t.owner = d;
        t.span = 1;
        t.below_older = u > 0 ? &d->levels[u - 1].older : nullptr;
        t.below_newer = u > 0 ? &d->levels[u - 1].newer : nullptr;
        t.responses = zeros<int32_t>(N);
        t.current = zeros<float*>(N);
        t.next = zeros<float*>(N);
        if (N > 0 && (!t.responses || !t.current || !t.next)) return fail_memory();
        // The level's complex FFTs have up to S points: above FFT_GATHER_FROM
        // they work in a room, the level's own, also for its partitions here.
        if (S > FFT_GATHER_FROM) {
            t.gathered = zeros<float>(FFT_GATHER_FLOATS);
            if (!t.gathered) return fail_memory();
        }
        t.tiles = zeros<float>(FFT_TILE_FLOATS);
        if (!t.tiles) return fail_memory();
    }
    d->safe_input = double(FLT_MAX) / kRangeFactor / b;
    for (int32_t c = 0; c < N; ++c) {
        if (d->sizes[c] == 0) continue;
        const int32_t n = ilog2(d->sizes[c] / b) - 1;
        d->level_counts[c] = n;
        d->spectra_a[c] = zeros<float*>(n);
        d->spectra_b[c] = zeros<float*>(n);
        if (!d->spectra_a[c] || !d->spectra_b[c]) return fail_memory();
        const int32_t r = response_shift(d->samples[c], d->sizes[c], b << (n - 1));
        d->response_shifts[c] = r;
        for (int32_t u = 0; u < n; ++u) {
            fft_task& t = d->levels[u];
            const int32_t S = t.size;
            t.responses[t.resp_count++] = c;
            float*& A = d->spectra_a[c][u];
            float*& B = d->spectra_b[c][u];
            A = partition_spectrum(d->samples[c] + int64_t(b) * ((2 << u) - 2), S, std::ldexp(1.f, -r), t.gathered);
            B = partition_spectrum(d->samples[c] + int64_t(b) * (3 * (1 << u) - 2), S, std::ldexp(1.f, -r), t.gathered);
            if (!A || !B) return fail_memory();
            const double P = std::ldexp(spectrum_peak(A, B, S), r);
            d->safe_input = std::min(d->safe_input, double(FLT_MAX) / kRangeFactor / S / std::max(P, 1.0));
        }
    }
    for (int32_t u = 0; u < L; ++u) {
        fft_task& t = d->levels[u];
        const int64_t n = 2 * int64_t(t.size);
        t.older = zeros<float>(n);
        t.newer = zeros<float>(n);
        t.fresh = zeros<float>(n);
        t.work = zeros<float>(n);
        if (!t.older || !t.newer || !t.fresh || !t.work) return fail_memory();
        for (int32_t k = 0; k < t.resp_count; ++k) {
            const int32_t c = t.responses[k];
            t.current[c] = zeros<float>(n);
            t.next[c] = zeros<float>(n);
            if (!t.current[c] || !t.next[c]) return fail_memory();
        }
    }
    return 1;
}

// The input scaling 2^-k; its largest k leaves 2^-k a normal float.
constexpr int32_t kMaxInputShift = 126;

// The least input scaling from k on under which inputs up to `peak` keep
// every value in range.
int32_t least_input_shift(const fastfir_data* d, double peak, int32_t k) {
    while (k < kMaxInputShift && std::ldexp(d->safe_input, k) < peak) ++k;
    return k;
}

void set_input_shift(fastfir_data* d, int32_t k) {
    d->input_shift = k;
    d->input_gain = std::ldexp(1.f, -k);
    d->output_gain = std::ldexp(1.f, k);
    d->input_limit = k < kMaxInputShift ? std::ldexp(d->safe_input, k) : HUGE_VAL;
}

}  // namespace

int64_t fastfir_work_budget(int32_t block_size, int32_t vector_size, int32_t level_count,
                            const int32_t* level_counts, int32_t response_count) {
    // The work of one window of each level at the step costs of the FFT
    // module and the spectral product (in the level's quarters), shared out
    // over the S/vs vectors of the level's period.  The steps come in counts
    // of S/4 or multiples of it, at costs that are multiples of 4: with
    // vs >= 4 every share is whole, and the charges of a whole period add up
    // to the budget exactly.
    const int64_t b = block_size, vs = vector_size;
    int64_t B = 0;
    for (int32_t u = 0; u < level_count; ++u) {
        const int64_t S = b << u, lg = ilog2(int(S));
        int64_t window;
        if (u == 0) {
            // Real FFT of 2b points: copy, complex FFT of b points, post-shuffle.
            window = S * FASTFIR_COSTS.copy + S / 2 * lg * FASTFIR_COSTS.butterfly + S / 2 * FASTFIR_COSTS.post;
        } else {
            // Odd-bin transform of 2S points: complex FFT of S/2 points.
            window = S / 2 * FASTFIR_COSTS.odd_pre + S / 4 * (lg - 1) * FASTFIR_COSTS.butterfly +
                     S / 4 * FASTFIR_COSTS.odd_post;
        }
        int64_t responses = 0;
        for (int32_t c = 0; c < response_count; ++c) responses += level_counts[c] > u;
        // Per response: the product of S bins, then the inverse transform of
        // 2S points (pre-shuffle, complex FFT of S points).
        window += responses * (S * FASTFIR_COSTS.product + S / 2 * FASTFIR_COSTS.inverse_pre +
                               S / 2 * lg * FASTFIR_COSTS.butterfly);
        B += window * fastfir_cost_quarters(int(S)) / 4 / (S / vs);
    }
    return B;
}

int fastfir_init_data(fastfir_data* d) {
    d->ready = 0;
    const int32_t b = d->block_size, vs = d->vector_size, N = d->response_count;
    if (b == 0 || vs == 0) return 0;
    if (!fastfir_is_power_of_2(b)) {
        post("fastfir~: error: block size is %d, which is not a power of 2!\n", b);
        return 0;
    }
    if (vs < 0 || b % vs != 0) {
        post("fastfir~: error: block size should be a multiple of vector size\n");
        return 0;
    }
    d->max_size = 0;
    d->samples = zeros<float*>(N);
    d->sizes = zeros<int32_t>(N);
    d->level_counts = zeros<int32_t>(N);
    d->spectra_a = zeros<float**>(N);
    d->spectra_b = zeros<float**>(N);
    d->response_shifts = zeros<int32_t>(N);
    if (N > 0 && (!d->samples || !d->sizes || !d->level_counts || !d->spectra_a || !d->spectra_b ||
                  !d->response_shifts))
        return fail_memory();
    for (int32_t c = 0; c < N; ++c) {
        if (!copy_response(d, c)) return 0;
        if (d->sizes[c] > d->max_size) d->max_size = d->sizes[c];
    }
    const int32_t M = d->max_size;
    if (M == 0) return 1;
    // The budget's shifts are exact only from 16 samples a vector on; below,
    // the levels could fall behind their boundaries.
    if (vs < 16) {
        post("fastfir~: error: vector size should be at least 16\n");
        return 0;
    }
    if (d->normalize_mode != 2) normalise(d);
    for (int32_t n = M / 2; n > b; n /= 2)
        if (!fastfir_fft_declaresize(n)) return fail_memory();
    if (!build_levels(d)) return 0;
    const int64_t B = fastfir_work_budget(b, vs, d->level_count, d->level_counts, N);
    d->work_budget = d->work_used = d->work_limit = B;
    d->ring = zeros<float>(2 * int64_t(M));
    if (!d->ring) return fail_memory();
    d->ring_mask = M - 1;
    d->write_pos = M - 2 * vs;
    // Inputs within [-1, 1] need no scaling, unless a response is so loud
    // that the products would leave the range even so.
    set_input_shift(d, least_input_shift(d, 1.0, 0));
    d->ready = 1;
    return 1;
}

int fastfir_delete_data_nofir(fastfir_data* d) {
    d->ready = 0;
    if (d->unfinished_level >= 0) {
        error("Task %d is not finished, as it should be.\nYou have just found a bug!\n", d->unfinished_level);
        d->unfinished_level = -1;
    }
    const int32_t N = d->response_count;
    for (int32_t u = 0; d->levels && u < d->level_count; ++u) {
        fft_task& t = d->levels[u];
        for (int32_t c = 0; c < N; ++c) {
            if (t.current) release(t.current[c]);
            if (t.next) release(t.next[c]);
        }
        release(t.current);
        release(t.next);
        release(t.older);
        release(t.newer);
        release(t.fresh);
        release(t.work);
        release(t.gathered);
        release(t.tiles);
        release(t.responses);
    }
    release(d->levels);
    d->level_count = 0;
    for (int32_t c = 0; c < N; ++c) {
        const int32_t n = d->level_counts ? d->level_counts[c] : 0;
        for (int32_t u = 0; u < n; ++u) {
            if (d->spectra_a && d->spectra_a[c]) release(d->spectra_a[c][u]);
            if (d->spectra_b && d->spectra_b[c]) release(d->spectra_b[c][u]);
        }
        if (d->spectra_a) release(d->spectra_a[c]);
        if (d->spectra_b) release(d->spectra_b[c]);
        if (d->samples) release(d->samples[c]);
    }
    release(d->spectra_a);
    release(d->spectra_b);
    release(d->samples);
    release(d->sizes);
    release(d->level_counts);
    release(d->response_shifts);
    release(d->ring);
    d->max_size = 0;
    return 1;
}

// ---------------------------------------------------------------------------
// The perform routine

namespace {

// Bins j0 to j1 - 1 (from 1) of W = scale (A F + B V), complex products,
// four bins at a time: lane by lane the scalar expressions
//   re = scale (A.re F.re - A.im F.im + B.re V.re - B.im V.im)
//   im = scale (A.re F.im + A.im F.re + B.re V.im + B.im V.re)
// in this order, the subtractions as additions of the negated products.
ORVANE_VECTOR_KERNEL void spectral_product(float* W, const float* A, const float* B, const float* F, const float* V,
                                     float scale, int32_t j0, int32_t j1) {
    using namespace fastfir_simd;
    const v8 sign = v8{-1.f, 1.f, -1.f, 1.f, -1.f, 1.f, -1.f, 1.f};
    const v8 sc = SPLAT8(scale);
    int32_t j = j0;
    for (; j + 4 <= j1; j += 4) {
        const v8 a = LOAD8(A + 2 * j), b = LOAD8(B + 2 * j), f = LOAD8(F + 2 * j), v = LOAD8(V + 2 * j);
        v8 acc = REAL_TWICE(a) * f + sign * (IMAG_TWICE(a) * SWAP_PAIRS(f));
        acc = acc + REAL_TWICE(b) * v;
        acc = acc + sign * (IMAG_TWICE(b) * SWAP_PAIRS(v));
        STORE8(W + 2 * j, sc * acc);
    }
    for (; j < j1; ++j) {
        const int32_t r = 2 * j, i = 2 * j + 1;
        W[r] = scale * (A[r] * F[r] - A[i] * F[i] + B[r] * V[r] - B[i] * V[i]);
        W[i] = scale * (A[r] * F[i] + A[i] * F[r] + B[r] * V[i] + B[i] * V[r]);
    }
}

// The levels a build can have: partitions from 16 samples to half of
// FASTFIR_MAX_SIZE.
constexpr int32_t kMaxLevels = 20;

// out = the sum of the `count` parts, level by level in order (times `gain`
// when `scaled`), eight samples at a time.
ORVANE_VECTOR_KERNEL void sum_parts(float* out, const float* const* parts, int32_t count, int32_t vs, bool scaled,
                              float gain) {
    using namespace fastfir_simd;
    int32_t i = 0;
    for (; i + 8 <= vs; i += 8) {
        v8 acc = LOAD8(parts[0] + i);
        for (int32_t u = 1; u < count; ++u) acc += LOAD8(parts[u] + i);
        if (scaled) acc *= SPLAT8(gain);
        STORE8(out + i, acc);
    }
    for (; i < vs; ++i) {
        float acc = parts[0][i];
        for (int32_t u = 1; u < count; ++u) acc += parts[u][i];
        out[i] = scaled ? acc * gain : acc;
    }
}

// The spectral product of a level for response c, from bin `pos` on, as far
// as the budget goes: the current window's spectrum by partition A plus the
// previous window's by partition B, scaled for the inverse transform.
void multiply(fastfir_data* d, fft_task* t, int32_t c) {
    const int32_t S = t->size;
    const float* A = d->spectra_a[c][t->level];
    const float* B = d->spectra_b[c][t->level];
    const float* F = t->fresh;
    const float* V = t->newer;
    float* W = t->work;
    const float scale = t->scale * std::ldexp(1.f, d->response_shifts[c]);
    const int64_t cost = fastfir_step_cost(FASTFIR_COSTS.product, S);
    const int64_t avail = d->work_limit - d->work_used;
    const int64_t reach = int64_t(t->pos) + fastfir_steps_allowed(avail, cost);
    const int32_t end = reach < S ? int32_t(reach) : S;
    if (t->pos == 0) {
        // Bin 0 holds the two real terms, DC and Nyquist.
        W[0] = scale * (A[0] * F[0] + B[0] * V[0]);
        W[1] = scale * (A[1] * F[1] + B[1] * V[1]);
        d->work_used += cost;
        t->pos = 1;
    }
    if (end > t->pos) {
        spectral_product(W, A, B, F, V, scale, t->pos, end);
        d->work_used += cost * int64_t(end - t->pos);
        t->pos = end;
    }
}

// The largest finite magnitude among n samples (0 when there is none).
ORVANE_VECTOR_KERNEL float finite_peak(const float* in, int32_t n) {
    using namespace fastfir_simd;
    typedef int32_t i8 __attribute__((vector_size(32)));
    const i8 magnitude = i8{} + 0x7fffffff;
    const v8 largest = SPLAT8(FLT_MAX);
    v8 peak = SPLAT8(0.f);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const v8 a = reinterpret_cast<v8>(reinterpret_cast<i8>(LOAD8(in + i)) & magnitude);
        const i8 keep = (a > peak) & (a <= largest);
        peak = reinterpret_cast<v8>((reinterpret_cast<i8>(a) & keep) | (reinterpret_cast<i8>(peak) & ~keep));
    }
    float result = 0.f;
    for (int l = 0; l < 8; ++l) result = peak[l] > result ? peak[l] : result;
    for (; i < n; ++i) {
        const float a = std::fabs(in[i]);
        result = a > result && a <= FLT_MAX ? a : result;
    }
    return result;
}

// The input vector into the ring at `a` and again at `b`, times `gain` when
// `scaled`.
ORVANE_VECTOR_KERNEL void store_input(float* a, float* b, const float* in, int32_t n, bool scaled, float gain) {
    using namespace fastfir_simd;
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        v8 x = LOAD8(in + i);
        if (scaled) x *= SPLAT8(gain);
        STORE8(a + i, x);
        STORE8(b + i, x);
    }
    for (; i < n; ++i) a[i] = b[i] = scaled ? in[i] * gain : in[i];
}

// Moves a level's work on as far as the budget goes: 1 when it is idle at
// the end, so that the next level may work, 0 when the budget stopped it.
int run_level(fastfir_data* d, fft_task* t, int32_t p) {
    const int32_t S = t->size;
    switch (t->state) {
    case 0:
    case 5:
        return 1;
    case 1:
        t->state = 5;
        [[fallthrough]];
    case 2: {
        const float* window = d->ring + t->start;
        const int done = t->level == 0 ? fastfir_rfft(window, t->fresh, 2 * S, t)
                                       : fastfir_rffto(window, t->fresh, t->work, *t->below_older,
                                                       *t->below_newer, 2 * S, t);
        if (!done) {
            t->state = 2;
            return 0;
        }
        t->state = 5;
        t->resp_index = 0;
        t->pos = 0;
        break;
    }
    default:
        break;   // 3 and 4 resume the response loop
    }
    for (int32_t k = t->resp_index; k < t->resp_count; ++k) {
        const int32_t c = t->responses[k];
        if (t->state != 4) {
            multiply(d, t, c);
            if (t->pos < S) {
                t->resp_index = k;
                t->state = 3;
                return 0;
            }
            t->state = 5;
        }
        if (!fastfir_rifft(t->work, t->next[c], 2 * S, t)) {
            t->state = 4;
            t->resp_index = k;
            return 0;
        }
        t->state = 5;
        t->pos = 0;
    }
    t->state = 0;
    // After an even window the level above reads this window's spectrum as
    // the second half of its own: it goes to `newer`.
    if (((p + d->vector_size) / S) % 2 == 0) std::swap(t->newer, t->fresh);
    return 1;
}

// A level's boundary: its results become current and the next window is armed.
void cross_boundary(fastfir_data* d, fft_task* t, int32_t q) {
    const int32_t S = t->size;
    // The budget keeps every level on time; a level found busy all the same
    // is noted for the console (never written from here) and its window is
    // dropped: the next one starts afresh.
    if (t->state != 0 && d->unfinished_level < 0) d->unfinished_level = t->level;
    if ((q & t->mask2) == 0) {
        float* oldest = t->older;
        t->older = t->newer;
        t->newer = t->fresh;
        t->fresh = oldest;
    }
    for (int32_t k = 0; k < t->resp_count; ++k) {
        const int32_t c = t->responses[k];
        std::swap(t->current[c], t->next[c]);
    }
    t->span = 1;
    t->group = 0;
    t->pos = 0;
    t->state = 1;
    t->start = (t->start + S) & d->ring_mask;
}

// Raises the input scaling to the least k that takes `peak`, and scales
// everything the input has reached so far (the ring, the spectra and work
// areas of every level, its room, the results) to match: all of it is linear
// in the input, so the convolution goes on as if the new k had held from the
// start.  A one-off pass over the whole state, in a vector where the input
// has just passed far beyond ordinary levels.
void raise_input_shift(fastfir_data* d, float peak) {
    const int32_t k = least_input_shift(d, peak, d->input_shift);
    const float factor = std::ldexp(1.f, d->input_shift - k);
    auto scale = [factor](float* x, int64_t n) {
        if (x)
            for (int64_t i = 0; i < n; ++i) x[i] *= factor;
    };
    scale(d->ring, 2 * int64_t(d->max_size));
    for (int32_t u = 0; u < d->level_count; ++u) {
        const fft_task& t = d->levels[u];
        const int64_t n = 2 * int64_t(t.size);
        for (float* x : {t.older, t.newer, t.fresh, t.work}) scale(x, n);
        scale(t.gathered, FFT_GATHER_FLOATS);
        scale(t.tiles, FFT_TILE_FLOATS);
        for (int32_t r = 0; r < t.resp_count; ++r) {
            scale(t.current[t.responses[r]], n);
            scale(t.next[t.responses[r]], n);
        }
    }
    set_input_shift(d, k);
}

}  // namespace

t_int* fastfir_perform(t_int* w) {
    auto* d = reinterpret_cast<fastfir_data*>(w[1]);
    const auto* in = reinterpret_cast<const t_sample*>(w[2]);
    t_sample** out = reinterpret_cast<t_sample**>(w + 3);
    const int32_t N = d->response_count, vs = d->vector_size;
    if (!d->ready) {
        for (int32_t c = 0; c < N; ++c) set_zero(out[c], vs);
        return w + N + 3;
    }
    const int32_t M = d->max_size, p = d->write_pos, q = p + 2 * vs;
    // The largest finite input magnitude of the vector decides whether the
    // scaling must rise; ordinary levels go straight into the ring.
    const float peak = finite_peak(in, vs);
    if (double(peak) > d->input_limit) raise_input_shift(d, peak);
    store_input(d->ring + p, d->ring + p + M, in, vs, d->input_shift != 0, d->input_gain);
    for (int32_t u = 0; u < d->level_count; ++u)
        if (!run_level(d, &d->levels[u], p)) break;
    for (int32_t u = 0; u < d->level_count; ++u)
        if ((q & d->levels[u].mask) == 0) cross_boundary(d, &d->levels[u], q);
    // The second half of each result is the valid part of the overlap-save
    // product; vector by vector the output walks through it.
    for (int32_t c = 0; c < N; ++c) {
        const int32_t levels = d->level_counts[c];
        if (levels == 0) {
            set_zero(out[c], vs);
            continue;
        }
        const float* parts[kMaxLevels];
        for (int32_t u = 0; u < levels; ++u) {
            const fft_task& t = d->levels[u];
            parts[u] = t.current[c] + (q & t.mask) + t.size;
        }
        sum_parts(out[c], parts, levels, vs, d->input_shift != 0, d->output_gain);
    }
    d->work_used -= d->work_budget;
    d->write_pos = (p + vs) & d->ring_mask;
    return w + N + 3;
}
