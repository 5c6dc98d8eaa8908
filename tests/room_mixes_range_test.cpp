// The mixes of the reflection generators at the edges of the float range.
// No finite value is held: a loud input comes out of a pass-through mix
// filter as the arithmetic gives it, scaled by the level.  Where a value
// formed from finite ones passes the float range (the level's product, the
// filter's sum, the sum that forms a mix from the taps) it takes the value
// the same operands give without rounding: saturated at +-FLT_MAX where that
// lies beyond the range, as it is where it lies inside.  (An infinity or a
// NaN in the input is the matter of the generators' own tests.)
#include <cfloat>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "burst_signals.h"
#include "test_support.h"

using namespace orvane;
using namespace orvane::test;

namespace {

enum class Form { hadamard_taps, hadamard_pairs, householder6, householder4, early };

struct Generator {
    const char* cls;
    int inputs;   // signal inlets
    int mixes;    // mix outlets, leftmost
    Form form;
};

void PrintTo(const Generator& g, std::ostream* os) { *os << g.cls; }

const Generator generators[] = {
    {"burst8m-x8~", 8, 8, Form::hadamard_taps}, {"burst8m~", 8, 4, Form::hadamard_pairs},
    {"burst6m~", 6, 4, Form::householder6},     {"burst4m~", 4, 4, Form::householder4},
    {"refl8m~", 1, 2, Form::early},
};

// refl8m~'s tap gains where a case gives none: half of tap 1 in the odd mix,
// minus a quarter of tap 2 in the even one (exact in any float).
const std::vector<float> early_gains = {0.5f, -0.25f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f};

// The generator with every tap at 1 ms (44 samples at 44.1 kHz), the gains
// given (refl8m~), the mix filter `coefs` and the level `power`, a steady
// `in` into its inputs (the inputs not given silent), its mixes captured and
// DSP started; `run_mixes` runs it for `vectors` vectors and gives each mix
// as recorded.
t_object* generator_with(TestHost& h, const Generator& g, const std::vector<std::vector<float>>& in,
                          const std::vector<float>& gains, const std::string& coefs, float power) {
    t_object* x = make(g.cls, "100.");
    const int delays = g.inputs, coef_inlet = g.inputs + 1, level = g.inputs + 2;
    for (int k = 1; k <= (g.form == Form::early ? 8 : g.inputs); ++k) {
        std::vector<t_atom> tap = {make_long(k), make_float(1.f)};
        if (g.form == Form::early) tap.push_back(make_float(gains[size_t(k - 1)]));
        h.send(x, delays, "list", tap);
    }
    h.send(x, coef_inlet, "list", atoms(coefs));
    h.send(x, level, "float", {make_float(power)});
    for (size_t c = 0; c < in.size(); ++c) h.set_input(x, int(c), in[c]);
    for (int o = 0; o < g.mixes; ++o) h.capture(x, o);
    h.dsp_start();
    return x;
}

std::vector<std::vector<float>> run_mixes(TestHost& h, const Generator& g, const std::vector<std::vector<float>>& in,
                                          const std::vector<float>& gains, const std::string& coefs, float power,
                                          long vectors) {
    t_object* x = generator_with(h, g, in, gains, coefs, power);
    h.run_vectors(vectors);
    std::vector<std::vector<float>> out;
    for (int o = 0; o < g.mixes; ++o) out.push_back(h.captured(x, o));
    return out;
}

// The mix inputs of a steady L on input 1 alone (refl8m~: its one input with
// `early_gains`), from the generators' documented arithmetic: the matrix
// gives the lines, the taps read them back, the member's mix forms the
// filter inputs.  Every value here is finite for a finite L.
std::vector<float> mix_inputs_of_input1(Form form, float L) {
    switch (form) {
    case Form::hadamard_taps:
    case Form::hadamard_pairs: {
        // Column 1 of the Hadamard matrix is all +1: every line carries the
        // scaled input.
        const float p = float(double(L) * 0.353553);
        return std::vector<float>(form == Form::hadamard_taps ? 8 : 4, form == Form::hadamard_taps ? p : p + p);
    }
    case Form::householder6: {
        // Line 2 (from 1) carries input 1 plus the shift, every other line
        // the shift alone; the mixes weigh lines 3, 4, 1 + 5 and 2 + 6.
        const float s = float(double(L) * -0.333333);
        const float line2 = L + s;
        return {float(1.225 * double(s)), float(1.225 * double(s)), float(0.866 * double(s + s)),
                float(0.866 * double(line2 + s))};
    }
    case Form::householder4: {
        // Input 1 reaches line 3 (from 1); each line takes minus half the sum.
        const float s = L * -0.5f;
        return {s, s, L + s, s};
    }
    case Form::early: return {early_gains[0] * L, early_gains[1] * L};
    }
    return {};
}

// What a mix sample v becomes under a level g: the float product, or the
// largest float with its sign where the product passes the range.
float scaled(float v, float g) {
    const double p = double(v) * double(g);
    return std::fabs(p) > double(FLT_MAX) ? std::copysign(FLT_MAX, float(p)) : v * g;
}

// ---------------------------------------------------------------------------
// A loud steady input through a pass-through mix filter comes out as it went
// in, times the level, however loud: exactly where the product stays a
// float, at +-FLT_MAX where it does not (the level reaches 1.8e19), from the
// taps' arrival through the level's 30 ms glide and after it.

struct LoudCase {
    Generator g;
    float level;   // the input
    float power;   // the level's power
};
void PrintTo(const LoudCase& c, std::ostream* os) { *os << c.g.cls << " fed " << c.level << " at power " << c.power; }

class LoudInput : public HostTest, public ::testing::WithParamInterface<LoudCase> {};

TEST_P(LoudInput, ComesOutAsTheArithmeticGivesIt) {
    const LoudCase& c = GetParam();
    const long vectors = 32;   // past the taps and the 30 ms glide
    const std::vector<std::vector<float>> out = run_mixes(
        *host, c.g, {std::vector<float>(size_t(64 * vectors), c.level)}, early_gains, "1. 0. 0. 0. 0.", c.power, vectors);
    reference_level level;
    level.start(double(c.power));
    std::vector<float> g;
    for (size_t i = 0; i < size_t(64 * vectors); ++i) g.push_back(level.next());
    const std::vector<float> v = mix_inputs_of_input1(c.g.form, c.level);
    ASSERT_EQ(out.size(), v.size());
    for (size_t m = 0; m < v.size(); ++m)
        for (size_t i = 44; i < out[m].size(); ++i)
            ASSERT_EQ(out[m][i], scaled(v[m], g[i])) << "mix " << m + 1 << " sample " << i;
}

std::vector<LoudCase> loud_cases() {
    std::vector<LoudCase> v;
    for (const Generator& g : generators)
        for (float level : {1e20f, -1e30f, FLT_MAX})
            for (float power : {1.f, 1e4f, FLT_MAX}) v.push_back({g, level, power});
    return v;
}

std::string alnum(const std::string& s) {
    std::string r;
    for (char ch : s)
        if (std::isalnum(static_cast<unsigned char>(ch))) r += ch;
    return r;
}

std::string magnitude(float v) {
    return (v < 0 ? "minus_" : "") + std::to_string(int(std::log10(std::fabs(double(v)))));
}

INSTANTIATE_TEST_SUITE_P(Generators, LoudInput, ::testing::ValuesIn(loud_cases()),
                         [](const ::testing::TestParamInfo<LoudCase>& c) {
                             return alnum(c.param.g.cls) + "_" + magnitude(c.param.level) + "_power_" +
                                    magnitude(c.param.power);
                         });

// ---------------------------------------------------------------------------
// Where the sum that forms a mix passes the float range although the taps and
// the gains are finite, the mix is what the same operands give without
// rounding: +-FLT_MAX beyond the range, the exact value where it lies inside
// it (a sum that overflowed on the way and comes back: 0, or 0.866 times 1.1
// times the largest float).  Steady inputs, a pass-through filter, a level of
// 1; a 0 stands for the filters' residue of 1e-37 or 2e-37.

struct SumCase {
    std::string name;
    Generator g;
    std::vector<float> in;      // steady, one per input
    std::vector<float> gains;   // refl8m~
    std::vector<float> mixes;   // expected
};
void PrintTo(const SumCase& c, std::ostream* os) { *os << c.name; }

class OverflowingMixSum : public HostTest, public ::testing::WithParamInterface<SumCase> {};

TEST_P(OverflowingMixSum, TakesTheExactSumSaturated) {
    const SumCase& c = GetParam();
    const long vectors = 32;
    std::vector<std::vector<float>> in;
    for (float v : c.in) in.push_back(std::vector<float>(size_t(64 * vectors), v));
    const std::vector<std::vector<float>> out = run_mixes(*host, c.g, in, c.gains, "1. 0. 0. 0. 0.", 1.f, vectors);
    ASSERT_EQ(out.size(), c.mixes.size());
    for (size_t m = 0; m < out.size(); ++m)
        for (size_t i = out[m].size() - 64; i < out[m].size(); ++i) {
            if (c.mixes[m] == 0.f) ASSERT_LT(std::fabs(out[m][i]), 1e-30f) << "mix " << m + 1 << " sample " << i;
            else ASSERT_EQ(out[m][i], c.mixes[m]) << "mix " << m + 1 << " sample " << i;
        }
}

std::vector<SumCase> sum_cases() {
    const float big = FLT_MAX;
    // burst8m~ fed the largest float on inputs 1 and 2: the scaled inputs u
    // add on the lines whose Hadamard row is even in its last bit (lines 2,
    // 5, 6, 7 from 1) and cancel on the others, so tap 2 + tap 6 is 4u, past
    // the range.
    const float u = float(double(big) * 0.353553);
    // burst6m~ fed a, 0, -a, -a, a, 0: the sum of the inputs is 0, so each
    // line carries one input unshifted; lines 2 and 6 (from 1) both carry a.
    const float a = float(0.55 * double(big));
    return {
        {"burst8m_pairs", generators[1], {big, big}, {}, {u + u, big, u + u, 0.f}},
        {"burst6m_weight", generators[2], {-big, big}, {}, {big, 0.f, 0.f, float(0.866 * -double(big))}},
        {"burst6m_pair_back_in_range",
         generators[2],
         {a, 0.f, -a, -a, a, 0.f},
         {},
         {0.f, float(1.225 * -double(a)), float(0.866 * -double(a)), float(0.866 * (2.0 * double(a)))}},
        {"refl8m_all_taps", generators[4], {big}, {1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f}, {big, big}},
        // Odd: -t1 + (-t7 + (t3 + t5)) overflows in its inner bracket and is
        // 0; even: -2 t2 is past the range.
        {"refl8m_back_to_zero_and_gain", generators[4], {big}, {-1.f, -2.f, 1.f, 0.f, 1.f, 0.f, -1.f, 0.f}, {0.f, -big}},
    };
}

INSTANTIATE_TEST_SUITE_P(Generators, OverflowingMixSum, ::testing::ValuesIn(sum_cases()),
                         [](const ::testing::TestParamInfo<SumCase>& c) { return c.param.name; });

// ---------------------------------------------------------------------------
// A stable filter whose sum overflows although its values are finite: the
// differencer 1e30 (x - x1) of a step of 1e10 is about 1e40 at the step,
// saturated to +-FLT_MAX with the sign of the mix, and 0 after it, where the
// single-precision sum would give inf - inf, a NaN, at every sample for good.

class OverflowingFilterSum : public HostTest, public ::testing::WithParamInterface<Generator> {};

TEST_P(OverflowingFilterSum, SaturatesAtTheStepAndComesBack) {
    const Generator& g = GetParam();
    const long vectors = 48;
    const size_t step = 64 * 30 + 7, arrives = step + 44;   // after the glide
    std::vector<float> in(size_t(64 * vectors), 0.f);
    std::fill(in.begin() + long(step), in.end(), 1e10f);
    const std::vector<std::vector<float>> out = run_mixes(*host, g, {in}, early_gains, "1e30 -1e30 0. 0. 0.", 1.f, vectors);
    const std::vector<float> v = mix_inputs_of_input1(g.form, 1e10f);
    for (size_t m = 0; m < out.size(); ++m) {
        EXPECT_EQ(out[m][arrives], std::copysign(FLT_MAX, v[m])) << "mix " << m + 1;
        for (size_t i = arrives + 1; i < out[m].size(); ++i)
            ASSERT_LT(std::fabs(out[m][i]), 1e-30f) << "mix " << m + 1 << " sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Generators, OverflowingFilterSum, ::testing::ValuesIn(generators),
                         [](const ::testing::TestParamInfo<Generator>& c) { return alnum(c.param.cls); });

// ---------------------------------------------------------------------------
// The mix filter takes every finite set as sent, as the generators store
// it, unstable and marginal ones included: the mixes follow the set's
// recursion sample for sample, saturate at +-FLT_MAX where it passes the
// float range, and a stable set sent later takes over from where the
// memories stand (a set without feedback at once).  Input 1 steady at 1,
// a level of 1.

// The mix filter's step as the generators describe it: the float sum of
// b0 x, + b1 x1, + b2 x2, - a1 y1, - a2 y2 in that order, the constant
// 1e-37 added in double after the b0 term and after the sum by the 8-line
// members and refl8m~ (by none of the others); a sum that passes the float
// range from finite values is the same sum in double, saturated.  The host
// runs the chain with denormal numbers flushed to zero: so does the model.
float ftz(float v) { return std::fabs(v) < FLT_MIN ? 0.f * v : v; }

struct MixFilter {
    float c[5];
    bool twice;
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    float step(float x) {
        float y = ftz(c[0] * x);
        if (twice) y = ftz(float(double(y) + 1e-37));
        y = ftz(y + ftz(c[1] * x1));
        y = ftz(y + ftz(c[2] * x2));
        y = ftz(y - ftz(c[3] * y1));
        y = ftz(y - ftz(c[4] * y2));
        if (twice) y = ftz(float(double(y) + 1e-37));
        if (!std::isfinite(y)) {
            double v = double(c[0]) * x + (twice ? 1e-37 : 0.0);
            v = v + double(c[1]) * x1 + double(c[2]) * x2 - double(c[3]) * y1 - double(c[4]) * y2;
            y = v > FLT_MAX ? FLT_MAX : v < -FLT_MAX ? -FLT_MAX : float(v + (twice ? 1e-37 : 0.0));
        }
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return y;
    }
};

struct StoredCase {
    Generator g;
    std::string name, coefs;
};
void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.g.cls << " " << c.name; }

class StoredSet : public HostTest, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredSet, FollowsItsRecursionSaturatesAndGivesWayToTheNext) {
    const StoredCase& c = GetParam();
    const long first = 690, then = 8;   // about 1 s, then the next set
    t_object* x = generator_with(*host, c.g, {std::vector<float>(size_t(64 * (first + then)), 1.f)}, early_gains,
                                 c.coefs, 1.f);
    for (const std::string& line : posts()) EXPECT_EQ(line.find("wrong"), std::string::npos) << line;
    host->run_vectors(first);
    host->send(x, c.g.inputs + 1, "list", atoms("0.5 0. 0. 0. 0."));
    host->run_vectors(then);
    const std::vector<float> v = mix_inputs_of_input1(c.g.form, 1.f);
    const bool twice = c.g.form == Form::hadamard_taps || c.g.form == Form::hadamard_pairs || c.g.form == Form::early;
    const std::vector<t_atom> set = atoms(c.coefs);
    for (int m = 0; m < c.g.mixes; ++m) {
        MixFilter f{{}, twice};
        for (int k = 0; k < 5; ++k) f.c[k] = set[size_t(k)].a_w.w_float;
        reference_level level;
        level.start(1.0);
        const std::vector<float>& out = host->captured(x, m);
        ASSERT_EQ(out.size(), size_t(64 * (first + then)));
        bool saturated = false;
        for (size_t i = 0; i < out.size(); ++i) {
            if (i == size_t(64 * first)) f.c[0] = 0.5f, f.c[1] = f.c[2] = f.c[3] = f.c[4] = 0.f;
            const float y = f.step(i >= 44 ? v[size_t(m)] : 0.f);
            saturated = saturated || std::fabs(y) == FLT_MAX;
            ASSERT_EQ(out[i], ftz(scaled(y, level.next()))) << "mix " << m + 1 << " sample " << i;
        }
        EXPECT_EQ(saturated, c.name == "unstable") << "mix " << m + 1;
        EXPECT_EQ(out.back(), float(double(0.5f * v[size_t(m)]) + (twice ? 2e-37 : 0.0))) << "mix " << m + 1;
    }
}

std::vector<StoredCase> stored_cases() {
    std::vector<StoredCase> v;
    for (const Generator& g : generators) {
        v.push_back({g, "slightly_unstable", "1. 0. 0. -1.0000001 0."});   // a pole at 1.0000001
        v.push_back({g, "marginal_pass_through", "1. -2. 1. -2. 1."});    // (1 - z^-1)^2 over itself
        v.push_back({g, "poles_on_the_circle", "1. 0. 0. 0. 1."});        // at +-j
        v.push_back({g, "unstable", "1. 0. 0. -2. 0.5"});                  // a pole at 1.71
    }
    return v;
}

INSTANTIATE_TEST_SUITE_P(Generators, StoredSet, ::testing::ValuesIn(stored_cases()),
                         [](const ::testing::TestParamInfo<StoredCase>& c) {
                             return alnum(c.param.g.cls) + "_" + c.param.name;
                         });

}  // namespace
