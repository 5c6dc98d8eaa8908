// A NaN or an infinity arriving at a filter: it leaves as what it is, never
// as a large finite sample, and the filter comes back with the first vector
// after the one that brought it.
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "utilities_filters_support.h"

using namespace filters_test;

namespace {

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
                         [](const ::testing::TestParamInfo<NonFiniteCase>& param_info) {
                             std::string s;
                             for (char ch : param_info.param.cls)
                                 if (std::isalnum(static_cast<unsigned char>(ch))) s += ch;
                             const float b = param_info.param.bad;
                             return s + (std::isnan(b) ? "_nan" : b > 0 ? "_inf" : "_minus_inf");
                         });

}  // namespace
