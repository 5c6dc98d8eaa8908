// The reverberators through the host: registration and help texts, creation
// arguments, the signal core against a model of the network, the cluster
// mixes, the messages and their refusals, dsp and disabled behaviour.
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "room_outlet_marker.h"
#include "room_tail_support.h"

using namespace room_test;

namespace {

class EveryTail : public ::testing::TestWithParam<TailClass> {
protected:
    void SetUp() override { h = &fresh_host(); }
    void TearDown() override { h->reset(); }
    TestHost* h = nullptr;
};

std::string member_name(const ::testing::TestParamInfo<TailClass>& info) { return test_name(info.param.cls); }

const TailClass& by_name(const std::string& cls) {
    for (const TailClass& c : tail_classes())
        if (c.cls == cls) return c;
    throw std::runtime_error("no member " + cls);
}

// ---------------------------------------------------------------------------
// Registration, inlets, outlets, help texts

TEST_P(EveryTail, RegistersWithItsBannerInletsAndHelpTexts) {
    const TailClass& c = GetParam();
    t_object* x = make(c.cls, "100.");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(load_posts(c.cls), (std::vector<std::string>{c.banner}));
    EXPECT_TRUE(posts_after_load().empty());
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(h->inlet_count(x), c.inlets());
    EXPECT_EQ(h->outlet_count(x), c.outlets);
    for (int i = 0; i < c.inlets(); ++i) EXPECT_EQ(h->inlet_is_signal(x, i), i < c.mixes + c.lines) << i;
    for (int i = 0; i < c.mixes; ++i)
        EXPECT_EQ(h->assist(x, false, i), "in" + std::to_string(i + 1) + " (cluster mix" + std::to_string(i + 1) + ")");
    const bool bank = c.stage == Stage::bank;
    for (int i = c.mixes; i < c.mixes + c.lines; ++i)
        EXPECT_EQ(h->assist(x, false, i), "in" + std::to_string(i + 1) + (bank ? "" : " (cluster output)"));
    EXPECT_EQ(h->assist(x, false, c.list_inlet()), "list delays");
    EXPECT_EQ(h->assist(x, false, c.freq_inlet()), "list freq");
    if (c.level) {
        EXPECT_EQ(h->assist(x, false, c.float_inlet()), "float (reverb gain)");
    }
    EXPECT_EQ(h->assist(x, false, c.inlets()), "");
    for (int o = 0; o < c.outlets; ++o) EXPECT_EQ(h->assist(x, true, o), "out" + std::to_string(o + 1));
    EXPECT_EQ(h->assist(x, true, c.outlets), "");
    std::vector<std::string> sel = {"freq", "list"};
    if (c.level) sel = {"float", "freq", "list"};
    EXPECT_EQ(h->selectors(x), sel);
    // A second object posts nothing.
    h->clear_console();
    make(c.cls);
    EXPECT_TRUE(h->console().empty());
}

// ---------------------------------------------------------------------------
// The signal core against the model of the network

// Distinct delays for the sounding lines, all within 100 ms.
const float test_delays[8] = {23.1f, 29.7f, 31.3f, 37.9f, 41.7f, 43.3f, 47.9f, 53.1f};

TEST_P(EveryTail, FollowsTheNetworkModel) {
    const TailClass& c = GetParam();
    const int n = 64, settle = 25, vectors = 160;
    const size_t lead = size_t(settle) * n, total = size_t(vectors) * n;
    Rig r(*h, c, "100.");
    Reference ref(c);
    const float T = 1.3f, low = 1.4f, mid = 1.f, high = 0.6f;
    r.freq(200.f, 6000.f);
    for (int k = 0; k < c.sounding; ++k) {
        const float g = 0.4f + 0.1f * float(k);
        r.line(k + 1, g, T, low, mid, high, test_delays[k]);
        ref.gain[size_t(k)] = g;
        ref.d[size_t(k)] = int(double(44100.f * test_delays[k]) * 0.001);
        ref.coef[size_t(k)] = line_filter(44100.f, test_delays[k], T, low, mid, high, 200.f, 6000.f);
    }
    r.level(0.49f);
    ref.level = std::sqrt(0.49f);
    // Inputs after the glides have settled: noise bursts on the lines, and
    // on the cluster mixes noise that the output stage adds after the level.
    std::vector<std::vector<double>> in(size_t(c.sounding)), mix(size_t(c.mixes));
    for (int k = 0; k < c.lines; ++k) {
        std::vector<float> v(total, 0.f);
        const std::vector<float> burst = noise(300, unsigned(k + 1));
        std::copy(burst.begin(), burst.end(), v.begin() + long(lead) + 17 * k);
        if (k < c.sounding) in[size_t(k)].assign(v.begin(), v.end());
        r.input(c.line_inlet(k), v);
    }
    for (int m = 0; m < c.mixes; ++m) {
        std::vector<float> v(total, 0.f);
        const std::vector<float> burst = noise(500, unsigned(100 + m), 0.5f);
        std::copy(burst.begin(), burst.end(), v.begin() + long(lead) + 1000);
        mix[size_t(m)].assign(v.begin(), v.end());
        r.input(m, v);
    }
    const auto out = r.run(vectors);
    std::vector<double> iv(size_t(c.sounding)), mv(size_t(std::max(c.mixes, 1))), ov;
    double peak = 0, worst = 0;
    for (size_t t = lead; t < total; ++t) {
        for (int k = 0; k < c.sounding; ++k) iv[size_t(k)] = in[size_t(k)][t];
        for (int m = 0; m < c.mixes; ++m) mv[size_t(m)] = mix[size_t(m)][t];
        ref.step(iv, mv, ov);
        for (int o = 0; o < c.outlets; ++o) {
            peak = std::max(peak, std::fabs(ov[size_t(o)]));
            worst = std::max(worst, std::fabs(ov[size_t(o)] - double(out[size_t(o)][t])));
        }
    }
    EXPECT_GT(peak, 0.1);
    EXPECT_LT(worst, 2e-5 * peak) << "peak " << peak;
}

// A new object is silent on its lines until a line gain and (but in the
// banks) a level arrive, whatever its inlets carry.
TEST_P(EveryTail, SilentUntilGainAndLevelArrive) {
    const TailClass& c = GetParam();
    for (int step = 0; step < 4; ++step) {
        const bool gain = step & 1, level = step & 2;
        h->reset();
        Rig r(*h, c, "100.");
        for (int k = 0; k < c.lines; ++k) r.input(c.line_inlet(k), noise(64 * 100, unsigned(k + 3)));
        if (level) r.level(1.f);
        if (gain) r.line(1, 1.f, 1.f, 1.f, 1.f, 1.f, 20.f);
        const auto out = r.run(100);
        double most = 0;
        for (const auto& o : out)
            for (float v : o) most = std::max(most, double(std::fabs(v)));
        if (gain && (level || !c.level)) EXPECT_GT(most, 0.01) << step;
        else EXPECT_LT(most, 1e-30) << step;   // the anti-denormal floor at most
    }
}

// The signal inlets take the object's messages: a list there is a line list
// and a number the level, so a reverberator set through its first and last
// signal inlets sounds as one set through its list and float inlets.  A bank
// has no level: a number is reported.
TEST_P(EveryTail, SignalInletsTakeLineListsAndTheLevel) {
    const TailClass& c = GetParam();
    const int first = 0, last = c.mixes + c.lines - 1;
    auto render = [&](bool through_signal_inlets) {
        h->reset();
        Rig r(*h, c, "100.");
        for (int k = 0; k < c.lines; ++k) r.input(c.line_inlet(k), noise(64 * 60, unsigned(k + 3)));
        for (int k = 1; k <= c.lines; ++k)
            h->send(r.x, through_signal_inlets ? last : c.list_inlet(), "list",
                    line_list(k, 0.7f, 1.f, 1.2f, 1.f, 0.8f, 10.f + 3.f * float(k)));
        if (c.level) h->send_float(r.x, through_signal_inlets ? first : c.float_inlet(), 0.5f);
        return r.run(60);
    };
    const auto through = render(true);
    EXPECT_EQ(through, render(false));
    double most = 0;
    for (const auto& o : through)
        for (float v : o) most = std::max(most, double(std::fabs(v)));
    EXPECT_GT(most, 0.01);
    if (!c.level) {
        h->reset();
        Rig r(*h, c, "100.");
        h->send_float(r.x, first, 0.5f);
        EXPECT_EQ(host_complaints(), std::vector<std::string>{c.cls + ": no method for 'float'"});
    }
}

INSTANTIATE_TEST_SUITE_P(Members, EveryTail, ::testing::ValuesIn(tail_classes()), member_name);

// ---------------------------------------------------------------------------
// Cluster mixes, level 0: they pass through the output stage alone.

struct MixCase {
    std::string cls;
    int inlet;                     // mix inlet, from 0
    std::vector<float> want;       // per outlet, times s
};
void PrintTo(const MixCase& m, std::ostream* os) { *os << m.cls << " mix " << m.inlet + 1; }
class MixThrough : public ::testing::TestWithParam<MixCase> {};

TEST_P(MixThrough, OutputStageOfOneMix) {
    const MixCase& m = GetParam();
    TestHost& h = fresh_host();
    Rig r(h, by_name(m.cls));
    const std::vector<float> s = noise(64 * 4, 9);
    r.input(m.inlet, s);
    const auto out = r.run(4);
    for (size_t o = 0; o < m.want.size(); ++o)
        for (size_t i = 0; i < s.size(); ++i) ASSERT_EQ(out[o][i], m.want[o] * s[i]) << "outlet " << o << " i " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Mixes, MixThrough,
    ::testing::Values(MixCase{"tail8m-x8~", 0, {1, 1, 1, 1, 1, 1, 1, 1}},
                      MixCase{"tail8m-x8~", 1, {1, 1, -1, -1, 1, 1, -1, -1}},
                      MixCase{"tail8m-x8~", 6, {1, -1, 1, -1, -1, 1, -1, 1}},
                      MixCase{"tail8m~", 0, {-0.5f, -0.5f, 0.5f, -0.5f}},
                      MixCase{"tail8m~", 3, {0.5f, -0.5f, -0.5f, -0.5f}},
                      MixCase{"tail6m~", 0, {-0.5f, -0.5f, 0.5f, -0.5f}},
                      MixCase{"tail6m~", 2, {-0.5f, 0.5f, -0.5f, -0.5f}},
                      MixCase{"tail4m~", 0, {-0.5f, -0.5f, 0.5f, -0.5f}},
                      MixCase{"tail4m~", 1, {-0.5f, -0.5f, -0.5f, 0.5f}},
                      MixCase{"tail4m~", 2, {-0.5f, 0.5f, -0.5f, -0.5f}},
                      MixCase{"tail4m~", 3, {0.5f, -0.5f, -0.5f, -0.5f}}));

TEST(TailMixes, EqualMixesGiveTheirNegative) {
    TestHost& h = fresh_host();
    for (const char* cls : {"tail8m~", "tail6m~", "tail4m~"}) {
        Rig r(h, by_name(cls));
        const std::vector<float> s = noise(64 * 2, 4);
        for (int m = 0; m < 4; ++m) r.input(m, s);
        const auto out = r.run(2);
        for (int o = 0; o < 4; ++o)
            for (size_t i = 0; i < s.size(); ++i) ASSERT_EQ(out[size_t(o)][i], -s[i]) << cls << " " << o;
        h.reset();
    }
}

// ---------------------------------------------------------------------------
// Creation arguments and default delays

// The first arrival on each outlet of a bank fed an impulse on one line is
// that line's delay: the feedback writes every line at once.
std::vector<long> first_arrivals(const std::vector<std::vector<float>>& out, float above = 1e-20f) {
    std::vector<long> v;
    for (const auto& o : out) {
        long t = -1;
        for (size_t i = 0; i < o.size(); ++i)
            if (std::fabs(o[i]) > above) {
                t = long(i);
                break;
            }
        v.push_back(t);
    }
    return v;
}

std::vector<float> impulse(size_t count, size_t at = 0) {
    std::vector<float> v(count, 0.f);
    v[at] = 1.f;
    return v;
}

TEST(TailCreation, DefaultDelaysOf200MsAt44100) {
    TestHost& h = fresh_host();
    Rig r(h, by_name("tailbank8-x8~"), "200.");
    r.line(1, 1.f, 1.f, 1.f, 1.f, 1.f, 100.f);   // line 1 keeps its default delay
    r.input(0, impulse(64 * 100, 64 * 30));
    auto out = r.run(100);
    for (auto& o : out) o.erase(o.begin(), o.begin() + 64 * 30);
    EXPECT_EQ(first_arrivals(out), (std::vector<long>{4410, 2205, 1470, 1102, 882, 735, 630, 551}));
}

// Arguments that give the one-vector maximum delay: the object behaves
// exactly as one created without an argument.
struct ArgCase {
    std::string args;
    bool error_line;
};
void PrintTo(const ArgCase& a, std::ostream* os) { *os << "args '" << a.args << "'"; }
class OneVectorArgument : public ::testing::TestWithParam<ArgCase> {};

std::vector<std::vector<float>> line1_impulse_response(TestHost& h, const TailClass& c, const std::vector<t_atom>& args) {
    Rig r(h, c, args);
    r.level(1.f);
    for (int k = 1; k <= c.sounding; ++k) r.line(k, 1.f, 1.f, 1.f, 1.f, 1.f, 1e6f);   // held to the memory
    r.input(c.line_inlet(0), impulse(64 * 40, 64 * 25));
    return r.run(40);
}

TEST_P(OneVectorArgument, GivesTheOneVectorDefault) {
    const ArgCase& a = GetParam();
    std::vector<t_atom> args = parse_atoms(a.args);
    if (a.args == "nan") args = {make_float(NAN)};
    if (a.args == "inf") args = {make_float(INFINITY)};
    if (a.args == "-inf") args = {make_float(-INFINITY)};
    for (const char* cls : {"tail8m-x8~", "tail4~", "tailbank16-x16~"}) {
        const TailClass& c = by_name(cls);
        TestHost& h = fresh_host();
        const auto want = line1_impulse_response(h, c, {});
        h.reset();
        const auto got = line1_impulse_response(h, c, args);
        if (a.error_line) EXPECT_EQ(errors(), std::vector<std::string>{c.cls + ": argument non valide"}) << a.args;
        else EXPECT_TRUE(errors().empty()) << a.args;
        EXPECT_EQ(got, want) << cls << " " << a.args;
        // Every line held to the memory of a one-vector maximum delay: two
        // blocks of 64 samples.
        const auto arrivals = first_arrivals(got);
        EXPECT_EQ(*std::min_element(arrivals.begin(), arrivals.end()), 64 * 25 + 128) << cls << " " << a.args;
    }
}

INSTANTIATE_TEST_SUITE_P(Arguments, OneVectorArgument,
                         ::testing::Values(ArgCase{"", false}, ArgCase{"0.5", false}, ArgCase{"0.", false},
                                           ArgCase{"-100.", false}, ArgCase{"1.45 2.", false},
                                           ArgCase{"200", true}, ArgCase{"foo", true}, ArgCase{"nan", true},
                                           ArgCase{"inf", true}, ArgCase{"-inf", true}, ArgCase{"1e30", true},
                                           ArgCase{"1e9", true}));

TEST(TailCreation, ExtraAtomsAreIgnored) {
    TestHost& h = fresh_host();
    const TailClass& c = by_name("tail8~");
    Rig a(h, c, "200. foo 3");
    EXPECT_TRUE(errors().empty());
    a.line(1, 1.f, 1.f, 1.f, 1.f, 1.f, 150.f);
    a.level(1.f);
    a.input(0, impulse(64 * 200, 64 * 25));
    auto out = a.run(200);
    for (auto& o : out) o.erase(o.begin(), o.begin() + 64 * 25);
    auto t = first_arrivals(out);
    EXPECT_EQ(*std::min_element(t.begin(), t.end()), 551);   // 200 / 16 ms: the argument was taken
}

// ---------------------------------------------------------------------------
// Messages

// A refused message leaves the object exactly as it was: its impulse
// response is that of an object that never got the message.
struct RefusalCase {
    std::string selector;
    std::vector<t_atom> atoms;
    std::string complaint;   // the post line
};
void PrintTo(const RefusalCase& r, std::ostream* os) {
    *os << r.selector << " " << atoms_to_text(r.atoms);
}
class Refusal : public ::testing::TestWithParam<RefusalCase> {};

std::vector<std::vector<float>> settled_response(TestHost& h, const TailClass& c,
                                                 const std::function<void(Rig&)>& extra) {
    Rig r(h, c, "100.");
    r.level(0.5f);
    r.freq(300.f, 5000.f);
    for (int k = 1; k <= c.sounding; ++k) r.line(k, 0.8f, 0.7f, 1.2f, 1.f, 0.8f, test_delays[k - 1]);
    if (extra) extra(r);
    r.input(c.line_inlet(2), impulse(64 * 60, 64 * 25));
    return r.run(60);
}

TEST_P(Refusal, PostsAndChangesNothing) {
    const RefusalCase& rc = GetParam();
    for (const char* cls : {"tail8~", "tail6m~", "tailbank16-x16~"}) {
        const TailClass& c = by_name(cls);
        TestHost& h = fresh_host();
        const auto want = settled_response(h, c, {});
        h.reset();
        h.clear_console();
        std::vector<std::string> said;
        const auto got = settled_response(h, c, [&](Rig& r) {
            h.clear_console();
            // The leftmost inlet hands each message to the handler of its selector.
            h.send(r.x, 0, rc.selector, rc.atoms);
            said = posts();
        });
        std::string complaint = rc.complaint;
        if (complaint.find("=< N") != std::string::npos)
            complaint.replace(complaint.find("=< N"), 4, "=< " + std::to_string(c.lines));
        EXPECT_EQ(said, std::vector<std::string>{complaint}) << cls;
        EXPECT_TRUE(host_complaints().empty()) << cls;
        EXPECT_EQ(got, want) << cls;
    }
}

const float nan_f = std::numeric_limits<float>::quiet_NaN();
const float inf_f = std::numeric_limits<float>::infinity();

std::vector<t_atom> list7(int32_t index, float g, float T, float lo, float mi, float hi, float d) {
    return line_list(index, g, T, lo, mi, hi, d);
}

const std::string kCount = "\xA5reverb: delay message --> wrong number (7) ";
const std::string kType = "\xA5reverb: delay message --> wrong  type of argument (1 int 6 float)";
const std::string kIndex = "\xA5reverb: delay message --> wrong delay index  (index must be =< N)";
const std::string kTime = "\xA5reverb: delay message --> wrong value (T and factors must be > 0)";
const std::string kGain = "\xA5reverb: delay message --> wrong value (gain out of range)";
const std::string kDelay = "\xA5reverb: delay message --> wrong value (delay must be finite)";

INSTANTIATE_TEST_SUITE_P(
    Lists, Refusal,
    ::testing::Values(
        RefusalCase{"list", atoms("3 1. 1. 1. 1. 1."), kCount}, RefusalCase{"list", {}, kCount},
        RefusalCase{"list", atoms("3 1. 1. 1. 1. 1. 20. 1."), kCount},
        RefusalCase{"list", atoms("3. 1. 1. 1. 1. 1. 20."), kType},
        RefusalCase{"list", atoms("3 1. 1. 1 1. 1. 20."), kType},
        RefusalCase{"list", atoms("3 1. 1. 1. 1. 1. foo"), kType},
        RefusalCase{"list", atoms("17 1. 1. 1. 1. 1. 20."), kIndex},
        RefusalCase{"list", atoms("0 1. 1. 1. 1. 1. 20."), kIndex},
        RefusalCase{"list", atoms("-5 1. 1. 1. 1. 1. 20."), kIndex},
        RefusalCase{"list", {make_long(INT32_MIN), make_float(1), make_float(1), make_float(1), make_float(1),
                             make_float(1), make_float(20)}, kIndex},
        RefusalCase{"list", atoms("3 1. 0. 1. 1. 1. 20."), kTime},
        RefusalCase{"list", atoms("3 1. -2. 1. 1. 1. 20."), kTime},
        RefusalCase{"list", atoms("3 1. 1. 0. 1. 1. 20."), kTime},
        RefusalCase{"list", atoms("3 1. 1. 1. -1. 1. 20."), kTime},
        RefusalCase{"list", list7(3, 1, 1, 1, 1, nan_f, 20), kTime},
        RefusalCase{"list", list7(3, 1, -inf_f, 1, 1, 1, 20), kTime},
        RefusalCase{"list", list7(3, 1, nan_f, 1, 1, 1, 20), kTime},
        RefusalCase{"list", list7(3, nan_f, 1, 1, 1, 1, 20), kGain},
        RefusalCase{"list", list7(3, -inf_f, 1, 1, 1, 1, 20), kGain},
        RefusalCase{"list", list7(3, inf_f, 1, 1, 1, 1, 20), kGain},
        RefusalCase{"list", list7(3, 1, 1, 1, 1, 1, nan_f), kDelay},
        RefusalCase{"list", list7(3, 1, 1, 1, 1, 1, inf_f), kDelay},
        RefusalCase{"freq", atoms("250. 1000 "), "\xA5reverb: delay message --> wrong  type of argument (2 float)"},
        RefusalCase{"freq", atoms("a b"), "\xA5reverb: delay message --> wrong  type of argument (2 float)"},
        RefusalCase{"freq", atoms("250."), "\xA5reverb: freq message --> wrong number (2) "},
        RefusalCase{"freq", atoms("250. 1000. 3."), "\xA5reverb: freq message --> wrong number (2) "},
        RefusalCase{"freq", {}, "\xA5reverb: freq message --> wrong number (2) "}));

// Gains far beyond 120 dB are taken as they come, and so are an infinite
// reverberation time and infinite factors, which give bands without loss;
// only a gain whose glide from where the line's gain stands would not be
// finite is refused.
TEST(TailMessages, LargeGainsAndEndlessTimesAreTaken) {
    TestHost& h = fresh_host();
    const TailClass& c = by_name("tailbank8-x8~");
    auto first_pass = [&](float gain, float T, float high) {
        h.reset();
        Rig r(h, c, "100.");
        h.clear_console();
        r.line(1, gain, T, 1.f, 1.f, high, 20.f);
        EXPECT_TRUE(posts().empty()) << gain << " " << T << " " << high;
        r.input(0, impulse(64 * 100, 64 * 50));
        const std::vector<float> o = r.run(100)[0];
        return double(o[64 * 50 + 882]);   // 20 ms on
    };
    const double unit = first_pass(1.f, 1.f, 1.f);
    EXPECT_NEAR(first_pass(1e7f, 1.f, 1.f) / unit, 1e7, 1.0);
    EXPECT_NEAR(first_pass(-3e37f, 1.f, 1.f) / unit, -3e37, 3e31);
    EXPECT_EQ(first_pass(1.f, INFINITY, 1.f), first_pass(1.f, 1e30f, 1.f));
    EXPECT_EQ(first_pass(1.f, 1.f, INFINITY), first_pass(1.f, 1.f, 1e30f));

    Rig r(h, c, "100.");
    r.line(1, -3e38f, 1.f, 1.f, 1.f, 1.f, 20.f);
    h.dsp_start();
    h.run_vectors(30);   // the glide has reached -3e38
    h.clear_console();
    r.line(1, 3e38f, 1.f, 1.f, 1.f, 1.f, 20.f);
    EXPECT_EQ(posts(), std::vector<std::string>{kGain});
    r.line(1, 1.f, 1.f, 1.f, 1.f, 1.f, 20.f);
    EXPECT_EQ(posts(), std::vector<std::string>{kGain});   // no more than before
}

TEST(TailMessages, IndexAboveTheLinesIsRefused) {
    TestHost& h = fresh_host();
    for (const TailClass& c : tail_classes()) {
        Rig r(h, c);
        h.clear_console();
        r.line(c.lines + 1, 1.f, 1.f, 1.f, 1.f, 1.f, 20.f);
        r.line(c.lines, 1.f, 1.f, 1.f, 1.f, 1.f, 20.f);
        EXPECT_EQ(posts(), std::vector<std::string>{"\xA5reverb: delay message --> wrong delay index  (index must be =< " +
                                                    std::to_string(c.lines) + ")"})
            << c.cls;
    }
}

TEST(TailMessages, LevelRefusesInfinityAndGlidesToZeroBelow) {
    TestHost& h = fresh_host();
    const TailClass& c = by_name("tail4~");
    const auto want = settled_response(h, c, {});
    h.reset();
    const auto got = settled_response(h, c, [&](Rig& r) {
        h.clear_console();
        r.level(INFINITY);
        EXPECT_EQ(posts(), std::vector<std::string>{"\xA5reverb: float message --> wrong value (power must be finite)"});
    });
    EXPECT_EQ(got, want);
    // NaN, 0 and negative powers give a level of 0: silence.
    for (float p : {-3.f, 0.f, NAN, -INFINITY}) {
        h.reset();
        const auto quiet = settled_response(h, c, [&](Rig& r) { r.level(p); });
        for (const auto& o : quiet)
            for (float v : o) ASSERT_LT(std::fabs(v), 1e-30f) << p;
    }
}

// The level is the square root of the power, reached over 1324 samples at
// 44.1 kHz.
TEST(TailMessages, LevelGlidesToTheSquareRootOfThePower) {
    TestHost& h = fresh_host();
    const TailClass& c = by_name("tail4m~");
    const auto full = settled_response(h, c, [&](Rig& r) { r.level(1.f); });
    h.reset();
    // A level of 0.25 sent when the impulse enters.
    Rig r(h, c, "100.");
    r.level(1.f);
    r.freq(300.f, 5000.f);
    for (int k = 1; k <= 4; ++k) r.line(k, 0.8f, 0.7f, 1.2f, 1.f, 0.8f, test_delays[k - 1]);
    r.input(c.line_inlet(2), impulse(64 * 60, 64 * 25));
    h.at(64 * 25 * 1000.0 / 44100.0, [&] { r.level(0.25f); });
    const auto got = r.run(60);
    const size_t from = 64 * 25;
    double worst_after = 0;
    for (size_t o = 0; o < 4; ++o)
        for (size_t i = from; i < got[o].size(); ++i) {
            const double k = double(i - from + 1);
            const double u = k >= 1324 ? 0.5 : 1.0 - k * 0.5 / 1324;
            // (The glide accumulates its increment in single precision.)
            ASSERT_NEAR(got[o][i], u * full[o][i], 3e-5 * std::fabs(full[o][i]) + 1e-12) << o << " " << i;
            if (k > 1324) worst_after = std::max(worst_after, std::fabs(double(got[o][i]) - 0.5 * full[o][i]));
        }
    EXPECT_LT(worst_after, 1e-7);
}

TEST(TailMessages, FreqClampsTheHighCorner) {
    TestHost& h = fresh_host();
    const TailClass& c = by_name("tail8m-x8~");
    const auto want = settled_response(h, c, [](Rig& r) { r.freq(100.f, 22050.f); });
    h.reset();
    const auto got = settled_response(h, c, [](Rig& r) { r.freq(100.f, 30000.f); });
    EXPECT_EQ(got, want);
    h.reset();
    const auto other = settled_response(h, c, [](Rig& r) { r.freq(100.f, 8000.f); });
    EXPECT_NE(other, want);
}

// T and the factors of a line list are stored for the object but recompute
// only that line; "freq" recomputes every line from them.  Line 1's first
// pass (an impulse enters every line at once) shows line 1's filter alone.
TEST(TailMessages, TimeAndFactorsReachOtherLinesAtTheirNextRecomputation) {
    TestHost& h = fresh_host();
    const TailClass& c = by_name("tailbank8-x8~");
    const size_t at = 64 * 25 + size_t(44100.f * test_delays[0] * 0.001);
    auto first_pass = [&](float T8, bool refreq) {
        h.reset();
        const auto out = settled_response(h, c, [&](Rig& r) {
            r.line(8, 0.8f, T8, 1.f, 1.f, 1.f, test_delays[7]);
            if (refreq) r.freq(300.f, 5000.f);
        });
        EXPECT_EQ(std::fabs(out[0][at - 1]) < 1e-20f, true);
        return out[0][at];
    };
    const float a = first_pass(0.7f, false), b = first_pass(3.f, false), d = first_pass(3.f, true);
    EXPECT_NE(a, 0.f);
    EXPECT_EQ(a, b);
    EXPECT_GT(std::fabs(d), std::fabs(b) * 1.01f);
}

// A delay that would leave the memory is held to it: one sample up to the
// circular length P = nblk x n (4416 samples with vectors of 64, 5120 with
// vectors of 1024, for a maximum delay of 100 ms), not to the maximum delay.
// A held line is absorbed as a line of the delay it runs.
struct HeldDelayCase {
    int n;
    float delay;
    long arrival;
    bool held;
};
void PrintTo(const HeldDelayCase& c, std::ostream* os) { *os << "n " << c.n << " delay " << c.delay; }
class TailHeldDelay : public ::testing::TestWithParam<HeldDelayCase> {};

// Line 1 of a bank at `delay`, fed an impulse after 25 vectors: outlet 1
// from the impulse on.
std::vector<float> bank_line1(TestHost& h, int n, float delay) {
    h.reset();
    h.set_vectorsize(n);
    Rig r(h, by_name("tailbank8-x8~"), "100.");
    r.line(1, 1.f, 1.f, 1.f, 1.f, 1.f, delay);
    const long vectors = 25 + 6000 / n + 2;
    r.input(0, impulse(size_t(n * vectors), size_t(n * 25)));
    std::vector<float> o = r.run(vectors)[0];
    o.erase(o.begin(), o.begin() + n * 25);
    return o;
}

TEST_P(TailHeldDelay, RunsInsideTheMemory) {
    const HeldDelayCase& c = GetParam();
    TestHost& h = fresh_host();
    const std::vector<float> o = bank_line1(h, c.n, c.delay);
    const long t = first_arrivals({o})[0];
    EXPECT_EQ(t, c.arrival);
    if (!c.held) return;
    // Held: the same first pass as a line given the delay it runs, in ms.
    const std::vector<float> runs = bank_line1(h, c.n, float(double(c.arrival) * 1000.0 / 44100.0));
    const long u = first_arrivals({runs})[0];
    ASSERT_GE(t, 0);
    ASSERT_GE(u, 0);
    EXPECT_EQ(o[size_t(t)], runs[size_t(u)]);
}

INSTANTIATE_TEST_SUITE_P(Delays, TailHeldDelay,
                         ::testing::Values(HeldDelayCase{64, 30.f, 1323, false}, HeldDelayCase{64, 100.f, 4410, false},
                                           HeldDelayCase{64, 100.1f, 4414, false}, HeldDelayCase{64, 100.5f, 4416, true},
                                           HeldDelayCase{64, 1e30f, 4416, true}, HeldDelayCase{64, 0.f, 1, true},
                                           HeldDelayCase{64, -50.f, 1, true}, HeldDelayCase{64, 0.001f, 1, true},
                                           HeldDelayCase{1024, 110.f, 4851, false},
                                           HeldDelayCase{1024, 116.f, 5115, false},
                                           HeldDelayCase{1024, 200.f, 5120, true}));

// A delay change moves the reader at once, while the object runs.
TEST(TailMessages, DelayChangeWhileRunning) {
    TestHost& h = fresh_host();
    const TailClass& c = by_name("tailbank8-x8~");
    Rig r(h, c, "100.");
    r.line(1, 1.f, 0.05f, 1.f, 1.f, 1.f, 50.f);
    r.freq(250.f, 8000.f);   // every line with T = 0.05 s: the first impulse dies out
    std::vector<float> in(64 * 300, 0.f);
    in[64 * 25] = 1.f;
    in[64 * 200] = 1.f;
    r.input(0, in);
    h.at(64 * 100 * 1000.0 / 44100.0, [&] { r.line(1, 1.f, 0.05f, 1.f, 1.f, 1.f, 10.f); });
    auto out = r.run(300);
    std::vector<float> o(out[0].begin() + 64 * 200, out[0].end());
    // (What is left of the first impulse has fallen some 300 dB by then.)
    EXPECT_EQ(first_arrivals({o}, 1e-6f)[0], 441);
}

// ---------------------------------------------------------------------------
// dsp and disabled vectors

TEST_P(EveryTail, DspNoticesAndGlidesAcrossARestart) {
    const TailClass& c = GetParam();
    Rig r(*h, c);
    h->dsp_start();
    h->run_vectors(2);
    h->clear_console();
    h->set_vectorsize(128);
    h->run_vectors(1);
    std::vector<std::string> both = {c.line_notice};
    if (!c.ramp_notice.empty()) both.insert(both.begin(), c.ramp_notice);
    EXPECT_EQ(posts(), both);
    h->clear_console();
    h->set_samplerate(48000);
    h->run_vectors(1);
    EXPECT_EQ(posts(), std::vector<std::string>{c.line_notice});
    h->clear_console();
    h->dsp_stop();
    h->dsp_start();
    h->run_vectors(1);
    EXPECT_TRUE(posts().empty());
}

// A running line-gain glide ends at its target when signal processing
// restarts (not in the banks, whose glides carry on); the level glide goes
// on.  Object a gets its line gain two vectors before the restart, object b
// long before; both get the same level at the same time.
TEST_P(EveryTail, RestartSnapsLineGainsButNotTheLevel) {
    const TailClass& c = GetParam();
    Rig a(*h, c), b(*h, c);
    for (Rig* r : {&a, &b}) r->input(c.line_inlet(0), std::vector<float>(64 * 100, 1.f));
    b.line(1, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f);
    h->dsp_start();
    h->run_vectors(30);
    a.line(1, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f);
    a.level(1.f);
    b.level(1.f);
    h->run_vectors(2);
    h->dsp_stop();
    h->dsp_start();
    for (int o = 0; o < c.outlets; ++o) h->capture(a.x, o), h->capture(b.x, o);
    h->run_vectors(10);
    bool same = true;
    for (int o = 0; o < c.outlets; ++o) same = same && h->captured(a.x, o) == h->captured(b.x, o);
    EXPECT_EQ(same, c.stage != Stage::bank);
    if (c.level) {
        // Still gliding after the restart: the level has not snapped.
        const auto& o = h->captured(b.x, 0);
        double early = 0, late = 0;
        for (size_t i = 100; i < 164; ++i) early += std::fabs(o[i]);
        for (size_t i = 576; i < 640; ++i) late += std::fabs(o[i]);
        EXPECT_GT(late, 1.5 * early);
    }
}

// Disabled: zeros on the outlets, and the lines restart from silence.  The
// first disabled vector zeroes the outlets in every member; later ones zero
// them again in tail8m-x8~ and tail8m~ and leave them as they are in the
// others, which shows once something else has written the outlet buffers.
TEST_P(EveryTail, DisabledVectorsZeroAndReset) {
    const TailClass& c = GetParam();
    Rig r(*h, c);
    r.level(1.f);
    r.line(1, 1.f, 1.f, 1.f, 1.f, 1.f, 3.f);
    for (int m = 0; m < c.mixes; ++m) r.input(m, std::vector<float>(64 * 100, 0.25f));
    r.input(c.line_inlet(0), noise(64 * 100, 5));
    const std::vector<t_object*> marks = mark_outlets(*h, r.x, c.outlets);
    h->dsp_start();
    h->run_vectors(30);
    h->set_disabled(r.x, true);
    for (int o = 0; o < c.outlets; ++o) h->capture(r.x, o);
    h->run_vectors(4);
    for (int o = 0; o < c.outlets; ++o)
        for (float v : h->captured(r.x, o)) ASSERT_EQ(v, 0.f) << "disabled, outlet " << o;
    mark(*h, marks, 7.f);
    h->clear_captures();
    for (int o = 0; o < c.outlets; ++o) h->capture(r.x, o);
    h->run_vectors(2);
    for (int o = 0; o < c.outlets; ++o)
        for (float v : h->captured(r.x, o))
            ASSERT_EQ(v, c.zero_every_disabled ? 0.f : 7.f) << "disabled, marked outlet " << o;
    // Enabled again: for the 132 samples of line 1's delay the lines are
    // silent, and the outlets carry the cluster mixes through the output stage.
    h->set_disabled(r.x, false);
    h->clear_captures();
    for (int o = 0; o < c.outlets; ++o) h->capture(r.x, o);
    h->run_vectors(3);
    for (int o = 0; o < c.outlets; ++o) {
        float want = 0.f;
        if (c.mixes == 8) want = o == 0 ? 2.f : 0.f;
        else if (c.mixes == 4) want = -0.25f;
        const auto& v = h->captured(r.x, o);
        for (size_t i = 0; i < 132; ++i) ASSERT_NEAR(v[i], want, 1e-30) << "outlet " << o << " sample " << i;
        double after = 0;
        for (size_t i = 132; i < v.size(); ++i) after = std::max(after, double(std::fabs(v[i] - want)));
        if (c.stage != Stage::bank || o == 0) {
            EXPECT_GT(after, 1e-3) << o;
        }
    }
}

// ---------------------------------------------------------------------------
// The 16-line bank runs its first eight lines only.

TEST(TailBank16, RunsItsFirstEightLinesLikeTheEightLineBank) {
    TestHost& h = fresh_host();
    auto response = [&](const char* cls, bool extra) {
        h.reset();
        const TailClass& c = by_name(cls);
        Rig r(h, c, "100.");
        r.freq(300.f, 5000.f);
        for (int k = 1; k <= 8; ++k) r.line(k, 0.8f, 0.7f, 1.2f, 1.f, 0.8f, test_delays[k - 1]);
        for (int k = 0; k < 8; ++k) r.input(k, noise(64 * 80, unsigned(k + 1)));
        if (extra) {
            for (int k = 8; k < 16; ++k) r.input(k, noise(64 * 80, unsigned(k + 1)));
            h.clear_console();
            r.line(12, 1.f, 2.f, 1.f, 1.f, 1.f, 30.f);   // accepted, unheard
            EXPECT_TRUE(posts().empty());
        }
        return r.run(80);
    };
    const auto bank8 = response("tailbank8-x8~", false);
    EXPECT_EQ(response("tailbank16-x16~", false), bank8);
    EXPECT_EQ(response("tailbank16-x16~", true), bank8);
}

}  // namespace
