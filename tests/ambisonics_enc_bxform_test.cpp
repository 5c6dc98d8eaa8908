// The B-format transformers through the host: the matrix against a reference
// product, a rotation against the plane-wave convention, the summation bus,
// which inlet takes the matrix, refusals, and processing while disabled.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// Sends nine-gain matrices to the two transformer classes and compares their four outputs with a
// product computed here. One parameterised suite covers both classes, another tries lists at
// various inlets, and single tests cover rotations, gains that are not finite, bangs and texts.
// Most comparisons are exact, so the local product must add its terms in the order the classes do.
// The matrix belongs to the object and stays in force until another list is accepted.
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kDeg = 3.14159265358979323846 / 180.0;

// inputs is the number of signal inlets to feed. matrix_inlet is the inlet where a list of nine is
// taken; the same list at other inlets is expected to do nothing.
struct Xform {
    std::string cls;
    int inputs;
    int matrix_inlet;
};
const Xform kBxform{"bxform", 4, 6};
// Inputs 0 to 3 are W X Y Z and 4 to 7 the bus in the same order.
const Xform kBxformsum{"bxformsum", 8, 10};
void PrintTo(const Xform& x, std::ostream* os) { *os << x.cls; }

// Random signals on every input, the four outputs captured.
struct Rig {
    TestHost& host;
    t_object* x;
    std::vector<std::vector<float>> in;
    // The default of 256 samples is four vectors of 64, which is what the tests using this run.
    Rig(TestHost& h, const Xform& c, size_t samples = 256) : host(h), x(make(c.cls)), in(size_t(c.inputs)) {
        // Seeded alike in each Rig, so a failure can be repeated with the same signals.
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> u(-1, 1);
        for (int k = 0; k < c.inputs; ++k) {
            in[size_t(k)].resize(samples);
            for (float& s : in[size_t(k)]) s = u(rng);
            host.set_input(x, k, in[size_t(k)]);
        }
        for (int k = 0; k < 4; ++k) host.capture(x, k);
    }
    const std::vector<float>& out(int k) const { return host.captured(x, k); }
};

// The outputs the matrix list m1..m9 gives, summed in the documented order.
std::vector<float> reference(const std::vector<float>& m, const std::vector<std::vector<float>>& in, size_t i,
                             int channel) {
    // The list is grouped by source, with Z first: m[0..2] are what Z adds to X', Y', Z', m[3..5]
    // what X adds and m[6..8] what Y adds.
    const float X = in[1][i], Y = in[2][i], Z = in[3][i];
    // The brackets matter: float addition is not associative, and the tests compare with
    // ASSERT_EQ. Adding the Z term first could change the last bit.
    const float xo = (X * m[3] + Y * m[6]) + Z * m[0];
    const float yo = (X * m[4] + Y * m[7]) + Z * m[1];
    const float zo = (X * m[5] + Y * m[8]) + Z * m[2];
    // Eight inputs mean the summation class, whose bus is added after the matrix product.
    const bool sum = in.size() == 8;
    // W bypasses the matrix, so it passes even when all nine gains are 0.
    const std::vector<float> v = {sum ? in[0][i] + in[4][i] : in[0][i], sum ? in[5][i] + xo : xo,
                                  sum ? in[6][i] + yo : yo, sum ? in[7][i] + zo : zo};
    // One value in a vector, which is why callers append [0].
    return {v[size_t(channel)]};
}

// Builds the atoms straight from the floats, so random gains reach the object without rounding
// through text.
std::vector<t_atom> floats(const std::vector<float>& v) {
    std::vector<t_atom> a;
    for (float f : v) a.push_back(make_float(f));
    return a;
}

class Transformer : public ::testing::TestWithParam<Xform> {};

TEST_P(Transformer, ANewObjectPassesWAndSilencesTheRest) {
    const Xform& c = GetParam();
    TestHost& h = fresh_host();
    Rig r(h, c);
    h.dsp_start();
    h.run_vectors(4);
    // A new object behaves as if its matrix were all zeros: only W passes, and for bxformsum the
    // bus as well.
    const std::vector<float> zero(9, 0.f);
    for (int k = 0; k < 4; ++k)
        for (size_t i = 0; i < 256; ++i) ASSERT_EQ(r.out(k)[i], reference(zero, r.in, i, k)[0]) << k;
    EXPECT_EQ(load_posts(c.cls), std::vector<std::string>{"- Orvane~ extern lib : " + c.cls + " -"});
}

TEST_P(Transformer, TheMatrixIsTheReferenceProductAtTheNextVector) {
    const Xform& c = GetParam();
    TestHost& h = fresh_host();
    Rig r(h, c);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-2, 2);
    h.dsp_start();
    // One vector runs before the list is sent, so the old and the new matrix both appear in the
    // capture.
    h.run_vectors(1);
    std::vector<float> m(9);
    for (float& g : m) g = u(rng);
    h.send(r.x, c.matrix_inlet, "list", floats(m));
    h.run_vectors(3);
    const std::vector<float> zero(9, 0.f);
    for (int k = 0; k < 4; ++k) {
        // Sample 63 still has the old matrix and sample 64 the new one in full: the change falls
        // on the vector boundary, with no glide.
        for (size_t i = 0; i < 64; ++i) ASSERT_EQ(r.out(k)[i], reference(zero, r.in, i, k)[0]);
        for (size_t i = 64; i < 256; ++i) ASSERT_EQ(r.out(k)[i], reference(m, r.in, i, k)[0]) << k << " " << i;
    }
}

TEST_P(Transformer, KeepsProcessingWhileDisabled) {
    const Xform& c = GetParam();
    TestHost& h = fresh_host();
    Rig r(h, c);
    // Read by source: Z gives 0 0 1, X gives 1 0 0 and Y gives 0 1 0, so each channel maps to
    // itself.
    const std::vector<float> identity = {0, 0, 1, 1, 0, 0, 0, 1, 0};
    h.send(r.x, c.matrix_inlet, "list", atoms("0 0 1 1 0 0 0 1 0"));
    // Disabled before the DSP starts, so all four vectors run disabled, and they must still carry
    // the transformed signal.
    h.set_disabled(r.x, true);
    h.dsp_start();
    h.run_vectors(4);
    for (int k = 0; k < 4; ++k)
        for (size_t i = 0; i < 256; ++i) ASSERT_EQ(r.out(k)[i], reference(identity, r.in, i, k)[0]);
}

INSTANTIATE_TEST_SUITE_P(Classes, Transformer, ::testing::Values(kBxform, kBxformsum),
                         [](const auto& info) { return info.param.cls; });

// A turn about the vertical axis by phi, as a matrix list, turns every plane
// wave by phi: [0 0 1  cos sin 0  -sin cos 0].
TEST(Bxform, ATurnMatrixTurnsPlaneWaves) {
    TestHost& h = fresh_host();
    t_object* x = make("bxform");
    for (int k = 0; k < 4; ++k) h.capture(x, k);
    struct Wave {
        double az, el;
    };
    // Takes in azimuths beyond 180 and below 0 and steep elevations, where the horizontal part is
    // small.
    const std::vector<Wave> waves = {{0, 0}, {30, 10}, {-120, -40}, {200, 75}};
    const double turns[] = {90, -35, 180};
    h.dsp_start();
    for (double phi : turns) {
        const double c = std::cos(phi * kDeg), s = std::sin(phi * kDeg);
        // X' = X cos - Y sin and Y' = X sin + Y cos. With X and Y proportional to cos a and sin a,
        // these are the cosine and sine of a + phi.
        h.send(x, 6, "list", floats({0, 0, 1, float(c), float(s), 0, float(-s), float(c), 0}));
        for (const Wave& w : waves) {
            const double a = w.az * kDeg, e = w.el * kDeg;
            const float in[4] = {1, float(kSqrt2 * std::cos(e) * std::cos(a)), float(kSqrt2 * std::cos(e) * std::sin(a)),
                                 float(kSqrt2 * std::sin(e))};
            for (int k = 0; k < 4; ++k) h.set_input(x, k, std::vector<float>(64, in[k]));
            // Each wave starts from an empty capture, so the value read below belongs to this wave
            // and this turn.
            h.clear_captures();
            for (int k = 0; k < 4; ++k) h.capture(x, k);
            h.run_vectors(1);
            // Only the azimuth moves; W and Z are expected unchanged.
            const double b = a + phi * kDeg;
            const double want[4] = {1, kSqrt2 * std::cos(e) * std::cos(b), kSqrt2 * std::cos(e) * std::sin(b),
                                    kSqrt2 * std::sin(e)};
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(h.captured(x, k).back(), want[k], 1e-6) << "turn " << phi << " az " << w.az << " ch " << k;
        }
    }
}

TEST(Bxform, NinetyDegreesLeftTakesXFromYAndYFromX) {
    TestHost& h = fresh_host();
    t_object* x = make("bxform");
    const float in[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    for (int k = 0; k < 4; ++k) h.set_input(x, k, std::vector<float>(64, in[k]));
    for (int k = 0; k < 4; ++k) h.capture(x, k);
    // Here m[4] = 1 sends X to Y' and m[6] = -1 sends Y to X' negated, so 0.2 and 0.3 become -0.3
    // and 0.2. With gains of 0, 1 and -1 the results are exact and can be compared with EXPECT_EQ.
    h.send(x, 6, "list", atoms("0 0 1 0 1 0 -1 0 0"));
    h.dsp_start();
    h.run_vectors(1);
    EXPECT_EQ(h.captured(x, 0).back(), 0.1f);
    EXPECT_EQ(h.captured(x, 1).back(), -0.3f);
    EXPECT_EQ(h.captured(x, 2).back(), 0.2f);
    EXPECT_EQ(h.captured(x, 3).back(), 0.4f);
}

// Besides true refusals, this holds lists that are accepted whole or in part; applied tells which.
struct Refusal {
    Xform c;
    int inlet;
    std::string list;
    std::vector<std::string> errors;
    std::vector<float> applied;   // the matrix in force afterwards (identity before the list)
};
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.c.cls << " inlet " << r.inlet << ": " << r.list; }
class MatrixList : public ::testing::TestWithParam<Refusal> {};

TEST_P(MatrixList, OnlyNineNumbersAtTheMatrixInletAreTaken) {
    const Refusal& p = GetParam();
    TestHost& h = fresh_host();
    Rig r(h, p.c);
    // Puts a known matrix in force first. An ignored list then shows as identity, which could not
    // be confused with the zeros of a new object.
    h.send(r.x, p.c.matrix_inlet, "list", atoms("0 0 1 1 0 0 0 1 0"));
    h.clear_console();
    h.send(r.x, p.inlet, "list", atoms(p.list));
    h.dsp_start();
    h.run_vectors(4);
    EXPECT_EQ(errors(), p.errors);
    // A list of the wrong length or at another inlet is dropped silently; only a wrong atom type
    // is reported, through errors().
    EXPECT_TRUE(posts().empty());
    EXPECT_TRUE(host_complaints().empty());
    for (int k = 0; k < 4; ++k)
        for (size_t i = 0; i < 256; ++i) ASSERT_EQ(r.out(k)[i], reference(p.applied, r.in, i, k)[0]) << k;
}

const std::vector<float> kIdentity = {0, 0, 1, 1, 0, 0, 0, 1, 0};
const std::vector<float> kSwap = {1, 0, 0, 0, 1, 0, 0, 0, 1};   // Z to X', X to Y', Y to Z'
// The text names the class with a tilde, unlike the name the object is created by.
const std::string kComplaint = "bxform~:wrong  type of argument (int or float)";

// Eight or ten numbers leave the old matrix alone. A symbol among nine atoms complains, sets its
// own gain to 0 and lets the rest through: "0 0 1 x 0 0 0 1 0" ends with m[3] = 0, not the 1 that
// identity had there, so X' falls silent.
INSTANTIATE_TEST_SUITE_P(
    Lists, MatrixList,
    ::testing::Values(Refusal{kBxform, 6, "1 0 0 0 1 0 0 0 1", {}, kSwap},
                      Refusal{kBxform, 6, "1. 0. 0. 0. 1. 0. 0. 0. 1.", {}, kSwap},
                      Refusal{kBxform, 6, "1 0 0 0 1 0 0 0", {}, kIdentity},
                      Refusal{kBxform, 6, "1 0 0 0 1 0 0 0 1 0", {}, kIdentity},
                      Refusal{kBxform, 0, "1 0 0 0 1 0 0 0 1", {}, kIdentity},
                      Refusal{kBxform, 5, "1 0 0 0 1 0 0 0 1", {}, kIdentity},
                      Refusal{kBxform, 6, "1 0 0 0 1 0 0 nine 1", {kComplaint}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
                      Refusal{kBxform, 6, "0 0 1 x 0 0 0 1 0", {kComplaint}, {0, 0, 1, 0, 0, 0, 0, 1, 0}},
                      Refusal{kBxformsum, 10, "1 0 0 0 1 0 0 0 1", {}, kSwap},
                      Refusal{kBxformsum, 13, "1 0 0 0 1 0 0 0 1", {}, kIdentity},
                      Refusal{kBxformsum, 10, "1 0 0 0 1 0 0 0 z",
                              {"bxformsum~:wrong  type of argument (int or float)"},
                              {1, 0, 0, 0, 1, 0, 0, 0, 0}}),
    [](const auto& info) { return std::to_string(info.index); });

// A gain that is not finite would make every output of its column so: the
// whole list is ignored and the matrix in force stays.
TEST(Bxform, AMatrixWithAGainThatIsNotFiniteIsIgnored) {
    TestHost& h = fresh_host();
    Rig r(h, kBxformsum);
    // The matrix that must survive the three lists below.
    h.send(r.x, 10, "list", atoms("0 0 1 1 0 0 0 1 0"));
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        std::vector<t_atom> m = floats(kSwap);
        // One bad gain among eight usable ones, so taking the rest of the list would show as kSwap
        // and not as identity.
        m[4] = make_float(bad);
        h.send(r.x, 10, "list", m);
    }
    h.dsp_start();
    h.run_vectors(4);
    // Unlike a symbol, such a gain is dropped without a complaint.
    EXPECT_TRUE(errors().empty());
    EXPECT_TRUE(host_complaints().empty());
    for (int k = 0; k < 4; ++k)
        for (size_t i = 0; i < 256; ++i) ASSERT_EQ(r.out(k)[i], reference(kIdentity, r.in, i, k)[0]) << k;
}

TEST(Bxform, BangIsAcceptedAndDoesNothing) {
    TestHost& h = fresh_host();
    t_object* x = make("bxformsum");
    // Drops whatever creation posted, so the check below sees only the bangs.
    h.clear_console();
    // Covers all 14 inlets of bxformsum.
    for (int k = 0; k < 14; ++k) h.send_bang(x, k);
    EXPECT_TRUE(h.console().empty());
}

TEST(Bxform, AssistTexts) {
    TestHost& h = fresh_host();
    t_object* b = make("bxform");
    t_object* s = make("bxformsum");
    EXPECT_EQ(h.inlet_count(b), 7);
    EXPECT_EQ(h.outlet_count(b), 4);
    EXPECT_EQ(h.inlet_count(s), 14);
    // bxformsum has 11 outlets, and the transformed signals are on the first four.
    EXPECT_EQ(h.outlet_count(s), 11);
    EXPECT_EQ(h.assist(b, false, 3), "Z in");
    EXPECT_EQ(h.assist(b, false, 4), "unused");
    EXPECT_EQ(h.assist(b, false, 6), "gains for z x y (list of 9 floats)");
    EXPECT_EQ(h.assist(b, true, 0), "W out");
    EXPECT_EQ(h.assist(s, false, 5), "X (summation bus)");
    EXPECT_EQ(h.assist(s, false, 10), "unused");
    EXPECT_EQ(h.assist(s, false, 13), "gains for z x y (list of 9 floats)");
    EXPECT_EQ(h.assist(s, true, 3), "Z out");
    EXPECT_EQ(h.assist(s, true, 4), "unused");
    EXPECT_EQ(h.assist(s, true, 10), "unused");
}

}  // namespace
