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
enum class coefs_reading { taken, wrong_count, wrong_type, not_finite };

// Five float atoms into `c`; anything else leaves `c` as it was.  A set is
// taken as sent, stable or not: where an unstable one (or a marginal one, a
// pole on the unit circle) drives the mixes past the float range, they
// saturate at +-FLT_MAX (see `scale_mixes_or_refilter`), and a later set
// starts from there.  A NaN or an infinity is no coefficient: it would make
// the mixes and the filter memories NaN for good, so it is refused.
inline coefs_reading read_mix_coefs(long argc, const t_atom* argv, biquad_coefs& c) {
    if (argc != 5) return coefs_reading::wrong_count;
    for (long k = 0; k < 5; ++k)
        if (argv[k].a_type != A_FLOAT) return coefs_reading::wrong_type;
    const biquad_coefs v{argv[0].a_w.w_float, argv[1].a_w.w_float, argv[2].a_w.w_float,
                         argv[3].a_w.w_float, argv[4].a_w.w_float};
    for (float f : {v.b0, v.b1, v.b2, v.a1, v.a2})
        if (!std::isfinite(f)) return coefs_reading::not_finite;
    c = v;
    return coefs_reading::taken;
}

// The level over the K filtered mixes, in place, for one vector.  `Checked`:
// gives non-zero when a scaled sample is an infinity or a NaN
// (`not_finite_carry`), else 0.  `Saturating`: a product of a finite mix
// sample and the level (which reaches 1.8e19) that passes the float range
// saturates at +-FLT_MAX.
template <bool Checked, bool Saturating, int K>
inline uint32_t scale_mixes(gain_ramp<1>& level, t_sample* const (&mix)[K], int n) {
    uint32_t bad = 0;
    level.run(n, [&](int i, const float* g) {
        const float l = g[0];
#pragma GCC unroll 8
        for (int m = 0; m < K; ++m) {
            const float v = mix[m][i];
            const float y = Saturating ? saturated_overflow(v * l, v, l) : v * l;
            mix[m][i] = y;
            if constexpr (Checked) bad |= not_finite_carry(y);
        }
    });
    return bad & 0x80000000u;
}

// The K filtered mixes of a vector formed again from the N taps it put out,
// from the filter states in the record, saturating where a value passes the
// float range; the states it ends on go back into the record.
// `inputs(t, v)` forms one sample's K filter inputs from its N taps, with
// the saturating arithmetic.
template <denormal_guard G, int N, int K, class Inputs>
__attribute__((noinline, cold)) void refilter_mixes(const biquad_coefs& c, biquad_df1 (&states)[K],
                                                    t_sample* const* mix, const t_sample* const* tap, int n,
                                                    const Inputs& inputs) {
    for (int i = 0; i < n; ++i) {
        float t[N], v[K];
        for (int k = 0; k < N; ++k) t[k] = tap[k][i];
        inputs(t, v);
        for (int m = 0; m < K; ++m) mix[m][i] = biquad_step_saturating<G>(c, states[m], v[m]);
    }
}

// The level over the K filtered mixes of a vector, which the filters have
// written unscaled.  The mix filters take their coefficients as the messages
// give them, and an unstable set, a stable one with huge numerators or poles
// a hair inside the unit circle, a loud input or a large level can drive
// single precision past its range; nothing below it is touched.  Only when a value stopped
// being finite does `refilter()` form the mixes again from the taps the
// vector put out, from the filter states it started from, with the
// saturating arithmetic (`biquad_step_saturating`, `saturated_overflow_of`):
// bit for bit the first pass up to where a value formed from finite ones
// passed the range, saturated there.  It leaves its states in the record,
// and the saturating level runs on its mixes from where the level stood.
// Gives true when it did so.  An infinity or a NaN that came with the input
// still leaves as it is.
//
// Where a filter's output stopped being finite its end state tells
// (`filters_finite` false): every later output takes it in through the
// recursion, the multiplication by a coefficient of 0 included.  A level
// that has settled at 1 or below scales every sample of the vector by that
// target, and no product with a finite sample can pass the range; only a
// gliding level, or one above 1, has its products checked as they are
// formed.  No sample of an ordinary vector is searched.  `refilter` is best a
// routine of its own, out of line: sharing nothing with the filters' first
// pass, it leaves their recursion in registers.
template <int K, class Refilter>
inline bool scale_mixes_or_refilter(gain_ramp<1>& level, t_sample* const (&mix)[K], int n, bool filters_finite,
                                    const Refilter& refilter) {
    const gain_ramp<1> was = level;
    bool passed = false;
    if (level.remaining <= 0 && std::fabs(level.target[0]) <= 1.f)
        scale_mixes<false, false>(level, mix, n);
    else
        passed = scale_mixes<true, false>(level, mix, n) != 0;
    if (!passed && filters_finite) [[likely]]
        return false;
    refilter();
    level = was;
    scale_mixes<false, true>(level, mix, n);
    return true;
}

// A mix filter's state at the end of a vector: cleared when it met a NaN or
// an infinity in the input, so that the filter starts the next vector from
// rest and comes back as soon as its input does.
inline void settle_mix_states(biquad_df1* st, int count) {
    for (int m = 0; m < count; ++m) clear_if_not_finite(st[m]);
}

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
