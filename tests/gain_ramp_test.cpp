// The gain ramp on its own: glide length, the split vector, retargets.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "orvane/common.h"

namespace {

std::vector<float> run(gain_ramp<1>& r, int n) {
    std::vector<float> g(static_cast<size_t>(n));
    r.run(n, [&](int i, const float* v) { g[size_t(i)] = v[0]; });
    return g;
}

struct LengthCase {
    double sr, seconds;
    int32_t samples;
};
class RampLength : public ::testing::TestWithParam<LengthCase> {};
TEST_P(RampLength, IsTruncatedRatePlusOne) {
    EXPECT_EQ(ramp_length(GetParam().sr, GetParam().seconds), GetParam().samples);
}
INSTANTIATE_TEST_SUITE_P(Rates, RampLength,
                         ::testing::Values(LengthCase{44100, 0.03, 1324}, LengthCase{48000, 0.03, 1441},
                                           LengthCase{44100, 0.005, 221}, LengthCase{96000, 0.03, 2881},
                                           LengthCase{0, 0.03, 1}, LengthCase{NAN, 0.03, 1},
                                           LengthCase{INFINITY, 0.03, 2147483647}));

TEST(GainRamp, GlidesOverTheWholeLengthAndSnapsInTheVectorWhereItEnds) {
    gain_ramp<1> r;
    r.clear();
    const double v = 1.0;
    r.retarget(&v, 1324, ramp_rule::float_divide);
    std::vector<float> all;
    for (int k = 0; k < 21; ++k) {
        auto g = run(r, 64);
        all.insert(all.end(), g.begin(), g.end());
        if (k == 19) {
            EXPECT_EQ(r.remaining, 44);
        }
    }
    EXPECT_EQ(r.remaining, 0);
    const float inc = 1.0f / 1324.0f;
    float acc = 0;
    for (int i = 0; i < 1324; ++i) {
        acc += inc;
        ASSERT_EQ(all[size_t(i)], acc) << i;   // the accumulated value, sample by sample
    }
    for (size_t i = 1324; i < all.size(); ++i) ASSERT_EQ(all[i], 1.0f);
    auto settled = run(r, 64);
    for (float g : settled) EXPECT_EQ(g, 1.0f);
}

TEST(GainRamp, AGlideOfExactlyOneVectorEndsOnItsLastSample) {
    gain_ramp<1> r;
    r.clear();
    const double v = 0.5;
    r.retarget(&v, 64, ramp_rule::float_divide);
    auto g = run(r, 64);
    EXPECT_EQ(r.remaining, 0);
    EXPECT_EQ(g[63], r.current[0]);
    EXPECT_EQ(run(r, 64)[0], 0.5f);
}

TEST(GainRamp, RetargetStartsFromTheValueReached) {
    gain_ramp<1> r;
    r.clear();
    const double up = 1.0, down = 0.0;
    r.retarget(&up, 100, ramp_rule::float_divide);
    run(r, 50);
    const float reached = r.current[0];
    r.retarget(&down, 100, ramp_rule::float_divide);
    EXPECT_EQ(r.remaining, 100);
    EXPECT_EQ(r.increment[0], (0.0f - reached) / 100.0f);
    // Retargeting to the value reached gives a flat glide that still lasts L.
    gain_ramp<1> flat;
    flat.clear();
    const double zero = 0.0;
    flat.retarget(&zero, 10, ramp_rule::float_divide);
    EXPECT_EQ(flat.increment[0], 0.0f);
    EXPECT_EQ(flat.remaining, 10);
}

TEST(GainRamp, NeverRetargetedIsSilentAndOneSampleGlideJumps) {
    gain_ramp<1> r;
    r.clear();
    for (float g : run(r, 64)) EXPECT_EQ(g, 0.0f);
    const double v = 0.3;
    r.retarget(&v, ramp_length(0, 0.03), ramp_rule::float_divide);
    auto g = run(r, 4);
    EXPECT_FLOAT_EQ(g[0], 0.3f);
    EXPECT_EQ(g[1], 0.3f);
}

TEST(GainRamp, IncrementRulesKeepTheirOwnPrecision) {
    // The root of a power in double precision, divided before rounding.
    const double s = std::sqrt(0.2);
    gain_ramp<1> d;
    d.clear();
    d.retarget(&s, 1324, ramp_rule::double_divide);
    EXPECT_EQ(d.increment[0], float(s / 1324.0));
    EXPECT_EQ(d.target[0], float(s));
    gain_ramp<1> r;
    r.clear();
    const double x = -1.0 / 3.0;
    r.retarget(&x, 221, ramp_rule::double_reciprocal);
    EXPECT_EQ(r.increment[0], float(x * (1.0 / 221.0)));
    gain_ramp<1> f;
    f.clear();
    const double a = 0.7;
    f.retarget(&a, 1324, ramp_rule::float_reciprocal);
    EXPECT_EQ(f.increment[0], float(0.7) * (1.0f / 1324.0f));
}

}  // namespace
