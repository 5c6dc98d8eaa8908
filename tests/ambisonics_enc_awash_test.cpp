// The diffuse-field encoders through the host: the fixed gains, the square of
// plane waves against the channel-set convention, ignored messages, disabled
// vectors.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// Feeds signals to the four inputs of the diffuse-field encoders, runs whole vectors and compares
// the captured outlets. Constant inputs suffice for the fixed gains, since the last sample then
// stands for the whole output; random signals check the square sample by sample. The order is the
// same throughout: create, set inputs, capture, start the DSP, run, then read.
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kDeg = 3.14159265358979323846 / 180.0;

// Runs `cls` with constant inputs in1..in4 for `vectors` vectors; the last
// sample of each of its n signal outlets.
struct Rig {
    // A reference, so a Rig must not outlive the host it was built on.
    TestHost& host;
    t_object* x;
    int n;
    Rig(TestHost& h, const std::string& cls, int n_, const std::vector<float>& in) : host(h), x(make(cls)), n(n_) {
        // The four inputs are set for each class, even where in4 is unused. 16384 samples far
        // outlast the few vectors run here, so the input does not end during a test.
        for (int k = 0; k < 4; ++k) host.set_input(x, k, std::vector<float>(1 << 14, in[size_t(k)]));
        for (int k = 0; k < n; ++k) host.capture(x, k);
    }
    std::vector<float> last() const {
        std::vector<float> v;
        // back() needs a captured sample, so run at least one vector before calling this.
        for (int k = 0; k < n; ++k) v.push_back(host.captured(x, k).back());
        return v;
    }
};

// Multiplies in double and rounds once to float. The results are compared with EXPECT_EQ, so a
// product taken in single precision could differ in the last bit.
float times(float v, double g) { return float(double(v) * g); }

// The length of out also sets how many outlets are captured: 3 for awash_h1~, 4 for awash_p1~ and
// 5 for the second-order classes.
struct Case {
    std::string cls;
    std::vector<float> in;
    std::vector<float> out;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.cls; }
class WashGains : public ::testing::TestWithParam<Case> {};

TEST_P(WashGains, EachOutputIsItsFixedMix) {
    const Case& c = GetParam();
    TestHost& h = fresh_host();
    Rig r(h, c.cls, int(c.out.size()), c.in);
    h.dsp_start();
    h.run_vectors(2);
    EXPECT_EQ(r.last(), c.out);
    // Ten outlets and five inlets for each class, however many of them carry signal.
    EXPECT_EQ(h.outlet_count(r.x), 10);
    EXPECT_EQ(h.inlet_count(r.x), 5);
    EXPECT_EQ(load_posts(c.cls), std::vector<std::string>{"- Orvane~ extern lib : " + c.cls + " -"});
}

// For awash_h2v~ one input at a time is 1, which shows one corner. The second is a wave from -45
// degrees: sqrt2 cos = 1, sqrt2 sin = -1, then cos(-90) = 0 and sqrt2 sin(-90) = -1.4142135. Cases
// are named by index because a test name cannot hold the tilde of the class names.
INSTANTIATE_TEST_SUITE_P(
    Inputs, WashGains,
    ::testing::Values(
        // in4 is never read by the horizontal weighting classes.
        Case{"awash_h1~", {1, 0, 0, 0.7f}, {times(1, 1.49071), 0, 0}},
        Case{"awash_h1~", {0.3f, 0.5f, -0.25f, 0}, {times(0.3f, 1.49071), times(0.5f, 0.94281), times(-0.25f, 0.94281)}},
        Case{"awash_p1~",
             {1, 0.5f, 0.25f, -1},
             {times(1, 1.1547), times(0.5f, 0.94281), times(0.25f, 0.94281), times(-1, 0.94281)}},
        Case{"awash_h2~", {1, 0.5f, 0.25f, 0.9f}, {times(1, 1.49071), times(0.5f, 0.94281), times(0.25f, 0.94281), 0, 0}},
        Case{"awash_h2v~", {1, 0, 0, 0}, {1, 1, 1, 0, 1.4142135f}},
        Case{"awash_h2v~", {0, 1, 0, 0}, {1, 1, -1, 0, -1.4142135f}},
        Case{"awash_h2v~", {0, 0, 1, 0}, {1, -1, -1, 0, 1.4142135f}},
        Case{"awash_h2v~", {0, 0, 0, 1}, {1, -1, 1, 0, -1.4142135f}}),
    [](const auto& info) { return std::to_string(info.index); });

// Four independent signals become the sum of four plane waves of W weight 1
// from 45, -45, -135 and 135 degrees.
TEST(Wash, TheSquareIsFourPlaneWavesFromItsCorners) {
    TestHost& h = fresh_host();
    t_object* x = make("awash_h2v~");
    // A fixed seed keeps the signals the same from run to run.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1, 1);
    // 640 samples are the ten vectors of 64 run below.
    std::vector<std::vector<float>> in(4, std::vector<float>(640));
    for (auto& v : in)
        for (float& s : v) s = u(rng);
    for (int k = 0; k < 4; ++k) h.set_input(x, k, in[size_t(k)]);
    for (int k = 0; k < 5; ++k) h.capture(x, k);
    h.dsp_start();
    h.run_vectors(10);
    const double corners[4] = {45, -45, -135, 135};
    for (size_t i = 0; i < 640; ++i) {
        double want[5] = {};
        for (int j = 0; j < 4; ++j) {
            // Each input is turned into the five channels of a wave from its own corner, and the
            // four contributions add up. Independent signals keep a swapped pair of inputs from
            // cancelling out unseen.
            const double s = in[size_t(j)][i], a = corners[j] * kDeg;
            want[0] += s;
            want[1] += s * kSqrt2 * std::cos(a);
            want[2] += s * kSqrt2 * std::sin(a);
            want[3] += s * kSqrt2 * std::cos(2 * a);
            want[4] += s * kSqrt2 * std::sin(2 * a);
        }
        for (int k = 0; k < 5; ++k) ASSERT_NEAR(h.captured(x, k)[i], want[k], 1e-5) << "sample " << i << " channel " << k;
    }
}

TEST(Wash, MessagesAtAnyInletChangeNothingAndPostNothing) {
    TestHost& h = fresh_host();
    Rig r(h, "awash_p1~", 4, {0.5f, 0.5f, 0.5f, 0.5f});
    h.dsp_start();
    h.run_vectors(1);
    // The outputs under constant input, to be matched exactly after the messages.
    const std::vector<float> before = r.last();
    h.clear_console();
    for (int inlet = 0; inlet < 5; ++inlet) {
        // The lists vary in length and type, from empty to a long mix of symbols and numbers, so
        // neither the atom count nor a type may trigger a reaction.
        h.send(r.x, inlet, "list", atoms("1 2 3"));
        h.send(r.x, inlet, "list", {});
        h.send(r.x, inlet, "list", atoms("a 1. 2 b c d e f g h i j k l"));
        for (const char* sel : {"3Dcorners", "trlist", "hpvirt"}) h.send(r.x, inlet, sel, atoms("9 9 9"));
    }
    h.run_vectors(1);
    EXPECT_EQ(r.last(), before);
    EXPECT_TRUE(h.console().empty());
    h.send_bang(r.x, 4);   // no bang handler: the host says so
    // The console was empty just before, so the bang accounts for the single complaint.
    EXPECT_EQ(host_complaints().size(), 1u);
}

TEST(Wash, DisabledVectorsAreSilent) {
    TestHost& h = fresh_host();
    Rig r(h, "awash_h2~", 5, {1, 1, 1, 1});
    h.dsp_start();
    h.run_vectors(1);
    h.set_disabled(r.x, true);
    h.run_vectors(3);
    for (int k = 0; k < 5; ++k)
        for (size_t i = 64; i < 256; ++i) ASSERT_EQ(h.captured(r.x, k)[i], 0.f);
    h.set_disabled(r.x, false);
    h.run_vectors(1);
    // With constant input, the gain is back in full by the end of the first enabled vector.
    EXPECT_EQ(h.captured(r.x, 0).back(), times(1, 1.49071));
}

TEST(Wash, AssistTexts) {
    TestHost& h = fresh_host();
    t_object* a = make("awash_h1~");
    t_object* p = make("awash_p1~");
    t_object* v = make("awash_h2v~");
    EXPECT_EQ(h.assist(a, false, 0), "in1");
    // The fourth input is unused in awash_h1~ but feeds Z in awash_p1~, as the matching checks
    // below show.
    EXPECT_EQ(h.assist(a, false, 3), "in4 (unused)");
    EXPECT_EQ(h.assist(a, false, 4), "control (unused)");
    EXPECT_EQ(h.assist(a, true, 2), "out3");
    EXPECT_EQ(h.assist(a, true, 3), "");
    EXPECT_EQ(h.assist(p, false, 3), "in4");
    EXPECT_EQ(h.assist(p, true, 3), "Z");
    EXPECT_EQ(h.assist(p, true, 4), "unused");
    EXPECT_EQ(h.assist(v, true, 3), "U");
    EXPECT_EQ(h.assist(v, true, 9), "unused");
}

}  // namespace
