// Direction geometry and head tracking: fixed cases and the properties of
// rotations, the spread law and the fold over the pole.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "orvane/common.h"

namespace {

constexpr float PI = 3.14159265358979f;
// Serves as an input and, in the el column of Cart2SphCase, as a mark that the output must stay
// untouched.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

struct vec3 {
    double x, y, z;
};

// Azimuth turns from x towards y and elevation rises towards z. Elevations past the pole work too:
// 150 degrees at azimuth 0 is the same vector as 30 degrees at azimuth 180, which the pan property
// relies on.
vec3 unit(double az, double el) {
    return {std::cos(el) * std::cos(az), std::cos(el) * std::sin(az), std::sin(el)};
}

// Takes atan2 of the cross product's length and the dot product instead of acos of the dot
// product, because acos loses small angles: the cosine of 1e-9 already rounds to 1. The result
// lies in 0 to pi.
double angle_between(vec3 a, vec3 b) {
    const vec3 c{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    return std::atan2(std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z), a.x * b.x + a.y * b.y + a.z * b.z);
}

// ---------------------------------------------------------------------------
// cart2sph

struct Cart2SphCase {
    float x, y, z;
    float az, dist, el;   // el of NaN: the caller's value stays
};

class Cart2Sph : public ::testing::TestWithParam<Cart2SphCase> {};

TEST_P(Cart2Sph, GivesAzimuthDistanceElevation) {
    const Cart2SphCase c = GetParam();
    // The start values are not among the expected results, so the checks can tell a written output
    // from an untouched one.
    float az = -7, dist = -7, el = 123.0f;
    cart2sph(c.x, c.y, c.z, &az, &dist, &el);
    EXPECT_FLOAT_EQ(az, c.az);
    // NaN compares unequal even to itself, so a NaN distance needs its own check.
    if (std::isnan(c.dist)) EXPECT_TRUE(std::isnan(dist));
    else EXPECT_FLOAT_EQ(dist, c.dist);
    if (std::isnan(c.el)) EXPECT_EQ(el, 123.0f) << "elevation must be left as it was";
    else EXPECT_FLOAT_EQ(el, c.el);
}

INSTANTIATE_TEST_SUITE_P(
    Points, Cart2Sph,
    ::testing::Values(Cart2SphCase{0, 1, 0, PI / 2, 1, 0}, Cart2SphCase{1, 0, 0, 0, 1, 0},
                      Cart2SphCase{0, 0, 1, 0, 1, PI / 2}, Cart2SphCase{0, 0, -2, 0, 2, -PI / 2},
                      Cart2SphCase{-1, 0, 0, PI, 1, 0}, Cart2SphCase{3, 4, 0, 0.92729522f, 5, 0},
                      // at the listener, and for a NaN distance, the elevation is kept
                      Cart2SphCase{0, 0, 0, 0, 0, NaN}, Cart2SphCase{0, 0, NaN, 0, NaN, NaN}));

TEST(Multiply, IsCart2SphOfTheMatrixProduct) {
    float az, dist, el = 0;
    // Columns (1, 0, 0) and (0, 0, 1): (a, b) = (1, 1) points front and up.
    multiply(1, 0, 0, 0, 0, 1, 1, 1, &az, &dist, &el);
    // The product is the vector (1, 0, 1): straight ahead, sqrt(2) long and 45 degrees up.
    EXPECT_FLOAT_EQ(az, 0);
    EXPECT_FLOAT_EQ(dist, std::sqrt(2.0f));
    EXPECT_FLOAT_EQ(el, PI / 4);
}

// ---------------------------------------------------------------------------
// headtrack

struct HeadtrackCase {
    const char* what;
    float az, el, roll, yaw, pitch;
    // Expected direction in radians, with the azimuth wrapped to -PI..PI.
    float az_out, el_out;
};

class Headtrack : public ::testing::TestWithParam<HeadtrackCase> {};

TEST_P(Headtrack, TurnsTheDirection) {
    const HeadtrackCase c = GetParam();
    float az, el;
    headtrack(c.az, c.el, c.roll, c.yaw, c.pitch, &az, &el);
    // An absolute tolerance, since several expected angles are 0, where a comparison by relative
    // error would reject harmless rounding.
    EXPECT_NEAR(az, c.az_out, 2e-6) << c.what;
    EXPECT_NEAR(el, c.el_out, 2e-6) << c.what;
}

// These rows pin the sign of each turn, which the angle property below can't see. Wrapping is
// covered as well: a yaw of 4 comes back as 4 - 2 PI, about -2.283.
INSTANTIATE_TEST_SUITE_P(
    Cases, Headtrack,
    ::testing::Values(
        HeadtrackCase{"no turn wraps the azimuth", 3 * PI / 2, 0.3f, 0, 0, 0, -PI / 2, 0.3f},
        HeadtrackCase{"no turn keeps the elevation", 0.5f, -1.2f, 0, 0, 0, 0.5f, -1.2f},
        HeadtrackCase{"yaw alone, wrapped", 0, 0, 0, 4.0f, 0, 4.0f - 2 * PI, 0},
        HeadtrackCase{"positive pitch lowers a front source", 0, 0, 0, 0, PI / 6, 0, -PI / 6},
        HeadtrackCase{"positive roll lowers a left source", PI / 2, 0, PI / 6, 0, 0, PI / 2, -PI / 6},
        HeadtrackCase{"positive roll lifts a right source", -PI / 2, 0, PI / 6, 0, 0, -PI / 2, PI / 6}));

// A rotation moves two directions together, so the angle between them must survive. This needs no
// second copy of the rotation formula, but a wrong sense of turn would pass here too.
TEST(HeadtrackProperty, PreservesTheAngleBetweenTwoDirections) {
    // The constant seed makes a failing draw repeatable.
    std::mt19937 rng(20240601);
    std::uniform_real_distribution<float> az(-2 * PI, 2 * PI), el(-PI / 2, PI / 2), turn(-PI, PI);
    for (int i = 0; i < 20000; ++i) {
        const float roll = turn(rng), yaw = turn(rng), pitch = turn(rng);
        const float a1 = az(rng), e1 = el(rng), a2 = az(rng), e2 = el(rng);
        float b1, f1, b2, f2;
        headtrack(a1, e1, roll, yaw, pitch, &b1, &f1);
        headtrack(a2, e2, roll, yaw, pitch, &b2, &f2);
        ASSERT_NEAR(angle_between(unit(b1, f1), unit(b2, f2)), angle_between(unit(a1, e1), unit(a2, e2)),
                    1e-5)
            << "roll " << roll << " yaw " << yaw << " pitch " << pitch;
        // The azimuth belongs to the half-open range above -PI up to PI; the slack allows for
        // float rounding at the seam.
        ASSERT_GT(b1, -PI - 1e-6f);
        ASSERT_LE(b1, PI + 1e-6f);
    }
}

TEST(HeadtrackProperty, SineRoundedPastOneStillGivesADirection) {
    // A roll that brings a source almost exactly overhead: the rotated sine
    // rounds to a hair above 1.
    float az, el;
    // The source sits at the right and the roll lifts it: 1.564 + 0.0067963 is about 1.5707963, or
    // PI / 2. An asin of a sine above 1 would give NaN and fail both checks.
    headtrack(-1.57079685f, 1.564f, 0.00679631718f, 0, 0, &az, &el);
    EXPECT_TRUE(std::isfinite(az));
    EXPECT_NEAR(el, PI / 2, 1e-6);
}

// A sine a hair past +-1 is held to the pole; inside, asin as it is; NaN passes.
TEST(AsinUnit, HoldsTheSineToTheUnitRange) {
    // The smallest double above 1, which is the kind of overshoot that rounding produces.
    const double past = std::nextafter(1.0, 2.0), pole = std::asin(1.0);
    EXPECT_EQ(asin_unit(past), pole);
    EXPECT_EQ(asin_unit(-past), -pole);
    EXPECT_EQ(asin_unit(1e300), pole);
    EXPECT_EQ(asin_unit(-INFINITY), -pole);
    EXPECT_EQ(asin_unit(-1.0), -pole);
    EXPECT_EQ(asin_unit(0.5), std::asin(0.5));
    EXPECT_TRUE(std::isnan(asin_unit(NAN)));
}

// ---------------------------------------------------------------------------
// spreadlaw

TEST(Spreadlaw, ImagesAtTheHalfWidth) {
    // Left is the positive side: from azimuth 0 the left image lies at +PI / 6 and the right one
    // at -PI / 6.
    const float az = 0, el = 0;
    float aL, eL, dL, aR, eR, dR;
    spreadlaw(&az, &el, 1, PI / 6, &aL, &eL, &dL, &aR, &eR, &dR);
    EXPECT_FLOAT_EQ(aL, PI / 6);
    EXPECT_FLOAT_EQ(aR, -PI / 6);
    EXPECT_FLOAT_EQ(dL, 1);
    EXPECT_FLOAT_EQ(dR, 1);
    EXPECT_NEAR(eL, 0, 1e-7);
    EXPECT_NEAR(eR, 0, 1e-7);
}

// A negative distance sends each image through the listener, half a turn round: left goes from PI
// / 6 to PI / 6 - PI = -5 PI / 6, right to 5 PI / 6. The distances come back positive.
TEST(Spreadlaw, NegativeDistancePutsTheImagesOppositeSwapped) {
    const float az = 0, el = 0;
    float aL, eL, dL, aR, eR, dR;
    spreadlaw(&az, &el, -1, PI / 6, &aL, &eL, &dL, &aR, &eR, &dR);
    EXPECT_NEAR(aL, -5 * PI / 6, 1e-6);
    EXPECT_NEAR(aR, 5 * PI / 6, 1e-6);
    EXPECT_FLOAT_EQ(dL, 1);
    EXPECT_FLOAT_EQ(dR, 1);
}

// At distance 0 there is no direction to take an elevation from, so the caller's values, 11 and
// 22, must remain. Callers have to set them beforehand.
TEST(Spreadlaw, ZeroDistanceLeavesTheElevations) {
    const float az = 1, el = 0.5f;
    float aL, eL = 11, dL, aR, eR = 22, dR;
    spreadlaw(&az, &el, 0, PI / 6, &aL, &eL, &dL, &aR, &eR, &dR);
    EXPECT_EQ(dL, 0);
    EXPECT_EQ(dR, 0);
    EXPECT_EQ(eL, 11);
    EXPECT_EQ(eR, 22);
}

TEST(SpreadlawProperty, SideImagesLieAtTheHalfWidthFromTheCentre) {
    std::mt19937 rng(7);
    // Half widths stop at PI / 2 because the images are then 2 w = PI apart, the largest angle
    // that angle_between can return.
    std::uniform_real_distribution<float> az(-PI, PI), el(-1.4f, 1.4f), d(-1, 1), hw(0, PI / 2);
    for (int i = 0; i < 20000; ++i) {
        const float a = az(rng), e = el(rng), w = hw(rng);
        float dist = d(rng);
        // Close to 0 the direction is poorly determined, and at 0 the elevations would stay unset,
        // so such draws are moved to 0.5.
        if (std::fabs(dist) < 1e-3f) dist = 0.5f;
        float aL, eL, dL, aR, eR, dR;
        spreadlaw(&a, &e, dist, w, &aL, &eL, &dL, &aR, &eR, &dR);
        ASSERT_NEAR(dL, std::fabs(dist), 1e-6);
        ASSERT_NEAR(dR, std::fabs(dist), 1e-6);
        // Through the listener the images gather round the opposite direction.
        vec3 centre = unit(a, e);
        if (dist < 0) centre = {-centre.x, -centre.y, -centre.z};
        ASSERT_NEAR(angle_between(unit(aL, eL), centre), w, 2e-5);
        ASSERT_NEAR(angle_between(unit(aR, eR), centre), w, 2e-5);
        // Left and right are mirror images about the source's vertical plane.
        ASSERT_NEAR(angle_between(unit(aL, eL), unit(aR, eR)), 2 * w, 4e-5);
    }
}

// ---------------------------------------------------------------------------
// pan: the fold over the pole

struct PanCase {
    // Angles are whole degrees. The three inputs are also the outputs: pan overwrites them in
    // place.
    const char* what;
    int az, el;
    float d;
    int az_out, el_out;
    float d_out;
};

class Pan : public ::testing::TestWithParam<PanCase> {};

TEST_P(Pan, FoldsOverThePole) {
    const PanCase c = GetParam();
    int az = c.az, el = c.el;
    float d = c.d;
    pan(&az, &el, &d);
    EXPECT_EQ(az, c.az_out) << c.what;
    EXPECT_EQ(el, c.el_out) << c.what;
    EXPECT_NEAR(d, c.d_out, 1e-6) << c.what;
}

// The lift is acos(d) in degrees, added to the elevation. Over the pole: 60 + 90 = 150 folds to
// 180 - 150 = 30, the azimuth gains 180, and d becomes cos 30 = 0.866. The largest int leaves 127
// after whole turns, which folds to 53. An azimuth near the int limit is turned by -180, as +180
// would overflow.
INSTANTIATE_TEST_SUITE_P(
    Cases, Pan,
    ::testing::Values(PanCase{"half distance lifts by 60", 30, 0, 0.5f, 30, 60, 0.5f},
                      PanCase{"negative distance turns the azimuth", 30, 0, -0.5f, 210, 60, 0.5f},
                      PanCase{"centre is the zenith", 30, 0, 0, 30, 90, 6.123234e-17f},
                      PanCase{"over the pole", 30, 60, 0, 210, 30, 0.8660254f},
                      PanCase{"on the circle", -45, 10, 1, -45, 10, 0.98480775f},
                      PanCase{"through the listener", 0, 0, -1, 180, 0, 1},
                      PanCase{"distance above 1 clamps", 30, 0, 2.5f, 30, 0, 1},
                      PanCase{"distance below -1 clamps", 30, 0, -7, 210, 0, 1},
                      PanCase{"infinite distance clamps", 30, 0, INFINITY, 30, 0, 1},
                      PanCase{"NaN distance counts as -1", 30, 0, NaN, 210, 0, 1},
                      PanCase{"the azimuth is not wrapped", 350, 0, -1, 530, 0, 1},
                      PanCase{"one wrap from above", 0, 200, 1, 180, -20, 0.9396926f},
                      PanCase{"elevation of many turns", 0, 1000, 1, 0, -80, 0.17364818f},
                      PanCase{"elevation of many turns below", 0, -1000, 1, 0, 80, 0.17364818f},
                      PanCase{"the largest elevation", 0, std::numeric_limits<int>::max(), 1, 180, 53,
                              0.60181502f},
                      PanCase{"the smallest elevation", 0, std::numeric_limits<int>::min(), 1, 180,
                              -52, 0.61566148f},
                      PanCase{"the largest azimuth turned back", std::numeric_limits<int>::max(), 0,
                              -1, std::numeric_limits<int>::max() - 180, 0, 1}));

// Differs from pan, which takes a NaN distance as -1: here it counts as 1, so there is no lift and
// the azimuth stays at 30. The second call shows the same fold over the pole as pan.
TEST(PanDegrees, NanDistanceCountsAsOne) {
    int az = 30, el = 0;
    float d = NaN;
    pan_degrees(&az, &el, &d);
    EXPECT_EQ(az, 30);
    EXPECT_EQ(el, 0);
    EXPECT_FLOAT_EQ(d, 1);

    az = 30, el = 60, d = 0;
    pan_degrees(&az, &el, &d);
    EXPECT_EQ(az, 210);
    EXPECT_EQ(el, 30);
    EXPECT_NEAR(d, 0.8660254f, 1e-6);
}

TEST(PanProperty, KeepsThePointOnTheSphereAndFoldsIntoRange) {
    std::mt19937 rng(11);
    // Up to 100000 degrees, about 277 turns, so the wrap is tested far beyond a single turn.
    std::uniform_int_distribution<int> az(-720, 720), el(-100000, 100000);
    std::uniform_real_distribution<float> d(-1.2f, 1.2f);
    for (int i = 0; i < 20000; ++i) {
        const int a0 = az(rng), e0 = el(rng);
        const float d0 = d(rng);
        int a = a0, e = e0;
        float g = d0;
        pan(&a, &e, &g);
        ASSERT_GE(e, -90);
        ASSERT_LE(e, 90);
        ASSERT_GE(g, 0);
        ASSERT_LE(g, 1);
        // The point at whole degrees el + acos(d) over the azimuth is where
        // the folded direction points, and d' is its horizontal reach.
        const float dc = std::fmax(-1.0f, std::fmin(1.0f, d0));
        // The sum is cut towards zero, not rounded: e0 = 0 and d0 = 0.3 give 72.54 and so 72. pan
        // has to cut the same way, or the two directions would lie up to a degree apart.
        const double t = std::trunc(e0 + std::acos(double(dc)) * 57.29577951308232);
        const double k = std::numbers::pi / 180.0;
        const vec3 before = unit(a0 * k, t * k), after = unit(a * k, e * k);
        ASSERT_NEAR(angle_between(before, after), 0, 1e-6) << a0 << " " << e0 << " " << d0;
        ASSERT_NEAR(g, std::cos(e * k), 1e-6);
    }
}

// The first weight applies to element 0 alone and the second to the other three. The products are
// exact in float, so plain equality holds.
TEST(Spkweight, WeightsTheFirstAndTheRest) {
    const float in[4] = {1, 2, 3, 4}, w[2] = {0.5f, 2};
    float out[4];
    spkweight(in, w, out);
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[1], 4);
    EXPECT_EQ(out[2], 6);
    EXPECT_EQ(out[3], 8);
}

}  // namespace
