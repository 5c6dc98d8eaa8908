// The block delay memory of the room-effect objects.
//
// One float array per delayed signal, cut into blocks of one signal vector.
// Blocks 1 .. nblk form the circle of P = nblk x n samples; block 0 mirrors the
// last block, so that every read of one vector and every write of one vector
// touch n consecutive samples and the sample loop never tests for a wrap.  The
// pointers are moved back only between vectors (the vector advance).
//
// All the memories of one object share one geometry and one write block
// counter: they are written in the same vector and advance together.  Each
// reader keeps its own pointer and block counter.
//
// Between two vectors:
//   - the write block counter w lies in 1 .. nblk; every write position is
//     start + w x n;
//   - every reader's block counter b lies in 0 .. nblk - 1 and equals
//     (pointer - start) / n;
//   - block 0 holds what block nblk held when the writer last left it.
//
// A reader d samples behind the writer returns, at each sample, what was
// written d samples earlier.  Owners that read before they write within a
// sample step may use 1 <= d <= P; owners that write first 1 <= d <= P - 1
// (at P they would meet the writer and return the sample just written).
// Every delay from 1 sample to the maximum delay in samples satisfies both;
// `reader_delay` holds a delay to the range of its owner's order, and to
// nothing narrower, so that no reader ever leaves its memory.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "orvane/common/scalars.h"
#include "orvane/host.h"

// A delay in ms as samples, the one conversion of every room-effect object:
// the rate as a float times the delay in single precision, widened, times
// 0.001, truncated toward zero.
inline int32_t ms_to_samples(int32_t sr, float ms) {
    return saturate_int32(double(float(sr) * ms) * 0.001);
}

// One signal vector in ms: n x 1000 / sr in double, stored as float.
inline float one_vector_ms(int32_t n, int32_t sr) {
    return float(double(n) * 1000.0 / double(sr));
}

// The sizes of an object's memories, kept in the object.
struct block_sizes {
    float max_delay;      // ms, at least one vector when the object was made
    int32_t max_samples;  // int(sr x max delay x 0.001), at least 1
    int32_t line_size;    // L = n x (K + 2) floats, K = max samples / n
    int32_t sr;           // host rate, truncated, when the memories were sized
    int32_t n;            // vector size when the memories were sized
    int32_t nblk;         // K + 1
    int32_t period() const { return nblk * n; }   // P, always above max_samples
};

// Sizes the memories for a maximum delay at a rate and vector size.  False
// when the memory would not fit the int fields (a maximum delay too large for
// the rate) or the rate or vector size is unusable; `s` is then untouched.
inline bool compute_block_sizes(block_sizes& s, int32_t sr, int32_t n, float max_delay) {
    if (sr < 1 || n < 1) return false;
    const double samples = double(float(sr) * max_delay) * 0.001;
    if (!(samples < 2147483647.0)) return false;   // NaN and +inf too
    int64_t m = samples > 0 ? int64_t(samples) : 0;
    // A maximum delay that rounds to nothing still holds a one-sample delay,
    // so that every reader has a valid place.
    if (m < 1) m = 1;
    const int64_t k = m / n;
    const int64_t size = int64_t(n) * (k + 2);
    if (size > std::numeric_limits<int32_t>::max()) return false;
    s.max_delay = max_delay;
    s.max_samples = int32_t(m);
    s.line_size = int32_t(size);
    s.sr = sr;
    s.n = n;
    s.nblk = int32_t(k + 1);
    return true;
}

// The order of one sample step: the reverberator lines read before they
// write, the tap-reading objects write first.
enum class step_order { read_first, write_first };

// The longest delay a reader of an owner with that order can run: P, or P - 1.
inline int32_t longest_delay(const block_sizes& s, step_order o) {
    const int32_t p = s.period();
    return o == step_order::read_first || p < 2 ? p : p - 1;
}

// A delay in ms as the samples a reader is placed at: the conversion above,
// held to 1 .. the longest delay of the memory, whatever delay a message
// brings.  Delays between the maximum delay and the circular length of the
// memory run as they are.
inline int32_t reader_delay(const block_sizes& s, float ms, step_order o) {
    int32_t d = ms_to_samples(s.sr, ms);
    const int32_t last = longest_delay(s, o);
    if (d < 1) d = 1;
    if (d > last) d = last;
    return d;
}

// ---------------------------------------------------------------------------
// Owned arrays

// Replaces `count` arrays by new zero-filled ones of `size` floats each, all or
// nothing: when any allocation fails the new arrays are released, the old ones
// stay as they were (with the sizes the object still holds) and the result is
// false.  Freshly allocated memory is all zero.  `zalloc` is calloc; tests pass
// one that fails.
inline bool replace_arrays(float** arrays, int count, int32_t size,
                           void* (*zalloc)(size_t, size_t) = std::calloc) {
    constexpr int most = 64;
    if (count < 0 || count > most || size < 1) return false;
    float* fresh[most];
    for (int k = 0; k < count; ++k) {
        fresh[k] = static_cast<float*>(zalloc(size_t(size), sizeof(float)));
        if (!fresh[k]) {
            for (int j = 0; j < k; ++j) std::free(fresh[j]);
            return false;
        }
    }
    for (int k = 0; k < count; ++k) {
        std::free(arrays[k]);
        arrays[k] = fresh[k];
    }
    return true;
}

inline void free_arrays(float** arrays, int count) {
    for (int k = 0; k < count; ++k) {
        std::free(arrays[k]);
        arrays[k] = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Readers, reset and advance

struct block_reader {
    float* ptr;      // next sample this reader takes
    int32_t block;   // block that holds ptr, from 0
};

// Places a reader d samples (1 .. P) behind the writer of its memory; the
// pointer and the block counter change together.  Used by the line reset and
// by a delay change between two vectors; nothing is crossfaded.
inline void place_reader(block_reader& r, float* mem, int32_t write_block, const block_sizes& s,
                         int32_t d) {
    int64_t off = int64_t(write_block) * s.n - d;
    if (off < 0) off += s.period();
    r.ptr = mem + off;
    r.block = int32_t(off / s.n);
}

// Zeroes what the writer has touched since the memory was last all zero.
// Every line reset puts the writer at block nblk, so after v vectors the
// written blocks are nblk, 0 (its mirror) and 1 .. v - 1; after nblk vectors,
// all of them.  A long memory that was hardly written is cleared in
// proportion to what was written, and fresh memory is not touched at all.
inline void clear_written(float* mem, const block_sizes& s, int32_t written) {
    if (written <= 0) return;
    if (written >= s.nblk) {
        std::memset(mem, 0, size_t(s.line_size) * sizeof(float));
        return;
    }
    std::memset(mem, 0, size_t(written) * size_t(s.n) * sizeof(float));
    std::memset(mem + size_t(s.nblk) * size_t(s.n), 0, size_t(s.n) * sizeof(float));
}

// Counts one more written vector; the count saturates at nblk, past which the
// whole memory needs clearing anyway.
inline void count_written(int32_t& written, const block_sizes& s) {
    if (written < s.nblk) ++written;
}

// The line reset for objects with one reader per memory: every memory
// silent, the writer at the first sample of block nblk, reader k at delay k
// (ms, held to the valid range of the owner's order).
inline void reset_lines(float* const* mem, block_reader* readers, const float* delays_ms,
                        int count, const block_sizes& s, step_order o, int32_t& write_block, int32_t& written) {
    for (int k = 0; k < count; ++k) clear_written(mem[k], s, written);
    written = 0;
    write_block = s.nblk;
    for (int k = 0; k < count; ++k)
        place_reader(readers[k], mem[k], write_block, s, reader_delay(s, delays_ms[k], o));
}

// Where the writer of a memory starts the coming vector.
inline float* write_start(float* mem, int32_t write_block, const block_sizes& s) {
    return mem + size_t(write_block) * size_t(s.n);
}

// Vector advance of the writer, after the sample loop wrote n samples into
// each of `count` memories: past block nblk the block just written is mirrored
// into block 0 and the writer restarts at block 1.
inline void advance_writer(float* const* mem, int count, int32_t& write_block, const block_sizes& s) {
    if (++write_block > s.nblk) {
        const size_t last = size_t(s.nblk) * size_t(s.n);
        for (int k = 0; k < count; ++k) std::memcpy(mem[k], mem[k] + last, size_t(s.n) * sizeof(float));
        write_block = 1;
    }
}

// Vector advance of a reader whose pointer the sample loop already moved on
// by n samples: at block nblk it continues in the mirror, block 0.
inline void advance_reader(block_reader& r, const block_sizes& s) {
    if (++r.block == s.nblk) {
        r.block = 0;
        r.ptr -= s.period();
    }
}

// The maximum delay, in ms, from the creation arguments: a float atom first,
// at least one vector.  No argument, or one shorter than a vector (0 and
// negative values too), gives one vector without a line.  Any other first
// atom gives one vector and the complaint "<name>: argument non valide"; so
// does a float that is not finite or too long for the rate to be held in
// memory.  Atoms after the first are ignored.
inline float max_delay_argument(long argc, const t_atom* argv, int32_t sr, int32_t n, const char* name) {
    const float one_vector = one_vector_ms(n, sr);
    if (argc < 1) return one_vector;
    if (argv[0].a_type != A_FLOAT || !std::isfinite(argv[0].a_w.w_float)) {
        error("%s: argument non valide", name);
        return one_vector;
    }
    const float v = argv[0].a_w.w_float;
    if (double(float(sr) * v) * 0.001 < double(n)) return one_vector;
    block_sizes probe{};
    if (!compute_block_sizes(probe, sr, n, v)) {
        error("%s: argument non valide", name);
        return one_vector;
    }
    return v;
}
