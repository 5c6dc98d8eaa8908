// The convolver's data, built and run directly: the levels a build lays out,
// the work budget keeping every level on time without drift, and the spread
// of a level's work over the vectors of its period.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "fastfir.h"
#include "orvane/app/host_classes.h"
#include "test_support.h"

using namespace orvane;
using namespace orvane::test;

namespace {

// A data record with N responses, response c bound to the buffer "irs<c+1>".
struct Data {
    fastfir_data d{};
    std::vector<int32_t> resize_modes, flags;
    std::vector<buffer_binding> bindings;
    std::vector<float> in;
    std::vector<std::vector<float>> out;
    std::vector<t_int> args;

    Data(int block, int vs, int n) : resize_modes(size_t(n), 1), flags(size_t(n), 1) {
        d.block_size = block;
        d.vector_size = vs;
        d.response_count = n;
        d.resize_mode = 2;
        d.normalize_mode = 2;
        d.unfinished_level = -1;
        d.resize_modes = resize_modes.data();
        d.normalize_flags = flags.data();
        for (int c = 0; c < n; ++c) bindings.push_back(buffer_binding{gensym(("irs" + std::to_string(c + 1)).c_str()), 1});
        d.bindings = bindings.data();
        in.assign(size_t(vs), 0.f);
        out.assign(size_t(n), std::vector<float>(size_t(vs)));
        args = {0, t_int(&d), t_int(in.data())};
        for (auto& o : out) args.push_back(t_int(o.data()));
    }
    ~Data() { fastfir_delete_data_nofir(&d); }
    void perform() { EXPECT_EQ(fastfir_perform(args.data()), args.data() + args.size()); }
};

// Buffers "irs1", "irs2", ... of noise of the given lengths.
void make_irs(const std::vector<int>& frames) {
    app::register_host_classes();
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    for (size_t c = 0; c < frames.size(); ++c) {
        t_object* b = make("buffer~", "irs" + std::to_string(c + 1) + " 1 " + std::to_string(frames[c]));
        for (int i = 0; i < frames[c]; i += 500) {
            std::vector<t_atom> row{make_long(i)};
            for (int k = i; k < std::min(frames[c], i + 500); ++k) row.push_back(make_float(u(rng)));
            TestHost::get().send(b, 0, "set", row);
        }
    }
}

class FastfirData : public HostTest {};

TEST_F(FastfirData, LevelsListTheResponsesThatReachThem) {
    // Block 64: sizes 16b = 1024 and 8b = 512.
    make_irs({1024 - 128, 512 - 128});
    Data x(64, 64, 2);
    ASSERT_EQ(fastfir_init_data(&x.d), 1);
    ASSERT_EQ(x.d.ready, 1);
    EXPECT_EQ(x.d.max_size, 1024);
    EXPECT_EQ(x.d.level_count, 3);
    EXPECT_EQ(x.d.level_counts[0], 3);
    EXPECT_EQ(x.d.level_counts[1], 2);
    for (int u = 0; u < 3; ++u) {
        const fft_task& t = x.d.levels[u];
        EXPECT_EQ(t.size, 64 << u);
        EXPECT_EQ(t.start, 1024 - 3 * (64 << u));
        EXPECT_EQ(t.resp_count, u < 2 ? 2 : 1) << u;
        EXPECT_EQ(t.responses[0], 0);
        if (u < 2) {
            EXPECT_EQ(t.responses[1], 1);
        }
        EXPECT_EQ(t.next[1] != nullptr, u < 2) << u;
    }
    EXPECT_EQ(x.d.write_pos, 1024 - 128);
}

TEST_F(FastfirData, TeardownKeepsSettingsAndAFailedBuildLeavesNothingReady) {
    make_irs({1000});
    Data x(64, 64, 1);
    ASSERT_EQ(fastfir_init_data(&x.d), 1);
    EXPECT_EQ(fastfir_delete_data_nofir(&x.d), 1);
    EXPECT_EQ(x.d.ready, 0);
    EXPECT_EQ(x.d.levels, nullptr);
    EXPECT_EQ(x.d.bindings[0].buffer_name, gensym("irs1"));
    x.d.block_size = 48;
    EXPECT_EQ(fastfir_init_data(&x.d), 0);
    EXPECT_EQ(x.d.ready, 0);
    x.d.block_size = 64;
    x.d.vector_size = 0;
    EXPECT_EQ(fastfir_init_data(&x.d), 0);
    EXPECT_TRUE(errors().empty());
}

struct BudgetCase {
    int block;
    int vs;
    std::vector<int> frames;
    int spread;   // 1: the lowest level's work must run over several vectors; 0: never; -1: either
};
void PrintTo(const BudgetCase& c, std::ostream* os) {
    *os << "block " << c.block << " vs " << c.vs << " frames";
    for (int f : c.frames) *os << " " << f;
}

class Budget : public FastfirData, public ::testing::WithParamInterface<BudgetCase> {};

// Over every period of the highest level the charges add up to the budget
// times its vectors: the counter comes back to where it was and no level is
// ever found busy at its boundary.
TEST_P(Budget, EveryLevelIsOnTimeAndTheCounterDoesNotDrift) {
    const BudgetCase& c = GetParam();
    make_irs(c.frames);
    Data x(c.block, c.vs, int(c.frames.size()));
    ASSERT_EQ(fastfir_init_data(&x.d), 1);
    ASSERT_EQ(x.d.ready, 1);
    const int L = x.d.level_count;
    const int period = x.d.levels[L - 1].size / c.vs;   // vectors
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    std::vector<int64_t> at_period;
    bool spread = false;
    for (int v = 0; v < 6 * period + 1; ++v) {
        for (float& s : x.in) s = u(rng);
        x.perform();
        ASSERT_EQ(x.d.unfinished_level, -1) << "vector " << v;
        const int s0 = x.d.levels[0].state;
        if (s0 >= 2 && s0 <= 4) spread = true;
        if (v % period == 0) at_period.push_back(x.d.work_used);
    }
    for (size_t k = 2; k < at_period.size(); ++k) EXPECT_EQ(at_period[k], at_period[1]) << k;
    // Full-scale responses and input are ordinary levels: nothing is scaled.
    EXPECT_EQ(x.d.input_shift, 0);
    for (size_t r = 0; r < c.frames.size(); ++r) EXPECT_EQ(x.d.response_shifts[r], 0) << r;
    // With the block at the vector size the lowest level's work is done
    // within each vector; above, it may run over the vectors of its period.
    if (c.spread >= 0) {
        EXPECT_EQ(spread, c.spread == 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, Budget,
                         ::testing::Values(BudgetCase{64, 64, {1900}, 0}, BudgetCase{64, 64, {1900, 800}, 0},
                                           BudgetCase{256, 64, {512}, 1}, BudgetCase{256, 64, {1000}, -1},
                                           BudgetCase{256, 64, {30000, 900, 5000}, -1},
                                           BudgetCase{16, 16, {4000}, 0}, BudgetCase{128, 16, {3000, 100}, -1},
                                           BudgetCase{1024, 256, {60000}, -1}, BudgetCase{32, 32, {200000}, 0},
                                           BudgetCase{16, 16, {200000, 3000}, 0}, BudgetCase{4096, 64, {300000}, -1}));


// The passes that write at bit-reversed positions keep the tile under way in
// a room of the level between vectors.  A loud vector that arrives while a
// tile is half done raises the input scaling, which scales that room with the
// rest of the state.  Scalings by powers of two are exact, so the outputs are
// bit for bit those of the same input with the raised scaling in force from
// the start.
TEST_F(FastfirData, ALoudVectorWhileATileIsUnderWayScalesItWithTheRest) {
    // The response is silent over its first 2048 samples, the partitions of
    // the levels below 1024: the loud vector reaches the output only after
    // the results of the windows under way when it came, whose quiet level
    // would show any scaling left out.
    make_irs({8000});
    auto* buf = reinterpret_cast<t_buffer*>(symbol_slot_object(gensym("irs1"), "buffer~"));
    ASSERT_NE(buf, nullptr);
    std::fill(buf->b_samples, buf->b_samples + 2048, 0.f);
    const int vs = 64, vectors = 700;
    std::vector<float> x(size_t(vs) * vectors);
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> uniform(-1.f, 1.f);
    for (float& v : x) v = uniform(rng);
    // A tile is under way where a level of whole tiles (partitions of 1024
    // samples and more) stands inside a tile of 16 x 16 steps of its odd-bin
    // pre-shuffle, or of a pair of them of its inverse pre-shuffle; the first
    // such vector once the input fills every window.
    auto tile_under_way = [](const fastfir_data& d) {
        for (int u = 0; u < d.level_count; ++u) {
            const fft_task& t = d.levels[u];
            if (t.size < 1024 || t.fft_step != 0) continue;
            if (t.state == 2 && t.level > 0 && t.pos % 256 != 0) return true;
            if (t.state == 4 && t.pos % 512 != 0) return true;
        }
        return false;
    };
    auto run = [&](Data& y, int raise_at, int shift) {
        std::vector<float> got;
        if (shift > 0) {
            y.d.input_shift = shift;
            y.d.input_gain = std::ldexp(1.f, -shift);
            y.d.output_gain = std::ldexp(1.f, shift);
            y.d.input_limit = std::ldexp(y.d.safe_input, shift);
        }
        for (int v = 0; v < vectors; ++v) {
            std::copy(x.begin() + v * vs, x.begin() + (v + 1) * vs, y.in.begin());
            y.perform();
            got.insert(got.end(), y.out[0].begin(), y.out[0].end());
            if (v == raise_at - 1) {
                EXPECT_TRUE(tile_under_way(y.d));
            }
        }
        return got;
    };
    int loud = -1;
    {
        Data quiet(64, vs, 1);
        ASSERT_EQ(fastfir_init_data(&quiet.d), 1);
        const int filled = 2 * quiet.d.max_size / vs;
        for (int v = 0; v < vectors / 2 && loud < 0; ++v) {
            std::copy(x.begin() + v * vs, x.begin() + (v + 1) * vs, quiet.in.begin());
            quiet.perform();
            if (v > filled && tile_under_way(quiet.d)) loud = v + 1;
        }
    }
    ASSERT_GT(loud, 0);
    for (int i = 0; i < vs; ++i) x[size_t(loud * vs + i)] *= 1e36f;
    Data raised(64, vs, 1);
    ASSERT_EQ(fastfir_init_data(&raised.d), 1);
    const std::vector<float> got = run(raised, loud, 0);
    const int shift = raised.d.input_shift;
    ASSERT_GT(shift, 0);
    Data from_start(64, vs, 1);
    ASSERT_EQ(fastfir_init_data(&from_start.d), 1);
    const std::vector<float> want = run(from_start, -1, shift);
    EXPECT_EQ(from_start.d.input_shift, shift);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_TRUE(std::isfinite(got[i])) << i;
        ASSERT_EQ(got[i], want[i]) << i;
    }
}
}  // namespace
