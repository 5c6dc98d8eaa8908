// The three-band shelving equaliser through the host (tilt3x~, also installed
// as tilt3~): the design against a double-precision reference and against
// the dB values it is given, the broadband gain, the stored corner
// corrections, the crossfade and its pending design, the forwarded selectors,
// disabled vectors.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>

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
// half the rate.  Each corner's tangent is tan((1 / rate) f pi), in that
// order, as the design forms it: at a corner of half the rate the rounding
// decides on which side of pi / 2 the argument falls.
Df1 design(const Setting& s, double rate = sr) {
    const double A = std::pow(10.0, 0.05 * (s.Gl - s.Gm)), M = std::pow(10.0, 0.05 * (s.Gm - s.Gh));
    const double T = 1.0 / double(float(rate));
    const double BL = std::tan(T * s.fl * M_PI) / std::sqrt(A), BH = std::tan(T * s.fh * M_PI) / std::sqrt(M);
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
    // The amplitude response at `hz` in dB, from a unit sine: its component
    // at that frequency over the last 32768 samples, under a Hann window, so
    // that what the start leaves ringing at a pole near 0 Hz or near half the
    // rate does not leak into it.
    double response_db(Rig& r, double hz) {
        const size_t n = 32768, total = 3 * n;
        const std::vector<float> out = r.run(sine(total, hz, sr));
        std::complex<double> acc = 0;
        double wsum = 0;
        for (size_t i = 0; i < n; ++i) {
            const size_t k = total - n + i;
            const double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n));
            acc += w * double(out[k]) * std::polar(1.0, -2 * M_PI * hz * double(k) / sr);
            wsum += w;
        }
        return db(2 * std::abs(acc) / wsum);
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
// ones, and that is the design from the corrected corners.  (With the two
// shelves' steps unequal, Gl 6 and Gh 0, the order of the corners tells: the
// low shelf's corner is the lower one.)
TEST_F(Tilt3, CornerCorrectionsAreStored) {
    struct {
        std::vector<std::string> given, corrected;
        double fl, fh, Gh;
    } cases[] = {{{"fl -100."}, {"fl 0."}, 0, 8000, -6},
                 {{"fh 30000.", "fl 300."}, {"fl 300.", "fh 22050."}, 300, 22050, -6},
                 {{"fl 9000."}, {"fh 9000.", "fl 8000."}, 8000, 9000, -6},
                 {{"fl 30000."}, {"fh 22050.", "fl 8000."}, 8000, 22050, -6},
                 {{"fl 9000."}, {"fh 9000.", "fl 8000."}, 8000, 9000, 0}};
    for (const auto& c : cases) {
        std::vector<std::string> given = {"Gl 6.", c.Gh == 0 ? "Gh 0." : "Gh -6."}, corrected = given;
        given.insert(given.end(), c.given.begin(), c.given.end());
        corrected.insert(corrected.end(), c.corrected.begin(), c.corrected.end());
        Rig a = settled("", given), b = settled("", corrected);
        const std::vector<float> in = noise(8192, 5);
        EXPECT_EQ(a.run(in), b.run(in)) << c.given.back();
        SCOPED_TRACE(c.given.back() + " " + given[1]);
        expect_design(a, Setting{6, 0, c.Gh, c.fl, c.fh});
        host->free(a.x);
        host->free(b.x);
    }
}

// A corner at 0 Hz puts the low shelf's pole and zero both at -1 (z = 1):
// its factor cancels, and the section is the high shelf alone, the mid gain
// reaching down to 0 Hz.  (Left in, the pole at z = 1 would add up the
// rounding of the single-precision memories without end.)  With the mid and
// high gains at 0 dB that is the input exactly, whatever the low gain.
TEST_F(Tilt3, ACornerAtZeroHertzLeavesTheMidGainThere) {
    Rig pass = settled("", {"fl 0.", "Gl -12."});
    for (float v : pass.run(std::vector<float>(4096, 0.25f))) ASSERT_EQ(v, 0.25f);
    host->free(pass.x);

    Rig low = settled("", {"Gl -20.", "Gm -3.", "Gh -6.", "fl 0.", "fh 5000."});
    expect_design(low, Setting{-3, -3, -6, 0, 5000});   // no low shelf
    EXPECT_NEAR(db(gain_at(low, 0)), -3, 1e-3);
    EXPECT_NEAR(response_db(low, 5), -3, 0.01);
    // A steady input stays where it settles.
    std::vector<float> in(size_t(sr) * 20 / 64 * 64, 0.25f);
    const std::vector<float> out = low.run(in);
    EXPECT_NEAR(out.back(), 0.25 * std::pow(10.0, -3.0 / 20), 1e-6);
    host->free(low.x);
}

// A corner at half the rate: where the shelf's pole and zero both round to
// 1 its factor cancels, and the design is the formula's; where only the pole
// does, the shelf would ring at half the rate without end, and it is left out
// as the cancelled one is.  Either way the mid gain reaches up to half the
// rate.
TEST_F(Tilt3, ACornerAtHalfTheRateLeavesTheMidGainThere) {
    int ringing = 0;
    for (double Gh : {-24.0, -6.0, 3.0, 6.0, 24.0}) {
        char m[32];
        std::snprintf(m, sizeof m, "Gh %g", Gh);
        SCOPED_TRACE(m);
        Rig high = settled("", {"Gm -3.", m, "fh 22050."});
        const Setting asked{0, -3, Gh, 250, 22050};
        const Df1 formula = design(asked);
        const double M = std::pow(10.0, 0.05 * (-3 - Gh));
        const double B = std::tan(1.0 / double(float(sr)) * 22050 * M_PI) / std::sqrt(M);
        const bool rings = (B - 1) / (B + 1) == 1 && (M * B - 1) / (M * B + 1) != 1;
        ringing += rings;
        expect_design(high, rings ? Setting{0, -3, -3, 250, 22050} : asked);
        EXPECT_NEAR(response_db(high, 20000), db(std::abs(formula.response(2 * M_PI * 20000 / sr))), 1e-3);
        host->free(high.x);
    }
    EXPECT_GT(ringing, 0) << "the table has shelves of both kinds";
    EXPECT_LT(ringing, 5) << "the table has shelves of both kinds";
}

// Band gains are designed as given, hundreds of dB included: Gl 130 gives a
// 130 dB shelf, and 400 dB in every band a flat gain of 1e20.  Past the
// float range the output saturates at +-FLT_MAX, whether the band gains or
// the broadband gain take it there.
TEST_F(Tilt3, GainsAreDesignedAsGivenAndTheOutputSaturates) {
    Rig r = settled("", {"Gl 130."});
    expect_design(r, Setting{130, 0, 0, 250, 8000});
    Rig loud = settled("", {"Gl 400.", "Gm 400.", "Gh 400."});
    expect_design(loud, Setting{400, 400, 400, 250, 8000});
    Rig louder = settled("", {"Gl 800.", "Gm 800.", "Gh 800."});
    const std::vector<float> out = louder.run(noise(4096, 2));
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
    EXPECT_EQ(peak(out, 4096), FLT_MAX);
    // End gains whose powers of ten leave the double range, far from the
    // mid gain and from each other (no finite design exists): still a
    // finite, saturating output.
    Rig far = settled("", {"Gl 9200.", "Gm 12.", "Gh 16800."});
    for (float v : far.run(std::vector<float>(4096, 0.f))) ASSERT_TRUE(std::isfinite(v));
    const std::vector<float> far_out = far.run(noise(4096, 2));
    for (float v : far_out) ASSERT_TRUE(std::isfinite(v));
    EXPECT_EQ(peak(far_out, 4096), FLT_MAX);
    // The broadband gain too: an amplitude of 1e19 times 1e20.
    Rig gain = settled("", {"g0 1e38"});
    for (float v : gain.run(std::vector<float>(4096, -1e20f))) ASSERT_EQ(v, -FLT_MAX);
    for (float v : gain.run(std::vector<float>(4096, 1.f))) ASSERT_EQ(v, 1e19f);
}

// A power ratio of 0 or below has no dB value: that band has no power, the
// deepest cut there is (see below).  In the middle band the ends keep their
// 0 dB, and between the corners the response dips as deep as the two
// shelves' slopes go.
TEST_F(Tilt3, NoPowerInABandIsItsDeepestCut) {
    const std::vector<float> in = noise(8192, 2);
    for (const char* band : {"l", "m", "h"}) {
        const std::string deepest = std::string("G") + band + " -1e30";
        Rig d = settled("", {deepest, "G0 3."});
        const std::vector<float> want = d.run(in);
        host->free(d.x);
        for (const char* ratio : {" 0.", " -1."}) {
            const std::string word = std::string("g") + band + ratio;
            Rig r = settled("", {word, "G0 3."});
            EXPECT_EQ(r.run(in), want) << word;
            host->free(r.x);
        }
    }
    Rig q = settled("", {"gm -1."});
    EXPECT_LT(response_db(q, 1500), -30);
}

// Past the cut or boost the formula can give in one band (its pole would
// round onto the unit circle), the response stays where the deepest cut the
// formula gives leaves it: never shallower for a deeper cut.  Where the
// formula stands (Gl -700 dB: -357.96 dB at 100 Hz, -337.95 at 1 kHz,
// -323.60 at 5 kHz, -298.37 at 20 kHz) it is the formula's.
struct OrderCase {
    std::string name;
    std::string band;            // the dB word; its power-ratio word ends the row with 0
    std::vector<double> gains;   // from shallow to deep, dB
    std::vector<double> hz;
};
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class Tilt3Order : public Tilt3, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(Tilt3Order, ADeeperCutIsNeverShallower) {
    const OrderCase& c = GetParam();
    std::vector<std::vector<double>> seen;
    for (size_t k = 0; k <= c.gains.size(); ++k) {
        char m[48];
        if (k < c.gains.size()) std::snprintf(m, sizeof m, "%s %g", c.band.c_str(), c.gains[k]);
        else std::snprintf(m, sizeof m, "g%s 0.", c.band.c_str() + 1);
        Rig r = settled("", {m});
        std::vector<double> at;
        for (double hz : c.hz) at.push_back(response_db(r, hz));
        host->free(r.x);
        if (k < c.gains.size()) {
            Setting s;
            (c.band == "Gl" ? s.Gl : c.band == "Gm" ? s.Gm : s.Gh) = c.gains[k];
            const Df1 formula = design(s);
            const bool stands = std::fabs(formula.a2) < 1 && std::fabs(formula.a1) < 1 + formula.a2;
            for (size_t i = 0; stands && i < c.hz.size(); ++i)
                EXPECT_NEAR(at[i], db(std::abs(formula.response(2 * M_PI * c.hz[i] / sr))), 0.01)
                    << m << " at " << c.hz[i];
        }
        if (!seen.empty()) {
            for (size_t i = 0; i < c.hz.size(); ++i)
                EXPECT_LE(at[i], seen.back()[i] + 0.01) << m << " at " << c.hz[i];
        }
        seen.push_back(at);
    }
}

// dB by dB where the low shelf's pole term passes 2^53 (about -708 dB at
// 250 Hz): from there to about -720 dB the formula's pole stands for some
// gains and rounds onto the circle for others.
std::vector<double> each_db(int from, int to) {
    std::vector<double> v;
    for (int g = from; g >= to; --g) v.push_back(g);
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Bands, Tilt3Order,
    ::testing::Values(OrderCase{"Gl", "Gl", {-600, -700, -705, -708, -710, -800, -900, -5000, -1e30},
                                {100, 1000, 5000, 20000}},
                      OrderCase{"Gl_dB_by_dB", "Gl", each_db(-705, -725), {100}},
                      OrderCase{"Gh", "Gh", {-600, -640, -646, -650, -700, -5000, -1e30}, {1000, 5000, 10000, 20000}},
                      OrderCase{"Gm", "Gm", {-300, -500, -575, -580, -600, -5000, -1e30}, {1000, 1500, 3000}}),
    [](const ::testing::TestParamInfo<OrderCase>& c) { return c.param.name; });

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
                         [](const auto& param_info) { return param_info.param == "tilt3x~" ? "tilt3x" : "tilt3"; });

}  // namespace
