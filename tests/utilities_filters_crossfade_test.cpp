// The crossfading biquad filters through the host (sos2x~, sos12x~, sos20x~,
// recur12x~): the fade sample by sample and its length, the response against
// a double-precision cascade, no click, the pending list, refusals, disabled
// vectors.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "utilities_filters_support.h"

using namespace filters_test;

namespace {

struct Member {
    std::string cls;
    std::string who;
    int sections;
    bool gain;              // a gain, then sections whose numerators start with 1
    double fade_time;       // seconds
    bool output_constant;   // 1e-37 also added to what leaves each set
    std::string banner;
    int count() const { return gain ? 1 + 4 * sections : 5 * sections; }
    int fade(double sr) const { return int(std::trunc(sr * fade_time + 1.0)); }
};
void PrintTo(const Member& m, std::ostream* os) { *os << m.cls; }

const std::vector<Member> members = {
    {"sos2x~", "sos2x", 1, false, 0.03, true, "- Orvane~ extern lib : sos2x~"},
    {"sos12x~", "sos12x", 6, false, 0.03, false, "- Orvane~ extern lib : sos12x~ -"},
    {"sos20x~", "sos20x", 10, false, 0.03, false, "- Orvane~ extern lib : sos20x~ -"},
    {"recur12x~", "recur12x", 6, true, 0.05, false, "- Orvane~ extern lib : recur12x~ - 10ms commutation - raz_mem"},
};

std::string list_of(const Member& m, const Cascade& c) { return coef_list(c, m.gain); }

// Every section passing its input, the whole scaled by g (in section 1's b0,
// or in the gain).
Cascade gain_cascade(const Member& m, double g) {
    Cascade c;
    c.s.resize(size_t(m.sections));
    if (m.gain) c.gain = g;
    else c.s[0].b0 = g;
    return c;
}

Cascade random_cascade(const Member& m, uint32_t seed) {
    return filters_test::random_cascade(m.sections, m.gain, m.gain ? 0.75 : 1.0, seed);
}

// What a set of pure gains gives for an input of 1: section 1 adds 1e-37 to
// its first term, the unity sections after it pass that on exactly.
float set_output(float gained) { return float(double(gained) + 1e-37); }
float leaving(const Member& m, float ya, float yb) {
    if (m.output_constant) return float(double(ya) + 1e-37) + float(double(yb) + 1e-37);
    return ya + yb;
}
float leaving_idle(const Member& m, float y) { return m.output_constant ? float(double(y) + 1e-37) : y; }

class Crossfade : public ::testing::TestWithParam<Member> {
protected:
    void SetUp() override { h = &fresh_host(); }
    TestHost* h = nullptr;
};

// ---------------------------------------------------------------------------

class FadeLength : public ::testing::TestWithParam<std::tuple<Member, double>> {};

// From the pass-through set to a silent one with an input of 1: the output is
// the accumulated fade gain of set A for exactly N samples, then set B alone.
TEST_P(FadeLength, FadesOverTruncOfRateTimesTimePlusOneSamples) {
    const auto& [m, sr] = GetParam();
    TestHost& h = fresh_host();
    h.set_samplerate(sr);
    Rig r(h, m.cls);
    h.dsp_start();
    const std::vector<float> before = r.run(std::vector<float>(64, 1.f));
    for (float v : before) ASSERT_EQ(v, leaving_idle(m, set_output(1.f)));
    r.send_list(list_of(m, gain_cascade(m, 0.0)));

    const int N = m.fade(sr);
    EXPECT_EQ(N, m.fade_time == 0.03 ? (sr == 44100 ? 1324 : 1441) : (sr == 44100 ? 2206 : 2401));
    const std::vector<float> out = r.run(std::vector<float>(size_t((N / 64 + 3) * 64), 1.f));
    const float inc = float(1.0 / double(N));
    float ga = 1.f;
    for (int k = 0; k < N; ++k) {
        ga += -inc;
        ASSERT_EQ(out[size_t(k)], leaving(m, set_output(ga), set_output(0.f))) << "fade step " << k + 1;
    }
    for (size_t i = size_t(N); i < out.size(); ++i) ASSERT_EQ(out[i], leaving_idle(m, set_output(0.f))) << i;
}

INSTANTIATE_TEST_SUITE_P(Members, FadeLength,
                         ::testing::Combine(::testing::ValuesIn(members), ::testing::Values(44100.0, 48000.0)));

// ---------------------------------------------------------------------------

// Once the fade into a new set has ended, noise through the object matches a
// cascade of the same coefficients in double precision.
TEST_P(Crossfade, MatchesADoublePrecisionCascade) {
    const Member& m = GetParam();
    Rig r(*h, m.cls);
    h->dsp_start();
    Cascade ref = random_cascade(m, 11);
    r.send_list(list_of(m, ref));
    r.silence(size_t((m.fade(44100) / 64 + 2) * 64));   // the fade, on silence
    const std::vector<float> in = noise(8192, 3);
    const std::vector<float> out = r.run(in);
    std::vector<double> want;
    for (float x : in) want.push_back(ref.step(x));
    EXPECT_LT(relative_error(out, want), 2e-5);
}

// A new set that differs everywhere from the old one, with a sine going
// through: no sample step during the fade is larger than the larger of the
// two filters' own steps.
TEST_P(Crossfade, ANewSetFadesInWithoutAClick) {
    const Member& m = GetParam();
    Rig r(*h, m.cls);
    h->dsp_start();
    const double sr = 44100;
    const int N = m.fade(sr);
    const size_t total = size_t((N / 64 + 40) * 64);
    const std::vector<float> in = sine(total + 4096, 441.0, sr);
    const std::vector<float> head(in.begin(), in.begin() + 4096);
    const std::vector<float> rest(in.begin() + 4096, in.end());
    r.run(head);
    Cascade b = random_cascade(m, 5);
    r.send_list(list_of(m, b));
    const std::vector<float> out = r.run(rest);

    auto largest_step = [](const std::vector<double>& v, size_t from) {
        double s = 0;
        for (size_t i = from + 1; i < v.size(); ++i) s = std::max(s, std::fabs(v[i] - v[i - 1]));
        return s;
    };
    // The steps of each filter alone, in steady state.
    std::vector<double> ya, yb;
    for (float x : in) {
        ya.push_back(x);
        yb.push_back(b.step(x));
    }
    const double limit = std::max(largest_step(ya, 2048), largest_step(yb, 2048)) * 1.05;
    double worst = 0;
    for (size_t i = 1; i < size_t(N) + 64; ++i) worst = std::max(worst, std::fabs(double(out[i]) - double(out[i - 1])));
    EXPECT_LE(worst, limit);
    EXPECT_GT(worst, 0.0);
}

// Three lists in a row: the first fades in, the third replaces the second in
// the pending slot and fades in from the vector after the first fade ends;
// the second never sounds.
TEST_P(Crossfade, TheLatestPendingListWins) {
    const Member& m = GetParam();
    Rig r(*h, m.cls);
    h->dsp_start();
    r.run(std::vector<float>(64, 1.f));
    r.send_list(list_of(m, gain_cascade(m, 2.0)));
    const std::vector<float> first = r.run(std::vector<float>(64, 1.f));
    r.send_list(list_of(m, gain_cascade(m, 3.0)));
    r.send_list(list_of(m, gain_cascade(m, 4.0)));
    const int N = m.fade(44100);
    std::vector<float> out = first;
    const std::vector<float> more = r.run(std::vector<float>(size_t((2 * N / 64 + 4) * 64), 1.f));
    out.insert(out.end(), more.begin(), more.end());

    const size_t end1 = size_t(N);                     // first sample after the first fade
    const size_t start2 = (end1 + 63) / 64 * 64;       // the next vector
    for (size_t i = end1; i < start2; ++i) EXPECT_EQ(out[i], 2.f) << i;
    // Rising all along (the accumulated gains may end a hair above the target).
    for (size_t i = 1; i < out.size(); ++i) ASSERT_GE(out[i], out[i - 1] - 1e-4f) << i;
    EXPECT_GT(out[start2], 2.f);
    for (size_t i = start2 + size_t(N); i < out.size(); ++i) ASSERT_EQ(out[i], 4.f) << i;
    // The second fade goes straight from 2 to 4.
    for (int k : {0, N / 4, N / 2, 3 * N / 4, N - 1})
        EXPECT_NEAR(out[start2 + size_t(k)], 2.0 + 2.0 * (k + 1) / N, 1e-4) << k;
}

// A list accepted before the first signal-chain build fades over one sample.
TEST_P(Crossfade, AListBeforeTheFirstBuildFadesOverOneSample) {
    const Member& m = GetParam();
    Rig r(*h, m.cls);
    r.send_list(list_of(m, gain_cascade(m, 2.0)));
    h->dsp_start();
    for (float v : r.run(std::vector<float>(128, 1.f))) ASSERT_EQ(v, 2.f);
}

// A fresh object passes its input; silence gives the anti-denormal constants.
TEST_P(Crossfade, AFreshObjectPassesItsInputAndSilenceLeavesTheConstants) {
    const Member& m = GetParam();
    Rig r(*h, m.cls);
    h->dsp_start();
    const std::vector<float> in = noise(256, 9);
    EXPECT_EQ(r.run(in), in);
    const float quiet = leaving_idle(m, set_output(0.f));
    EXPECT_NEAR(quiet, m.output_constant ? 2e-37 : 1e-37, 1e-43);
    for (float v : r.silence(256)) ASSERT_EQ(v, quiet);
}

// Disabled in the middle of a fade: zeros, and the fade resumes where it
// stood.  With pure gains nothing else depends on the cleared memories, so
// the enabled vectors give what an undisturbed object gives.
TEST_P(Crossfade, DisablingFreezesAFade) {
    const Member& m = GetParam();
    Rig a(*h, m.cls), b(*h, m.cls);
    h->dsp_start();
    h->run_vectors(1);   // the chain stores the rate
    const std::string l = list_of(m, gain_cascade(m, 2.0));
    a.send_list(l);
    b.send_list(l);
    h->clear_inputs();
    h->set_input(a.x, 0, std::vector<float>(64 * 40, 1.f));
    h->set_input(b.x, 0, std::vector<float>(64 * 40, 1.f));
    h->capture(a.x, 0);
    h->capture(b.x, 0);
    h->run_vectors(5);
    h->set_disabled(a.x, true);
    h->run_vectors(3);
    h->set_disabled(a.x, false);
    h->run_vectors(10);
    const std::vector<float>& oa = h->captured(a.x, 0);
    const std::vector<float>& ob = h->captured(b.x, 0);
    for (size_t i = 5 * 64; i < 8 * 64; ++i) ASSERT_EQ(oa[i], 0.f);
    std::vector<float> resumed(oa.begin(), oa.begin() + 5 * 64);
    resumed.insert(resumed.end(), oa.begin() + 8 * 64, oa.end());
    EXPECT_EQ(resumed, std::vector<float>(ob.begin(), ob.begin() + 15 * 64));
    EXPECT_LT(resumed.back(), 2.f);   // still fading
}

// Disabled while a filter with memory runs: zeros on every disabled vector,
// and the memories start from zero when it runs again.
TEST_P(Crossfade, DisabledVectorsAreSilentAndClearTheMemories) {
    const Member& m = GetParam();
    Rig r(*h, m.cls);
    h->dsp_start();
    Cascade ref = random_cascade(m, 21);
    r.send_list(list_of(m, ref));
    const size_t fade = size_t((m.fade(44100) / 64 + 2) * 64);
    std::vector<float> in(fade, 0.f);
    for (uint32_t k : {4u, 5u, 6u}) {
        const std::vector<float> more = noise(k == 6 ? 4096 : 1024, k);
        in.insert(in.end(), more.begin(), more.end());
    }
    r.stream(in);
    r.take(fade + 1024);
    h->set_disabled(r.x, true);
    for (float v : r.take(1024)) ASSERT_EQ(v, 0.f);
    h->set_disabled(r.x, false);
    const std::vector<float> out = r.take(4096);
    std::vector<double> want;
    for (size_t i = in.size() - 4096; i < in.size(); ++i) want.push_back(ref.step(in[i]));
    EXPECT_LT(relative_error(out, want), 2e-5);
}

// An unstable set is taken as sent; what leaves the object saturates at the
// largest float.
TEST_P(Crossfade, AnUnstableSetIsTakenAndTheOutputStaysFinite) {
    const Member& m = GetParam();
    Rig r(*h, m.cls);
    h->dsp_start();
    Cascade c = gain_cascade(m, 1.0);
    c.s[0].a1 = -2.5;
    c.s[0].a2 = 1.5;
    h->clear_console();
    r.send_list(list_of(m, c));
    EXPECT_TRUE(posts().empty());
    const std::vector<float> out = r.run(noise(44100 / 64 * 64, 8));
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
    EXPECT_EQ(peak(out, 64), FLT_MAX);
}

TEST_P(Crossfade, BannerAndHelpTexts) {
    const Member& m = GetParam();
    t_object* x = make(m.cls);
    EXPECT_EQ(load_posts(m.cls), (std::vector<std::string>{m.banner}));
    EXPECT_EQ(h->assist(x, false, 0), "Input signal");
    EXPECT_EQ(h->assist(x, false, 1), "coef list (" + std::to_string(m.count()) + " float)");
    EXPECT_EQ(h->assist(x, true, 0), "Output signal");
    EXPECT_EQ(h->assist(x, false, 2), "");
    EXPECT_EQ(h->inlet_count(x), 2);
    EXPECT_TRUE(h->inlet_is_signal(x, 0));
}

INSTANTIATE_TEST_SUITE_P(Members, Crossfade, ::testing::ValuesIn(members));

// ---------------------------------------------------------------------------
// Refused lists: the complaint, and the object exactly as it was (it still
// passes its input, with no fade started).

struct Refusal {
    std::string cls;
    int inlet;
    std::vector<t_atom> list;
    std::string line;
};
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.cls << " " << atoms_to_text(r.list); }

std::vector<t_atom> floats(int n, float v = 0.5f) { return std::vector<t_atom>(size_t(n), make_float(v)); }
std::vector<t_atom> with(std::vector<t_atom> v, size_t k, t_atom a) {
    v[k] = a;
    return v;
}

const std::vector<Refusal> refusals = [] {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    return std::vector<Refusal>{
        {"sos2x~", 1, floats(4), "\xA5sos2x: coef message --> wrong number (5) "},
        {"sos2x~", 0, floats(6), "\xA5sos2x: coef message --> wrong number (5) "},
        {"sos2x~", 1, {}, "\xA5sos2x: coef message --> wrong number (5) "},
        {"sos2x~", 1, with(floats(5), 2, make_long(0)), "\xA5sos2x: coef message --> wrong  type of argument (float)"},
        {"sos2x~", 0, with(floats(5), 4, make_sym("x")), "\xA5sos2x: coef message --> wrong  type of argument (float)"},
        {"sos2x~", 1, with(floats(5), 1, make_float(nan)), "\xA5sos2x: coef message --> wrong value (finite float)"},
        {"sos20x~", 1, floats(30), "\xA5sos20x: coef message --> wrong number (50) "},
        {"sos12x~", 1, floats(50), "\xA5sos12x: coef message --> wrong number (30) "},
        {"sos12x~", 1, with(floats(30), 16, make_long(1)), "\xA5sos12x: coef message --> wrong  type of argument (float)"},
        {"sos20x~", 1, with(floats(50), 49, make_float(-inf)), "\xA5sos20x: coef message --> wrong value (finite float)"},
        {"recur12x~", 1, floats(24), "\xA5recur12x: coef message --> wrong number (25) "},
        {"recur12x~", 1, floats(26), "\xA5recur12x: coef message --> wrong number (25) "},
        {"recur12x~", 1, with(floats(25), 0, make_long(1)),
         "\xA5recur12x: coef message --> wrong  type of argument (float)"},
        {"recur12x~", 0, with(floats(25), 3, make_float(inf)), "\xA5recur12x: coef message --> wrong value (finite float)"},
    };
}();

class CoefRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(CoefRefusal, PostsItsLineAndChangesNothing) {
    const Refusal& f = GetParam();
    TestHost& h = fresh_host();
    Rig r(h, f.cls);
    h.dsp_start();
    h.clear_console();
    h.send(r.x, f.inlet, "list", f.list);
    EXPECT_EQ(posts(), std::vector<std::string>{f.line});
    const std::vector<float> in = noise(64 * 30, 2);
    EXPECT_EQ(r.run(in), in);
}

INSTANTIATE_TEST_SUITE_P(Lists, CoefRefusal, ::testing::ValuesIn(refusals));

}  // namespace
