// One direct-form-I second-order section: the filter of the room-effect
// objects' delay lines and mixes, and of the signal utilities' biquad
// cascades and recursive filters.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

// b0 b1 b2 a1 a2; the denominator is 1 + a1 z^-1 + a2 z^-2.
struct biquad_coefs {
    float b0, b1, b2, a1, a2;
};

// A section whose numerator starts with 1 (b0 = 1, not stored): the sections
// of the recursive filters, which put their gain in front of the cascade.
struct biquad_monic_coefs {
    float b1, b2, a1, a2;
};

// Last input, input before it, last output, output before it.
struct biquad_df1 {
    float x1, x2, y1, y2;
};

// Where a section adds the anti-denormal constant 1e-37: nowhere, once after
// the sum, also right after the b0 term, or only right after the b0 term.  A
// silent input then settles the output at 1e-37 / (1 + a1 + a2) (twice that)
// instead of decaying into denormal numbers; with `first` the constant is fed
// in with the input, so it is filtered like it.  Each owner uses the variant
// it always used.
enum class denormal_guard { none, once, twice, first };

// The float nearest to v inside the float range: +-FLT_MAX beyond it.
template <class T>
inline float saturated(T v) {
    if (v > T(FLT_MAX)) return FLT_MAX;
    if (v < -T(FLT_MAX)) return -FLT_MAX;
    return float(v);
}

// 1 when v is an infinity or a NaN, else 0: OR it over a vector and test once
// at the end, off the path of a filter's recursion.
inline uint32_t not_finite_bit(float v) {
    uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return uint32_t((u & 0x7f800000u) == 0x7f800000u);
}

// The same test in two integer operations, to OR over a vector and read at
// its end in the top bit (& 0x80000000): one step added to the exponent
// carries out of it only where the exponent is all ones, an infinity's or
// a NaN's.
inline uint32_t not_finite_carry(float v) {
    uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return (u & 0x7f800000u) + 0x00800000u;
}

// A product or a sum of two finite floats that overflowed: +-FLT_MAX with its
// sign.  (Two finite operands never give a NaN here, and an infinity or a NaN
// that came in with an operand leaves as it is.)
inline float saturated_overflow(float v, float a, float b) {
    return std::isinf(v) && std::isfinite(a) && std::isfinite(b) ? std::copysign(FLT_MAX, v) : v;
}

// A value v formed in single precision from several finite operands, with
// `exact` the same value formed in double, where those operands cannot pass
// the range: where v is not finite (an overflow on the way, or two opposite
// ones met in a NaN) and `exact` is, `exact` saturated to +-FLT_MAX; v as it
// is otherwise.  An operand that is not finite leaves `exact` not finite too,
// and v passes.
inline float saturated_overflow_of(float v, double exact) {
    return std::isfinite(v) || !std::isfinite(exact) ? v : saturated(exact);
}

namespace biquad_detail {

// The sum from its b0 term: every product and sum in single precision in the
// order written; each addition of 1e-37 is done in double and rounded back.
template <denormal_guard G>
inline float run(float b0x, float b1, float b2, float a1, float a2, biquad_df1& s, float x) {
    float y = b0x;
    if constexpr (G == denormal_guard::twice || G == denormal_guard::first) y = float(double(y) + 1e-37);
    y = y + b1 * s.x1;
    y = y + b2 * s.x2;
    y = y - a1 * s.y1;
    y = y - a2 * s.y2;
    if constexpr (G == denormal_guard::once || G == denormal_guard::twice) y = float(double(y) + 1e-37);
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
}

inline float b0_of(const biquad_coefs& c) { return c.b0; }
inline float b0_of(const biquad_monic_coefs&) { return 1.f; }

}  // namespace biquad_detail

// One output sample.
template <denormal_guard G>
inline float biquad_step(const biquad_coefs& c, biquad_df1& s, float x) {
    return biquad_detail::run<G>(c.b0 * x, c.b1, c.b2, c.a1, c.a2, s, x);
}

// The same with b0 = 1: the input itself is the first term (four products).
template <denormal_guard G>
inline float biquad_step(const biquad_monic_coefs& c, biquad_df1& s, float x) {
    return biquad_detail::run<G>(x, c.b1, c.b2, c.a1, c.a2, s, x);
}

inline bool memory_finite(const biquad_df1& s) {
    return std::isfinite(s.x1) && std::isfinite(s.x2) && std::isfinite(s.y1) && std::isfinite(s.y2);
}

// `biquad_step`, bit for bit, wherever its single-precision sum stays finite.
// Where that sum overflows (to an infinity, or to a NaN from opposite
// infinities) although the input and the memory were finite, the output, and
// what the memory keeps of it, is the same sum formed in double, where it
// cannot overflow, saturated to +-FLT_MAX.  An infinity or a NaN that came in
// with the input, or sits in the memory, passes as it is.
template <denormal_guard G, class C>
inline float biquad_step_saturating(const C& c, biquad_df1& s, float x) {
    const biquad_df1 was = s;
    const float y = biquad_step<G>(c, s, x);
    if (std::fabs(y) <= FLT_MAX || !std::isfinite(x) || !memory_finite(was)) return y;
    double v = double(biquad_detail::b0_of(c)) * double(x);
    if constexpr (G == denormal_guard::twice || G == denormal_guard::first) v += 1e-37;
    v += double(c.b1) * double(was.x1);
    v += double(c.b2) * double(was.x2);
    v -= double(c.a1) * double(was.y1);
    v -= double(c.a2) * double(was.y2);
    if constexpr (G == denormal_guard::once || G == denormal_guard::twice) v += 1e-37;
    s.y1 = saturated(v);
    return s.y1;
}

inline void biquad_clear(biquad_df1& s) { s.x1 = s.x2 = s.y1 = s.y2 = 0.f; }

// A section's memory at the end of a vector: cleared when any of it is not
// finite, so that the filter starts the next vector from rest and comes back
// as soon as its input does.  Gives true when it cleared.
inline bool clear_if_not_finite(biquad_df1& s) {
    if (memory_finite(s)) return false;
    biquad_clear(s);
    return true;
}
