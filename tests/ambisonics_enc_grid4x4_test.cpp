// grid4x4~ through the host: the matrix against a reference product, the
// glide sample by sample at several rates, a glide restarted half-way,
// refusals with their texts, disabled vectors.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// Random signals on the four inputs, the four outputs captured.
struct Rig {
    TestHost& host;
    t_object* x;
    std::vector<std::vector<float>> in;
    explicit Rig(TestHost& h, size_t samples = 1 << 14) : host(h), x(make("grid4x4~")), in(4) {
        std::mt19937 rng(2);
        std::uniform_real_distribution<float> u(-1, 1);
        for (int k = 0; k < 4; ++k) {
            in[size_t(k)].resize(samples);
            for (float& s : in[size_t(k)]) s = u(rng);
            host.set_input(x, k, in[size_t(k)]);
        }
        watch();
    }
    void watch() {
        host.clear_captures();
        for (int k = 0; k < 4; ++k) host.capture(x, k);
    }
    const std::vector<float>& out(int k) const { return host.captured(x, k); }
    // Output r at input sample i under gains g, summed in the documented order.
    float reference(const float* g, int r, size_t i) const {
        const float* row = g + 4 * r;
        return ((row[0] * in[0][i] + row[1] * in[1][i]) + row[2] * in[2][i]) + row[3] * in[3][i];
    }
};

std::vector<t_atom> floats(const std::vector<float>& v) {
    std::vector<t_atom> a;
    for (float f : v) a.push_back(make_float(f));
    return a;
}

std::vector<float> random_matrix(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.5f, 1.5f);
    std::vector<float> m(16);
    for (float& g : m) g = u(rng);
    return m;
}

// The sixteen gains of a glide from `from` to `to` over L samples, as
// grid4x4~ states its arithmetic: one reciprocal of L in single precision,
// the increments accumulated in single precision, the exact targets after.
struct Glide {
    std::vector<float> cur, inc, to;
    int left;
    Glide(const std::vector<float>& from, const std::vector<float>& to_, int L)
        : cur(from), inc(16), to(to_), left(L) {
        const float rf = 1.0f / float(L);
        for (int i = 0; i < 16; ++i) inc[size_t(i)] = (to[size_t(i)] - cur[size_t(i)]) * rf;
    }
    // The gains of the next sample.
    const std::vector<float>& step() {
        if (left > 0) {
            for (int i = 0; i < 16; ++i) cur[size_t(i)] += inc[size_t(i)];
            --left;
            return cur;
        }
        cur = to;
        return cur;
    }
};

TEST(Grid4x4, ANewObjectIsSilent) {
    TestHost& h = fresh_host();
    Rig r(h);
    h.dsp_start();
    h.run_vectors(3);
    for (int k = 0; k < 4; ++k)
        for (float v : r.out(k)) ASSERT_EQ(v, 0.f);
    EXPECT_EQ(load_posts("grid4x4~"), std::vector<std::string>{"- Orvane~ extern lib : grid4x4~ -"});
    EXPECT_EQ(h.inlet_count(r.x), 5);
    EXPECT_EQ(h.outlet_count(r.x), 4);
}

TEST(Grid4x4, TheIdentityBeforeTheFirstDspPassesFromTheFirstSample) {
    TestHost& h = fresh_host();
    Rig r(h);
    h.send(r.x, 4, "list", atoms("1. 0. 0. 0. 0. 1. 0. 0. 0. 0. 1. 0. 0. 0. 0. 1."));
    h.dsp_start();
    h.run_vectors(3);
    for (int k = 0; k < 4; ++k)
        for (size_t i = 0; i < r.out(k).size(); ++i) ASSERT_EQ(r.out(k)[i], r.in[size_t(k)][i]) << k << " " << i;
}

struct Rate {
    double sr;
    int L;
};
class GridGlide : public ::testing::TestWithParam<Rate> {};

TEST_P(GridGlide, EveryGainGlidesOverTheSameLSamples) {
    const Rate& c = GetParam();
    TestHost& h = fresh_host();
    h.set_samplerate(c.sr);
    Rig r(h);
    h.dsp_start();
    h.run_vectors(1);   // "dsp" stores the rate the glide length comes from
    r.watch();
    const std::vector<float> m = random_matrix(9);
    h.send(r.x, 2, "list", floats(m));   // any inlet sets the matrix
    const int vectors = c.L / 64 + 2;
    h.run_vectors(vectors);
    Glide g(std::vector<float>(16, 0.f), m, c.L);
    const size_t start = 64;   // the input sample the capture starts at
    for (size_t i = 0; i < size_t(vectors) * 64; ++i) {
        const std::vector<float>& gains = g.step();
        for (int k = 0; k < 4; ++k) ASSERT_EQ(r.out(k)[i], r.reference(gains.data(), k, start + i)) << k << " " << i;
    }
    // The first sample after the glide already has the exact matrix.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(r.out(k)[size_t(c.L)], r.reference(m.data(), k, start + size_t(c.L)));
}

INSTANTIATE_TEST_SUITE_P(Rates, GridGlide,
                         ::testing::Values(Rate{44100, 1324}, Rate{48000, 1441}, Rate{22050, 662},
                                           Rate{96000, 2881}));

TEST(Grid4x4, ASecondListHalfWayGlidesFromTheGainsReachedOverAFullGlide) {
    TestHost& h = fresh_host();
    Rig r(h);
    h.dsp_start();
    h.run_vectors(1);
    r.watch();
    const std::vector<float> m1 = random_matrix(1), m2 = random_matrix(2);
    h.send(r.x, 4, "list", floats(m1));
    h.run_vectors(10);   // 640 of 1324 samples
    h.send(r.x, 4, "list", floats(m2));
    h.run_vectors(22);
    Glide g1(std::vector<float>(16, 0.f), m1, 1324);
    size_t i = 0;
    for (; i < 640; ++i) g1.step();
    Glide g2(g1.cur, m2, 1324);
    for (; i < 32 * 64; ++i) {
        const std::vector<float>& gains = g2.step();
        for (int k = 0; k < 4; ++k) ASSERT_EQ(r.out(k)[i], r.reference(gains.data(), k, 64 + i)) << k << " " << i;
    }
}

TEST(Grid4x4, DisabledVectorsAreSilentAndTheGlideWaits) {
    TestHost& h = fresh_host();
    Rig r(h);
    h.dsp_start();
    h.run_vectors(1);
    r.watch();
    const std::vector<float> m = random_matrix(4);
    h.send(r.x, 4, "list", floats(m));
    h.run_vectors(5);
    h.set_disabled(r.x, true);
    h.run_vectors(3);
    h.set_disabled(r.x, false);
    h.run_vectors(20);
    Glide g(std::vector<float>(16, 0.f), m, 1324);
    for (size_t i = 0; i < 28 * 64; ++i) {
        if (i >= 320 && i < 512) {
            for (int k = 0; k < 4; ++k) ASSERT_EQ(r.out(k)[i], 0.f);
            continue;
        }
        const std::vector<float>& gains = g.step();
        for (int k = 0; k < 4; ++k) ASSERT_EQ(r.out(k)[i], r.reference(gains.data(), k, 64 + i)) << k << " " << i;
    }
}

struct Refusal {
    std::string name;
    std::vector<t_atom> list;
    std::string complaint;   // "" for a list ignored without a word
};
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }
class GridRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(GridRefusal, ABadListChangesNothing) {
    const Refusal& c = GetParam();
    TestHost& h = fresh_host();
    Rig r(h);
    const std::vector<float> m = random_matrix(6);
    h.send(r.x, 4, "list", floats(m));   // before "dsp": in force from the first sample
    h.clear_console();
    h.send(r.x, 4, "list", c.list);
    h.dsp_start();
    h.run_vectors(25);
    if (c.complaint.empty()) EXPECT_TRUE(posts().empty());
    else EXPECT_EQ(posts(), std::vector<std::string>{c.complaint});
    EXPECT_TRUE(host_complaints().empty());
    for (int k = 0; k < 4; ++k)
        for (size_t i = 0; i < r.out(k).size(); ++i) ASSERT_EQ(r.out(k)[i], r.reference(m.data(), k, i)) << k;
}

std::vector<t_atom> sixteen_with(size_t at, t_atom a) {
    std::vector<t_atom> v = floats(random_matrix(8));
    v[at] = a;
    return v;
}

const std::string kCount = "\xA5grid4x4: coef message --> wrong number (16) ";
const std::string kType = "\xA5grid4x4: coef message --> wrong  type of argument (float)";

INSTANTIATE_TEST_SUITE_P(
    Lists, GridRefusal,
    ::testing::Values(Refusal{"fifteen", floats(std::vector<float>(15, 0.5f)), kCount},
                      Refusal{"seventeen", floats(std::vector<float>(17, 0.5f)), kCount},
                      Refusal{"empty", {}, kCount},
                      Refusal{"a_long", sixteen_with(7, make_long(1)), kType},
                      Refusal{"a_symbol", sixteen_with(0, make_sym("x")), kType},
                      Refusal{"nan", sixteen_with(3, make_float(NAN)), ""},
                      Refusal{"infinite", sixteen_with(15, make_float(-INFINITY)), ""}),
    [](const auto& info) { return info.param.name; });

TEST(Grid4x4, AWordAtTheListInletIsAListOfTheWrongType) {
    TestHost& h = fresh_host();
    t_object* x = make("grid4x4~");
    h.clear_console();
    std::vector<t_atom> v = floats(std::vector<float>(15, 0.f));
    h.send(x, 4, "gains", v);
    EXPECT_EQ(posts(), std::vector<std::string>{kType});
    h.send(x, 4, "bang");
    EXPECT_EQ(posts().back(), kCount);
    EXPECT_TRUE(host_complaints().empty());
}

TEST(Grid4x4, AssistTexts) {
    TestHost& h = fresh_host();
    t_object* x = make("grid4x4~");
    EXPECT_EQ(h.assist(x, false, 0), "in1");
    EXPECT_EQ(h.assist(x, false, 3), "in4");
    EXPECT_EQ(h.assist(x, false, 4), "list of mixing coeff [c1...c16]");
    EXPECT_EQ(h.assist(x, true, 0), "out1 = c1*in1  + c2*in2  +c3*in3  +c4*in4");
    EXPECT_EQ(h.assist(x, true, 2), "out3 = c9*in1  + c10*in2 +c11*in3 +c12*in4");
    EXPECT_EQ(h.assist(x, true, 3), "out4 = c13*in1 + c14*in2 +c15*in3 +c16*in4");
    EXPECT_EQ(h.assist(x, true, 4), "");
}

}  // namespace
