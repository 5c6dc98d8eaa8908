// One direct-form-I second-order section: the filter of the room-effect
// objects' delay lines and mixes, and of the signal utilities' biquad
// cascades and recursive filters.
#pragma once

#include <cmath>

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

// Filters take their coefficients as messages give them, and a set with huge
// numerators, with poles a hair inside the unit circle or outside it, can
// drive single precision past its range.  Their owners hold what leaves them,
// and what stays in their memories, to +-1e18: far beyond any signal, so that
// below it nothing changes, and small enough that a later gain keeps it a
// float.  What is not finite (a NaN or an infinity arriving at the input, or
// grown from one) is not held: it leaves as it is, never as a large finite
// sample.
constexpr float signal_hold_limit = 1e18f;

inline float held_signal(float y) {
    // Both comparisons are false for a NaN, which stays, and the second for
    // an infinity.  Beyond the bound is the rare case: the sample passes
    // untouched otherwise, and the compiler keeps it off the path of a
    // filter's recursion.
    const float a = std::fabs(y);
    return ((a > signal_hold_limit) & (a < HUGE_VALF)) ? std::copysign(signal_hold_limit, y) : y;
}

namespace biquad_detail {

// The sum from its b0 term: every product and sum in single precision in the
// order written; each addition of 1e-37 is done in double and rounded back.
// With `Held` the output is held (`held_signal`) before it enters the memory.
template <denormal_guard G, bool Held>
inline float run(float b0x, float b1, float b2, float a1, float a2, biquad_df1& s, float x) {
    float y = b0x;
    if constexpr (G == denormal_guard::twice || G == denormal_guard::first) y = float(double(y) + 1e-37);
    y = y + b1 * s.x1;
    y = y + b2 * s.x2;
    y = y - a1 * s.y1;
    y = y - a2 * s.y2;
    if constexpr (G == denormal_guard::once || G == denormal_guard::twice) y = float(double(y) + 1e-37);
    if constexpr (Held) y = held_signal(y);
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
}

}  // namespace biquad_detail

// One output sample.  `Held` holds it before it enters the memory: a section
// whose poles lie outside the unit circle then saturates at +-1e18 instead of
// overflowing, for the owners that take such sections as they are sent.
template <denormal_guard G, bool Held = false>
inline float biquad_step(const biquad_coefs& c, biquad_df1& s, float x) {
    return biquad_detail::run<G, Held>(c.b0 * x, c.b1, c.b2, c.a1, c.a2, s, x);
}

// The same with b0 = 1: the input itself is the first term (four products).
template <denormal_guard G, bool Held = false>
inline float biquad_step(const biquad_monic_coefs& c, biquad_df1& s, float x) {
    return biquad_detail::run<G, Held>(x, c.b1, c.b2, c.a1, c.a2, s, x);
}

inline void biquad_clear(biquad_df1& s) { s.x1 = s.x2 = s.y1 = s.y2 = 0.f; }

inline bool memory_finite(const biquad_df1& s) {
    return std::isfinite(s.x1) && std::isfinite(s.x2) && std::isfinite(s.y1) && std::isfinite(s.y2);
}

// A section's memory at the end of a vector: cleared when any of it is not
// finite, so that the filter starts the next vector from rest and comes back
// as soon as its input does; otherwise held to +-1e18, its outputs only where
// its inputs need no hold (the filters whose coefficients are stable).
inline void hold_memory(biquad_df1& s, bool inputs_too = true) {
    if (!memory_finite(s)) {
        biquad_clear(s);
        return;
    }
    if (inputs_too) {
        s.x1 = held_signal(s.x1);
        s.x2 = held_signal(s.x2);
    }
    s.y1 = held_signal(s.y1);
    s.y2 = held_signal(s.y2);
}
