// The list panners through the host: gains, rotation, glide, refusals,
// disabled vectors.
#include <cmath>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "ramp_model.h"
#include "test_support.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// A panner with a constant source of 1 and aux k = k / 1000, run for
// `vectors` vectors of 64; returns outlet k's samples.
struct Rig {
    TestHost& host;
    t_object* x;
    int n;
    // Members are initialised in declaration order, so the object is made before the body feeds
    // and captures it. The caller obtains the fresh host first.
    Rig(TestHost& h, const std::string& cls, int n_) : host(h), x(make(cls)), n(n_) {
        host.set_input(x, 0, std::vector<float>(1 << 16, 1.0f));
        for (int k = 1; k <= n; ++k) host.set_input(x, k, std::vector<float>(1 << 16, float(k) / 1000.f));
        for (int k = 0; k < n; ++k) host.capture(x, k);
    }
    const std::vector<float>& out(int k) const { return host.captured(x, k); }
    float last(int k) const { return out(k).back(); }
};

TEST(ListPanners, Rect8GlidesTheHalvesOverExactly1324Samples) {
    TestHost& h = fresh_host();
    Rig r(h, "rect8~", 8);
    h.dsp_start();
    h.run_vectors(1);
    h.clear_captures();
    // Capturing starts again after one settled vector, so index 0 of each capture is the first
    // sample of the glide.
    for (int k = 0; k < 8; ++k) h.capture(r.x, k);
    h.send_list(r.x, 9, atoms("0.5 0.5 0. 0. 0. 0. 0. 0."));
    // 22 vectors of 64 are 1408 samples, enough to pass the end of the 1324-sample glide.
    h.run_vectors(22);
    const float g = std::sqrt(0.5f);
    ASSERT_EQ(g, 0.70710677f);
    // List elements 0 and 1 come out at outlets 6 and 7, because rect8~ turns its outlets by two
    // places.
    for (int k : {6, 7}) {
        const auto& o = r.out(k);
        const float aux = float(k + 1) / 1000.f;
        // Index 1322 is the 1323rd sample and still short of the target. The 1324th may differ by
        // rounding, and from index 1324 on the value has to be exact.
        EXPECT_NE(o[1322], g + aux);
        EXPECT_EQ(o[1324], g + aux) << "exact from sample 1325 on";
        EXPECT_EQ(o.back(), g + aux);
        EXPECT_LT(std::fabs(o[1323] - (g + aux)), 1e-5f);
    }
    for (int k = 0; k < 6; ++k) EXPECT_EQ(r.last(k), float(k + 1) / 1000.f) << k;
}

struct RotationCase {
    std::string cls;
    int n;
    // For rect8~ entry 0 is 2, so the leftmost outlet carries the third list element, and entry 6
    // is 0.
    std::vector<int> lane_of_outlet;   // outlet k (from 0) -> list element
};
// GoogleTest finds this by name and prints the class name for a parameter; without it a failure
// would show the struct's raw bytes.
void PrintTo(const RotationCase& c, std::ostream* os) { *os << c.cls; }

const std::vector<RotationCase> kMembers = {
    {"rect4~", 4, {1, 2, 3, 0}},
    {"rect5~", 5, {1, 2, 3, 4, 0}},
    {"rect6~", 6, {2, 3, 4, 5, 0, 1}},
    {"rect7~", 7, {2, 3, 4, 5, 6, 0, 1}},
    {"rect8~", 8, {2, 3, 4, 5, 6, 7, 0, 1}},
    {"rect12~", 12, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 1}},
    {"gains8~", 8, {0, 1, 2, 3, 4, 5, 6, 7}},
    {"gains10~", 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {"gains16~", 16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
};
// Drops the trailing "~", which GoogleTest does not accept in a test name. The name must not be
// empty.
std::string member_name(const RotationCase& c) { return c.cls.substr(0, c.cls.size() - 1); }
// True when the name starts with "rect". Those classes take power shares and use their square
// roots as gains; the gains classes use the list values directly.
bool takes_power(const RotationCase& c) { return c.cls.rfind("rect", 0) == 0; }

class PannerRotation : public ::testing::TestWithParam<RotationCase> {};

TEST_P(PannerRotation, OutletKCarriesTheRightListElement) {
    const RotationCase& c = GetParam();
    TestHost& h = fresh_host();
    t_object* x = make(c.cls);
    h.set_input(x, 0, std::vector<float>(4096, 1.0f));
    for (int k = 0; k < c.n; ++k) h.capture(x, k);
    // Element j gets share (j + 1) / 1000: each outlet's gain names its element.
    std::vector<t_atom> list;
    for (int j = 0; j < c.n; ++j) list.push_back(make_float(float(j + 1) / 1000.f));
    h.send_list(x, c.n + 1, list);
    // The list arrives before the DSP starts, and the gains are expected in full after 128
    // samples, far fewer than a glide takes. A list sent this early is therefore not glided.
    h.dsp_start();
    h.run_vectors(2);
    for (int k = 0; k < c.n; ++k) {
        // For rect8~ outlet 0 this is element 2, so v is 0.003 and the expected sample is its
        // square root. No aux input is fed, so nothing is added.
        const float v = float(c.lane_of_outlet[size_t(k)] + 1) / 1000.f;
        EXPECT_EQ(h.captured(x, k).back(), takes_power(c) ? std::sqrt(v) : v) << c.cls << " outlet " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Members, PannerRotation, ::testing::ValuesIn(kMembers),
                         [](const auto& info) { return member_name(info.param); });

// Every output sample against the stated arithmetic: each lane glides as the
// ramp states (the increment from the float target, a division by L in the
// rect panners, a multiplication by 1 / L in the gains panners), and outlet k
// is source * gain + aux k in single precision.  Three lists arrive: from
// silence, halfway through that glide, and once it has settled; with vectors
// of 64, 7 and 256 the glides end inside a vector.
class PannerSamples : public ::testing::TestWithParam<std::tuple<RotationCase, int>> {};

TEST_P(PannerSamples, AreTheStatedArithmeticBitForBit) {
    const auto& [c, vs] = GetParam();
    TestHost& h = fresh_host();
    h.set_vectorsize(vs);
    t_object* x = make(c.cls);
    const int32_t L = 1324;   // 30 ms at 44.1 kHz
    std::mt19937 rng(uint32_t(c.n * 100 + vs));
    std::vector<LaneModel> lane(size_t(c.n));
    // Shares reach down to -0.2 so that some lists contain negative values, which must give gain
    // 0.
    std::uniform_real_distribution<float> share(-0.2f, 1.f), amplitude(-2.f, 2.f);
    // Draws one random list, sets the model lanes gliding and sends the same list to the object.
    // Model and object must start together, or their samples no longer line up.
    auto send = [&] {
        std::vector<t_atom> list;
        for (LaneModel& m : lane) {
            const float v = takes_power(c) ? share(rng) : amplitude(rng);
            list.push_back(make_float(v));
            const float t = takes_power(c) ? (v > 0 ? std::sqrt(v) : 0.f) : v;
            // Dividing by L and multiplying by 1 / L can differ in the last bit in single
            // precision, and the samples are compared exactly, so the two forms must not be
            // merged.
            m.glide(t, takes_power(c) ? (t - m.current) / float(L) : (t - m.current) * (1.0f / float(L)), L);
        }
        h.send_list(x, c.n + 1, list);
    };
    check_three_glides(h, x, c.n + 1, c.n, L, uint32_t(c.n * 7 + vs), send,
                       [&](const std::vector<std::vector<float>>& in, int i, float* want) {
                           // 16 is the lane count of gains16~, the largest member; a larger one
                           // would need more room.
                           float g[16];
                           // next() moves a lane on by one sample, so this callback has to run
                           // once per sample and in order. The lanes advance first, then the
                           // outlets pick theirs.
                           for (int j = 0; j < c.n; ++j) g[j] = lane[size_t(j)].next();
                           for (int k = 0; k < c.n; ++k)
                               want[k] = in[0][size_t(i)] * g[c.lane_of_outlet[size_t(k)]] + in[size_t(k + 1)][size_t(i)];
                       });
}

INSTANTIATE_TEST_SUITE_P(Members, PannerSamples, ::testing::Combine(::testing::ValuesIn(kMembers), ::testing::Values(64, 7, 256)),
                         [](const auto& info) {
                             return member_name(std::get<0>(info.param)) + "_vs" + std::to_string(std::get<1>(info.param));
                         });

struct RefusalCase {
    std::string cls;
    std::string list;
    std::string complaint;   // "" when the list is taken
};
class PannerRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PannerRefusal, BadListsChangeNothing) {
    const RefusalCase& c = GetParam();
    TestHost& h = fresh_host();
    t_object* x = make(c.cls);
    h.set_input(x, 0, std::vector<float>(4096, 1.0f));
    h.capture(x, 0);
    // Drops what loading the class posted, so the comparison below sees just the reaction to the
    // list.
    h.clear_console();
    // Sent to inlet 0, not to the list inlet at n + 1: the object takes lists there too.
    h.send(x, 0, "list", atoms(c.list));
    h.dsp_start();
    h.run_vectors(2);
    if (c.complaint.empty()) {
        EXPECT_TRUE(posts().empty());
        EXPECT_NE(h.captured(x, 0).back(), 0.f);
    } else {
        EXPECT_EQ(posts(), std::vector<std::string>{c.complaint});
        EXPECT_EQ(h.captured(x, 0).back(), 0.f);
    }
    EXPECT_TRUE(host_complaints().empty());
}

// rect8~ refuses a ninth element, while gains8~ accepts one but still checks its type. The lone 3
// for gains10~ shows that a wrong type is reported before a wrong count, and that integers do not
// pass as floats.
INSTANTIATE_TEST_SUITE_P(
    Lists, PannerRefusal,
    ::testing::Values(
        RefusalCase{"rect8~", "1 0 0 0 0 0 0 0", "\xA5rect8: coef message --> wrong  type of argument (float)"},
        RefusalCase{"rect8~", "1. 0. 0. 0. 0. 0. 0.", "\xA5rect8: coef message --> wrong number (8) "},
        RefusalCase{"rect8~", "", "\xA5rect8: coef message --> wrong number (8) "},
        RefusalCase{"rect8~", "1. 0. 0. 0. 0. 0. 0. 0. 0.", "\xA5rect8: coef message --> wrong number (8) "},
        RefusalCase{"rect4~", "1. 1. x 1.", "\xA5rect4: coef message --> wrong  type of argument (float)"},
        RefusalCase{"gains8~", "1. 1. 1. 1. 1. 1. 1. 1. 1.", ""},
        RefusalCase{"gains8~", "1. 1. 1. 1. 1. 1. 1. 1. x", "\xA5gains8: coef message --> wrong  type of argument (float)"},
        RefusalCase{"gains8~", "1. 1. 1.", "\xA5gains8: coef message --> wrong number (8) "},
        RefusalCase{"gains8~", "", "\xA5gains8: coef message --> wrong number (8) "},
        RefusalCase{"gains10~", "3", "\xA5gains10: coef message --> wrong  type of argument (float)"}));

TEST(ListPanners, NegativeSharesAreSilentAndNegativeAmplitudesInvert) {
    TestHost& h = fresh_host();
    t_object* r = make("rect4~");
    t_object* g = make("gains8~");
    h.set_input(r, 0, std::vector<float>(4096, 0.5f));
    h.set_input(g, 0, std::vector<float>(4096, 0.5f));
    h.capture(r, 0);
    h.capture(g, 0);
    // Outlet 0 of rect4~ carries element 1, the negative share. It has to end as gain 0, not as
    // the NaN a square root of -0.5 would give.
    h.send_list(r, 5, atoms("0. -0.5 0. 0."));
    h.send_list(g, 9, atoms("-1. 0. 0. 0. 0. 0. 0. 0."));
    // Infinity now stands in the element outlet 0 carries, and the outlet still has to read 0.
    h.send_list(r, 5, {make_float(0), make_float(INFINITY), make_float(0), make_float(NAN)});
    h.dsp_start();
    h.run_vectors(2);
    EXPECT_EQ(h.captured(r, 0).back(), 0.f);
    EXPECT_EQ(h.captured(g, 0).back(), -0.5f);
}

TEST(ListPanners, DisabledOutletsAreSilentAndTheGlideResumes) {
    TestHost& h = fresh_host();
    Rig r(h, "gains8~", 8);
    // Before any list every outlet is its aux input.
    h.dsp_start();
    h.run_vectors(1);
    // With the gains still at 0, outlet 3 carries just its aux input, 4 / 1000.
    EXPECT_EQ(r.last(3), 0.004f);
    h.send_list(r.x, 9, atoms("1. 1. 1. 1. 1. 1. 1. 1."));
    h.run_vectors(10);   // 640 of 1324 samples
    const float mid = r.last(0);
    h.set_disabled(r.x, true);
    h.run_vectors(5);
    // Disabling silences the aux inputs as well, so the outlets read 0 and not k / 1000.
    for (int k = 0; k < 8; ++k) EXPECT_EQ(r.last(k), 0.f);
    h.set_disabled(r.x, false);
    h.run_vectors(1);
    EXPECT_GT(r.last(0), mid);
    EXPECT_LT(r.last(0), 1.0f + 0.001f);
    // 640 + 64 + 768 samples make 1472, past the 1324 of the glide even if the disabled vectors
    // did not count towards it.
    h.run_vectors(12);
    EXPECT_EQ(r.last(0), 1.0f + 0.001f);
}

TEST(ListPanners, AssistTextsNameEachInletAndOutlet) {
    TestHost& h = fresh_host();
    t_object* x = make("rect8~");
    EXPECT_EQ(h.assist(x, false, 0), "in (to be panned)");
    EXPECT_EQ(h.assist(x, false, 8), "aux");
    EXPECT_EQ(h.assist(x, false, 9), "list of 8 float");
    EXPECT_EQ(h.assist(x, false, 10), "");
    EXPECT_EQ(h.assist(x, true, 0), "out1 = in1*list[0] + aux1");
    EXPECT_EQ(h.assist(x, true, 7), "out8 = in8*list[7] + aux8");
    EXPECT_EQ(h.assist(x, true, 8), "");
    // Inlet 8 is the last aux input. The list inlet after it takes messages and no signal.
    EXPECT_TRUE(h.inlet_is_signal(x, 8));
    EXPECT_FALSE(h.inlet_is_signal(x, 9));
}

}  // namespace
