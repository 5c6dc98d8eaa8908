// Plane waves through every decoder: on a regular layout with the basic law a
// source at a loudspeaker's azimuth is loudest there and the energy does not
// depend on the source's azimuth; the pseudo-inverse decoders re-encode to the
// identity on well-conditioned layouts; the decoders take the generators'
// order_gains lists as they come.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "ambisonics_dec_rig.h"

using namespace orvane;
using namespace orvane::test;

namespace {

struct RegularCase {
    std::string cls;
    std::string args;
    channel_set set;
    int n;
    int gains_inlet;
    std::vector<double> azimuths;  // the loudspeakers, in outlet order
    // A heptagon at whole degrees stands up to 0.43 degree off the regular
    // one, which spreads its energy by about 2 %.
    double tolerance = 1e-3;
};

void PrintTo(const RegularCase& c, std::ostream* os) { *os << c.cls << " " << c.args; }

class RegularLayout : public HostTest, public ::testing::WithParamInterface<RegularCase> {};

// The basic law of the matching generator, wired into the decoder's gains
// inlet as a patch would.
TEST_P(RegularLayout, BasicLawIsLoudestAtEachLoudspeakerWithConstantEnergy) {
    const RegularCase& c = GetParam();
    DecoderRig rig(*host, c.cls, c.args, c.set, c.n);
    t_object* w = make(c.set == channel_set::h2 ? "aweights_h2" : "aweights_h1", "0 0 " + std::to_string(c.n));
    ASSERT_TRUE(host->connect(w, 0, rig.x, c.gains_inlet));
    host->send_bang(w);
    EXPECT_TRUE(host_complaints().empty());

    // At its own loudspeaker a plane wave of W weight 1 gives g0/N + 2 g1/N
    // (+ 2 g2/N), every order having the same weight under the basic law.
    const double g0 = std::sqrt(c.n * (c.set == channel_set::h2 ? 0.2 : 1.0 / 3.0));
    const double orders = c.set == channel_set::h2 ? 5 : 3;
    const gains_table at = rig.plane_waves(c.azimuths);
    const double own = g0 * orders / c.n;
    for (int s = 0; s < c.n; ++s) {
        for (int n = 0; n < c.n; ++n) {
            if (n == s) continue;
            EXPECT_GT(at[size_t(s)][size_t(s)], at[size_t(n)][size_t(s)] + 0.01) << "source at " << s;
        }
        EXPECT_NEAR(at[size_t(s)][size_t(s)], own, c.tolerance * own) << s;
    }

    // Every degree around the circle carries the same energy.
    std::vector<double> az(360);
    std::iota(az.begin(), az.end(), 0.0);
    const gains_table g = rig.plane_waves(az);
    std::vector<double> energy(360, 0.0);
    for (int n = 0; n < c.n; ++n)
        for (size_t i = 0; i < 360; ++i) energy[i] += g[size_t(n)][i] * g[size_t(n)][i];
    const auto [lo, hi] = std::minmax_element(energy.begin(), energy.end());
    EXPECT_LT(*hi - *lo, c.tolerance * *hi) << "energy from " << *lo << " to " << *hi;
    // Basic law: sum of g^2 = g0^2 (1/N) (1 + 2 (orders - 1) / 2) per unit W.
    EXPECT_NEAR(energy[0], g0 * g0 * orders / c.n, c.tolerance * energy[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Decoders, RegularLayout,
    ::testing::Values(RegularCase{"adec_h1x4~", "", channel_set::h1, 4, 5, {45, -45, -135, 135}},
                      RegularCase{"adec_h1x5~", "", channel_set::h1, 5, 5, {72, 0, 288, 216, 144}},
                      RegularCase{"adec_h1x6~", "", channel_set::h1, 6, 5, {30, -30, -90, -150, 150, 90}},
                      RegularCase{"adec_h1x7~", "", channel_set::h1, 7, 5, {51, 0, 309, 257, 206, 154, 102}, 3e-2},
                      RegularCase{"adec_h1x8~", "", channel_set::h1, 8, 5, {45, 0, 315, 270, 225, 180, 135, 90}},
                      RegularCase{"adec_h2x6~", "", channel_set::h2, 6, 6, {30, -30, -90, -150, 150, 90}},
                      RegularCase{"adec_h2x7~", "", channel_set::h2, 7, 6, {51, 0, 309, 257, 206, 154, 102}, 3e-2},
                      RegularCase{"adec_h2x8~", "", channel_set::h2, 8, 6, {45, 0, 315, 270, 225, 180, 135, 90}},
                      RegularCase{"adec_h1n~", "4", channel_set::h1, 4, 5, {0, 90, 180, 270}},
                      RegularCase{"adec_h1n~", "5", channel_set::h1, 5, 5, {0, 72, 144, 216, 288}},
                      RegularCase{"adec_h1n~", "8", channel_set::h1, 8, 5, {0, 45, 90, 135, 180, 225, 270, 315}},
                      RegularCase{"adec_h2n~", "6", channel_set::h2, 6, 6, {0, 60, 120, 180, 240, 300}},
                      RegularCase{"adec_h2n~", "7", channel_set::h2, 7, 6, {0, 51, 102, 154, 205, 257, 308}, 3e-2},
                      RegularCase{"adec_h2n~", "8", channel_set::h2, 8, 6, {0, 45, 90, 135, 180, 225, 270, 315}}),
    [](const auto& param_info) {
        std::string s = param_info.param.cls.substr(5, param_info.param.cls.size() - 6) + param_info.param.args;
        return s;
    });

struct InverseCase {
    std::string cls;
    std::string args;
    channel_set set;
    int n;
    int corners_inlet;
    std::string corners;  // "" keeps the creation layout
    std::string gains;
    std::vector<double> az, el;  // the loudspeakers as the corners place them
};

void PrintTo(const InverseCase& c, std::ostream* os) { *os << c.cls << " " << c.args << " [" << c.corners << "]"; }

class PseudoInverse : public HostTest, public ::testing::WithParamInterface<InverseCase> {};

// Re-encoding the decoded channels by the loudspeakers' plane waves gives the
// channels back: E D = I, with every order weight 1.
TEST_P(PseudoInverse, ReencodesToTheIdentity) {
    const InverseCase& c = GetParam();
    DecoderRig rig(*host, c.cls, c.args, c.set, c.n);
    if (!c.corners.empty()) rig.list(c.corners_inlet, c.corners);
    rig.list(c.corners_inlet + 1, c.gains);
    host->clear_console();
    const auto D = rig.coefficients();
    for (int i = 0; i < rig.k; ++i)
        for (int j = 0; j < rig.k; ++j) {
            double s = 0;
            for (int n = 0; n < c.n; ++n)
                s += plane_wave(c.set, c.az[size_t(n)], c.el.empty() ? 0 : c.el[size_t(n)])[size_t(i)] *
                     D[size_t(j)][size_t(n)];
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 2e-4) << "row " << i << " column " << j;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, PseudoInverse,
    ::testing::Values(
        InverseCase{"adec_h1n~", "4", channel_set::h1, 4, 4, "", "1. 1. 0. 0.", {0, 90, 180, 270}, {}},
        InverseCase{
            "adec_h1n~", "5", channel_set::h1, 5, 4, "0 30 -30 110 -110", "1. 1. 0. 0.", {0, 30, -30, 110, -110}, {}},
        InverseCase{"adec_h1n~",
                    "8",
                    channel_set::h1,
                    8,
                    4,
                    "10 40 95 150 200 250 290 330",
                    "1 1 0 0",
                    {10, 40, 95, 150, 200, 250, 290, 330},
                    {}},
        InverseCase{"adec_h2n~",
                    "6",
                    channel_set::h2,
                    6,
                    5,
                    "0 30 -30 110 -110 180",
                    "1. 1. 1. 0. 0. 0.",
                    {0, 30, -30, 110, -110, 180},
                    {}},
        InverseCase{"adec_h2n~",
                    "7",
                    channel_set::h2,
                    7,
                    5,
                    "0 30 -30 90 -90 135 -135",
                    "1. 1. 1. 0. 0. 0.",
                    {0, 30, -30, 90, -90, 135, -135},
                    {}},
        InverseCase{
            "adec_h2n~", "8", channel_set::h2, 8, 5, "", "1. 1. 1. 0. 0. 0.", {0, 45, 90, 135, 180, 225, 270, 315}, {}},
        InverseCase{"adec_p1x8~",
                    "",
                    channel_set::p1,
                    8,
                    4,
                    "",
                    "1. 1. 0. 0.",
                    {45, -45, 225, 135, 45, -45, 225, 135},
                    {-35, -35, -35, -35, 35, 35, 35, 35}},
        InverseCase{"adec_p1x8~",
                    "",
                    channel_set::p1,
                    8,
                    4,
                    "30.5 20",
                    "1. 1. 0. 0.",
                    {30.5, -30.5, 210.5, 149.5, 30.5, -30.5, 210.5, 149.5},
                    {20, 20, 20, 20, -20, -20, -20, -20}},
        InverseCase{"adec_p1x8~",
                    "",
                    channel_set::p1,
                    8,
                    4,
                    "70 -60",
                    "1 1 0 0",
                    {70, -70, 250, 110, 70, -70, 250, 110},
                    {-60, -60, -60, -60, 60, 60, 60, 60}}));

// Max-rE and in-phase weights scale each order of the pseudo-inverse: the
// decoded gains are the identity decoder's columns times the weights.
TEST_F(HostTest, GeneratorListsWeightEachOrderOfTheDecoders) {
    DecoderRig unit(*host, "adec_h2n~", "7", channel_set::h2, 7);
    DecoderRig weighted(*host, "adec_h2n~", "7", channel_set::h2, 7);
    t_object* w = make("aweights_h2", "1 2 7");
    ASSERT_TRUE(host->connect(w, 0, weighted.x, 6));
    unit.list(6, "1. 1. 1. 0. 0. 0.");
    host->send_bang(w);
    const auto sent = numbers(host->messages_from(w, 0).back());
    const auto u = unit.coefficients();
    const auto g = weighted.coefficients();
    const int order[5] = {0, 1, 1, 2, 2};
    for (int j = 0; j < 5; ++j)
        for (int n = 0; n < 7; ++n)
            EXPECT_NEAR(g[size_t(j)][size_t(n)], u[size_t(j)][size_t(n)] * sent[size_t(order[j])], 1e-6);
}

struct SumCase {
    std::string cls, args;
    channel_set set;
    int n;
    std::vector<int> order;   // the channels in the order their products are summed
    int gains_inlet = -1;     // where `gains` goes first, if anywhere
    std::string gains = "";
};
void PrintTo(const SumCase& c, std::ostream* os) { *os << c.cls << " " << c.args; }
class DecoderSum : public HostTest, public ::testing::WithParamInterface<SumCase> {};

// Random signals on every channel: each output sample is the single-precision
// sum of the channels' products with their coefficients, added in the stated
// order (channel order; the first-order regular decoders add X, then W, then
// Y), bit for bit.  The coefficients are read back exactly, one impulse per
// channel.
TEST_P(DecoderSum, EveryOutputSampleIsItsSumInTheStatedOrder) {
    const SumCase& c = GetParam();
    DecoderRig rig(*host, c.cls, c.args, c.set, c.n);
    if (c.gains_inlet >= 0) rig.list(c.gains_inlet, c.gains);
    const auto coef = rig.coefficients();
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<std::vector<float>> in(size_t(rig.k), std::vector<float>(64 * 4));
    for (auto& v : in)
        for (float& f : v) f = u(rng);
    const gains_table out = rig.run(in);
    for (int s = 0; s < c.n; ++s)
        for (size_t i = 0; i < in[0].size(); ++i) {
            float acc = 0;
            for (size_t m = 0; m < c.order.size(); ++m) {
                const int j = c.order[m];
                const float p = in[size_t(j)][i] * coef[size_t(j)][size_t(s)];
                acc = m == 0 ? p : acc + p;
            }
            ASSERT_EQ(float(out[size_t(s)][i]), acc) << "outlet " << s << " sample " << i;
        }
}

INSTANTIATE_TEST_SUITE_P(Decoders, DecoderSum,
                         ::testing::Values(SumCase{"adec_h1n~", "5", channel_set::h1, 5, {0, 1, 2}},
                                           SumCase{"adec_h2n~", "8", channel_set::h2, 8, {0, 1, 2, 3, 4}},
                                           SumCase{"adec_p1x8~", "", channel_set::p1, 8, {0, 1, 2, 3}},
                                           SumCase{"adec_h2x7~", "", channel_set::h2, 7, {0, 1, 2, 3, 4}, 6,
                                                   "1. 0.5 0.25 0. 0. 0."},
                                           SumCase{"adec_h1x6~", "", channel_set::h1, 6, {1, 0, 2}},
                                           SumCase{"adec_h1x4~", "", channel_set::h1, 4, {1, 0, 2}}));

// Vectors of any length decode each sample alike, whether it falls in a
// block of four or in the tail.
TEST_F(HostTest, AnyVectorSizeGivesTheSameSamples) {
    std::vector<double> az(300);
    for (size_t i = 0; i < az.size(); ++i) az[i] = double(i) * 1.2;
    const struct {
        const char* cls;
        const char* args;
        channel_set set;
        int n;
    } decoders[] = {{"adec_h2n~", "8", channel_set::h2, 8},
                    {"adec_h1n~", "5", channel_set::h1, 5},
                    {"adec_p1x8~", "", channel_set::p1, 8},
                    {"adec_h1x8~", "", channel_set::h1, 8},
                    {"adec_h2x7~", "", channel_set::h2, 7}};
    for (const auto& d : decoders) {
        host->set_vectorsize(64);
        DecoderRig rig(*host, d.cls, d.args, d.set, d.n);
        const gains_table whole = rig.plane_waves(az, std::vector<double>(az.size(), 20));
        for (int vs : {7, 1, 13}) {
            host->set_vectorsize(vs);
            EXPECT_EQ(rig.plane_waves(az, std::vector<double>(az.size(), 20)), whole) << d.cls << " at " << vs;
        }
    }
}

}  // namespace
