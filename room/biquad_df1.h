// One direct-form-I second-order section, the filter of the room-effect
// objects' delay lines and mixes.
#pragma once

// b0 b1 b2 a1 a2; the denominator is 1 + a1 z^-1 + a2 z^-2.
struct biquad_coefs {
    float b0, b1, b2, a1, a2;
};

// Last input, input before it, last output, output before it.
struct biquad_df1 {
    float x1, x2, y1, y2;
};

// Where a section adds the anti-denormal constant 1e-37: nowhere, once after
// the sum, or also right after the b0 term.  A silent input then settles the
// output at 1e-37 / (1 + a1 + a2) (twice that) instead of decaying into
// denormal numbers.  Each owner uses the variant it always used.
enum class denormal_guard { none, once, twice };

// One output sample, every product and sum in single precision in the order
// written; each addition of 1e-37 is done in double and rounded back.
template <denormal_guard G>
inline float biquad_step(const biquad_coefs& c, biquad_df1& s, float x) {
    float y = c.b0 * x;
    if constexpr (G == denormal_guard::twice) y = float(double(y) + 1e-37);
    y = y + c.b1 * s.x1;
    y = y + c.b2 * s.x2;
    y = y - c.a1 * s.y1;
    y = y - c.a2 * s.y2;
    if constexpr (G != denormal_guard::none) y = float(double(y) + 1e-37);
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
}

inline void biquad_clear(biquad_df1& s) { s.x1 = s.x2 = s.y1 = s.y2 = 0.f; }
