// perceptor (the build with the dump) through the host: the nine
// factor/criterion pairs both ways, the criterion and factor messages, mode 1,
// the source settings and their dump, and the complaints.  The pass-through
// build has a program of its own: a process loads one build of a class name.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "perceptual_support.h"

using namespace orvane;
using namespace orvane::test;

namespace {

using Perceptor = HostTest;

// ---------------------------------------------------------------------------
// Boxes and sliders

struct DisplayCase {
    int inlet;
    std::string value;   // a float for a box, an int for a slider
    Lines sent;
};
std::ostream& operator<<(std::ostream& o, const DisplayCase& c) { return o << c.inlet << " " << c.value; }

class PerceptorDisplays : public Perceptor, public ::testing::WithParamInterface<DisplayCase> {};

// A box entry sets the slider and leaves as a criterion; a slider move sets
// the box and leaves as a factor.  Neither is echoed to its own display, and
// the percentage pairs touch no other display.
TEST_P(PerceptorDisplays, UpdateTheOtherDisplayAndPassTheValueOn) {
    t_object* x = make("perceptor");
    EXPECT_EQ(after(x, GetParam().inlet, GetParam().value), GetParam().sent);
    EXPECT_TRUE(posts().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, PerceptorDisplays,
    ::testing::Values(DisplayCase{0, "-12.5", {"1 set 82", "18 Es -12.5"}},
                      DisplayCase{0, "0.1", {"1 set 120", "18 Es 0.1"}},   // 120.3 truncated
                      DisplayCase{0, "-40.2", {"1 set 0", "18 Es -40.2"}},  // toward zero, not -1
                      DisplayCase{2, "-10.2", {"3 set 0", "18 Desl -10.2"}},
                      DisplayCase{6, "-10.", {"7 set 90", "18 Rev -10."}},
                      DisplayCase{8, "1.2", {"18 Edt 1.2"}},
                      DisplayCase{10, "-3.", {"18 Rd1 -3."}},
                      DisplayCase{12, "2.", {"13 set 65", "18 Rt 2."}},
                      DisplayCase{14, "1.", {"15 set 25", "18 Drtl 1."}},
                      DisplayCase{16, "10.", {"17 set 100", "18 Drth 10."}},
                      // No level below zero: the slider goes to its low end.
                      DisplayCase{12, "0.", {"13 set 0", "18 Rt 0."}},
                      DisplayCase{16, "-1.", {"17 set 0", "18 Drth -1."}},
                      DisplayCase{1, "45", {"0 set -25.", "19 pres 45"}},
                      DisplayCase{3, "0", {"2 set -10.", "19 warm 0"}},
                      DisplayCase{9, "30", {"19 revp 30"}},
                      DisplayCase{11, "7", {"19 env 7"}},
                      DisplayCase{13, "50", {"12 set 1.", "19 rev 50"}},
                      DisplayCase{15, "30", {"14 set 1.584893", "19 heav 30"}},
                      DisplayCase{17, "60", {"16 set 1.584893", "19 live 60"}}));

// The two mappings against their formulas for every slider position, and the
// way back: a criterion shown for position s maps to s, or to s - 1 where the
// single-precision criterion lies just below the exact one.
TEST_F(Perceptor, MappingsAgreeWithTheFormulasBothWays) {
    struct Law {
        int k;
        double scale, offset;
        bool power;
    };
    const Law laws[] = {{0, 3, 40, false}, {1, 3, 10, false}, {2, 3, 10, false}, {3, 3, 40, false},
                        {6, 5, 10, true},  {7, 2.5, 10, true}, {8, 5, 10, true}};
    t_object* x = make("perceptor");
    for (const Law& l : laws) {
        for (int s = 0; s <= 150; ++s) {
            Lines out = after(x, 2 * l.k + 1, std::to_string(s));
            ASSERT_EQ(out.size(), 2u);
            const double shown = last_number(x, 2 * l.k);
            const double db = s / l.scale - l.offset;
            const double expected = l.power ? std::pow(10.0, db / 10) : db;
            ASSERT_NEAR(shown, expected, 1e-6 * std::max(1.0, std::fabs(expected))) << l.k << " " << s;

            host->send_float(x, 2 * l.k, float(shown));
            const double back = last_number(x, 2 * l.k + 1);
            ASSERT_TRUE(back == s || back == s - 1) << "pair " << l.k << " position " << s << " came back as " << back;
        }
    }
}

// ---------------------------------------------------------------------------
// Criterion messages (inlet 18): both displays, nothing passed on

struct CriterionCase {
    std::string message;
    Lines sent;
};
std::ostream& operator<<(std::ostream& o, const CriterionCase& c) { return o << c.message; }

class PerceptorCriteria : public Perceptor, public ::testing::WithParamInterface<CriterionCase> {};

TEST_P(PerceptorCriteria, UpdateBothDisplaysOnly) {
    t_object* x = make("perceptor", "1");
    EXPECT_EQ(after(x, 18, GetParam().message), GetParam().sent);
    EXPECT_TRUE(posts().empty());
    EXPECT_TRUE(errors().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Messages, PerceptorCriteria,
    ::testing::Values(
        // dB criteria: box first, then the slider as a float atom.
        CriterionCase{"Es -12.5", {"0 set -12.5", "1 set 82."}},
        CriterionCase{"Rev -10", {"6 set -10.", "7 set 90."}},
        CriterionCase{"Desh 2.", {"4 set 2.", "5 set 36."}},
        // Ratios: slider first, as an int.
        CriterionCase{"Rt 2", {"13 set 65", "12 set 2."}},
        CriterionCase{"Drtl 0.5", {"15 set 17", "14 set 0.5"}},
        // Edt and Rd1: a float is the value, an int its percentage.
        CriterionCase{"Edt 50", {"9 set 25"}},
        CriterionCase{"Edt 1.2", {"8 set 1.2"}},
        CriterionCase{"Rd1 -7", {"11 set -3"}},
        CriterionCase{"Rd1 -7.5", {"10 set -7.5"}},
        CriterionCase{"Edt fast", {}},
        CriterionCase{"Edt", {}}));

// ---------------------------------------------------------------------------
// Factor messages (inlet 19): both displays, and in mode 1 the criterion

struct FactorCase {
    std::string mode;
    std::string message;
    Lines sent;
};
std::ostream& operator<<(std::ostream& o, const FactorCase& c) { return o << "[" << c.mode << "] " << c.message; }

class PerceptorFactors : public Perceptor, public ::testing::WithParamInterface<FactorCase> {};

TEST_P(PerceptorFactors, UpdateBothDisplaysAndInMode1LeaveAsCriteria) {
    t_object* x = make("perceptor", GetParam().mode);
    EXPECT_EQ(after(x, 19, GetParam().message), GetParam().sent);
    EXPECT_TRUE(posts().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Messages, PerceptorFactors,
    ::testing::Values(FactorCase{"1", "rev 60", {"13 set 60", "12 set 1.584893", "18 Rt 1.584893"}},
                      FactorCase{"0", "rev 60", {"13 set 60", "12 set 1.584893"}},
                      FactorCase{"", "rev 60", {"13 set 60", "12 set 1.584893"}},
                      FactorCase{"2", "rev 60", {"13 set 60", "12 set 1.584893"}},
                      FactorCase{"1.7", "pres 45", {"1 set 45", "0 set -25.", "18 Es -25."}},
                      FactorCase{"1", "revp 30", {"9 set 30", "18 Edt 60"}},
                      FactorCase{"1", "env 12.9", {"11 set 12", "18 Rd1 24"}},
                      FactorCase{"0", "env 12", {"11 set 12"}},
                      // Twice the largest position saturates instead of overflowing.
                      FactorCase{"1", "revp 2000000000", {"9 set 2000000000", "18 Edt 2147483647"}}));

// A slider move leaves as its factor only, in mode 1 too; a cord from the
// factor outlet back to the factor inlet makes it leave as its criterion as
// well, once, the factor coming back sending nothing more on outlet 19.
TEST_F(Perceptor, InMode1ACordFromTheFactorOutletBackMakesASliderMoveACriterion) {
    t_object* x = make("perceptor", "1");
    EXPECT_EQ(after(x, 13, "65"), (Lines{"12 set 1.995262", "19 rev 65"}));
    ASSERT_TRUE(host->connect(x, 19, x, 19));
    EXPECT_EQ(after(x, 13, "65"),
              (Lines{"12 set 1.995262", "19 rev 65", "13 set 65", "12 set 1.995262", "18 Rt 1.995262"}));
    EXPECT_TRUE(host_complaints().empty());
}

TEST_F(Perceptor, ASymbolModeIsRefusedByTheReaderAndGivesMode0) {
    t_object* x = make("perceptor", "on");
    EXPECT_EQ(errors(), Lines{"PF:wrong  type of argument (int or float)"});
    EXPECT_EQ(after(x, 19, "rev 60"), (Lines{"13 set 60", "12 set 1.584893"}));
}

// A slider move does not change the factor value that the dump reports: only
// factor messages do.
TEST_F(Perceptor, TheDumpReportsFactorMessagesNotSliderMoves) {
    t_object* x = make("perceptor");
    after(x, 19, "pres 10");
    after(x, 1, "45");
    const Lines dump = after(x, 0, "dump");
    ASSERT_FALSE(dump.empty());
    EXPECT_EQ(dump[0], "20 fact pres 10");
}

// ---------------------------------------------------------------------------
// Complaints of the pairs

class PerceptorComplaints : public Perceptor, public ::testing::WithParamInterface<ComplaintCase> {};

TEST_P(PerceptorComplaints, SendNothing) { expect_refused(make("perceptor", "1"), GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Pairs, PerceptorComplaints,
    ::testing::Values(ComplaintCase{1, "2.5", {"PF : PF_float method : bad inlet (1 3 5 7 9 11 13 15 17)"}, {}},
                      ComplaintCase{18, "2.5", {"PF : PF_float method : bad inlet (1 3 5 7 9 11 13 15 17)"}, {}},
                      ComplaintCase{20, "2.5", {"PF : PF_float method : bad inlet (1 3 5 7 9 11 13 15 17)"}, {}},
                      ComplaintCase{0, "3", {"PF : PF_int method : bad inlet (2 4 6 8 10 12 14 16 18)"}, {}},
                      ComplaintCase{19, "3", {"PF : PF_int method : bad inlet (2 4 6 8 10 12 14 16 18)"}, {}},
                      ComplaintCase{0, "Es -12.5", {"PF:PF_Es:bad inlet (19)"}, {}},
                      ComplaintCase{19, "Drth 1.", {"PF:PF_Drth:bad inlet (19)"}, {}},
                      ComplaintCase{18, "pres 45", {"PF:PF_pres:bad inlet (20)"}, {}},
                      ComplaintCase{20, "live 45", {"PF:PF_live:bad inlet (20)"}, {}},
                      ComplaintCase{18, "Es", {}, {"PF:wrong  type of argument (int or float)"}},
                      ComplaintCase{19, "rev", {}, {"PF:wrong  type of argument (int or float)"}}));

// A symbol where a number belongs: the reader's complaint, and 0 is used.
TEST_F(Perceptor, ASymbolValueIsTakenAs0) {
    t_object* x = make("perceptor", "1");
    EXPECT_EQ(after(x, 19, "pres loud"), (Lines{"1 set 0", "0 set -40.", "18 Es -40."}));
    EXPECT_EQ(errors(), Lines{"PF:wrong  type of argument (int or float)"});
    EXPECT_EQ(after(x, 18, "Rev loud"), (Lines{"6 set 0.", "7 set 120."}));
}

TEST_F(Perceptor, HasEmptyHelpTextsAndABanner) {
    t_object* x = make("perceptor");
    for (int k = 0; k < 21; ++k) {
        EXPECT_EQ(host->assist(x, false, k), "");
        EXPECT_EQ(host->assist(x, true, k), "");
    }
    EXPECT_EQ(host->inlet_count(x), 21);
    EXPECT_EQ(host->outlet_count(x), 21);
    const Lines p = load_posts("perceptor");
    EXPECT_NE(std::find(p.begin(), p.end(), "- Orvane~ extern lib : perceptor -"), p.end());
}

// ---------------------------------------------------------------------------
// Source settings with the dump

const Lines fresh_dump = {
    "20 fact pres 0",       "20 fact warm 0",        "20 fact bril 0",        "20 fact prer 0",
    "20 fact revp 0",       "20 fact env 0",         "20 fact rev 0",         "20 fact heav 0",
    "20 fact live 0",       "20 source fl 0",        "20 source fh 0",        "20 source axis 0.",
    "20 source axis Gl 0.", "20 source axis Gm 0.",  "20 source axis Gh 0.",  "20 source omni 0.",
    "20 source omni Gl 0.", "20 source omni Gm 0.",  "20 source omni Gh 0.",  "20 source A3Y 0",
    "20 source Yaw 0",      "20 source Pitch 0",     "20 source Roll 0",      "20 source Az 0",
    "20 source El 0",       "20 source Dopp 0",      "20 source air 0",       "20 source drop 0.",
    "20 source Dist 0.",    "20 source drop 0.",     "20 source drop log2",
};

TEST_F(Perceptor, TheDumpIsAMessageOfThisBuild) {
    const auto sel = host->selectors(make("perceptor"));
    EXPECT_NE(std::find(sel.begin(), sel.end(), "dump"), sel.end());
}

TEST_F(Perceptor, AFreshDumpReportsDefinedValues) {
    t_object* x = make("perceptor");
    EXPECT_EQ(after(x, 0, "dump"), fresh_dump);
}

TEST_F(Perceptor, TheDumpReportsEverySettingInItsOrder) {
    t_object* x = make("perceptor");
    for (const char* f : {"pres 1", "warm 2", "bril 3", "prer 4", "revp 5", "env 6", "rev 7", "heav 8", "live 9"})
        after(x, 19, f);
    for (const char* s : {"Az 30 2.5 10", "fl 300", "fh 5000.9", "axis 0.5", "axis Gl -1.", "axis Gm -2",
                          "axis Gh -3", "omni 0.25", "omni Gl 1.", "omni Gm 2.", "omni Gh 3.", "A3Y 4", "A3P 5",
                          "Yaw 6", "Pitch 7", "Roll 8", "air 9", "Dopp 5", "drop 6.", "drop linear", "radius 2."}) {
        EXPECT_EQ(after(x, 20, s), Lines{}) << s;
        EXPECT_TRUE(posts().empty()) << s;
    }
    EXPECT_EQ(after(x, 0, "dump"),
              (Lines{"20 fact pres 1",         "20 fact warm 2",        "20 fact bril 3",
                     "20 fact prer 4",         "20 fact revp 5",        "20 fact env 6",
                     "20 fact rev 7",          "20 fact heav 8",        "20 fact live 9",
                     "20 source fl 300",       "20 source fh 5000",     "20 source axis 0.5",
                     "20 source axis Gl -1.",  "20 source axis Gm -2.", "20 source axis Gh -3.",
                     "20 source omni 0.25",    "20 source omni Gl 1.",  "20 source omni Gm 2.",
                     "20 source omni Gh 3.",   "20 source A3Y 4",       "20 source Yaw 6",
                     "20 source Pitch 7",      "20 source Roll 8",      "20 source Az 30",
                     "20 source El 10",        "20 source Dopp 1",      "20 source air 9",
                     "20 source drop 6.",      "20 source Dist 2.5",    "20 source drop 6.",
                     "20 source drop linear"}));
}

TEST_F(Perceptor, RefusedSettingsChangeNothingAndTheDumpWorksOnInlet0Only) {
    t_object* x = make("perceptor");
    for (const char* s : {"Az 1 2 3 4", "Az", "axis gh 0.5", "omni gh 0.5", "drop 3", "drop steep"}) after(x, 20, s);
    after(x, 3, "Az 5");
    after(x, 0, "Dist 7.");
    EXPECT_EQ(after(x, 3, "dump"), Lines{});
    EXPECT_EQ(after(x, 20, "dump"), Lines{});
    EXPECT_EQ(after(x, 0, "dump"), fresh_dump);
}

// ---------------------------------------------------------------------------
// Complaints of the source settings (the pass-through build has the same)

class PerceptorSourceComplaints : public Perceptor, public ::testing::WithParamInterface<ComplaintCase> {};

TEST_P(PerceptorSourceComplaints, SendNothing) { expect_refused(make("perceptor"), GetParam()); }

INSTANTIATE_TEST_SUITE_P(Settings, PerceptorSourceComplaints, ::testing::ValuesIn(source_complaint_cases()));

TEST_F(Perceptor, TheDumpBuildRefusesRadiusElsewhereThanInlet20) {
    t_object* x = make("perceptor");
    EXPECT_EQ(after(x, 0, "radius 2."), Lines{});
    EXPECT_EQ(posts(), Lines{"perceptor radius : bad inlet"});
}

}  // namespace
