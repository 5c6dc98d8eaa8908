// decaysolver through the host: the four section energies against the
// solver's equations, the Edt and Rd1 ranges that follow them, the cascade's
// timing in logical time, its rate limiters, freeing with steps on their way,
// the dump and the complaints.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "perceptual_support.h"

using namespace orvane;
using namespace orvane::test;

namespace {

enum { OD, R1, R2, R3, RT, CRIT, DUMP };
enum { IN_ES, IN_RT, IN_REV, IN_EDT, IN_RD1, IN_PERIOD };

using DecaySolver = HostTest;

// The admissible Edt range, from its definition: r = b / a (b where a is 0 or
// NaN) in single precision; the logarithms e = log10(r + 1) and f = log10(2r
// + 1) in single precision; an end is 0.6 / log above the knee 30.622 (where
// log10(x + 1) is 1.5; the end from 2r once 2r reaches it) and c (1 -
// 0.666667 log) + 0.4 below it, each in double and stored as a float; then
// their natural logarithms in single precision.
struct EdtEnds {
    float lo, hi, ln_lo, ln_hi;
};

EdtEnds edt_ends(float a, float b, float c) {
    const float r = a == 0.f || std::isnan(a) ? b : b / a;
    const float e = std::log10(r + 1.f), f = std::log10(2.f * r + 1.f);
    auto below = [c](float lg) { return float(double(c) * (1.0 - 0.666667 * double(lg)) + 0.4); };
    const float hi = r > 30.622 ? float(0.6 / double(e)) : below(e);
    const float lo = r > 30.622 || 2.f * r >= 30.622 ? float(0.6 / double(f)) : below(f);
    return {lo, hi, std::log(lo), std::log(hi)};
}

// The admissible Rd1 range in dB, from its definition: r = 0.05 a / b in
// double, rounded to a float (0.05 a where b is 0 or NaN); the lower end 10
// log10 r held to [-30, 0] (-30 where r is not above 0), the upper end 10
// log10(r + 0.27), not held.
struct Rd1Ends {
    float lo, hi;
};

Rd1Ends rd1_ends(float a, float b) {
    const float r = b == 0.f || std::isnan(b) ? float(0.05 * double(a)) : float(0.05 * double(a) / double(b));
    float lo = r > 0.f ? float(10.0 * std::log10(double(r))) : -999999.f;
    lo = std::min(0.f, std::max(-30.f, lo));
    const float s = float(double(r) + 0.27);
    return {lo, s > 0.f ? float(10.0 * std::log10(double(s))) : -999999.f};
}

// The solver's equations in double precision, with the ranges above.
struct Solution {
    double R3, R2, R1, OD, edt, rd1;
};

Solution solve(double Es, double Rev, double Rt, double edt_pos = 0, double rd1_pos = 0) {
    Rt = std::min(9999.0, std::max(double(0.1f), Rt));
    const double es = std::pow(10, Es / 10), rev = std::pow(10, Rev / 10);
    const double C = std::pow(10, -1.2 / Rt);
    Solution s{};
    if (rev / es > 2 * (C + 1) / (1 - C)) s.R3 = 2 * es + rev;
    else s.R3 = 4 * es * (std::sqrt(0.5 * rev / es * (1 - C) * (1 - C) + C * C) - C) / ((1 - C) * (1 - C));
    s.R3 = std::min(10.0, std::max(6e-6, s.R3));
    const EdtEnds edt = edt_ends(float(s.R3), float(es), float(Rt));
    s.edt = std::exp(edt.ln_lo + (edt.ln_hi - edt.ln_lo) * edt_pos);
    const double p = s.edt < 0.4 ? 0.6 / s.edt : ((0.4 - s.edt) / Rt + 1) * 1.5;
    s.R2 = std::min(10.0, std::max(0.0, s.R3 * (std::pow(10, p) - 1) - es));
    const Rd1Ends rd1 = rd1_ends(float(s.R2), float(es));
    s.rd1 = rd1.lo + (rd1.hi - rd1.lo) * rd1_pos;
    s.R1 = std::min(10.0, std::max(0.0, (es * std::pow(10, s.rd1 / 10) - 0.05 * s.R2) * 3.33));
    s.OD = es - s.R1;
    return s;
}

// ---------------------------------------------------------------------------
// Energies

struct EnergyCase {
    double Es, Rev, Rt;
    int edt_percent, rd1_percent;
};
std::ostream& operator<<(std::ostream& o, const EnergyCase& c) {
    return o << "Es " << c.Es << " Rev " << c.Rev << " Rt " << c.Rt << " Edt " << c.edt_percent << "% Rd1 "
             << c.rd1_percent << "%";
}

class DecaySolverEnergies : public DecaySolver, public ::testing::WithParamInterface<EnergyCase> {};

// Whatever order the inputs come in, the cascade settles on the solution of
// the values stored last; the direct and early energies share es.
TEST_P(DecaySolverEnergies, SettleOnTheSolution) {
    const EnergyCase& c = GetParam();
    t_object* x = make("decaysolver");
    host->send_float(x, IN_RT, float(c.Rt));
    host->send_float(x, IN_REV, float(c.Rev));
    host->send_int(x, IN_EDT, c.edt_percent);
    host->send_int(x, IN_RD1, c.rd1_percent);
    host->send_float(x, IN_ES, float(c.Es));
    host->advance(1000);
    const Solution s = solve(c.Es, c.Rev, c.Rt, c.edt_percent / 100.0, c.rd1_percent / 100.0);
    auto near = [](double got, double want) { return std::fabs(got - want) <= 2e-5 * std::max(1.0, std::fabs(want)); };
    EXPECT_PRED2(near, last_number(x, R3), s.R3);
    EXPECT_PRED2(near, last_number(x, R2), s.R2);
    EXPECT_PRED2(near, last_number(x, R1), s.R1);
    EXPECT_PRED2(near, last_number(x, OD), s.OD);
    EXPECT_PRED2(near, last_number(x, OD) + last_number(x, R1), std::pow(10, c.Es / 10));
}

INSTANTIATE_TEST_SUITE_P(Criteria, DecaySolverEnergies,
                         ::testing::Values(EnergyCase{0, 6, 2, 0, 0},       // rev large: R3 = 2 es + rev
                                           EnergyCase{0, -10, 1, 0, 0},
                                           EnergyCase{-6, -3, 0.5, 0, 0},
                                           EnergyCase{0, 20, 1, 0, 0},      // R3 held at 10
                                           EnergyCase{-20, -20, 3, 0, 0},
                                           EnergyCase{-3, 0, 1.5, 50, 50},
                                           EnergyCase{0, -30, 0.3, 30, 80},
                                           EnergyCase{0, 0, 0.05, 0, 0},    // Rt held at 0.1
                                           EnergyCase{-10, -12, 2.5, 100, 100}));

TEST_F(DecaySolver, RevLargeAgainstEsAddsItsEnergy) {
    t_object* x = make("decaysolver");
    host->send_float(x, IN_RT, 2);
    host->send_float(x, IN_ES, 0);
    host->advance(200);
    host->send_float(x, IN_REV, 6);   // 3.981 against 3.342
    host->advance(200);
    EXPECT_FLOAT_EQ(float(last_number(x, R3)), 2.0f + float(std::pow(10.0, 0.6)));
}

// A fresh object given Es 0 (es 1, rev 0): R3 falls to its floor, and the
// Edt that position 0 gives in the new range goes first.
TEST_F(DecaySolver, FreshEs0GivesTheR3FloorAt12ms) {
    t_object* x = make("decaysolver");
    host->clear_messages();
    host->send_float(x, IN_ES, 0);
    host->advance(100);
    const auto m = host->messages_from(x);
    ASSERT_GE(m.size(), 2u);
    const float edt = std::exp(edt_ends(6e-6f, 1, 1).ln_lo);
    EXPECT_EQ(message_line(m[0], true), "@12 5 crit Edt " + typed_atom(make_float(edt)));
    EXPECT_EQ(message_line(m[1], true), "@12 3 float 6e-06");
    EXPECT_EQ(m[1].atoms[0].a_w.w_float, float(6e-6));
}

// ---------------------------------------------------------------------------
// The cascade in logical time

struct TimingCase {
    int inlet;
    std::string value;
    Lines steps;   // "@ms outlet"
};
std::ostream& operator<<(std::ostream& o, const TimingCase& c) { return o << c.inlet << " " << c.value; }

class DecaySolverTiming : public DecaySolver, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(DecaySolverTiming, EachStepFollowsTheOneBeforeBy12ms) {
    t_object* x = make("decaysolver");
    host->clear_messages();
    host->send_atoms(x, GetParam().inlet, atoms(GetParam().value));
    host->advance(200);
    Lines steps;
    for (const OutletMessage& m : host->messages_from(x))
        steps.push_back("@" + atom_to_text(make_float(float(m.time))) + " " + std::to_string(m.outlet));
    EXPECT_EQ(steps, GetParam().steps);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, DecaySolverTiming,
    ::testing::Values(TimingCase{IN_ES, "0.", {"@12 5", "@12 3", "@24 5", "@24 2", "@36 1", "@48 0"}},
                      TimingCase{IN_REV, "-10.", {"@12 5", "@12 3", "@24 5", "@24 2", "@36 1", "@48 0"}},
                      TimingCase{IN_RT, "2.", {"@0 4", "@12 5", "@12 3", "@24 5", "@24 2", "@36 1", "@48 0"}},
                      TimingCase{IN_EDT, "1.", {"@0 5", "@12 5", "@12 2", "@24 1", "@36 0"}},
                      TimingCase{IN_EDT, "40", {"@0 5", "@12 5", "@12 2", "@24 1", "@36 0"}},
                      TimingCase{IN_RD1, "-15.", {"@0 5", "@12 1", "@24 0"}},
                      TimingCase{IN_RD1, "40", {"@0 5", "@12 1", "@24 0"}}));

// An input that finds its limiter busy is kept: the tick at 60 ms runs the
// step 12 ms later with the values stored then.
TEST_F(DecaySolver, ABusyLimiterKeepsTheLatestInputForItsTick) {
    t_object* x = make("decaysolver");
    host->at(0, [&] { host->send_float(x, IN_ES, 0); });
    host->at(5, [&] { host->send_float(x, IN_ES, -6); });
    host->advance(300);
    const auto r3 = host->messages_from(x, R3);
    ASSERT_EQ(r3.size(), 2u);
    EXPECT_EQ(r3[0].time, 12);
    EXPECT_EQ(r3[1].time, 72);
    std::vector<double> r2_times;
    for (const auto& m : host->messages_from(x, R2)) r2_times.push_back(m.time);
    EXPECT_EQ(r2_times, (std::vector<double>{24, 84}));

    t_object* only_second = make("decaysolver");
    host->send_float(only_second, IN_ES, -6);
    host->advance(100);
    EXPECT_EQ(numbers(r3[1]), numbers(host->messages_from(only_second, R3).at(0)));
}

// With a period of 0 every step is due at once, and each start is a step of
// its own: two Es values in the same moment give two R3 steps, both with the
// values current when they run, and the two run down the whole cascade.
TEST_F(DecaySolver, APeriodOf0RunsEveryStepThatWasScheduled) {
    t_object* x = make("decaysolver");
    host->send_int(x, IN_PERIOD, 0);
    host->clear_messages();
    host->send_float(x, IN_ES, 0);
    host->send_float(x, IN_ES, -6);
    host->advance(10);
    Lines steps;
    for (const OutletMessage& m : host->messages_from(x))
        steps.push_back("@" + atom_to_text(make_float(float(m.time))) + " " + std::to_string(m.outlet));
    EXPECT_EQ(steps, (Lines{"@0 5", "@0 3", "@0 5", "@0 3", "@0 5", "@0 2", "@0 5", "@0 2", "@0 1", "@0 1",
                            "@0 0", "@0 0"}));
    const auto r3 = host->messages_from(x, R3);
    ASSERT_EQ(r3.size(), 2u);
    t_object* only_second = make("decaysolver");
    host->send_float(only_second, IN_ES, -6);
    host->advance(100);
    for (const OutletMessage& m : r3) EXPECT_EQ(numbers(m), numbers(host->messages_from(only_second, R3).at(0)));
}

struct PeriodCase {
    std::string period;
    std::vector<double> steps;    // R3, R2, R1, OD after an Es at 0
    double second_r3;             // after a second Es at 5 ms
};
std::ostream& operator<<(std::ostream& o, const PeriodCase& c) { return o << c.period; }

class DecaySolverPeriod : public DecaySolver, public ::testing::WithParamInterface<PeriodCase> {};

TEST_P(DecaySolverPeriod, SetsTheLimitersAndAFifthOfItBetweenSteps) {
    const PeriodCase& c = GetParam();
    t_object* x = make("decaysolver");
    host->send_atoms(x, IN_PERIOD, atoms(c.period));
    host->clear_messages();
    host->at(0, [&] { host->send_float(x, IN_ES, 0); });
    host->at(5, [&] { host->send_float(x, IN_ES, -3); });
    host->advance(400);
    std::vector<double> first;
    for (int out : {R3, R2, R1, OD}) first.push_back(host->messages_from(x, out).at(0).time);
    EXPECT_EQ(first, c.steps);
    EXPECT_EQ(host->messages_from(x, R3).at(1).time, c.second_r3);
}

INSTANTIATE_TEST_SUITE_P(Periods, DecaySolverPeriod,
                         ::testing::Values(PeriodCase{"60.", {12, 24, 36, 48}, 72},
                                           PeriodCase{"100.", {20, 40, 60, 80}, 120},
                                           PeriodCase{"100", {20, 40, 60, 80}, 120},
                                           PeriodCase{"33", {6, 12, 18, 24}, 39},   // 6.6 truncated
                                           PeriodCase{"33.", {6, 12, 18, 24}, 39}));

// A clock already armed keeps its time; the new period counts from its tick.
TEST_F(DecaySolver, AnArmedLimiterKeepsItsTimeWhenThePeriodChanges) {
    t_object* x = make("decaysolver");
    host->at(0, [&] { host->send_float(x, IN_ES, 0); });
    host->at(1, [&] { host->send_float(x, IN_PERIOD, 100); });
    host->at(5, [&] { host->send_float(x, IN_ES, -3); });
    host->advance(400);
    const auto r3 = host->messages_from(x, R3);
    ASSERT_EQ(r3.size(), 2u);
    EXPECT_EQ(r3[1].time, 80);   // tick at 60, step 20 ms later
}

// Freed at any point of the cascade: nothing more leaves, nothing runs on the
// freed record (the sanitizer build watches), and the host is not troubled.
class DecaySolverFree : public DecaySolver, public ::testing::WithParamInterface<double> {};

TEST_P(DecaySolverFree, StopsTheStepsOnTheirWay) {
    t_object* x = make("decaysolver");
    const double t = GetParam();
    bool freed = false;
    host->at(0, [&] { host->send_float(x, IN_RT, 2); });
    host->at(3, [&] { if (!freed) host->send_float(x, IN_ES, -3); });
    host->at(t, [&] {
        host->free(x);
        freed = true;
    });
    host->advance(400);
    EXPECT_TRUE(freed);
    for (const OutletMessage& m : host->messages()) EXPECT_LE(m.time, t) << m.outlet;
    EXPECT_TRUE(host_complaints().empty());
}

INSTANTIATE_TEST_SUITE_P(Times, DecaySolverFree, ::testing::Values(0.0, 5.0, 12.5, 30.0, 40.0, 47.0, 61.0, 100.0));

// ---------------------------------------------------------------------------
// The Edt and Rd1 ranges

struct SliderCase {
    int inlet;
    std::string value;
    std::string sent;   // at once, on outlet 5
};
std::ostream& operator<<(std::ostream& o, const SliderCase& c) { return o << c.inlet << " " << c.value; }

class DecaySolverSliders : public DecaySolver, public ::testing::WithParamInterface<SliderCase> {};

// A value becomes its position in percent of the first ranges, Edt [0.1, 10]
// s on a logarithmic scale and Rd1 [-30, 0] dB on a linear one, clamped.
TEST_P(DecaySolverSliders, AValueIsSentAsItsPosition) {
    t_object* x = make("decaysolver");
    EXPECT_EQ(after(x, GetParam().inlet, GetParam().value), Lines{GetParam().sent});
}

INSTANTIATE_TEST_SUITE_P(Values, DecaySolverSliders,
                         ::testing::Values(SliderCase{IN_EDT, "1.", "5 crit Edt 50"},
                                           SliderCase{IN_EDT, "0.1", "5 crit Edt 0"},
                                           SliderCase{IN_EDT, "20.", "5 crit Edt 100"},
                                           SliderCase{IN_EDT, "0.01", "5 crit Edt 0"},
                                           SliderCase{IN_EDT, "0.3", "5 crit Edt 23"},
                                           SliderCase{IN_RD1, "-15.", "5 crit Rd1 50"},
                                           SliderCase{IN_RD1, "-21.", "5 crit Rd1 30"},
                                           SliderCase{IN_RD1, "5.", "5 crit Rd1 100"},
                                           SliderCase{IN_RD1, "-40.", "5 crit Rd1 0"}));

// Positions are not bounded: 150 % lies beyond the range's end.
TEST_F(DecaySolver, APositionBeyond100PercentExtrapolates) {
    t_object* x = make("decaysolver");
    const Lines sent = after(x, IN_EDT, "150");
    ASSERT_EQ(sent.size(), 1u);
    const double edt = last_number(x, CRIT);
    EXPECT_GT(edt, 10);
    EXPECT_NEAR(edt, 100, 1e-3);   // 0.1 * 100^1.5
    EXPECT_EQ(after(x, IN_RD1, "-50"), Lines{"5 crit Rd1 -45."});   // -30 - 0.5 x 30
}

// After each new R3 and R2 the stored positions are read in the new ranges:
// the middle of the logarithmic Edt range is the geometric mean of its ends,
// the middle of the Rd1 range the arithmetic one.
TEST_F(DecaySolver, PositionsAreKeptAcrossRangeChanges) {
    t_object* x = make("decaysolver");
    host->send_int(x, IN_EDT, 50);
    host->send_int(x, IN_RD1, 50);
    host->advance(200);
    host->clear_messages();
    host->send_float(x, IN_REV, -6);
    host->send_float(x, IN_ES, -2);
    host->advance(200);
    // Rev starts the cascade, Es waits for the limiter's tick: the last two
    // reports belong to the last R3 and R2.
    auto crit = host->messages_from(x, CRIT);
    ASSERT_EQ(crit.size(), 4u);
    crit.erase(crit.begin(), crit.begin() + 2);
    const float es = float(std::pow(10.0, -0.2));
    const EdtEnds edt = edt_ends(float(last_number(x, R3)), es, 1);
    EXPECT_EQ(message_line(crit[0]).substr(0, 10), "5 crit Edt");
    EXPECT_NEAR(numbers(crit[0])[1], std::sqrt(double(edt.lo) * edt.hi), 1e-5 * edt.hi);
    const Rd1Ends rd1 = rd1_ends(float(last_number(x, R2)), es);
    EXPECT_EQ(message_line(crit[1]).substr(0, 10), "5 crit Rd1");
    EXPECT_NEAR(numbers(crit[1])[1], (double(rd1.lo) + rd1.hi) / 2, 1e-5);
    EXPECT_LT(crit[0].time, crit[1].time);
}

// A new Edt value takes effect in the R2 that follows: the R2 equation uses
// the value given, clamped into the current range, not the one of the stored
// position.
TEST_F(DecaySolver, ANewEdtValueDrivesR2) {
    t_object* x = make("decaysolver");
    host->send_float(x, IN_RT, 4);
    host->send_float(x, IN_REV, -3);
    host->advance(200);
    const double r3 = last_number(x, R3);
    const EdtEnds ends = edt_ends(float(r3), 1, 4);
    const float lo = ends.lo, hi = ends.hi;
    for (float edt : {std::sqrt(lo * hi), 0.01f, 50.0f}) {
        host->send_float(x, IN_EDT, edt);
        host->advance(200);
        const double E = std::min(double(hi), std::max(double(lo), double(edt)));
        const double p = E < 0.4 ? 0.6 / E : ((0.4 - E) / 4 + 1) * 1.5;
        const double expected = std::min(10.0, std::max(0.0, r3 * (std::pow(10, p) - 1) - 1));
        EXPECT_NEAR(last_number(x, R2), expected, 1e-5 * std::max(1.0, expected)) << edt;
    }
}

// ---------------------------------------------------------------------------
// Dump, complaints, notices

TEST_F(DecaySolver, TheDumpReportsTheCriteriaOnInlet0Only) {
    t_object* x = make("decaysolver");
    EXPECT_EQ(after(x, 0, "dump"),
              (Lines{"6 crit Es 0.", "6 crit Rev -999.", "6 crit Edt 1.", "6 crit Rd1 -30.", "6 crit Rt 1."}));
    EXPECT_EQ(after(x, 2, "dump"), Lines{});
    host->send_float(x, IN_ES, -3);
    host->send_float(x, IN_REV, -12);
    host->send_float(x, IN_RT, 2.5f);
    host->send_int(x, IN_RD1, 50);
    host->send_float(x, IN_EDT, 0.5f);
    host->advance(500);
    const Lines dump = after(x, 0, "dump");
    ASSERT_EQ(dump.size(), 5u);
    EXPECT_EQ(dump[0], "6 crit Es -3.");
    EXPECT_EQ(dump[1], "6 crit Rev -12.");
    EXPECT_EQ(dump[4], "6 crit Rt 2.5");
}

TEST_F(DecaySolver, IntsOnTheLevelInletsAreRefused) {
    t_object* x = make("decaysolver");
    for (int inlet : {IN_ES, IN_RT, IN_REV}) {
        host->clear_console();
        host->clear_messages();
        host->send_int(x, inlet, 3);
        host->advance(200);
        EXPECT_EQ(posts(), Lines{"inlet number error"}) << inlet;
        EXPECT_EQ(sent_lines(x), Lines{}) << inlet;
    }
}

TEST_F(DecaySolver, RtIsHeldTo0Point1To9999AndLeavesAtOnce) {
    t_object* x = make("decaysolver");
    EXPECT_EQ(after(x, IN_RT, "0.05"), Lines{"4 float 0.1"});
    host->advance(200);
    EXPECT_EQ(after(x, IN_RT, "20000."), Lines{"4 float 9999."});
    EXPECT_TRUE(posts().empty());
}

// A direct level below the single-precision range gives es = 0: the
// divisions are announced and the cascade goes on with what IEEE gives.
TEST_F(DecaySolver, AZeroDirectEnergyIsAnnouncedAndTheCascadeGoesOn) {
    t_object* x = make("decaysolver");
    host->clear_console();
    host->send_float(x, IN_ES, -999);
    host->advance(200);
    const Lines p = posts();
    for (const char* line : {"refresh larger : divide by 0 (es)", "do_r3 :divide by 0 (es)", "rd1 range divide by 0 (es)"})
        EXPECT_NE(std::find(p.begin(), p.end(), line), p.end()) << line;
    EXPECT_EQ(host->messages_from(x, OD).size(), 1u);
    host->send_float(x, IN_ES, 0);
    host->advance(200);
    EXPECT_TRUE(std::isfinite(last_number(x, R3)));
    EXPECT_TRUE(std::isfinite(last_number(x, OD)));
}

TEST_F(DecaySolver, HelpTexts) {
    t_object* x = make("decaysolver");
    const char* inlets[] = {"Es", "Rt", "rev", "Edt", "Rd1", "speedlim"};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(host->assist(x, false, k), inlets[k]);
    for (int k = 0; k < 7; ++k) EXPECT_EQ(host->assist(x, true, k), "");
}

}  // namespace
