// Scalar helpers: absolute value, whole-turn wrap, straight-line scaling, dB
// and clipping, plus the saturating float-to-integer conversion that every
// reader of a number from a message goes through.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// Truncates toward zero into a 32-bit integer.  NaN gives 0 and values beyond
// the integer range give its nearest end, where a plain cast is undefined.
inline int32_t saturate_int32(double v) {
    if (v != v) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

// |x| by clearing the sign bit: a NaN stays a NaN, -0 becomes +0.
float val_abs(float x);

// a brought into [0, m) by adding m while a < 0, then subtracting m while
// a >= m, in single precision: the result those steps give for any input that
// needs up to 65536 turns.  Beyond that the steps are cut short by an exact
// remainder, still in [0, m).  A NaN a or m comes back as the steps leave it;
// an infinite a, or m <= 0, has no such result and gives NaN.
float modulo(float a, float m);

// The straight line through (in_lo, out_lo) and (in_hi, out_hi) at x, not
// clamped, in single precision.
float fonction_SCALE(float x, float in_lo, float in_hi, float out_lo, float out_hi);

// The same line in integers: out_hi + ((x - in_hi) * (out_hi - out_lo)) /
// (in_hi - in_lo), the product formed before the division, which truncates
// toward zero.  Computed wide enough never to overflow; the result is held to
// the 32-bit range.  With in_lo == in_hi the line has no slope and out_hi is
// returned.
int32_t fonction_SCALE_int(int32_t x, int32_t in_lo, int32_t in_hi, int32_t out_lo, int32_t out_hi);

// 10 log10(x) for x > 0 (double precision, returned as float); -999999 for
// x <= 0 and NaN.
float db(float x);

// x clipped to [lo, hi]: hi when x > hi, lo when x < lo or NaN.
float split(float x, float lo, float hi);
