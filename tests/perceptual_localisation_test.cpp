// localisation through the host: the distance laws, the air distance and the
// Doppler delay, the order of the outputs, the rate-limited position, the
// settings passed along the line, and the complaints.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "perceptual_support.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// Expected lines begin with the outlet's number, so "3 air 1." is an air message on OUT_DSP and "2
// crit Es 0." one on OUT_GUI. Reordering these breaks the literal texts below as well as the
// lookups.
enum { OUT_FORWARD, OUT_ES, OUT_GUI, OUT_DSP };

using Localisation = HostTest;

// The direct level of the last distance step.
double level(t_object* x) { return last_number(x, OUT_ES); }

// Air is the distance less the radius, 2 - 1 = 1. The level stays at 0 dB although the distance
// doubled, because a fresh object has a drop of 0.
TEST_F(Localisation, AFreshDistanceSendsAirLevelCriterionAndPosition) {
    t_object* x = make("localisation");
    EXPECT_EQ(after(x, 0, "Dist 2"), (Lines{"3 air 1.", "1 float 0.", "2 crit Es 0.", "3 Az 0 2. 0"}));
}

TEST_F(Localisation, WithDopplerTheDelayFollowsTheAirDistance) {
    t_object* x = make("localisation");
    after(x, 0, "Dopp 5");
    after(x, 0, "drop 6.");
    // Air is 4 - 1 = 3 m and the delay 3 ms for each metre of it, 9 ms. The level is -20 log10 4 =
    // -12.0412 dB.
    EXPECT_EQ(after(x, 0, "Az 30 4. 10"),
              (Lines{"3 air 3.", "3 delay 9.", "1 float -12.0412", "2 crit Es -12.0412", "3 Az 30 4. 10"}));
    // The position leaves at most once per limiter period. Without this pause the next one would
    // wait for the tick and be absent from the lines compared.
    host->advance(100);
    // Air, delay and level are computed from 150 m held to 100: 99 m, 297 ms and -40 dB. The
    // position still carries 150 as given.
    EXPECT_EQ(after(x, 0, "Dist 150"), (Lines{"3 air 99.", "3 delay 297.", "1 float -40.", "2 crit Es -40.",
                                              "3 Az 30 150. 10"}));
    after(x, 0, "Dopp 0");
    host->advance(100);
    // Index 1 is the place right after air, where the delay stood before: finding the level there
    // shows that Dopp 0 drops the delay message altogether.
    EXPECT_EQ(after(x, 0, "Dist 4.")[1], "1 float -12.0412");
}

// Under the log2 law the level depends on the distance only, not on the way
// there: drop / 0.3 dB per decade, 6.02 dB per doubling for a drop of 6.
TEST_F(Localisation, TheLog2LawFollowsTheDistanceWhateverTheWay) {
    t_object* x = make("localisation");
    after(x, 0, "drop 6.");
    after(x, 0, "Dist 2.");
    EXPECT_NEAR(level(x), -6.0206, 1e-4);
    after(x, 0, "Dist 4.");
    EXPECT_NEAR(level(x), -12.0412, 1e-4);
    std::mt19937 rng(7);
    // The range stays within the default radius of 1 m and the 100 m limit, so no step is clamped
    // and the closed formula holds for each one.
    std::uniform_real_distribution<float> d(1.0f, 100.0f);
    for (int i = 0; i < 200; ++i) {
        const float to = d(rng);
        // A whole float loses its point in atom_to_text, so the point is put back to have the text
        // read as a float again.
        after(x, 0, "Dist " + atom_to_text(make_float(to)) + (to == std::floor(to) ? "." : ""));
        // 6 / 0.3 = 20, hence -20 log10 of the distance. The level comes from a running total over
        // up to 200 steps, so the tolerance is wider than for the single steps above.
        ASSERT_NEAR(level(x), -6.0 / 0.3 * std::log10(double(to)), 2e-3) << i << " " << to;
    }
}

TEST_F(Localisation, TheLinearLawDrops6dBPer10m) {
    t_object* x = make("localisation");
    EXPECT_EQ(after(x, 0, "drop linear"), Lines{"2 source drop linear"});
    // The point matters: "drop 6" with an int is refused, whereas Dist takes ints and floats
    // alike.
    after(x, 0, "drop 6.");
    after(x, 0, "Dist 4");
    // A drop of 6 means 0.6 dB per metre counted from 1 m: 3 m give -1.8 here, and 13 m give -7.8
    // below.
    EXPECT_NEAR(level(x), -1.8, 1e-5);
    after(x, 0, "Dist 14");
    EXPECT_NEAR(level(x), -7.8, 1e-5);   // 6 dB lower than at 4 m
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(1.0f, 100.0f);
    for (int i = 0; i < 200; ++i) {
        const float to = d(rng);
        // Sent as an atom and not as text, so the float arrives exactly as drawn.
        host->send(x, 0, "Dist", {make_float(to)});
        ASSERT_NEAR(level(x), -0.6 * (double(to) - 1), 2e-3) << i;
    }
    EXPECT_EQ(after(x, 0, "drop log2"), Lines{"2 source drop log2"});
}

// Each law keeps its own running total; switching goes on from that law's.
TEST_F(Localisation, EachLawKeepsItsOwnTotal) {
    t_object* x = make("localisation");
    after(x, 0, "drop 6.");
    after(x, 0, "Dist 2");   // log2: -6.02
    after(x, 0, "drop linear");
    // The last distance is common to both laws. The linear step therefore runs from 2 m to 12 m,
    // 10 x 0.6 = 6 dB; counted from 1 m it would be 6.6.
    after(x, 0, "Dist 12");   // linear total from 0: -6
    EXPECT_NEAR(level(x), -6.0, 1e-5);
    after(x, 0, "drop log2");
    // The step starts at the 12 m reached under the linear law, so it is one doubling. The way
    // from 2 m to 12 m never enters the log2 total, which is why the result is not -20 log10 24 =
    // -27.6.
    after(x, 0, "Dist 24");   // log2 from -6.02, one more doubling
    EXPECT_NEAR(level(x), -12.0412, 1e-4);
}

TEST_F(Localisation, ANegativeDistanceActsAsItsAbsoluteValueButIsPassedOnAsItCame) {
    t_object* x = make("localisation");
    after(x, 0, "drop 6.");
    const Lines plus = after(x, 0, "Dist 4");
    t_object* y = make("localisation");
    after(y, 0, "drop 6.");
    const Lines minus = after(y, 0, "Dist -4");
    ASSERT_EQ(plus.size(), 4u);
    ASSERT_EQ(minus.size(), 4u);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(plus[k], minus[k]);
    EXPECT_EQ(minus[3], "3 Az 0 -4. 0");
}

// An empty radius leaves the object's default of 1 m in place; air is the expected text, point
// included.
struct BoundCase {
    std::string radius;
    std::string dist;
    std::string air;
};
std::ostream& operator<<(std::ostream& o, const BoundCase& c) { return o << c.radius << " " << c.dist; }

class LocalisationBounds : public Localisation, public ::testing::WithParamInterface<BoundCase> {};

// The distance is held to [radius, 100] m and the radius to [0.2, 100] m.
TEST_P(LocalisationBounds, HoldTheAirDistance) {
    t_object* x = make("localisation");
    if (!GetParam().radius.empty()) {
        // A new radius sends nothing by itself; it shows in the next distance step.
        EXPECT_EQ(after(x, 0, "radius " + GetParam().radius), Lines{});
    }
    EXPECT_EQ(after(x, 0, "Dist " + GetParam().dist).at(0), "3 air " + GetParam().air);
}

// Both limits apply before the subtraction. Radius 0.1 becomes 0.2, so 5 m gives 4.8; radius 500
// becomes 100 and 150 m becomes 100 too, so air is 0; 2 m inside a radius of 3 is raised to 3,
// again 0.
INSTANTIATE_TEST_SUITE_P(Distances, LocalisationBounds,
                         ::testing::Values(BoundCase{"", "0.5", "0."}, BoundCase{"", "150", "99."},
                                           BoundCase{"", "-150", "99."}, BoundCase{"", "2.5", "1.5"},
                                           BoundCase{"0.1", "5", "4.8"}, BoundCase{"0.1", "0.1", "0."},
                                           BoundCase{"500", "150", "0."}, BoundCase{"3", "2", "0."}));

// Inside the radius the level sent stays at 0 dB while the total goes on, so
// that the way back out ends where it started.
TEST_F(Localisation, TheTotalIsNotHeldWhereTheLevelIs) {
    t_object* x = make("localisation");
    // With the default radius 0.5 m would be raised to 1 m and the total would not move.
    after(x, 0, "radius 0.2");
    after(x, 0, "drop 6.");
    after(x, 0, "Dist 0.5");
    EXPECT_EQ(level(x), 0);
    // At 0.5 m the total is +6.02 dB while 0 is sent; doubling the distance brings it back to 0.
    // Had the total been held as well, this step would give -6.02 and the next -12.04.
    after(x, 0, "Dist 1");
    EXPECT_NEAR(level(x), 0, 1e-5);
    after(x, 0, "Dist 2");
    EXPECT_NEAR(level(x), -6.0206, 1e-4);
}

TEST_F(Localisation, ALevelOnInlet1RestartsBothTotals) {
    t_object* x = make("localisation");
    EXPECT_EQ(after(x, 1, "-10."), Lines{});
    after(x, 0, "Dist 3");   // drop 0: the level is the total
    EXPECT_EQ(level(x), -10);
    after(x, 0, "drop linear");
    after(x, 0, "Dist 3");
    EXPECT_EQ(level(x), -10);
    // The level sent has a floor of -999 dB, as it has a ceiling of 0.
    after(x, 1, "-2000");
    after(x, 0, "Dist 3");
    EXPECT_EQ(level(x), -999);
}

// ---------------------------------------------------------------------------
// The rate-limited position

TEST_F(Localisation, PositionsWithin30msLeaveOnceAtTheTickWithTheLatestValues) {
    // The first change finds the limiter idle and leaves at once, arming the 30 ms tick. The
    // changes at 10 and 15 ms only update the stored values, which go out together at 30. El
    // alone, or Az with one number, sends no air or level.
    t_object* x = make("localisation");
    host->at(0, [&] { host->send(x, 0, "El", {make_long(10)}); });
    host->at(10, [&] { host->send(x, 0, "El", {make_long(20)}); });
    host->at(15, [&] { host->send(x, 0, "Az", {make_long(45)}); });
    host->advance(200);
    EXPECT_EQ(sent_lines(x, true), (Lines{"@0 3 Az 0 1. 10", "@30 3 Az 45 1. 20"}));
}

TEST_F(Localisation, Inlet2SetsThePeriod) {
    // The fraction is dropped: the held position leaves at 100 ms, not 101.
    t_object* x = make("localisation");
    EXPECT_EQ(after(x, 2, "100.7"), Lines{});
    host->at(0, [&] { host->send(x, 0, "El", {make_long(10)}); });
    host->at(10, [&] { host->send(x, 0, "El", {make_long(20)}); });
    host->advance(300);
    EXPECT_EQ(sent_lines(x, true), (Lines{"@0 3 Az 0 1. 10", "@100 3 Az 0 1. 20"}));
}

// Freed between a change and its tick: nothing more leaves.
TEST_F(Localisation, FreeingCancelsThePendingPosition) {
    t_object* x = make("localisation");
    host->at(0, [&] { host->send(x, 0, "El", {make_long(10)}); });
    host->at(10, [&] { host->send(x, 0, "El", {make_long(20)}); });
    // 20 ms falls between the change held at 10 and the tick due at 30, so a clock left armed
    // would run on a freed object. The one message counted below is the position sent at 0.
    host->at(20, [&] { host->free(x); });
    host->advance(200);
    EXPECT_EQ(host->messages().size(), 1u);
    EXPECT_TRUE(host_complaints().empty());
}

// ---------------------------------------------------------------------------
// The message line

class LocalisationForward : public Localisation, public ::testing::WithParamInterface<std::string> {};

TEST_P(LocalisationForward, PassesUnchangedOnInlet0AndComplainsElsewhere) {
    t_object* x = make("localisation");
    const std::string word = GetParam();
    // No arguments, a single int, and a mix of symbols, a float and an int.
    for (const std::string& rest : {std::string(""), std::string(" 300"), std::string(" Gl -3. x 4")}) {
        const std::vector<t_atom> a = atoms(rest);
        host->clear_messages();
        host->send(x, 0, word, a);
        const auto m = host->messages_from(x);
        ASSERT_EQ(m.size(), 1u) << word << rest;
        EXPECT_EQ(m[0].outlet, OUT_FORWARD);
        EXPECT_EQ(m[0].selector, word);
        EXPECT_EQ(atoms_to_text(m[0].atoms), atoms_to_text(a));
        ASSERT_EQ(m[0].atoms.size(), a.size());
        // Types are compared besides the text, so an int turned into a float on the way would be
        // noticed.
        for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(m[0].atoms[i].a_type, a[i].a_type);
    }
    for (int inlet : {1, 2}) {
        EXPECT_EQ(after(x, inlet, word + " 300"), Lines{});
        EXPECT_EQ(posts(), Lines{"localisation " + word + " : bad inlet"});
    }
}

// The object passes an incoming "air" on by outlet 0; the air distance it computes itself leaves
// by outlet 3.
INSTANTIATE_TEST_SUITE_P(Words, LocalisationForward,
                         ::testing::Values("fl", "fh", "axis", "omni", "A3Y", "A3P", "Yaw", "Pitch", "Roll", "air"));

class LocalisationComplaints : public Localisation, public ::testing::WithParamInterface<ComplaintCase> {};

// Refused messages change nothing: a distance step afterwards is that of a
// fresh object.
TEST_P(LocalisationComplaints, ChangeNothing) {
    t_object* x = make("localisation");
    expect_refused(x, GetParam());
    host->advance(100);
    // Most settings would show here had they been taken: a radius of 2 gives air 0, Dopp adds a
    // delay line, a drop of 6 lowers the level to -6.0206, and a new azimuth or elevation appears
    // in the position.
    EXPECT_EQ(after(x, 0, "Dist 2"), (Lines{"3 air 1.", "1 float 0.", "2 crit Es 0.", "3 Az 0 2. 0"}));
}

// This text belongs to the error list, a case's last field; the other complaints are ordinary
// posts, the field before it. The double space is part of the text compared.
const Lines no_number = {"localisation:wrong  type of argument (int or float)"};

// Az takes one to three arguments, so none and four are refused. A drop on the wrong inlet and a
// bang are refused without a word. The inlets named in the float and int complaints are counted
// from 1.
INSTANTIATE_TEST_SUITE_P(
    Messages, LocalisationComplaints,
    ::testing::Values(ComplaintCase{1, "Az 30 5. 10", {"localisation az : bad inlet"}, {}},
                      ComplaintCase{2, "Dist 5.", {"localisation dist : bad inlet"}, {}},
                      ComplaintCase{1, "El 10", {"localisation el : bad inlet"}, {}},
                      ComplaintCase{1, "radius 2.", {"localisation radius : bad inlet"}, {}},
                      ComplaintCase{2, "Dopp 1", {"localisation dopp : bad inlet"}, {}},
                      ComplaintCase{1, "drop 6.", {}, {}},
                      ComplaintCase{2, "drop linear", {}, {}},
                      ComplaintCase{0, "Az", {"localisation az : bad args number"}, {}},
                      ComplaintCase{0, "Az 1 2. 3 4", {"localisation az : bad args number"}, {}},
                      ComplaintCase{0, "drop steep",
                                    {"parse localisation drop inlet : bad message",
                                     "localisation : bad message for drop (log2 linear float)"},
                                    {}},
                      ComplaintCase{0, "drop 6",
                                    {"parse localisation drop : bad type",
                                     "localisation : bad message for drop (log2 linear float)"},
                                    {}},
                      ComplaintCase{0, "drop",
                                    {"parse localisation drop : bad type",
                                     "localisation : bad message for drop (log2 linear float)"},
                                    {}},
                      ComplaintCase{0, "2.5", {"float method : bad inlet (2 or 3)"}, {}},
                      ComplaintCase{0, "2", {"int method : bad inlet (2 or 3)"}, {}},
                      ComplaintCase{0, "Dist", {}, no_number},
                      ComplaintCase{0, "radius", {}, no_number},
                      ComplaintCase{0, "Dopp", {}, no_number},
                      ComplaintCase{0, "bang", {}, {}}));

// A symbol where a number belongs: the reader's complaint, and 0 is used.
TEST_F(Localisation, ASymbolNumberIsTakenAs0) {
    t_object* x = make("localisation");
    // Each symbol costs one error and reads as 0. The distance 0 is then raised to the radius,
    // giving air 0 and level 0, while the position passes on the 0 itself.
    EXPECT_EQ(after(x, 0, "Az far near"), (Lines{"3 air 0.", "1 float 0.", "2 crit Es 0.", "3 Az 0 0. 0"}));
    EXPECT_EQ(errors(), (Lines{no_number[0], no_number[0]}));
}

TEST_F(Localisation, HelpTexts) {
    t_object* x = make("localisation");
    const char* inlets[] = {"[az (degrees)][az dist el (degrees)]", "receive from Es", "receive from speedlim Az"};
    // The order is that of the outlet enum at the top.
    const char* outlets[] = {"forward", "send to Es", "send to GUI", "send to dsp"};
    for (int k = 0; k < 3; ++k) EXPECT_EQ(host->assist(x, false, k), inlets[k]);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(host->assist(x, true, k), outlets[k]);
}

}  // namespace
