// The three-band shelving equaliser through the host (tilt3x~, also installed
// as tilt3~): the design against a double-precision reference and against
// the dB values it is given, the broadband gain, the stored corner
// corrections, the crossfade and its pending design, the forwarded selectors,
// disabled vectors.
#include <algorithm>
#include <cmath>

#include "utilities_filters_support.h"

using namespace filters_test;

namespace {

constexpr double sr = 44100;
constexpr int N = 1324;   // 30 ms at 44.1 kHz: trunc(0.03 x 44100 + 1)

struct Setting {
    double Gl = 0, Gm = 0, Gh = 0, fl = 250, fh = 8000;
};

// The section from the band gains and corners: a first-order low shelf times
// a first-order high shelf, with gain 10^(Gl/20) at 0 Hz and 10^(Gh/20) at
// half the rate.
Df1 design(const Setting& s, double rate = sr) {
    const double A = std::pow(10.0, 0.05 * (s.Gl - s.Gm)), M = std::pow(10.0, 0.05 * (s.Gm - s.Gh));
    const double BL = std::tan(s.fl * M_PI / rate) / std::sqrt(A), BH = std::tan(s.fh * M_PI / rate) / std::sqrt(M);
    const double pL = (BL - 1) / (BL + 1), zL = (A * BL - 1) / (A * BL + 1);
    const double pH = (BH - 1) / (BH + 1), zH = (M * BH - 1) / (M * BH + 1);
    Df1 d;
    d.b0 = std::pow(10.0, 0.05 * s.Gh) * (A * BL + 1) / (BL + 1) * (M * BH + 1) / (BH + 1);
    d.b1 = d.b0 * (zL + zH);
    d.b2 = d.b0 * zL * zH;
    d.a1 = pL + pH;
    d.a2 = pL * pH;
    return d;
}

double db(double amplitude) { return 20 * std::log10(amplitude); }

class Tilt3 : public HostTest {
protected:
    // An object whose gain glide and crossfades have ended, on silence.
    Rig settled(const std::string& args = "", const std::vector<std::string>& messages = {}) {
        Rig r(*host, "tilt3x~", args);
        host->dsp_start();
        r.silence(64);
        for (const std::string& m : messages) host->send_atoms(r.x, 1, atoms(m));
        r.silence(size_t(sr));
        return r;
    }
    // Noise through the object against the reference from rest.
    void expect_design(Rig& r, const Setting& s, double rate = sr) {
        Df1 ref = design(s, rate);
        const std::vector<float> in = noise(8192, 5);
        const std::vector<float> out = r.run(in);
        std::vector<double> want;
        for (float x : in) want.push_back(ref.step(x));
        EXPECT_LT(relative_error(out, want), 1e-5);
    }
    // The steady amplitude of a sine (or, at half the rate, of +1 -1 ...).
    double gain_at(Rig& r, double hz) {
        std::vector<float> in = sine(size_t(sr / 64) * 64, hz, sr);
        if (hz == 0) std::fill(in.begin(), in.end(), 1.f);
        if (hz == sr / 2)
            for (size_t i = 0; i < in.size(); ++i) in[i] = i % 2 ? -1.f : 1.f;
        return peak(r.run(in), 4096);
    }
};

// ---------------------------------------------------------------------------

TEST_F(Tilt3, ANewObjectFadesInAndThenPassesItsInput) {
    Rig r(*host, "tilt3x~");
    host->dsp_start();
    const std::vector<float> in = noise(64 * 40, 1);
    const std::vector<float> out = r.run(in);
    // The gain glides from silence over the 30 ms.
    float g = 0.f;
    const float inc = 1.f / float(N);
    for (int i = 0; i < N - 1; ++i) {
        g += inc;
        ASSERT_NEAR(out[size_t(i)], g * in[size_t(i)], 1e-5) << i;
    }
    for (size_t i = N + 16; i < in.size(); ++i) ASSERT_EQ(out[i], in[i]) << i;
}

class Tilt3Design : public Tilt3, public ::testing::WithParamInterface<Setting> {};
void PrintTo(const Setting& s, std::ostream* os) {
    *os << "Gl " << s.Gl << " Gm " << s.Gm << " Gh " << s.Gh << " fl " << s.fl << " fh " << s.fh;
}

// The response to noise, and the gains at 0 Hz, half the rate and the two
// corners, where each shelf gives half its step in dB.
TEST_P(Tilt3Design, MatchesTheReferenceAndTheBandGains) {
    const Setting& s = GetParam();
    char m[5][64];
    std::snprintf(m[0], 64, "Gl %g", s.Gl);
    std::snprintf(m[1], 64, "Gm %g", s.Gm);
    std::snprintf(m[2], 64, "Gh %g", s.Gh);
    std::snprintf(m[3], 64, "fl %g", s.fl);
    std::snprintf(m[4], 64, "fh %g", s.fh);
    Rig r = settled("", {m[0], m[1], m[2], m[3], m[4]});
    expect_design(r, s);
    EXPECT_NEAR(db(gain_at(r, 0)), s.Gl, 1e-3);
    EXPECT_NEAR(db(gain_at(r, sr / 2)), s.Gh, 1e-3);
    if (s.fh / s.fl >= 16) {
        EXPECT_NEAR(db(gain_at(r, s.fl)), (s.Gl + s.Gm) / 2, 0.3);
        EXPECT_NEAR(db(gain_at(r, s.fh)), (s.Gm + s.Gh) / 2, 0.3);
        EXPECT_NEAR(db(gain_at(r, std::sqrt(s.fl * s.fh))), s.Gm, 0.6);
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, Tilt3Design,
                         ::testing::Values(Setting{6, 0, -6, 250, 8000}, Setting{-12, 3, 9, 100, 5000},
                                           Setting{0, -6, 0, 200, 6000}, Setting{4, 4, 4, 250, 8000},
                                           Setting{-3, 6, -9, 1000, 2000}));

// Power ratios become dB, the gain words land in their bands.
TEST_F(Tilt3, PowerRatioWordsAreTheSameAsTheirDbWords) {
    Rig r = settled("", {"gl 4.", "gm 0.5", "gh 2."});
    expect_design(r, Setting{10 * std::log10(4.0), 10 * std::log10(0.5), 10 * std::log10(2.0), 250, 8000});
}

// The broadband gain: a linear power, or dB with G0; its square root is the
// amplitude, and a power of 0 or below silences the object.
struct GainCase {
    std::string args, message;
    float amplitude;
};
void PrintTo(const GainCase& c, std::ostream* os) { *os << "[" << c.args << "] " << c.message; }

class Tilt3Gain : public Tilt3, public ::testing::WithParamInterface<GainCase> {};

TEST_P(Tilt3Gain, SetsTheAmplitude) {
    const GainCase& c = GetParam();
    Rig r = settled(c.args, c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
    const std::vector<float> out = r.run(std::vector<float>(256, 1.f));
    for (float v : out) ASSERT_NEAR(v, c.amplitude, c.amplitude * 1e-6 + 1e-30);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Tilt3Gain,
    ::testing::Values(GainCase{"", "", 1.f}, GainCase{"0.25", "", 0.5f}, GainCase{"", "G0 0.", 1.f},
                      GainCase{"", "G0 -10.", float(std::sqrt(double(float(std::pow(10.0, double(-10.f * 0.1f))))))},
                      GainCase{"", "g0 0.", 0.f}, GainCase{"", "g0 -1.", 0.f}, GainCase{"", "0.25", 0.5f},
                      GainCase{"", "g0 4.", 2.f}, GainCase{"0.5", "g0 4.", 2.f}, GainCase{"2", "", 1.f},
                      GainCase{"foo", "", 1.f}));

TEST_F(Tilt3, AnArgumentThatIsNotAFloatIsRefused) {
    for (const char* args : {"2", "foo"}) {
        host->clear_console();
        make("tilt3x~", args);
        EXPECT_EQ(errors(), std::vector<std::string>{" argument non valide (float)"}) << args;
    }
}

// "bang": back to flat at 250 / 8000 Hz and to the creation gain.
TEST_F(Tilt3, BangRestoresTheCreationSettings) {
    Rig r = settled("0.5", {"g0 4.", "Gl 6.", "Gh -3.", "fl 100."});
    host->send_bang(r.x, 1);
    r.silence(size_t(sr));
    for (float v : r.run(std::vector<float>(256, 1.f))) ASSERT_FLOAT_EQ(v, std::sqrt(0.5f));
    host->send_atoms(r.x, 1, atoms("G0 0."));
    r.silence(size_t(sr));
    expect_design(r, Setting{});
}

// The corners are corrected, and the corrections stored: a negative low
// corner becomes 0, a high corner above half the rate becomes half the rate,
// a low corner above it is held to it too, and the two are put in order.
// An object given the corners answers exactly as one given the corrected
// ones.  A corner at 0 Hz or at half the rate would put a pole on the unit
// circle: that shelf is designed just inside the band, keeping the gains at
// 0 Hz and at half the rate.
TEST_F(Tilt3, CornerCorrectionsAreStored) {
    struct {
        std::vector<std::string> given, corrected;
    } cases[] = {{{"fl -100."}, {"fl 0."}},
                 {{"fh 30000.", "fl 300."}, {"fl 300.", "fh 22050."}},
                 {{"fl 9000."}, {"fh 9000.", "fl 8000."}},
                 {{"fl 30000."}, {"fh 22050.", "fl 8000."}}};
    for (const auto& c : cases) {
        std::vector<std::string> given = {"Gl 6.", "Gh -6."}, corrected = given;
        given.insert(given.end(), c.given.begin(), c.given.end());
        corrected.insert(corrected.end(), c.corrected.begin(), c.corrected.end());
        Rig a = settled("", given), b = settled("", corrected);
        const std::vector<float> in = noise(8192, 5);
        EXPECT_EQ(a.run(in), b.run(in)) << c.given.back();
        EXPECT_NEAR(db(gain_at(a, sr / 2)), -6, 1e-3) << c.given.back();
        host->free(a.x);
        host->free(b.x);
    }
    Rig z = settled("", {"Gl 6.", "Gh -6.", "fl 0."});
    EXPECT_NEAR(db(gain_at(z, 0)), 6, 1e-2);
    Rig swapped = settled("", {"Gl 6.", "Gh -6.", "fl 9000."});
    expect_design(swapped, Setting{6, 0, -6, 8000, 9000});
}

// Band gains are designed as given, hundreds of dB included: Gl 130 gives a
// 130 dB shelf; what passes 1e18 is held there.  A power ratio of 0 or below
// has no dB value: that band is designed at -120 dB.
TEST_F(Tilt3, GainsAreDesignedAsGivenAndNoPowerAtMinus120Db) {
    Rig r = settled("", {"Gl 130."});
    expect_design(r, Setting{130, 0, 0, 250, 8000});
    Rig loud = settled("", {"Gl 400.", "Gm 400.", "Gh 400."});
    const std::vector<float> held = loud.run(noise(4096, 2));
    for (float v : held) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 1e18f);
    EXPECT_EQ(peak(held, 4096), 1e18f);
    Rig p = settled("", {"gl 0.", "Gh 3."});
    expect_design(p, Setting{-120, 0, 3, 250, 8000});
    // No power at all in the middle band: 0 dB at half the rate, a deep dip
    // between the corners.
    Rig q = settled("", {"gm -1."});
    const std::vector<float> out = q.run(noise(4096, 2));
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
    EXPECT_NEAR(db(gain_at(q, sr / 2)), 0, 1e-3);
    EXPECT_LT(db(gain_at(q, 1500)), -30);
}

// A design while idle starts a crossfade at once, over N samples: the old
// set fed the input faded out, the new one fed it faded in, their outputs
// summed; then the new set alone.
TEST_F(Tilt3, ADesignCrossfadesOverThirtyMilliseconds) {
    Rig r = settled("", {"Gl 6.", "Gm 6."});
    host->send_atoms(r.x, 1, atoms("Gh 6."));   // flat at +6 dB
    const std::vector<float> out = r.run(std::vector<float>(64 * 24, 1.f));
    Df1 from = design(Setting{6, 6, 0, 250, 8000}), to = design(Setting{6, 6, 6, 250, 8000});
    for (size_t k = 0; k < out.size(); ++k) {
        const double w = k < size_t(N) ? double(k + 1) / N : 1.0;
        const double want = (k < size_t(N) ? from.step(1.0 - w) : 0.0) + to.step(w);
        ASSERT_NEAR(out[k], want, 1e-4) << k;
    }
    EXPECT_NEAR(out.back(), std::pow(10.0, 0.3), 1e-5);
}

// Two designs during one crossfade: only the later one follows, as the next
// fade.  The high band goes from 0 to -6 dB and then to +6 dB, never to -12.
TEST_F(Tilt3, ThePendingDesignIsTheLatest) {
    Rig r = settled();
    std::vector<float> in(size_t(64 * 120));
    for (size_t i = 0; i < in.size(); ++i) in[i] = i % 2 ? -1.f : 1.f;
    host->send_atoms(r.x, 1, atoms("Gh -6."));
    host->send_atoms(r.x, 1, atoms("Gh -12."));
    host->send_atoms(r.x, 1, atoms("Gh 6."));
    const std::vector<float> out = r.run(in);
    double low = 1e9;
    for (float v : out) low = std::min(low, std::fabs(double(v)));
    EXPECT_NEAR(db(low), -6, 0.05);
    EXPECT_NEAR(db(peak(out, 256)), 6, 1e-3);
}

TEST_F(Tilt3, DisabledVectorsAreSilentAndClearTheSection) {
    Rig r = settled("", {"Gl 9.", "Gh -9.", "fl 120."});
    const std::vector<float> in = noise(2048 + 192 + 8192, 3);
    r.stream(in);
    r.take(2048);
    host->set_disabled(r.x, true);
    for (float v : r.take(192)) ASSERT_EQ(v, 0.f);
    host->set_disabled(r.x, false);
    const std::vector<float> out = r.take(8192);
    Df1 ref = design(Setting{9, 0, -9, 120, 8000});
    std::vector<double> want;
    for (size_t i = 2048 + 192; i < in.size(); ++i) want.push_back(ref.step(in[i]));
    EXPECT_LT(relative_error(out, want), 1e-5);
}

// Four selectors of other modules leave on the right outlet as they came; no
// other foreign selector is taken.
TEST_F(Tilt3, ForeignSelectorsOfTheMessageLineAreForwarded) {
    Rig r(*host, "tilt3x~");
    host->set_message_recording(true);
    host->send_atoms(r.x, 1, atoms("omni Gl -3"));
    host->send_atoms(r.x, 0, atoms("offset 1 2.5 x"));
    host->send_atoms(r.x, 1, atoms("face"));
    host->send_atoms(r.x, 1, atoms("DISPLAY 4"));
    const auto m = host->messages_from(r.x, 1);
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0].selector, "omni");
    EXPECT_EQ(atoms_to_text(m[0].atoms), "Gl -3");
    EXPECT_EQ(m[1].selector, "offset");
    EXPECT_EQ(atoms_to_text(m[1].atoms), "1 2.5 x");
    EXPECT_EQ(m[2].selector, "face");
    EXPECT_TRUE(m[2].atoms.empty());
    EXPECT_EQ(m[3].selector, "DISPLAY");
    EXPECT_EQ(atoms_to_text(m[3].atoms), "4");
    std::vector<std::string> sel = host->selectors(r.x);
    std::sort(sel.begin(), sel.end());
    EXPECT_EQ(sel, (std::vector<std::string>{"DISPLAY", "G0", "Gh", "Gl", "Gm", "bang", "face", "fh", "fl", "float",
                                            "g0", "gh", "gl", "gm", "offset", "omni"}));
}

// A new vector size reallocates the buffer; a new rate keeps the corners
// where the messages put them.
TEST_F(Tilt3, FollowsANewVectorSizeAndANewRate) {
    Rig r = settled("", {"Gl 6.", "Gh -6."});
    host->clear_console();
    host->set_vectorsize(128);
    r.silence(128);
    EXPECT_EQ(posts(), std::vector<std::string>{"tilt3x~ realloc"});
    host->set_samplerate(96000);
    r.silence(96000 / 128 * 128);
    expect_design(r, Setting{6, 0, -6, 250, 8000}, 96000);
}

class Tilt3Names : public ::testing::TestWithParam<std::string> {};

TEST_P(Tilt3Names, OneClassUnderTwoNames) {
    TestHost& h = fresh_host();
    t_object* x = make(GetParam());
    EXPECT_EQ(load_posts(GetParam()), std::vector<std::string>{"- Orvane~ extern lib : tilt3~ & tilt3x~ - "});
    EXPECT_EQ(h.assist(x, false, 0), "Input signal");
    EXPECT_EQ(h.assist(x, false, 1), "control (g0,gl,gm,gh,fl,fh,bang)");
    EXPECT_EQ(h.assist(x, true, 0), "Output signal");
    EXPECT_EQ(h.assist(x, true, 1), "forward");
    EXPECT_TRUE(h.outlet_is_signal(x, 0));
    EXPECT_FALSE(h.outlet_is_signal(x, 1));
}

INSTANTIATE_TEST_SUITE_P(Names, Tilt3Names, ::testing::Values("tilt3x~", "tilt3~"),
                         [](const auto& info) { return info.param == "tilt3x~" ? "tilt3x" : "tilt3"; });

}  // namespace
