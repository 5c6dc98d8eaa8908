// The gain stages through the host: the glide sample by sample, the settled
// power or amplitude, the gain inlets, disabled vectors, refused values.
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

enum class Law { power, amplitude };

struct Member {
    std::string cls;
    int n;
    Law law;
    int glide;   // samples at 44.1 kHz
    std::string banner;
};
void PrintTo(const Member& m, std::ostream* os) { *os << m.cls; }

// Channel k carries the constant (k + 1) / 8, exact in float.
float input_of(int k) { return float(k + 1) * 0.125f; }

struct Rig {
    TestHost& host;
    t_object* x;
    int n;
    Rig(TestHost& h, const Member& m) : host(h), x(make(m.cls)), n(m.n) {
        for (int k = 0; k < n; ++k) host.set_input(x, k, std::vector<float>(1 << 16, input_of(k)));
        watch();
    }
    void watch() {
        host.clear_captures();
        for (int k = 0; k < n; ++k) host.capture(x, k);
    }
    int gain_inlet() const { return n; }
    const std::vector<float>& out(int k) const { return host.captured(x, k); }
};

// The gains a glide from 0 gives, sample by sample, computed the way the
// class states its arithmetic: the increment from the unrounded value in
// double precision, accumulated in single precision, then the exact target.
std::vector<float> glide_from_zero(Law law, double value, int L, int samples) {
    double v = value;
    if (law == Law::power) v = value > 0 ? std::sqrt(value) : 0.0;
    const float inc = law == Law::power ? float(v / double(L)) : float(v * (1.0 / double(L)));
    std::vector<float> g;
    float acc = 0;
    for (int i = 0; i < samples; ++i) {
        if (i < L) acc += inc;
        g.push_back(i < L ? acc : float(v));
    }
    return g;
}

class GainStage : public ::testing::TestWithParam<Member> {};

TEST_P(GainStage, GlidesOverItsLengthThenHoldsTheGain) {
    const Member& m = GetParam();
    TestHost& h = fresh_host();
    Rig r(h, m);
    h.dsp_start();
    h.run_vectors(1);   // the chain stores the rate
    for (int k = 0; k < m.n; ++k) EXPECT_EQ(r.out(k).back(), 0.f) << "silent before the first float";
    r.watch();
    const double value = m.law == Law::power ? 0.25 : -1.0;
    h.send_float(r.x, r.gain_inlet(), float(value));
    const int vectors = m.glide / 64 + 2;
    h.run_vectors(vectors);
    const auto g = glide_from_zero(m.law, value, m.glide, vectors * 64);
    for (int k = 0; k < m.n; ++k) {
        const auto& o = r.out(k);
        ASSERT_EQ(o.size(), g.size());
        for (size_t i = 0; i < g.size(); ++i) ASSERT_EQ(o[i], input_of(k) * g[i]) << "outlet " << k << " sample " << i;
    }
    // The last glide sample is the accumulated value, the next one exact.
    EXPECT_EQ(r.out(0)[size_t(m.glide)], input_of(0) * float(m.law == Law::power ? 0.5 : -1.0));
}

TEST_P(GainStage, SettledOutputCarriesThePowerOrAmplitudeGiven) {
    const Member& m = GetParam();
    TestHost& h = fresh_host();
    Rig r(h, m);
    h.dsp_start();
    for (double value : {0.5, 2.0, 1e-4, 0.7071, 3.0}) {
        h.send_float(r.x, r.gain_inlet(), float(value));
        h.run_vectors(m.glide / 64 + 2);
        for (int k = 0; k < m.n; ++k) {
            const double in = input_of(k), out = r.out(k).back();
            if (m.law == Law::power) EXPECT_NEAR(out * out / (in * in), float(value), 1e-6 * value) << k;
            else EXPECT_EQ(out, float(in * float(value))) << k;
        }
    }
    // A power not above 0 glides to silence; an amplitude keeps its sign.
    h.send_float(r.x, r.gain_inlet(), -1.0f);
    h.run_vectors(m.glide / 64 + 2);
    EXPECT_EQ(r.out(m.n - 1).back(), m.law == Law::power ? 0.f : -input_of(m.n - 1));
}

// A power not above 0 is silence, NaN and -inf included (a NaN from upstream
// mutes the stage); what would make the gain itself infinite or NaN (a power
// of +inf, an amplitude that is not finite) is ignored.
TEST_P(GainStage, GainsThatAreNotFinite) {
    const Member& m = GetParam();
    TestHost& h = fresh_host();
    Rig r(h, m);
    h.dsp_start();
    struct Step {
        float value;
        float power_gain, amplitude_gain;   // settled gain after it
    };
    // -1e39 in a patch reads as -inf.
    const Step steps[] = {{0.25f, 0.5f, 0.25f},    {NAN, 0.f, 0.25f},      {0.25f, 0.5f, 0.25f}, {-INFINITY, 0.f, 0.25f},
                          {INFINITY, 0.f, 0.25f}, {4.f, 2.f, 4.f},        {INFINITY, 2.f, 4.f}};
    for (const Step& s : steps) {
        h.send_float(r.x, r.gain_inlet(), s.value);
        h.run_vectors(m.glide / 64 + 2);
        const float g = m.law == Law::power ? s.power_gain : s.amplitude_gain;
        for (int k = 0; k < m.n; ++k) EXPECT_EQ(r.out(k).back(), input_of(k) * g) << s.value << " outlet " << k;
    }
    EXPECT_TRUE(host_complaints().empty());
}

TEST_P(GainStage, DisabledVectorsAreSilentAndTheGlideResumes) {
    const Member& m = GetParam();
    TestHost& h = fresh_host();
    Rig r(h, m);
    h.dsp_start();
    h.run_vectors(1);
    h.send_float(r.x, r.gain_inlet(), 1.0f);
    h.run_vectors(1);   // part of the glide
    const float reached = r.out(0).back();
    ASSERT_GT(reached, 0.f);
    ASSERT_LT(reached, input_of(0));
    h.set_disabled(r.x, true);
    r.watch();
    h.run_vectors(30);
    for (int k = 0; k < m.n; ++k)
        for (float s : r.out(k)) ASSERT_EQ(s, 0.f);
    h.set_disabled(r.x, false);
    r.watch();
    h.run_vectors(1);
    EXPECT_GT(r.out(0).front(), reached) << "the glide goes on from where it stopped";
    EXPECT_LT(r.out(0).back(), input_of(0));
    h.run_vectors(m.glide / 64 + 1);
    EXPECT_EQ(r.out(0).back(), input_of(0));
}

TEST_P(GainStage, AssistTextsAndBanner) {
    const Member& m = GetParam();
    TestHost& h = fresh_host();
    t_object* x = make(m.cls);
    EXPECT_EQ(load_posts(m.cls), std::vector<std::string>{m.banner});
    ASSERT_EQ(h.inlet_count(x), m.n + 1);
    ASSERT_EQ(h.outlet_count(x), m.n);
    EXPECT_FALSE(h.inlet_is_signal(x, m.n));
    const std::string gain = m.law == Law::power ? "sqrt(float)" : "float";
    if (m.cls == "lingain~") {
        EXPECT_EQ(h.assist(x, false, 0), "in");
        EXPECT_EQ(h.assist(x, true, 0), "out = in * float");
    }
    for (int k = 0; k < m.n && m.cls != "lingain~"; ++k) {
        const std::string c = std::to_string(k + 1);
        EXPECT_EQ(h.assist(x, false, k), "in" + c);
        EXPECT_EQ(h.assist(x, true, k), "out" + c + " = in" + c + " * " + gain);
    }
    EXPECT_EQ(h.assist(x, false, m.n), "float");
    EXPECT_EQ(h.assist(x, false, m.n + 1), "");
    EXPECT_EQ(h.assist(x, true, m.n), "");
}

const std::vector<Member> kMembers = {
    {"sqgain~", 1, Law::power, 1324, "- Orvane~ extern lib : sqgain~ -"},
    {"sqgain_4~", 4, Law::power, 1324, "- Orvane~ extern lib : sqgain_4~ -"},
    {"sqgain_6~", 6, Law::power, 1324, "- Orvane~ extern lib :  sqgain_6~ -"},
    {"sqgain_8~", 8, Law::power, 1324, "- Orvane~ extern lib :  sqgain_8~ -"},
    {"lingain~", 1, Law::amplitude, 221, "- Orvane~ extern lib : lingain~ -"},
    {"lingain_2~", 2, Law::amplitude, 1324, "- Orvane~ extern lib : lingain_2~ -"},
    {"lingain_3~", 3, Law::amplitude, 1324, "- Orvane~ extern lib : lingain_3~ -"},
    {"lingain_4~", 4, Law::amplitude, 1324, "- Orvane~ extern lib : lingain_4~ -"},
    {"lingain_8~", 8, Law::amplitude, 1324, "- Orvane~ extern lib : lingain_8~  -"},
};
std::string member_name(const Member& m) { return m.cls.substr(0, m.cls.size() - 1); }

INSTANTIATE_TEST_SUITE_P(Members, GainStage, ::testing::ValuesIn(kMembers),
                         [](const auto& info) { return member_name(info.param); });

// Every output sample against the stated arithmetic: the gain glides as the
// ramp states (the increment from the unrounded root or amplitude in double
// precision, then rounded), and outlet k is inlet k times the gain.  Three
// values arrive: from silence, halfway through that glide, and once it has
// settled; with vectors of 7, 64 and 256 the glides end inside a vector.
class GainStageSamples : public ::testing::TestWithParam<std::tuple<Member, int>> {};

TEST_P(GainStageSamples, AreTheStatedArithmeticBitForBit) {
    const auto& [m, vs] = GetParam();
    TestHost& h = fresh_host();
    h.set_vectorsize(vs);
    t_object* x = make(m.cls);
    const int32_t L = m.glide;
    std::mt19937 rng(uint32_t(m.n * 100 + vs));
    LaneModel gain;
    std::uniform_real_distribution<float> power(-0.5f, 4.f), amplitude(-2.f, 2.f);
    auto send = [&] {
        const double v = m.law == Law::power ? power(rng) : amplitude(rng);
        const double g = m.law == Law::power ? (v > 0 ? std::sqrt(v) : 0.0) : v;
        const double step = m.law == Law::power ? (g - double(gain.current)) / double(L)
                                                : (g - double(gain.current)) * (1.0 / double(L));
        gain.glide(float(g), float(step), L);
        h.send_float(x, m.n, float(v));
    };
    check_three_glides(h, x, m.n, m.n, L, uint32_t(m.n * 7 + vs), send,
                       [&](const std::vector<std::vector<float>>& in, int i, float* want) {
                           const float g = gain.next();
                           for (int k = 0; k < m.n; ++k) want[k] = in[size_t(k)][size_t(i)] * g;
                       });
}

INSTANTIATE_TEST_SUITE_P(Members, GainStageSamples, ::testing::Combine(::testing::ValuesIn(kMembers), ::testing::Values(64, 7, 256)),
                         [](const auto& info) {
                             return member_name(std::get<0>(info.param)) + "_vs" + std::to_string(std::get<1>(info.param));
                         });

TEST(GainStages, AFloatOnAnySignalInletSetsEveryChannelOfTheTypedStages) {
    TestHost& h = fresh_host();
    t_object* x = make("lingain_2~");
    h.set_input(x, 0, std::vector<float>(4096, 0.5f));
    h.set_input(x, 1, std::vector<float>(4096, 0.25f));
    h.capture(x, 0);
    h.capture(x, 1);
    h.dsp_start();
    h.send_float(x, 1, 2.0f);
    h.run_vectors(23);
    EXPECT_EQ(h.captured(x, 0).back(), 1.0f);
    EXPECT_EQ(h.captured(x, 1).back(), 0.5f);
}

TEST(GainStages, OnlyTheRightInletSetsTheGainOfTheOneChannelStages) {
    TestHost& h = fresh_host();
    t_object* x = make("sqgain~");
    h.set_input(x, 0, std::vector<float>(4096, 0.5f));
    h.capture(x, 0);
    h.dsp_start();
    h.send_float(x, 0, 1.0f);
    h.run_vectors(23);
    EXPECT_EQ(h.captured(x, 0).back(), 0.f);
    h.send_float(x, 1, 4.0f);
    h.run_vectors(23);
    EXPECT_EQ(h.captured(x, 0).back(), 1.0f);
}

TEST(GainStages, AFloatBeforeTheFirstChainBuildGlidesOverOneSample) {
    TestHost& h = fresh_host();
    t_object* x = make("lingain_4~");
    h.set_input(x, 3, std::vector<float>(4096, 0.5f));
    h.capture(x, 3);
    h.send_float(x, 4, -3.0f);
    h.dsp_start();
    h.run_vectors(1);
    for (float s : h.captured(x, 3)) ASSERT_EQ(s, -1.5f);
}

}  // namespace
