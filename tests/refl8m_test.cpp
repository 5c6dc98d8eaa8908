// The early-reflection generator through the host: its taps, its two mixes
// and the level, creation arguments, tap messages and their refusals, chain
// builds, disabled vectors and hostile messages.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "burst_signals.h"
#include "test_support.h"

using namespace orvane;
using namespace orvane::test;

namespace {

constexpr int taps_44100[8] = {2254, 2641, 2777, 3046, 3444, 3697, 3977, 4324};
constexpr int taps_48000[8] = {2454, 2874, 3023, 3316, 3749, 4024, 4329, 4707};
constexpr int DELAYS = 1, COEFS = 2, LEVEL = 3;   // inlets
constexpr int OUTLETS = 10;
int tap_outlet(int k) { return 2 + k; }           // k from 0

void capture_all(TestHost& h, t_object* x) {
    for (int o = 0; o < OUTLETS; ++o) h.capture(x, o);
}

std::vector<t_atom> tap(int index, float ms, float gain) {
    return {make_long(index), make_float(ms), make_float(gain)};
}

class Refl8m : public HostTest {};

TEST_F(Refl8m, BannerInletsOutletsAndHelpTexts) {
    t_object* x = make("refl8m~", "100.");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(load_posts("refl8m~"), std::vector<std::string>{"- Orvane~ extern lib : refl8m~ -"});
    ASSERT_EQ(host->inlet_count(x), 4);
    ASSERT_EQ(host->outlet_count(x), OUTLETS);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(host->inlet_is_signal(x, k), k == 0);
    for (int o = 0; o < OUTLETS; ++o) EXPECT_TRUE(host->outlet_is_signal(x, o));
    const std::vector<std::string> inlets = {"in1", "list delays", "list coef hlshelf", "float", ""};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(host->assist(x, false, k), inlets[size_t(k)]);
    for (int o = 0; o < OUTLETS; ++o) EXPECT_EQ(host->assist(x, true, o), "out" + std::to_string(o + 1));
    EXPECT_EQ(host->assist(x, true, OUTLETS), "");
    EXPECT_EQ(host->assist(x, true, -1), "");
}

// The raw taps sound at once, each the input delayed by its default tap, at
// any rate; the mixes stay silent without gains, coefficients and level.
TEST_F(Refl8m, DefaultTapsAtTwoRates) {
    for (const auto& [sr, want] : std::vector<std::pair<double, const int*>>{{44100, taps_44100}, {48000, taps_48000}}) {
        host->reset();
        host->set_samplerate(sr);
        t_object* x = make("refl8m~", "100.");
        host->set_input(x, 0, impulse_at(0, 64, 0.75f));
        capture_all(*host, x);
        host->dsp_start();
        host->run_vectors(80);
        for (int k = 0; k < 8; ++k) {
            const std::vector<float>& t = host->captured(x, tap_outlet(k));
            EXPECT_EQ(nonzero(t), std::vector<size_t>{size_t(want[k])}) << sr << " tap " << k + 1;
            EXPECT_EQ(t[size_t(want[k])], 0.75f);
        }
        for (int o = 0; o < 2; ++o) EXPECT_TRUE(nonzero(host->captured(x, o)).empty()) << sr << " mix " << o + 1;
        host->dsp_stop();
    }
}

// Tap 3 at 1 ms with gain 1 and pass-through coefficients: out5 is the input
// 44 samples late, and out1 carries it too, as the filter passes it plus
// 2e-37 once the sum is silent.
TEST_F(Refl8m, OneTapThroughThePassThroughFilter) {
    t_object* x = make("refl8m~", "100.");
    host->send(x, DELAYS, "list", tap(3, 1.f, 1.f));
    host->send(x, COEFS, "list", atoms("1. 0. 0. 0. 0."));
    host->send(x, LEVEL, "float", {make_float(1.f)});
    const std::vector<float> in = noise(64 * 40, 3);
    host->set_input(x, 0, in);
    capture_all(*host, x);
    host->dsp_start();
    host->run_vectors(45);
    const std::vector<float>& out5 = host->captured(x, 4);
    const std::vector<float>& out1 = host->captured(x, 0);
    for (size_t i = 0; i < 44; ++i) ASSERT_EQ(out5[i], 0.f);
    for (size_t i = 44; i < in.size() + 44; ++i) ASSERT_EQ(out5[i], in[i - 44]) << i;
    // Past the glide, the mix is the tap.
    for (size_t i = 1400; i < in.size() + 44; ++i) ASSERT_EQ(out1[i], out5[i]) << i;
    EXPECT_EQ(out1.back(), float(float(0.f + 1e-37) + 1e-37)) << "a silent sum gives 2e-37";
    for (float v : host->captured(x, 1)) ASSERT_LT(std::fabs(v), 1e-36f) << "the even mix has no gained tap";
}

// Each mix is the filtered gained sum of its taps (odd: 1, 3, 5, 7; even: 2,
// 4, 6, 8), scaled by the root of the level as it glides.
TEST_F(Refl8m, MixesAreTheFilteredGainedTapSumsScaledByTheRootOfTheLevel) {
    t_object* x = make("refl8m~", "20.");
    host->clear_console();
    const float ms[8] = {0.5f, 1.f, 2.9f, 3.3f, 5.7f, 7.1f, 11.3f, 13.9f};
    const float g[8] = {0.9f, -0.8f, 0.7f, 0.6f, -0.5f, 0.4f, 0.3f, 0.2f};
    for (int k = 0; k < 8; ++k) host->send(x, DELAYS, "list", tap(k + 1, ms[k], g[k]));
    // Noise, then silence long enough for the filters to settle on the
    // anti-denormal constant.
    const size_t before = 640, after = 3200, silence = 1920;
    host->set_input(x, 0, noise(before + after, 9));
    capture_all(*host, x);
    host->dsp_start();
    host->run_vectors(long(before / 64));
    host->send(x, COEFS, "list", atoms("0.7 -0.2 0.05 -0.6 0.1"));
    host->send(x, LEVEL, "float", {make_float(0.25f)});
    host->run_vectors(long((after + silence) / 64));
    EXPECT_TRUE(posts().empty());

    reference_biquad odd, even;
    reference_level level;
    const ChainFloatMode mode;   // the reference computes as the chain does
    for (size_t i = 0; i < before + after + silence; ++i) {
        float t[8];
        for (int k = 0; k < 8; ++k) t[k] = host->captured(x, tap_outlet(k))[i];
        const float sa = g[0] * t[0] + (g[6] * t[6] + (g[2] * t[2] + g[4] * t[4]));
        const float sb = g[1] * t[1] + (g[7] * t[7] + (g[3] * t[3] + g[5] * t[5]));
        if (i == before) {
            odd.set(0.7f, -0.2f, 0.05f, -0.6f, 0.1f);
            even.set(0.7f, -0.2f, 0.05f, -0.6f, 0.1f);
            level.start(0.25);
        }
        const float gain = i >= before ? level.next() : 0.f;
        ASSERT_EQ(host->captured(x, 0)[i], odd.step(sa, true) * gain) << i;
        ASSERT_EQ(host->captured(x, 1)[i], even.step(sb, true) * gain) << i;
    }
}

// The maximum delay from the creation argument, seen through a tap sent
// beyond it: the tap is held to the circular length of the memory that the
// maximum delay gives, less one (the line is written before the taps are
// read): nblk x n - 1 samples.
struct CreationCase {
    std::vector<t_atom> args;
    std::string complaint;
    size_t longest;
};
void PrintTo(const CreationCase& c, std::ostream* os) { *os << patch_text(c.args); }
class Refl8mCreation : public ::testing::TestWithParam<CreationCase> {};

TEST_P(Refl8mCreation, MaximumDelayFromTheArgument) {
    const CreationCase& c = GetParam();
    TestHost& h = fresh_host();
    t_object* x = h.create("refl8m~", c.args);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(errors(), c.complaint.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.complaint});
    h.send(x, DELAYS, "list", tap(8, 1e6f, 0.f));
    h.set_input(x, 0, impulse_at(0, 64));
    for (int k = 0; k < 8; ++k) h.capture(x, tap_outlet(k));
    h.dsp_start();
    h.run_vectors(long(c.longest / 64 + 3));
    EXPECT_EQ(nonzero(h.captured(x, tap_outlet(7))), std::vector<size_t>{c.longest});
    // The default taps are held to it too; those inside it run as they are.
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(nonzero(h.captured(x, tap_outlet(k))), std::vector<size_t>{std::min(size_t(taps_44100[k]), c.longest)});
}

INSTANTIATE_TEST_SUITE_P(Cases, Refl8mCreation,
                         ::testing::Values(CreationCase{{}, "", 127},
                                           CreationCase{atoms("200"), "refl8m~: argument non valide", 127},
                                           CreationCase{atoms("200."), "", 8831},
                                           CreationCase{atoms("0.5"), "", 127},
                                           CreationCase{atoms("60."), "", 2687},
                                           CreationCase{atoms("bar"), "refl8m~: argument non valide", 127},
                                           CreationCase{{make_float(std::nanf(""))}, "refl8m~: argument non valide", 127},
                                           CreationCase{atoms("1e30"), "refl8m~: argument non valide", 127}));

// A tap message moves its tap at once (not only at the next reset), held to
// one sample up to the circular length of the memory less one (4416 - 1
// samples for 100 ms), and takes its gain in any case, far beyond 120 dB
// too.
TEST_F(Refl8m, TapMovesAtOnceAndStaysInside) {
    t_object* x = make("refl8m~", "100.");
    host->clear_console();
    host->send(x, COEFS, "list", atoms("1. 0. 0. 0. 0."));
    host->send(x, LEVEL, "float", {make_float(1.f)});
    // {delay, gain}; the last two keep the delay and change only the gain.
    const std::vector<std::pair<float, float>> cases = {
        {10.f, 0.5f}, {1.f, 0.5f}, {0.5f, 0.5f}, {-5.f, 0.5f}, {1e9f, 0.5f}, {0.01f, 0.5f},
        {std::numeric_limits<float>::infinity(), 0.5f}, {70.f, 0.5f}, {std::nanf(""), 0.5f},
        {100.1f, 0.5f}, {30.f, 0.f}, {30.f, 0.25f}, {30.f, 1e7f}};
    const std::vector<size_t> samples = {441, 44, 22, 1, 4415, 1, 4415, 3087, 1, 4414, 1323, 1323, 1323};
    // One impulse at the start of every window; each message arrives between
    // two vectors of a running chain, just before its window.
    const size_t window = 80 * 64;
    const size_t lead = 30 * 64;   // the level glides, in silence
    std::vector<float> in(lead + window * cases.size(), 0.f);
    for (size_t w = 0; w < cases.size(); ++w) in[lead + w * window] = 1.f;
    host->set_input(x, 0, in);
    host->capture(x, 1);
    host->capture(x, tap_outlet(1));
    host->dsp_start();
    host->run_vectors(long(lead / 64));
    for (const auto& [ms, gain] : cases) {
        host->send(x, DELAYS, "list", tap(2, ms, gain));
        host->run_vectors(long(window / 64));
    }
    const std::vector<float>& t2 = host->captured(x, tap_outlet(1));
    const std::vector<float>& even = host->captured(x, 1);
    for (size_t w = 0; w < cases.size(); ++w) {
        const size_t start = lead + w * window, at = start + samples[w];
        const std::vector<float> part(t2.begin() + long(start), t2.begin() + long(start + window));
        EXPECT_EQ(nonzero(part), std::vector<size_t>{samples[w]}) << cases[w].first;
        EXPECT_NEAR(even[at], cases[w].second, 1e-30) << "the gain is taken";
    }
    EXPECT_TRUE(posts().empty());
}

struct RefusalCase {
    int inlet;
    std::vector<t_atom> list;
    std::string complaint;   // "" when ignored silently
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << (c.inlet == DELAYS ? "delays " : c.inlet == COEFS ? "hlshelfb " : "float ") << patch_text(c.list); }
class Refl8mRefusal : public ::testing::TestWithParam<RefusalCase> {};

// A refused message changes nothing: the taps, their gains, the coefficients
// and the level all stay as they were.
TEST_P(Refl8mRefusal, ChangesNothing) {
    const RefusalCase& c = GetParam();
    TestHost& h = fresh_host();
    t_object* x = make("refl8m~", "100.");
    for (int k = 0; k < 8; ++k) h.send(x, DELAYS, "list", tap(k + 1, float(k + 1), 0.5f));
    h.send(x, COEFS, "list", atoms("0.5 0. 0. 0. 0."));
    h.send(x, LEVEL, "float", {make_float(1.f)});
    h.set_input(x, 0, std::vector<float>(1 << 16, 1.f));
    h.dsp_start();
    h.run_vectors(100);
    capture_all(h, x);
    h.run_vectors(1);
    std::vector<float> settled;
    for (int o = 0; o < OUTLETS; ++o) settled.push_back(h.captured(x, o).back());
    h.clear_console();
    h.send(x, c.inlet, "list", c.list);
    EXPECT_EQ(posts(), c.complaint.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.complaint});
    EXPECT_TRUE(host_complaints().empty());
    h.clear_captures();
    capture_all(h, x);
    h.run_vectors(30);
    for (int o = 0; o < OUTLETS; ++o)
        for (float v : h.captured(x, o)) ASSERT_EQ(v, settled[size_t(o)]) << "outlet " << o + 1;
}

const float inf = std::numeric_limits<float>::infinity();
const std::string delay_count = "refl8m~: delay message --> wrong number (3) ";
const std::string delay_type = "refl8m~: delay message --> wrong  type of argument (1 int 2 float)";
const std::string delay_gain = "refl8m~: delay message --> wrong value (gain out of range)";
const std::string coef_count = "refl8m~: hlshelfb message --> wrong number (5) ";
const std::string coef_type = "refl8m~: hlshelfb message --> wrong  type of argument (5 float)";
const std::string coef_value = "refl8m~: hlshelfb message --> wrong value (finite float)";

INSTANTIATE_TEST_SUITE_P(
    Cases, Refl8mRefusal,
    ::testing::Values(
        RefusalCase{DELAYS, atoms("9 20. 1."), ""}, RefusalCase{DELAYS, atoms("0 20. 1."), ""},
        RefusalCase{DELAYS, atoms("-3 20. 1."), ""}, RefusalCase{DELAYS, atoms("2 20."), delay_count},
        RefusalCase{DELAYS, atoms("2 20. 1. 1."), delay_count}, RefusalCase{DELAYS, atoms(""), delay_count},
        RefusalCase{DELAYS, atoms("2.5 20. 1."), delay_type}, RefusalCase{DELAYS, atoms("2 20 1."), delay_type},
        RefusalCase{DELAYS, atoms("2 20. 1"), delay_type}, RefusalCase{DELAYS, atoms("2 foo 1."), delay_type},
        RefusalCase{DELAYS, {make_long(2), make_float(20.f), make_float(std::nanf(""))}, delay_gain},
        RefusalCase{DELAYS, {make_long(2), make_float(20.f), make_float(-inf)}, delay_gain},
        RefusalCase{DELAYS, {make_long(2), make_float(20.f), make_float(inf)}, delay_gain},
        RefusalCase{COEFS, atoms("1. 0. 0. 0."), coef_count}, RefusalCase{COEFS, atoms(""), coef_count},
        RefusalCase{COEFS, atoms("1. 0. 0 0. 0."), coef_type},
        RefusalCase{COEFS, {make_float(1), make_float(0), make_float(inf), make_float(0), make_float(0)}, coef_value},
        RefusalCase{COEFS, {make_float(1), make_float(0), make_float(0), make_float(std::nanf("")), make_float(0)},
                    coef_value},
        RefusalCase{LEVEL, {make_float(inf)}, "refl8m~: float message --> wrong value (power must be finite)"}));

// A disabled spell zeroes every outlet every vector and clears the line and
// filters once; gains, coefficients, taps and level survive it.
// The source inlet takes the messages too: a number there is the level,
// `delays` and `hlshelfb` messages are taken, and a plain list is reported.
TEST_F(Refl8m, TheSourceInletTakesTheMessages) {
    auto render = [&](bool through_source) {
        host->reset();
        t_object* x = make("refl8m~", "20.");
        host->set_input(x, 0, noise(64 * 30, 4));
        for (int k = 1; k <= 8; ++k) {
            const std::vector<t_atom> t = tap(k, 1.5f * float(k), 1.f / float(k));
            if (through_source) host->send(x, 0, "delays", t);
            else host->send(x, DELAYS, "list", t);
        }
        const std::vector<t_atom> coefs = atoms("0.7 -0.2 0.05 -0.6 0.1");
        if (through_source) host->send(x, 0, "hlshelfb", coefs);
        else host->send(x, COEFS, "list", coefs);
        host->send_float(x, through_source ? 0 : LEVEL, 0.25f);
        capture_all(*host, x);
        host->dsp_start();
        host->run_vectors(30);
        std::vector<std::vector<float>> out;
        for (int o = 0; o < OUTLETS; ++o) out.push_back(host->captured(x, o));
        return out;
    };
    const auto through = render(true);
    EXPECT_EQ(through, render(false));
    EXPECT_NE(nonzero(through[0]).size(), 0u);
    host->reset();
    t_object* x = make("refl8m~", "20.");
    host->send(x, 0, "list", tap(1, 2.f, 0.5f));
    EXPECT_EQ(host_complaints(), std::vector<std::string>{"refl8m~: no method for 'list'"});
}

TEST_F(Refl8m, DisabledSpellStartsFromASilentLine) {
    t_object* x = make("refl8m~", "100.");
    host->send(x, DELAYS, "list", tap(1, 10.f, 1.f));
    host->send(x, COEFS, "list", atoms("1. 0. 0. 0. 0."));
    host->send(x, LEVEL, "float", {make_float(1.f)});
    host->set_input(x, 0, std::vector<float>(1 << 20, 1.f));
    host->dsp_start();
    host->run_vectors(100);

    host->set_disabled(x, true);
    capture_all(*host, x);
    host->run_vectors(3);
    for (int o = 0; o < OUTLETS; ++o)
        for (float v : host->captured(x, o)) ASSERT_EQ(v, 0.f);
    host->clear_captures();
    host->set_disabled(x, false);
    capture_all(*host, x);
    host->run_vectors(taps_44100[1] / 64 + 1);   // past the second tap's first sample
    const std::vector<float>& t1 = host->captured(x, tap_outlet(0));
    EXPECT_EQ(t1[440], 0.f);
    EXPECT_EQ(t1[441], 1.f);
    EXPECT_EQ(host->captured(x, 0)[441], 1.f) << "the level was kept";
    ASSERT_GT(host->captured(x, tap_outlet(1)).size(), size_t(taps_44100[1]));
    EXPECT_EQ(host->captured(x, tap_outlet(1))[size_t(taps_44100[1]) - 1], 0.f);
}

TEST_F(Refl8m, NewVectorSizeResizesTheLine) {
    t_object* x = make("refl8m~", "100.");
    host->dsp_start();
    host->run_vectors(2);
    host->dsp_stop();
    host->clear_console();
    host->set_vectorsize(256);
    host->send(x, DELAYS, "list", tap(1, 1e6f, 0.f));
    host->set_input(x, 0, impulse_at(0, 256));
    host->capture(x, tap_outlet(0));
    host->dsp_start();
    host->run_vectors(20);
    EXPECT_EQ(posts(), std::vector<std::string>{"realloc"});
    EXPECT_EQ(nonzero(host->captured(x, tap_outlet(0))), std::vector<size_t>{4607});   // 18 x 256 - 1
}

// A chain build whose memory cannot be had adds no perform routine and keeps
// the memory the object had, with the sizes that describe it.
TEST_F(Refl8m, FailedResizeKeepsTheOldMemory) {
    t_object* x = make("refl8m~", "300000.");
    host->dsp_start();
    host->run_vectors(2);
    host->dsp_stop();
    host->clear_console();
    host->set_samplerate(1e7);
    host->set_input(x, 0, std::vector<float>(640, 1.f));
    host->capture(x, tap_outlet(0));
    host->dsp_start();
    host->run_vectors(5);
    EXPECT_EQ(posts(), std::vector<std::string>{"realloc"});
    host->send(x, DELAYS, "list", tap(1, 1.f, 1.f));
    host->send(x, DELAYS, "list", tap(2, 1e9f, 1.f));
    host->run_vectors(5);
    for (float v : host->captured(x, tap_outlet(0))) ASSERT_EQ(v, 0.f);
    host->dsp_stop();
    host->clear_console();
    host->clear_captures();
    host->set_samplerate(44100);
    host->set_input(x, 0, impulse_at(0, 64));
    host->capture(x, tap_outlet(0));
    host->dsp_start();
    host->run_vectors(3);
    EXPECT_TRUE(posts().empty());
    EXPECT_EQ(nonzero(host->captured(x, tap_outlet(0))), std::vector<size_t>{44});
}

// A NaN or an infinity in the input leaves the mixes as what it is, never as
// a large finite sample; the mix filters start each vector after it from
// rest, so the mixes are finite again from the vector after the one in which
// the last tap (8 ms, 352 samples) passed it, and soon where they were.
TEST_F(Refl8m, ANonFiniteInputLeavesAsItIsAndTheMixesComeBack) {
    for (float bad : {inf, -inf, std::nanf("")}) {
        host->reset();
        t_object* x = make("refl8m~", "100.");
        for (int k = 1; k <= 8; ++k) host->send(x, DELAYS, "list", tap(k, float(k), 0.5f));
        host->send(x, COEFS, "list", atoms("0.1 0. 0. -1.8 0.81"));
        host->send(x, LEVEL, "float", {make_float(1.f)});
        const size_t at = 64 * 100 + 5;
        std::vector<float> in(64 * 400, 0.25f);
        in[at] = bad;
        host->set_input(x, 0, in);
        capture_all(*host, x);
        host->dsp_start();
        host->run_vectors(400);
        for (int o = 0; o < 2; ++o) {
            const std::vector<float>& v = host->captured(x, o);
            EXPECT_TRUE(never_large_and_finite(v, 100.f)) << bad << " mix " << o + 1;
            EXPECT_FALSE(std::isfinite(v[at + size_t(44 * (o + 1))])) << "tap " << o + 1 << " meets it";
            for (size_t i = (at + 352) / 64 * 64 + 64; i < v.size(); ++i)
                ASSERT_TRUE(std::isfinite(v[i])) << bad << " mix " << o + 1 << " sample " << i;
            EXPECT_NEAR(v.back(), v[at - 1], 1e-5) << bad << " mix " << o + 1;
        }
    }
}

// Hostile atom lists through every inlet: no crash, finite outlets.
TEST_F(Refl8m, SurvivesHostileMessages) {
    t_object* x = make("refl8m~", "30.");
    const float nan = std::nanf("");
    const std::vector<std::vector<t_atom>> lists = {
        {},
        {make_float(nan)},
        {make_float(inf)},
        {make_float(-inf)},
        {make_float(3.4e38f)},
        {make_long(-2147483647 - 1)},
        {make_sym("foo")},
        {make_long(1), make_float(nan), make_float(1.f)},
        {make_long(1), make_float(inf), make_float(1.f)},
        {make_long(1), make_float(5.f), make_float(nan)},
        {make_long(1), make_float(5.f), make_float(1e6f)},
        {make_long(2147483647), make_float(1.f), make_float(1.f)},
        {make_long(8), make_float(-1e30f), make_float(-2.f)},
        {make_float(1.f), make_float(0.f), make_float(0.f), make_float(-1.99999f), make_float(0.99999f)},
        {make_float(1.f), make_float(0.f), make_float(0.f), make_float(-1.9f), make_float(0.95f)},
        {make_float(nan), make_float(nan), make_float(nan), make_float(nan), make_float(nan)},
        std::vector<t_atom>(300, make_float(1.f)),
    };
    const std::vector<std::string> selectors = {"list", "float", "int", "bang", "delays", "hlshelfb", "set"};
    host->set_input(x, 0, noise(1 << 16, 5));
    capture_all(*host, x);
    host->dsp_start();
    for (int inlet = 0; inlet < host->inlet_count(x); ++inlet)
        for (const std::string& sel : selectors)
            for (const std::vector<t_atom>& list : lists) {
                host->send(x, inlet, sel, list);
                host->run_vectors(1);
            }
    host->run_vectors(200);
    EXPECT_TRUE(all_finite(*host, x, OUTLETS));
    EXPECT_TRUE(host->alive(x));
    // The largest gains and level.  A stable set that drives single
    // precision past its range saturates there: the mixes stay finite, and
    // stay so once such a set is replaced.
    for (int k = 1; k <= 8; ++k) host->send(x, DELAYS, "list", tap(k, float(k), k % 2 ? 1e6f : -1e6f));
    host->send(x, LEVEL, "float", {make_float(3.4e38f)});
    host->set_input(x, 0, std::vector<float>(64 * 2000, 1.f));
    const char* resonant = "1e6 0. 0. -1.9999998 0.9999999";
    for (const char* set : {resonant, "3e38 3e38 3e38 0. 0.", "1e30 0. 0. -1.9999998 0.9999999"}) {
        host->clear_captures();
        capture_all(*host, x);
        host->send(x, COEFS, "list", atoms(set));
        host->run_vectors(400);
        host->send(x, COEFS, "list", atoms(resonant));
        host->run_vectors(100);
        EXPECT_TRUE(all_finite(*host, x, OUTLETS)) << set;
    }
}

}  // namespace
