// The gain ramp on its own: glide length, the split vector, retargets, the
// block-by-block run against the stated arithmetic; and the channel loops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "orvane/common.h"
#include "ramp_model.h"

namespace {

using orvane::test::LaneModel;

// Advances lane 0 of the ramp by n samples and returns its gains. The ramp keeps its state between
// calls, so successive calls read one continuous glide, and current and remaining can be checked
// in between.
std::vector<float> run(gain_ramp<1>& r, int n) {
    std::vector<float> g(static_cast<size_t>(n));
    r.run(n, [&](int i, const float* v) { g[size_t(i)] = v[0]; });
    return g;
}

// The expected count is the product of rate and time cut to a whole number, plus one: 44100 *
// 0.005 is 220.5, cut to 220, giving 221. The extra one keeps a glide at least one sample long
// even when the rate is 0. A NaN rate also gives 1, and an infinite one stops at the largest
// int32_t instead of overflowing.
struct LengthCase {
    double sr, seconds;
    int32_t samples;
};
class RampLength : public ::testing::TestWithParam<LengthCase> {};
TEST_P(RampLength, IsTruncatedRatePlusOne) {
    EXPECT_EQ(ramp_length(GetParam().sr, GetParam().seconds), GetParam().samples);
}
INSTANTIATE_TEST_SUITE_P(Rates, RampLength,
                         ::testing::Values(LengthCase{44100, 0.03, 1324}, LengthCase{48000, 0.03, 1441},
                                           LengthCase{44100, 0.005, 221}, LengthCase{96000, 0.03, 2881},
                                           LengthCase{0, 0.03, 1}, LengthCase{NAN, 0.03, 1},
                                           LengthCase{INFINITY, 0.03, 2147483647}));

TEST(GainRamp, GlidesOverTheWholeLengthAndSnapsInTheVectorWhereItEnds) {
    gain_ramp<1> r;
    r.clear();
    const double v = 1.0;
    // retarget reads one double per lane through the pointer, so a one-lane ramp can take the
    // address of a single value.
    r.retarget(&v, 1324, ramp_rule::float_divide);
    std::vector<float> all;
    // 21 vectors of 64 make 1344 samples, so the glide of 1324 ends inside the last one and leaves
    // 20 settled samples in it. After the twentieth vector 1280 are done and 1324 - 1280 = 44
    // remain.
    for (int k = 0; k < 21; ++k) {
        auto g = run(r, 64);
        all.insert(all.end(), g.begin(), g.end());
        if (k == 19) {
            EXPECT_EQ(r.remaining, 44);
        }
    }
    EXPECT_EQ(r.remaining, 0);
    // The expected gain is built by repeated addition, as the ramp does it. Computing (i + 1) *
    // inc would round differently and fail the exact comparison below.
    const float inc = 1.0f / 1324.0f;
    float acc = 0;
    for (int i = 0; i < 1324; ++i) {
        acc += inc;
        ASSERT_EQ(all[size_t(i)], acc) << i;   // the accumulated value, sample by sample
    }
    // From index 1324 on the gain must be the target itself, with no rounding error left over from
    // the accumulation.
    for (size_t i = 1324; i < all.size(); ++i) ASSERT_EQ(all[i], 1.0f);
    auto settled = run(r, 64);
    for (float g : settled) EXPECT_EQ(g, 1.0f);
}

TEST(GainRamp, AGlideOfExactlyOneVectorEndsOnItsLastSample) {
    gain_ramp<1> r;
    r.clear();
    const double v = 0.5;
    // Here 0.5 / 64 is 1/128, a power of two, so each partial sum is exact and the glide reaches
    // 0.5 without rounding error on sample 63. The boundary is the point: no sample of this vector
    // is left for the settled value, and the next vector must start on it.
    r.retarget(&v, 64, ramp_rule::float_divide);
    auto g = run(r, 64);
    EXPECT_EQ(r.remaining, 0);
    EXPECT_EQ(g[63], r.current[0]);
    EXPECT_EQ(run(r, 64)[0], 0.5f);
}

TEST(GainRamp, RetargetStartsFromTheValueReached) {
    gain_ramp<1> r;
    r.clear();
    const double up = 1.0, down = 0.0;
    r.retarget(&up, 100, ramp_rule::float_divide);
    run(r, 50);
    // Read before the second retarget, because the new increment is worked out from this value and
    // not from the old target of 1.0.
    const float reached = r.current[0];
    r.retarget(&down, 100, ramp_rule::float_divide);
    // The count starts again at the full 100; the 50 samples left of the first glide are dropped,
    // not added.
    EXPECT_EQ(r.remaining, 100);
    EXPECT_EQ(r.increment[0], (0.0f - reached) / 100.0f);
    // Retargeting to the value reached gives a flat glide that still lasts L.
    gain_ramp<1> flat;
    flat.clear();
    const double zero = 0.0;
    flat.retarget(&zero, 10, ramp_rule::float_divide);
    EXPECT_EQ(flat.increment[0], 0.0f);
    EXPECT_EQ(flat.remaining, 10);
}

TEST(GainRamp, NeverRetargetedIsSilentAndOneSampleGlideJumps) {
    gain_ramp<1> r;
    r.clear();
    for (float g : run(r, 64)) EXPECT_EQ(g, 0.0f);
    const double v = 0.3;
    // A rate of 0 gives a length of 1, so the single increment covers the whole distance from 0 to
    // 0.3. The first sample is an accumulated value and is compared with a tolerance; the second
    // is the target and must match exactly.
    r.retarget(&v, ramp_length(0, 0.03), ramp_rule::float_divide);
    auto g = run(r, 4);
    EXPECT_FLOAT_EQ(g[0], 0.3f);
    EXPECT_EQ(g[1], 0.3f);
}

TEST(GainRamp, IncrementRulesKeepTheirOwnPrecision) {
    // The root of a power in double precision, divided before rounding.
    const double s = std::sqrt(0.2);
    gain_ramp<1> d;
    d.clear();
    d.retarget(&s, 1324, ramp_rule::double_divide);
    EXPECT_EQ(d.increment[0], float(s / 1324.0));
    EXPECT_EQ(d.target[0], float(s));
    gain_ramp<1> r;
    r.clear();
    const double x = -1.0 / 3.0;
    r.retarget(&x, 221, ramp_rule::double_reciprocal);
    // Multiplying by a reciprocal rounds twice in double precision where a division rounds once,
    // so the two double rules can differ in the last bit and are kept apart.
    EXPECT_EQ(r.increment[0], float(x * (1.0 / 221.0)));
    gain_ramp<1> f;
    f.clear();
    const double a = 0.7;
    f.retarget(&a, 1324, ramp_rule::float_reciprocal);
    // In this rule the target is narrowed to float first, and both the reciprocal and the product
    // are then single precision.
    EXPECT_EQ(f.increment[0], float(0.7) * (1.0f / 1324.0f));
}

// ---------------------------------------------------------------------------
// The block-by-block run

struct BlockCase {
    int lanes;
    int vs;       // vector size
    int32_t L;    // glide length
};
// GoogleTest finds this overload by argument type and prints the case in readable form when a test
// fails.
void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.lanes << " lanes, vs " << c.vs << ", L " << c.L; }

// Runs a K-lane ramp for 3L + 2 vs samples in vectors of vs: a glide from 0,
// a second glide retargeted halfway through the first (mid-vector where the
// sizes say so), and the settled tail.  Every gain glide_vector hands on, and
// the targets from the sample where it says the glide stopped, must equal the
// model's, sample by sample and lane by lane.
template <int K>
void check_blocks(const BlockCase& c) {
    // The seed depends only on the lane count and the vector size, so a failing case repeats with
    // the same targets.
    std::mt19937 rng(uint32_t(K * 1000 + c.vs));
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    gain_ramp<K> r;
    r.clear();
    LaneModel model[K];
    // Sets ramp and model going together. The model is handed the ramp's own target and increment,
    // so check_blocks tests the accumulation, the count and the ending, while the increment itself
    // is tested in IncrementRulesKeepTheirOwnPrecision.
    auto retarget = [&] {
        double v[K];
        for (double& x : v) x = value(rng);
        r.retarget(v, c.L, ramp_rule::float_divide);
        for (int k = 0; k < K; ++k) model[k].glide(r.target[k], r.increment[k], c.L);
    };
    retarget();
    // The second glide starts no later than L / 2 and so ends by 1.5 L, which leaves at least as
    // much again for the settled tail.
    const int64_t total = 3 * int64_t(c.L) + 2 * c.vs;
    // The division rounds down to a multiple of vs: L 1324 with vs 64 gives 662 / 64 = 10, so
    // sample 640. When vs is more than half of L the result is 0, and the t > 0 test below then
    // skips the second glide, since the first has only just been set.
    const int64_t second = c.L / 2 / c.vs * c.vs;   // the vector boundary nearest halfway
    // Lane after lane, vs samples each, so sample i of lane k sits at k * vs + i.
    std::vector<float> got(size_t(c.vs) * K);
    for (int64_t t = 0; t < total; t += c.vs) {
        if (t == second && t > 0) retarget();
        // The callback receives a stretch of m samples starting at i, with its gains in g[k][0] to
        // g[k][m - 1]; the offset i has to be added when storing. The return value is the number
        // of samples that still glided.
        const int settled = r.glide_vector(c.vs, [&](int i, int m, const typename gain_ramp<K>::table& g) {
            for (int k = 0; k < K; ++k)
                for (int j = 0; j < m; ++j) got[size_t(k * c.vs + i + j)] = g[k][j];
        });
        // No gains are handed out past the end of the glide, so the caller must fill in the
        // target, as done here. Without this step old values from the previous vector would be
        // compared.
        for (int k = 0; k < K; ++k)
            for (int j = settled; j < c.vs; ++j) got[size_t(k * c.vs + j)] = r.target[k];
        for (int i = 0; i < c.vs; ++i)
            for (int k = 0; k < K; ++k) {
                // next() moves the model on by one sample, so it must be called exactly once per
                // lane and sample.
                const float want = model[k].next();
                ASSERT_EQ(got[size_t(k * c.vs + i)], want) << "sample " << t + i << ", lane " << k;
            }
        // The state carried into the next vector is checked as well as the gains, since a wrong
        // value here would otherwise show only one vector later.
        for (int k = 0; k < K; ++k) ASSERT_EQ(r.current[k], model[k].current) << "after sample " << t + c.vs;
        // A count below 0 is accepted as finished while the run goes on, but the check after the
        // loop wants exactly 0. One model is enough because the ramp has a single count for its
        // lanes and each model was given the same L.
        ASSERT_EQ(r.remaining < 0 ? 0 : r.remaining, model[0].remaining) << "after sample " << t + c.vs;
    }
    EXPECT_EQ(r.remaining, 0);
}

class RampBlocks : public ::testing::TestWithParam<BlockCase> {};

TEST_P(RampBlocks, GiveTheGainsOfTheStatedArithmetic) {
    const BlockCase& c = GetParam();
    // The lane count is a template argument, so each count used in the list of cases needs its own
    // line here; one without it ends in the default and fails.
    switch (c.lanes) {
    case 1: check_blocks<1>(c); break;
    case 3: check_blocks<3>(c); break;
    case 4: check_blocks<4>(c); break;
    case 5: check_blocks<5>(c); break;
    case 6: check_blocks<6>(c); break;
    case 7: check_blocks<7>(c); break;
    case 8: check_blocks<8>(c); break;
    case 10: check_blocks<10>(c); break;
    case 12: check_blocks<12>(c); break;
    case 16: check_blocks<16>(c); break;
    default: FAIL() << "no such lane count";
    }
}

// Lane counts of every shape the glide takes: lanes alone (1, 3), whole
// groups of four (4, 8, 12, 16), and groups with one, two or three lanes past
// them (5, 6, 10, 7); vector sizes that do and do not divide the block.
INSTANTIATE_TEST_SUITE_P(
    Sizes, RampBlocks,
    ::testing::Values(BlockCase{1, 64, 1324}, BlockCase{1, 256, 221}, BlockCase{1, 1, 7}, BlockCase{1, 300, 1441},
                      BlockCase{3, 100, 1324}, BlockCase{4, 64, 1324}, BlockCase{5, 7, 131}, BlockCase{6, 64, 1441},
                      BlockCase{7, 33, 1324}, BlockCase{10, 64, 131}, BlockCase{8, 64, 1324},
                      BlockCase{8, 64, 64}, BlockCase{8, 3, 1}, BlockCase{12, 256, 1441}, BlockCase{16, 65, 1324},
                      BlockCase{16, 1024, 2881}));

TEST(RampBlocks, TheGlideStopsWhereItEnds) {
    gain_ramp<4> r;
    r.clear();
    const double v[4] = {0.25, -0.5, 1, 2};
    r.retarget(v, 10, ramp_rule::float_divide);
    std::vector<std::pair<int, int>> glides;
    // Clears the list first, so that it holds only the stretches of the latest call. The second
    // call can then show that a settled ramp does not invoke the callback at all.
    auto run = [&](int n) {
        glides.clear();
        return r.glide_vector(n, [&](int i, int m, const gain_ramp<4>::table&) { glides.push_back({i, m}); });
    };
    EXPECT_EQ(run(200), 10);
    EXPECT_EQ(glides, (std::vector<std::pair<int, int>>{{0, 10}}));
    // Lane 1 moves by -0.05 a sample, which binary floats can't hold exactly, so the value must
    // come from the target and not from ten additions.
    EXPECT_EQ(r.current[1], -0.5f) << "the exact targets once the glide ends";
    EXPECT_EQ(run(200), 0);
    EXPECT_TRUE(glides.empty());
}

// ---------------------------------------------------------------------------
// Channel loops

// The vectors a channel loop reads and writes, each starting `offset` samples
// past an aligned start, noise in [-3, 3); scalar gains beside them.
struct LoopVectors {
    std::vector<float> store[12];
    const float* in[5];     // channels
    const float* g[5];      // a gain per sample, per channel
    const float* add;
    float* out;
    float k[5];             // scalar gains
    double wide;            // a double-precision gain
    LoopVectors(int n, int offset, uint32_t seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> u(-3.f, 3.f);
        for (auto& v : store) {
            // The 8 spare samples keep out[n] inside the vector, where the test looks for writes
            // past the end. The output is filled with noise too, so a sample that a loop skips
            // shows up as a mismatch.
            v.resize(size_t(n + offset + 8));
            for (float& x : v) x = u(rng);
        }
        for (int j = 0; j < 5; ++j) {
            in[j] = store[j].data() + offset;
            g[j] = store[5 + j].data() + offset;
            k[j] = u(rng);
        }
        add = store[10].data() + offset;
        out = store[11].data() + offset;
        // Dividing by 3 in double precision gives a value that a float can rarely hold, so a loop
        // that narrows the gain before multiplying would be caught.
        wide = double(u(rng)) / 3.0;
    }
};

// The loops as a perform routine runs them: inlined into a vector kernel,
// so that the test runs the build the processor picks (AVX2 where it has it).
ORVANE_VECTOR_KERNEL void run_loop(int which, LoopVectors& v, int n) {
    switch (which) {
    case 0: apply_gain(v.in[0], v.k[0], v.out, n); break;
    case 1: apply_gain_add(v.in[0], v.k[0], v.add, v.out, n); break;
    case 2: apply_gains(v.in[0], v.g[0], v.out, n); break;
    case 3: apply_gains_add(v.in[0], v.g[0], v.add, v.out, n); break;
    case 4: apply_gain_twice_add(v.in[0], v.k[0], v.k[1], v.add, v.out, n); break;
    case 5: apply_gains_twice_add(v.in[0], v.g[0], v.g[1], v.add, v.out, n); break;
    case 6: apply_gain_wide(v.in[0], v.wide, v.out, n); break;
    case 7: add_signals(v.in[0], v.add, v.out, n); break;
    case 8: weighted_sum<3>(v.in, v.k, nullptr, v.out, n); break;
    case 9: weighted_sum<4>(v.in, v.k, nullptr, v.out, n); break;
    case 10: weighted_sum<5>(v.in, v.k, nullptr, v.out, n); break;
    case 11: weighted_sum<3, true>(v.in, v.k, v.add, v.out, n); break;
    case 12: weighted_sums<3>(v.in, v.g, v.out, n); break;
    case 13: weighted_sums<4>(v.in, v.g, v.out, n); break;
    case 14: weighted_sums<5>(v.in, v.g, v.out, n); break;
    default: break;
    }
}

// Each loop by its number in run_loop, with sample i as its formula gives it.
struct LoopKernel {
    const char* name;
    // A plain function pointer suffices because the lambdas in the table capture nothing.
    float (*want)(const LoopVectors& v, int i);
};

const LoopKernel kernels[] = {
    {"gain", [](const LoopVectors& v, int i) { return v.in[0][i] * v.k[0]; }},
    {"gain_add", [](const LoopVectors& v, int i) { return v.in[0][i] * v.k[0] + v.add[i]; }},
    {"gains", [](const LoopVectors& v, int i) { return v.in[0][i] * v.g[0][i]; }},
    {"gains_add", [](const LoopVectors& v, int i) { return v.in[0][i] * v.g[0][i] + v.add[i]; }},
    {"gain_twice_add",
     [](const LoopVectors& v, int i) {
         // The order of the two products matters: k[1] * (k[0] * in) and (k[1] * k[0]) * in can
         // round to different floats, and the comparison is exact.
         const float weighted = v.k[0] * v.in[0][i];
         return v.k[1] * weighted + v.add[i];
     }},
    {"gains_twice_add",
     [](const LoopVectors& v, int i) {
         const float weighted = v.g[0][i] * v.in[0][i];
         return v.g[1][i] * weighted + v.add[i];
     }},
    {"gain_wide", [](const LoopVectors& v, int i) { return float(double(v.in[0][i]) * v.wide); }},
    {"add", [](const LoopVectors& v, int i) { return v.in[0][i] + v.add[i]; }},
    {"sum3",
     [](const LoopVectors& v, int i) {
         // Channels are added from the first to the last. Float addition is not associative, so a
         // loop that sums them in pairs could differ in the last bit.
         float s = v.in[0][i] * v.k[0];
         s += v.in[1][i] * v.k[1];
         s += v.in[2][i] * v.k[2];
         return s;
     }},
    {"sum4",
     [](const LoopVectors& v, int i) {
         float s = v.in[0][i] * v.k[0];
         for (int j = 1; j < 4; ++j) s += v.in[j][i] * v.k[j];
         return s;
     }},
    {"sum5",
     [](const LoopVectors& v, int i) {
         float s = v.in[0][i] * v.k[0];
         for (int j = 1; j < 5; ++j) s += v.in[j][i] * v.k[j];
         return s;
     }},
    {"sum3_add",
     [](const LoopVectors& v, int i) {
         float s = v.in[0][i] * v.k[0];
         for (int j = 1; j < 3; ++j) s += v.in[j][i] * v.k[j];
         // The added signal joins after the three products are summed. Starting the sum from it
         // would round differently.
         return v.add[i] + s;
     }},
    {"sums3",
     [](const LoopVectors& v, int i) {
         float s = v.in[0][i] * v.g[0][i];
         for (int j = 1; j < 3; ++j) s += v.in[j][i] * v.g[j][i];
         return s;
     }},
    {"sums4",
     [](const LoopVectors& v, int i) {
         float s = v.in[0][i] * v.g[0][i];
         for (int j = 1; j < 4; ++j) s += v.in[j][i] * v.g[j][i];
         return s;
     }},
    {"sums5",
     [](const LoopVectors& v, int i) {
         float s = v.in[0][i] * v.g[0][i];
         for (int j = 1; j < 5; ++j) s += v.in[j][i] * v.g[j][i];
         return s;
     }},
};

struct LoopCase {
    int n;
    int offset;   // samples past an aligned start, for every vector
};
class ChannelLoops : public ::testing::TestWithParam<std::tuple<int, LoopCase>> {};

TEST_P(ChannelLoops, EverySampleIsTheWrittenArithmetic) {
    const int which = std::get<0>(GetParam());
    const LoopKernel& kernel = kernels[which];
    const auto [n, offset] = std::get<1>(GetParam());
    // The seed comes from length and offset alone, so each loop sees the same data for a given
    // LoopCase.
    LoopVectors v(n, offset, uint32_t(n * 7 + offset));
    // Both neighbours are saved before the loop runs. With an offset of 0 the output starts at the
    // beginning of its storage, so there is no sample before it to read.
    const float before = offset > 0 ? v.out[-1] : 0.f, after = v.out[n];
    run_loop(which, v, n);
    // The inputs have storage separate from the output, so the expected values can still be worked
    // out after the loop has run. For n = 0 nothing is compared here and only the neighbour checks
    // count.
    for (int i = 0; i < n; ++i) ASSERT_EQ(v.out[i], kernel.want(v, i)) << "sample " << i;
    if (offset > 0) {
        EXPECT_EQ(v.out[-1], before) << "nothing written before the vector";
    }
    EXPECT_EQ(v.out[n], after) << "nothing written past the vector";
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, ChannelLoops,
    ::testing::Combine(::testing::Range(0, int(std::size(kernels))),
                       ::testing::Values(LoopCase{0, 0}, LoopCase{1, 0}, LoopCase{7, 3}, LoopCase{8, 1},
                                         LoopCase{9, 0}, LoopCase{63, 2}, LoopCase{64, 0}, LoopCase{64, 1},
                                         LoopCase{65, 5}, LoopCase{1000, 3})),
    [](const ::testing::TestParamInfo<std::tuple<int, LoopCase>>& param_info) {
        const LoopCase c = std::get<1>(param_info.param);
        // Test names must be unique and made of letters, digits and underscores. The offset is
        // part of the name because length 64 appears twice, giving for example gain_n64_at0 and
        // gain_n64_at1.
        return std::string(kernels[std::get<0>(param_info.param)].name) + "_n" + std::to_string(c.n) + "_at" +
               std::to_string(c.offset);
    });

}  // namespace
