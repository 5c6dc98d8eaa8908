// The regular-layout decoders through the host: the polygons adec_h1x5~ to
// adec_h1x8~ and adec_h2x6~ to adec_h2x8~, and the rectangle adec_h1x4~.
// Default coefficients, corners lists with their derived loudspeakers and
// their warnings, gains lists, bangs, refusals, inlets and outlets.
#include <cmath>
#include <string>
#include <vector>

#include "ambisonics_dec_rig.h"

using namespace orvane;
using namespace orvane::test;

namespace {

class Regular : public HostTest {};

// The coefficients as the decoders' description forms them from an azimuth
// in whole degrees (to radians with the factor 0.017453) and the gains, in
// the precisions it gives, with the platform's cos and sin.
//
// A polygon of N loudspeakers: s1 = g1HF k_N in double, rounded to single;
// X = cos(a) s1 and Y = sin(a) s1 in double, stored as single.
float polygon_xy(float g1, double k, int az, bool y) {
    const float s1 = float(double(g1) * k);
    const double a = az * 0.017453;
    return float((y ? std::sin(a) : std::cos(a)) * double(s1));
}

// The rectangle: c = (0.25 g1HF, in single) 0.707107 in double; X = c / cos(a)
// and Y = c / sin(a) in double, stored as single.
float rectangle_xy(float g1, int az, bool y) {
    const double c = double(0.25f * g1) * 0.707107;
    const double a = az * 0.017453;
    return float(c / (y ? std::sin(a) : std::cos(a)));
}

// The octagon's k_N, 1.414214 / 8, and the heptagon's, 1.414214 / 7.
constexpr double k8 = 0.17677675, k7 = 0.20203057142857142;

// W is g0HF w_N (0.5 x 0.125); X and Y point at the default azimuths with
// g1HF 0.25; U and V are 0 (g2HF 0).
TEST_F(Regular, OctagonDefaults) {
    DecoderRig rig(*host, "adec_h2x8~", "", channel_set::h2, 8);
    EXPECT_TRUE(errors().empty());
    const auto c = rig.coefficients();
    const int az[8] = {45, 0, 315, 270, 225, 180, 135, 90};
    for (int n = 0; n < 8; ++n) {
        EXPECT_EQ(c[0][size_t(n)], 0.5f * 0.125f);
        EXPECT_EQ(c[1][size_t(n)], polygon_xy(0.25f, k8, az[n], false)) << n;
        EXPECT_EQ(c[2][size_t(n)], polygon_xy(0.25f, k8, az[n], true)) << n;
        EXPECT_EQ(c[3][size_t(n)], 0.f);
        EXPECT_EQ(c[4][size_t(n)], 0.f);
    }
}

// Only W (g0HF 0.534522 times w_7 0.14285715) reaches the loudspeakers of a
// new second-order heptagon; a bang at its corners inlet brings X and Y in
// with g1HF 0.267261.
TEST_F(Regular, HeptagonStartsWithWOnly) {
    DecoderRig rig(*host, "adec_h2x7~", "", channel_set::h2, 7);
    auto c = rig.coefficients();
    for (int n = 0; n < 7; ++n) {
        EXPECT_EQ(c[0][size_t(n)], 0.534522f * 0.14285715f);
        for (int j = 1; j < 5; ++j) EXPECT_EQ(c[size_t(j)][size_t(n)], 0.f);
    }
    host->send_bang(rig.x, 5);
    c = rig.coefficients();
    const int az[7] = {51, 0, 309, 257, 206, 154, 102};
    for (int n = 0; n < 7; ++n) {
        EXPECT_EQ(c[1][size_t(n)], polygon_xy(0.267261f, k7, az[n], false)) << n;
        EXPECT_EQ(c[2][size_t(n)], polygon_xy(0.267261f, k7, az[n], true)) << n;
        EXPECT_EQ(c[3][size_t(n)], 0.f);
    }
}

struct LayoutCase {
    std::string cls;
    int order, n;
    std::string corners;
    std::vector<int> azimuths;            // every loudspeaker afterwards
    std::vector<std::string> complaints;  // posted, in order
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.cls << " [" << c.corners << "]"; }
class RegularLayouts : public HostTest, public ::testing::WithParamInterface<LayoutCase> {};

// The corners place their loudspeakers, the others go half-way between their
// neighbours, and the tests warn without stopping anything: the coefficients
// point at the azimuths as they now stand.
TEST_P(RegularLayouts, CornersPlaceEveryLoudspeaker) {
    const LayoutCase& c = GetParam();
    DecoderRig rig(*host, c.cls, "", c.order == 2 ? channel_set::h2 : channel_set::h1, c.n);
    const int corners = c.order == 2 ? 5 : 4;
    // Every order weighted (the second-order heptagon starts without X and Y).
    rig.list(corners + 1, c.order == 2 ? "0.5 0.25 0.25 0. 0. 0." : "0.5 0.25 0. 0.");
    host->clear_console();
    rig.list(corners, c.corners);
    EXPECT_EQ(posts(), c.complaints);
    const std::vector<double> a = rig.azimuths();
    // Within 0.01 degree: 0.017453 falls short of pi / 180 by 1.7e-5 of each angle.
    for (int n = 0; n < c.n; ++n)
        EXPECT_NEAR(wrap180(a[size_t(n)] - c.azimuths[size_t(n)]), 0, 0.01) << "loudspeaker " << n + 1;
    if (c.order == 2) {
        const auto co = rig.coefficients();
        for (int n = 0; n < c.n; ++n) {
            const double twice = std::atan2(co[4][size_t(n)], co[3][size_t(n)]) / kDegree;
            EXPECT_NEAR(wrap180(twice - 2 * c.azimuths[size_t(n)]), 0, 0.02) << "loudspeaker " << n + 1;
        }
    }
}

const std::string kOct =
    "WARNING 8-channel Ambisonic decoder assumes regular octogon loudspeaker angles (e g 45 -45 -135 135)";
const std::string kH2x8Err =
    "adec_h2x8~ : ERROR 8-channel Ambisonic decoder assumes azimuth of loudspeaker no 1 between 1 and 89 degrees ";
const std::string kH2x7Warn =
    "WARNING -channel Ambisonic decoder assumes regular heptagon loudspeaker angles (e g 51 -51 -154 154) \n";
const std::string kH2x7Err =
    "adec_h2x7~ : ERROR 6-channel Ambisonic decoder assumes azimuth of loudspeaker no 1 between 1 and 101 degrees \n";
const std::string kH1x6Err =
    "adec_h1x6~ : ERROR 5-channel Ambisonic decoder assumes azimuth of loudspeaker no 1 between 1 and 59 degrees \n";

INSTANTIATE_TEST_SUITE_P(
    Corners, RegularLayouts,
    ::testing::Values(
        LayoutCase{"adec_h2x8~", 2, 8, "45 -45 -135 135", {45, 0, 315, 270, 225, 180, 135, 90}, {}},
        LayoutCase{"adec_h2x8~", 2, 8, "45.9 -45.9 -135.9 135.9", {45, 0, 315, 270, 225, 180, 135, 90}, {}},
        LayoutCase{"adec_h2x8~", 2, 8, "30 -60 -150 120", {30, -15, 300, 255, 210, 165, 120, 75}, {}},
        LayoutCase{"adec_h2x8~", 2, 8, "100 10 -80 -170", {100, -125, 10, 145, 280, 235, 190, 145}, {kH2x8Err}},
        LayoutCase{"adec_h2x8~", 2, 8, "0 -90 -180 90", {0, -45, 270, 225, 180, 135, 90, 45}, {kH2x8Err}},
        LayoutCase{"adec_h2x8~", 2, 8, "45 -45 -100 135", {45, 0, 315, 287, 260, 197, 135, 90}, {kOct}},
        LayoutCase{"adec_h1x8~", 1, 8, "45 -40 -135 135", {45, 2, 320, 272, 225, 180, 135, 90}, {kOct}},
        LayoutCase{"adec_h1x8~",
                   1,
                   8,
                   "120 30 -60 -150",
                   {120, -105, 30, 165, 300, 255, 210, 165},
                   {"adec_h1x8~ : ERROR 8-channel Ambisonic decoder assumes azimuth of loudspeaker no 1 between 1 "
                    "and 89 degrees "}}),
    [](const auto& info) { return std::to_string(info.index); });

INSTANTIATE_TEST_SUITE_P(
    MoreCorners, RegularLayouts,
    ::testing::Values(
        LayoutCase{"adec_h2x7~", 2, 7, "51 -51 -154 154", {51, 0, 309, 257, 206, 154, 102}, {}},
        // The second corner is taken modulo 360 first.
        LayoutCase{"adec_h2x7~", 2, 7, "51 669 -154 154", {51, 0, 309, 257, 206, 154, 102}, {}},
        LayoutCase{"adec_h2x7~", 2, 7, "0 -103 -206 154", {0, -51, 257, 205, 154, 154, 77}, {kH2x7Warn, kH2x7Err}},
        LayoutCase{"adec_h1x7~",
                   1,
                   7,
                   "51 -51 -154 150",
                   {51, 0, 309, 257, 206, 150, 100},
                   {"WARNING -channel Ambisonic decoder assumes regular heptagon loudspeaker angles (e g 51 -51 -154 "
                    "154) "}},
        LayoutCase{"adec_h2x6~", 2, 6, "30 -30 -150 150", {30, 330, 270, 210, 150, 90}, {}},
        LayoutCase{"adec_h2x6~", 2, 6, "0 -60 -180 120", {0, 300, 240, 180, 120, 60}, {}},
        LayoutCase{"adec_h2x6~",
                   2,
                   6,
                   "30 -30 -160 150",
                   {30, 330, 265, 200, 150, 90},
                   {"adec_h2x6~: WARNING 6-channel Ambisonic decoder assumes regular pentagon loudspeaker angles (e.g. "
                    "corners 30 -30 -150 150)"}},
        // Loudspeaker 1 is tested as soon as it is read and never wrapped:
        // loudspeaker 3 lands at 120 rather than 300.
        LayoutCase{"adec_h1x6~", 1, 6, "60 0 -120 -180", {60, 0, 120, 240, 180, 120}, {kH1x6Err}},
        LayoutCase{"adec_h1x6~", 1, 6, "-30 -90 -210 90", {-30, 270, 210, 150, 90, 30}, {kH1x6Err}},
        LayoutCase{"adec_h1x6~",
                   1,
                   6,
                   "30 -30 -160 150",
                   {30, 330, 265, 200, 150, 90},
                   {"WARNING 6-channel Ambisonic decoder assumes regular pentagon loudspeaker angles (e.g. corners 30 "
                    "-30 -150 150"}},
        LayoutCase{"adec_h1x5~", 1, 5, "72 -72 -144 144", {72, 0, 288, 216, 144}, {}},
        LayoutCase{"adec_h1x5~",
                   1,
                   5,
                   "150 10 -60 -140",
                   {150, -100, 10, 300, 220},
                   {"adec_h1x5~ : ERROR 5-channel Ambisonic decoder assumes azimuth of loudspeaker no 1 between 1 and "
                    "143 degrees \n",
                    "WARNING 5-channel Ambisonic decoder assumes regular pentagon loudspeaker angles (e.g. corners 72 "
                    "-72 -144 144"}}),
    [](const auto& info) { return std::to_string(info.index); });

// The rectangle divides one gain by each corner's cosine and sine: with the
// defaults (g0HF 0.707107, g1HF 0.353553, corners 45 -45 -135 135) X_1 =
// X_2 = 0.08838712, Y_1 = 0.08838944, X_3 = X_4 = -0.08839177, Y_3 =
// -0.08838478; corners 30 -30 -150 150 give X_1 = 0.07216836, Y_1 =
// 0.1250018.
TEST_F(Regular, RectangleDefaultsAndCorners) {
    DecoderRig rig(*host, "adec_h1x4~", "", channel_set::h1, 4);
    auto c = rig.coefficients();
    const int az[4] = {45, -45, -135, 135};
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(c[0][size_t(n)], 0.25f * 0.707107f);
        EXPECT_EQ(c[1][size_t(n)], rectangle_xy(0.353553f, az[n], false)) << n;
        EXPECT_EQ(c[2][size_t(n)], rectangle_xy(0.353553f, az[n], true)) << n;
    }
    EXPECT_NEAR(c[1][0], 0.08838712, 1e-8);
    EXPECT_NEAR(c[2][3], 0.08838478, 1e-8);
    host->clear_console();
    rig.list(4, "30 -30 -150 150");
    EXPECT_TRUE(posts().empty());
    c = rig.coefficients();
    EXPECT_EQ(c[1][0], rectangle_xy(0.353553f, 30, false));
    EXPECT_EQ(c[2][0], rectangle_xy(0.353553f, 30, true));
    EXPECT_NEAR(c[1][0], 0.07216836, 1e-8);
    EXPECT_NEAR(c[2][0], 0.1250018, 1e-7);

    // A bang at the corners inlet restores the default gains and keeps the
    // corners; at the gains inlet it is ignored.
    rig.list(5, "1 0.5 0 0");
    c = rig.coefficients();
    EXPECT_EQ(c[0][0], 0.25f);
    EXPECT_EQ(c[1][0], float(0.125 * 0.707107 / std::cos(30 * 0.017453)));
    host->send_bang(rig.x, 5);
    EXPECT_EQ(rig.coefficients(), c);
    host->send_bang(rig.x, 4);
    c = rig.coefficients();
    EXPECT_EQ(c[0][0], 0.25f * 0.707107f);
    EXPECT_EQ(c[1][0], rectangle_xy(0.353553f, 30, false));
}

struct RectangleCase {
    std::string corners;
    std::vector<std::string> complaints;
    int spk;        // a loudspeaker to look at, from 0
    int row;        // 1 X, 2 Y
    int az;         // the azimuth it ends at: a corner at 0 or 90 moves by 1
    double about;   // its coefficient, roughly (0: not looked at)
};
void PrintTo(const RectangleCase& c, std::ostream* os) { *os << "[" << c.corners << "]"; }
class RectangleCorners : public HostTest, public ::testing::WithParamInterface<RectangleCase> {};

TEST_P(RectangleCorners, TestsWarnAndMoveOnlyZeroAndNinety) {
    const RectangleCase& c = GetParam();
    DecoderRig rig(*host, "adec_h1x4~", "", channel_set::h1, 4);
    host->clear_console();
    rig.list(4, c.corners);
    EXPECT_EQ(posts(), c.complaints);
    const float got = rig.coefficients()[size_t(c.row)][size_t(c.spk)];
    EXPECT_EQ(got, rectangle_xy(0.353553f, c.az, c.row == 2));
    if (c.about != 0) {
        EXPECT_NEAR(got, c.about, 1e-5 * std::fabs(c.about));
    }
}

const std::string kRect =
    "WARNING : 4-channel Ambisonic decoder assumes rectangle loudspeaker angles (e.g. corners 37 -37 -143 143)";
const std::string kZero = "WARNING : loudspeaker angles should not equal 0\xA1 or 90\xA1 ";

INSTANTIATE_TEST_SUITE_P(
    Corners, RectangleCorners,
    ::testing::Values(RectangleCase{"45 -45 -135 120", {kRect}, 3, 1, 120, 0},
                      RectangleCase{"0 -45 -135 135", {kRect, kZero}, 0, 2, 1, 3.5812252},
                      RectangleCase{"90 -90 -90 90", {kZero, kZero}, 1, 1, -90, 2374},
                      RectangleCase{"90 -90 -90 90", {kZero, kZero}, 0, 1, 91, 0},
                      RectangleCase{"45 -45 180 135", {kRect}, 2, 2, 180, 1187},
                      RectangleCase{"10 -10 -170 -190", {}, 0, 1, 10, 0}));

class RegularRefusal : public HostTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RegularRefusal, ComplainsWithItsOwnText) { expect_refusal(*host, GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Lists, RegularRefusal,
    ::testing::Values(RefusalCase{{"adec_h2x8~", "", channel_set::h2, 8, 5, atoms("45 -45 -135")},
                                  {"adec_h2x8~: coef message --> wrong number(4)"},
                                  {},
                                  false},
                      RefusalCase{{"adec_h2x8~", "", channel_set::h2, 8, 6, atoms("1. 1. 1. 1.")},
                                  {"adec_h2x8~: coef message --> wrong number(6)"},
                                  {},
                                  false},
                      RefusalCase{{"adec_h2x8~", "", channel_set::h2, 8, 6, atoms("0.5 x 0.3 0. 0. 0.")},
                                  {},
                                  {"adec_h2x8~: wrong  type of argument (int or float)"},
                                  true},
                      RefusalCase{
                          {"adec_h2x8~", "", channel_set::h2, 8, 6, atoms_with("0.5 0.25 0.3 0. 0. 0.", 2, NAN)},
                          {},
                          {"adec_h2x8~: wrong  type of argument (int or float)"},
                          false},
                      RefusalCase{{"adec_h2x8~", "", channel_set::h2, 8, 5, atoms("30 -60 x 120")},
                                  {kOct},
                                  {"adec_h2x8~:wrong  type of argument (int or float)"},
                                  true},
                      RefusalCase{{"adec_h2x8~", "", channel_set::h2, 8, 5, atoms_with("45 -45 -135 135", 0, INFINITY)},
                                  {},
                                  {"adec_h2x8~:wrong  type of argument (int or float)"},
                                  false},
                      RefusalCase{{"adec_h2x8~", "", channel_set::h2, 8, 0, atoms("30 -60 -150 120")}, {}, {}, false},
                      RefusalCase{{"adec_h1x8~", "", channel_set::h1, 8, 5, atoms("1. 1. 1. 0. 0. 0.")},
                                  {"adec_h1x8~: coef message --> wrong number(4)"},
                                  {},
                                  false},
                      RefusalCase{{"adec_h1x8~", "", channel_set::h1, 8, 3, atoms("30 -60 -150 120")}, {}, {}, false},
                      RefusalCase{{"adec_h1x5~", "", channel_set::h1, 5, 4, atoms("72 x -144 144")},
                                  {},
                                  {"adec_h1x5~:wrong  type of argument (int or float)"},
                                  false},
                      RefusalCase{{"adec_h1x5~", "", channel_set::h1, 5, 5, atoms("")},
                                  {"adec_h1x5~: coef message --> wrong number(4)"},
                                  {},
                                  false},
                      RefusalCase{{"adec_h1x4~", "", channel_set::h1, 4, 5, atoms("1. 1. 1.")},
                                  {"adec_h1x4~: coef message --> wrong number(4)"},
                                  {},
                                  false},
                      RefusalCase{{"adec_h1x4~", "", channel_set::h1, 4, 4, atoms("1 2 3 4 5")},
                                  {"adec_h1x4~: coef message --> wrong number(4)"},
                                  {},
                                  false},
                      RefusalCase{{"adec_h1x4~", "", channel_set::h1, 4, 4, atoms("x -45 -135 135")},
                                  {},
                                  {"adec_h1x4~:wrong  type of argument (int or float)"},
                                  false},
                      RefusalCase{{"adec_h1x4~", "", channel_set::h1, 4, 5, atoms("1 foo 0 0")},
                                  {},
                                  {"adec_h1x4~: wrong  type of argument (int or float)"},
                                  true}));

// The rectangle refuses a coefficient set that no float can hold, and keeps
// the last one.
TEST_F(Regular, RectangleKeepsItsGainsFinite) {
    DecoderRig rig(*host, "adec_h1x4~", "", channel_set::h1, 4);
    rig.list(5, "1. 1e38 0. 0.");
    const auto before = rig.coefficients();
    host->clear_console();
    rig.list(4, "45 -45 -90 135");
    EXPECT_EQ(posts(), (std::vector<std::string>{kRect, "adec_h1x4~: coefficients out of range, previous ones kept"}));
    EXPECT_EQ(rig.coefficients(), before);
}

TEST_F(Regular, SecondOrderGainsWeightEachOrder) {
    DecoderRig rig(*host, "adec_h2x8~", "", channel_set::h2, 8);
    rig.list(6, "1.7568209 1.1717995 0.2933891 1.4142135 1.2247089 0.70710677");
    const auto c = rig.coefficients();
    EXPECT_EQ(c[0][0], 1.7568209f * 0.125f);
    EXPECT_NEAR(c[3][1], 0.2933891 * 0.17677675, 1e-7);  // loudspeaker 2 at 0 degrees
    // A bang at the corners inlet: g0 0.5, g1 0.25, g2 0; the BF half stays.
    host->send_bang(rig.x, 5);
    EXPECT_EQ(rig.coefficients()[0][0], 0.0625f);
    EXPECT_EQ(rig.coefficients()[3][1], 0.f);
}

TEST_F(Regular, InletsOutletsAndAssistTexts) {
    t_object* a = make("adec_h2x8~");
    t_object* b = make("adec_h1x7~");
    t_object* c = make("adec_h1x5~");
    t_object* d = make("adec_h1x4~");
    EXPECT_EQ(host->inlet_count(a), 7);
    EXPECT_EQ(host->outlet_count(a), 10);
    EXPECT_EQ(host->inlet_count(b), 6);
    EXPECT_EQ(host->outlet_count(b), 9);
    EXPECT_TRUE(host->outlet_is_signal(a, 7));
    EXPECT_FALSE(host->outlet_is_signal(a, 8));
    EXPECT_FALSE(host->outlet_is_signal(a, 9));
    const std::vector<std::string> ina{"W", "X in", "Y in", "U in", "V in", "corners", "gains", ""};
    const std::vector<std::string> inb{"W", "X in", "Y in", "", "corners", "gains", ""};
    for (size_t i = 0; i < ina.size(); ++i) EXPECT_EQ(host->assist(a, false, int(i)), ina[i]);
    for (size_t i = 0; i < inb.size(); ++i) EXPECT_EQ(host->assist(b, false, int(i)), inb[i]);
    EXPECT_EQ(host->assist(a, true, 7), "out8");
    EXPECT_EQ(host->assist(a, true, 8), "");
    EXPECT_EQ(host->assist(b, true, 0), "hp1");
    EXPECT_EQ(host->assist(c, true, 4), "out5");
    EXPECT_EQ(host->assist(d, true, 3), "hp4");
    EXPECT_EQ(host->assist(d, true, 4), "");
}

// Second order: zeros on the first disabled vector, then the outputs are left
// alone; first order: zeros on every disabled vector.  Either way they stay
// silent until enabled again.
TEST_F(Regular, DisabledSecondOrderWritesZerosOnce) {
    DecoderRig rig(*host, "adec_h2x6~", "", channel_set::h2, 6);
    host->set_input(rig.x, 0, std::vector<float>(64 * 4, 1.f));
    host->capture(rig.x, 0);
    host->set_disabled(rig.x, true);
    host->run_vectors(3);
    host->set_disabled(rig.x, false);
    host->run_vectors(1);
    const auto& v = host->captured(rig.x, 0);
    for (int i = 0; i < 192; ++i) ASSERT_EQ(v[size_t(i)], 0.f);
    EXPECT_EQ(v[192], 0.57735f * 0.16666667f);
}

}  // namespace
