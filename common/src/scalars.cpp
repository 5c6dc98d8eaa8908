#include "orvane/common/scalars.h"

#include <bit>
#include <cstdint>

float val_abs(float x) {
    return std::bit_cast<float>(std::bit_cast<uint32_t>(x) & 0x7fffffffu);
}

namespace {
// Turns counted one by one before the wrap finishes with an exact remainder.
// Up to this many turns the result is that of the plain loops bit for bit
// (their steps may round, so a remainder would not always agree); far beyond
// it a turn may no longer change a float at all, and the loops would not end.
constexpr int WRAP_TURNS = 1 << 16;
}  // namespace

float modulo(float a, float m) {
    if (a != a || m != m) {
        // Neither loop runs more than once: any sum with a NaN ends it.
        if (a < 0) a += m;
        return a;
    }
    if (!(m > 0) || std::isinf(a)) return std::numeric_limits<float>::quiet_NaN();

    int turns = WRAP_TURNS;
    while (a < 0 && turns > 0) a += m, --turns;
    if (a < 0) {
        a = std::fmod(a, m);   // exact, in (-m, 0]
        a = a < 0 ? a + m : 0.0f;
    }
    while (a >= m && turns > 0) a -= m, --turns;
    if (a >= m) a = std::fmod(a, m);
    return a;
}

float fonction_SCALE(float x, float in_lo, float in_hi, float out_lo, float out_hi) {
    return out_hi + (x - in_hi) * (out_hi - out_lo) / (in_hi - in_lo);
}

int32_t fonction_SCALE_int(int32_t x, int32_t in_lo, int32_t in_hi, int32_t out_lo,
                           int32_t out_hi) {
    const int64_t den = int64_t(in_hi) - in_lo;
    if (den == 0) return out_hi;
    const __int128 num = __int128(int64_t(x) - in_hi) * (int64_t(out_hi) - out_lo);
    const __int128 r = __int128(out_hi) + num / den;
    if (r > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (r < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return int32_t(r);
}

float db(float x) {
    if (x > 0) return float(10.0 * std::log10(double(x)));
    return -999999.0f;
}

float split(float x, float lo, float hi) {
    if (x >= lo) return x > hi ? hi : x;
    return lo;
}
