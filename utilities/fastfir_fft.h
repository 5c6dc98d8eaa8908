// The FFT module of `fastfir~`: process-wide tables and the transforms of
// real signals through half- and quarter-size complex FFTs.
//
// Layouts.  A complex array interleaves real and imaginary parts.  A real
// signal of n samples is read as n/2 complex values.  A packed real spectrum
// of n points holds bin k (1 <= k < n/2) as a complex value at 2k, and in bin
// 0 the two real terms X[0] (real part) and X[n/2] (imaginary part).  No
// transform is scaled.
//
// Tables.  Entry log2 n serves the real transforms of n points and the
// complex FFTs of n/2 and n/4 points inside them, read with a stride of 2 or
// 4: index t d of the size-n tables gives the angle 2 pi t / (n/d).  An entry
// is built once, when its size is first declared, shared by every convolver
// of the plug-in and never freed or changed afterwards.
//
// Threads.  Entries are declared by a convolver's build, which runs in a
// message handler or the dsp routine, and the host never runs two of those,
// or one of those and a perform routine, at the same time: nothing is locked.
// A perform routine reads only the entries its own build declared, complete
// before that build ended.
//
// Budgeted transforms.  `fastfir_rfft`, `fastfir_rffto` and `fastfir_rifft`
// do as many steps as the owner's work counter allows, record where they
// stopped in the task and return 0; called again with the same arguments
// they go on from there, and return 1 when the result is complete.  A
// transform cut into slices gives exactly the numbers of one run to the end.
// A call made with the task's state at 5 starts the transform over.  A task
// without a `gathered` room takes the steps of a complex FFT above
// FFT_GATHER_FROM points in their plain order, and one without a `tiles`
// room finishes a tile that a slice cuts position by position: the same
// numbers, more slowly.
#pragma once

#include "fastfir.h"

struct fft_lookup {
    float* cos_table;   // cos(k 2 pi / n), single precision
    float* sin_table;
    int* bitrev_table;  // k with its log2 n low bits reversed
    // The same tables split for the odd-bin method's passes, which read
    // every other entry: n/2 floats each of cos at 2k, sin at 2k, cos at
    // 2k + 1 and sin at 2k + 1, one after the other.
    float* halves;
};

// The cost units of the budget, all in one table: one step of each budgeted
// pass and one bin of the perform routine's spectral product, as measured
// relative to a butterfly's 40 units, so that a vector's share of the budget
// takes about the same time whatever mix of steps it buys.  They hold for
// the levels whose buffers stay near the processor, partitions up to
// 2^near_log2 samples; above, where a level's data comes from farther away,
// every step of the level costs a quarter more per doubling of the partition,
// up to twice the cost from 2^far_log2 on (fastfir_cost_quarters).  The step
// costs are multiples of 4, so that a quarter of one is whole.
struct fastfir_cost_table {
    int copy;          // bit-reversal copy: one complex value
    int butterfly;     // complex FFT: one butterfly, any stage
    int post;          // real FFT post-shuffle: bin 0 or one bin pair
    int odd_pre;       // odd-bin pre-shuffle: one work value
    int odd_post;      // odd-bin post-shuffle: one index and its mirror
    int inverse_pre;   // inverse pre-shuffle: bin 0 or one bin pair
    int product;       // spectral product: one bin
    int near_log2;
    int far_log2;
};
constexpr fastfir_cost_table FASTFIR_COSTS = {
    .copy = 40,
    .butterfly = 40,
    .post = 60,
    .odd_pre = 260,
    .odd_post = 220,
    .inverse_pre = 348,
    .product = 88,
    .near_log2 = 13,
    .far_log2 = 17,
};

// floor(log2 n), -1 for 0; n >= 0.
inline int ilog2(int n) { return n > 0 ? 31 - __builtin_clz(unsigned(n)) : -1; }

// The cost of a step, in quarters of the costs above, at a level of
// partitions of `partition` samples: 4 up to 2^near_log2, one more per
// doubling beyond, 8 from 2^far_log2 on.  A task of size 0 (no level) counts 4.
inline int fastfir_cost_quarters(int partition) {
    const int near = FASTFIR_COSTS.near_log2, far = FASTFIR_COSTS.far_log2;
    const int above = ilog2(partition) - near;
    return 4 + (above < 0 ? 0 : above > far - near ? far - near : above);
}
// A step's cost at a task's level.
inline int64_t fastfir_step_cost(int base, int partition) {
    return int64_t(base) * fastfir_cost_quarters(partition) / 4;
}

// The steps of `cost` (> 0) that `left` units allow, rounded up: a positive
// remainder smaller than one step still buys a whole step; none or fewer
// (left / cost, rounded towards 0) when nothing is left.  Below 2^52 units
// the quotient is taken in double precision, which is quicker than in
// integers and exact there: a quotient that is not whole lies at least
// 1/cost from the nearest whole number, far more than its rounding error.
inline int64_t fastfir_steps_allowed(int64_t left, int64_t cost) {
    if (left > 0 && left < (int64_t(1) << 52)) {
        const double steps = double(left) / double(cost);
        const int64_t whole = int64_t(steps);
        return double(whole) < steps ? whole + 1 : whole;
    }
    return left > 0 ? (left + cost - 1) / cost : left / cost;
}

// Sizes 2^0 to 2^19.
constexpr int FFT_TABLE_COUNT = 20;

// The size of a room for a large complex FFT's groups of columns, in floats:
// the complex FFTs of more than FFT_GATHER_FROM points work on their later
// stages there (its largest is 2^18 points).
constexpr int FFT_GATHER_FROM = 1024;
constexpr int FFT_GATHER_FLOATS = 2 * 16 * ((1 << (FFT_TABLE_COUNT - 2)) / FFT_GATHER_FROM);
extern fft_lookup the_fft_lookups[FFT_TABLE_COUNT];

// The size of a room for the tiles of the passes that write at bit-reversed
// positions, in floats: two blocks of 16 rows of 32 complex values.
constexpr int FFT_TILE_FLOATS = 2 * 16 * 64;

// Builds entry log2 n unless it exists: 1 for a power of two up to 2^19,
// 0 (nothing built) for any other size or when memory runs out.
int fastfir_fft_declaresize(int n);
int fastfir_is_power_of_2(int n);
// 1 for a power of two from 16 to 2^20.
int fastfir_is_fft_size(int n);

// Real FFT of n samples in place, into a packed real spectrum, run to the
// end (no budget); size n declared.  `room` holds FFT_GATHER_FLOATS floats,
// or is null: the transform then keeps to the plain order of its steps, which
// gives the same numbers more slowly when n is above 2 FFT_GATHER_FROM.
void fastfir_rfft_inplc_notask(float* data, int n, float* room);

// The resumable transforms (size n declared).
// Packed real spectrum of `in` (n samples) into `out`.
int fastfir_rfft(const float* in, float* out, int n, fft_task* task);
// The same through the odd-bin method: `s1` and `s2` are the packed spectra
// (n/2 points) of the two halves of `in`, in either order; `work` holds n/4
// complex values.
int fastfir_rffto(const float* in, float* out, float* work, const float* s1, const float* s2, int n,
                  fft_task* task);
// n times the signal whose packed spectrum is `in`, into `out`.
int fastfir_rifft(const float* in, float* out, int n, fft_task* task);
