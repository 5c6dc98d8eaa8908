/*
 * Turns pairs of values into lower and upper bounds: one function through a logarithmic law with a
 * knee, also giving the logs of both bounds, the other in decibels. Both take a zero or NaN
 * divisor as 1.
 */
#include "orvane/common/criteria.h"

#include <cmath>

#include "orvane/host.h"

namespace {
// 30.622 is where log10(x + 1) reaches 1.5: there both formulas give 0.4
// whatever the slope, so the range is continuous across the knee.
constexpr double EDT_KNEE = 30.622;
}  // namespace

void edt_range(float a, float b, float c, float* p, float* q, float* ln_p, float* ln_q) {
    const float r = (a != 0 && a == a) ? b / a : b;
    const float e = std::log10(r + 1.0f);
    const float f = std::log10(2.0f * r + 1.0f);
    float hi, lo;
    if (r > EDT_KNEE) hi = float(0.6 / e);
    else hi = float(c * (1 - 0.666667 * e) + 0.4);
    // Twice the ratio passes the knee first: r = 20 gives lo = 0.6 / log10(41) = 0.372 while hi is
    // still on the sloped formula.
    if (r > EDT_KNEE || 2.0f * r >= EDT_KNEE) lo = float(0.6 / f);
    else lo = float(c * (1 - 0.666667 * f) + 0.4);
    *p = lo;
    *q = hi;
    *ln_q = std::log(hi);
    *ln_p = std::log(lo);
}

void rd1_range(float a, float b, float* lo, float* hi) {
    float r;
    if (b != 0 && b == b) {
        r = float(0.05 * a / b);
    } else {
        post("rd1 range divide by 0 (es)");
        r = float(0.05 * a);
    }
    // A zero, negative or NaN ratio gets -999999 here, which the clamp then raises to -30.
    float l = r > 0 ? float(10 * std::log10(double(r))) : -999999.0f;
    if (l > 0) l = 0;
    else if (l < -30) l = -30;
    *lo = l;
    const float s = float(r + 0.27);
    *hi = s > 0 ? float(10 * std::log10(double(s))) : -999999.0f;
}
