// The records of the partitioned convolver `fastfir~`: the binding of a
// response to a host sample buffer, the per-level work record of the
// partitioned convolution, and the convolver's data record; the build, the
// teardown and the perform routine that work on them.
//
// The partition scheme: with block b, level u has partitions of S = b 2^u
// samples, two of them (A from sample b (2^(u+1) - 2), B from b (3 2^u - 2)),
// one after the other without gap.  A response of 2^k samples uses the levels
// 0 to k - log2 b - 2 and thereby its first 2^k - 2b samples.  Each level
// transforms windows of 2S input samples, every S samples, and spreads the
// work of a window over the S/vs vectors up to its next window, within a
// fixed work budget per vector.
#pragma once

#include <cstdint>

#include "orvane/host.h"

// One response's source: a channel (from 1) of a named host sample buffer.
struct buffer_binding {
    t_symbol* buffer_name;   // null while unbound
    long buffer_channel;
};

struct fastfir_data;

// The work of one level.  States: 0 idle, 1 armed (a window is due), 2
// forward transform, 3 multiply, 4 inverse transform, 5 a transform starts
// (or one has just ended).
struct fft_task {
    int32_t state;
    int32_t fft_step;       // pass of the transform under way
    int32_t resp_index;     // index into `responses` of the response being worked on
    int32_t resp_count;
    int32_t* responses;     // the response numbers that use this level, increasing
    int32_t level;
    int32_t start;          // ring position of the next window
    int32_t size;           // S
    int32_t mask;           // S - 1
    int32_t mask2;          // 2S - 1
    float scale;            // 0.5 / S, the inverse transform's normalisation
    float* older;           // spectra of the level's windows (see the perform routine)
    float* newer;
    float** below_older;    // the addresses of the level below's `older` and `newer`
    float** below_newer;
    float* fresh;           // the spectrum the forward transform writes
    float* work;            // odd-bin work area, then the product of the multiply
    float** current;        // per response number: the result the output reads
    float** next;           // per response number: the result the inverse transform writes
    fastfir_data* owner;    // holds the work counter
    int32_t span;           // resume point of a transform
    int32_t group;
    int32_t pos;            // also the multiply's next bin
    // Room for the group of columns that a large complex FFT works on in its
    // later stages (FFT_GATHER_FLOATS floats), kept between calls; a level
    // whose complex FFTs are all small has none.  `held` is 1 + the group it
    // holds for the transform under way, 0 for none.
    float* gathered;
    int32_t held;
    // Room for the tile (or pair of tiles) under way of a pass that writes
    // at bit-reversed positions (FFT_TILE_FLOATS floats), kept between calls;
    // without one such a pass takes a tile that the budget cuts row by row.
    float* tiles;
};

struct fastfir_data {
    int32_t ready;              // a complete build is in place
    int32_t block_size;         // b; 0: the vector size at the next dsp
    int32_t vector_size;        // vs; 0 before the first dsp
    int64_t work_used;          // cost units spent, less the budgets granted
    int64_t work_limit;         // the ceiling the budgeted steps compare with
    int64_t work_budget;        // units granted per vector
    fft_task* levels;
    int32_t level_count;
    int32_t response_count;     // N
    int32_t* level_counts;      // per response, its levels; 0 when unbound
    buffer_binding* bindings;   // per response
    float** samples;            // per response, its resized copy
    int32_t* sizes;             // per response, its size after resizing; 0 when unbound
    int32_t max_size;           // M
    float*** spectra_a;         // [response][level]
    float*** spectra_b;
    int32_t resize_mode;        // 0 truncate, 1 zero-pad, 2 each by its own
    int32_t* resize_modes;      // per response: 0 truncate, 1 zero-pad
    int32_t normalize_mode;     // 0 each, 1 all together, 2 none, 3 each by its flag
    int32_t* normalize_flags;   // per response: 0 normalise, 1 leave
    float* ring;                // 2M floats: every input sample at p and p + M
    int32_t ring_mask;
    int32_t write_pos;
    // Scaling by powers of two where a value would otherwise pass the float
    // range; the arithmetic is linear and such a scaling exact, and at
    // ordinary levels every shift is 0.
    int32_t* response_shifts;   // per response: its partitions are transformed at 2^-shift, which its products make up
    int32_t input_shift;        // k: the input enters the ring at 2^-k and the outputs leave at 2^k
    float input_gain;           // 2^-k
    float output_gain;          // 2^k
    double input_limit;         // the largest input magnitude that k keeps in range
    double safe_input;          // the same at k = 0
    int32_t unfinished_level;   // a level found busy at its boundary, for the next teardown to report; -1: none
};

// The largest response after resizing: twice the largest transform the FFT
// tables hold.
constexpr int32_t FASTFIR_MAX_SIZE = int32_t(1) << 20;

// Builds the convolution from the settings and bindings: 1 when complete or
// when no response is bound (then nothing is built and `ready` stays 0); 0
// when it failed (with a console line) or can't be made yet (no block or
// vector size).
int fastfir_init_data(fastfir_data* d);
// Releases every part of a build, complete or not; settings and bindings stay.
int fastfir_delete_data_nofir(fastfir_data* d);
// The cost units of one vector's share of all the work of the levels.
int64_t fastfir_work_budget(int32_t block_size, int32_t vector_size, int32_t level_count,
                            const int32_t* level_counts, int32_t response_count);
// w: the data record, the input vector, then the N output vectors.
t_int* fastfir_perform(t_int* w);
