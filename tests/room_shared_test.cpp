// The shared code of the room-effect objects, tested directly: the block delay
// line, the two-shelf design, the filter step, the line gain buffer and the
// feedback matrices.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "orvane/common.h"
#include "../room/block_delay_line.h"
#include "../room/fdn_matrix.h"
#include "../room/hlshelf2.h"
#include "../room/line_gain.h"

namespace {

// ---------------------------------------------------------------------------
// Block delay line

// One memory with one reader, run vector by vector as an owner does.
struct one_line {
    block_sizes s{};
    float* mem = nullptr;
    int32_t write_block = 0;
    int32_t written = 0;
    block_reader r{};

    one_line(int32_t sr, int32_t n, float max_ms) {
        EXPECT_TRUE(compute_block_sizes(s, sr, n, max_ms));
        EXPECT_TRUE(replace_arrays(&mem, 1, s.line_size));
        float d = 1.f;
        reset_lines(&mem, &r, &d, 1, s, step_order::read_first, write_block, written);
    }
    ~one_line() { free_arrays(&mem, 1); }
    one_line(const one_line&) = delete;
    one_line& operator=(const one_line&) = delete;

    void set_delay(int32_t d) { place_reader(r, mem, write_block, s, d); }

    void vector(const float* in, float* out, bool read_first) {
        float* wp = write_start(mem, write_block, s);
        float* rp = r.ptr;
        // Every access stays inside the memory.
        EXPECT_GE(rp, mem);
        EXPECT_LE(rp + s.n, mem + s.line_size);
        EXPECT_LE(wp + s.n, mem + s.line_size);
        for (int i = 0; i < s.n; ++i) {
            if (read_first) {
                out[i] = *rp++;
                *wp++ = in[i];
            } else {
                *wp++ = in[i];
                out[i] = *rp++;
            }
        }
        r.ptr = rp;
        advance_writer(&mem, 1, write_block, s);
        advance_reader(r, s);
        count_written(written, s);
        EXPECT_EQ(r.block, (r.ptr - mem) / s.n);
        EXPECT_GE(write_block, 1);
        EXPECT_LE(write_block, s.nblk);
    }
};

std::vector<float> noise(size_t count, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    std::vector<float> v(count);
    for (float& x : v) x = u(gen);
    return v;
}

TEST(BlockDelayLine, SizesOf200MsAt44100With64) {
    block_sizes s{};
    ASSERT_TRUE(compute_block_sizes(s, 44100, 64, 200.f));
    EXPECT_EQ(s.max_samples, 8820);
    EXPECT_EQ(s.line_size, 8896);
    EXPECT_EQ(s.nblk, 138);
    EXPECT_EQ(s.period(), 8832);

    // A reader at 100 ms after the line reset: 4410 samples behind the writer,
    // which stands at sample 8832; the reader at 4422, in block 69.
    float* mem = nullptr;
    ASSERT_TRUE(replace_arrays(&mem, 1, s.line_size));
    block_reader r{};
    int32_t w = 0, written = 0;
    const float d = 100.f;
    reset_lines(&mem, &r, &d, 1, s, step_order::read_first, w, written);
    EXPECT_EQ(write_start(mem, w, s) - mem, 8832);
    EXPECT_EQ(r.ptr - mem, 4422);
    EXPECT_EQ(r.block, 69);
    free_arrays(&mem, 1);
}

// Every delay from 1 sample to the maximum (and P for an owner that reads
// first) returns the input delayed by exactly that many samples, bit for bit,
// across many wraps, in both orders within a sample step.
struct DelayCase {
    int32_t sr, n;
    float max_ms;
};

class EveryDelay : public ::testing::TestWithParam<DelayCase> {};

TEST_P(EveryDelay, TapIsTheInputDelayedExactly) {
    const DelayCase c = GetParam();
    for (bool read_first : {true, false}) {
        one_line probe(c.sr, c.n, c.max_ms);
        const int32_t P = probe.s.period();
        const int32_t last = read_first ? P : P - 1;
        ASSERT_LT(probe.s.max_samples, P);
        for (int32_t d = 1; d <= last; ++d) {
            one_line line(c.sr, c.n, c.max_ms);
            line.set_delay(d);
            const size_t vectors = size_t(6 * P / c.n + 3);
            const std::vector<float> in = noise(vectors * size_t(c.n), unsigned(d));
            std::vector<float> out(in.size());
            for (size_t v = 0; v < vectors; ++v)
                line.vector(&in[v * size_t(c.n)], &out[v * size_t(c.n)], read_first);
            for (size_t t = 0; t < in.size(); ++t) {
                const float want = t >= size_t(d) ? in[t - size_t(d)] : 0.f;
                ASSERT_EQ(out[t], want) << "d " << d << " t " << t << " read_first " << read_first;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, EveryDelay,
                         ::testing::Values(DelayCase{1000, 4, 10.f},     // L 16, nblk 3
                                           DelayCase{1000, 1, 37.f},     // one-sample vectors
                                           DelayCase{1000, 3, 50.f},
                                           DelayCase{1000, 16, 150.f},
                                           DelayCase{1000, 64, 100.f},   // below two vectors
                                           DelayCase{44100, 64, 5.f},
                                           DelayCase{48000, 256, 12.f}));

// A realistic memory: a handful of delays, many wraps, several vector sizes.
TEST(BlockDelayLine, LongMemoryAtSeveralVectorSizes) {
    for (int32_t n : {16, 64, 256, 1024}) {
        one_line probe(44100, n, 200.f);
        const int32_t M = probe.s.max_samples, P = probe.s.period();
        for (int32_t d : {1, 2, n - 1, n, n + 1, 4410, M - 1, M, P}) {
            if (d < 1) continue;
            one_line line(44100, n, 200.f);
            line.set_delay(d);
            const size_t vectors = size_t(4 * P / n + 2);
            const std::vector<float> in = noise(vectors * size_t(n), unsigned(d + n));
            std::vector<float> out(in.size());
            for (size_t v = 0; v < vectors; ++v) line.vector(&in[v * size_t(n)], &out[v * size_t(n)], true);
            for (size_t t = 0; t < in.size(); ++t)
                ASSERT_EQ(out[t], t >= size_t(d) ? in[t - size_t(d)] : 0.f) << "n " << n << " d " << d;
        }
    }
}

// A delay change between two vectors moves the reader at once: from the next
// vector on it returns the input delayed by the new delay.
TEST(BlockDelayLine, DelayChangeJumpsAtOnce) {
    const int32_t n = 16;
    one_line line(1000, n, 150.f);
    const int32_t P = line.s.period();
    std::mt19937 gen(7);
    std::uniform_int_distribution<int32_t> pick(1, P);
    const size_t vectors = size_t(40 * P / n);
    const std::vector<float> in = noise(vectors * n, 11);
    std::vector<float> out(in.size());
    int32_t d = 5;
    line.set_delay(d);
    for (size_t v = 0; v < vectors; ++v) {
        if (v % 7 == 3) {
            d = pick(gen);
            line.set_delay(d);
        }
        line.vector(&in[v * n], &out[v * n], true);
        for (int i = 0; i < n; ++i) {
            const size_t t = v * n + size_t(i);
            ASSERT_EQ(out[t], t >= size_t(d) ? in[t - size_t(d)] : 0.f) << "v " << v << " d " << d;
        }
    }
}

// The line reset silences the whole memory whatever was written since the last
// one, although it clears only what was written.
TEST(BlockDelayLine, ResetLeavesTheMemorySilent) {
    for (int32_t n : {1, 4, 64}) {
        one_line line(1000, n, 40.f);
        for (int vectors : {0, 1, 2, 3, line.s.nblk - 1, line.s.nblk, line.s.nblk + 1, 5 * line.s.nblk}) {
            const std::vector<float> in = noise(size_t(vectors) * n + 1, unsigned(vectors));
            std::vector<float> out(in.size());
            for (int v = 0; v < vectors; ++v) line.vector(&in[size_t(v) * n], &out[size_t(v) * n], true);
            const float d = 10.f;
            reset_lines(&line.mem, &line.r, &d, 1, line.s, step_order::read_first, line.write_block, line.written);
            for (int32_t i = 0; i < line.s.line_size; ++i)
                ASSERT_EQ(line.mem[i], 0.f) << "n " << n << " vectors " << vectors << " at " << i;
        }
    }
}

// Whatever a message brings, a reader's delay stays in its memory: 1 .. P
// for an owner that reads first, 1 .. P - 1 for one that writes first.
// Delays past the maximum delay but inside the memory run as they are.
TEST(BlockDelayLine, ReaderDelayStaysInside) {
    block_sizes s{};
    ASSERT_TRUE(compute_block_sizes(s, 44100, 64, 200.f));   // maximum 8820, P 8832
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct {
        float ms;
        int32_t read_first, write_first;
    } cases[] = {{100.f, 4410, 4410}, {0.f, 1, 1},         {-5.f, 1, 1},          {0.01f, 1, 1},
                 {200.f, 8820, 8820}, {200.1f, 8824, 8824}, {200.26f, 8831, 8831}, {200.28f, 8832, 8831},
                 {1e30f, 8832, 8831}, {inf, 8832, 8831},   {-inf, 1, 1},          {nan, 1, 1}};
    for (auto c : cases) {
        EXPECT_EQ(reader_delay(s, c.ms, step_order::read_first), c.read_first) << c.ms;
        EXPECT_EQ(reader_delay(s, c.ms, step_order::write_first), c.write_first) << c.ms;
    }
}

TEST(BlockDelayLine, SizingRefusesWhatDoesNotFit) {
    block_sizes s{};
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(compute_block_sizes(s, 44100, 64, inf));
    EXPECT_FALSE(compute_block_sizes(s, 44100, 64, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FALSE(compute_block_sizes(s, 44100, 64, 1e30f));
    EXPECT_FALSE(compute_block_sizes(s, 96000, 1024, 2.3e7f));   // just past the int range
    EXPECT_FALSE(compute_block_sizes(s, 0, 64, 100.f));
    EXPECT_FALSE(compute_block_sizes(s, 44100, 0, 100.f));
    ASSERT_TRUE(compute_block_sizes(s, 96000, 1024, 2e7f));
    EXPECT_EQ(s.max_samples, ms_to_samples(96000, 2e7f));
    EXPECT_EQ(int64_t(s.line_size), int64_t(s.n) * (s.max_samples / s.n + 2));
    // A maximum delay below one sample still holds one.
    ASSERT_TRUE(compute_block_sizes(s, 44100, 1, 0.01f));
    EXPECT_EQ(s.max_samples, 1);
    EXPECT_EQ(s.nblk, 2);
}

TEST(BlockDelayLine, MillisecondsToSamples) {
    EXPECT_EQ(ms_to_samples(44100, 30.f), 1323);
    EXPECT_EQ(ms_to_samples(44100, 100.f), 4410);
    EXPECT_EQ(ms_to_samples(48000, 51.129993f), 2454);
    EXPECT_EQ(ms_to_samples(44100, -1.f), -44);
    EXPECT_EQ(ms_to_samples(44100, 1e38f), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(ms_to_samples(44100, std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_FLOAT_EQ(one_vector_ms(64, 44100), 1.4512472f);
}

// Replacing arrays is all or nothing: a failed allocation leaves the old arrays
// and releases the new ones (the leak checker of the sanitizer build sees any
// that would stay behind).
int calls_before_failure = 0;
void* failing_calloc(size_t count, size_t size) {
    if (calls_before_failure-- <= 0) return nullptr;
    return std::calloc(count, size);
}

TEST(BlockDelayLine, ReplaceIsAllOrNothing) {
    float* arrays[4] = {};
    ASSERT_TRUE(replace_arrays(arrays, 4, 8));
    float* before[4];
    for (int k = 0; k < 4; ++k) {
        before[k] = arrays[k];
        arrays[k][7] = float(k + 1);
    }
    for (int fail_at = 0; fail_at < 4; ++fail_at) {
        calls_before_failure = fail_at;
        EXPECT_FALSE(replace_arrays(arrays, 4, 1000, failing_calloc));
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(arrays[k], before[k]);
            EXPECT_EQ(arrays[k][7], float(k + 1));
        }
    }
    calls_before_failure = 4;
    ASSERT_TRUE(replace_arrays(arrays, 4, 1000, failing_calloc));
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(arrays[k][i], 0.f);
    free_arrays(arrays, 4);
    for (float* a : arrays) EXPECT_EQ(a, nullptr);
}

// ---------------------------------------------------------------------------
// Two-shelf design

std::complex<double> response(const biquad_coefs& c, double w) {
    const std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
    return (double(c.b0) + double(c.b1) * z1 + double(c.b2) * z2) /
           (1.0 + double(c.a1) * z1 + double(c.a2) * z2);
}

double db(double a) { return 20.0 * std::log10(a); }

// Poles strictly inside the unit circle, with the float coefficients as the
// filter uses them.
bool stable(const biquad_coefs& c) {
    const double a1 = c.a1, a2 = c.a2;
    return std::fabs(a2) < 1.0 && std::fabs(a1) < 1.0 + a2;
}

TEST(HlShelf2, EqualGainsGiveAFlatGain) {
    for (float g : {0.f, -0.9f, -6.f, -37.5f}) {
        float fl = 250.f, fh = 8000.f;
        biquad_coefs c{};
        hlshelf2_design(44100.f, g, g, g, fl, fh, c);
        EXPECT_EQ(c.b0, float(std::pow(10.0, double(g) * 0.05)));
        EXPECT_EQ(c.b1, c.a1 * c.b0);
        EXPECT_EQ(c.b2, c.a2 * c.b0);
        for (double w : {0.0, 0.3, 1.5, 3.14159})
            EXPECT_NEAR(std::abs(response(c, w)), c.b0, 1e-5);
    }
}

// The gain is the low gain at 0 Hz, the high gain at the Nyquist frequency and
// about the mid gain between the corners.
TEST(HlShelf2, BandGainsFollowTheThreeGains) {
    struct {
        float sr, gl, gm, gh;
    } cases[] = {{44100.f, -0.6f, -0.9f, -1.8f}, {48000.f, -3.f, -1.f, -9.f},
                 {96000.f, -12.f, -6.f, -2.f}, {32000.f, 0.f, -3.f, -20.f}};
    for (auto c : cases) {
        float fl = 100.f, fh = 3000.f;
        biquad_coefs q{};
        hlshelf2_design(c.sr, c.gl, c.gm, c.gh, fl, fh, q);
        EXPECT_NEAR(db(std::abs(response(q, 0.0))), c.gl, 1e-3);
        EXPECT_NEAR(db(std::abs(response(q, M_PI))), c.gh, 1e-3);
        const double mid = 2 * M_PI * std::sqrt(100.0 * 3000.0) / c.sr;   // between the corners
        EXPECT_NEAR(db(std::abs(response(q, mid))), c.gm, 0.25 * std::fabs(c.gl - c.gh) + 0.05);
        EXPECT_TRUE(stable(q));
    }
}

TEST(HlShelf2, CornersAreClampedAndWrittenBack) {
    struct {
        float fl, fh, want_fl, want_fh;
    } cases[] = {{-100.f, 8000.f, 0.f, 8000.f},
                 {100.f, 30000.f, 100.f, 22050.f},
                 {9000.f, 8000.f, 8000.f, 8000.f},
                 {250.f, std::numeric_limits<float>::quiet_NaN(), 250.f, 22050.f},
                 {std::numeric_limits<float>::quiet_NaN(), 8000.f, 8000.f, 8000.f}};
    for (float sr : {22050.f, 44100.f, 96000.f})
        for (auto c : cases) {
            float fl = c.fl, fh = c.fh;
            biquad_coefs q{};
            hlshelf2_design(sr, -1.f, -2.f, -3.f, fl, fh, q);
            EXPECT_EQ(fl, c.want_fl);
            EXPECT_EQ(fh, c.want_fh);
            EXPECT_TRUE(stable(q)) << sr << " " << c.fl << " " << c.fh;
        }
}

TEST(HlShelf2, SameInputsSameCoefficientsAndGainsUntouched) {
    const float gl = -0.6f, gm = -0.9f, gh = -1.8f;
    float fl = 250.f, fh = 8000.f;
    biquad_coefs a{}, b{};
    hlshelf2_design(44100.f, gl, gm, gh, fl, fh, a);
    hlshelf2_design(44100.f, gl, gm, gh, fl, fh, b);
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
}

// The formula, step by step, after the corner clamps: each shelf from its
// ratio and corner, then the section.  A corner at 0 Hz gives its shelf t =
// 0, a = b = -1 and k = 1, "a factor that cancels to 1": the section is then
// formed with that factor as 1 (a = b = 0).
struct Formula {
    biquad_coefs c;
    float ah, al;    // the shelves' poles are -ah and -al
    bool finite;     // every shelf value and coefficient
};

Formula formula_steps(float sr, float gl, float gm, float gh, float fl, float fh) {
    if (fl < 0.f) fl = 0.f;
    if (!(fh <= 22050.f)) fh = 22050.f;
    if (!(fh >= fl)) fl = fh;
    const double pi = 3.141592653589793, r = 1.0 / double(sr);
    auto section = [&](float from, float to, float f, float& a, float& b, float& k) {
        const float A = float(std::pow(10.0, double(from - to) * 0.05));
        const float w = float(double(f) * pi * r);
        const float t = float((1.0 / std::sqrt(double(A))) * std::tan(double(w)));
        a = float((double(t) - 1.0) * (1.0 / (double(t) + 1.0)));
        const float p = A * t;
        b = float((double(p) - 1.0) * (1.0 / (double(p) + 1.0)));
        k = float((double(p) + 1.0) * (1.0 / (double(t) + 1.0)));
        if (a == -1.f && b == -1.f) a = b = 0.f;
    };
    float ah, bh, kh, al, bl, kl;
    section(gm, gh, fh, ah, bh, kh);
    section(gl, gm, fl, al, bl, kl);
    const float b0 = float(double(kh * kl) * std::pow(10.0, double(gh) * 0.05));
    Formula f{{b0, (bh + bl) * b0, b0 * (bh * bl), ah + al, ah * al}, ah, al, true};
    for (float v : {ah, bh, kh, al, bl, kl, f.c.b0, f.c.b1, f.c.b2, f.c.a1, f.c.a2})
        f.finite = f.finite && std::isfinite(v);
    return f;
}

biquad_coefs formula(float sr, float gl, float gm, float gh, float fl, float fh) {
    return formula_steps(sr, gl, gm, gh, fl, fh).c;
}

// Where the formula's section stands: both corners strictly between 0 Hz and
// half the rate, or at 0 Hz (after the clamps), finite values, and the poles
// of the float section strictly inside the circle, whatever a shelf's own
// pole rounds to (the product's rounding can move a pole that a shelf puts
// on the circle just inside it).
bool formula_stands(float sr, float gl, float gm, float gh, float fl, float fh) {
    const Formula f = formula_steps(sr, gl, gm, gh, fl, fh);
    if (fl < 0.f) fl = 0.f;
    if (!(fh <= 22050.f)) fh = 22050.f;
    if (!(fh >= fl)) fl = fh;
    for (float c : {fl, fh}) {
        const float w = float(double(c) * 3.141592653589793 / double(sr));
        if (!(w == 0.f || (w > 0.f && double(w) < M_PI / 2))) return false;
    }
    return f.finite && stable(f.c);
}

struct ShelfCase {
    float sr, gl, gm, gh, fl, fh;
};
void PrintTo(const ShelfCase& c, std::ostream* os) {
    *os << c.sr << " Hz, gains " << c.gl << " " << c.gm << " " << c.gh << " dB, corners " << c.fl << " " << c.fh;
}

bool stands(const ShelfCase& c) { return formula_stands(c.sr, c.gl, c.gm, c.gh, c.fl, c.fh); }

biquad_coefs designed(const ShelfCase& c) {
    float fl = c.fl, fh = c.fh;
    biquad_coefs q{};
    hlshelf2_design(c.sr, c.gl, c.gm, c.gh, fl, fh, q);
    return q;
}

// Ordinary settings and low corners, close pairs and steep shelves among
// them: the design is the formula's, coefficient by coefficient.
class HlShelf2Formula : public ::testing::TestWithParam<ShelfCase> {};

TEST_P(HlShelf2Formula, IsTheFormulaCoefficientByCoefficient) {
    const ShelfCase& c = GetParam();
    ASSERT_TRUE(stands(c));
    const biquad_coefs q = designed(c);
    const biquad_coefs want = formula(c.sr, c.gl, c.gm, c.gh, c.fl, c.fh);
    EXPECT_EQ(q.b0, want.b0);
    EXPECT_EQ(q.b1, want.b1);
    EXPECT_EQ(q.b2, want.b2);
    EXPECT_EQ(q.a1, want.a1);
    EXPECT_EQ(q.a2, want.a2);
    EXPECT_TRUE(stable(q));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, HlShelf2Formula,
    ::testing::Values(ShelfCase{44100.f, -0.6f, -0.9f, -1.8f, 250.f, 8000.f},
                      ShelfCase{48000.f, -3.f, -1.f, -9.f, 100.f, 3000.f},
                      ShelfCase{22050.f, -1.f, -2.f, -6.f, 50.f, 10000.f},
                      ShelfCase{44100.f, -1.f, -3.f, -3.f, 20.f, 60.f},        // T 1 s, factors 3/1/1, 50 ms
                      ShelfCase{44100.f, -0.6f, -0.9f, -1.8f, 10.f, 500.f},
                      ShelfCase{96000.f, -2.f, -6.f, -12.f, 40.f, 700.f},
                      ShelfCase{44100.f, -12.f, -3.f, -1.f, 30.f, 30.f},       // one corner for both shelves
                      ShelfCase{44100.f, -0.1f, -0.3f, -0.2f, 8.f, 16.f},
                      ShelfCase{96000.f, -0.5f, -0.25f, -1.f, 20.f, 47000.f},  // near half the rate
                      ShelfCase{44100.f, -3.f, -100.f, -3.f, 250.f, 8000.f},   // steep shelves
                      ShelfCase{32000.f, 0.f, 0.f, 0.f, 250.f, 8000.f},
                      ShelfCase{44100.f, -20.f, -3.f, -6.f, 0.f, 5000.f},       // a corner at 0 Hz
                      ShelfCase{44100.f, -2.f, -6.f, -12.f, 0.f, 8000.f},
                      ShelfCase{44100.f, -2.f, -6.f, -12.f, 0.f, 0.f},
                      ShelfCase{96000.f, -2.f, -6.f, -12.f, 0.f, 1.f}));

// A corner at 0 Hz leaves the low shelf out: the mid gain reaches down to
// 0 Hz (the high gain too when both corners are there), the high gain stays
// at the Nyquist frequency, and the gain at 0 Hz holds however long the
// filter runs (a pole at z = 1 would add up the numerator's residue: with
// the factor left in, a minute of this noise comes out 3.7 dB low).
// (The float coefficients of a corner at 1 Hz round its gains by some 0.002
// dB.)
TEST(HlShelf2, ACornerAtZeroHertzLeavesTheMidGainThere) {
    struct {
        float fh, at_zero;
    } cases[] = {{5000.f, -3.f}, {1.f, -3.f}, {0.f, -6.f}};
    for (auto c : cases) {
        float fl = -100.f, fh = c.fh;
        biquad_coefs q{};
        hlshelf2_design(44100.f, -20.f, -3.f, -6.f, fl, fh, q);
        EXPECT_EQ(fl, 0.f);
        EXPECT_NEAR(db(std::abs(response(q, 0.0))), c.at_zero, 1e-2) << c.fh;
        EXPECT_NEAR(db(std::abs(response(q, M_PI))), -6, 1e-2) << c.fh;
        if (c.fh > 1000.f) {
            EXPECT_NEAR(db(std::abs(response(q, 2 * M_PI * 5 / 44100))), -3, 1e-3);
        }
        EXPECT_TRUE(stable(q));
        // A minute of noise around 0.5: the mean passes at the gain at 0 Hz.
        std::mt19937 gen(3);
        std::uniform_real_distribution<float> u(0.f, 1.f);
        biquad_df1 st{};
        double in = 0, out = 0;
        for (int i = 0; i < 44100 * 60; ++i) {
            const float x = u(gen);
            const float y = biquad_step<denormal_guard::none>(q, st, x);
            if (i >= 44100 * 59) in += x, out += y;
        }
        EXPECT_NEAR(db(out / in), c.at_zero, 1e-2) << c.fh;
    }
}

// A low corner so close to 0 Hz that its shelf's pole and zero both round
// to z = 1 is the corner at 0 Hz, whatever the high corner.
TEST(HlShelf2, ACornerThatRoundsToZeroHertzIsTheCornerAtZero) {
    for (float fh0 : {5000.f, 22050.f}) {
        float fl = 0.f, fh = fh0;
        biquad_coefs at_zero{}, near_zero{};
        hlshelf2_design(44100.f, -20.f, -3.f, -6.f, fl, fh, at_zero);
        fl = 1e-5f;
        fh = fh0;
        hlshelf2_design(44100.f, -20.f, -3.f, -6.f, fl, fh, near_zero);
        EXPECT_EQ(0, std::memcmp(&at_zero, &near_zero, sizeof at_zero)) << fh0;
        EXPECT_NEAR(db(std::abs(response(near_zero, 0.0))), -3.0, 1e-2) << fh0;
    }
}

// What the formula cannot give (a corner at or above half the rate, shelves
// so steep that a pole rounds onto the circle, gains with no finite ratio)
// is designed with the faulting corners moved: the poles stay
// inside the circle and the gains at 0 Hz and at the Nyquist frequency stay.
class HlShelf2Mended : public ::testing::TestWithParam<ShelfCase> {};

TEST_P(HlShelf2Mended, KeepsTheEndGainsInsideTheCircle) {
    const ShelfCase& c = GetParam();
    ASSERT_FALSE(stands(c));
    const biquad_coefs q = designed(c);
    EXPECT_TRUE(stable(q));
    auto held = [](float g) { return std::isnan(g) ? -120.0 : std::max(-120.0, std::min(120.0, double(g))); };
    const bool beyond = held(c.gl) != c.gl || held(c.gm) != c.gm || held(c.gh) != c.gh;
    // (A shelf of some 118 dB between a held gain and the others rounds a
    // little more at its end.)
    const double tol = beyond ? 5e-2 : 1e-2;
    EXPECT_NEAR(db(std::abs(response(q, 0.0))), beyond ? held(c.gl) : c.gl, tol);
    EXPECT_NEAR(db(std::abs(response(q, M_PI))), beyond ? held(c.gh) : c.gh, tol);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, HlShelf2Mended,
    ::testing::Values(ShelfCase{44100.f, -2.f, -6.f, -12.f, 22050.f, 22050.f},
                      ShelfCase{22050.f, -2.f, -6.f, -12.f, 250.f, 22050.f},
                      ShelfCase{32000.f, -2.f, -6.f, -12.f, 250.f, 22050.f},
                      ShelfCase{22050.f, -2.f, -6.f, -12.f, 11025.f, 16000.f},
                      ShelfCase{8000.f, -2.f, -6.f, -12.f, 250.f, 6000.f},      // past half the rate
                      ShelfCase{44100.f, -3.f, -300.f, -3.f, 250.f, 8000.f},    // a pole onto the circle
                      ShelfCase{44100.f, -1.f, -1000.f, -3.f, 250.f, 8000.f},   // no finite ratio
                      ShelfCase{44100.f, NAN, -2.f, -3.f, 250.f, 8000.f},
                      ShelfCase{44100.f, -1.f, -2.f, -INFINITY, 250.f, 8000.f}));

// The largest gain over a grid fine near both ends, where the poles of low
// or high corners put their peaks.
double peak_by_scan(const biquad_coefs& c) {
    double most = 0;
    for (int i = 0; i <= 3000; ++i) {
        const double w = M_PI * std::pow(10.0, -12.0 + 12.0 * i / 3000);
        most = std::max({most, std::abs(response(c, w)), std::abs(response(c, M_PI - w))});
    }
    return std::max(most, std::abs(response(c, 0.0)));
}

// The design's gain in dB at `hz`, in double precision from the band gains
// and the clamped corners: each shelf k (1 + b z^-1) / (1 + a z^-1) from its
// ratio A and t = tan(pi f / sr) / sqrt(A), times 10^(gh/20), without any
// rounding to float.
double design_db(double sr, double gl, double gm, double gh, double fl, double fh, double hz) {
    if (fl < 0) fl = 0;
    if (!(fh <= 22050)) fh = 22050;
    if (!(fh >= fl)) fl = fh;
    const std::complex<double> z1 = std::polar(1.0, -2 * M_PI * hz / sr);
    auto shelf = [&](double A, double f) {
        const double t = std::tan(M_PI * f / sr) / std::sqrt(A);
        const double a = (t - 1) / (t + 1), b = (A * t - 1) / (A * t + 1), k = (A * t + 1) / (t + 1);
        return k * (1.0 + b * z1) / (1.0 + a * z1);
    };
    const std::complex<double> h =
        std::pow(10.0, gh / 20) * shelf(std::pow(10.0, (gm - gh) / 20), fh) * shelf(std::pow(10.0, (gl - gm) / 20), fl);
    return db(std::abs(h));
}

// A reverberator line's band gains from T, the factors and its delay D, as
// "freq" computes them: G = D x -0.06 / T dB per pass, divided by each
// band's factor.
struct LineGains {
    float gl, gm, gh;
};
LineGains line_gains(float T, float low, float mid, float high, float D) {
    const float G = float(double(D) * -0.06 / double(T));
    return {G / low, G / mid, G / high};
}

// Both corners a few Hz or less above 0 Hz: the formula's float section
// holds the gain near 0 Hz only to a few units in the last place of its
// coefficients.  Where it gains there although every band loses (a line
// would grow without end), or puts a pole onto the circle, the design moves
// both corners up together only as far as gives a stable section that
// nowhere comes out above the loudest of its three gains (so that a line
// loses at 0 Hz too, and does not add up an offset there); where it does
// not, the formula's section stands.  Above the moved corners a line loses
// per pass what the design gives: at 20 and 40 Hz within 20 % for the
// lines of 30 and 37 ms of T 2 s with the factors 1.5, 1 and 0.5 (shorter
// lines, which lose less, need the corners higher).  The high gain stays at
// half the rate.
struct NearZeroCase {
    float sr, fl, fh;
};
void PrintTo(const NearZeroCase& c, std::ostream* os) { *os << c.sr << " Hz, corners " << c.fl << " " << c.fh; }

class HlShelf2NearZero : public ::testing::TestWithParam<NearZeroCase> {};

TEST_P(HlShelf2NearZero, LinesLoseAsDesignedAboveTheCornersAndNeverGain) {
    const NearZeroCase& c = GetParam();
    for (float D : {30.f, 37.f, 6.25f, 5.f, 4.2f}) {
        SCOPED_TRACE(D);
        const LineGains g = line_gains(2.f, 1.5f, 1.f, 0.5f, D);
        float fl = c.fl, fh = c.fh;
        biquad_coefs q{};
        hlshelf2_design(c.sr, g.gl, g.gm, g.gh, fl, fh, q);
        EXPECT_TRUE(stable(q));
        const biquad_coefs want = formula(c.sr, g.gl, g.gm, g.gh, c.fl, c.fh);
        if (std::memcmp(&q, &want, sizeof q) == 0) {
            // The formula's, where it does not gain.  (Some of them hold
            // exactly 0 dB at 0 Hz, which the evaluation in double, a
            // quotient of tiny sums there, gives to some 1e-8.)
            EXPECT_LE(peak_by_scan(q), 1.0 + 1e-6);
        } else {
            // Moved only where the formula's section gains or does not stand.
            EXPECT_TRUE(!formula_stands(c.sr, g.gl, g.gm, g.gh, c.fl, c.fh) || peak_by_scan(want) > 1.0 - 1e-6);
            EXPECT_LE(peak_by_scan(q), std::pow(10.0, double(std::max({g.gl, g.gm, g.gh})) / 20));
        }
        EXPECT_NEAR(db(std::abs(response(q, M_PI))), g.gh, 1e-2);
        if (D < 30.f) continue;
        for (double hz : {20.0, 40.0}) {
            const double loss = -design_db(c.sr, g.gl, g.gm, g.gh, c.fl, c.fh, hz);
            EXPECT_NEAR(-db(std::abs(response(q, 2 * M_PI * hz / c.sr))), loss, 0.2 * loss) << hz << " Hz";
        }
    }
}

std::vector<NearZeroCase> near_zero_cases() {
    std::vector<NearZeroCase> v;
    for (float sr : {22050.f, 32000.f, 44100.f, 48000.f, 96000.f})
        for (auto f : {std::pair{0.001f, 0.002f}, {0.01f, 0.02f}, {0.1f, 0.2f}, {1.f, 2.f}, {2.f, 4.f}})
            v.push_back({sr, f.first, f.second});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Settings, HlShelf2NearZero, ::testing::ValuesIn(near_zero_cases()));

// A section the formula runs safely stands even where one shelf's own float
// pole rounds onto the circle: the eight lines of T 1 s, factors 1.32177,
// 0.454625 and 0.0214193 and corners at 0.00167342 Hz, whose high shelves
// step by 70 to 180 dB, are the formula's, which loses 75 dB or more per
// pass between 15 and 40 Hz, as the design does.
TEST(HlShelf2, AFormulaSectionThatStandsIsKeptWhateverItsShelvesRoundTo) {
    int on_the_circle = 0;
    for (float D : {40.f, 53.f, 56.f, 27.f, 41.f, 61.f, 69.f, 65.f}) {
        SCOPED_TRACE(D);
        const LineGains g = line_gains(1.f, 1.32177f, 0.454625f, 0.0214193f, D);
        const Formula f = formula_steps(44100.f, g.gl, g.gm, g.gh, 0.00167342f, 0.00167342f);
        on_the_circle += f.ah == -1.f || f.al == -1.f;
        float fl = 0.00167342f, fh = fl;
        biquad_coefs q{};
        hlshelf2_design(44100.f, g.gl, g.gm, g.gh, fl, fh, q);
        EXPECT_EQ(0, std::memcmp(&q, &f.c, sizeof q));
        for (double hz : {15.0, 25.0, 40.0}) {
            EXPECT_LT(db(std::abs(response(q, 2 * M_PI * hz / 44100))), -75.0) << hz;
            EXPECT_LT(design_db(44100, g.gl, g.gm, g.gh, fl, fh, hz), -75.0) << hz;
        }
    }
    EXPECT_GT(on_the_circle, 0);
}

// Over random settings, extremes included, the coefficients are finite and
// the poles inside the circle; the design is the formula's wherever the
// formula stands, and elsewhere, with gains at or below 0 dB, it never
// amplifies: a line never gains energy from a mended filter.
TEST(HlShelf2, AlwaysFiniteStableAndTheFormulaWhereItStands) {
    std::mt19937 gen(2024);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float odd_gains[] = {0.f, -0.f, -1e-30f, -1e-3f, -149.f, -151.f, -1e4f, -1e30f, -inf, nan};
    const float odd_freqs[] = {0.f, -1.f, 1e-3f, 1.f, 11025.f, 16000.f, 22050.f, 1e9f, inf, -inf, nan};
    const float rates[] = {8000.f, 22050.f, 32000.f, 44100.f, 48000.f, 96000.f};
    std::uniform_real_distribution<float> gain(-200.f, 0.f), freq(-100.f, 30000.f);
    std::uniform_int_distribution<int> coin(0, 3), og(0, std::size(odd_gains) - 1),
        of(0, std::size(odd_freqs) - 1), orate(0, std::size(rates) - 1);
    auto pick_gain = [&] { return coin(gen) == 0 ? odd_gains[og(gen)] : gain(gen); };
    auto pick_freq = [&] { return coin(gen) == 0 ? odd_freqs[of(gen)] : freq(gen); };
    for (int trial = 0; trial < 20000; ++trial) {
        const float sr = rates[orate(gen)];
        const float gl = pick_gain(), gm = pick_gain(), gh = pick_gain();
        const float fl0 = pick_freq(), fh0 = pick_freq();
        float fl = fl0, fh = fh0;
        biquad_coefs q{};
        hlshelf2_design(sr, gl, gm, gh, fl, fh, q);
        const float v[] = {q.b0, q.b1, q.b2, q.a1, q.a2};
        for (float x : v) ASSERT_TRUE(std::isfinite(x)) << trial;
        ASSERT_TRUE(stable(q)) << trial << ": " << gl << " " << gm << " " << gh << " " << fl << " " << fh;
        if (formula_stands(sr, gl, gm, gh, fl0, fh0)) {
            const biquad_coefs want = formula(sr, gl, gm, gh, fl0, fh0);
            if (std::memcmp(&q, &want, sizeof q) == 0) continue;
            // Left only where the formula's float section reaches 0 dB
            // although every band loses: a line would gain on every pass.
            ASSERT_TRUE(gl <= 0.f && gm <= 0.f && gh <= 0.f) << trial;
            ASSERT_GT(peak_by_scan(want), 1.0 - 1e-6) << trial << ": " << sr << " " << gl << " " << gm << " " << gh
                                                       << " " << fl0 << " " << fh0;
        }
        // Never above the largest of the three gains, up to the rounding the
        // design allows for (about 0.01 dB).  (Gains below -120 dB, NaN
        // included, may be designed at -120 dB.)
        auto held = [](float g) { return g >= -120.f ? double(g) : -120.0; };
        const double top = std::pow(10.0, std::max({held(gl), held(gm), held(gh)}) / 20);
        double most = 0;
        for (int i = 0; i <= 256; ++i) most = std::max(most, std::abs(response(q, M_PI * i / 256)));
        ASSERT_LE(most, top * 1.0015) << trial << ": " << sr << " " << gl << " " << gm << " " << gh << " " << fl << " " << fh;
    }
    // Positive gains stay finite and stable too.
    for (int trial = 0; trial < 2000; ++trial) {
        float fl = pick_freq(), fh = pick_freq();
        biquad_coefs q{};
        hlshelf2_design(rates[orate(gen)], -pick_gain(), -pick_gain(), -pick_gain(), fl, fh, q);
        const float v[] = {q.b0, q.b1, q.b2, q.a1, q.a2};
        for (float x : v) ASSERT_TRUE(std::isfinite(x)) << trial;
        ASSERT_TRUE(stable(q)) << trial;
    }
}

// ---------------------------------------------------------------------------
// Filter step

TEST(BiquadDf1, AntiDenormalVariants) {
    const biquad_coefs pass{1.f, 0.f, 0.f, 0.f, 0.f};
    const biquad_monic_coefs monic_pass{0.f, 0.f, 0.f, 0.f};
    biquad_df1 s0{}, s1{}, s2{}, s3{}, s4{};
    for (float x : {0.f, 0.5f, -0.25f, 0.f}) {
        EXPECT_EQ(biquad_step<denormal_guard::none>(pass, s0, x), x);
        EXPECT_EQ(biquad_step<denormal_guard::once>(pass, s1, x), float(double(x) + 1e-37));
        EXPECT_EQ(biquad_step<denormal_guard::twice>(pass, s2, x),
                  float(double(float(double(x) + 1e-37)) + 1e-37));
        EXPECT_EQ(biquad_step<denormal_guard::first>(pass, s3, x), float(double(x) + 1e-37));
        EXPECT_EQ(biquad_step<denormal_guard::first>(monic_pass, s4, x), float(double(x) + 1e-37));
        EXPECT_EQ(s3.x1, x);   // the input is stored without the constant
        EXPECT_EQ(s4.y1, s3.y1);
    }
    // Silent input settles at 1e-37 / (1 + a1 + a2) instead of decaying.
    const biquad_coefs lp{0.2f, 0.f, 0.f, -0.5f, 0.1f};
    biquad_df1 s{};
    float y = biquad_step<denormal_guard::once>(lp, s, 1.f);
    for (int i = 0; i < 5000; ++i) y = biquad_step<denormal_guard::once>(lp, s, 0.f);
    EXPECT_NEAR(y, 1e-37 / (1 - 0.5 + 0.1), 1e-42);
    biquad_clear(s);
    EXPECT_EQ(s.x1 + s.x2 + s.y1 + s.y2, 0.f);
}

TEST(BiquadDf1, MatchesTheDifferenceEquation) {
    const biquad_coefs c{0.3f, -0.2f, 0.1f, -0.9f, 0.2f};
    biquad_df1 s{};
    const std::vector<float> in = noise(200, 3);
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (float x : in) {
        const float want = ((((c.b0 * x + c.b1 * x1) + c.b2 * x2) - c.a1 * y1) - c.a2 * y2);
        ASSERT_EQ(biquad_step<denormal_guard::none>(c, s, x), want);
        x2 = x1, x1 = x, y2 = y1, y1 = want;
    }
}

// The carry test of a vector's samples: its top bit is set exactly for an
// infinity or a NaN (std::isfinite's definition), whatever the sign, payload
// or class of the float, and OR-ing it over finite values never sets it.
TEST(BiquadDf1, NotFiniteCarryOverEveryClassOfFloat) {
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {0.f, -0.f, std::numeric_limits<float>::denorm_min(), -FLT_MIN, 1.f, -1.5f, 1e38f,
                            FLT_MAX, -FLT_MAX, inf, -inf, std::numeric_limits<float>::quiet_NaN(),
                            -std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::signaling_NaN()};
    uint32_t finite_or = 0;
    for (float v : values) {
        const uint32_t c = not_finite_carry(v);
        EXPECT_EQ((c & 0x80000000u) != 0, !std::isfinite(v)) << v;
        if (std::isfinite(v)) finite_or |= c;
    }
    EXPECT_EQ(finite_or & 0x80000000u, 0u);
    std::mt19937 gen(11);
    for (int k = 0; k < 100000; ++k) {
        const uint32_t u = gen();
        float v;
        std::memcpy(&v, &u, sizeof v);
        ASSERT_EQ((not_finite_carry(v) & 0x80000000u) != 0, !std::isfinite(v)) << std::hex << u;
    }
}

// A value formed in single precision takes the same value formed in double
// only where it is not finite and the double one is: saturated beyond the
// float range, as it is inside it.
TEST(BiquadDf1, SaturatedOverflowOf) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const double dinf = std::numeric_limits<double>::infinity();
    struct {
        float v;
        double exact;
        float want;
    } cases[] = {
        {2.5f, 2.5000001, 2.5f},                             // finite: as it is
        {inf, 4.0 * FLT_MAX, FLT_MAX},                       // an overflow
        {-inf, -1e39, -FLT_MAX},
        {inf, 3e38, 3e38f},                                  // over on the way, inside at the end
        {nan, 0.0, 0.f},                                     // opposite overflows that cancel
        {inf, dinf, inf},                                    // an operand was infinite
        {-inf, -dinf, -inf},
    };
    for (const auto& c : cases) EXPECT_EQ(saturated_overflow_of(c.v, c.exact), c.want) << c.v << " " << c.exact;
    EXPECT_TRUE(std::isnan(saturated_overflow_of(nan, std::nan(""))));   // a NaN operand
}

// ---------------------------------------------------------------------------
// Line gain buffer

TEST(LineGain, ThirtyMillisecondGlideAt44100) {
    std::vector<float> buf(64);
    line_gain g{};
    g.buffer = buf.data();
    line_gain_start(g, 1.f, 44100);
    EXPECT_EQ(g.ramp.remaining, 1324);
    EXPECT_EQ(g.ramp.increment[0], 1.f / 1324.f);
    float last = 0;
    for (int v = 0; v < 20; ++v) {
        line_gain_fill(g, 64);
        for (float x : buf) {
            ASSERT_GT(x, last);
            last = x;
        }
    }
    EXPECT_EQ(g.ramp.remaining, 44);
    line_gain_fill(g, 64);
    EXPECT_NEAR(buf[43], 1.f, 1e-4);   // the accumulated value
    EXPECT_GT(buf[43], buf[42]);
    for (int i = 44; i < 64; ++i) EXPECT_EQ(buf[i], 1.f);
    EXPECT_EQ(g.ramp.remaining, 0);
    EXPECT_EQ(g.ramp.current[0], 1.f);
}

TEST(LineGain, SnapPutsTheTargetInTheWholeBuffer) {
    std::vector<float> buf(16, -1.f);
    line_gain g{};
    g.buffer = buf.data();
    line_gain_start(g, 0.5f, 44100);
    line_gain_fill(g, 16);
    line_gain_start(g, 0.25f, 44100);   // a new glide starts from where it stands
    EXPECT_EQ(g.ramp.increment[0], (0.25f - g.ramp.current[0]) / 1324.f);
    line_gain_snap(g, 16);
    EXPECT_EQ(g.ramp.remaining, 0);
    EXPECT_EQ(g.ramp.current[0], 0.25f);
    for (float x : buf) EXPECT_EQ(x, 0.25f);
    line_gain_fill(g, 16);
    for (float x : buf) EXPECT_EQ(x, 0.25f);
}

// ---------------------------------------------------------------------------
// Feedback matrices

// The matrix a routine applies, column by column from unit inputs.
template <int N, class F>
std::vector<std::vector<double>> matrix_of(F apply) {
    std::vector<std::vector<double>> m(N, std::vector<double>(N));
    for (int c = 0; c < N; ++c) {
        float in[N] = {}, out[N];
        in[c] = 1.f;
        apply(in, out);
        for (int r = 0; r < N; ++r) m[r][c] = out[r];
    }
    return m;
}

template <int N>
void expect_orthogonal(const std::vector<std::vector<double>>& m, double tol) {
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) {
            double dot = 0;
            for (int k = 0; k < N; ++k) dot += m[i][k] * m[j][k];
            EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, tol) << i << " " << j;
        }
}

TEST(FdnMatrix, HadamardRowsAndLineOrder) {
    float p[8], R[8];
    for (int j = 0; j < 8; ++j) {
        for (int k = 0; k < 8; ++k) p[k] = k == j ? 1.f : 0.f;
        hadamard8(p, R);
        for (int r = 0; r < 8; ++r) EXPECT_EQ(R[r], __builtin_popcount(r & j) % 2 ? -1.f : 1.f);
    }
    // Line 7 (from 1) is the plain sum; line 1 takes row 7.
    const auto m = matrix_of<8>([](const float* in, float* out) {
        float s[8];
        for (int k = 0; k < 8; ++k) s[k] = hadamard8_scale(in[k]);
        hadamard8_lines(s, out);
    });
    const float q = float(0.353553);
    const int line1[8] = {1, -1, -1, 1, -1, 1, 1, -1};
    for (int j = 0; j < 8; ++j) {
        EXPECT_EQ(m[6][j], q);
        EXPECT_EQ(m[0][j], line1[j] * q);
    }
    // Orthogonal up to the literal: 0.353553^2 x 8 = 1 - 2.2e-6.
    expect_orthogonal<8>(m, 3e-6);
}

TEST(FdnMatrix, Householder6) {
    const auto m = matrix_of<6>([](const float* in, float* out) { householder6_lines(in, out); });
    expect_orthogonal<6>(m, 2e-6);
    // Line 1 alone: s = -0.333333, line 2 gets 0.666667, the others -0.333333.
    EXPECT_EQ(m[1][0], 1.f + float(-0.333333));
    for (int r : {0, 2, 3, 4, 5}) EXPECT_EQ(m[r][0], float(-0.333333));
    // Six equal inputs of 1: every line -0.999998, not -1.
    const float ones[6] = {1, 1, 1, 1, 1, 1};
    float out[6];
    householder6_lines(ones, out);
    for (float x : out) EXPECT_EQ(x, 1.f + float(6.0 * -0.333333));
    EXPECT_NEAR(out[0], -0.999998, 1e-7);
}

TEST(FdnMatrix, Householder4) {
    const auto m = matrix_of<4>([](const float* in, float* out) { householder4_lines(in, out); });
    expect_orthogonal<4>(m, 0.0);
    // Input 1 alone: -0.5 into lines 1, 2 and 4, +0.5 into line 3.
    EXPECT_EQ(m[0][0], -0.5);
    EXPECT_EQ(m[1][0], -0.5);
    EXPECT_EQ(m[2][0], 0.5);
    EXPECT_EQ(m[3][0], -0.5);
    // Inputs 2, 3, 4 alone come out positive on lines 4, 2, 1.
    EXPECT_EQ(m[3][1], 0.5);
    EXPECT_EQ(m[1][2], 0.5);
    EXPECT_EQ(m[0][3], 0.5);
    const float same[4] = {0.3f, 0.3f, 0.3f, 0.3f};
    float out[4];
    householder4_lines(same, out);
    for (float x : out) EXPECT_EQ(x, -0.3f);
}

}  // namespace
