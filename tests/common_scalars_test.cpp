// Scalar helpers: the whole-turn wrap against the plain loops it stands for,
// integer scaling without overflow, dB, clipping and saturation.
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <limits>
#include <random>

#include "orvane/common.h"

namespace {

// NaN serves both as an input and, in the expected column, as the mark for a call that has no
// result.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// Compares representations, so 0.0f and -0.0f differ although == calls them equal. Two NaNs match
// whatever their sign and payload, which == would reject.
bool same_bits(float a, float b) {
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b) || (a != a && b != b);
}

// The wrap as two plain loops; only called where they end quickly.
float modulo_loops(float a, float m) {
    while (a < 0) a += m;
    while (a >= m) a -= m;
    return a;
}

struct ModuloCase {
    float a, m, out;
};

class Modulo : public ::testing::TestWithParam<ModuloCase> {};

TEST_P(Modulo, Wraps) {
    const ModuloCase c = GetParam();
    EXPECT_TRUE(same_bits(modulo(c.a, c.m), c.out)) << "modulo(" << c.a << ", " << c.m << ") = " << modulo(c.a, c.m);
}

// The loops explain the less obvious values. With m infinite, -5 becomes INF after one addition,
// and INF - INF is then NaN; with m NaN, 5 fails both comparisons and comes back unchanged. With m
// = -360, 5 would grow at each subtraction.
INSTANTIATE_TEST_SUITE_P(
    Cases, Modulo,
    ::testing::Values(ModuloCase{-30, 360, 330}, ModuloCase{725, 360, 5}, ModuloCase{360, 360, 0},
                      ModuloCase{-720, 360, 0.0f},   // +0: the last turn adds m to -m
                      ModuloCase{-0.0f, 360, -0.0f},  // no turn at all
                      ModuloCase{-1e-10f, 360, 0},    // rounds up to m, then wraps
                      ModuloCase{1e30f, 1e-30f, std::fmod(1e30f, 1e-30f)},
                      // no result: the loops would never end
                      ModuloCase{INF, 360, NaN}, ModuloCase{-INF, 360, NaN}, ModuloCase{5, 0, NaN},
                      ModuloCase{5, -360, NaN}, ModuloCase{-5, -INF, NaN},
                      // loops that end at once
                      ModuloCase{NaN, 360, NaN}, ModuloCase{5, NaN, 5}, ModuloCase{-5, NaN, NaN},
                      ModuloCase{5, INF, 5}, ModuloCase{-5, INF, NaN}));

TEST(ModuloProperty, MatchesThePlainLoopsBitForBit) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> turns(-3000, 3000), frac(0, 1);
    const float moduli[] = {360.0f, 360.1f, 0.7f, 6.2831855f, 1.0f, 1e-3f};
    for (int i = 0; i < 60000; ++i) {
        const float m = moduli[i % 6];
        // The factor 20 applies when i % 6 is 0 or 3, so only the moduli 360 and 1 get the wider
        // range. The reference loops then need at most about 60,000 steps.
        const float a = (turns(rng) + frac(rng)) * m * (i % 3 == 0 ? 20.0f : 1.0f);
        ASSERT_TRUE(same_bits(modulo(a, m), modulo_loops(a, m))) << "a " << a << " m " << m;
    }
}

TEST(ModuloProperty, HugeValuesLandInRange) {
    // The plain loops cannot be the reference here: near 1e20 neighbouring floats lie much further
    // apart than 360, so subtracting 360 leaves the value unchanged. Only the range of the result
    // is checked.
    for (float a : {3e38f, -3e38f, 1e9f, -1e9f, 16777217.0f, -1e20f, 1e20f}) {
        const float r = modulo(a, 360);
        EXPECT_GE(r, 0) << a;
        EXPECT_LT(r, 360) << a;
    }
}

// ---------------------------------------------------------------------------

struct ScaleIntCase {
    int32_t x, in_lo, in_hi, out_lo, out_hi, out;
};

class ScaleInt : public ::testing::TestWithParam<ScaleIntCase> {};

TEST_P(ScaleInt, Scales) {
    const ScaleIntCase c = GetParam();
    EXPECT_EQ(fonction_SCALE_int(c.x, c.in_lo, c.in_hi, c.out_lo, c.out_hi), c.out);
}

// The expected values measure from the upper ends: x = 2 gives 10 + (2 - 3) * 10 / 3 = 10 - 3 = 7,
// where measuring from the lower ends would give 20 / 3 = 6. For INT_MIN on the full range, the
// difference and the span are both 2^32 - 1 in size, and their product, about 1.8e19, is too large
// even for a signed 64-bit integer.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScaleInt,
    ::testing::Values(ScaleIntCase{1, 0, 3, 0, 10, 4},     // 10 + (-20) / 3
                      ScaleIntCase{2, 0, 3, 0, 10, 7},     // the division truncates toward zero
                      ScaleIntCase{3, 0, 3, 0, 10, 10}, ScaleIntCase{0, 0, 3, 0, 10, 0},
                      ScaleIntCase{6, 0, 3, 0, 10, 20},    // not clamped
                      ScaleIntCase{50, 0, 100, 100, 0, 50},
                      // wide intermediates
                      ScaleIntCase{INT_MAX, INT_MIN, INT_MAX, INT_MIN, INT_MAX, INT_MAX},
                      ScaleIntCase{INT_MIN, INT_MIN, INT_MAX, INT_MIN, INT_MAX, INT_MIN},
                      ScaleIntCase{0, -1000000, 1000000, -1000000, 1000000, 0},
                      ScaleIntCase{INT_MAX, 0, 1, 0, 1000, INT_MAX},   // beyond the range: held
                      ScaleIntCase{INT_MIN, 0, 1, 0, 1000, INT_MIN},
                      // no slope
                      ScaleIntCase{7, 5, 5, 0, 10, 10}));

TEST(Scale, IsTheLineThroughTwoPoints) {
    EXPECT_FLOAT_EQ(fonction_SCALE(0.5f, 0, 1, 10, 20), 15);
    EXPECT_FLOAT_EQ(fonction_SCALE(2, 0, 1, 10, 20), 30);
    EXPECT_FLOAT_EQ(fonction_SCALE(0, 0, 1, 10, 20), 10);
}

struct UnaryCase {
    float in, out;
};

class Db : public ::testing::TestWithParam<UnaryCase> {};
TEST_P(Db, IsTenLog10) { EXPECT_FLOAT_EQ(db(GetParam().in), GetParam().out); }
// Zero, negative and NaN inputs share one floor value. An input of 100 gives 20, as for a power
// ratio; an amplitude ratio would give 40.
INSTANTIATE_TEST_SUITE_P(Cases, Db,
                         ::testing::Values(UnaryCase{0, -999999}, UnaryCase{-1, -999999},
                                           UnaryCase{NaN, -999999}, UnaryCase{1, 0},
                                           UnaryCase{100, 20}, UnaryCase{0.5f, -3.0103f}));

TEST(Split, ClipsToTheRange) {
    EXPECT_EQ(split(5, 0, 1), 1);
    EXPECT_EQ(split(-5, 0, 1), 0);
    // A NaN has no place in the range and must come out as the lower bound.
    EXPECT_EQ(split(NaN, 0, 1), 0);
    EXPECT_EQ(split(0.25f, 0, 1), 0.25f);
    EXPECT_EQ(split(INF, 0, 1), 1);
}

TEST(ValAbs, ClearsTheSignBit) {
    EXPECT_EQ(val_abs(-3.5f), 3.5f);
    EXPECT_EQ(val_abs(2), 2);
    // EXPECT_EQ would also accept -0.0f, so the sign bit needs the bitwise comparison.
    EXPECT_TRUE(same_bits(val_abs(-0.0f), 0.0f));
    EXPECT_TRUE(std::isnan(val_abs(-NaN)));
    EXPECT_EQ(val_abs(-INF), INF);
}

TEST(SaturateInt32, TruncatesAndHolds) {
    EXPECT_EQ(saturate_int32(2.9), 2);
    EXPECT_EQ(saturate_int32(-2.9), -2);
    EXPECT_EQ(saturate_int32(NaN), 0);
    EXPECT_EQ(saturate_int32(INF), INT_MAX);
    EXPECT_EQ(saturate_int32(-INF), INT_MIN);
    // These two lie outside the int32 range by less than one and give the limits. The last check,
    // just inside the lower limit, shows that a value that fits is truncated and not held.
    EXPECT_EQ(saturate_int32(2147483647.5), INT_MAX);
    EXPECT_EQ(saturate_int32(-2147483648.9), INT_MIN);
    EXPECT_EQ(saturate_int32(-2147483647.9), -2147483647);
}

}  // namespace
