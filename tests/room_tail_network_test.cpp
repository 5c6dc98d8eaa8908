// The reverberators as networks, through the host: the feedback keeps the
// energy of a pass but for the line gain, the decay follows T and the band
// factors, and every accepted setting leaves the network stable at every rate.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "room_tail_support.h"

using namespace room_test;

namespace {

class Network : public ::testing::TestWithParam<TailClass> {
protected:
    void SetUp() override { h = &fresh_host(); }
    void TearDown() override { h->reset(); }
    TestHost* h = nullptr;
};

std::string member_name(const ::testing::TestParamInfo<TailClass>& param_info) { return test_name(param_info.param.cls); }

std::vector<float> impulse_at(size_t count, size_t at) {
    std::vector<float> v(count, 0.f);
    v[at] = 1.f;
    return v;
}

// ---------------------------------------------------------------------------
// Energy of successive passes

// With every line at one delay D and flat filters, an impulse returns at D,
// 2D, 3D, ...  Fed into each line in turn, the summed energy of the outlets at
// pass m is g^2m times a constant exactly when the feedback matrix is
// orthogonal (the trace of C F^m F^mT C^T does not depend on m), whatever the
// output stage C: each pass falls by g^2, g the line gain of the messages.
TEST_P(Network, EachPassLosesExactlyTheLineGain) {
    const TailClass& c = GetParam();
    const float D = 10.f, T = 1.f;   // -0.6 dB per pass
    const size_t lead = 64 * 25, d = size_t(44100.f * D * 0.001), passes = 20;
    const long vectors = long((lead + (passes + 1) * d) / 64 + 2);
    std::vector<double> energy(passes + 1, 0.0);
    for (int k = 0; k < c.sounding; ++k) {
        h->reset();
        Rig r(*h, c, "100.");
        for (int j = 1; j <= c.sounding; ++j) r.line(j, 1.f, T, 1.f, 1.f, 1.f, D);
        r.level(1.f);
        r.input(c.line_inlet(k), impulse_at(size_t(vectors) * 64, lead));
        const auto out = r.run(vectors);
        for (size_t m = 1; m <= passes; ++m)
            for (const auto& o : out) energy[m] += double(o[lead + m * d]) * o[lead + m * d];
    }
    const float G = float(double(D) * -0.06 / double(T));
    const double b0 = float(std::pow(10.0, double(G) * 0.05));
    for (size_t m = 1; m < passes; ++m) {
        ASSERT_GT(energy[m], 1e-6) << m;
        EXPECT_NEAR(energy[m + 1] / energy[m], b0 * b0, 1e-5 * b0 * b0) << "pass " << m;
    }
}

// ---------------------------------------------------------------------------
// Decay per band

// Second-order sections (cookbook high- and low-pass, Q = 1/sqrt 2), in double.
struct Section {
    double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double run(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return y;
    }
};
Section pass_section(bool high, double f, double sr) {
    const double w = 2 * M_PI * f / sr, alpha = std::sin(w) / std::sqrt(2.0), cw = std::cos(w);
    const double a0 = 1 + alpha;
    Section s{};
    if (high) s.b0 = (1 + cw) / 2, s.b1 = -(1 + cw), s.b2 = (1 + cw) / 2;
    else s.b0 = (1 - cw) / 2, s.b1 = 1 - cw, s.b2 = (1 - cw) / 2;
    s.b0 /= a0, s.b1 /= a0, s.b2 /= a0;
    s.a1 = -2 * cw / a0, s.a2 = (1 - alpha) / a0;
    return s;
}

// The octave band [lo, hi] of a signal: two high-pass and two low-pass
// sections (hi at or above the Nyquist frequency: no low-pass).
std::vector<double> band(const std::vector<float>& x, double lo, double hi, double sr) {
    std::vector<Section> chain = {pass_section(true, lo, sr), pass_section(true, lo, sr)};
    if (hi < sr / 2) chain.push_back(pass_section(false, hi, sr)), chain.push_back(pass_section(false, hi, sr));
    std::vector<double> y(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        double v = x[i];
        for (Section& s : chain) v = s.run(v);
        y[i] = v;
    }
    return y;
}

// Reverberation time from energy against time: backward integration, then the
// slope of the decay between -5 and -25 dB, extrapolated to 60 dB.
double reverberation_time(const std::vector<double>& energy, double sr) {
    std::vector<double> edc(energy.size());
    double sum = 0;
    for (size_t i = energy.size(); i-- > 0;) edc[i] = sum += energy[i];
    const double top = edc[0];
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    long count = 0;
    for (size_t i = 0; i < edc.size(); ++i) {
        const double level = 10 * std::log10(edc[i] / top);
        if (level > -5 || level < -25) continue;
        const double t = double(i) / sr;
        sx += t, sy += level, sxx += t * t, sxy += t * level, ++count;
    }
    const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
    return -60.0 / slope;
}

struct Bands {
    double low, mid, high;
};

Bands measure(TestHost& h, const TailClass& c, float T, float low, float mid, float high) {
    h.reset();
    const double sr = 44100;
    Rig r(h, c, "200.");
    const float delays[8] = {43.1f, 47.9f, 53.3f, 59.3f, 61.7f, 67.1f, 71.9f, 79.7f};
    r.freq(125.f, 4000.f);
    for (int k = 1; k <= c.sounding; ++k) r.line(k, 1.f, T, low, mid, high, delays[k - 1]);
    r.level(1.f);
    const size_t lead = 64 * 25;
    const long vectors = long(sr * 3.0 / 64);
    r.input(c.line_inlet(0), impulse_at(size_t(vectors) * 64, lead));
    auto out = r.run(vectors);
    auto band_time = [&](double lo, double hi) {
        std::vector<double> e;
        for (auto& o : out) {
            std::vector<float> tail(o.begin() + long(lead), o.end());
            const auto y = band(tail, lo, hi, sr);
            if (e.empty()) e.assign(y.size(), 0.0);
            for (size_t i = 0; i < y.size(); ++i) e[i] += y[i] * y[i];
        }
        return reverberation_time(e, sr);
    };
    return {band_time(22.3, 44.5), band_time(500, 1000), band_time(11314, 22050)};
}

// T x low towards low frequencies, T x mid between the crossovers, T x high
// towards high frequencies (125 Hz and 4 kHz here, the bands two octaves and
// more away, where the shelves are within a few percent of their gains).
TEST_P(Network, DecayFollowsTAndTheBandFactors) {
    const TailClass& c = GetParam();
    const Bands b = measure(*h, c, 1.f, 2.f, 1.f, 0.5f);
    EXPECT_NEAR(b.low, 2.0, 0.2) << c.cls;
    EXPECT_NEAR(b.mid, 1.0, 0.08) << c.cls;
    EXPECT_NEAR(b.high, 0.5, 0.05) << c.cls;
    const Bands f = measure(*h, c, 1.5f, 1.f, 1.f, 1.f);
    for (double t : {f.low, f.mid, f.high}) EXPECT_NEAR(t, 1.5, 0.08) << c.cls;
}

// ---------------------------------------------------------------------------
// Stability

struct Setting {
    std::string name;
    std::vector<std::vector<t_atom>> freqs;   // "freq" lists
    float T, low, mid, high;
    std::vector<float> delays;                // line k (cycled)
};

// Settings the messages accept, ordinary and extreme.
const std::vector<Setting>& settings() {
    static const std::vector<Setting> v = {
        {"ordinary", {}, 2.f, 1.5f, 1.f, 0.5f, {31.f, 37.f, 41.f, 43.f, 47.f, 53.f, 59.f, 61.f}},
        {"corners at 0 Hz", {atoms("0. 0.")}, 3.f, 1.f, 1.f, 1.f, {5.f, 7.f, 11.f, 13.f}},
        {"corners at 22050 Hz", {atoms("22050. 22050.")}, 3.f, 2.f, 1.f, 1.f, {5.f, 7.f, 11.f, 13.f}},
        {"corners out of range", {atoms("-100. 30000."), atoms("9000. 8000.")}, 2.f, 3.f, 1.f, 0.2f,
         {17.f, 19.f, 23.f}},
        {"low corner only at 0 Hz", {atoms("0. 8000.")}, 4.f, 2.f, 1.f, 0.5f, {3.f, 29.f, 31.f}},
        {"delays out of range", {}, 1.f, 1.f, 1.f, 1.f, {0.f, -5.f, 1e9f, 0.001f, 99.99f, 100.f}},
        {"very short T", {}, 1e-6f, 1e3f, 1.f, 1e-3f, {10.f, 20.f, 30.f}},
        {"steep bands", {atoms("50. 200.")}, 0.2f, 50.f, 1.f, 0.02f, {40.f, 60.f, 80.f}},
        {"long T", {}, 6.f, 1.f, 1.f, 1.f, {2.f, 3.f, 5.f}},
        {"corners a few Hz above 0 Hz", {atoms("2. 4.")}, 2.f, 1.5f, 1.f, 0.5f, {30.f, 37.f, 6.25f, 5.f, 4.2f}},
        {"corners a hair above 0 Hz", {atoms("0.001 0.002")}, 2.f, 1.5f, 1.f, 0.5f, {30.f, 37.f, 6.25f, 5.f}},
    };
    return v;
}

struct StabilityCase {
    TailClass c;
    double sr;
};
void PrintTo(const StabilityCase& s, std::ostream* os) { *os << s.c.cls << " at " << s.sr; }

class Stability : public ::testing::TestWithParam<StabilityCase> {};

TEST_P(Stability, ImpulseResponsesStayFiniteAndDecay) {
    const StabilityCase& sc = GetParam();
    const TailClass& c = sc.c;
    TestHost& h = fresh_host();
    for (const Setting& s : settings()) {
        h.reset();
        h.set_samplerate(sc.sr);
        Rig r(h, c, "100.");
        for (const auto& f : s.freqs) h.send(r.x, c.freq_inlet(), "list", f);
        for (int k = 1; k <= c.lines; ++k)
            r.line(k, 1.f, s.T, s.low, s.mid, s.high, s.delays[size_t(k - 1) % s.delays.size()]);
        r.level(1.f);
        ASSERT_TRUE(posts().size() == 2 || posts().empty()) << s.name;   // accepted: no complaint
        const long vectors = long(sc.sr * 2.5 / 64);
        const size_t lead = 64 * 40, window = size_t(sc.sr * 0.1);
        for (int k = 0; k < c.lines; ++k) r.input(c.line_inlet(k), impulse_at(size_t(vectors) * 64, lead));
        for (int m = 0; m < c.mixes; ++m) r.input(m, impulse_at(size_t(vectors) * 64, lead + 7));
        const auto out = r.run(vectors);
        double first = 0, last = 0;
        for (const auto& o : out) {
            for (float v : o) ASSERT_TRUE(std::isfinite(v)) << s.name;
            for (size_t i = lead; i < lead + window; ++i) first += double(o[i]) * o[i];
            for (size_t i = o.size() - window; i < o.size(); ++i) last += double(o[i]) * o[i];
        }
        EXPECT_GT(first, 0.0) << s.name;
        // (Or silent, below -200 dB, from the start: with "steep bands" the
        // Hadamard matrix of an 8-line member puts an impulse fed into every
        // line into line 1 alone, and the two-shelf design of that 40 ms
        // line's gains (-0.24, -12 and -600 dB) loses 200 dB or more per
        // pass from 0.01 Hz up.)
        if (first < 1e-20 && last < 1e-20) continue;
        EXPECT_LT(last, 0.5 * first) << s.name;
    }
}

// ---------------------------------------------------------------------------
// Line filters with both corners near 0 Hz

const TailClass& tail8() {
    for (const TailClass& c : tail_classes())
        if (c.cls == "tail8~") return c;
    return tail_classes().front();
}

// T 2 s, the factors 1.5, 1 and 0.5, lines of 30 to 37 ms, both corners a
// few Hz above 0 Hz: the design gives every band above 2 Hz the high
// factor's 1 s.  The bass (25 to 70 Hz) dies away as fast as the middle
// (0.5 to 1 kHz), within 20 %, and a steady input settles no higher than
// where ordinary corners put it (the line filters lose at 0 Hz too).
TEST(NearZeroCorners, TheBassDecaysAsDesignedAndAnOffsetSettles) {
    TestHost& h = fresh_host();
    const TailClass& c = tail8();
    const float delays[8] = {30.f, 37.f, 31.f, 36.f, 32.f, 35.f, 33.f, 34.f};
    auto rig = [&](float fl, float fh) {
        h.reset();
        Rig r(h, c, "100.");
        for (int k = 1; k <= 8; ++k) r.line(k, 1.f, 2.f, 1.5f, 1.f, 0.5f, delays[k - 1]);
        r.freq(fl, fh);
        r.level(1.f);
        return r;
    };
    const double sr = 44100;
    for (auto f : {std::pair{1.f, 2.f}, {2.f, 4.f}}) {
        SCOPED_TRACE(f.first);
        Rig r = rig(f.first, f.second);
        const size_t lead = 64 * 25;
        const long vectors = long(sr * 3.0 / 64);
        r.input(c.line_inlet(0), impulse_at(size_t(vectors) * 64, lead));
        const auto out = r.run(vectors);
        auto band_time = [&](double lo, double hi) {
            std::vector<double> e;
            for (const auto& o : out) {
                const auto y = band(std::vector<float>(o.begin() + long(lead), o.end()), lo, hi, sr);
                if (e.empty()) e.assign(y.size(), 0.0);
                for (size_t i = 0; i < y.size(); ++i) e[i] += y[i] * y[i];
            }
            return reverberation_time(e, sr);
        };
        const double bass = band_time(25, 70), middle = band_time(500, 1000);
        EXPECT_NEAR(middle, 1.0, 0.1);
        EXPECT_NEAR(bass, middle, 0.2 * middle);
    }
    // A steady 0.01 into line 1 for 30 s: the level the outlets settle at.
    auto settled = [&](float fl, float fh) {
        Rig r = rig(fl, fh);
        const long vectors = long(sr * 30 / 64);
        r.input(c.line_inlet(0), std::vector<float>(size_t(vectors) * 64, 0.01f));
        const auto out = r.run(vectors);
        double most = 0;
        for (const auto& o : out) {
            double sum = 0;
            for (size_t i = o.size() - size_t(sr); i < o.size(); ++i) sum += o[i];
            most = std::max(most, std::fabs(sum / sr));
        }
        return most;
    };
    const double ordinary = settled(250.f, 8000.f);
    ASSERT_GT(ordinary, 1e-3);
    for (auto f : {std::pair{1.f, 2.f}, {0.001f, 0.002f}}) EXPECT_LE(settled(f.first, f.second), 1.05 * ordinary) << f.first;
}

// Lines of T 1 s with the factors 1.32177, 0.454625 and 0.0214193 and both
// corners at 0.00167342 Hz lose 75 dB or more per pass between 15 and 40 Hz
// (their two-shelf sections stand as the design computes them, although a
// shelf's own pole rounds onto the circle): an impulse into line 1 has left
// that band, below -140 dB, by 0.3 s.
TEST(NearZeroCorners, LinesThatLoseMuchAreSilentInTheBassAfterAFewPasses) {
    TestHost& h = fresh_host();
    h.reset();
    const TailClass& c = tail8();
    Rig r(h, c, "100.");
    const float delays[8] = {40.f, 53.f, 56.f, 27.f, 41.f, 61.f, 69.f, 65.f};
    for (int k = 1; k <= 8; ++k) r.line(k, 1.f, 1.f, 1.32177f, 0.454625f, 0.0214193f, delays[k - 1]);
    r.freq(0.00167342f, 0.00167342f);
    r.level(1.f);
    const double sr = 44100;
    const size_t lead = 64 * 25;
    const long vectors = long(sr * 1.5 / 64);
    r.input(c.line_inlet(0), impulse_at(size_t(vectors) * 64, lead));
    const auto out = r.run(vectors);
    for (const auto& o : out) {
        const auto y = band(std::vector<float>(o.begin() + long(lead), o.end()), 15, 40, sr);
        double most = 0;
        for (size_t i = size_t(0.3 * sr); i < y.size(); ++i) most = std::max(most, std::fabs(y[i]));
        EXPECT_LT(most, 1e-7);
    }
}

std::vector<StabilityCase> stability_cases() {
    std::vector<StabilityCase> v;
    for (const TailClass& c : tail_classes())
        for (double sr : {22050.0, 32000.0, 44100.0, 48000.0, 96000.0}) v.push_back({c, sr});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Members, Network, ::testing::ValuesIn(tail_classes()), member_name);
INSTANTIATE_TEST_SUITE_P(Rates, Stability, ::testing::ValuesIn(stability_cases()),
                         [](const ::testing::TestParamInfo<StabilityCase>& param_info) {
                             return test_name(param_info.param.c.cls) + "_" + std::to_string(int(param_info.param.sr));
                         });

}  // namespace
