// The oversampled state-variable filter through the host: its four responses
// against the same recursion in double precision and at a few frequencies,
// the parameter inlets and their 16-sample sampling, the mode, "clear",
// creation arguments, disabled vectors.
#include <cfloat>
#include <cmath>

#include "utilities_filters_support.h"

using namespace filters_test;

namespace {

constexpr double sr = 44100;

// The filter's recursion in double precision, from the same c and d.
struct Svf {
    int mode = 0;
    double b = 0, l = 0, s = 0;
    float c = 0, d = 0;
    Svf(int m, double f, double r) : mode(m) { set(f, r); }
    void set(double f, double r) {
        if (f > 0.5 * sr) f = 0.5 * sr;
        if (f < 0) f = 0;
        c = float(2 * std::sin(f * M_PI / (2 * sr)));
        d = float(0.99 - r);
        if (d > 0.7f) d = 0.7f;
        if (d < -0.01f) d = -0.01f;
    }
    double step(double x) {
        s = s * (0.98 - d) + x * (d + 0.02);
        const double l1 = b * c + l, h1 = s - l1 - b * d, b1 = h1 * c + b;
        const double l2 = b1 * c + l1, h2 = s - l2 - b1 * d, b2 = h2 * c + b1;
        b = b2 - 0.0001 * b2 * b2 * b2;
        l = l2;
        return mode == 0 ? l2 : mode == 1 ? h2 : mode == 2 ? b : h2 + l2;
    }
};

// The same recursion with the precisions the filter's description gives it:
// single precision, except the smoothing and the limiter's product and sum,
// formed in double and rounded to single.  From rest, it is what the filter
// gives sample for sample while its values stay finite.
struct SvfSingle {
    int mode = 0;
    float b = 0, l = 0, s = 0, c = 0, d = 0;
    SvfSingle(int m, float f, float r) : mode(m) { set(f, r); }
    void set(float f, float r) {
        if (double(f) > 0.5 * sr) f = float(0.5 * sr);
        if (f < 0) f = 0;
        c = float(2.0 * std::sin(double(f) * 3.141592653589793 / (2.0 * sr)));
        d = float(0.99 - double(r));
        if (d > 0.7f) d = 0.7f;
        if (d < -0.01f) d = -0.01f;
    }
    float step(float x) {
        s = float(double(s) * (0.98 - double(d)) + double(x) * (double(d) + 0.02));
        const float l1 = b * c + l, h1 = s - l1 - b * d, b1 = h1 * c + b;
        const float l2 = b1 * c + l1, h2 = s - l2 - b1 * d, b2 = h2 * c + b1;
        b = float(double(b2) + double(b2 * (b2 * b2)) * -0.0001);
        l = l2;
        return mode == 0 ? l2 : mode == 1 ? h2 : mode == 2 ? b : h2 + l2;
    }
};

std::string args_of(double f, double r) {
    char b[64];
    std::snprintf(b, sizeof b, "%.9g %.9g", f, r);
    std::string s = b;
    // Both as floats.
    auto dot = [](std::string w) { return w.find_first_of(".e") == std::string::npos ? w + "." : w; };
    const size_t sp = s.find(' ');
    return dot(s.substr(0, sp)) + " " + dot(s.substr(sp + 1));
}

class Statevar : public HostTest {
protected:
    // Input and frequency signals into one object; its output is captured.
    // From a fresh build, as Rig::run does.
    void h_run(Rig& r, const std::vector<float>& in, const std::vector<float>& freq) {
        host->clear_captures();
        host->clear_inputs();
        host->set_input(r.x, 0, in);
        host->set_input(r.x, 1, freq);
        host->capture(r.x, 0);
        host->dsp_stop();
        host->dsp_start();
        host->run_vectors(long(in.size() / 64));
    }

    Rig make_rig(double f, double r, int mode) {
        Rig rig(*host, "statevar2", args_of(f, r));
        if (mode) host->send_int(rig.x, 0, mode);
        host->dsp_start();
        return rig;
    }
};

struct Response {
    int mode;
    double f, r;
};
void PrintTo(const Response& p, std::ostream* os) { *os << "mode " << p.mode << " f " << p.f << " r " << p.r; }

class StatevarResponse : public Statevar, public ::testing::WithParamInterface<Response> {};

// Noise through the object against the recursion in double precision.
TEST_P(StatevarResponse, MatchesTheRecursionInDoublePrecision) {
    const Response& p = GetParam();
    Rig rig = make_rig(p.f, p.r, p.mode);
    Svf ref(p.mode, p.f, p.r);
    const std::vector<float> in = noise(8192, 4);
    const std::vector<float> out = rig.run(in);
    std::vector<double> want;
    for (float x : in) want.push_back(ref.step(x));
    EXPECT_LT(relative_error(out, want), 2e-4);
}

// A constant input of 1 settles at 1 in low-pass and notch, 0 in high-pass
// and band-pass.
TEST_P(StatevarResponse, AConstantInputSettles) {
    const Response& p = GetParam();
    Rig rig = make_rig(p.f, p.r, p.mode);
    const std::vector<float> out = rig.run(std::vector<float>(64 * 1400, 1.f));
    EXPECT_NEAR(out.back(), p.mode == 0 || p.mode == 3 ? 1.0 : 0.0, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Settings, StatevarResponse,
                         ::testing::Values(Response{0, 1000, 0.5}, Response{1, 1000, 0.5}, Response{2, 1000, 0.9},
                                           Response{3, 1000, 0.5}, Response{0, 150, 0.95}, Response{1, 6000, 0.3},
                                           Response{2, 3000, 0.98}, Response{3, 12000, 0.7}));

// Sines at a decade below, at and a decade above a cutoff of 1 kHz: each
// response passes, stops, peaks or notches where it should, with the
// amplitudes the double-precision recursion gives.
TEST_F(Statevar, ResponsesAtAFewFrequencies) {
    struct Want {
        int mode;
        double below, at, above;   // dB, within 1 dB
    };
    const double f = 1000, r = 0.5;
    auto gain = [&](int mode, double hz, bool reference) {
        const std::vector<float> in = sine(64 * 700, hz, sr);
        std::vector<float> out;
        if (reference) {
            Svf ref(mode, f, r);
            for (float x : in) out.push_back(float(ref.step(x)));
        } else {
            Rig rig = make_rig(f, r, mode);
            out = rig.run(in);
            host->free(rig.x);
        }
        return 20 * std::log10(peak(out, 4410));
    };
    for (int mode = 0; mode < 4; ++mode)
        for (double hz : {100.0, 1000.0, 10000.0}) EXPECT_NEAR(gain(mode, hz, false), gain(mode, hz, true), 0.01);
    EXPECT_NEAR(gain(0, 100, false), 0, 0.5);      // low-pass
    EXPECT_LT(gain(0, 10000, false), -30);
    // High-pass (the input smoothing takes some treble: about -6 dB at 10 kHz
    // with this damping).
    EXPECT_LT(gain(1, 100, false), -30);
    EXPECT_GT(gain(1, 10000, false), gain(1, 100, false) + 30);
    EXPECT_GT(gain(2, 1000, false), gain(2, 100, false) + 15);   // band-pass
    EXPECT_GT(gain(2, 1000, false), gain(2, 10000, false) + 15);
    EXPECT_LT(gain(3, 1000, false), -10);          // notch
    EXPECT_NEAR(gain(3, 100, false), 0, 0.5);
    EXPECT_GT(gain(3, 10000, false), gain(3, 1000, false) + 5);
}

// At or above half the rate c is 2 sin(pi/4): the same output for any such
// frequency.
TEST_F(Statevar, FrequenciesAboveHalfTheRateAreHeldToIt) {
    const std::vector<float> in = noise(2048, 7);
    Rig a = make_rig(sr / 2, 0.5, 2);
    Rig b = make_rig(sr * 10, 0.5, 2);
    const std::vector<float> oa = a.run(in);
    const std::vector<float> ob = b.run(in);
    EXPECT_EQ(oa, ob);
    Svf ref(2, sr / 2, 0.5);
    EXPECT_EQ(ref.c, 1.4142135f);
}

// A frequency of 0 (or below) stops the low-pass state where it is.
TEST_F(Statevar, AtZeroHertzTheLowPassHoldsItsValue) {
    Rig rig = make_rig(500, 0.5, 0);
    rig.run(std::vector<float>(64 * 4, 1.f));
    for (float f : {0.f, -100.f}) {
        host->send_float(rig.x, 1, f);
        const std::vector<float> out = rig.run(noise(512, 3));
        for (float v : out) ASSERT_EQ(v, out[0]);
        EXPECT_GT(out[0], 0.1f);
    }
}

// With a signal on the frequency inlet the coefficients are taken at samples
// 0, 16, 32 and 48 of each vector only.
TEST_F(Statevar, ParameterSignalsAreReadEverySixteenSamples) {
    Rig a = make_rig(0, 0.5, 2), b = make_rig(0, 0.5, 2);
    std::vector<float> fa(64 * 8), fb(64 * 8);
    for (size_t i = 0; i < fa.size(); ++i) {
        const size_t block = i / 16;
        fa[i] = block % 2 ? 3000.f : 500.f;
        fb[i] = i % 16 < 8 ? fa[i] : 9000.f;   // differs only between the reading points
    }
    const std::vector<float> in = noise(64 * 8, 5);
    h_run(a, in, fa);
    const std::vector<float> oa = host->captured(a.x, 0);
    h_run(b, in, fb);
    EXPECT_EQ(host->captured(b.x, 0), oa);
    // ... and the signal is used: a constant 500 Hz gives something else.
    std::vector<float> fc(64 * 8, 500.f);
    Rig c = make_rig(0, 0.5, 2);
    h_run(c, in, fc);
    EXPECT_NE(host->captured(c.x, 0), oa);
}

TEST_F(Statevar, FloatsSetTheParametersAtTheirInletsAndIntsTheMode) {
    Rig a = make_rig(2000, 0.8, 0);
    Rig b(*host, "statevar2");
    host->send_float(b.x, 0, 5000.f);   // the input inlet: nothing
    host->send_float(b.x, 1, 2000.f);
    host->send_float(b.x, 2, 0.8f);
    host->send_int(b.x, 2, 1);          // an int at any inlet: the mode
    host->send_int(a.x, 1, 1);
    const std::vector<float> in = noise(1024, 6);
    host->clear_inputs();
    host->set_input(a.x, 0, in);
    host->set_input(b.x, 0, in);
    host->capture(a.x, 0);
    host->capture(b.x, 0);
    host->run_vectors(16);
    EXPECT_EQ(host->captured(a.x, 0), host->captured(b.x, 0));
    Svf ref(1, 2000, 0.8);
    std::vector<double> want;
    for (float x : in) want.push_back(ref.step(x));
    EXPECT_LT(relative_error(host->captured(a.x, 0), want), 2e-4);
}

// "clear", then silence: exactly 0 in every mode.
TEST_F(Statevar, ClearThenSilenceIsExactlyZero) {
    for (int mode = 0; mode < 4; ++mode) {
        Rig rig = make_rig(800, 0.9, mode);
        rig.run(noise(256, 2));
        host->send(rig.x, 0, "clear");
        for (float v : rig.silence(256)) ASSERT_EQ(v, 0.f) << "mode " << mode;
        host->free(rig.x);
    }
}

// A mode outside 0 to 3, or the disabled flag: the state does not move and
// the output falls silent (an unknown mode clears it once, the host clears a
// disabled object's outlet once), rather than repeating its last vector.
TEST_F(Statevar, AnUnknownModeOrTheDisabledFlagLeavesTheStateAlone) {
    const std::vector<float> v = noise(64 * 3, 1);
    for (int way = 0; way < 2; ++way) {
        Rig a = make_rig(1200, 0.7, 0);
        Rig b = make_rig(1200, 0.7, 0);
        // a hears the second vector twice while it stands still; b gets the
        // first and the third vector only.
        std::vector<float> va(v.begin(), v.begin() + 128);
        va.insert(va.end(), v.begin() + 64, v.end());
        std::vector<float> vb(v.begin(), v.begin() + 64);
        vb.insert(vb.end(), v.begin() + 128, v.end());
        host->clear_inputs();
        host->set_input(a.x, 0, va);
        host->set_input(b.x, 0, vb);
        host->capture(a.x, 0);
        host->capture(b.x, 0);
        host->run_vectors(1);
        if (way == 0) host->send_int(a.x, 0, 7);
        else host->set_disabled(a.x, true);
        host->run_vectors(2);
        if (way == 0) host->send_int(a.x, 1, 0);
        else host->set_disabled(a.x, false);
        host->run_vectors(1);
        const std::vector<float>& oa = host->captured(a.x, 0);
        const std::vector<float>& ob = host->captured(b.x, 0);
        EXPECT_EQ(std::vector<float>(oa.begin() + 64, oa.begin() + 192), std::vector<float>(128, 0.f)) << way;
        EXPECT_EQ(std::vector<float>(oa.begin() + 192, oa.end()), std::vector<float>(ob.begin() + 64, ob.begin() + 128));
        host->free(a.x);
        host->free(b.x);
    }
}

TEST_F(Statevar, CreationArguments) {
    struct Case {
        std::string args;
        std::vector<std::string> lines;
        double f, r;
    };
    const std::vector<Case> cases = {
        {"1000 0.5", {}, 1000, 0.5},
        {"foo 0.5", {"statevar2: expected number for param 1 (frequency)"}, 0, 0.5},
        {"1000. 1", {"statevar2: expected float for param 2 (resonance)"}, 1000, 0},
        {"1000. 0.5 extra 3", {}, 1000, 0.5},
        {"", {}, 0, 0},
    };
    const std::vector<float> in = noise(1024, 8);
    for (const Case& c : cases) {
        host->clear_console();
        Rig rig(*host, "statevar2", c.args);
        EXPECT_EQ(posts(), c.lines) << c.args;
        EXPECT_TRUE(errors().empty());
        host->dsp_start();
        host->send_float(rig.x, 0, 0.f);
        Rig ref_rig = make_rig(c.f, c.r, 0);
        EXPECT_EQ(rig.run(in), ref_rig.run(in)) << c.args;
        host->free(rig.x);
        host->free(ref_rig.x);
    }
}

TEST_F(Statevar, NoBannerAndItsHelpTexts) {
    t_object* x = make("statevar2");
    EXPECT_TRUE(posts().empty());
    EXPECT_EQ(host->assist(x, false, 0), "Input signal");
    EXPECT_EQ(host->assist(x, false, 1), "freq");
    EXPECT_EQ(host->assist(x, false, 2), "q");
    EXPECT_EQ(host->assist(x, true, 0), "Output signal");
}

// A loud impulse drives the band sum past the limiter's turning point
// (57.7), where the limiter folds it back, or even past the point where it
// gives back more than it was given (141.4): the recursion stays finite,
// dies away, and is left as it is, sample for sample.  300 into 5 kHz and
// 0.5 peaks at 57.93 in low-pass; 1500 into 1 kHz and 0.3 gives 5.402,
// -17.160, -12.426, -7.457 in low-pass, peak 17.16, and 173.9 in band-pass.
struct Impulse {
    float height, f, r;
    int mode;
    std::vector<float> starts;   // the first samples, as the recursion gives them
    float top;                   // its peak
};
void PrintTo(const Impulse& p, std::ostream* os) {
    *os << p.height << " into " << p.f << " Hz, r " << p.r << ", mode " << p.mode;
}

class StatevarFoldBack : public Statevar, public ::testing::WithParamInterface<Impulse> {};

TEST_P(StatevarFoldBack, FollowsTheRecursionSampleForSample) {
    const Impulse& p = GetParam();
    Rig rig = make_rig(p.f, p.r, p.mode);
    SvfSingle ref(p.mode, p.f, p.r);
    std::vector<float> in(64 * 400, 0.f);
    in[0] = p.height;
    const std::vector<float> out = rig.run(in);
    // (Until the values come near the smallest normal floats, which the host
    // flushes to zero where the model does not.)
    auto resting = [&] { return std::fabs(ref.b) + std::fabs(ref.l) + std::fabs(ref.s) <= 1e-30f; };
    for (size_t i = 0; i < in.size() && (i == 0 || !resting()); ++i) {
        const float want = ref.step(in[i]);
        ASSERT_TRUE(std::isfinite(want)) << i;
        ASSERT_EQ(out[i], want) << i;
    }
    for (size_t i = 0; i < p.starts.size(); ++i) EXPECT_NEAR(out[i], p.starts[i], 5e-4) << i;
    if (p.top > 0) {
        EXPECT_NEAR(peak(out, out.size()), p.top, 0.01);
    }
    EXPECT_LT(peak(out, 64), 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Impulses, StatevarFoldBack,
                         ::testing::Values(Impulse{1500, 1000, 0.3f, 0, {5.402f, -17.160f, -12.426f, -7.457f}, 17.16f},
                                           Impulse{1500, 1000, 0.3f, 2, {-173.915f}, 173.915f},
                                           Impulse{1500, 1000, 0.3f, 1, {}, 0}, Impulse{1500, 1000, 0.3f, 3, {}, 0},
                                           Impulse{2000, 1000, 0.5f, 0, {}, 0}, Impulse{1440, 1000, 0.3f, 2, {}, 0},
                                           Impulse{300, 5000, 0.5f, 0, {}, 57.93f}, Impulse{300, 5000, 0.5f, 1, {}, 0},
                                           Impulse{300, 5000, 0.5f, 2, {}, 0}, Impulse{300, 5000, 0.5f, 3, {}, 0}));

// Louder, the fold-back runs away: the cube passes the float range within a
// few samples.  The recursion is kept up to that sample, and so is that
// sample's own output where it is still finite (500 into 5 kHz with no
// resonance gives -4.7e25 in low-pass at the step whose band state passes
// the range); there the filter comes to rest at its smoothed input (band 0,
// low-pass equal to it), where an output that passed the range takes what
// that rest gives, and rings down from it.  The model is the recursion with
// that rest, sample for sample.
struct Runaway {
    float height, f, r;
    int mode;
    double top;   // the largest output, by magnitude (0: not checked)
};
void PrintTo(const Runaway& p, std::ostream* os) {
    *os << p.height << " into " << p.f << " Hz, r " << p.r << ", mode " << p.mode;
}

class StatevarRunaway : public Statevar, public ::testing::WithParamInterface<Runaway> {};

TEST_P(StatevarRunaway, KeepsEveryFiniteSampleAndComesToRest) {
    const Runaway& p = GetParam();
    Rig rig = make_rig(p.f, p.r, p.mode);
    SvfSingle ref(p.mode, p.f, p.r);
    std::vector<float> in(64 * 400, 0.f);
    in[0] = p.height;
    const std::vector<float> out = rig.run(in);
    bool ran_away = false;
    auto resting = [&] { return std::fabs(ref.b) + std::fabs(ref.l) + std::fabs(ref.s) <= 1e-30f; };
    for (size_t i = 0; i < in.size() && (i == 0 || !resting()); ++i) {
        float want = ref.step(in[i]);
        if (!std::isfinite(ref.b) || !std::isfinite(ref.l)) {
            ASSERT_LT(i, size_t(64)) << "the recursion runs away within the first vector";
            ran_away = true;
            ref.b = 0.f;
            ref.l = ref.s;
            if (!std::isfinite(want)) want = p.mode == 0 || p.mode == 3 ? ref.s : 0.f;
        }
        ASSERT_EQ(out[i], want) << i;
    }
    EXPECT_TRUE(ran_away);
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
    if (p.top != 0) {
        double most = 0;
        for (float v : out)
            if (std::fabs(v) > std::fabs(most)) most = v;
        EXPECT_NEAR(most, p.top, 0.05e25);
    }
    EXPECT_LT(peak(out, 64), 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Impulses, StatevarRunaway,
                         ::testing::Values(Runaway{1e4f, 1000, 0.3f, 0, 0}, Runaway{1e4f, 1000, 0.3f, 1, 0},
                                           Runaway{1e4f, 1000, 0.3f, 2, 0}, Runaway{1e4f, 1000, 0.3f, 3, 0},
                                           Runaway{500, 5000, 0.f, 0, -4.7e25}, Runaway{500, 5000, 0.f, 1, 0},
                                           Runaway{500, 5000, 0.f, 2, 0}, Runaway{500, 5000, 0.f, 3, 0}));

// No finite value is held: a steady 1e20 or 1e30 settles at itself in
// low-pass and notch, and at 0 in high-pass and band-pass.  (The limiter's
// cube passes the float range on the way, and the filter rests at its input.)
// Up to the float range every input stays finite, and the filter comes back
// when the input does.
TEST_F(Statevar, LoudInputsSettleAndStayFinite) {
    for (int mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(mode);
        Rig steady = make_rig(1000, 0.5, mode);
        for (float level : {1e20f, 1e30f, FLT_MAX}) {
            const std::vector<float> out = steady.run(std::vector<float>(64 * 100, level));
            for (float v : out) ASSERT_TRUE(std::isfinite(v)) << level;
            EXPECT_EQ(out.back(), mode == 0 || mode == 3 ? level : 0.f) << level;
        }
        host->free(steady.x);

        Rig rig = make_rig(sr, 2.0, mode);
        std::vector<float> loud(64 * 200);
        for (size_t i = 0; i < loud.size(); ++i) loud[i] = i % 2 ? -1000.f : 1000.f;
        for (float v : rig.run(loud)) ASSERT_TRUE(std::isfinite(v));
        std::vector<float> dc(64 * 100, 1e6f);
        for (float v : rig.run(dc)) ASSERT_TRUE(std::isfinite(v));
        host->send_float(rig.x, 1, 1000.f);
        host->send_float(rig.x, 2, 0.5f);
        const std::vector<float> out = rig.run(noise(64 * 200, 1));
        EXPECT_LT(peak(out, 4096), 10.0);
        host->free(rig.x);
    }
}

}  // namespace
