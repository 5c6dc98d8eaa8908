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

// 10^((from - to) x 0.05): the difference in float, the power in double,
// rounded to float.
inline float shelf_ratio(float from_db, float to_db) {
    return float(std::pow(10.0, double(from_db - to_db) * 0.05));
}

// The tangent argument of a corner: f x pi / sr in double, rounded to float.
inline float corner_w(float f, double r) { return float(double(f) * pi * r); }

// The pole term of a shelf with ratio A: (1 / sqrt(A)) tan(w) in double,
// rounded to float.
inline float pole_term(float A, float w) { return float((1.0 / std::sqrt(double(A))) * std::tan(double(w))); }

// One shelf from its ratio and pole term: a, b and the gain k.
//
// A corner at 0 Hz (t = 0) puts the shelf's pole and zero both at z = 1 (a =
// b = -1) with k = 1, a factor that cancels to 1.  Multiplied out in float it
// leaves a numerator residue of some 1e-8 over a pole exactly at z = 1, which
// adds it up without end (the gain at 0 Hz climbs for as long as the line
// runs), so such a factor is left out: a = b = 0, and the section is the other
// shelf with the common gain, the mid gain reaching down to 0 Hz.
// (A corner so close to 0 Hz that a and b both round to -1 is the same
// factor, and is left out the same way.)
inline void shelf_formula(float A, float t, float& a, float& b, float& k) {
    a = float((double(t) - 1.0) * (1.0 / (double(t) + 1.0)));
    const float p = A * t;
    b = float((double(p) - 1.0) * (1.0 / (double(p) + 1.0)));
    k = float((double(p) + 1.0) * (1.0 / (double(t) + 1.0)));
}

inline bool shelf_cancels(float A, float t) {
    float a, b, k;
    shelf_formula(A, t, a, b, k);
    return a == -1.f && b == -1.f;
}

inline void shelf(float A, float t, float& a, float& b, float& k) {
    shelf_formula(A, t, a, b, k);
    if (a == -1.f && b == -1.f) a = b = 0.f;
}

// The section from its two shelves and the common factor G = 10^(gh/20).
inline biquad_coefs combine_with(float Ah, float th, float Al, float tl, double G) {
    float ah, bh, kh, al, bl, kl;
    shelf(Ah, th, ah, bh, kh);
    shelf(Al, tl, al, bl, kl);
    const float b0 = float(double(kh * kl) * G);
    return biquad_coefs{b0, (bh + bl) * b0, b0 * (bh * bl), ah + al, ah * al};
}

// The section from its two shelves and the high gain.
inline biquad_coefs combine(float Ah, float th, float Al, float tl, float gh) {
    return combine_with(Ah, th, Al, tl, std::pow(10.0, double(gh) * 0.05));
}

// Finite coefficients whose poles lie strictly inside the unit circle, as the
// filter runs them: |a2| < 1 and |a1| < 1 + a2, with the float values taken
// exactly (1 - |a1| is exact in double where it matters).
inline bool usable(const biquad_coefs& c) {
    for (float v : {c.b0, c.b1, c.b2, c.a1, c.a2})
        if (!std::isfinite(v)) return false;
    return std::fabs(double(c.a2)) < 1.0 && (1.0 - std::fabs(double(c.a1))) + double(c.a2) > 0.0;
}

// The largest gain of the float section over all frequencies.  With
// u = 1 - cos w (0 at 0 Hz, 2 at half the rate), the squared magnitudes of
// numerator and denominator are quadratics in u,
//   (c0 + c1 + c2)^2 - (2 c1 (c0 + c2) + 8 c0 c2) u + 4 c0 c2 u^2,
// whose coefficients double holds exactly for float c0, c1, c2: the gain near
// 0 Hz, a quotient of two tiny sums when both poles sit there, comes out as
// the filter has it.  Their quotient peaks at an end or where its
// derivative, whose numerator is a quadratic in u, vanishes.
inline double peak_gain(const biquad_coefs& c) {
    auto square = [](double c0, double c1, double c2, double q[3]) {
        const double sum = c0 + c1 + c2;
        q[0] = sum * sum;
        q[1] = -(2.0 * c1 * (c0 + c2) + 8.0 * c0 * c2);
        q[2] = 4.0 * c0 * c2;
    };
    double n[3], d[3];
    square(c.b0, c.b1, c.b2, n);
    square(1.0, c.a1, c.a2, d);
    auto at = [&](double u) { return (n[0] + u * (n[1] + u * n[2])) / (d[0] + u * (d[1] + u * d[2])); };
    double most = std::max(at(0.0), at(2.0));
    const double q2 = n[2] * d[1] - n[1] * d[2], q1 = 2.0 * (n[2] * d[0] - n[0] * d[2]), q0 = n[1] * d[0] - n[0] * d[1];
    auto consider = [&](double u) {
        if (u > 0.0 && u < 2.0) most = std::max(most, at(u));
    };
    if (q2 == 0.0) {
        if (q1 != 0.0) consider(-q0 / q1);
    } else {
        const double disc = q1 * q1 - 4.0 * q2 * q0;
        if (disc >= 0.0) {
            // The root of larger size without cancellation, the other from the product.
            const double big = -0.5 * (q1 + std::copysign(std::sqrt(disc), q1));
            if (big != 0.0) consider(q0 / big);
            consider(big / q2);
        }
    }
    return std::sqrt(most);
}

// A section that gains somewhere although its design loses in every band (a
// reverberator line's always does): with both corners a few Hz or less above
// 0 Hz the float coefficients hold the gain there only to a few units in
// their last place, and a line with such a filter would gain on every pass
// and grow without end.
inline bool gains_where_design_loses(const biquad_coefs& c, float gl, float gm, float gh) {
    return gl <= 0.f && gm <= 0.f && gh <= 0.f && peak_gain(c) > 1.0;
}

// A corner strictly between 0 Hz and half the sample rate.  (At or above
// half the rate the float w reaches pi / 2, where the tangent turns negative
// or, past pi, starts over: the shelf would sit at another corner.)
inline bool corner_inside(float w) { return w > 0.f && double(w) < pi / 2; }

// A corner the formula takes as it is: inside the band, or at 0 Hz, where its
// shelf is left out (see `shelf`).
inline bool corner_taken(float w) { return w == 0.f || corner_inside(w); }

// What the design does where the formula gives no usable section: a corner
// at or above half the sample rate, shelves so steep that a pole rounds onto
// the circle, gains that leave no finite ratio.  (A corner at 0 Hz stays,
// its shelf left out.)
//
// A shelf with gain A at 0 Hz and 1 at the Nyquist frequency, centred on the
// corner c = tan(w) of its frequency, has its pole at t = c / sqrt(A):
// a = (t - 1) / (t + 1).  The corner of a shelf that faults is moved so that
// t lies in [t_min, t_max] and its pole at least 1e-3 inside the unit circle;
// the gains at 0 Hz and at the Nyquist frequency stay.  With A = 1, t_min is
// a corner of 7 Hz at 44.1 kHz and 15 Hz at 96 kHz.  A shelf whose corner
// lies inside the band with t in that range keeps its corner.  A moved corner
// does not pass the other one, so that the low corner never ends up above the
// high one: with fl <= fh the two shelves never add up to more than the
// larger of their end gains.  Where it would have to, both corners move
// within one common range.
constexpr double t_min = 5e-4;
constexpr double t_max = 2e3;

// When both poles sit near 0 Hz (or both near the Nyquist frequency), the
// gain there is the quotient of two small differences of float coefficients,
// and rounding can raise it by tenths of a dB or put a pole onto the circle.
// A mended section whose poles sit so is moved apart from that end, both
// corners together, until (1 + ah)(1 + al) (or (1 - ah)(1 - al)) is at least
// `pair_min`, which keeps the rounding of the gain there below about 0.01 dB.
constexpr double pair_min = 1.6e-4;

// A mended section designs gains beyond +-120 dB (a line that loses more
// than 120 dB per pass is silent after one pass) at 120 dB, NaN at -120 dB,
// so that the shelf ratios and their products stay finite floats and one
// common corner range exists.
constexpr float gain_limit = 120.f;

inline float held_gain(float g) {
    if (!(g >= -gain_limit)) return -gain_limit;   // NaN too
    if (g > gain_limit) return gain_limit;
    return g;
}

inline double held(double v, double lo, double hi) {
    if (!(v >= lo)) return lo;   // NaN too
    return v > hi ? hi : v;
}

// tan(w) of a corner; +inf at or above the Nyquist frequency (where the float
// w passes pi / 2 and tan turns negative).
inline double corner_tan(float f, double r) {
    const float w = corner_w(f, r);
    if (double(w) >= pi / 2) return HUGE_VAL;
    return std::tan(double(w));
}

inline biquad_coefs mended(double r, float gl, float gm, float gh, float fl, float fh) {
    gl = held_gain(gl);
    gm = held_gain(gm);
    gh = held_gain(gh);
    const float Ah = shelf_ratio(gm, gh), Al = shelf_ratio(gl, gm);
    const float wh = corner_w(fh, r), wl = corner_w(fl, r);
    double th = pole_term(Ah, wh), tl = pole_term(Al, wl);
    // A corner at 0 Hz (or so close that its shelf cancels) stays there: its
    // shelf is left out (t = 0).
    const bool high_zero = shelf_cancels(Ah, float(th)), low_zero = shelf_cancels(Al, float(tl));
    const bool high_faults = !high_zero && !(corner_inside(wh) && th >= t_min && th <= t_max);
    const bool low_faults = !low_zero && !(corner_inside(wl) && tl >= t_min && tl <= t_max);
    if (high_faults || low_faults) {
        const double rh = std::sqrt(double(Ah)), rl = std::sqrt(double(Al));
        const double h0 = corner_tan(fh, r), l0 = corner_tan(fl, r);
        double ch = high_faults ? held(h0, t_min * rh, t_max * rh) : h0;
        double cl = low_faults ? held(l0, t_min * rl, t_max * rl) : l0;
        const double lo = t_min * std::max(rh, rl), hi = t_max * std::min(rh, rl);
        if (ch < cl) {   // a moved corner would pass the other one
            if (!low_faults && cl <= t_max * rh) {
                ch = cl;
            } else if (!high_faults && ch >= t_min * rl) {
                cl = ch;
            } else if (lo <= hi) {
                ch = held(h0, lo, hi);
                cl = held(l0, lo, hi);
            }
        }
        if (high_faults || ch != h0) th = float((1.0 / rh) * ch);
        if (low_faults || cl != l0) tl = float((1.0 / rl) * cl);
    }

    // Both poles near one end: move both corners away from it together.  (A
    // shelf left out has no pole.)
    const double dc = (2 * th / (1 + th)) * (2 * tl / (1 + tl));
    const double nyq = (2 / (1 + th)) * (2 / (1 + tl));
    if (high_zero || low_zero) {
    } else if (dc < pair_min) {
        const double lambda = std::sqrt(pair_min / dc);
        th *= lambda;
        tl *= lambda;
    } else if (nyq < pair_min) {
        const double lambda = std::sqrt(nyq / pair_min);
        th *= lambda;
        tl *= lambda;
    }
    auto term = [](bool zero, double t, double lo, double hi) { return zero ? 0.f : float(held(t, lo, hi)); };
    const biquad_coefs c = combine(Ah, term(high_zero, th, t_min, t_max), Al, term(low_zero, tl, t_min, t_max), gh);
    if (usable(c)) return c;
    // Never met; both poles well inside the circle whatever the settings.
    return combine(Ah, term(high_zero, th, 1e-2, 1e2), Al, term(low_zero, tl, 1e-2, 1e2), gh);
}

// Both poles near z = 1 with every band losing: both corners a few Hz or
// less above 0 Hz (or shelves so steep that their poles sit there).  The
// formula's float section then holds the gain near 0 Hz only to a few units
// in the last place of its coefficients: it may gain there (a line with it
// grows without end), or keep exactly 0 dB (a line then adds up whatever its
// input holds at 0 Hz, an offset without end), or put a pole onto the
// circle.  The two corners move up together, both pole terms times one
// factor, only as far as gives a section with its poles strictly inside the
// circle that nowhere comes out above the loudest of its three band gains:
// the first factor of 1 + 1/64, 1 + 2/64, ..., 2, 2 (1 + 1/64), ... (up to
// 2^20) that does.  (Which factor does is a matter of rounding: the scan
// takes the first.)  Above the moved corners the section is the design's.
// Gives false, and leaves `c` alone, where no factor does.
constexpr int lift_octaves = 20;
constexpr int lift_steps = 64;

inline bool lifted_from_zero(float Ah, float th, float Al, float tl, float gl, float gm, float gh,
                             biquad_coefs& c) {
    if (!(gl <= 0.f && gm <= 0.f && gh <= 0.f)) return false;
    if (!(th > 0.f && tl > 0.f && std::isfinite(th) && std::isfinite(tl))) return false;
    if (!(std::isfinite(Ah) && std::isfinite(Al))) return false;
    if (shelf_cancels(Ah, th) || shelf_cancels(Al, tl)) return false;
    // Each pole within reach of 0 Hz: (1 + a)^2 below `pair_min`, and so
    // their product.
    const double near_h = 2 * double(th) / (1 + double(th)), near_l = 2 * double(tl) / (1 + double(tl));
    if (!(near_h * near_h < pair_min && near_l * near_l < pair_min)) return false;
    const double top = std::pow(10.0, double(std::max({gl, gm, gh})) * 0.05), G = std::pow(10.0, double(gh) * 0.05);
    for (int k = 0; k < lift_octaves; ++k) {
        for (int i = 1; i <= lift_steps; ++i) {
            const double lambda = std::ldexp(1.0 + double(i) / lift_steps, k);
            const biquad_coefs q = combine_with(Ah, float(double(th) * lambda), Al, float(double(tl) * lambda), G);
            // (The gain at 0 Hz first, as `peak_gain` forms it: most
            // factors fail there.)
            const double sb = double(q.b0) + double(q.b1) + double(q.b2), sa = 1.0 + double(q.a1) + double(q.a2);
            if (!(std::sqrt((sb * sb) / (sa * sa)) <= top)) continue;
            if (usable(q) && peak_gain(q) <= top) {
                c = q;
                return true;
            }
        }
    }
    return false;
}

}  // namespace hlshelf2_detail

// The design at a given sample rate.  `fl` and `fh` are clamped and the
// clamped values written back: fl below 0 becomes 0, fh not at or below 22050
// (a NaN included) becomes 22050 whatever the rate, and fl above fh becomes
// fh.  The gains are read only.
//
// The section is the formula's wherever both corners lie strictly between
// 0 Hz and half the sample rate and its float coefficients are finite with
// the section's poles strictly inside the unit circle (whatever a shelf's own
// pole rounds to: the product's rounding can move a pole that a shelf puts
// on the circle just inside it), without gaining anywhere when every band
// loses, and the formula's without the shelf of a corner at 0 Hz (see
// `shelf`).  Where both poles sit near 0 Hz and it is not, both corners move
// up only as far as it takes (see `lifted_from_zero`); elsewhere the shelves
// that fault are mended (see `mended`).
inline void hlshelf2_design(float sr, float gl, float gm, float gh, float& fl, float& fh,
                            biquad_coefs& c) {
    using namespace hlshelf2_detail;
    if (fl < 0.f) fl = 0.f;
    if (!(fh <= 22050.f)) fh = 22050.f;
    if (!(fh >= fl)) fl = fh;
    const double r = 1.0 / double(sr);
    const float Ah = shelf_ratio(gm, gh), Al = shelf_ratio(gl, gm);
    const float wh = corner_w(fh, r), wl = corner_w(fl, r);
    const float th = pole_term(Ah, wh), tl = pole_term(Al, wl);
    c = combine(Ah, th, Al, tl, gh);
    const bool taken = corner_taken(wh) && corner_taken(wl);
    if (taken && usable(c) && !gains_where_design_loses(c, gl, gm, gh)) return;
    if (corner_inside(wh) && corner_inside(wl) && lifted_from_zero(Ah, th, Al, tl, gl, gm, gh, c)) return;
    c = mended(r, gl, gm, gh, fl, fh);
}

// The reverberators' entry: gains in dB, the owner's stored fl and fh (the
// clamps change them for every later call), the host's current sample rate.
inline void coef_hlshelf2(const float* gl, const float* gm, const float* gh, float* fl, float* fh,
                          biquad_coefs* c) {
    hlshelf2_design(sys_getsr(), *gl, *gm, *gh, *fl, *fh, *c);
}
