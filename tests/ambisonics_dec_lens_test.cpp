// The focus-matrix generator through the host: the identity at rest, the
// matrix against its closed form for random directions and coefficients, the
// clamping of the coefficient, degenerate directions and refusals.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

using namespace orvane;
using namespace orvane::test;

namespace {

class Lens : public HostTest {
protected:
    t_object* x = nullptr;
    void SetUp() override {
        HostTest::SetUp();
        x = make("alens_p1");
        host->clear_console();
    }
    // The last list sent: 16 floats.
    std::vector<float> matrix() {
        const auto m = host->messages_from(x, 0);
        if (m.empty()) return {};
        EXPECT_EQ(m.back().selector, "list");
        std::vector<float> v;
        for (const t_atom& a : m.back().atoms) {
            EXPECT_EQ(a.a_type, A_FLOAT);
            v.push_back(a.a_w.w_float);
        }
        EXPECT_EQ(v.size(), 16u);
        return v;
    }
    void direction(float a, float b, float c) {
        host->send(x, 0, "direction", {make_float(a), make_float(b), make_float(c)});
    }
};

const std::vector<float> kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// (0,0) = 1; (0,j) = (j,0) = a d_j; (j,k) = d_j d_k + b (delta_jk - d_j d_k).
std::vector<double> focus(const double d[3], double a) {
    const double b = std::sqrt(1 - a * a);
    std::vector<double> m(16, 0.0);
    m[0] = 1;
    for (int j = 0; j < 3; ++j) {
        m[size_t(j + 1)] = m[size_t(4 * (j + 1))] = a * d[j];
        for (int k = 0; k < 3; ++k)
            m[size_t(4 * (j + 1) + k + 1)] = d[j] * d[k] + b * ((j == k ? 1.0 : 0.0) - d[j] * d[k]);
    }
    return m;
}

TEST_F(Lens, CreationSendsNothingAndBangSendsTheIdentity) {
    EXPECT_TRUE(host->messages_from(x, 0).empty());
    host->send(x, 0, "coef", {make_float(0.5f)});
    direction(1, 2, 3);
    host->send_bang(x);
    EXPECT_EQ(matrix(), kIdentity);
    // The bang reset the coefficient too.
    host->send(x, 0, "coef", {make_float(1)});
    EXPECT_EQ(matrix(), (std::vector<float>{1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(posts().empty());
}

TEST_F(Lens, MatchesItsClosedFormAndKeepsDirectionAndCoefficientApart) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-3, 3), c(0, 1);
    for (int t = 0; t < 50; ++t) {
        const float v[3] = {u(rng), u(rng), u(rng)};
        const float a = c(rng);
        host->send(x, 0, "coef", {make_float(a)});
        direction(v[0], v[1], v[2]);  // the coefficient stays
        const double r = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
        const double d[3] = {v[0] / r, v[1] / r, v[2] / r};
        const std::vector<double> want = focus(d, a);
        const std::vector<float> got = matrix();
        ASSERT_EQ(got.size(), 16u);
        for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], 2e-6) << "entry " << i << " of trial " << t;
        // With a = 1 the orthogonal part is gone: the lower block is d d^T, of rank one.
        host->send(x, 0, "coef", {make_float(2)});
        const std::vector<float> m = matrix();
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(m[size_t(4 * (j + 1) + k + 1)], d[j] * d[k], 2e-6);
    }
}

TEST_F(Lens, CoefficientIsClampedToTheUnitInterval) {
    direction(0, 0, 1);
    struct {
        float in;
        float a, b;
    } cases[] = {{0.6f, 0.6f, 0.8f}, {2, 1, 0}, {-1, 0, 1}, {NAN, 0, 1}, {INFINITY, 1, 0}};
    for (const auto& c : cases) {
        host->send(x, 0, "coef", {make_float(c.in)});
        const std::vector<float> m = matrix();
        // Direction (0, 0, 1): (0,3) carries a, (1,1) carries b.
        EXPECT_NEAR(m[3], c.a, 1e-6) << c.in;
        EXPECT_NEAR(m[5], c.b, 1e-6) << c.in;
    }
    host->send(x, 0, "coef", {make_long(1)});
    EXPECT_NEAR(matrix()[3], 1, 1e-6);
    EXPECT_TRUE(posts().empty());
}

TEST_F(Lens, DegenerateDirections) {
    host->send(x, 0, "coef", {make_float(1)});
    // A zero direction is the front, (1, 0, 0).
    direction(0, 0, 0);
    const std::vector<float> front = matrix();
    direction(1, 0, 0);
    EXPECT_EQ(matrix(), front);
    // Straight up the second axis: theta 0, phi pi / 2 in single precision.
    direction(0, 5, 0);
    const std::vector<float> up = matrix();
    EXPECT_NEAR(up[1], -4.37e-8, 1e-9);
    EXPECT_EQ(up[2], 1.f);
    EXPECT_EQ(up[3], 0.f);
    // 1 2 2 is (1/3, 2/3, 2/3); with a = 0 the matrix is the identity to rounding.
    direction(1, 2, 2);
    const std::vector<float> m = matrix();
    EXPECT_NEAR(m[1], 1.0 / 3, 1e-6);
    EXPECT_NEAR(m[2], 2.0 / 3, 1e-6);
    EXPECT_NEAR(m[3], 2.0 / 3, 1e-6);
    host->send(x, 0, "coef", {make_float(0)});
    const std::vector<float> id = matrix();
    for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(id[i], kIdentity[i], 1e-6);
    // Directions beyond the reach of a float's square, or below it, keep
    // their direction; one that is not finite is the front.
    host->send(x, 0, "coef", {make_float(1)});
    direction(0, 3e38f, 0);
    EXPECT_NEAR(matrix()[2], 1, 1e-6);
    direction(0, 0, -1e-30f);
    EXPECT_NEAR(matrix()[3], -1, 1e-6);
    direction(INFINITY, 1, 0);
    EXPECT_EQ(matrix(), front);
    direction(NAN, 1, 0);
    EXPECT_EQ(matrix(), front);
}

TEST_F(Lens, RefusesBadDirections) {
    host->clear_messages();
    host->send(x, 0, "direction", atoms("1 0 0"));
    host->send(x, 0, "direction", atoms("1. 0."));
    host->send(x, 0, "direction", atoms("1. 0. 0. 0."));
    host->send(x, 0, "direction", atoms("1. foo 0."));
    host->send(x, 0, "direction", {});
    EXPECT_EQ(posts(), (std::vector<std::string>{"\xA5"
                                                 "alens_p1: wrong type of argument (float)",
                                                 "\xA5"
                                                 "alens_p1: number of args (!= 3)",
                                                 "\xA5"
                                                 "alens_p1: number of args (!= 3)",
                                                 "\xA5"
                                                 "alens_p1: wrong type of argument (float)",
                                                 "\xA5"
                                                 "alens_p1: number of args (!= 3)"}));
    EXPECT_TRUE(host->messages_from(x, 0).empty());
    EXPECT_TRUE(host_complaints().empty());
}

TEST_F(Lens, AssistTexts) {
    EXPECT_EQ(host->assist(x, false, 0), "focus direction float[3]");
    EXPECT_EQ(host->assist(x, true, 0), "focus coef (1 float)");
    EXPECT_EQ(host->assist(x, false, 1), "");
    EXPECT_EQ(host->assist(x, true, 1), "");
}

}  // namespace
