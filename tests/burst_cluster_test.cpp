// The reflection-cluster generators through the host: the tap matrix, the
// mixes and the level, creation arguments, tap delays and their refusals,
// chain builds, disabled vectors and hostile messages.
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "burst_signals.h"
#include "room_outlet_marker.h"
#include "test_support.h"

using namespace orvane;
using namespace orvane::test;

namespace {

enum class Mix { taps, pairs, six };

struct Member {
    std::string cls;
    int n;                 // inputs, lines, taps
    int m;                 // mixes
    bool filtered;         // mix filters and level
    Mix mix;
    bool twice;            // the mix filters add 1e-37 twice
    bool zero_every_disabled;   // zeros on every disabled vector, else on the first only
    std::string prefix;    // name in the message complaints
    std::string bad_argument;
};

const std::vector<Member> all_members = {
    {"burst8m-x8~", 8, 8, true, Mix::taps, true, false, "burst8m~", "burst8m0~: argument non valide"},
    {"burst8m~", 8, 4, true, Mix::pairs, true, true, "burst8m~", "burst8m~: argument non valide"},
    {"burst6m~", 6, 4, true, Mix::six, false, false, "burst6m~", "burst6m~: argument non valide"},
    {"burst4m~", 4, 4, true, Mix::taps, false, false, "burst4m~", "burst4m~: argument non valide"},
    {"burst8~", 8, 4, false, Mix::pairs, false, false, "burst8~", "burst8~: argument non valide"},
};

std::vector<Member> filtered_members() {
    std::vector<Member> v;
    for (const Member& m : all_members)
        if (m.filtered) v.push_back(m);
    return v;
}

void PrintTo(const Member& m, std::ostream* os) { *os << m.cls; }

std::string test_name(const std::string& cls) {
    std::string s;
    for (char c : cls) s += (c == '-' || c == '~') ? '_' : c;
    while (!s.empty() && s.back() == '_') s.pop_back();
    return s;
}
auto member_name = [](const ::testing::TestParamInfo<Member>& info) { return test_name(info.param.cls); };

// The default taps in samples: 51.129993 .. 98.07 ms.
constexpr int taps_44100[8] = {2254, 2641, 2777, 3046, 3444, 3697, 3977, 4324};
constexpr int taps_48000[8] = {2454, 2874, 3023, 3316, 3749, 4024, 4329, 4707};

int delays_inlet(const Member& m) { return m.n; }
int coefs_inlet(const Member& m) { return m.n + 1; }
int level_inlet(const Member& m) { return m.n + 2; }
int tap_outlet(const Member& m, int k) { return m.m + k; }

void capture_all(TestHost& h, t_object* x, const Member& m) {
    for (int o = 0; o < m.m + m.n; ++o) h.capture(x, o);
}

// ---------------------------------------------------------------------------
// The class as a patch sees it

class Cluster : public ::testing::TestWithParam<Member> {
protected:
    void SetUp() override { h = &fresh_host(); }
    void TearDown() override { h->reset(); }
    TestHost* h = nullptr;
};

TEST_P(Cluster, BannerInletsOutletsAndHelpTexts) {
    const Member& m = GetParam();
    t_object* x = make(m.cls, "100.");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(load_posts(m.cls), std::vector<std::string>{"- Orvane~ extern lib : " + m.cls + " -"});
    EXPECT_TRUE(errors().empty());

    const int inlets = m.n + (m.filtered ? 3 : 1);
    ASSERT_EQ(h->inlet_count(x), inlets);
    ASSERT_EQ(h->outlet_count(x), m.m + m.n);
    for (int k = 0; k < inlets; ++k) EXPECT_EQ(h->inlet_is_signal(x, k), k < m.n) << k;
    for (int o = 0; o < m.m + m.n; ++o) EXPECT_TRUE(h->outlet_is_signal(x, o)) << o;

    for (int k = 0; k < m.n; ++k) EXPECT_EQ(h->assist(x, false, k), "in" + std::to_string(k + 1));
    EXPECT_EQ(h->assist(x, false, m.n), "list delays");
    if (m.filtered) {
        EXPECT_EQ(h->assist(x, false, m.n + 1), "list coef hlshelfq");
        EXPECT_EQ(h->assist(x, false, m.n + 2), "float");
    }
    EXPECT_EQ(h->assist(x, false, inlets), "");
    for (int o = 0; o < m.m; ++o) EXPECT_EQ(h->assist(x, true, o), "mix" + std::to_string(o + 1));
    for (int k = 0; k < m.n; ++k) EXPECT_EQ(h->assist(x, true, m.m + k), "out" + std::to_string(k + 1));
    EXPECT_EQ(h->assist(x, true, m.m + m.n), "");
    EXPECT_EQ(h->assist(x, true, -1), "");
}

// An impulse into input c comes out of every tap once, at the tap's delay;
// the values form the member's input matrix, which is orthogonal.
TEST_P(Cluster, TapMatrixIsTheOrthogonalFeedbackMatrix) {
    const Member& m = GetParam();
    t_object* x = make(m.cls, "100.");
    const size_t spacing = 5000;   // longer than the longest tap
    for (int c = 0; c < m.n; ++c) h->set_input(x, c, impulse_at(size_t(c) * spacing, size_t(m.n) * spacing));
    capture_all(*h, x, m);
    h->dsp_start();
    h->run_vectors(long(m.n * spacing / 64 + 1));

    std::vector<std::vector<double>> M(size_t(m.n), std::vector<double>(size_t(m.n)));
    for (int k = 0; k < m.n; ++k) {
        const std::vector<float>& tap = h->captured(x, tap_outlet(m, k));
        const std::vector<size_t> at = nonzero(tap);
        ASSERT_EQ(at.size(), size_t(m.n)) << "tap " << k + 1;
        for (int c = 0; c < m.n; ++c) {
            EXPECT_EQ(at[size_t(c)], size_t(c) * spacing + size_t(taps_44100[k])) << "tap " << k + 1 << " input " << c + 1;
            M[size_t(k)][size_t(c)] = tap[at[size_t(c)]];
        }
    }

    // The entries, exactly as the reverberator's matrix forms them.
    for (int k = 0; k < m.n; ++k)
        for (int c = 0; c < m.n; ++c) {
            float want;
            if (m.n == 8) {
                constexpr int row[8] = {7, 4, 1, 5, 6, 2, 0, 3};
                want = (__builtin_popcount(unsigned(row[k] & c)) % 2 ? -1.f : 1.f) * float(0.353553);
            } else if (m.n == 6) {
                want = float((c == (k + 5) % 6 ? 1.f : 0.f) + float(-0.333333));
            } else {
                constexpr int from[4] = {3, 2, 0, 1};
                want = (c == from[k] ? 1.f : 0.f) + -0.5f;
            }
            EXPECT_EQ(float(M[size_t(k)][size_t(c)]), want) << "tap " << k + 1 << " input " << c + 1;
        }

    // M M^T = I up to the rounding of 0.353553 and -0.333333.
    for (int k = 0; k < m.n; ++k)
        for (int l = 0; l < m.n; ++l) {
            double dot = 0;
            for (int c = 0; c < m.n; ++c) dot += M[size_t(k)][size_t(c)] * M[size_t(l)][size_t(c)];
            EXPECT_NEAR(dot, k == l ? 1.0 : 0.0, 5e-6) << k << " " << l;
        }
}

// The default taps stay inside a memory shorter than they are: each is held
// to the circular length of the memory less one (the lines are written before
// the taps are read), 128 - 1 samples for the one-vector maximum, 2688 - 1
// for 60 ms; the taps below it run as they are.  Under the address sanitizer
// this also shows that no tap reads outside its line.
TEST_P(Cluster, DefaultTapsAreHeldInsideAShortMemory) {
    const Member& m = GetParam();
    for (const auto& [args, longest] : std::vector<std::pair<std::string, int>>{{"", 127}, {"60.", 2687}}) {
        h->reset();
        t_object* x = make(m.cls, args);
        h->set_input(x, 0, impulse_at(0, 64));
        capture_all(*h, x, m);
        h->dsp_start();
        h->run_vectors(80);
        for (int k = 0; k < m.n; ++k) {
            const std::vector<size_t> at = nonzero(h->captured(x, tap_outlet(m, k)));
            ASSERT_EQ(at.size(), 1u) << args << " tap " << k + 1;
            EXPECT_EQ(at[0], size_t(std::min(taps_44100[k], longest))) << args << " tap " << k + 1;
        }
        h->dsp_stop();
    }
}

// A tap message moves the tap at once; the delay is held to one sample up to
// the circular length of the memory less one (4416 - 1 samples for 100 ms)
// whatever the message brings, and runs as it is below that, also past the
// maximum delay.
TEST_P(Cluster, TapMovesAtOnceAndStaysInside) {
    const Member& m = GetParam();
    t_object* x = make(m.cls, "100.");
    h->clear_console();
    const std::vector<std::pair<float, size_t>> cases = {
        {10.f, 441}, {1.f, 44}, {0.5f, 22}, {-5.f, 1}, {1e9f, 4415}, {0.01f, 1},
        {std::numeric_limits<float>::infinity(), 4415}, {0.f, 1}, {70.f, 3087}, {std::nanf(""), 1},
        {-std::numeric_limits<float>::infinity(), 1}, {100.1f, 4414}, {100.5f, 4415}};
    // One impulse at the start of every window; each message arrives between
    // two vectors of a running chain, just before its window.
    const size_t window = 80 * 64;
    std::vector<float> in(window * cases.size(), 0.f);
    for (size_t w = 0; w < cases.size(); ++w) in[w * window] = 1.f;
    h->set_input(x, 0, in);
    const int k = m.n - 1;   // the last tap, so that every member is at its edge
    h->capture(x, tap_outlet(m, k));
    h->dsp_start();
    for (const auto& [ms, samples] : cases) {
        h->send(x, delays_inlet(m), "list", {make_long(k + 1), make_float(ms)});
        h->run_vectors(long(window / 64));
    }
    const std::vector<float>& tap = h->captured(x, tap_outlet(m, k));
    ASSERT_EQ(tap.size(), in.size());
    for (size_t w = 0; w < cases.size(); ++w) {
        const std::vector<float> part(tap.begin() + long(w * window), tap.begin() + long((w + 1) * window));
        EXPECT_EQ(nonzero(part), std::vector<size_t>{cases[w].second}) << cases[w].first;
    }
    EXPECT_TRUE(posts().empty());
}

// Until a coefficient set and a level arrive the mixes are silent while the
// taps sound; then each mix is the filter applied to its tap sum, scaled by
// the square root of the level, gliding there over 1324 samples.
TEST_P(Cluster, MixesAreTheFilteredTapSumsScaledByTheRootOfTheLevel) {
    const Member& m = GetParam();
    t_object* x = make(m.cls, "20.");
    h->clear_console();
    // Short taps, one shorter than a vector.
    const float ms[8] = {0.5f, 1.f, 2.9f, 3.3f, 5.7f, 7.1f, 11.3f, 13.9f};
    for (int k = 0; k < m.n; ++k) h->send(x, delays_inlet(m), "list", {make_long(k + 1), make_float(ms[k])});
    // Noise, then silence long enough for the filters to settle on the
    // anti-denormal constant.
    const size_t before = 640, after = 3200, silence = 1920;
    for (int c = 0; c < m.n; ++c) h->set_input(x, c, noise(before + after, unsigned(c + 1)));
    capture_all(*h, x, m);
    h->dsp_start();
    h->run_vectors(long(before / 64));
    if (m.filtered) {
        h->send(x, coefs_inlet(m), "list", atoms("0.7 -0.2 0.05 -0.6 0.1"));
        h->send(x, level_inlet(m), "float", {make_float(0.25f)});
    }
    h->run_vectors(long((after + silence) / 64));
    EXPECT_TRUE(posts().empty());

    std::vector<reference_biquad> f(size_t(m.m));
    reference_level level;
    std::vector<bool> tap_sounded(size_t(m.n), false);
    const ChainFloatMode mode;   // the reference computes as the chain does
    for (size_t i = 0; i < before + after + silence; ++i) {
        float t[8];
        for (int k = 0; k < m.n; ++k) t[k] = h->captured(x, tap_outlet(m, k))[i];
        float v[8];
        for (int j = 0; j < m.m; ++j) {
            if (m.mix == Mix::taps) v[j] = t[j];
            else if (m.mix == Mix::pairs) v[j] = t[j] + t[j + 4];
        }
        if (m.mix == Mix::six) {
            v[0] = float(1.225 * double(t[2]));
            v[1] = float(1.225 * double(t[3]));
            v[2] = float(0.866 * double(t[0] + t[4]));
            v[3] = float(0.866 * double(t[1] + t[5]));
        }
        if (i == before) {
            for (reference_biquad& g : f) g.set(0.7f, -0.2f, 0.05f, -0.6f, 0.1f);
            level.start(0.25);
        }
        const float gain = i >= before ? level.next() : 0.f;
        for (int j = 0; j < m.m; ++j) {
            const float got = h->captured(x, j)[i];
            if (!m.filtered) {
                ASSERT_EQ(got, v[j]) << "mix " << j + 1 << " sample " << i;
                continue;
            }
            const float y = f[size_t(j)].step(v[j], m.twice);
            if (i < before) ASSERT_EQ(got, 0.f) << "mix " << j + 1 << " sample " << i;
            else ASSERT_EQ(got, y * gain) << "mix " << j + 1 << " sample " << i;
        }
        if (i < before)
            for (int k = 0; k < m.n; ++k) tap_sounded[size_t(k)] = tap_sounded[size_t(k)] || t[k] != 0.f;
    }
    for (int k = 0; k < m.n; ++k) EXPECT_TRUE(tap_sounded[size_t(k)]) << "tap " << k + 1 << " sounds before the mixes do";
}

// A disabled spell zeroes every outlet and clears the lines and filters once;
// the level, the coefficients and the taps survive it, and so does a chain
// rebuild, which also clears the lines.  Later disabled vectors zero the
// outlets again in burst8m~ and leave them as they are in the others, which
// shows once something else has written the outlet buffers.
TEST_P(Cluster, DisabledSpellAndChainRebuildStartFromSilentLines) {
    const Member& m = GetParam();
    t_object* x = make(m.cls, "100.");
    const std::vector<t_object*> marks = mark_outlets(*h, x, m.m + m.n);
    // The tap that feeds mix 1 at 441 samples, well inside a 1324-sample glide.
    const int early = m.mix == Mix::six ? 2 : 0;
    h->send(x, delays_inlet(m), "list", {make_long(early + 1), make_float(10.f)});
    if (m.filtered) {
        h->send(x, coefs_inlet(m), "list", atoms("1. 0. 0. 0. 0."));
        h->send(x, level_inlet(m), "float", {make_float(1.f)});
    }
    h->set_input(x, 0, std::vector<float>(1 << 20, 1.f));
    h->dsp_start();
    h->run_vectors(100);   // every tap full, the level reached

    auto check_restart = [&](const char* what) {
        capture_all(*h, x, m);
        h->run_vectors(80);
        for (int k = 0; k < m.n; ++k) {
            const std::vector<float>& tap = h->captured(x, tap_outlet(m, k));
            const size_t d = k == early ? 441 : size_t(taps_44100[k]);
            EXPECT_EQ(tap[d - 1], 0.f) << what << " tap " << k + 1 << ": the line starts silent";
            EXPECT_NE(tap[d], 0.f) << what << " tap " << k + 1;
        }
        // Mix 1 at the level it had as soon as its first tap arrives: the
        // level was not reset.
        const size_t i = 500;
        const float t = h->captured(x, tap_outlet(m, early))[i];
        const float want = m.mix == Mix::six ? float(1.225 * double(t)) : t;
        ASSERT_NE(t, 0.f);
        EXPECT_NEAR(h->captured(x, 0)[i], want, 1e-6) << what;
        h->clear_captures();
    };

    h->set_disabled(x, true);
    capture_all(*h, x, m);
    h->run_vectors(3);
    for (int o = 0; o < m.m + m.n; ++o)
        for (float v : h->captured(x, o)) ASSERT_EQ(v, 0.f) << "outlet " << o;
    mark(*h, marks, 7.f);
    h->clear_captures();
    capture_all(*h, x, m);
    h->run_vectors(2);
    for (int o = 0; o < m.m + m.n; ++o)
        for (float v : h->captured(x, o)) ASSERT_EQ(v, m.zero_every_disabled ? 0.f : 7.f) << "marked outlet " << o;
    h->clear_captures();
    h->set_disabled(x, false);
    check_restart("after a disabled spell");

    h->dsp_stop();
    h->dsp_start();
    check_restart("after a chain rebuild");
}

// The members with mix filters and a level.
class FilteredCluster : public Cluster {};

// Refused coefficient sets and levels change nothing.
TEST_P(FilteredCluster, RefusedCoefficientsAndLevels) {
    const Member& m = GetParam();
    t_object* x = make(m.cls, "100.");
    h->send(x, coefs_inlet(m), "list", atoms("0.5 0. 0. 0. 0."));
    h->send(x, level_inlet(m), "float", {make_float(1.f)});
    h->set_input(x, 0, std::vector<float>(1 << 20, 1.f));
    h->dsp_start();
    h->run_vectors(100);
    h->capture(x, 0);
    h->run_vectors(1);
    const float settled = h->captured(x, 0).back();
    ASSERT_NE(settled, 0.f);
    h->clear_console();

    const std::string count = m.prefix + ": hlshelfq message --> wrong number (5) ";
    const std::string type = m.prefix + ": hlshelfq message --> wrong  type of argument (5 float)";
    const std::string value = m.prefix + ": hlshelfq message --> wrong value (finite float)";
    const float inf = std::numeric_limits<float>::infinity();
    // (Unstable sets are taken: the range tests' matter.)
    const std::vector<std::pair<std::vector<t_atom>, std::string>> coefs = {
        {atoms(""), count},
        {atoms("1. 0. 0. 0."), count},
        {atoms("1. 0. 0. 0. 0. 0."), count},
        {atoms("1. 0 0. 0. 0."), type},
        {atoms("1. 0. 0. 0. foo"), type},
        {{make_float(std::nanf("")), make_float(0), make_float(0), make_float(0), make_float(0)}, value},
        {{make_float(1), make_float(inf), make_float(0), make_float(0), make_float(0)}, value},
        {{make_float(1), make_float(0), make_float(0), make_float(0), make_float(-inf)}, value},
    };
    for (const auto& [list, text] : coefs) {
        h->clear_console();
        h->send(x, coefs_inlet(m), "list", list);
        EXPECT_EQ(posts(), std::vector<std::string>{text}) << atoms_to_text(list);
    }
    h->clear_console();
    h->send(x, level_inlet(m), "float", {make_float(inf)});
    EXPECT_EQ(posts(), std::vector<std::string>{m.prefix + ": float message --> wrong value (power must be finite)"});
    // A level that is not a positive number glides to silence, with no line.
    h->clear_console();
    h->send(x, 0, "float", {make_float(std::nanf(""))});
    h->send(x, 0, "float", {make_float(1.f)});
    EXPECT_TRUE(posts().empty());

    h->clear_captures();
    h->capture(x, 0);
    h->run_vectors(30);
    for (float v : h->captured(x, 0)) ASSERT_EQ(v, settled);
}

// Every handler survives hostile atom lists through every inlet, and the
// outlets stay finite for a finite input.
TEST_P(Cluster, SurvivesHostileMessages) {
    const Member& m = GetParam();
    t_object* x = make(m.cls, "30.");
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    const std::vector<std::vector<t_atom>> lists = {
        {},
        {make_float(nan)},
        {make_float(inf)},
        {make_float(-inf)},
        {make_float(3.4e38f)},
        {make_long(2147483647)},
        {make_sym("foo")},
        {make_long(1), make_float(nan)},
        {make_long(1), make_float(inf)},
        {make_long(1), make_float(-1e30f)},
        {make_long(1), make_float(3.4e38f)},
        {make_long(2147483647), make_float(1.f)},
        {make_long(-2147483647 - 1), make_float(1.f)},
        {make_long(0), make_float(1.f)},
        {make_long(1), make_float(1.f), make_float(1.f)},
        {make_sym("delays"), make_long(1), make_float(5.f)},
        {make_float(1.f), make_float(0.f), make_float(0.f), make_float(-1.9f), make_float(0.95f)},
        {make_float(1.f), make_float(0.f), make_float(0.f), make_float(-1.99999f), make_float(0.99999f)},
        {make_float(nan), make_float(nan), make_float(nan), make_float(nan), make_float(nan)},
        {make_float(1e9f), make_float(0.f), make_float(0.f), make_float(0.f), make_float(0.f)},
        std::vector<t_atom>(300, make_float(1.f)),
    };
    const std::vector<std::string> selectors = {"list", "float", "int", "bang", "delays", "hlshelfq", "set", "dsp", "assist"};
    for (int c = 0; c < m.n; ++c) h->set_input(x, c, noise(1 << 16, unsigned(c + 7)));
    capture_all(*h, x, m);
    h->dsp_start();
    for (int inlet = 0; inlet < h->inlet_count(x); ++inlet)
        for (const std::string& sel : selectors)
            for (const std::vector<t_atom>& list : lists) {
                h->send(x, inlet, sel, list);
                h->run_vectors(1);
            }
    h->run_vectors(200);
    EXPECT_TRUE(all_finite(*h, x, m.m + m.n));
    // Under the largest level, a stable set that drives single precision past
    // its range saturates there: the mixes stay finite, and stay so once such
    // a set is replaced.
    if (m.filtered) {
        h->send(x, level_inlet(m), "float", {make_float(3.4e38f)});
        h->set_input(x, 0, std::vector<float>(64 * 2000, 1.f));
        const char* resonant = "1e12 0. 0. -1.9999998 0.9999999";
        for (const char* set : {resonant, "3e38 3e38 3e38 0. 0.", "1e30 0. 0. -1.9999998 0.9999999"}) {
            h->clear_captures();
            capture_all(*h, x, m);
            h->send(x, coefs_inlet(m), "list", atoms(set));
            h->run_vectors(400);
            h->send(x, coefs_inlet(m), "list", atoms(resonant));
            h->run_vectors(100);
            EXPECT_TRUE(all_finite(*h, x, m.m + m.n)) << set;
        }
    }
    EXPECT_TRUE(h->alive(x));
}

// A NaN or an infinity in an input leaves the mixes as what it is, never as
// a large finite sample; the mix filters start each vector after it from
// rest, so the mixes are finite again from the vector after the one in which
// the last tap (N ms) passed it, and soon where they were.
TEST_P(FilteredCluster, ANonFiniteInputLeavesAsItIsAndTheMixesComeBack) {
    const Member& m = GetParam();
    for (float bad : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), std::nanf("")}) {
        h->reset();
        t_object* x = make(m.cls, "100.");
        for (int k = 1; k <= m.n; ++k) h->send(x, delays_inlet(m), "list", {make_long(k), make_float(float(k))});
        h->send(x, coefs_inlet(m), "list", atoms("0.1 0. 0. -1.8 0.81"));
        h->send(x, level_inlet(m), "float", {make_float(1.f)});
        const size_t at = 64 * 100 + 5;
        std::vector<float> in(64 * 400, 0.25f);
        in[at] = bad;
        h->set_input(x, 0, in);
        capture_all(*h, x, m);
        h->dsp_start();
        h->run_vectors(400);
        for (int o = 0; o < m.m; ++o) {
            const std::vector<float>& v = h->captured(x, o);
            EXPECT_TRUE(never_large_and_finite(v, 100.f)) << bad << " mix " << o + 1;
            for (size_t i = (at + size_t(44100 * m.n / 1000)) / 64 * 64 + 64; i < v.size(); ++i)
                ASSERT_TRUE(std::isfinite(v[i])) << bad << " mix " << o + 1 << " sample " << i;
            EXPECT_NEAR(v.back(), v[at - 1], 1e-5) << bad << " mix " << o + 1;
        }
    }
}

// The input inlets take the object's messages: `delays` and `hlshelfq`
// messages and the level (a number), or, in burst8~, the tap list; a
// generator set through its input inlets sounds as one set through its own
// message inlets.  What the member has no handler for is reported.
TEST_P(Cluster, InputInletsTakeTheMessages) {
    const Member& m = GetParam();
    auto render = [&](bool through_inputs) {
        h->reset();
        t_object* x = make(m.cls, "20.");
        for (int c = 0; c < m.n; ++c) h->set_input(x, c, noise(64 * 40, unsigned(c + 1)));
        const int last = m.n - 1;
        for (int k = 1; k <= m.n; ++k) {
            const std::vector<t_atom> tap = {make_long(k), make_float(1.5f * float(k))};
            if (!m.filtered) h->send(x, through_inputs ? last : delays_inlet(m), "list", tap);
            else if (through_inputs) h->send(x, 0, "delays", tap);
            else h->send(x, delays_inlet(m), "list", tap);
        }
        if (m.filtered) {
            const std::vector<t_atom> coefs = atoms("0.7 -0.2 0.05 -0.6 0.1");
            if (through_inputs) h->send(x, last, "hlshelfq", coefs);
            else h->send(x, coefs_inlet(m), "list", coefs);
            h->send_float(x, through_inputs ? 1 : level_inlet(m), 0.25f);
        }
        capture_all(*h, x, m);
        h->dsp_start();
        h->run_vectors(40);
        std::vector<std::vector<float>> out;
        for (int o = 0; o < m.m + m.n; ++o) out.push_back(h->captured(x, o));
        return out;
    };
    const auto through = render(true);
    EXPECT_EQ(through, render(false));
    EXPECT_TRUE(host_complaints().empty());
    EXPECT_NE(nonzero(through[0]).size(), 0u);
    h->reset();
    t_object* x = make(m.cls, "20.");
    if (m.filtered) h->send(x, 0, "list", {make_long(1), make_float(2.f)});
    else h->send_float(x, 0, 0.25f);
    EXPECT_EQ(host_complaints(),
              std::vector<std::string>{m.cls + ": no method for '" + (m.filtered ? "list" : "float") + "'"});
}

INSTANTIATE_TEST_SUITE_P(Members, Cluster, ::testing::ValuesIn(all_members), member_name);
INSTANTIATE_TEST_SUITE_P(Members, FilteredCluster, ::testing::ValuesIn(filtered_members()), member_name);

// ---------------------------------------------------------------------------
// Creation arguments and tap messages, by case

struct CreationCase {
    std::string cls;
    std::vector<t_atom> args;
    std::string complaint;   // "" when there is none
    size_t longest;          // samples a tap can reach: the memory's nblk x n - 1
};
void PrintTo(const CreationCase& c, std::ostream* os) { *os << c.cls << " " << patch_text(c.args); }
class ClusterCreation : public ::testing::TestWithParam<CreationCase> {};

TEST_P(ClusterCreation, MaximumDelayFromTheArgument) {
    const CreationCase& c = GetParam();
    TestHost& h = fresh_host();
    t_object* x = h.create(c.cls, c.args);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(errors(), c.complaint.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.complaint});
    const int n = c.cls == "burst6m~" ? 6 : c.cls == "burst4m~" ? 4 : 8;
    const int mixes = c.cls == "burst8m-x8~" ? 8 : 4;
    h.send(x, n, "list", {make_long(1), make_float(1e6f)});
    h.set_input(x, 0, impulse_at(0, 64));
    h.capture(x, mixes);
    h.dsp_start();
    h.run_vectors(long(c.longest / 64 + 3));
    EXPECT_EQ(nonzero(h.captured(x, mixes)), std::vector<size_t>{c.longest});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClusterCreation,
    ::testing::Values(
        CreationCase{"burst8m~", {}, "", 127},
        CreationCase{"burst8m~", atoms("200"), "burst8m~: argument non valide", 127},
        CreationCase{"burst8m-x8~", atoms("200"), "burst8m0~: argument non valide", 127},
        CreationCase{"burst6m~", atoms("foo"), "burst6m~: argument non valide", 127},
        CreationCase{"burst8~", atoms("200"), "burst8~: argument non valide", 127},
        CreationCase{"burst8~", atoms("200."), "", 8831},
        CreationCase{"burst4m~", atoms("0.5"), "", 127},
        CreationCase{"burst4m~", atoms("-3."), "", 127},
        CreationCase{"burst8m~", atoms("100. 7 foo"), "", 4415},
        CreationCase{"burst8m~", {make_float(std::nanf(""))}, "burst8m~: argument non valide", 127},
        CreationCase{"burst6m~", {make_float(std::numeric_limits<float>::infinity())},
                     "burst6m~: argument non valide", 127},
        CreationCase{"burst4m~", atoms("1e30"), "burst4m~: argument non valide", 127}));

struct TapMessageCase {
    std::string cls;
    int n;
    std::string list;
    std::string complaint;   // "" for none
};
void PrintTo(const TapMessageCase& c, std::ostream* os) { *os << c.cls << " " << patch_text(atoms(c.list)); }
class ClusterTapMessage : public ::testing::TestWithParam<TapMessageCase> {};

TEST_P(ClusterTapMessage, RefusedListsChangeNoTap) {
    const TapMessageCase& c = GetParam();
    TestHost& h = fresh_host();
    t_object* x = make(c.cls, "100.");
    const int mixes = c.cls == "burst8m-x8~" ? 8 : 4;
    h.clear_console();
    h.send(x, c.n, "list", atoms(c.list));
    EXPECT_EQ(posts(), c.complaint.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.complaint});
    EXPECT_TRUE(host_complaints().empty());
    h.set_input(x, 0, impulse_at(0, 64));
    for (int k = 0; k < c.n; ++k) h.capture(x, mixes + k);
    h.dsp_start();
    h.run_vectors(70);
    for (int k = 0; k < c.n; ++k)
        EXPECT_EQ(nonzero(h.captured(x, mixes + k)), std::vector<size_t>{size_t(taps_44100[k])}) << k;
}

const std::string index8 = "\xA5reverb: delay message --> wrong delay index  (index must be =< 8)";

INSTANTIATE_TEST_SUITE_P(
    Cases, ClusterTapMessage,
    ::testing::Values(
        TapMessageCase{"burst8m~", 8, "9 50.", index8},
        TapMessageCase{"burst8m-x8~", 8, "9 50.", index8},
        TapMessageCase{"burst6m~", 6, "7 50.", "\xA5reverb: delay message --> wrong delay index  (index must be =< 6)"},
        TapMessageCase{"burst4m~", 4, "5 50.", "\xA5reverb: delay message --> wrong delay index  (index must be =< 4)"},
        TapMessageCase{"burst8~", 8, "9 50.", ""},
        TapMessageCase{"burst8m~", 8, "0 50.", ""},
        TapMessageCase{"burst4m~", 4, "-1 50.", ""},
        TapMessageCase{"burst8m~", 8, "1 50", "burst8m~: delay message --> wrong  type of argument (1 int 1 float)"},
        TapMessageCase{"burst8~", 8, "1. 50.", "burst8~: delay message --> wrong  type of argument (1 int 1 float)"},
        TapMessageCase{"burst6m~", 6, "foo 50.", "burst6m~: delay message --> wrong  type of argument (1 int 1 float)"},
        TapMessageCase{"burst8m-x8~", 8, "1", "burst8m~: delay message --> wrong number (2) "},
        TapMessageCase{"burst4m~", 4, "1 50. 1.", "burst4m~: delay message --> wrong number (2) "},
        TapMessageCase{"burst8~", 8, "", "burst8~: delay message --> wrong number (2) "},
        // The default of tap 3, the same float: nothing to move.
        TapMessageCase{"burst8m~", 8, "3 62.981976", ""}));

// ---------------------------------------------------------------------------
// Chain builds

TEST(ClusterChain, NewRateOrVectorSizeResizesTheLines) {
    TestHost& h = fresh_host();
    t_object* x = make("burst8m~", "100.");
    h.dsp_start();
    h.run_vectors(2);
    h.dsp_stop();
    h.clear_console();
    h.dsp_start();
    h.run_vectors(1);
    EXPECT_TRUE(posts().empty()) << "same rate and vector size";
    h.dsp_stop();

    // At 48 kHz the maximum delay in ms is kept and the taps fall on new samples.
    h.set_samplerate(48000);
    h.set_input(x, 0, impulse_at(0, 64));
    for (int k = 0; k < 8; ++k) h.capture(x, 4 + k);
    h.dsp_start();
    h.run_vectors(80);
    EXPECT_EQ(posts(), std::vector<std::string>{"realloc"});
    for (int k = 0; k < 8; ++k) EXPECT_EQ(nonzero(h.captured(x, 4 + k)), std::vector<size_t>{size_t(taps_48000[k])});
    h.send(x, 8, "list", {make_long(8), make_float(1e6f)});
    h.dsp_stop();

    // A new vector size at the same rate.
    h.clear_console();
    h.clear_captures();
    h.set_vectorsize(16);
    h.set_input(x, 0, impulse_at(0, 16));
    h.capture(x, 11);
    h.dsp_start();
    h.run_vectors(320);
    EXPECT_EQ(posts(), std::vector<std::string>{"realloc"});
    EXPECT_EQ(nonzero(h.captured(x, 11)), std::vector<size_t>{4815}) << "tap 8 at the end of the new memory";
}

// A chain build whose memories cannot be had adds no perform routine and
// leaves the object with the memories it had, described by the sizes it
// keeps: tap messages stay inside them, and a later build at the old rate
// runs as before.
TEST(ClusterChain, FailedResizeKeepsTheOldMemories) {
    TestHost& h = fresh_host();
    t_object* x = make("burst4m~", "300000.");   // held only below about 7 MHz
    h.dsp_start();
    h.run_vectors(2);
    h.dsp_stop();
    h.clear_console();

    h.set_samplerate(1e7);
    h.set_input(x, 0, std::vector<float>(640, 1.f));
    h.capture(x, 4);
    h.dsp_start();
    h.run_vectors(5);
    EXPECT_EQ(posts(), std::vector<std::string>{"realloc"});
    h.send(x, 4, "list", {make_long(1), make_float(1.f)});
    h.send(x, 4, "list", {make_long(2), make_float(1e9f)});
    h.run_vectors(5);
    for (float v : h.captured(x, 4)) ASSERT_EQ(v, 0.f);
    h.dsp_stop();

    h.clear_console();
    h.clear_captures();
    h.set_samplerate(44100);
    h.set_input(x, 0, impulse_at(0, 64));
    h.capture(x, 4);
    h.dsp_start();
    h.run_vectors(3);
    EXPECT_TRUE(posts().empty()) << "the memories already fit 44.1 kHz";
    EXPECT_EQ(nonzero(h.captured(x, 4)), std::vector<size_t>{44});
}

}  // namespace
