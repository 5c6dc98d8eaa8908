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
// Budgeted transforms.  `fastfir_rfft`, `fastfir_rffto` and `fastfir_rifft`
// do as many steps as the owner's work counter allows, record where they
// stopped in the task and return 0; called again with the same arguments
// they go on from there, and return 1 when the result is complete.  A
// transform cut into slices gives exactly the numbers of one run to the end.
// A call made with the task's state at 5 starts the transform over.
#pragma once

#include "fastfir.h"

struct fft_lookup {
    float* cos_table;   // cos(k 2 pi / n), single precision
    float* sin_table;
    int* bitrev_table;  // k with its log2 n low bits reversed
};

// The cost units of one step of each budgeted pass, and of one bin of the
// perform routine's spectral product: the steps' measured costs relative to
// a butterfly's 40 units, so that a vector's share of the budget takes about
// the same time whatever mix of steps it buys.  They hold for the levels
// whose buffers stay near the processor; above, where a level's data comes
// from farther away, every step of the level costs a quarter more per
// doubling of the partition (fastfir_cost_quarters).  Multiples of 4.
constexpr int FASTFIR_COST_COPY = 40;          // bit-reversal copy: one complex value
constexpr int FASTFIR_COST_BUTTERFLY = 40;     // complex FFT: one butterfly, any stage
constexpr int FASTFIR_COST_POST = 60;          // real FFT post-shuffle: bin 0 or one bin pair
constexpr int FASTFIR_COST_ODD_PRE = 440;      // odd-bin pre-shuffle: one work value
constexpr int FASTFIR_COST_ODD_POST = 260;     // odd-bin post-shuffle: one index and its mirror
constexpr int FASTFIR_COST_INVERSE_PRE = 580;  // inverse pre-shuffle: bin 0 or one bin pair
constexpr int FASTFIR_COST_PRODUCT = 100;      // spectral product: one bin

// The cost of a step, in quarters of the costs above, at a level of
// partitions of `partition` samples: 4 up to 2^13, one more per doubling
// beyond, 8 from 2^17 on.  A task of size 0 (no level) counts 4.
int fastfir_cost_quarters(int partition);
// A step's cost at a task's level.
inline int64_t fastfir_step_cost(int base, int partition) {
    return int64_t(base) * fastfir_cost_quarters(partition) / 4;
}

// Sizes 2^0 to 2^19.
constexpr int FFT_TABLE_COUNT = 20;

// The size of a task's `gathered` room, in floats: the complex FFTs of more
// than FFT_GATHER_FROM points use it (its largest is 2^18 points).
constexpr int FFT_GATHER_FROM = 1024;
constexpr int FFT_GATHER_FLOATS = 2 * 16 * ((1 << (FFT_TABLE_COUNT - 2)) / FFT_GATHER_FROM);
extern fft_lookup the_fft_lookups[FFT_TABLE_COUNT];

// Builds entry log2 n unless it exists: 1 for a power of two up to 2^19,
// 0 (nothing built) for any other size or when memory runs out.
int fastfir_fft_declaresize(int n);
int* cfft_make_bitreversed_table_fastfir(int n);
int fastfir_is_power_of_2(int n);
// floor(log2 n), -1 for 0; n >= 0.
int ilog2(int n);
// 1 for a power of two from 16 to 2^20.
int fastfir_is_fft_size(int n);

// One-shot transforms (run to the end, no budget).
void cfft_bitreversal_over_inplc_fastfir(float* data, const int* table, int stride, int n);
void cfft_inplc_over_coef_fastfir_notask(float* data, const float* cos_table, const float* sin_table, int stride,
                                         int n);
void rfft_shuffle_after_fft_inplc_fastfir_notask(float* data, const float* cos_table, const float* sin_table, int h);
// Real FFT of n samples in place, into a packed real spectrum; size n declared.
void fastfir_rfft_inplc_notask(float* data, int n);

// Budgeted passes: 1 when the pass is complete, 0 when the budget ran out.
int cfft_bitreversal_over_outplc_fastfir(const float* in, float* out, const int* table, int stride, int n,
                                         fft_task* task);
int cfft_inplc_over_coef_fastfir(float* data, const float* cos_table, const float* sin_table, int stride, int n,
                                 fft_task* task);
int cifft_inplc_over_coef_fastfir(float* data, const float* cos_table, const float* sin_table, int stride, int n,
                                  fft_task* task);
int rfft_shuffle_after_fft_inplc_fastfir(float* data, const float* cos_table, const float* sin_table, int h,
                                         fft_task* task);
int rffto_shuffle_before_fft_outplc_bitreversal_fastfir(const float* in, float* work, const int* table,
                                                        const float* cos_table, const float* sin_table, int stride,
                                                        int q, fft_task* task);
int rffto_shuffle_after_fft_outplc_fastfir(const float* work, float* out, const float* s1, const float* s2,
                                           const float* cos_table, const float* sin_table, int q, fft_task* task);
int rfft_shuffle_before_ifft_outplc_bitreversal_fastfir(const float* in, float* out, const int* table,
                                                        const float* cos_table, const float* sin_table, int stride,
                                                        int h, fft_task* task);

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
