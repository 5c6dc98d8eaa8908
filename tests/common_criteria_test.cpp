// Room-criteria ranges: the Edt range on both sides of the knee and the Rd1
// range with its divisor complaint.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "orvane/common.h"
#include "test_support.h"

namespace {

using orvane::test::errors;
using orvane::test::HostTest;
using orvane::test::posts;

// One table row: a, b and c go into edt_range, p and q are the ends expected back. The logarithms
// need no columns because the test takes them from the returned ends.
struct EdtCase {
    const char* what;
    float a, b, c;
    float p, q;
};

// googletest finds this through the namespace of EdtCase, so a failure shows the row's text
// instead of its bytes.
void PrintTo(const EdtCase& c, std::ostream* os) { *os << c.what; }

class EdtRange : public ::testing::TestWithParam<EdtCase> {};

TEST_P(EdtRange, GivesBothEndsAndTheirLogarithms) {
    const EdtCase& c = GetParam();
    float p, q, ln_p, ln_q;
    edt_range(c.a, c.b, c.c, &p, &q, &ln_p, &ln_q);
    EXPECT_NEAR(p, c.p, 1e-5);
    EXPECT_NEAR(q, c.q, 1e-5);
    // Compared exactly: the logarithm has to match that of the float just written out.
    EXPECT_EQ(ln_p, std::log(p));
    EXPECT_EQ(ln_q, std::log(q));
}

// Below the knee: c (1 - 0.666667 log10(x + 1)) + 0.4; above: 0.6 / log10(x + 1).
float below(float c, float x) { return float(c * (1 - 0.666667 * std::log10(x + 1.0f)) + 0.4); }
float above(float x) { return float(0.6 / std::log10(x + 1.0f)); }

INSTANTIATE_TEST_SUITE_P(
    Cases, EdtRange,
    ::testing::Values(EdtCase{"equal energies", 1, 1, 2, 1.76384f, 1.99863f},
                      EdtCase{"above the knee", 1, 100, 2, 0.26051f, 0.29935f},
                      EdtCase{"above the knee, slope ignored", 1, 100, 9, 0.26051f, 0.29935f},
                      EdtCase{"zero divisor uses b; only 2r past the knee", 0, 20, 2, above(40), below(2, 20)},
                      EdtCase{"NaN divisor uses b", NAN, 20, 2, above(40), below(2, 20)},
                      EdtCase{"at the knee", 1, 30.622f, 3, above(61.244f), below(3, 30.622f)},
                      EdtCase{"no dividend", 5, 0, 2, 2.4f, 2.4f}));

// Both formulas reach about 0.4 at x = 30.622, where log10(x + 1) is 1.5, whatever c is.
TEST(EdtRangeProperty, ContinuousAcrossTheKnee) {
    for (float c : {0.5f, 2.0f, 8.0f}) {
        float p1, q1, l1, m1, p2, q2, l2, m2;
        edt_range(1, 15.3f, c, &p1, &q1, &l1, &m1);
        edt_range(1, 15.32f, c, &p2, &q2, &l2, &m2);
        EXPECT_NEAR(p1, p2, 2e-3) << c;   // 2r crosses 30.622
        edt_range(1, 30.6f, c, &p1, &q1, &l1, &m1);
        edt_range(1, 30.64f, c, &p2, &q2, &l2, &m2);
        EXPECT_NEAR(q1, q2, 2e-3) << c;   // r crosses 30.622
    }
}

struct Rd1Case {
    const char* what;
    float a, b;
    float lo, hi;
    bool complains;
};

void PrintTo(const Rd1Case& c, std::ostream* os) { *os << c.what; }

// HostTest is already a test fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second fixture base.
class Rd1Range : public orvane::test::HostTest, public ::testing::WithParamInterface<Rd1Case> {};

TEST_P(Rd1Range, GivesTheEnds) {
    const Rd1Case& c = GetParam();
    // No row expects 7, so an end left unwritten fails.
    float lo = 7, hi = 7;
    rd1_range(c.a, c.b, &lo, &hi);
    EXPECT_NEAR(lo, c.lo, 1e-4);
    EXPECT_NEAR(hi, c.hi, 1e-4);
    EXPECT_EQ(posts(), c.complains ? std::vector<std::string>{"rd1 range divide by 0 (es)"}
                                   : std::vector<std::string>{});
    EXPECT_TRUE(errors().empty());
}

// The expected ends are 10 log10(0.05 r) and 10 log10(0.05 r + 0.27), with r = a / b, or a when b
// is 0 or NaN. For r = -10 the second argument is -0.23, hence the -999999.
INSTANTIATE_TEST_SUITE_P(
    Cases, Rd1Range,
    ::testing::Values(Rd1Case{"equal energies", 1, 1, -13.0103f, -4.9485f, false},
                      Rd1Case{"lower end held at 0", 20, 1, 0, 1.03804f, false},
                      Rd1Case{"no numerator: lower end held at -30", 0, 1, -30, -5.68636f, false},
                      Rd1Case{"zero divisor: undivided", 1, 0, -13.0103f, -4.9485f, true},
                      Rd1Case{"NaN divisor: undivided", 1, NAN, -13.0103f, -4.9485f, true},
                      Rd1Case{"negative energy", -1, 1, -30, -6.57577f, false},
                      Rd1Case{"upper end without a logarithm", -10, 1, -30, -999999, false}));

}  // namespace
