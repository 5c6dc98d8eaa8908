// What the tap-reading objects share: the reflection-cluster generators and
// the early-reflection generator write their inputs into block delay lines,
// read them back at taps, and scale filtered mixes of the taps by one level.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "orvane/common.h"
#include "block_delay_line.h"

// The level, a power: a 30 ms glide (int(sr x 0.03) + 1 samples at the stored
// rate) toward its square root, 0 when it is not above 0; the increment in
// double from the unrounded root.  An infinite power would make the mixes
// infinite: it is refused (false) and the glide is left as it was.
inline bool tap_level(gain_ramp<1>& level, double power, int32_t sr) {
    if (power == HUGE_VAL) return false;
    const double v = power > 0 ? std::sqrt(power) : 0.0;
    level.retarget(&v, ramp_length(double(sr), 0.03), ramp_rule::double_divide);
    return true;
}

// A mix-filter coefficient message, b0 b1 b2 a1 a2.
enum class coefs_reading { taken, wrong_count, wrong_type, unstable };

// Five float atoms into `c`; anything else leaves `c` as it was.  The filter
// states carry over from one set to the next, so a set whose poles are not
// strictly inside the unit circle (|a2| < 1, |a1| < 1 + a2), or with a value
// that is not finite, would make the mixes grow without end and stay infinite
// after any later set: it is refused.
inline coefs_reading read_mix_coefs(long argc, const t_atom* argv, biquad_coefs& c) {
    if (argc != 5) return coefs_reading::wrong_count;
    for (long k = 0; k < 5; ++k)
        if (argv[k].a_type != A_FLOAT) return coefs_reading::wrong_type;
    const biquad_coefs v{argv[0].a_w.w_float, argv[1].a_w.w_float, argv[2].a_w.w_float,
                         argv[3].a_w.w_float, argv[4].a_w.w_float};
    for (float f : {v.b0, v.b1, v.b2, v.a1, v.a2})
        if (!std::isfinite(f)) return coefs_reading::unstable;
    const double a1 = v.a1, a2 = v.a2;
    if (!(std::fabs(a2) < 1.0 && std::fabs(a1) < 1.0 + a2)) return coefs_reading::unstable;
    c = v;
    return coefs_reading::taken;
}

// The mix filters take their coefficients as the messages give them, and a
// stable set with huge numerators, or with poles a hair inside the unit
// circle, can still drive single precision past its range.  Every mix sample
// is therefore held (`held_signal`, +-1e18) as the level scales it, and the
// filter outputs in the states the same way after each vector, so that an
// overflow neither leaves the object nor stays in a filter.  1e18 times the
// largest level, 1.9e19, is a float, so the mixes stay finite under any
// level.  A state that met a NaN or an infinity in the input is cleared.
inline void hold_mix_state(biquad_df1& s) { hold_memory(s); }

// The memories sized anew for a new rate or vector size, all or nothing: on
// failure (a maximum delay that no longer fits, memory that cannot be had) the
// object keeps its old memories with the sizes that describe them, and a later
// chain build tries again.
inline bool resize_tap_memories(block_sizes& size, float** mem, int count, int32_t sr, int32_t n,
                                int32_t& written) {
    block_sizes sized{};
    if (!compute_block_sizes(sized, sr, n, size.max_delay)) return false;
    if (!replace_arrays(mem, count, sized.line_size)) return false;
    size = sized;
    written = 0;
    return true;
}
