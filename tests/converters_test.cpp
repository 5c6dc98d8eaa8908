// The direction converters through the host: the rotations as rotations, the
// conversions against atan2 geometry, the four-corner warp, and their inlets.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// Multiply by this to get radians, divide by it to get degrees.
constexpr double kDeg = M_PI / 180.0;

using Converters = HostTest;

// Every message the object sent since the last clear: (outlet, first number).
struct Sent {
    int outlet;
    double value;
};
// Reading also empties the host's message log, so a second call sees only what was sent in
// between. A message without a number makes at(0) throw, which fails the test.
std::vector<Sent> take(TestHost& h, t_object* x) {
    std::vector<Sent> v;
    for (const OutletMessage& m : h.messages_from(x)) v.push_back({m.outlet, numbers(m).at(0)});
    h.clear_messages();
    return v;
}

// Returns the numbers of the single message sent. None or several give an empty list, so a
// comparison with the expected numbers also checks that exactly one message went out. The log is
// cleared in either case.
std::vector<double> list_sent(TestHost& h, t_object* x) {
    auto m = h.messages_from(x);
    h.clear_messages();
    if (m.size() != 1) return {};
    return numbers(m[0]);
}

// ---------------------------------------------------------------------------
// Rotations

struct TurnCase {
    std::string cls;
    double az, el, angle;              // degrees
    // The order matters: turn_front sends outlet 1 before outlet 0, while the other two classes
    // send outlet 0 first.
    std::vector<Sent> expected;        // in the order sent
};
// GoogleTest finds this by argument-dependent lookup and uses it to name the case in its output;
// without it the struct would be printed as raw bytes.
void PrintTo(const TurnCase& c, std::ostream* os) { *os << c.cls << " " << c.az << " " << c.el << " " << c.angle; }

// HostTest is already a test fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second ::testing::Test base.
class Turn : public HostTest, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(Turn, SendsTheTurnedDirectionInItsOrder) {
    const TurnCase& c = GetParam();
    t_object* x = make(c.cls);
    host->send_float(x, 1, float(c.az));
    host->send_float(x, 2, float(c.el));
    EXPECT_TRUE(host->messages_from(x).empty()) << "the direction inlets only store";
    // Inlet 0 triggers the calculation, so the angle has to follow the azimuth and elevation.
    host->send_float(x, 0, float(c.angle));
    auto sent = take(*host, x);
    ASSERT_EQ(sent.size(), c.expected.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].outlet, c.expected[i].outlet) << i;
        EXPECT_NEAR(sent[i].value, c.expected[i].value, 1e-4) << i;
    }
    // The bang must work from the stored direction, not from the last result: turning azimuth 170
    // by 20 gives -170 both times, where turning the result again would give -150.
    host->send_bang(x);
    auto again = take(*host, x);
    ASSERT_EQ(again.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(again[i].value, sent[i].value) << "bang: the same result";
}

// Azimuths wrap past 180: 170 + 20 = 190 is sent as -170. In the folded case, elevation 120
// becomes 180 - 120 = 60 and the azimuth moves half a turn, 10 + 180 = 190, again -170. The signed
// angles also pin down which way each class turns, which the TurnAxis test leaves open.
INSTANTIATE_TEST_SUITE_P(
    Cases, Turn,
    ::testing::Values(TurnCase{"turn_side", 0, 0, 30, {{0, 0}, {1, -30}}},
                      TurnCase{"turn_front", 90, 0, 30, {{1, -30}, {0, 90}}},
                      TurnCase{"turn_up", 170, 0, 20, {{0, -170}, {1, 0}}},
                      TurnCase{"turn_up", 10, 120, 0, {{0, -170}, {1, 60}}},   // folded over the pole
                      TurnCase{"turn_side", 0, 90, 90, {{0, 0}, {1, 0}}},       // the zenith comes to the front
                      TurnCase{"turn_front", 90, 0, -30, {{1, 30}, {0, 90}}}));

struct Vec {
    double x, y, z;
};
// x points to azimuth 0, y to azimuth 90 and z up, so unit(90, 0) is (0, 1, 0) up to rounding.
Vec unit(double az_deg, double el_deg) {
    const double a = az_deg * kDeg, e = el_deg * kDeg;
    return {std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e)};
}
// Comparing points avoids the trouble with comparing angles: azimuths -180 and 180 are the same
// direction, and at the poles the azimuth has no meaning.
double chord(const Vec& a, const Vec& b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }
double dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

struct AxisCase {
    std::string cls;
    double axis_az, axis_el;       // the listener axis the class turns about
    double square_az, square_el;   // a direction square to it
};
void PrintTo(const AxisCase& c, std::ostream* os) { *os << c.cls; }
class TurnAxis : public HostTest, public ::testing::WithParamInterface<AxisCase> {
protected:
    t_object* x = nullptr;
    void SetUp() override {
        // GoogleTest calls only the override, so the base setup has to be called from here.
        HostTest::SetUp();
        x = make(GetParam().cls);
    }
    // The direction (az, el) turned by `angle`, all in degrees.
    Vec turned(double az, double el, double angle) {
        host->clear_messages();
        host->send_float(x, 1, float(az));
        host->send_float(x, 2, float(el));
        host->send_float(x, 0, float(angle));
        // If an outlet stays silent its angle remains NaN, and the comparisons that use it fail
        // instead of passing on an old value.
        double a = NAN, e = NAN;
        // The conditional picks the variable to assign, so the result does not depend on the order
        // in which the outlets send.
        for (const Sent& s : take(*host, x)) (s.outlet == 0 ? a : e) = s.value;
        EXPECT_GT(a, -180.0001);
        EXPECT_LE(a, 180.0001);
        return unit(a, e);
    }
};

// A rotation keeps the distances between directions and its axis, and turns
// a direction square to the axis by the angle given.
TEST_P(TurnAxis, ActsAsARotationAboutItsAxis) {
    const AxisCase& c = GetParam();
    const Vec axis = unit(c.axis_az, c.axis_el), square = unit(c.square_az, c.square_el);
    std::mt19937 rng(5);
    // Elevations stop at 89 degrees, short of the poles. The pole itself is still covered, because
    // the axis of turn_up has elevation 90.
    std::uniform_real_distribution<double> az(-180, 180), el(-89, 89), angle(-179, 179);
    for (int trial = 0; trial < 200; ++trial) {
        const double a = angle(rng);
        const double az1 = az(rng), el1 = el(rng), az2 = az(rng), el2 = el(rng);
        const Vec v1 = unit(az1, el1), v2 = unit(az2, el2);
        const Vec r1 = turned(az1, el1, a), r2 = turned(az2, el2, a);
        EXPECT_NEAR(chord(r1, r2), chord(v1, v2), 2e-5) << "distances kept";
        EXPECT_NEAR(dot(r1, axis), dot(v1, axis), 2e-5) << "angle to the axis kept";
        // Distances and the angle to the axis would also be kept by an object that did nothing;
        // the check on the square direction below rules that out.
        EXPECT_NEAR(chord(turned(c.axis_az, c.axis_el, a), axis), 0, 2e-5) << "axis fixed";
        const Vec sq = turned(c.square_az, c.square_el, a);
        // Rounding can push the dot product just past 1, where acos gives NaN, hence the clamp.
        // acos has no sign, so only the size of the angle is compared. The tolerance is wider than
        // above because acos is very steep near 1 and -1, that is, for angles near 0 and 180.
        EXPECT_NEAR(std::acos(std::clamp(dot(square, sq), -1.0, 1.0)) / kDeg, std::fabs(a), 2e-3) << a;
    }
}

// Each second direction is at right angles to its axis: for turn_side the axis is (0, 1, 0) and
// the square direction (1, 0, 0).
INSTANTIATE_TEST_SUITE_P(Axes, TurnAxis,
                         ::testing::Values(AxisCase{"turn_side", 90, 0, 0, 0}, AxisCase{"turn_front", 0, 0, 90, 0},
                                           AxisCase{"turn_up", 0, 90, 30, 0}));

// ---------------------------------------------------------------------------
// Cart2Sph

TEST_F(Converters, Cart2SphKeepsTheLastElevationAtTheListener) {
    // One object takes all the messages in turn, so each expectation depends on the coordinates
    // and elevation left by the earlier ones.
    t_object* x = make("Cart2Sph");
    host->send_list(x, 0, atoms("0. 1. 0."));
    EXPECT_EQ(list_sent(*host, x), (std::vector<double>{90, 1, 0}));
    host->send_list(x, 0, atoms("0. 0. 1."));
    EXPECT_EQ(list_sent(*host, x), (std::vector<double>{0, 1, 90}));
    // A float replaces x alone; y = 0 and z = 1 stay from the list before, so the result is the
    // same.
    host->send_float(x, 0, 0.f);
    EXPECT_EQ(list_sent(*host, x), (std::vector<double>{0, 1, 90}));
    // At distance 0 there is no elevation to compute, and the 90 of the previous point is sent
    // again.
    host->send_list(x, 0, atoms("0. 0. 0."));
    EXPECT_EQ(list_sent(*host, x), (std::vector<double>{0, 0, 90}));
    host->send_list(x, 0, atoms("-1 -1"));   // longs are numbers too; z 0 kept
    // The distance is compared exactly, so the expected root is rounded to single precision too.
    // The elevation is computed afresh here and drops from 90 to 0.
    EXPECT_EQ(list_sent(*host, x), (std::vector<double>{-135, float(std::sqrt(2.f)), 0}));
    host->send_bang(x);
    EXPECT_EQ(list_sent(*host, x), (std::vector<double>{-135, float(std::sqrt(2.f)), 0}));
    EXPECT_TRUE(host_complaints().empty());
}

TEST_F(Converters, Cart2SphAgreesWithAtan2Geometry) {
    t_object* x = make("Cart2Sph");
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> c(-10, 10);
    for (int trial = 0; trial < 500; ++trial) {
        const float px = c(rng), py = c(rng), pz = c(rng);
        host->send_list(x, 0, {make_float(px), make_float(py), make_float(pz)});
        const auto out = list_sent(*host, x);
        ASSERT_EQ(out.size(), 3u);
        // The reference uses double precision on the same float inputs, so its own error is
        // negligible beside the object's.
        const double r = std::sqrt(double(px) * px + double(py) * py + double(pz) * pz);
        const double az = std::atan2(py, px) / kDeg, el = std::asin(pz / r) / kDeg;
        // Whole degrees truncated toward zero, unless the exact value is a hair
        // from a whole degree, where single precision may fall either side.
        if (std::fabs(az - std::round(az)) > 1e-4) {
            // Truncation differs from rounding down for negative angles: -135.7 must give -135,
            // not -136.
            EXPECT_EQ(out[0], std::trunc(az)) << az;
        }
        if (std::fabs(el - std::round(el)) > 1e-4) {
            EXPECT_EQ(out[2], std::trunc(el)) << el;
        }
        EXPECT_NEAR(out[1], r, 1e-5 * r);
    }
}

TEST_F(Converters, Cart2SphRefusesListsOfAnotherLength) {
    t_object* x = make("Cart2Sph");
    // Drops what was posted while the object was made, so that only the refusals are counted.
    host->clear_console();
    // A list of one number is refused as well, although the same number sent as a float is
    // accepted.
    for (const char* list : {"1. 2. 3. 4.", "5.", ""}) host->send(x, 0, "list", atoms(list));
    EXPECT_TRUE(host->messages_from(x).empty());
    EXPECT_EQ(posts(), std::vector<std::string>(3, "Cart2Sph: coef message --> wrong number (1/2/3)"));
    host->send_list(x, 0, atoms("foo 1. 0."));
    EXPECT_EQ(errors(), std::vector<std::string>{"Cart2Sph:wrong  type of argument (int or float)"});
    EXPECT_EQ(list_sent(*host, x), (std::vector<double>{90, 1, 0})) << "the bad atom reads as 0";
}

// ---------------------------------------------------------------------------
// quadwarp

TEST_F(Converters, QuadwarpWarpsAndABangWarpsTheLastResultAgain) {
    // With corners 30 -30 -110 110, the span 30 to 110 is stretched onto 45 to 135. So 30 gives
    // 45, and the bang feeds that 45 back in: 45 + 15 * 90 / 80 = 61.875, sent as 61. The input is
    // truncated too: 44.9 counts as 44 and gives 60.75, sent as 60, where 44.9 itself would give
    // 61. NaN gives 0.
    t_object* x = make("quadwarp");
    host->send_bang(x);
    host->send_int(x, 0, 30);
    // These corners are the square layout itself, so azimuths pass unchanged and -30 is only
    // brought into 0 to 360, as 330.
    host->send(x, 1, "list", atoms("45 -45 -135 135"));
    host->send_int(x, 0, -30);
    host->send_bang(x);
    host->send(x, 1, "list", atoms("30 -30 -110 110"));
    host->send_int(x, 0, 30);
    host->send_bang(x);
    host->send_float(x, 0, 44.9f);
    host->send_float(x, 0, NAN);
    std::vector<double> v;
    for (const Sent& s : take(*host, x)) v.push_back(s.value);
    // Fresh: the square layout and azimuth 0.
    EXPECT_EQ(v, (std::vector<double>{0, 30, 330, 330, 45, 61, 60, 0}));
}

TEST_F(Converters, QuadwarpKeepsItsLayoutWhenACornersListIsShort) {
    t_object* x = make("quadwarp");
    host->send(x, 1, "list", atoms("30 -30 -110 110"));
    host->clear_console();
    host->send(x, 1, "list", atoms("10 -10 -100"));
    host->send(x, 1, "list", atoms("10."));
    host->send(x, 1, "list", {});
    EXPECT_EQ(posts(), std::vector<std::string>(3, "quadwarp: coef message --> wrong number (4)"));
    host->send(x, 0, "list", atoms("1 2 3 4"));   // ignored on the azimuth inlet
    host->send_int(x, 1, 90);                      // numbers on the corners inlet are ignored
    EXPECT_TRUE(host->messages_from(x).empty());
    // An answer of 45 shows that the corners from the first list are still in force; the square
    // layout would give 30.
    host->send_int(x, 0, 30);
    EXPECT_EQ(take(*host, x).at(0).value, 45);
    host->send(x, 1, "list", atoms("0 x 180 270 99"));   // a bad corner reads as 0; extra atoms unread
    EXPECT_EQ(errors(), std::vector<std::string>{"quadwarp:wrong  type of argument (int or float)"});
    EXPECT_TRUE(host_complaints().empty());
}

// ---------------------------------------------------------------------------
// flat2angle

TEST_F(Converters, Flat2angleAgreesWithAtan2Geometry) {
    // Inlet 1 only stores y, while inlet 0 and a bang send, which makes six results for nine
    // messages. After x = -1, y = 1 has given 45, the bang that follows is expected to send 0, not
    // 45 again.
    t_object* x = make("flat2angle");
    host->send_bang(x);   // from the centre of the square
    host->send_float(x, 1, 1.f);
    host->send_float(x, 0, -1.f);
    host->send_bang(x);
    host->send_float(x, 1, 0.f);
    host->send_int(x, 0, -1);
    host->send_int(x, 0, 1);
    host->send_float(x, 1, -1.f);
    host->send_float(x, 0, 0.f);
    std::vector<double> v;
    for (const Sent& s : take(*host, x)) v.push_back(s.value);
    // The count has to be right before the loop below, which indexes the expected values by the
    // size of v.
    ASSERT_EQ(v.size(), 6u);
    const std::vector<double> expected{0, 45, 0, 90, -90, 180};
    for (size_t i = 0; i < v.size(); ++i) EXPECT_NEAR(v[i], expected[i], 1e-5) << i;

    std::mt19937 rng(11);
    std::uniform_real_distribution<float> c(-1, 1);
    for (int trial = 0; trial < 300; ++trial) {
        const float px = c(rng), py = c(rng);
        // y goes first, since the x sent next triggers the result.
        host->send_float(x, 1, py);
        host->send_float(x, 0, px);
        // Angles run from the positive y axis towards negative x. The tolerance is little more
        // than the spacing of floats between 128 and 256, about 1.5e-5.
        EXPECT_NEAR(take(*host, x).at(0).value, std::atan2(-double(px), double(py)) / kDeg, 2e-5);
    }
}

// ---------------------------------------------------------------------------
// Texts

struct TextCase {
    std::string cls, banner;
    std::vector<std::string> inlets, outlets;
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.cls; }
class ConverterTexts : public HostTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(ConverterTexts, BannerAndAssist) {
    const TextCase& c = GetParam();
    t_object* x = make(c.cls);
    EXPECT_EQ(load_posts(c.cls), std::vector<std::string>{c.banner});
    // The lengths of the text lists double as the expected inlet and outlet counts. Asserting them
    // first keeps the loops from asking about an inlet or outlet the object does not have, or
    // leaving one out.
    ASSERT_EQ(host->inlet_count(x), int(c.inlets.size()));
    ASSERT_EQ(host->outlet_count(x), int(c.outlets.size()));
    for (size_t k = 0; k < c.inlets.size(); ++k) EXPECT_EQ(host->assist(x, false, int(k)), c.inlets[k]);
    for (size_t k = 0; k < c.outlets.size(); ++k) EXPECT_EQ(host->assist(x, true, int(k)), c.outlets[k]);
}

// By the list lengths, relsource must have one inlet and five outlets. Banners are compared whole,
// so the tilde after the library name counts: relsource's has none.
INSTANTIATE_TEST_SUITE_P(
    Classes, ConverterTexts,
    ::testing::Values(
        TextCase{"turn_side", "- Orvane~ extern lib : turn_side -",
                 {"pitch (degrees)", "initial azimuth (degrees)", "initial elevation (degrees)"},
                 {"new azimuth (degrees)", "new elevation (degrees)"}},
        TextCase{"turn_front", "- Orvane~ extern lib : turn_front -",
                 {"yaw (degrees)", "initial azimuth (degrees)", "initial elevation (degrees)"},
                 {"new azimuth (degrees)", "new elevation (degrees)"}},
        TextCase{"turn_up", "- Orvane~ extern lib : turn_up -",
                 {"roll (degrees)", "initial azimuth (degrees)", "initial elevation (degrees)"},
                 {"new azimuth (degrees)", "new elevation (degrees)"}},
        TextCase{"Cart2Sph", "- Orvane~ extern lib : Cart2Sph -", {"[x] [x y] [x y z]"},
                 {"[azimuth (deg) distance elevation (deg)]"}},
        TextCase{"quadwarp", "- Orvane~ extern lib : quadwarp -",
                 {"azimuth (degrees)", "azimuth of corner loudspeakers (degrees)"}, {""}},
        TextCase{"flat2angle", "- Orvane~ extern lib : flat2angle -", {"x", "y"}, {"angle (degrees)"}},
        TextCase{"relsource", "- Orvane extern lib : relsource -", {""}, {"", "", "", "", ""}}));

}  // namespace
