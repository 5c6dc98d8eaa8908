// Pan laws: the rectangle laws' power fractions, the direction laws and the
// azimuth warp.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "orvane/common.h"

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// ---------------------------------------------------------------------------
// Rectangle laws

struct Point {
    // x grows to the right and y to the front, both from -1 to 1 on the square.
    float x, y;
};

// Gives laws of different shapes one signature, so the same tests can run them all. n is the
// number of gains written, and speakers must list positions in the order of those gains, or the
// centroid check compares the wrong points.
struct Law {
    const char* name;
    int n;
    std::function<void(float, float, float*)> run;
    std::vector<Point> speakers;   // where each gain's loudspeaker stands on the square
};

const Point FL{-1, 1}, FM{0, 1}, FR{1, 1}, SR{1, 0}, RR{1, -1}, RM{0, -1}, RL{-1, -1}, SL{-1, 0};

// Built on the first call and kept until the program ends, so references into it stay valid.
// RectLawProperty picks laws by index: an added entry also needs a wider Range there.
const std::vector<Law>& laws() {
    static const std::vector<Law> all = {
        {"rect4", 4, [](float x, float y, float* g) { rect4(x, y, g, g + 1, g + 2, g + 3); },
         {FL, FR, RR, RL}},
        {"rect5", 5, rect5, {FL, FM, FR, RR, RL}},
        {"rect6", 6, rect6, {FL, FR, SR, RR, RL, SL}},
        {"rect7", 7, rect7, {FL, FM, FR, SR, RR, RL, SL}},
        {"rect8", 8, rect8, {FL, FM, FR, SR, RR, RM, RL, SL}},
        {"rect12", 12, rect12,
         {{-1, 1}, {-0.5f, 1}, {0, 1}, {0.5f, 1}, {1, 1}, SR, {1, -1}, {0.5f, -1}, {0, -1},
          {-0.5f, -1}, {-1, -1}, SL}},
    };
    return all;
}

// A name that is not in the table throws, so a misspelt row fails with that name in the message.
const Law& law(const std::string& name) {
    for (const Law& l : laws())
        if (name == l.name) return l;
    throw std::runtime_error("no law " + name);
}

// gains holds one expected fraction per loudspeaker, in the order the law writes them.
struct RectCase {
    const char* law;
    float x, y;
    std::vector<float> gains;
};

void PrintTo(const RectCase& c, std::ostream* os) { *os << c.law << "(" << c.x << ", " << c.y << ")"; }

class RectLaw : public ::testing::TestWithParam<RectCase> {};

TEST_P(RectLaw, GivesTheFractions) {
    const RectCase& c = GetParam();
    const Law& l = law(c.law);
    // Stops before the loop below could read past the end of a row that is too short.
    ASSERT_EQ(int(c.gains.size()), l.n);
    // Sized for the largest law, rect12; a law with more gains needs more room here.
    float g[12];
    l.run(c.x, c.y, g);
    for (int i = 0; i < l.n; ++i) EXPECT_FLOAT_EQ(g[i], c.gains[i]) << "gain " << i;
}

// Inputs are clamped first: (5, -5) acts as (1, -1), and NaN counts as -1 on either axis. With
// rect5 at (0, 0) the front half goes to the middle loudspeaker, while the rear half, having no
// middle one, splits into 0.25 and 0.25.
INSTANTIATE_TEST_SUITE_P(
    Cases, RectLaw,
    ::testing::Values(
        RectCase{"rect4", 0, 0, {0.25f, 0.25f, 0.25f, 0.25f}},
        RectCase{"rect4", -1, 1, {1, 0, 0, 0}},
        RectCase{"rect4", 5, -5, {0, 0, 1, 0}},
        RectCase{"rect4", NaN, NaN, {0, 0, 0, 1}},
        RectCase{"rect4", INF, -INF, {0, 0, 1, 0}},
        RectCase{"rect4", 0, 1, {0.5f, 0.5f, 0, 0}},
        RectCase{"rect5", 0, 1, {0, 1, 0, 0, 0}},
        RectCase{"rect5", -0.5f, 1, {0.5f, 0.5f, 0, 0, 0}},
        RectCase{"rect5", 0, 0, {0, 0.5f, 0, 0.25f, 0.25f}},
        RectCase{"rect6", 0, 0, {0, 0, 0.5f, 0, 0, 0.5f}},
        RectCase{"rect6", 1, 0, {0, 0, 1, 0, 0, 0}},
        RectCase{"rect6", -1, 0.5f, {0.5f, 0, 0, 0, 0, 0.5f}},
        RectCase{"rect7", 0, 1, {0, 1, 0, 0, 0, 0, 0}},
        RectCase{"rect7", 1, 0, {0, 0, 0, 1, 0, 0, 0}},
        RectCase{"rect7", 0, 0, {0, 0.5f, 0, 0, 0.25f, 0.25f, 0}},
        RectCase{"rect8", 0, -1, {0, 0, 0, 0, 0, 1, 0, 0}},
        RectCase{"rect8", 0, 0, {0, 0, 0, 0.5f, 0, 0, 0, 0.5f}},
        RectCase{"rect8", 1, 1, {0, 0, 1, 0, 0, 0, 0, 0}},
        RectCase{"rect12", 0.5f, 1, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        RectCase{"rect12", -0.5f, -1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
        RectCase{"rect12", 0, 1, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        RectCase{"rect12", -1, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}));

class RectLawProperty : public ::testing::TestWithParam<int> {};

// For any x and y, out-of-range, infinite and NaN ones included: every
// fraction lies in [0, 1], they sum to 1, and their power-weighted centroid
// over the loudspeaker positions is (x, y) clamped to the square.
TEST_P(RectLawProperty, FractionsSumToOneAroundTheClampedPoint) {
    const Law& l = laws()[GetParam()];
    // A different seed for each law, yet the same one on each run.
    std::mt19937 rng(1234 + GetParam());
    std::uniform_real_distribution<float> coord(-1.5f, 1.5f);
    const float special[] = {NaN, INF, -INF, 1e30f, -1e30f, 0, 1, -1, 0.5f, -0.5f};
    // Each multiple of 5 takes the next special value and the other indices a random one, partly
    // outside the square. So i = 5 makes x infinite, and i = 12 does it for y, since 12 / 3 + 1 =
    // 5.
    auto pick = [&](int i) { return i % 5 == 0 ? special[(i / 5) % 10] : coord(rng); };
    for (int i = 0; i < 20000; ++i) {
        const float x = pick(i), y = pick(i / 3 + 1);
        float g[12];
        l.run(x, y, g);
        // Added up in double, so that the check's own rounding stays well below the 1e-6
        // tolerance.
        double sum = 0, cx = 0, cy = 0;
        for (int k = 0; k < l.n; ++k) {
            ASSERT_GE(g[k], 0) << l.name << "(" << x << ", " << y << ") gain " << k;
            ASSERT_LE(g[k], 1) << l.name << "(" << x << ", " << y << ") gain " << k;
            sum += g[k];
            cx += g[k] * l.speakers[k].x;
            cy += g[k] * l.speakers[k].y;
        }
        // The order of the comparisons matters: NaN fails both and ends at -1, as the laws treat
        // it. Swapping them for a plain min and max could change that.
        const float xc = x > 1 ? 1 : (x >= -1 ? x : -1), yc = y > 1 ? 1 : (y >= -1 ? y : -1);
        ASSERT_NEAR(sum, 1, 1e-6) << l.name << "(" << x << ", " << y << ")";
        // A correct sum doesn't show that the right loudspeakers got the power; a fraction at the
        // wrong place moves this centroid. For rect5 at (0, 0), y is 0.5 - 0.25 - 0.25 = 0.
        ASSERT_NEAR(cx, xc, 1e-6) << l.name << "(" << x << ", " << y << ")";
        ASSERT_NEAR(cy, yc, 1e-6) << l.name << "(" << x << ", " << y << ")";
    }
}

// The range excludes 6, giving indices 0 to 5. googletest needs unique names of letters, digits
// and underscores, which the law names are.
INSTANTIATE_TEST_SUITE_P(EveryLaw, RectLawProperty, ::testing::Range(0, 6),
                         [](const auto& param_info) { return std::string(laws()[param_info.param].name); });

// ---------------------------------------------------------------------------
// Direction laws

struct TwoGainCase {
    const char* what;
    // Both laws take azimuth, distance, elevation in this order, with the distance between the two
    // angles.
    void (*law)(int, float, int, float*, float*);
    int az;
    float d;
    int el;
    float g0, g1;
};

class DirectionLaw : public ::testing::TestWithParam<TwoGainCase> {};

TEST_P(DirectionLaw, GivesTheTwoGains) {
    const TwoGainCase& c = GetParam();
    // No row expects -1, so a gain left unwritten is noticed.
    float g0 = -1, g1 = -1;
    c.law(c.az, c.d, c.el, &g0, &g1);
    EXPECT_NEAR(g0, c.g0, 1e-6) << c.what;
    EXPECT_NEAR(g1, c.g1, 1e-6) << c.what;
}

// The midside rows follow (1 + d cos az) / 2 and d sin az / 2. The cardio2 rows follow 0.41421 (1
// + d cos) of the angle to +45 and to -45: on the axis that is 0.82842, at right angles 0.41421. A
// NaN distance acts as -1, which brings the first gain to 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, DirectionLaw,
    ::testing::Values(TwoGainCase{"midside front", midside, 0, 1.0f, 0, 1, 0},
                      TwoGainCase{"midside left", midside, 90, 1.0f, 0, 0.5f, 0.5f},
                      TwoGainCase{"midside right", midside, -90, 1.0f, 0, 0.5f, -0.5f},
                      TwoGainCase{"midside through the listener", midside, 0, -1.0f, 0, 0, 0},
                      TwoGainCase{"midside at the centre", midside, 90, 0, 0, 0.5f, 0},
                      TwoGainCase{"cardio2 at +45", cardio2, 45, 1.0f, 0, 0.82842f, 0.41421f},
                      TwoGainCase{"cardio2 at -45", cardio2, -45, 1.0f, 0, 0.41421f, 0.82842f},
                      TwoGainCase{"cardio2 at the centre", cardio2, 45, 0, 0, 0.41421f, 0.41421f},
                      TwoGainCase{"cardio2 NaN distance is behind", cardio2, 45, NaN, 0, 0,
                                  0.41421f}));

// ---------------------------------------------------------------------------
// sqxy and the warp

const int SQUARE[4] = {45, -45, -135, 135};
// Corners run front left, front right, rear right, rear left, in whole degrees with left positive.
const int NARROW[4] = {30, -30, -110, 110};
// The square layout turned by -55 degrees. One corner, -190, lies below -180 and means the same
// direction as 170.
const int NEGATIVE[4] = {-10, -100, -190, 80};

struct SqxyCase {
    int az, el;
    float d;
    float x, y;
};

class Sqxy : public ::testing::TestWithParam<SqxyCase> {};

TEST_P(Sqxy, GivesThePointOfTheSquare) {
    const SqxyCase& c = GetParam();
    float x, y;
    sqxy(c.az, c.el, c.d, SQUARE, &x, &y);
    EXPECT_NEAR(x, c.x, 1e-6) << "az " << c.az << " d " << c.d;
    EXPECT_NEAR(y, c.y, 1e-6) << "az " << c.az << " d " << c.d;
}

// Along an edge the point moves in proportion to the azimuth, not to its tangent: 20 degrees gives
// x = -20 / 45 = -0.4444. A distance of 0.5 halves both coordinates, and a negative one mirrors
// the point through the centre.
INSTANTIATE_TEST_SUITE_P(Cases, Sqxy,
                         ::testing::Values(SqxyCase{0, 0, 1, 0, 1}, SqxyCase{-90, 0, 1, 1, 0},
                                           SqxyCase{45, 0, 0.5f, -0.5f, 0.5f},
                                           SqxyCase{90, 0, 1, -1, 0}, SqxyCase{180, 0, 1, 0, -1},
                                           SqxyCase{0, 0, -1, 0, -1}, SqxyCase{-135, 0, 1, 1, -1},
                                           SqxyCase{20, 0, 1, -0.4444444f, 1}));

struct WarpCase {
    // Only the pointer is stored, so the array must outlive the test run; the layouts above are at
    // namespace scope for that.
    const int* corners;
    int az;
    int out;
};

class QuadWarp : public ::testing::TestWithParam<WarpCase> {};

TEST_P(QuadWarp, WarpsOntoTheSquare) {
    const WarpCase& c = GetParam();
    EXPECT_EQ(quadWARP(c.az, c.corners), c.out) << "az " << c.az;
    // The float version must agree wherever the warped angle is a whole number, as it is in each
    // row.
    EXPECT_FLOAT_EQ(float_quadWARP(float(c.az), c.corners), float(c.out)) << "az " << c.az;
}

// Each sector between two corners is stretched to 90 degrees. In NARROW, 70 is halfway from 30 to
// 110 and lands halfway from 45 to 135, at 90. Results are wrapped to 0..359, so the corner at
// -110 gives 225 and not -135.
INSTANTIATE_TEST_SUITE_P(Cases, QuadWarp,
                         ::testing::Values(WarpCase{SQUARE, -30, 330}, WarpCase{SQUARE, 150, 150},
                                           WarpCase{SQUARE, 720, 0}, WarpCase{NARROW, 0, 0},
                                           WarpCase{NARROW, 30, 45}, WarpCase{NARROW, 110, 135},
                                           WarpCase{NARROW, -110, 225}, WarpCase{NARROW, 70, 90},
                                           WarpCase{NEGATIVE, -10, 45}, WarpCase{NEGATIVE, 80, 135},
                                           WarpCase{NEGATIVE, 170, 225},
                                           WarpCase{NEGATIVE, 260, 315}));

// The left sector spans 80 degrees, so 45 maps to 45 + 15 * 90 / 80 = 61.875; the int version
// drops the fraction.
TEST(QuadWarpWhole, TruncatesInsideASector) {
    EXPECT_EQ(quadWARP(45, NARROW), 61);   // 61.875
    EXPECT_FLOAT_EQ(float_quadWARP(45, NARROW), 61.875f);
}

TEST(QuadWarpWhole, FractionBetweenTwoSectorsIsLeftAsItIs) {
    // The sector tests are written for whole degrees: 109.5 lies in no sector
    // of this layout and comes back unwarped.
    EXPECT_FLOAT_EQ(float_quadWARP(109.5f, NARROW), 109.5f);
}

TEST(QuadWarpWhole, SquareLayoutOnlyWrapsTheAzimuth) {
    for (int az = -1080; az <= 1080; ++az) {
        // The remainder keeps the sign of az in C++, so 360 is added and the remainder taken
        // again: -30 becomes 330.
        const int want = ((az % 360) + 360) % 360;
        ASSERT_EQ(quadWARP(az, SQUARE), want) << az;
        ASSERT_FLOAT_EQ(float_quadWARP(float(az), SQUARE), float(want)) << az;
    }
}

// No particular warp is expected from corners in this order, only a result that still lies in
// 0..359.
TEST(QuadWarpWhole, CornersOutOfOrderComeBackWrapped) {
    const int out_of_order[4] = {45, 135, -135, -45};
    for (int az = -360; az <= 360; az += 7) {
        const int w = quadWARP(az, out_of_order);
        ASSERT_GE(w, 0);
        ASSERT_LT(w, 360);
    }
}

// Wrapping has to finish and stay in range at the limits of the types. Subtracting 360 in a loop
// would not do for 3e38, since a float that large doesn't change by it.
TEST(QuadWarpWhole, HugeAndInfiniteAzimuthsEnd) {
    const int big = std::numeric_limits<int>::max(), small = std::numeric_limits<int>::min();
    for (const int az : {big, small, big - 1000, small + 1000}) {
        const int w = quadWARP(az, NARROW);
        EXPECT_GE(w, 0) << az;
        EXPECT_LT(w, 360) << az;
    }
    // The gaps between these corners don't fit in an int, so only the range of the result is
    // checked.
    const int wild[4] = {big, small, big, small};
    const int v = quadWARP(10, wild);
    EXPECT_GE(v, 0);
    EXPECT_LT(v, 360);
    const float f = float_quadWARP(3e38f, SQUARE);
    EXPECT_GE(f, 0);
    EXPECT_LT(f, 360);
    // An infinite azimuth has no remainder after whole turns, so NaN is the expected answer, as it
    // is for a NaN input.
    EXPECT_TRUE(std::isnan(float_quadWARP(INF, SQUARE)));
    EXPECT_TRUE(std::isnan(float_quadWARP(NaN, SQUARE)));
}

}  // namespace
