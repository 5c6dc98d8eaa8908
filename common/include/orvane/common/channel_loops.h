// The channel loops of the signal classes: each runs over the samples of one
// channel, and a perform routine calls one per channel it writes, so that
// every loop runs over contiguous samples in vector instructions.
//
// The vectors come through restrict pointers: no vector a loop writes may
// overlap one it reads, which holds in every perform routine since the host
// never gives an outlet the memory of an inlet.  Every sample's arithmetic is
// the one written here, in single precision unless said otherwise and summed
// left to right, so the results are the same bits on any processor and
// whichever instructions run them.
#pragma once

#include "orvane/host.h"

// out = in * g
void apply_gain(const t_sample* in, float g, t_sample* out, int n);
// out = in * g + add
void apply_gain_add(const t_sample* in, float g, const t_sample* add, t_sample* out, int n);
// out[i] = in[i] * g[i]
void apply_gains(const t_sample* in, const float* g, t_sample* out, int n);
// out[i] = in[i] * g[i] + add[i]
void apply_gains_add(const t_sample* in, const float* g, const t_sample* add, t_sample* out, int n);

// A source weighted twice, out = g * (w * in) + add: the product w * in is
// rounded to single precision before g scales it.
void apply_gain_twice_add(const t_sample* in, float w, float g, const t_sample* add, t_sample* out, int n);
// The same with a pair of gains per sample: out[i] = g[i] * (w[i] * in[i]) + add[i].
void apply_gains_twice_add(const t_sample* in, const float* w, const float* g, const t_sample* add, t_sample* out,
                           int n);

// out = float(double(in) * g): the product in double precision, rounded once.
void apply_gain_wide(const t_sample* in, double g, t_sample* out, int n);

// out = a + b
void add_signals(const t_sample* a, const t_sample* b, t_sample* out, int n);

// The sum of k channels (3 to 5) under k gains, left to right:
// out = ((in[0] * g[0] + in[1] * g[1]) + in[2] * g[2]) + ...
void weighted_sum(const t_sample* const* in, const float* g, int k, t_sample* out, int n);
// The same added to a bus: out = add + weighted sum.
void weighted_sum_add(const t_sample* const* in, const float* g, int k, const t_sample* add, t_sample* out, int n);
// The same with a gain per sample: channel j's gains are g[j][0 .. n-1].
void weighted_sums(const t_sample* const* in, const float* const* g, int k, t_sample* out, int n);

// Before a sample loop that reads and writes several channels at once: tells
// the vectoriser what the host guarantees, that no vector the loop writes
// overlaps one it reads, so that it needs no overlap check at run time.
#if defined(__clang__)
#define INDEPENDENT_SAMPLES _Pragma("clang loop vectorize(assume_safety)")
#else
#define INDEPENDENT_SAMPLES _Pragma("GCC ivdep")
#endif
