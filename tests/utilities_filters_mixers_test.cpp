// The Hadamard and shuffle mixers through the host: each matrix column by
// column, exactly; orthogonality and energy; disabled vectors; texts.
#include <cmath>
#include <map>

#include "utilities_filters_support.h"

using namespace filters_test;

namespace {

enum class Kind { walsh, permix, shuffle6 };

struct Member {
    std::string cls;
    int n;
    Kind kind;
    std::vector<int> rows;   // the Hadamard row on each outlet
    float gain;
    double energy;           // output energy over input energy
    std::string banner;
    std::map<int, std::string> outlet_texts;   // outlet (from 0) -> help text
};
void PrintTo(const Member& m, std::ostream* os) { *os << m.cls; }

const std::vector<Member> members = {
    {"walsh2~", 2, Kind::walsh, {0, 1}, 1.f, 2, "- Orvane~ extern lib : walsh2~ -",
     {{0, "out1 = 1+2"}, {1, "out2 = 1-2"}}},
    {"walsh4~", 4, Kind::walsh, {0, 1, 2, 3}, 1.f, 4, "- Orvane~ extern lib : walsh4~ -",
     {{0, "out1 = 1+2+3+4"}, {3, "out4 = 1-2-3+4"}}},
    {"walsh8~", 8, Kind::walsh, {0, 1, 2, 3, 4, 5, 6, 7}, 1.f, 8, "- Orvane~ extern lib :  walsh8~ -",
     {{0, "out1 = 1+2+3+4+5+6+7+8"}, {2, "out3 = 1+2-3-4+5+6-7-8"}, {5, "out6 = 1-2+3-4-5+6-7+8"},
      {7, "out8 = 1-2-3+4-5+6+7-8"}}},
    {"permix4~", 4, Kind::permix, {3, 1, 0, 2}, 0.5f, 1, "- Orvane~ extern lib : permix4~ - ",
     {{1, "out2 = (1-2+3-4)/sqrt(4)"}}},
    {"permix6~", 6, Kind::shuffle6, {}, 1.f, 1, "- Orvane~ extern lib :  permix6~ -", {}},
    {"permix8~", 8, Kind::permix, {7, 4, 1, 5, 6, 2, 0, 3}, 0.35355338f, 1, "- Orvane~ extern lib : permix8~ -",
     {{0, "out1 = (1-2-3+4-5+6+7-8)/sqrt(8)"}, {3, "out4 = (1-2+3-4-5+6-7+8)/sqrt(8)"},
      {6, "out7 = (1+2+3+4+5+6+7+8)/sqrt(8)"}}},
};

// Output k for input j alone at 1.
float coefficient(const Member& m, int k, int j) {
    if (m.kind == Kind::shuffle6) {
        const float a = float(1.0 * -0.333333);
        const int moved = k == 0 ? 5 : k - 1;
        return (j == moved ? 1.f : 0.f) + a;
    }
    const float sign = __builtin_popcount(unsigned(m.rows[size_t(k)] & j)) % 2 ? -1.f : 1.f;
    return m.kind == Kind::permix ? sign * m.gain : sign;
}

class Mixer : public ::testing::TestWithParam<Member> {
protected:
    void SetUp() override { h = &fresh_host(); }
    TestHost* h = nullptr;

    // Every outlet for the given inputs (one vector per inlet).
    std::vector<std::vector<float>> run(t_object* x, const std::vector<std::vector<float>>& in) {
        const int n = GetParam().n;
        h->clear_captures();
        h->clear_inputs();
        for (int j = 0; j < n; ++j) h->set_input(x, j, in[size_t(j)]);
        for (int k = 0; k < n; ++k) h->capture(x, k);
        h->run_vectors(long(in[0].size() / 64));
        std::vector<std::vector<float>> out;
        for (int k = 0; k < n; ++k) out.push_back(h->captured(x, k));
        return out;
    }
};

TEST_P(Mixer, EachInputAloneGivesItsColumn) {
    const Member& m = GetParam();
    t_object* x = make(m.cls);
    h->dsp_start();
    for (int j = 0; j < m.n; ++j) {
        std::vector<std::vector<float>> in(size_t(m.n), std::vector<float>(64, 0.f));
        in[size_t(j)].assign(64, 1.f);
        const auto out = run(x, in);
        for (int k = 0; k < m.n; ++k)
            for (float v : out[size_t(k)]) ASSERT_EQ(v, coefficient(m, k, j)) << "input " << j + 1 << " outlet " << k + 1;
    }
}

// The columns are orthogonal and of equal length (to the precision of the
// -0.333333 literal in permix6~), so the energy of any input comes out
// unchanged, or N times (the unscaled Hadamard mixers).
TEST_P(Mixer, OrthogonalSoEnergyIsKept) {
    const Member& m = GetParam();
    const double tol = m.kind == Kind::shuffle6 ? 3e-6 : 1e-12;
    for (int a = 0; a < m.n; ++a)
        for (int b = 0; b < m.n; ++b) {
            double dot = 0;
            for (int k = 0; k < m.n; ++k) dot += double(coefficient(m, k, a)) * coefficient(m, k, b);
            EXPECT_NEAR(dot, a == b ? m.energy : 0.0, tol + (m.kind == Kind::permix ? 1e-7 : 0)) << a << " " << b;
        }
    t_object* x = make(m.cls);
    h->dsp_start();
    std::vector<std::vector<float>> in;
    for (int j = 0; j < m.n; ++j) in.push_back(noise(1024, uint32_t(30 + j)));
    const auto out = run(x, in);
    double ein = 0, eout = 0;
    for (int j = 0; j < m.n; ++j)
        for (size_t i = 0; i < 1024; ++i) {
            ein += double(in[size_t(j)][i]) * in[size_t(j)][i];
            eout += double(out[size_t(j)][i]) * out[size_t(j)][i];
        }
    EXPECT_NEAR(eout / ein, m.energy, m.energy * 1e-5);
}

// Random inputs, in vectors of 67 samples (so that no vector is a whole number
// of vector-instruction widths): every output sample is the stated sums and
// differences of its own sample's inputs, in their order, bit for bit.
TEST_P(Mixer, FollowsItsArithmeticSampleBySample) {
    const Member& m = GetParam();
    h->set_vectorsize(67);
    t_object* x = make(m.cls);
    std::vector<std::vector<float>> in;
    for (int j = 0; j < m.n; ++j) {
        in.push_back(noise(67 * 4, uint32_t(50 + j)));
        h->set_input(x, j, in.back());
    }
    for (int k = 0; k < m.n; ++k) h->capture(x, k);
    h->dsp_start();
    h->run_vectors(4);
    const float g = m.kind == Kind::permix ? m.gain : 1.f;
    for (size_t i = 0; i < 67 * 4; ++i) {
        float v[8], y[8];
        for (int j = 0; j < m.n; ++j) v[j] = in[size_t(j)][i];
        if (m.kind == Kind::shuffle6) {
            const float a = float(double(v[0] + v[1] + v[2] + v[3] + v[4] + v[5]) * -0.333333);
            for (int k = 0; k < 6; ++k) y[k] = v[k == 0 ? 5 : k - 1] + a;
        } else {
            // Pairwise sums and differences, then sums and differences of those.
            float R[8];
            for (int half = 0; half < m.n; half += 4) {
                if (m.n == 2) {
                    R[0] = v[0] + v[1];
                    R[1] = v[0] - v[1];
                    break;
                }
                const float a = v[half] + v[half + 1], b = v[half] - v[half + 1];
                const float c = v[half + 2] + v[half + 3], d = v[half + 2] - v[half + 3];
                R[half] = a + c;
                R[half + 1] = b + d;
                R[half + 2] = a - c;
                R[half + 3] = b - d;
            }
            if (m.n == 8)
                for (int k = 0; k < 4; ++k) {
                    const float p = R[k], q = R[k + 4];
                    R[k] = p + q;
                    R[k + 4] = p - q;
                }
            for (int k = 0; k < m.n; ++k)
                y[k] = m.kind == Kind::permix ? R[m.rows[size_t(k)]] * g : R[m.rows[size_t(k)]];
        }
        for (int k = 0; k < m.n; ++k) ASSERT_EQ(h->captured(x, k)[i], y[k]) << "outlet " << k + 1 << " sample " << i;
    }
}

TEST_P(Mixer, DisabledVectorsAreSilent) {
    const Member& m = GetParam();
    t_object* x = make(m.cls);
    h->dsp_start();
    std::vector<std::vector<float>> in;
    for (int j = 0; j < m.n; ++j) in.push_back(noise(128, uint32_t(j + 1)));
    run(x, in);
    h->set_disabled(x, true);
    for (int round = 0; round < 2; ++round)
        for (const auto& o : run(x, in))
            for (float v : o) ASSERT_EQ(v, 0.f);
    h->set_disabled(x, false);
    EXPECT_NE(run(x, in)[0], std::vector<float>(128, 0.f));
}

TEST_P(Mixer, BannerAndHelpTexts) {
    const Member& m = GetParam();
    t_object* x = make(m.cls);
    EXPECT_EQ(load_posts(m.cls), (std::vector<std::string>{m.banner}));
    ASSERT_EQ(h->inlet_count(x), m.n);
    ASSERT_EQ(h->outlet_count(x), m.n);
    for (int j = 0; j < m.n; ++j) EXPECT_EQ(h->assist(x, false, j), "in" + std::to_string(j + 1));
    for (const auto& [k, text] : m.outlet_texts) EXPECT_EQ(h->assist(x, true, k), text);
    for (int k = 0; k < m.n; ++k) EXPECT_EQ(h->assist(x, true, k).rfind("out" + std::to_string(k + 1) + " = ", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Members, Mixer, ::testing::ValuesIn(members));

// Six equal inputs of 1: each output is 1 - 6 x 0.333333, not -1.
TEST(Permix6, SixEqualInputsGiveTheLiteralsResidue) {
    TestHost& h = fresh_host();
    t_object* x = make("permix6~");
    h.dsp_start();
    for (int j = 0; j < 6; ++j) h.set_input(x, j, std::vector<float>(64, 1.f));
    for (int k = 0; k < 6; ++k) h.capture(x, k);
    h.run_vectors(1);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(h.captured(x, k)[0], 1.f + float(6.0 * -0.333333));
        EXPECT_NEAR(h.captured(x, k)[0], -0.999998, 1e-7);
    }
}

}  // namespace
