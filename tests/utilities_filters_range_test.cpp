// The filters at the edges of the float range.  No finite value is held: a
// loud input passes as the filters' arithmetic gives it, and where a value
// passes the float range from finite ones (an unstable set, a gain that
// overflows, opposite infinities in one sum) it saturates there, at
// +-FLT_MAX, or takes the sum formed where it cannot overflow.  A NaN or an
// infinity arriving at a filter leaves as what it is, never as a large finite
// sample, and the filter comes back with the first vector after the one that
// brought it.
#include <cfloat>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "utilities_filters_support.h"

using namespace filters_test;

namespace {

// Every filter, fresh, passes its input; a steady level comes out as it went
// in, however loud, up to the largest float (statevar2 in low-pass, once
// settled; tilt3x~ once its gain has glided in).
struct LoudCase {
    std::string cls, args;
    float level;
};
void PrintTo(const LoudCase& c, std::ostream* os) { *os << c.cls << " " << c.args << " at " << c.level; }

class LoudInput : public HostTest, public ::testing::WithParamInterface<LoudCase> {};

TEST_P(LoudInput, PassesAsItCame) {
    const LoudCase& c = GetParam();
    Rig r(*host, c.cls, c.args);
    host->dsp_start();
    const std::vector<float> out = r.run(std::vector<float>(64 * 64, c.level));
    for (size_t i = out.size() - 64; i < out.size(); ++i) ASSERT_EQ(out[i], c.level) << i;
}

std::vector<LoudCase> loud_cases() {
    std::vector<LoudCase> v;
    for (float level : {1e20f, -1e30f, FLT_MAX}) {
        for (const char* cls :
             {"recur6~", "recur12~", "recur20~", "sos2x~", "sos12x~", "sos20x~", "recur12x~", "tilt3x~"})
            v.push_back({cls, "", level});
        v.push_back({"statevar2", "1000. 0.5", level});
    }
    return v;
}

std::string case_name(const std::string& cls, float v) {
    std::string s;
    for (char ch : cls)
        if (std::isalnum(static_cast<unsigned char>(ch))) s += ch;
    if (std::isnan(v)) return s + "_nan";
    if (std::isinf(v)) return s + (v > 0 ? "_inf" : "_minus_inf");
    return s + (v < 0 ? "_minus_" : "_") + std::to_string(int(std::log10(std::fabs(double(v)))));
}

INSTANTIATE_TEST_SUITE_P(Filters, LoudInput, ::testing::ValuesIn(loud_cases()),
                         [](const ::testing::TestParamInfo<LoudCase>& c) {
                             return case_name(c.param.cls, c.param.level);
                         });

// A stable cascade whose first section scales by 1e20 and whose second
// scales back by 1e-20 passes a sine of 0.5 at 0.5: the 1e19 between the
// sections is an ordinary float.
TEST(LoudBetweenSections, ACascadeScalingUpAndBackPassesItsInput) {
    TestHost& h = fresh_host();
    for (const char* cls : {"sos12x~", "sos20x~"}) {
        Rig r(h, cls);
        h.dsp_start();
        std::string list = "1e20 0. 0. 0. 0. 1e-20 0. 0. 0. 0.";
        for (int k = 2; k < (std::string(cls) == "sos12x~" ? 6 : 10); ++k) list += " 1. 0. 0. 0. 0.";
        r.send_list(list);
        r.silence(64 * 32);   // past the 30 ms fade
        const std::vector<float> in = sine(64 * 64, 441, 44100, 0.5);
        const std::vector<float> out = r.run(in);
        for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i], 1e-6) << cls << " " << i;
        h.free(r.x);
    }
}

// Where the filter's sum overflows although its values are finite, the sum is
// formed where it cannot: 1e30 (x - x1) of a step of 1e10 is 1e40 at the
// step, saturated to FLT_MAX, and 0 after it (the single-precision sum would
// give inf - inf, a NaN, for good).  In recur6~ it is the gain of 1e30 that
// overflows the input, and the saturated input then cancels itself.
TEST(LoudBetweenSections, AnOverflowingSumSaturatesAndComesBack) {
    TestHost& h = fresh_host();
    struct {
        const char* cls;
        std::string list;
    } cases[] = {{"sos2x~", "1e30 -1e30 0. 0. 0."},
                 {"recur6~", "1e30 -1. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0."}};
    for (const auto& c : cases) {
        Rig r(h, c.cls);
        h.dsp_start();
        r.send_list(c.list);
        r.silence(64 * 32);
        std::vector<float> in(64 * 8, 0.f);
        std::fill(in.begin() + 100, in.end(), 1e10f);
        const std::vector<float> out = r.run(in);
        EXPECT_EQ(out[100], FLT_MAX) << c.cls;
        for (size_t i = 101; i < out.size(); ++i) ASSERT_LT(std::fabs(out[i]), 1e-30f) << c.cls << " " << i;
        h.free(r.x);
    }
}

struct NonFiniteCase {
    std::string cls, args;
    float bad;   // the sample that arrives
};
void PrintTo(const NonFiniteCase& c, std::ostream* os) { *os << c.cls << " " << c.args << " fed " << c.bad; }

class NonFiniteInput : public HostTest, public ::testing::WithParamInterface<NonFiniteCase> {};

TEST_P(NonFiniteInput, LeavesAsItIsAndTheFilterComesBack) {
    const NonFiniteCase& c = GetParam();
    const size_t n = 64, before = 64 * n, after = 64 * n, at = before + 10;
    Rig r(*host, c.cls, c.args);
    std::vector<float> in(before + n + after, 0.25f);
    in[at] = c.bad;
    host->dsp_start();
    r.stream(in);
    const std::vector<float> settled = r.take(before);
    const std::vector<float> hit = r.take(n);
    const std::vector<float> back = r.take(after);

    EXPECT_FALSE(std::isfinite(hit[10])) << "the sample that brought it";
    for (size_t i = 10; i < n; ++i) {
        if (!std::isfinite(hit[i])) continue;
        ASSERT_LT(std::fabs(hit[i]), 10.f) << "sample " << i << " of that vector";
    }
    // The next vector starts from rest: finite, and soon where it was.
    for (size_t i = 0; i < after; ++i) ASSERT_TRUE(std::isfinite(back[i])) << "sample " << i << " after";
    EXPECT_NEAR(back.back(), settled.back(), 1e-3 * std::fabs(settled.back()) + 1e-6);
}

std::vector<NonFiniteCase> cases() {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<NonFiniteCase> v;
    for (const char* cls : {"recur6~", "recur12~", "recur20~", "sos2x~", "sos12x~", "sos20x~", "recur12x~", "tilt3x~"})
        for (float bad : {inf, -inf, nan}) v.push_back({cls, "", bad});
    for (float bad : {inf, -inf, nan}) v.push_back({"statevar2", "5000. 0.5", bad});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Filters, NonFiniteInput, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<NonFiniteCase>& c) {
                             return case_name(c.param.cls, c.param.bad);
                         });

}  // namespace
