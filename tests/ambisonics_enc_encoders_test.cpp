// The ambisonic encoders through the host: plane-wave gains against the
// channel-set convention, weight moving to W towards the centre, the height
// encoder's elevation, the 30 ms glide sample by sample, the unramped
// encoders, which inlet takes a position, refusals and disabled vectors.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

using namespace orvane;
using namespace orvane::test;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kDeg = kPi / 180.0;

enum class Set { h1, p1, h2 };
int channels(Set s) { return s == Set::h1 ? 3 : s == Set::p1 ? 4 : 5; }

struct Encoder {
    std::string cls;
    Set set;
    bool ramped;
    std::string who;   // name in the complaints
};
void PrintTo(const Encoder& e, std::ostream* os) { *os << e.cls; }

const std::vector<Encoder> kEncoders = {
    {"aenc_h1~", Set::h1, true, "aenc_h1~"},       {"aflank_h1~", Set::h1, true, "aflank_h1~"},
    {"aenc_p1~", Set::p1, true, "aenc_p1~"},       {"aflank_p1~", Set::p1, true, "aflank_p1~"},
    {"aenc_h2~", Set::h2, true, "aenc_h2~"},       {"aflank_h2~", Set::h2, true, "aflank_h2~"},
    {"aenc_h2v~", Set::h2, false, "aenc_h2~"},     {"aflank_h2v~", Set::h2, false, "aflank_h2~"},
};

std::string label(const ::testing::TestParamInfo<Encoder>& info) {
    std::string s = info.param.cls;
    s.pop_back();
    return s;
}

std::vector<float> constant(float v, size_t n = 1 << 16) { return std::vector<float>(n, v); }

// Bus input k carries (k + 1) / 16, exact in float.
float bus_of(int k) { return float(k + 1) / 16.f; }

// An encoder with a constant source, its outputs captured.
struct Rig {
    TestHost& host;
    t_object* x;
    int n;
    Rig(TestHost& h, const std::string& cls, int n_, float source = 1.f, bool bus = false)
        : host(h), x(make(cls)), n(n_) {
        host.set_input(x, 0, constant(source));
        if (bus)
            for (int k = 0; k < n; ++k) host.set_input(x, 1 + k, constant(bus_of(k)));
        for (int k = 0; k < n; ++k) host.capture(x, k);
    }
    const std::vector<float>& out(int k) const { return host.captured(x, k); }
    std::vector<float> last() const {
        std::vector<float> v;
        for (int k = 0; k < n; ++k) v.push_back(out(k).back());
        return v;
    }
};

// The outputs once every glide has run, for a source of 1 and a silent bus,
// after `list` at `inlet`.
std::vector<float> settled(const Encoder& e, int inlet, const std::vector<t_atom>& list) {
    TestHost& h = TestHost::get();
    Rig r(h, e.cls, channels(e.set));
    h.send(r.x, inlet, "list", list);
    h.dsp_start();
    h.run_vectors(25);   // 1600 samples: past the 1324 of a glide at 44.1 kHz
    return r.last();
}
std::vector<float> settled(const Encoder& e, int inlet, const std::string& list) {
    return settled(e, inlet, atoms(list));
}

// The outputs a plane wave from (az, elevation) gives by the channel-set
// convention, for the W weight w and a source of 1.
std::vector<double> plane_wave(Set s, double w, double az, double el) {
    const double a = az * kDeg, e = el * kDeg;
    switch (s) {
    case Set::h1: return {w, kSqrt2 * w * std::cos(a), kSqrt2 * w * std::sin(a)};
    case Set::p1:
        return {w, kSqrt2 * w * std::cos(e) * std::cos(a), kSqrt2 * w * std::cos(e) * std::sin(a),
                kSqrt2 * w * std::sin(e)};
    case Set::h2:
        return {w, kSqrt2 * w * std::cos(a), kSqrt2 * w * std::sin(a), kSqrt2 * w * std::cos(2 * a),
                kSqrt2 * w * std::sin(2 * a)};
    }
    return {};
}

// The W weights on the circle: sqrt(0.333334) (first order), 0.4201 (second
// order) and 0.57735026 (with height).
double w_on_circle(Set s) { return s == Set::h1 ? std::sqrt(0.333334) : s == Set::h2 ? 0.4201 : 0.57735026; }

// The horizontal outputs for a source whose direction has elevation `eff`
// (the elevation plus the arc the distance adds): the directional channels
// scaled by f = |cos eff|, and W raised to keep the energy.
std::vector<double> horizontal(Set s, double az, double eff) {
    const double c = std::cos(eff * kDeg), f2 = c * c, a = az * kDeg;
    if (s == Set::h1)
        return {std::sqrt(1 - 2.0 / 3.0 * f2), std::sqrt(2.0 / 3.0) * c * std::cos(a),
                std::sqrt(2.0 / 3.0) * c * std::sin(a)};
    const double k = 0.4201 * kSqrt2;
    return {0.4201 * std::sqrt(5 - 2 * f2 * (1 + f2)), k * c * std::cos(a), k * c * std::sin(a),
            k * f2 * std::cos(2 * a), k * f2 * std::sin(2 * a)};
}

void expect_near(const std::vector<float>& got, const std::vector<double>& want, double tol,
                 const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], tol) << what << ", channel " << k;
}

// ---------------------------------------------------------------------------

class EveryEncoder : public ::testing::TestWithParam<Encoder> {};

TEST_P(EveryEncoder, ANewEncoderPassesItsBusAndPostsItsBanner) {
    const Encoder& e = GetParam();
    TestHost& h = fresh_host();
    Rig r(h, e.cls, channels(e.set), 0.75f, true);
    EXPECT_EQ(h.inlet_count(r.x), 11);
    EXPECT_EQ(h.outlet_count(r.x), 11);
    h.dsp_start();
    h.run_vectors(3);
    for (int k = 0; k < r.n; ++k)
        for (float v : r.out(k)) ASSERT_EQ(v, bus_of(k)) << "channel " << k;
    EXPECT_EQ(load_posts(e.cls), std::vector<std::string>{"- Orvane~ extern lib : " + e.cls + " -"});
    EXPECT_TRUE(errors().empty());
    EXPECT_TRUE(host_complaints().empty());
}

TEST_P(EveryEncoder, OnTheCircleTheGainsAreThoseOfAPlaneWave) {
    const Encoder& e = GetParam();
    fresh_host();
    for (int az : {0, 30, 45, 90, 135, 180, 250, -45, -90, 359, 400, 725, 1000}) {
        const std::string list = std::to_string(az) + " 1 0";
        expect_near(settled(e, 9, list), plane_wave(e.set, w_on_circle(e.set), az, 0), 2e-6, "az " + list);
        TestHost::get().reset();
    }
}

TEST_P(EveryEncoder, ThreeSymbolsComplainThriceAndAimAtTheFront) {
    const Encoder& e = GetParam();
    fresh_host();
    const std::vector<float> g = settled(e, 9, "a b c");
    const std::string complaint = e.who + ": wrong  type of argument (int or float)";
    EXPECT_EQ(errors(), std::vector<std::string>(3, complaint));
    expect_near(g, plane_wave(e.set, w_on_circle(e.set), 0, 0), 2e-6, "front");
    // A symbol keeps only its own field: here the distance stays 1.
    TestHost::get().reset();
    expect_near(settled(e, 9, "90 far 0"), plane_wave(e.set, w_on_circle(e.set), 90, 0), 2e-6, "90 far 0");
    EXPECT_EQ(errors(), std::vector<std::string>{complaint});
}

TEST_P(EveryEncoder, SetUpMessagesAreIgnoredAndNumbersAndOtherWordsLeftToTheHost) {
    const Encoder& e = GetParam();
    TestHost& h = fresh_host();
    Rig r(h, e.cls, channels(e.set));
    h.clear_console();
    for (const char* sel : {"trlist", "hpvirt", "3Dcorners"}) h.send(r.x, 9, sel, atoms("1 2 3 4"));
    h.send(r.x, 9, "list", atoms("3."));   // a one-atom list: too short for a position
    h.send_float(r.x, 9, 3.f);             // bare numbers: no handler takes them
    h.send_int(r.x, 0, 3);
    h.dsp_start();
    h.run_vectors(25);
    EXPECT_TRUE(posts().empty());
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(host_complaints(), (std::vector<std::string>{e.cls + ": no method for 'float'",
                                                           e.cls + ": no method for 'int'"}));
    EXPECT_EQ(r.last(), std::vector<float>(size_t(r.n), 0.f));
    h.send(r.x, 9, "set", atoms("1 2 3"));
    EXPECT_EQ(host_complaints().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Classes, EveryEncoder, ::testing::ValuesIn(kEncoders), label);

// ---------------------------------------------------------------------------
// Distance and elevation

const std::vector<Encoder> kTrio = {kEncoders[0], kEncoders[2], kEncoders[4]};

class PositionLaw : public ::testing::TestWithParam<Encoder> {};

// Random positions, on and off the circle, in and out of the horizontal
// plane: the horizontal encoders give the gains of the direction's horizontal
// part and keep the energy; the height encoder gives a plane wave from the
// elevation plus the arc the distance adds.
TEST_P(PositionLaw, RandomPositionsFollowTheLawAndKeepTheEnergy) {
    const Encoder& e = GetParam();
    fresh_host();
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> az(-700, 1000), el(-300, 300);
    std::uniform_real_distribution<float> dist(-1.5f, 1.5f);
    for (int trial = 0; trial < 40; ++trial) {
        const int a = az(rng), l = el(rng);
        const float d = dist(rng);
        const double eff = l + std::acos(std::clamp(double(d), -1.0, 1.0)) / kDeg;
        const std::string list = std::to_string(a) + " " + std::to_string(d) + " " + std::to_string(l);
        const std::vector<float> got = settled(e, 9, {make_long(a), make_float(d), make_long(l)});
        TestHost::get().reset();
        double energy = 0;
        for (size_t k = 1; k < got.size(); ++k) energy += double(got[k]) * got[k];
        if (e.set == Set::p1) {
            expect_near(got, plane_wave(Set::p1, 0.57735026, a, eff), 2e-5, list);
            EXPECT_NEAR(energy, 2 * double(got[0]) * got[0], 1e-5) << list;
        } else {
            expect_near(got, horizontal(e.set, a, eff), 2e-5, list);
            energy += double(got[0]) * got[0];
            EXPECT_NEAR(energy, e.set == Set::h1 ? 1.0 : 5 * 0.4201 * 0.4201, 2e-6) << list;
        }
    }
}

// Nearing the centre along one azimuth, the directional gains shrink and W
// grows: first-order W from sqrt(1/3) to 1, second-order from 0.4201 to
// 0.4201 sqrt 5; the height encoder climbs to the zenith instead.
TEST_P(PositionLaw, WeightMovesToWAsTheSourceNearsTheCentre) {
    const Encoder& e = GetParam();
    fresh_host();
    float previous_w = 0, previous_x = 10;
    for (const char* d : {"1", "0.75", "0.5", "0.25", "0"}) {
        const std::vector<float> g = settled(e, 9, std::string("0 ") + d + " 0");
        TestHost::get().reset();
        if (e.set == Set::p1) {
            EXPECT_EQ(g[0], 0.57735026f);
            EXPECT_LT(g[1], previous_x);
            EXPECT_GE(g[3], 0.f);
        } else {
            EXPECT_GT(g[0], previous_w) << d;
            EXPECT_LT(g[1], previous_x) << d;
        }
        previous_w = g[0];
        previous_x = g[1];
    }
    const std::vector<float> centre = settled(e, 9, "30 0 0");
    if (e.set == Set::h1) expect_near(centre, {1, 0, 0}, 2e-6, "centre");
    if (e.set == Set::h2) expect_near(centre, {0.4201 * std::sqrt(5.0), 0, 0, 0, 0}, 2e-6, "centre");
    if (e.set == Set::p1) expect_near(centre, {0.57735026, 0, 0, 0.8164966}, 2e-6, "zenith");
}

INSTANTIATE_TEST_SUITE_P(Sets, PositionLaw, ::testing::ValuesIn(kTrio), label);

struct Equivalence {
    std::string list;
    std::string same_as;
};
class SecondOrderPositions : public ::testing::TestWithParam<Equivalence> {};

// Distances beyond the circle act as on it, through the centre comes out on
// the other side, and elevations and azimuths are wrapped.
TEST_P(SecondOrderPositions, ActAsTheirEquivalent) {
    const Equivalence& c = GetParam();
    fresh_host();
    const std::vector<float> got = settled(kEncoders[4], 9, c.list);
    TestHost::get().reset();
    const std::vector<float> want = settled(kEncoders[4], 9, c.same_as);
    for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], 2e-6) << c.list << " channel " << k;
}

INSTANTIATE_TEST_SUITE_P(Lists, SecondOrderPositions,
                         ::testing::Values(Equivalence{"30 -1 0", "210 1 0"}, Equivalence{"30 5. 0", "30 1 0"},
                                           Equivalence{"30 -7 0", "210 1 0"}, Equivalence{"-90 1 0", "270 1 0"},
                                           Equivalence{"400 1 0", "40 1 0"}, Equivalence{"725 1 0", "5 1 0"},
                                           Equivalence{"10 1 -200", "190 1 20"},
                                           Equivalence{"10.9 1. 0.7", "10 1 0"},
                                           Equivalence{"10 1 0 99 99", "10 1 0"}));

TEST(Encoders, ElevationMinus200WrapsTo160) {
    fresh_host();
    const std::vector<float> g = settled(kEncoders[0], 9, "0 1 -200");
    const double f = std::cos(20 * kDeg);
    EXPECT_NEAR(f, 0.9396926, 1e-7);
    expect_near(g, {std::sqrt(1 - 0.666666 * f * f), -0.816497 * f, 0}, 2e-6, "0 1 -200");
}

// ---------------------------------------------------------------------------
// The glide

// The gains of a glide from `from` to `to` over L samples, sample by sample,
// as the encoders state their arithmetic: the increment from a reciprocal
// formed once in single precision, accumulated in single precision, and the
// exact target from the sample after the glide.
std::vector<float> glide(float from, float to, int L, int samples) {
    const float inc = (to - from) * (1.0f / float(L));
    std::vector<float> g;
    float acc = from;
    for (int i = 0; i < samples; ++i) {
        if (i < L) acc += inc;
        g.push_back(i < L ? acc : to);
    }
    return g;
}

struct Rate {
    double sr;
    int L;
};
class EncoderGlide : public ::testing::TestWithParam<Rate> {};

TEST_P(EncoderGlide, ABangGlidesToTheFrontOverLSamples) {
    const Rate& c = GetParam();
    TestHost& h = fresh_host();
    h.set_samplerate(c.sr);
    Rig r(h, "aenc_h1~", 3, 1.f, true);
    h.send_bang(r.x, 0);
    h.dsp_start();
    h.run_vectors(c.L / 64 + 3);
    const float w = float(std::sqrt(1.0 - 0.666666)), x = 0.816497f;
    EXPECT_NEAR(w, 0.5773508f, 1e-7);
    const std::vector<float> gw = glide(0, w, c.L, int(r.out(0).size()));
    const std::vector<float> gx = glide(0, x, c.L, int(r.out(1).size()));
    for (size_t i = 0; i < gw.size(); ++i) {
        ASSERT_EQ(r.out(0)[i], gw[i] * 1.f + bus_of(0)) << "sample " << i;
        ASSERT_EQ(r.out(1)[i], gx[i] * 1.f + bus_of(1)) << "sample " << i;
    }
    EXPECT_EQ(r.out(0)[size_t(c.L)], w + bus_of(0));
    EXPECT_EQ(r.out(2).back(), bus_of(2));
}

INSTANTIATE_TEST_SUITE_P(Rates, EncoderGlide,
                         ::testing::Values(Rate{44100, 1324}, Rate{48000, 1441}, Rate{22050, 662},
                                           Rate{96000, 2881}));

TEST(Encoders, ANewPositionMidGlideGlidesFromWhereTheGainsStand) {
    TestHost& h = fresh_host();
    Rig r(h, "aenc_h2~", 5);
    h.send_bang(r.x, 3);   // a bang acts at any inlet
    h.dsp_start();
    h.run_vectors(10);     // 640 of 1324 samples
    const float x_mid = r.out(1).back();
    h.clear_captures();
    for (int k = 0; k < 5; ++k) h.capture(r.x, k);
    h.send(r.x, 9, "list", atoms("90 1 0"));
    h.run_vectors(25);
    // X turns from the front towards 0, Y from 0 towards 0.5941111.
    const std::vector<float> gx = glide(x_mid, r.out(1).back(), 1324, 1600);
    const std::vector<float> gy = glide(0, 0.5941111f, 1324, 1600);
    for (size_t i = 0; i < gx.size(); ++i) {
        ASSERT_EQ(r.out(1)[i], gx[i]) << "sample " << i;
        ASSERT_NEAR(r.out(2)[i], gy[i], 1e-7) << "sample " << i;
    }
    EXPECT_NEAR(r.out(1).back(), 0, 1e-6);
    EXPECT_NEAR(r.out(3).back(), -0.5941111, 1e-6);
}

TEST(Encoders, DisabledVectorsAreSilentAndTheGlideWaits) {
    TestHost& h = fresh_host();
    Rig r(h, "aenc_p1~", 4, 1.f, true);
    h.send(r.x, 9, "list", atoms("0 0 0"));   // the zenith
    h.dsp_start();
    h.run_vectors(5);
    h.set_disabled(r.x, true);
    h.run_vectors(4);
    h.set_disabled(r.x, false);
    h.run_vectors(20);
    const std::vector<float>& z = r.out(3);
    for (size_t i = 320; i < 576; ++i) ASSERT_EQ(z[i], 0.f) << i;
    // The glide takes up at sample 320 of its 1324: W and the Z gain both
    // glide, and Z out carries their product.
    const std::vector<float> gw = glide(0, 0.57735026f, 1324, 1600);
    const std::vector<float> gz = glide(0, 1.4142135f, 1324, 1600);
    for (size_t i = 0; i < 1600; ++i) {
        const size_t at = i < 320 ? i : i + 256;
        ASSERT_EQ(r.out(0)[at], gw[i] * 1.f + bus_of(0)) << i;
        ASSERT_NEAR(z[at], gz[i] * (gw[i] * 1.f) + bus_of(3), 1e-6) << i;
    }
    EXPECT_NEAR(z.back(), 0.8164966f + bus_of(3), 1e-6);
}

// ---------------------------------------------------------------------------
// Sample by sample against the stated arithmetic

// The targets of a position, from the encoders' documented coefficient
// computation: its steps in order, each in the precision it is given.
struct Aim {
    double a;   // azimuth in degrees, turned and wrapped
    float f;    // |cos e|, the horizontal share
    float e;    // elevation in degrees after the distance's arc, wrapped once
};

// Steps 2 to 7: the distance limited to [-1, 1] (NaN as -1) adds its arc,
// acos(x) in degrees by the factor 57.295816, to the elevation (the sum in
// double, rounded to single) and the result is wrapped once into [-180,
// 180]; its cosine, in single precision from the factor 0.017453294, gives f
// = |c|; a negative (or NaN) c turns the azimuth by 180; the azimuth is
// wrapped once into [0, 360).
Aim aim_of(int32_t az, float dist, int32_t el) {
    double x = -1.0;
    if (dist > 1.f) x = 1.0;
    else if (dist >= -1.f) x = dist;
    Aim r;
    r.e = float(el + std::acos(x) * 57.295816);
    if (r.e < -180.f) r.e = r.e + 360.f;
    else if (r.e > 180.f) r.e = r.e - 360.f;
    const float c = std::cos(r.e * 0.017453294f);
    const bool behind = !(c >= 0.f);
    r.f = behind ? -c : c;
    double a = double(az) + (behind ? 180.0 : 0.0);
    if (a < 0) a = a + 360;
    if (a >= 360) a = a - 360;
    r.a = a;
    return r;
}

// Step 8: the gains, each formula in double from its single-precision
// angles, rounded to single.  h1: W = sqrt(1 - 0.666666 f^2), X Y = 0.816497
// f (cos, sin) A.  h2: g = f^2 and the radicand 5 - 2 g (1 + g) in single;
// W = 0.4201 sqrt(radicand), X Y = k f (cos, sin) A, U V = k g (cos, sin) B,
// k = 0.4201 sqrt 2 as the literal 0.5941111175529372.  p1: the elevation
// folded into [-90, 90], E in single; W = 0.57735026, X Y = sqrt2 cos E
// (cos, sin) A, Z = sqrt2 sin E.
std::vector<float> targets(Set set, int32_t az, float dist, int32_t el) {
    const Aim p = aim_of(az, dist, el);
    const double A = float(float(p.a) * 0.017453294f), B = float(float(p.a) * 0.03490659f);
    const double f = p.f;
    switch (set) {
    case Set::h1:
        return {float(std::sqrt(1.0 - 0.666666 * (f * f))), float(0.816497 * f * std::cos(A)),
                float(0.816497 * f * std::sin(A))};
    case Set::h2: {
        const double k = 0.5941111175529372;
        const float g = p.f * p.f;
        const float radicand = 5.0f - 2.0f * g * (1.0f + g);
        return {float(0.4201 * std::sqrt(double(radicand))), float(k * f * std::cos(A)), float(k * f * std::sin(A)),
                float(k * g * std::cos(B)), float(k * g * std::sin(B))};
    }
    case Set::p1: {
        float e = p.e;
        if (e > 90.f) e = 180.f - e;
        if (e < -90.f) e = -180.f - e;
        const double E = e * 0.017453294f;
        return {0.57735026f, float(kSqrt2 * std::cos(E) * std::cos(A)), float(kSqrt2 * std::cos(E) * std::sin(A)),
                float(kSqrt2 * std::sin(E))};
    }
    }
    return {};
}

// The gains a ramped encoder applies, sample by sample: a retarget forms one
// increment per gain from a reciprocal of L in single precision, each sample
// first adds it, and the glide ends on the exact targets.
struct GainModel {
    std::vector<float> cur, inc, to;
    int left = 0;
    bool ramped;
    GainModel(int n, bool r) : cur(size_t(n), 0.f), inc(size_t(n), 0.f), to(size_t(n), 0.f), ramped(r) {}
    void retarget(const std::vector<float>& t, int L) {
        to = t;
        if (!ramped) {
            cur = t;
            return;
        }
        left = L;
        for (size_t k = 0; k < t.size(); ++k) inc[k] = (t[k] - cur[k]) * (1.0f / float(L));
    }
    const std::vector<float>& step() {
        if (left > 0) {
            for (size_t k = 0; k < cur.size(); ++k) cur[k] += inc[k];
            --left;
        } else {
            cur = to;
        }
        return cur;
    }
};

// Random source and bus, a position from the first sample, a second one half
// way through the glide (at a vector boundary): every output sample is the
// stated product and sum of that sample's gains, bit for bit, through the
// glide's end inside a vector and after it.
TEST_P(EveryEncoder, FollowsItsArithmeticSampleBySample) {
    const Encoder& e = GetParam();
    TestHost& h = fresh_host();
    const int n = channels(e.set), L = 1324;
    t_object* x = make(e.cls);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1, 1);
    std::vector<std::vector<float>> in(size_t(n + 1), std::vector<float>(64 * 40));
    for (int k = 0; k <= n; ++k) {
        for (float& v : in[size_t(k)]) v = u(rng);
        h.set_input(x, k, in[size_t(k)]);
    }
    for (int k = 0; k < n; ++k) h.capture(x, k);
    h.send(x, 9, "list", atoms("30 0.8 10"));
    h.dsp_start();
    h.run_vectors(10);
    h.send(x, 9, "list", {make_float(-100.7f), make_float(0.3f), make_long(-40)});
    h.run_vectors(30);

    GainModel g(n, e.ramped);
    g.retarget(targets(e.set, 30, 0.8f, 10), L);
    for (size_t i = 0; i < 64 * 40; ++i) {
        if (i == 640) g.retarget(targets(e.set, -100, 0.3f, -40), L);
        const std::vector<float>& gain = g.step();
        const float s = in[0][i];
        const float p = gain[0] * s;
        for (int k = 0; k < n; ++k) {
            const float b = in[size_t(k + 1)][i];
            const float want = e.set == Set::p1 && k > 0 ? gain[size_t(k)] * p + b : gain[size_t(k)] * s + b;
            ASSERT_EQ(h.captured(x, k)[i], want) << "channel " << k << " sample " << i;
        }
    }
}

// ---------------------------------------------------------------------------
// The unramped encoders

TEST(UnrampedEncoders, ABangShowsFromTheFirstSampleOfTheNextVector) {
    TestHost& h = fresh_host();
    Rig r(h, "aenc_h2v~", 5, 0.5f, true);
    h.dsp_start();
    h.run_vectors(1);
    h.send_bang(r.x, 9);
    h.run_vectors(1);
    const std::vector<float> want = {0.4201f, 0.5941111f, 0.f, 0.5941111f, 0.f};
    for (int k = 0; k < 5; ++k) {
        for (size_t i = 0; i < 64; ++i) EXPECT_EQ(r.out(k)[i], bus_of(k)) << k;
        for (size_t i = 64; i < 128; ++i) ASSERT_NEAR(r.out(k)[i], want[size_t(k)] * 0.5f + bus_of(k), 1e-7) << k;
    }
}

TEST(UnrampedEncoders, OnlyTheLastPositionBeforeAVectorShows) {
    TestHost& h = fresh_host();
    Rig r(h, "aflank_h2v~", 5);
    h.send(r.x, 9, "list", atoms("90 1 0"));
    h.send(r.x, 9, "list", atoms("180 1 0"));
    h.dsp_start();
    h.run_vectors(1);
    EXPECT_NEAR(r.out(1).front(), -0.5941111, 1e-6);
    EXPECT_NEAR(r.out(2).front(), 0, 1e-6);
    EXPECT_NEAR(r.out(3).front(), 0.5941111, 1e-6);
}

TEST(UnrampedEncoders, DisabledVectorsAreSilent) {
    TestHost& h = fresh_host();
    Rig r(h, "aenc_h2v~", 5, 1.f, true);
    h.send_bang(r.x, 0);
    h.dsp_start();
    h.run_vectors(1);
    h.set_disabled(r.x, true);
    h.run_vectors(2);
    h.set_disabled(r.x, false);
    h.run_vectors(1);
    for (int k = 0; k < 5; ++k) {
        for (size_t i = 64; i < 192; ++i) ASSERT_EQ(r.out(k)[i], 0.f);
        EXPECT_EQ(r.out(k).back(), r.out(k).front());
    }
}

// ---------------------------------------------------------------------------
// Which inlet takes a position

struct Routing {
    std::string cls;
    int n;
    int inlet;
    std::string list;
    bool taken;
};
void PrintTo(const Routing& c, std::ostream* os) { *os << c.cls << " inlet " << c.inlet << ": " << c.list; }
class PositionInlet : public ::testing::TestWithParam<Routing> {};

TEST_P(PositionInlet, OnlyTheControlInletTakesAWholePosition) {
    const Routing& c = GetParam();
    TestHost& h = fresh_host();
    Rig r(h, c.cls, c.n);
    h.clear_console();
    h.send(r.x, c.inlet, "list", atoms(c.list));
    h.dsp_start();
    h.run_vectors(25);
    if (c.taken) EXPECT_GT(r.last()[0], 0.4f);
    else EXPECT_EQ(r.last(), std::vector<float>(size_t(c.n), 0.f));
    EXPECT_TRUE(h.console().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Lists, PositionInlet,
    ::testing::Values(Routing{"aenc_h1~", 3, 9, "0 1 0", true}, Routing{"aenc_h1~", 3, 10, "0 1 0", false},
                      Routing{"aenc_h1~", 3, 8, "0 1 0", false}, Routing{"aenc_h1~", 3, 0, "0 1 0", false},
                      Routing{"aenc_h1~", 3, 2, "0 1 0", false}, Routing{"aenc_h1~", 3, 9, "0 1", false},
                      Routing{"aenc_h1~", 3, 9, "", false}, Routing{"aenc_h2~", 5, 9, "0 1 0", true},
                      Routing{"aenc_h2~", 5, 10, "0 1 0", false}, Routing{"aenc_h2~", 5, 0, "0 1 0", false},
                      Routing{"aenc_h2~", 5, 6, "0 1 0", false}, Routing{"aenc_h2v~", 5, 10, "0 1 0", false},
                      Routing{"aenc_h2v~", 5, 9, "0 1", false}, Routing{"aenc_p1~", 4, 0, "0 1 0", true},
                      Routing{"aenc_p1~", 4, 7, "0 1 0", true}, Routing{"aenc_p1~", 4, 9, "0 1 0", true},
                      Routing{"aenc_p1~", 4, 9, "0 1", false}, Routing{"aenc_p1~", 4, 9, "0 1 0 0", false},
                      Routing{"aenc_p1~", 4, 0, "0 1 0 0", false}));

// Encoders in a chain sum their sources on the one bus.
TEST(Encoders, ChainedEncodersSumTheirSources) {
    TestHost& h = fresh_host();
    t_object* a = make("aenc_h2~");
    t_object* b = make("aflank_h2~");
    for (int k = 0; k < 5; ++k) ASSERT_TRUE(h.connect(a, k, b, 1 + k));
    h.set_input(a, 0, constant(1.f));
    h.set_input(b, 0, constant(0.5f));
    for (int k = 0; k < 5; ++k) h.capture(b, k);
    h.send(a, 9, "list", atoms("0 1 0"));
    h.send(b, 9, "list", atoms("90 1 0"));
    h.dsp_start();
    h.run_vectors(25);
    const std::vector<double> pa = plane_wave(Set::h2, 0.4201, 0, 0), pb = plane_wave(Set::h2, 0.4201, 90, 0);
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(h.captured(b, k).back(), pa[size_t(k)] + 0.5 * pb[size_t(k)], 2e-6) << k;
}

TEST(Encoders, AssistTexts) {
    TestHost& h = fresh_host();
    t_object* a = make("aenc_h1~");
    t_object* f = make("aflank_h1~");
    t_object* p = make("aenc_p1~");
    t_object* v = make("aenc_h2v~");
    EXPECT_EQ(h.assist(a, false, 0), "signal in to be panned");
    EXPECT_EQ(h.assist(a, false, 3), "Y in");
    EXPECT_EQ(h.assist(a, false, 4), "");
    EXPECT_EQ(h.assist(a, false, 9), "control (azimuth elevation distance)");
    EXPECT_EQ(h.assist(a, false, 10), "control (unused)");
    EXPECT_EQ(h.assist(f, false, 10), "");
    EXPECT_EQ(h.assist(a, true, 2), "Y out");
    EXPECT_EQ(h.assist(a, true, 3), "");
    EXPECT_EQ(h.assist(p, false, 4), "Z in");
    EXPECT_EQ(h.assist(p, false, 5), "unused");
    EXPECT_EQ(h.assist(p, true, 3), "Z out");
    EXPECT_EQ(h.assist(p, true, 10), "unused");
    EXPECT_EQ(h.assist(v, false, 5), "V in");
    EXPECT_EQ(h.assist(v, false, 8), "unused");
    EXPECT_EQ(h.assist(v, true, 4), "V out");
    EXPECT_EQ(h.assist(v, true, 5), "unused");
}

}  // namespace
