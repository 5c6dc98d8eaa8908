// The two-shelf absorption filter of a reverberator line: a low shelf with its
// corner at fl times a high shelf with its corner at fh, as one biquad.  Its
// gain is the low gain at 0 Hz, about the mid gain between the corners and the
// high gain at the Nyquist frequency.
//
// H(z) = b0 (1 + bh z^-1)(1 + bl z^-1) / ((1 + ah z^-1)(1 + al z^-1)); each
// first-order factor k (1 + b z^-1) / (1 + a z^-1) has gain A at 0 Hz and 1 at
// the Nyquist frequency, and the common factor 10^(gh/20) sets the level.
#pragma once

#include <algorithm>
#include <cmath>

#include "orvane/common.h"

namespace hlshelf2_detail {

constexpr double pi = 3.141592653589793;

// A shelf with gain A at 0 Hz and 1 at the Nyquist frequency, centred on the
// corner c = tan(w) of its frequency, has its pole at t = c / sqrt(A) and its
// zero at p = c sqrt(A): a = (t - 1) / (t + 1), b = (p - 1) / (p + 1).
//
// t is held to [t_min, t_max], so that every pole stays at least 1e-3 inside
// the unit circle.  A corner at 0 Hz or at or above half the sample rate, and
// shelves so steep that t under- or overflows, are designed at the nearest
// safe corner; the gains at 0 Hz and at the Nyquist frequency stay.  With
// A = 1, t_min is a corner of 7 Hz at 44.1 kHz and 15 Hz at 96 kHz.  Both
// corners move within one common range, so that the low corner never ends up
// above the high one: with fl <= fh the two shelves never add up to more than
// the larger of their end gains.
constexpr double t_min = 5e-4;
constexpr double t_max = 2e3;

// When both poles sit near 0 Hz (or both near the Nyquist frequency), the
// gain there is the quotient of two small differences of float coefficients,
// and rounding can raise it by tenths of a dB: enough for a line with a long
// decay to gain energy at each pass.  Both corners are then moved apart from
// that end together, until (1 + ah)(1 + al) (or (1 - ah)(1 - al)) is at least
// `pair_min`, which keeps the rounding below about 0.01 dB.  Only settings
// with both corners below about 90 Hz (at 44.1 kHz) or both near the Nyquist
// frequency are moved.
constexpr double pair_min = 1.6e-4;

// Gains beyond +-120 dB (a line that loses more than 120 dB per pass is
// silent after one pass) are designed at 120 dB, so that the shelf ratios and
// their products stay finite floats and one common corner range exists.
constexpr float gain_limit = 120.f;

inline float held_gain(float g) {
    if (!(g >= -gain_limit)) return -gain_limit;   // NaN too
    if (g > gain_limit) return gain_limit;
    return g;
}

// 10^((from - to) x 0.05): the difference in float, the power in double,
// rounded to float.
inline float shelf_ratio(float from_db, float to_db) {
    return float(std::pow(10.0, double(from_db - to_db) * 0.05));
}

// tan(w) of a corner, w = f x pi / sr rounded to float; +inf at or above the
// Nyquist frequency (where the float w passes pi / 2 and tan turns negative).
inline double corner_tan(float f, double r) {
    const float w = float(double(f) * pi * r);
    if (double(w) >= pi / 2) return HUGE_VAL;
    return std::tan(double(w));
}

inline double held(double v, double lo, double hi) {
    if (!(v >= lo)) return lo;   // NaN too
    return v > hi ? hi : v;
}

// One shelf from its ratio and pole term: a, b and the gain k.
inline void shelf(float A, float t, float& a, float& b, float& k) {
    a = float((double(t) - 1.0) * (1.0 / (double(t) + 1.0)));
    const float p = A * t;
    b = float((double(p) - 1.0) * (1.0 / (double(p) + 1.0)));
    k = float((double(p) + 1.0) * (1.0 / (double(t) + 1.0)));
}

}  // namespace hlshelf2_detail

// The design at a given sample rate.  `fl` and `fh` are clamped and the
// clamped values written back: fl below 0 becomes 0, fh not at or below 22050
// (a NaN included) becomes 22050 whatever the rate, and fl above fh becomes
// fh.  The gains are read only.
inline void hlshelf2_design(float sr, float gl, float gm, float gh, float& fl, float& fh,
                            biquad_coefs& c) {
    using namespace hlshelf2_detail;
    if (fl < 0.f) fl = 0.f;
    if (!(fh <= 22050.f)) fh = 22050.f;
    if (!(fh >= fl)) fl = fh;
    const double r = 1.0 / double(sr);
    gl = held_gain(gl);
    gm = held_gain(gm);
    gh = held_gain(gh);
    const float Ah = shelf_ratio(gm, gh), Al = shelf_ratio(gl, gm);
    const double rh = std::sqrt(double(Ah)), rl = std::sqrt(double(Al));
    double ch = corner_tan(fh, r), cl = corner_tan(fl, r);

    // Corners into the range where both poles are safe.
    const double lo = t_min * std::max(rh, rl), hi = t_max * std::min(rh, rl);
    if (lo <= hi) {
        ch = held(ch, lo, hi);
        cl = held(cl, lo, hi);
    } else {   // only for gains far beyond what a reverberator line makes
        ch = held(ch, t_min * rh, t_max * rh);
        cl = held(cl, t_min * rl, t_max * rl);
    }
    double th = float((1.0 / rh) * ch), tl = float((1.0 / rl) * cl);

    // Both poles near one end: move both corners away from it together.
    const double dc = (2 * th / (1 + th)) * (2 * tl / (1 + tl));
    const double nyq = (2 / (1 + th)) * (2 / (1 + tl));
    if (dc < pair_min) {
        const double lambda = std::sqrt(pair_min / dc);
        th *= lambda;
        tl *= lambda;
    } else if (nyq < pair_min) {
        const double lambda = std::sqrt(nyq / pair_min);
        th *= lambda;
        tl *= lambda;
    }
    const float tH = float(held(th, t_min, t_max)), tL = float(held(tl, t_min, t_max));

    float ah, bh, kh, al, bl, kl;
    shelf(Ah, tH, ah, bh, kh);
    shelf(Al, tL, al, bl, kl);
    const double G = std::pow(10.0, double(gh) * 0.05);
    const float b0 = float(double(kh * kl) * G);
    c.b0 = b0;
    c.b1 = (bh + bl) * b0;
    c.b2 = b0 * (bh * bl);
    c.a1 = ah + al;
    c.a2 = ah * al;
}

// The reverberators' entry: gains in dB, the owner's stored fl and fh (the
// clamps change them for every later call), the host's current sample rate.
inline void coef_hlshelf2(const float* gl, const float* gm, const float* gh, float* fl, float* fh,
                          biquad_coefs* c) {
    hlshelf2_design(sys_getsr(), *gl, *gm, *gh, *fl, *fh, *c);
}
