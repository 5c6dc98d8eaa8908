// The pseudo-inverse decoders through the host: adec_h1n~ and adec_h2n~ on
// any horizontal layout, adec_p1x8~ on a box.  Creation arguments, corners
// and gains lists, their refusals, layouts that cannot be decoded, the cube's
// set-up lines, disabled vectors and changes taken at the next vector.
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ambisonics_dec_rig.h"

using namespace orvane;
using namespace orvane::test;

namespace {

using ::testing::ElementsAre;

class Pinv : public HostTest {};

TEST_F(Pinv, FirstOrderDefaultsAreTheSquareAtWeightPointOne) {
    t_object* x = make("adec_h1n~");
    EXPECT_EQ(errors(), std::vector<std::string>{
                            "adec_h1n~: You have to specify the number of loudspeakers (set to default : 4)"});
    EXPECT_EQ(host->outlet_count(x), 4);
    // Three signals, an unlabelled inlet 3, corners at 4 and gains at 5, the numbering the
    // messages below rely on.
    EXPECT_EQ(host->inlet_count(x), 6);
    DecoderRig rig(*host, x, channel_set::h1, 4);
    const auto c = rig.coefficients();
    const double az[4] = {0, 90, 180, 270};
    for (int n = 0; n < 4; ++n) {
        EXPECT_NEAR(c[0][size_t(n)], 0.025, 1e-6);
        EXPECT_NEAR(c[1][size_t(n)], 0.035355 * std::cos(az[n] * kDegree), 1e-5);
        EXPECT_NEAR(c[2][size_t(n)], 0.035355 * std::sin(az[n] * kDegree), 1e-5);
    }
    // 0.017453 falls short of pi / 180: the zeros come out near 1e-6.
    EXPECT_NE(c[1][1], 0.f);
    // 90 * 0.017453 = 1.57077 is 2.6e-5 short of pi / 2, so the X gain at 90 degrees is about
    // 0.035355 * 2.6e-5 = 9e-7, which is small but not zero.
    EXPECT_LT(std::fabs(c[1][1]), 1e-5);

    // A bang at the corners inlet: W 0.707107, first order 0.353553.
    host->send_bang(x, 4);
    // With four loudspeakers the bang's gains give W 0.707107 / 4 = 0.1768 and X at 0 degrees
    // 0.353553 * sqrt(2) / 4 = 0.125.
    const auto b = rig.coefficients();
    EXPECT_NEAR(b[0][0], 0.1768, 1e-4);
    EXPECT_NEAR(b[1][0], 0.125, 1e-4);
    // At the gains inlet it is ignored.
    host->send(x, 5, "list", atoms("1. 1. 0. 0."));
    // The list has just moved the gains away from both the creation and the bang values, so a bang
    // that restored either of them would show as a difference.
    const auto g = rig.coefficients();
    host->send_bang(x, 5);
    EXPECT_EQ(rig.coefficients(), g);
}

// One creation line with the outlet count it must lead to and the exact console lines, posts and
// errors kept apart.
struct CountCase {
    std::string cls, args;
    int outlets;
    std::vector<std::string> posts, errors;
};
void PrintTo(const CountCase& c, std::ostream* os) { *os << c.cls << " " << c.args; }
class PinvCount : public HostTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(PinvCount, CreationArgumentGivesTheLoudspeakerCount) {
    const CountCase& c = GetParam();
    // The console is cleared first, so what is read afterwards comes from creating this one
    // object.
    host->clear_console();
    t_object* x = make(c.cls, c.args);
    std::vector<std::string> p = posts();
    // Posts that begin with either of the two "Orvane~" prefixes are dropped before the
    // comparison, as rfind(s, 0) == 0 matches only at the start of the line. What remains must
    // equal the expected list in number, order and text.
    p.erase(std::remove_if(
                p.begin(), p.end(),
                [](const std::string& s) { return s.rfind("- Orvane~", 0) == 0 || s.rfind("Orvane~:", 0) == 0; }),
            p.end());
    EXPECT_EQ(p, c.posts);
    EXPECT_EQ(errors(), c.errors);
    EXPECT_EQ(host->outlet_count(x), c.outlets);
}

const std::string kH1nDiv = "adec_h1n~ : ERROR in decoding matrix computing : divide by zero";
// These strings are compared whole. This one ends in a newline, the h1n one does not, and the
// cube's says "dividing" instead of "divide", so they cannot be merged into one pattern.
const std::string kH2nDiv = "adec_h2n~ : ERROR in decoding matrix computing : divide by zero\n";
const std::string kCubeDiv = "adec_p1x8~ : ERROR in decoding matrix computing : dividing by zero";
const std::string kH1nBad = "adec_h1n~: Number of loudspeakers : argument non valide (set to default : 4)";
const std::string kH2nWarn = "warning maximum number of channels : 8  (default:6)";

// The two classes refuse differently. adec_h1n~ reports an error and falls back to 4 for a float,
// a word, a negative or a too large count, and it ignores a second argument. adec_h2n~ posts its
// warning for 9 and -100, which fall back to 6, but also for 7, which is kept. A float is refused
// even when it is whole, as "7." shows.
INSTANTIATE_TEST_SUITE_P(
    Arguments, PinvCount,
    ::testing::Values(
        CountCase{"adec_h1n~", "5.5", 4, {}, {kH1nBad}}, CountCase{"adec_h1n~", "12", 4, {}, {kH1nBad}},
        CountCase{"adec_h1n~", "-3", 4, {}, {kH1nBad}},
        CountCase{"adec_h1n~", "foo", 4, {}, {kH1nBad}}, CountCase{"adec_h1n~", "8 3", 8, {}, {}},
        CountCase{"adec_h1n~", "3", 3, {}, {}},
        CountCase{
            "adec_h2n~", "", 6, {}, {"adec_h2n~: You have to specify the number of loudspeakers (set to default : 6)"}},
        CountCase{"adec_h2n~", "9", 6, {kH2nWarn}, {}}, CountCase{"adec_h2n~", "7", 7, {kH2nWarn}, {}},
        CountCase{"adec_h2n~", "-100", 6, {kH2nWarn}, {}},
        CountCase{"adec_h2n~",
                  "7.",
                  6,
                  {},
                  {"adec_h2n~: Number of loudspeakers : argument non valide (set to default : 6)"}}));

struct NoPerformCase {
    std::string args;
    int outlets;
    std::vector<std::string> design;   // the design's lines at creation
};
void PrintTo(const NoPerformCase& c, std::ostream* os) { *os << "adec_h1n~ " << c.args; }
class PinvNoPerform : public HostTest, public ::testing::WithParamInterface<NoPerformCase> {};

// Counts below 4 are taken (0 included: no loudspeaker, no outlet, and a
// design with nothing to invert), but "dsp" finds no perform routine for them.
TEST_P(PinvNoPerform, CountsBelowFourHaveNoPerformRoutine) {
    const NoPerformCase& c = GetParam();
    host->clear_console();
    DecoderRig rig(*host, "adec_h1n~", c.args, channel_set::h1, c.outlets);
    EXPECT_EQ(host->outlet_count(rig.x), c.outlets);
    // The inlets do not depend on the loudspeaker count, even when it is 0.
    EXPECT_EQ(host->inlet_count(rig.x), 6);
    // With no outlet there is nothing to measure, but a vector must still run so that "dsp" is
    // reached and its line is posted. With three outlets the plane waves do the same and also
    // prove that the outputs are exactly zero.
    if (c.outlets > 0) {
        const gains_table g = rig.plane_waves({0, 120, 240});
        for (const auto& out : g)
            for (double v : out) EXPECT_EQ(v, 0.0);
    } else {
        host->run_vectors(1);
    }
    std::vector<std::string> p = posts();
    p.erase(std::remove_if(
                p.begin(), p.end(),
                [](const std::string& s) { return s.rfind("- Orvane~", 0) == 0 || s.rfind("Orvane~:", 0) == 0; }),
            p.end());
    // Order matters here: the design speaks at creation, before "dsp" looks for a perform routine.
    // For 0 loudspeakers that makes two lines, for 3 only the second.
    std::vector<std::string> want = c.design;
    want.push_back(" adec_h1n~: routine adec_h1n : erreur nombre out_channels (4-->8)");
    EXPECT_EQ(p, want);
    EXPECT_TRUE(errors().empty());
    // A corners list must hold one azimuth per loudspeaker.
    host->clear_console();
    // Four azimuths are wrong for both counts tested, 3 and 0. The reply names the count the
    // object holds, and its doubled tilde is part of the text.
    rig.list(4, "0 90 180 270");
    EXPECT_EQ(posts(), std::vector<std::string>{"adec_h1n~~: coef message --> wrong number (" +
                                                std::to_string(c.outlets) + ")"});
    EXPECT_TRUE(host_complaints().empty());
}

INSTANTIATE_TEST_SUITE_P(Counts, PinvNoPerform,
                         ::testing::Values(NoPerformCase{"3", 3, {}}, NoPerformCase{"0", 0, {kH1nDiv}}));

// Two decoders given the same layout in two spellings decode alike.
void expect_same_layout(TestHost& h, const std::string& args, int n, const std::string& given, const std::string& reference,
                        const std::vector<std::string>& complaints) {
    // Both decoders share the same creation arguments, so a difference in coefficients can come
    // only from the lists.
    DecoderRig a(h, "adec_h1n~", args, channel_set::h1, n);
    DecoderRig b(h, "adec_h1n~", args, channel_set::h1, n);
    h.clear_console();
    a.list(4, given);
    // The errors are checked before the reference list is sent, which ties the complaints to the
    // first spelling alone.
    EXPECT_EQ(errors(), complaints);
    b.list(4, reference);
    // Exact equality is meant: once the spellings give the same whole degrees, the same arithmetic
    // must follow to the last bit.
    EXPECT_EQ(a.coefficients(), b.coefficients()) << given;
}

TEST_F(Pinv, CornersTakeWholeDegreesUnwrapped) {
    // Fractions are cut towards zero: 30.9 becomes 30 and -30.9 becomes -30, where rounding down
    // would give -31.
    expect_same_layout(*host, "4", 4, "30.9 -30.9 110. -110.", "30 -30 110 -110", {});
    // A bad atom keeps its loudspeaker where it was (144 of the default
    // pentagon); the others still move.
    expect_same_layout(*host, "5", 5, "10 80 x 200 -60", "10 80 144 200 -60",
                       {"adec_h1n~:wrong  type of argument (int or float)"});

    // 390 gives nearly, not exactly, the gains of 30: the factor is 0.017453,
    // not pi / 180, and azimuths are not wrapped.
    DecoderRig rig(*host, "adec_h1n~", "4", channel_set::h1, 4);
    rig.list(4, "30 -30 110 -110");
    const auto c30 = rig.coefficients();
    // 360 * 0.017453 = 6.28308 is about 1e-4 radian short of a full turn. The gains for 390
    // therefore differ from those for 30, yet stay well inside the 1e-4 tolerance because the
    // coefficients themselves are small.
    rig.list(4, "390 -30 110 -110");
    const auto c390 = rig.coefficients();
    EXPECT_NE(c390, c30);
    for (int j = 0; j < 3; ++j)
        for (int n = 0; n < 4; ++n) EXPECT_NEAR(c390[size_t(j)][size_t(n)], c30[size_t(j)][size_t(n)], 1e-4);
}

// A list to send, whose layout cannot be inverted, and the line it must end with.
struct SingularCase {
    DecoderList d;
    std::string complaint;
};
void PrintTo(const SingularCase& c, std::ostream* os) { PrintTo(c.d, os); }
class PinvSingular : public HostTest, public ::testing::WithParamInterface<SingularCase> {};

// A layout that leaves a channel undecodable posts the error line and keeps
// the last coefficients: a zero on the diagonal, or a pivot that the
// elimination brings to exactly zero (here every loudspeaker on one axis).
TEST_P(PinvSingular, KeepsTheLastCoefficients) {
    const SingularCase& c = GetParam();
    DecoderRig rig(*host, c.d);
    // These are the coefficients of the creation layout, which the failed design has to leave in
    // place.
    const auto before = rig.coefficients();
    host->clear_console();
    rig.send(c.d);
    ASSERT_FALSE(posts().empty());
    // Only the last post is compared, since the cube also prints its layout lines when it takes a
    // corners list.
    EXPECT_EQ(posts().back(), c.complaint);
    // Bit-for-bit equality shows that a design which fails midway has not written part of its
    // result.
    EXPECT_EQ(rig.coefficients(), before);
    for (const auto& row : before)
        for (float v : row) EXPECT_TRUE(std::isfinite(v));
}

// Three channels need at least three distinct directions, and these first-order layouts have one
// or two. With all azimuths at 0 the Y diagonal is zero at once. With "90 -90 90 -90" all cosines
// are equal, so X is a multiple of W and its pivot cancels during elimination. That cancellation
// depends on rounding: the same two directions with six or eight loudspeakers leave a residue and
// belong to the nearly singular cases below. The cube at elevation 0 has no Z.
INSTANTIATE_TEST_SUITE_P(
    Layouts, PinvSingular,
    ::testing::Values(SingularCase{{"adec_h1n~", "4", channel_set::h1, 4, 4, atoms("0 0 0 0")}, kH1nDiv},
                      SingularCase{{"adec_h1n~", "4", channel_set::h1, 4, 4, atoms("90 -90 90 -90")}, kH1nDiv},
                      SingularCase{{"adec_h1n~", "4", channel_set::h1, 4, 4, atoms("0 0 180 180")}, kH1nDiv},
                      SingularCase{{"adec_h1n~", "5", channel_set::h1, 5, 4, atoms("0 0 0 0 360")}, kH1nDiv},
                      SingularCase{{"adec_h2n~", "6", channel_set::h2, 6, 5, atoms("0 0 0 0 0 0")}, kH2nDiv},
                      SingularCase{{"adec_p1x8~", "", channel_set::p1, 8, 4, atoms("45 0")}, kCubeDiv}));

// The horizontal re-encoding matrix as the design forms it: one column per
// loudspeaker, W X Y (U V) of the plane wave from its azimuth.
std::vector<std::vector<double>> reencoding(channel_set set, const std::vector<double>& az_deg) {
    // The outer index is the loudspeaker and the inner one the channel, the reverse of the decoder
    // coefficients, which are read as [channel][loudspeaker].
    std::vector<std::vector<double>> R;
    for (double d : az_deg) {
        // The rounded factors are deliberate parts of the check: 0.034906 is twice 0.017453, for
        // the doubled angle of the second order. Using pi / 180 would describe a slightly
        // different layout from the one being inverted.
        const double a = d * 0.017453, b = d * 0.034906, r2 = std::sqrt(2.0);
        std::vector<double> col{1, r2 * std::cos(a), r2 * std::sin(a)};
        if (set == channel_set::h2) {
            col.push_back(r2 * std::cos(b));
            col.push_back(r2 * std::sin(b));
        }
        R.push_back(col);
    }
    return R;
}

// The layout to send, with a lower bound for its largest coefficient rather than an exact value,
// which would hang on rounding.
struct NearlySingularCase {
    DecoderList d;
    int row;          // the channel whose coefficients grow largest
    double largest;   // and at least this large
    bool identity;    // re-encoding the decoded set gives the set back
};
void PrintTo(const NearlySingularCase& c, std::ostream* os) { PrintTo(c.d, os); }
class PinvNearlySingular : public HostTest, public ::testing::WithParamInterface<NearlySingularCase> {};

// A nearly singular layout is designed, whatever the size of its finite
// coefficients: loudspeakers on a narrow arc, a nearly flat box, a box on end,
// loudspeakers at +-90 degrees only (0.017453 leaves cos 90 a little above 0,
// so X stays barely decodable and its coefficients become very large).
TEST_P(PinvNearlySingular, IsDesignedWithFiniteCoefficients) {
    const NearlySingularCase& c = GetParam();
    DecoderRig rig(*host, c.d);
    const auto before = rig.coefficients();
    host->clear_console();
    rig.send(c.d);
    EXPECT_TRUE(errors().empty());
    for (const std::string& line : posts()) EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
    const auto coef = rig.coefficients();
    // A refused design would keep the old coefficients, so they must differ for the checks below
    // to say anything about the new layout.
    EXPECT_NE(coef, before);
    double largest = 0;
    int largest_row = 0;
    for (int j = 0; j < rig.k; ++j)
        for (float v : coef[size_t(j)]) {
            ASSERT_TRUE(std::isfinite(v));
            // The strict comparison keeps the first channel on a tie. In the cube on end X and Y
            // are almost equally large, and X wins because 45 degrees through 3.141593 lies
            // slightly above pi / 4, which makes its cosine the smaller one.
            if (std::fabs(v) > largest) {
                largest = std::fabs(v);
                largest_row = j;
            }
        }
    EXPECT_EQ(largest_row, c.row);
    EXPECT_GE(largest, c.largest);
    // The re-encoding takes one azimuth per loudspeaker from the list and has no elevation, so it
    // cannot describe a cube, whose list is one azimuth and one elevation.
    if (!c.identity) return;
    // The pseudo-inverse re-encodes to the identity: sum over loudspeakers of
    // R[i][n] coef[j][n] is 0.1 (the default gain) where i = j, else 0.
    std::vector<double> az;
    for (const t_atom& a : c.d.list) az.push_back(atom_number(a));
    const auto R = reencoding(c.d.set, az);
    for (int i = 0; i < rig.k; ++i)
        for (int j = 0; j < rig.k; ++j) {
            double s = 0;
            for (int n = 0; n < rig.nspk; ++n) s += R[size_t(n)][size_t(i)] * coef[size_t(j)][size_t(n)];
            // The tolerance grows with the largest coefficient because single-precision errors do
            // too: at a largest value of 5 it is 5e-4.
            EXPECT_NEAR(s, i == j ? 0.1 : 0.0, 1e-4 * largest) << "row " << i << " channel " << j;
        }
}

// The cube bounds can be worked out by hand. At elevation 0.001 degrees, Z is 1 / (8 * sqrt(2) *
// 1.7453e-5), about 5064. At elevation 90, 3.141593 / 2 misses pi / 2 by 1.73e-7, so X is about
// 0.125 / 1.73e-7 = 7.2e5.
INSTANTIATE_TEST_SUITE_P(
    Layouts, PinvNearlySingular,
    ::testing::Values(
        NearlySingularCase{{"adec_h1n~", "4", channel_set::h1, 4, 4, atoms("0 5 10 15")}, 0, 5, true},
        NearlySingularCase{{"adec_h1n~", "5", channel_set::h1, 5, 4, atoms("-10 -5 0 5 10")}, 0, 3, true},
        NearlySingularCase{{"adec_h2n~", "6", channel_set::h2, 6, 5, atoms("0 10 20 30 40 50")}, 0, 30, false},
        NearlySingularCase{{"adec_h1n~", "6", channel_set::h1, 6, 4, atoms("90 -90 90 -90 90 -90")}, 1, 1e10, false},
        NearlySingularCase{
            {"adec_h1n~", "8", channel_set::h1, 8, 4, atoms("90 90 -90 -90 90 90 -90 -90")}, 1, 1e10, false},
        NearlySingularCase{{"adec_h2n~", "6", channel_set::h2, 6, 5, atoms("0 0 0 90 90 90")}, 4, 1e10, false},
        NearlySingularCase{{"adec_p1x8~", "", channel_set::p1, 8, 4, atoms("45. 0.001")}, 3, 5000, false},
        NearlySingularCase{{"adec_p1x8~", "", channel_set::p1, 8, 4, atoms("45 90")}, 1, 7e5, false}));

// The second-order decoder treats bangs the other way round from the first-order one: the gains
// inlet reacts and sets every coefficient to zero, while the corners inlet ignores it.
TEST_F(Pinv, SecondOrderGainsBangMutesUntilTheNextList) {
    DecoderRig rig(*host, "adec_h2n~", "6", channel_set::h2, 6);
    host->send_bang(rig.x, 6);
    for (const auto& row : rig.coefficients())
        for (float v : row) EXPECT_EQ(v, 0.f);
    rig.list(6, "1. 1. 1. 0. 0. 0.");
    // A W gain of 1 shared by six loudspeakers gives 1 / 6, which shows that the list ends the
    // mute.
    EXPECT_NEAR(rig.coefficients()[0][0], 1.0 / 6, 1e-4);
    // A bang at the corners inlet changes nothing.
    const auto c = rig.coefficients();
    host->send_bang(rig.x, 5);
    EXPECT_EQ(rig.coefficients(), c);
}

TEST_F(Pinv, GainsListsTakeTheHfHalfOnly) {
    DecoderRig a(*host, "adec_h1n~", "4", channel_set::h1, 4);
    DecoderRig b(*host, "adec_h1n~", "4", channel_set::h1, 4);
    // The two lists agree in their first two values and differ in the last two, so equal
    // coefficients mean the second half has no effect. The first half is applied as gain / 4 for W
    // and gain * sqrt(2) / 4 for X at 0 degrees.
    a.list(5, "1.4142135 0.99984896 1.4142135 0.99984896");
    b.list(5, "1.4142135 0.99984896 0 7");
    EXPECT_EQ(a.coefficients(), b.coefficients());
    EXPECT_NEAR(a.coefficients()[0][0], 1.4142135 / 4, 1e-4);
    EXPECT_NEAR(a.coefficients()[1][0], 0.99984896 * std::sqrt(2.0) / 4, 1e-4);
}

class PinvRefusal : public HostTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PinvRefusal, ComplainsWithItsOwnText) { expect_refusal(*host, GetParam()); }

// The corners and gains errors differ only by the space after the colon, so each needs its own
// string.
const std::string kH1nType = "adec_h1n~:wrong  type of argument (int or float)";
const std::string kH1nGainType = "adec_h1n~: wrong  type of argument (int or float)";

// A list of the wrong length is answered with a post, a bad atom with an error, one for each bad
// atom, so "x y z w" gives four. NaN and infinity count as bad atoms. Lists at a signal inlet or
// at the unlabelled inlet 3 draw no message. In the corners lists with a single bad atom, the good
// atoms repeat the creation layout.
INSTANTIATE_TEST_SUITE_P(
    Lists, PinvRefusal,
    ::testing::Values(
        RefusalCase{{"adec_h1n~", "4", channel_set::h1, 4, 4, atoms("0 90 180")},
                    {"adec_h1n~~: coef message --> wrong number (4)"},
                    {},
                    false},
        RefusalCase{{"adec_h1n~", "4", channel_set::h1, 4, 4, atoms("")},
                    {"adec_h1n~~: coef message --> wrong number (4)"},
                    {},
                    false},
        RefusalCase{{"adec_h1n~", "4", channel_set::h1, 4, 5, atoms("1. 1.")},
                    {"adec_h1n~: coef message --> wrong number(4)"},
                    {},
                    false},
        RefusalCase{{"adec_h1n~", "4", channel_set::h1, 4, 5, atoms("1. x 0. 0.")}, {}, {kH1nGainType}, true},
        RefusalCase{
            {"adec_h1n~", "4", channel_set::h1, 4, 5, atoms_with("1. 1. 0. 0.", 1, NAN)}, {}, {kH1nGainType}, true},
        RefusalCase{{"adec_h1n~", "4", channel_set::h1, 4, 5, atoms_with("1. 1. 0. 0.", 0, INFINITY)},
                    {},
                    {kH1nGainType},
                    true},
        RefusalCase{
            {"adec_h1n~", "4", channel_set::h1, 4, 4, atoms_with("0 90 180 270", 3, -INFINITY)}, {}, {kH1nType}, false},
        RefusalCase{{"adec_h1n~", "4", channel_set::h1, 4, 4, atoms("x y z w")},
                    {},
                    {kH1nType, kH1nType, kH1nType, kH1nType},
                    false},
        RefusalCase{{"adec_h1n~", "4", channel_set::h1, 4, 3, atoms("1 2 3 4")}, {}, {}, false},
        RefusalCase{{"adec_h1n~", "4", channel_set::h1, 4, 0, atoms("1 2 3 4")}, {}, {}, false},
        RefusalCase{{"adec_h2n~", "6", channel_set::h2, 6, 6, atoms("1. 1. 1. 1.")},
                    {"adec_h2n~: coef message --> wrong number(6)"},
                    {},
                    false},
        RefusalCase{{"adec_h2n~", "6", channel_set::h2, 6, 5, atoms("0 60")},
                    {"adec_h2n~~: coef message --> wrong number (6)"},
                    {},
                    false},
        RefusalCase{{"adec_h2n~", "6", channel_set::h2, 6, 6, atoms("1. 1. 1. 0. 0. foo")},
                    {},
                    {"adec_h2n~: wrong  type of argument (int or float)"},
                    true},
        RefusalCase{{"adec_h2n~", "6", channel_set::h2, 6, 5, atoms("0 60 120 180 240 bar")},
                    {},
                    {"adec_h2n~:wrong  type of argument (int or float)"},
                    false},
        RefusalCase{{"adec_p1x8~", "", channel_set::p1, 8, 4, atoms("1 2 3")},
                    {"adec_p1x8~: coef message --> wrong number (2)"},
                    {},
                    false},
        RefusalCase{{"adec_p1x8~", "", channel_set::p1, 8, 5, atoms("1.")},
                    {"adec_p1x8~: coef message --> wrong number(4)"},
                    {},
                    false},
        RefusalCase{{"adec_p1x8~", "", channel_set::p1, 8, 5, atoms("2 1 0 x")},
                    {},
                    {"adec_p1x8~: wrong  type of argument (int or float)"},
                    true},
        RefusalCase{{"adec_p1x8~", "", channel_set::p1, 8, 4, atoms_with("45 -35", 0, NAN)},
                    {},
                    {"adec_p1x8~:wrong  type of argument (int or float)"},
                    false}));

// The cube prints its eight loudspeakers, as whole degrees through 3.141593.
TEST_F(Pinv, CubePrintsItsLayoutAndDecodesTheDefaultBox) {
    t_object* x = make("adec_p1x8~");
    std::vector<std::string> p = posts();
    ASSERT_GE(p.size(), 9u);
    // The heading and eight loudspeaker lines are the last nine posts, and earlier ones do not
    // matter here. The size check above keeps this iterator arithmetic in range.
    p.erase(p.begin(), p.end() - 9);
    // The printed degrees are cut, not rounded, after the trip through radians: the box stands at
    // elevations of 35 and azimuths of 135 and 225 degrees, which appear as 34, 134 and 224. The
    // coefficients do not suffer from this.
    EXPECT_THAT(p, ElementsAre("adec_p1x8~: loudspeakers setting", " Loudspeaker1 Azimuth:45 Elevation:-34",
                               " Loudspeaker2 Azimuth:-45 Elevation:-34", " Loudspeaker3 Azimuth:224 Elevation:-34",
                               " Loudspeaker4 Azimuth:134 Elevation:-34", " Loudspeaker5 Azimuth:45 Elevation:34",
                               " Loudspeaker6 Azimuth:-45 Elevation:34", " Loudspeaker7 Azimuth:224 Elevation:34",
                               " Loudspeaker8 Azimuth:134 Elevation:34"));
    EXPECT_TRUE(errors().empty());
    DecoderRig rig(*host, x, channel_set::p1, 8);
    const auto c = rig.coefficients();
    // Signs of X and Y in outlet order, the same for both rings; outlets 0 to 3 are the lower
    // ring. W is 1 / 8, and X and Y are 1 / (8 * sqrt(2) * cos 45 * cos 35) = 0.152597 in size.
    const int sx[8] = {1, 1, -1, -1, 1, 1, -1, -1}, sy[8] = {1, -1, -1, 1, 1, -1, -1, 1};
    for (int n = 0; n < 8; ++n) {
        EXPECT_NEAR(c[0][size_t(n)], 0.125, 1e-6);
        EXPECT_NEAR(c[1][size_t(n)], sx[n] * 0.152597, 1e-6);
        EXPECT_NEAR(c[2][size_t(n)], sy[n] * 0.152597, 1e-6);
        EXPECT_NEAR(c[3][size_t(n)], n < 4 ? -0.1541 : 0.1541, 1e-4);
    }
}

TEST_F(Pinv, CubeCornersTakeEachAngleOnItsOwn) {
    DecoderRig rig(*host, "adec_p1x8~", "", channel_set::p1, 8);
    host->clear_console();
    // On a box X_n / Y_n = tan(azimuth): the X and Y rows of R R^T are
    // 16 cos^2 a cos^2 e and 16 sin^2 a cos^2 e.
    auto azimuth_1 = [&] {
        const auto c = rig.coefficients();
        // Each gain is the direction cosine divided by its row's sum of squares, so X goes as 1 /
        // cos a and Y as 1 / sin a. X is therefore the first argument of atan2, where a plain
        // direction would have Y.
        return std::atan2(c[1][0], c[2][0]) / kDegree;
    };
    rig.list(4, "30.5 20");  // floats keep their fraction
    EXPECT_EQ(posts().size(), 9u);
    EXPECT_NEAR(azimuth_1(), 30.5, 1e-3);
    host->clear_console();
    rig.list(4, "x 10");  // the azimuth stays, the elevation moves
    EXPECT_EQ(errors(), std::vector<std::string>{"adec_p1x8~:wrong  type of argument (int or float)"});
    // Index 0 is the heading, so index 1 is the first loudspeaker. The stored azimuth is still
    // 30.5, as the next check shows, and only the printed value loses its fraction.
    EXPECT_EQ(posts()[1], " Loudspeaker1 Azimuth:30 Elevation:10");
    EXPECT_NEAR(azimuth_1(), 30.5, 1e-3);
    rig.list(4, "60.25 -25");  // a float azimuth and a long elevation
    EXPECT_NEAR(azimuth_1(), 60.25, 1e-3);
    const auto c = rig.coefficients();
    // The lower ring (-25 degrees) gets a negative Z gain.
    EXPECT_LT(c[3][0], 0.f);
    EXPECT_GT(c[3][4], 0.f);
    // A bang at the corners inlet is ignored, at the gains inlet it redesigns
    // with the stored values.
    host->clear_console();
    host->send_bang(rig.x, 4);
    host->send_bang(rig.x, 5);
    EXPECT_TRUE(posts().empty());
    EXPECT_EQ(rig.coefficients(), c);
}

class DecoderNextVector : public HostTest, public ::testing::WithParamInterface<DecoderList> {};

// A corners or gains list between two vectors is in force for the whole of
// the next one, without a glide.
TEST_P(DecoderNextVector, ChangesAtTheNextVector) {
    const DecoderList& c = GetParam();
    DecoderRig rig(*host, c);
    const std::vector<double> wave = plane_wave(c.set, 20, 10);
    // The input is constant over all four vectors, so within a vector an output can vary only if
    // the coefficients do. That is what makes a glide visible.
    for (int j = 0; j < rig.k; ++j) host->set_input(rig.x, j, std::vector<float>(64 * 4, float(wave[size_t(j)])));
    for (int n = 0; n < c.n; ++n) host->capture(rig.x, n);
    host->run_vectors(2);
    // The list arrives after sample 127, so sample 128 is the first that may use the new
    // coefficients.
    rig.send(c);
    host->run_vectors(2);
    bool changed = false;
    for (int n = 0; n < c.n; ++n) {
        const std::vector<float>& v = host->captured(rig.x, n);
        ASSERT_EQ(v.size(), 256u);
        for (int i = 1; i < 128; ++i) EXPECT_EQ(v[size_t(i)], v[0]);
        for (int i = 129; i < 256; ++i) EXPECT_EQ(v[size_t(i)], v[128]);
        // One outlet that jumps is enough, since a new layout or gain may leave some outlet's
        // value as it was.
        changed = changed || v[128] != v[127];
    }
    EXPECT_TRUE(changed);
}

// The inlet depends on the channel set: corners and gains are at 4 and 5 for the h1 and p1
// decoders, and at 5 and 6 for the h2 ones, which have five signal inlets.
INSTANTIATE_TEST_SUITE_P(
    Decoders, DecoderNextVector,
    ::testing::Values(DecoderList{"adec_h1n~", "6", channel_set::h1, 6, 4, atoms("10 70 130 190 250 310")},
                      DecoderList{"adec_h1n~", "6", channel_set::h1, 6, 5, atoms("0.5 0.3 0. 0.")},
                      DecoderList{"adec_h2n~", "8", channel_set::h2, 8, 5, atoms("10 50 100 140 190 230 280 320")},
                      DecoderList{"adec_p1x8~", "", channel_set::p1, 8, 4, atoms("30 -20")},
                      DecoderList{"adec_p1x8~", "", channel_set::p1, 8, 5, atoms("0.5 0.7 0 0")},
                      DecoderList{"adec_h2x8~", "", channel_set::h2, 8, 5, atoms("30 -60 -150 120")},
                      DecoderList{"adec_h2x6~", "", channel_set::h2, 6, 6, atoms("1 1 1 0 0 0")},
                      DecoderList{"adec_h1x5~", "", channel_set::h1, 5, 5, atoms("1 1 0 0")},
                      DecoderList{"adec_h1x4~", "", channel_set::h1, 4, 4, atoms("30 -30 -150 150")}));

struct DisabledCase {
    std::string cls, args;
    channel_set set;
    int n;
};
void PrintTo(const DisabledCase& c, std::ostream* os) { *os << c.cls; }
class DecoderDisabled : public HostTest, public ::testing::WithParamInterface<DisabledCase> {};

TEST_P(DecoderDisabled, SilentWhileDisabledAndBackAfter) {
    const DisabledCase& c = GetParam();
    DecoderRig rig(*host, c.cls, c.args, c.set, c.n);
    const std::vector<double> wave = plane_wave(c.set, 0);
    for (int j = 0; j < rig.k; ++j) host->set_input(rig.x, j, std::vector<float>(64 * 6, float(wave[size_t(j)])));
    for (int n = 0; n < c.n; ++n) host->capture(rig.x, n);
    // One enabled vector, three disabled and one enabled again fill samples 0 to 63, 64 to 255 and
    // 256 to 319 of the capture.
    host->run_vectors(1);
    host->set_disabled(rig.x, true);
    host->run_vectors(3);
    host->set_disabled(rig.x, false);
    host->run_vectors(1);
    for (int n = 0; n < c.n; ++n) {
        const std::vector<float>& v = host->captured(rig.x, n);
        for (int i = 64; i < 256; ++i) ASSERT_EQ(v[size_t(i)], 0.f) << "outlet " << n << " sample " << i;
        // The first sample after re-enabling equals the very first one, so the coefficients
        // outlive the disabled time and no fade-in is applied.
        EXPECT_EQ(v[256], v[0]);
    }
    // Without a non-zero start the comparison above could pass on silence alone.
    EXPECT_NE(host->captured(rig.x, 0)[0], 0.f);
}

INSTANTIATE_TEST_SUITE_P(Decoders, DecoderDisabled,
                         ::testing::Values(DisabledCase{"adec_h1n~", "5", channel_set::h1, 5},
                                           DisabledCase{"adec_h2n~", "7", channel_set::h2, 7},
                                           DisabledCase{"adec_p1x8~", "", channel_set::p1, 8},
                                           DisabledCase{"adec_h2x8~", "", channel_set::h2, 8},
                                           DisabledCase{"adec_h1x6~", "", channel_set::h1, 6},
                                           DisabledCase{"adec_h1x4~", "", channel_set::h1, 4}));

TEST_F(Pinv, AssistTexts) {
    t_object* a = make("adec_h1n~", "5");
    t_object* b = make("adec_h2n~", "6");
    t_object* c = make("adec_p1x8~");
    // The last entry of each list is one past the final inlet and must give an empty text. The
    // empty entry at index 3 is an inlet that exists but has no label.
    const std::vector<std::string> ina{"W", "X in", "Y in", "", "corners", "gains", ""};
    const std::vector<std::string> inb{"W", "X in", "Y in", "U in", "V in", "corners", "gains", ""};
    const std::vector<std::string> inc{"W", "X in", "Y in", "Z in", "corners", "gains", ""};
    for (size_t i = 0; i < ina.size(); ++i) EXPECT_EQ(host->assist(a, false, int(i)), ina[i]);
    for (size_t i = 0; i < inb.size(); ++i) EXPECT_EQ(host->assist(b, false, int(i)), inb[i]);
    for (size_t i = 0; i < inc.size(); ++i) EXPECT_EQ(host->assist(c, false, int(i)), inc[i]);
    EXPECT_EQ(host->assist(a, true, 0), "out1");
    EXPECT_EQ(host->assist(a, true, 4), "out5");
    // Outlet indices start at 0, so with five loudspeakers index 4 is "out5" and index 5 is
    // already outside.
    EXPECT_EQ(host->assist(a, true, 5), "");
    EXPECT_EQ(host->assist(b, true, 5), "out6");
    EXPECT_EQ(host->assist(c, true, 7), "signal out8");
    EXPECT_EQ(host->assist(c, true, 8), "");
    // Inlet 4 is V, the last signal of the second-order set, and inlet 5 is corners, which takes
    // messages only.
    EXPECT_TRUE(host->inlet_is_signal(b, 4));
    EXPECT_FALSE(host->inlet_is_signal(b, 5));
}

}  // namespace
