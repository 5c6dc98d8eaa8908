// The FFT module of the convolver, called directly: the tables, the real
// transforms against the discrete Fourier transform, the round trip, the
// odd-bin method, and the budgeted transforms against the one-shot ones.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "fastfir_fft.h"

namespace {

std::vector<float> noise(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    std::vector<float> v(static_cast<size_t>(n));
    for (float& x : v) x = u(rng);
    return v;
}

// The packed real spectrum of x by the definition, in double precision.
std::vector<std::complex<double>> dft(const std::vector<float>& x) {
    const size_t n = x.size();
    std::vector<std::complex<double>> X(n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k) {
        std::complex<double> s = 0;
        for (size_t m = 0; m < n; ++m) s += double(x[m]) * std::polar(1.0, -2 * M_PI * double(k * m % n) / double(n));
        X[k] = s;
    }
    return X;
}

// Largest distance between a packed spectrum and the definition's.
double spectrum_error(const std::vector<float>& packed, const std::vector<std::complex<double>>& X) {
    const size_t n = packed.size();
    double e = std::max(std::abs(packed[0] - X[0].real()), std::abs(packed[1] - X[n / 2].real()));
    for (size_t k = 1; k < n / 2; ++k)
        e = std::max(e, std::abs(std::complex<double>(packed[2 * k], packed[2 * k + 1]) - X[k]));
    return e;
}

std::vector<float> rfft(std::vector<float> x) {
    EXPECT_EQ(fastfir_fft_declaresize(int(x.size())), 1);
    fastfir_rfft_inplc_notask(x.data(), int(x.size()), nullptr);
    return x;
}

// A task with a counter of its own, for the budgeted transforms.
struct Budget {
    fastfir_data counter{};
    fft_task task{};
    Budget() {
        task.owner = &counter;
        task.state = 5;
    }
    void allow(int64_t units) { counter.work_limit = counter.work_used + units; }
};

TEST(FftTables, DeclaringBuildsEachPowerOfTwoOnce) {
    ASSERT_EQ(fastfir_fft_declaresize(1024), 1);
    const fft_lookup first = the_fft_lookups[10];
    ASSERT_NE(first.cos_table, nullptr);
    EXPECT_EQ(fastfir_fft_declaresize(1024), 1);
    EXPECT_EQ(the_fft_lookups[10].cos_table, first.cos_table);
    EXPECT_EQ(the_fft_lookups[10].bitrev_table, first.bitrev_table);
    for (int bad : {24, 0, -8, 1 << 20}) EXPECT_EQ(fastfir_fft_declaresize(bad), 0) << bad;
    EXPECT_EQ(the_fft_lookups[4].cos_table, nullptr);   // 24 built nothing

    ASSERT_EQ(fastfir_fft_declaresize(16), 1);
    const std::vector<int> rev(the_fft_lookups[4].bitrev_table, the_fft_lookups[4].bitrev_table + 16);
    EXPECT_EQ(rev, (std::vector<int>{0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15}));
    for (int k = 0; k < 16; ++k) {
        EXPECT_NEAR(the_fft_lookups[4].cos_table[k], std::cos(2 * M_PI * k / 16), 1e-6) << k;
        EXPECT_NEAR(the_fft_lookups[4].sin_table[k], std::sin(2 * M_PI * k / 16), 1e-6) << k;
    }
}

// An angle that two sizes share has the same table values in both, to the
// bit (the angle is formed from powers of two): the stage twiddles copied
// from one size serve every size.
TEST(FftTables, SharedAnglesHoldTheSameValuesAtEverySize) {
    const int big = 1 << 19;
    ASSERT_EQ(fastfir_fft_declaresize(big), 1);
    const fft_lookup& b = the_fft_lookups[19];
    for (int n : {4, 16, 1024, 65536, 1 << 18}) {
        ASSERT_EQ(fastfir_fft_declaresize(n), 1);
        const fft_lookup& e = the_fft_lookups[ilog2(n)];
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(std::memcmp(&e.cos_table[i], &b.cos_table[i * (big / n)], sizeof(float)), 0) << n << " " << i;
            ASSERT_EQ(std::memcmp(&e.sin_table[i], &b.sin_table[i * (big / n)], sizeof(float)), 0) << n << " " << i;
        }
    }
}

TEST(FftTables, IntegerUtilities) {
    for (int n : {8, 17, 24, 1 << 21, 0, -16}) EXPECT_EQ(fastfir_is_fft_size(n), 0) << n;
    for (int n : {16, 4096, 1 << 20}) EXPECT_EQ(fastfir_is_fft_size(n), 1) << n;
    EXPECT_EQ(ilog2(0), -1);
    EXPECT_EQ(ilog2(1), 0);
    EXPECT_EQ(ilog2(1023), 9);
    EXPECT_EQ(ilog2(1024), 10);
    EXPECT_EQ(fastfir_is_power_of_2(0), 0);
    EXPECT_EQ(fastfir_is_power_of_2(-4), 0);
    EXPECT_EQ(fastfir_is_power_of_2(64), 1);
}

class RealFft : public ::testing::TestWithParam<int> {};

TEST_P(RealFft, ClosedFormsAndTheDefinition) {
    const int n = GetParam();
    const float tol = 1e-5f * float(n);
    // n ones: all in bin 0's real part.
    std::vector<float> X = rfft(std::vector<float>(size_t(n), 1.f));
    EXPECT_NEAR(X[0], float(n), tol);
    for (int i = 1; i < n; ++i) ASSERT_NEAR(X[size_t(i)], 0.f, tol) << i;
    // 1, -1, 1, ...: all at the Nyquist frequency, bin 0's imaginary part.
    std::vector<float> alt(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) alt[size_t(i)] = i % 2 ? -1.f : 1.f;
    X = rfft(alt);
    EXPECT_NEAR(X[0], 0.f, tol);
    EXPECT_NEAR(X[1], float(n), tol);
    for (int i = 2; i < n; ++i) ASSERT_NEAR(X[size_t(i)], 0.f, tol) << i;
    // A unit impulse: (1, 1) in bin 0, (1, 0) in every other bin.
    std::vector<float> imp(static_cast<size_t>(n), 0.f);
    imp[0] = 1.f;
    X = rfft(imp);
    for (int k = 0; k < n / 2; ++k) {
        ASSERT_NEAR(X[size_t(2 * k)], 1.f, 1e-6f) << k;
        ASSERT_NEAR(X[size_t(2 * k + 1)], k == 0 ? 1.f : 0.f, 1e-6f) << k;
    }
    const std::vector<float> x = noise(n, unsigned(n));
    EXPECT_LT(spectrum_error(rfft(x), dft(x)), 2e-6 * n);
}

TEST_P(RealFft, InverseOfTheForwardIsNTimesTheSignal) {
    const int n = GetParam();
    const std::vector<float> x = noise(n, 7u + unsigned(n));
    const std::vector<float> X = rfft(x);
    std::vector<float> back(static_cast<size_t>(n));
    Budget b;
    b.allow(int64_t(1) << 40);
    ASSERT_EQ(fastfir_rifft(X.data(), back.data(), n, &b.task), 1);
    for (int i = 0; i < n; ++i) ASSERT_NEAR(back[size_t(i)] / float(n), x[size_t(i)], 2e-6f * std::log2(float(n))) << i;
}

// The odd-bin method takes windows of 8 samples or more.
class OddBin : public ::testing::TestWithParam<int> {};

TEST_P(OddBin, GivesTheWholeWindowsSpectrum) {
    const int n = GetParam();
    const std::vector<float> x = noise(n, 11u + unsigned(n));
    const std::vector<float> first = rfft(std::vector<float>(x.begin(), x.begin() + n / 2));
    const std::vector<float> second = rfft(std::vector<float>(x.begin() + n / 2, x.end()));
    const std::vector<float> whole = rfft(x);
    for (bool swapped : {false, true}) {
        std::vector<float> out(static_cast<size_t>(n)), work(static_cast<size_t>(n / 2));
        Budget b;
        b.allow(int64_t(1) << 40);
        ASSERT_EQ(fastfir_rffto(x.data(), out.data(), work.data(), swapped ? second.data() : first.data(),
                                swapped ? first.data() : second.data(), n, &b.task),
                  1);
        for (int i = 0; i < n; ++i) ASSERT_NEAR(out[size_t(i)], whole[size_t(i)], 2e-6f * float(n)) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RealFft, ::testing::Values(4, 8, 16, 64, 512, 4096));
INSTANTIATE_TEST_SUITE_P(Sizes, OddBin, ::testing::Values(8, 16, 64, 512, 4096));

// The budgeted transforms: their costs, their edges, and slices that add up
// to the one-shot result bit for bit.
TEST(BudgetedFft, WholeTransformsCostTheirSteps) {
    ASSERT_EQ(fastfir_fft_declaresize(16), 1);
    const std::vector<float> x = noise(16, 5);
    std::vector<float> out(16), work(8), back(16);
    const std::vector<float> h1 = rfft(std::vector<float>(x.begin(), x.begin() + 8));
    const std::vector<float> h2 = rfft(std::vector<float>(x.begin() + 8, x.end()));
    struct Case {
        const char* name;
        int64_t cost;
        std::function<int(fft_task*)> run;
    };
    const std::vector<Case> cases = {
        // Copy 8 x 40, butterflies 3 x 4 x 40, post-shuffle 4 x 60.
        {"rfft", 1040, [&](fft_task* t) { return fastfir_rfft(x.data(), out.data(), 16, t); }},
        // Pre-shuffle 4 x 440, butterflies 2 x 2 x 40, post-shuffle 2 x 260.
        {"rffto", 2440,
         [&](fft_task* t) { return fastfir_rffto(x.data(), out.data(), work.data(), h1.data(), h2.data(), 16, t); }},
        // Pre-shuffle 4 x 580, butterflies 3 x 4 x 40.
        {"rifft", 2800, [&](fft_task* t) { return fastfir_rifft(x.data(), back.data(), 16, t); }},
    };
    for (const Case& c : cases) {
        Budget b;
        b.allow(100000);
        EXPECT_EQ(c.run(&b.task), 1) << c.name;
        EXPECT_EQ(b.counter.work_used, c.cost) << c.name;
    }
}

// The transforms taken step by step in the order they are written down,
// from the tables of size n: the numbers the module's own order of work
// (blocks, columns, tiles, four steps at a time) must give bit for bit.
struct InOrder {
    const fft_lookup& e;
    int n;
    explicit InOrder(int n_) : e(the_fft_lookups[ilog2(n_)]), n(n_) {}

    // Complex FFT of m points, in place, on data in bit-reversed order.
    void cfft(float* d, int m, int stride, bool inverse) const {
        for (int span = 1; span < m; span *= 2)
            for (int j = 0; j < span; ++j) {
                const int t = j * (m / (2 * span)) * stride;
                const float c = e.cos_table[t], w = e.sin_table[t];
                for (int i = j; i < m; i += 2 * span) {
                    float* a = d + 2 * i;
                    float* b = d + 2 * (i + span);
                    const float br = b[0], bi = b[1];
                    const float pr = inverse ? c * br - w * bi : c * br + w * bi;
                    const float pi = inverse ? c * bi + w * br : c * bi - w * br;
                    const float ar = a[0], ai = a[1];
                    a[0] = ar + pr;
                    a[1] = ai + pi;
                    b[0] = ar - pr;
                    b[1] = ai - pi;
                }
            }
    }
    // Splits z and y into the bins of a pair (the post-shuffles).
    static void split(const float* z, const float* y, float c, float w, float* first, float* second) {
        const float A = (z[1] + y[1]) * 0.5f, B = (z[1] - y[1]) * 0.5f;
        const float K = (y[0] - z[0]) * 0.5f, D = (z[0] + y[0]) * 0.5f;
        const float P = K * c - A * w, Q = K * w + A * c;
        first[0] = D + Q;
        first[1] = B + P;
        second[0] = D - Q;
        second[1] = P - B;
    }
    std::vector<float> rfft(const std::vector<float>& x) const {
        const int h = n / 2, q = h / 2;
        std::vector<float> z(static_cast<size_t>(n));
        for (int i = 0; i < h; ++i) {
            const int r = e.bitrev_table[2 * i];
            z[size_t(2 * r)] = x[size_t(2 * i)];
            z[size_t(2 * r + 1)] = x[size_t(2 * i + 1)];
        }
        cfft(z.data(), h, 2, false);
        const float r = z[0], i = z[1];
        z[0] = r + i;
        z[1] = r - i;
        for (int k = 1; k < q; ++k) {
            const float a[2] = {z[size_t(2 * k)], z[size_t(2 * k + 1)]};
            const float b[2] = {z[size_t(2 * (h - k))], z[size_t(2 * (h - k) + 1)]};
            split(a, b, e.cos_table[k], e.sin_table[k], &z[size_t(2 * k)], &z[size_t(2 * (h - k))]);
        }
        z[size_t(2 * q + 1)] = -z[size_t(2 * q + 1)];
        return z;
    }
    std::vector<float> rifft(const std::vector<float>& X) const {
        const int h = n / 2, q = h / 2;
        std::vector<float> o(static_cast<size_t>(n));
        auto at = [&](int k) { return &o[size_t(2 * e.bitrev_table[2 * k])]; };
        at(0)[0] = X[0] + X[1];
        at(0)[1] = X[0] - X[1];
        for (int k = 1; k < q; ++k) {
            const float* z = &X[size_t(2 * k)];
            const float* y = &X[size_t(2 * (h - k))];
            const float c = e.cos_table[k], w = e.sin_table[k];
            const float E = z[0] + y[0], F = z[1] - y[1], G = z[0] - y[0], H = z[1] + y[1];
            const float T1 = G * w + H * c, T2 = G * c - H * w;
            at(k)[0] = E - T1;
            at(k)[1] = F + T2;
            at(h - k)[0] = E + T1;
            at(h - k)[1] = T2 - F;
        }
        at(q)[0] = 2.f * X[size_t(2 * q)];
        at(q)[1] = -2.f * X[size_t(2 * q + 1)];
        cfft(o.data(), h, 2, true);
        return o;
    }
    std::vector<float> rffto(const std::vector<float>& x, const std::vector<float>& s1,
                             const std::vector<float>& s2) const {
        const int q = n / 4;
        std::vector<float> w(static_cast<size_t>(n / 2)), out(static_cast<size_t>(n));
        for (int l = 0; l < q; ++l) {
            const float dr = x[size_t(2 * l)] - x[size_t(n / 2 + 2 * l)];
            const float di = x[size_t(2 * l + 1)] - x[size_t(n / 2 + 2 * l + 1)];
            const float c = e.cos_table[2 * l], s = e.sin_table[2 * l];
            float* o = &w[size_t(2 * e.bitrev_table[4 * l])];
            o[0] = dr * c + di * s;
            o[1] = di * c - dr * s;
        }
        cfft(w.data(), q, 4, false);
        for (int j = 0; j < q / 2; ++j) {
            const int m = q - 1 - j;
            split(&w[size_t(2 * j)], &w[size_t(2 * m)], e.cos_table[2 * j + 1], e.sin_table[2 * j + 1],
                  &out[size_t(2 * (2 * j + 1))], &out[size_t(2 * (2 * m + 1))]);
            for (int b : {j, m}) {
                out[size_t(4 * b)] = s1[size_t(2 * b)] + s2[size_t(2 * b)];
                out[size_t(4 * b + 1)] = s1[size_t(2 * b + 1)] + s2[size_t(2 * b + 1)];
            }
        }
        return out;
    }
};

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(float) * a.size()) == 0;
}

// Runs a budgeted transform to the end, granting `slice` units a call (the
// task's state left at 2 between calls, as the perform routine leaves it),
// with or without a room that keeps a group of columns between calls.
std::vector<float> sliced(int64_t slice, int n, bool room, const std::function<int(fft_task*, float*)>& run) {
    Budget b;
    std::vector<float> kept(room ? FFT_GATHER_FLOATS : 0);
    b.task.gathered = room ? kept.data() : nullptr;
    std::vector<float> out(static_cast<size_t>(n), -7.f);
    int done = 0;
    while (!done) {
        b.allow(slice);
        done = run(&b.task, out.data());
        b.task.state = 2;
    }
    return out;
}

class InOrderBits : public ::testing::TestWithParam<int> {};

// Whole and cut into slices of several sizes, the transforms give the numbers
// of their steps taken in the written order.
TEST_P(InOrderBits, WholeOrSlicedTheTransformsGiveTheWrittenOrdersBits) {
    const int n = GetParam();
    ASSERT_EQ(fastfir_fft_declaresize(n), 1);
    ASSERT_EQ(fastfir_fft_declaresize(n / 2), 1);
    const InOrder ref(n);
    const std::vector<float> x = noise(n, 9u + unsigned(n));
    const std::vector<float> X = ref.rfft(x);
    const std::vector<float> s1 = InOrder(n / 2).rfft(std::vector<float>(x.begin(), x.begin() + n / 2));
    const std::vector<float> s2 = InOrder(n / 2).rfft(std::vector<float>(x.begin() + n / 2, x.end()));
    std::vector<float> work(static_cast<size_t>(n / 2));
    const int64_t cost = int64_t(n) * 1000;   // more than any of them costs
    const std::vector<float> inverse = ref.rifft(X), odd = ref.rffto(x, s1, s2);
    for (int64_t slice : {cost, cost / 7 + 1, int64_t(7777), int64_t(333)})
        for (bool room : {false, true}) {
            if (cost / slice > 100000) continue;
            SCOPED_TRACE("slice " + std::to_string(slice) + (room ? " with a room" : ""));
            EXPECT_TRUE(same_bits(sliced(slice, n, room, [&](fft_task* t, float* out) {
                                      return fastfir_rfft(x.data(), out, n, t);
                                  }),
                                  X));
            EXPECT_TRUE(same_bits(sliced(slice, n, room, [&](fft_task* t, float* out) {
                                      return fastfir_rifft(X.data(), out, n, t);
                                  }),
                                  inverse));
            EXPECT_TRUE(same_bits(sliced(slice, n, room, [&](fft_task* t, float* out) {
                                      return fastfir_rffto(x.data(), out, work.data(), s1.data(), s2.data(), n, t);
                                  }),
                                  odd));
        }
    // The one-shot transform of the set-up.
    std::vector<float> inplace = x;
    fastfir_rfft_inplc_notask(inplace.data(), n, nullptr);
    EXPECT_TRUE(same_bits(inplace, X));
}

// From a single block of the first stages to blocks and columns, tiles with
// their buffers and without, up to the largest table.
INSTANTIATE_TEST_SUITE_P(Sizes, InOrderBits, ::testing::Values(16, 64, 1024, 4096, 1 << 14, 1 << 16, 1 << 19));

TEST(BudgetedFft, SlicedOddBinTransformMatchesAndWritesItsOutputLast) {
    const int n = 64;
    ASSERT_EQ(fastfir_fft_declaresize(n), 1);
    const std::vector<float> x = noise(n, 21);
    const std::vector<float> h1 = rfft(std::vector<float>(x.begin(), x.begin() + n / 2));
    const std::vector<float> h2 = rfft(std::vector<float>(x.begin() + n / 2, x.end()));
    std::vector<float> whole(static_cast<size_t>(n)), work(static_cast<size_t>(n / 2));
    Budget all;
    all.allow(int64_t(1) << 40);
    ASSERT_EQ(fastfir_rffto(x.data(), whole.data(), work.data(), h1.data(), h2.data(), n, &all.task), 1);

    Budget b;
    std::vector<float> out(size_t(n), -7.f);
    int done = 0;
    while (!done) {
        b.allow(60);
        done = fastfir_rffto(x.data(), out.data(), work.data(), h1.data(), h2.data(), n, &b.task);
        b.task.state = 2;
        if (!done && b.task.fft_step < 2) {
            for (float v : out) ASSERT_EQ(v, -7.f);   // nothing written before the last pass
        }
    }
    EXPECT_EQ(out, whole);
}

TEST(BudgetedFft, AllowanceEdges) {
    ASSERT_EQ(fastfir_fft_declaresize(16), 1);
    const std::vector<float> x = noise(16, 2);
    std::vector<float> out(16);
    // No allowance: the copy and the butterflies wait.
    Budget b;
    b.counter.work_used = 500;
    b.counter.work_limit = 400;
    EXPECT_EQ(fastfir_rfft(x.data(), out.data(), 16, &b.task), 0);
    EXPECT_EQ(b.counter.work_used, 500);
    b.task.state = 2;
    b.task.fft_step = 1;
    b.task.span = 1;
    b.task.group = 0;
    b.task.pos = 0;
    EXPECT_EQ(fastfir_rfft(x.data(), out.data(), 16, &b.task), 0);
    EXPECT_EQ(b.counter.work_used, 500);
    // ... but the post-shuffle's bin 0 is always done on entry.
    b.task.fft_step = 2;
    EXPECT_EQ(fastfir_rfft(x.data(), out.data(), 16, &b.task), 0);
    EXPECT_EQ(b.counter.work_used, 560);
    EXPECT_EQ(b.task.pos, 1);

    // One unit left buys one whole element of the copy.
    Budget one;
    one.allow(1);
    EXPECT_EQ(fastfir_rfft(x.data(), out.data(), 16, &one.task), 0);
    EXPECT_EQ(one.counter.work_used - one.counter.work_limit, 39);
    EXPECT_EQ(one.task.pos, 1);
}

TEST(BudgetedFft, StateFiveStartsTheTransformOver) {
    ASSERT_EQ(fastfir_fft_declaresize(64), 1);
    const std::vector<float> a = noise(64, 31), c = noise(64, 32);
    std::vector<float> out(64);
    Budget b;
    b.allow(2000);
    ASSERT_EQ(fastfir_rfft(a.data(), out.data(), 64, &b.task), 0);   // partway through a's transform
    ASSERT_GT(b.task.fft_step, 0);
    b.task.state = 5;
    b.allow(int64_t(1) << 40);
    ASSERT_EQ(fastfir_rfft(c.data(), out.data(), 64, &b.task), 1);
    EXPECT_EQ(out, rfft(c));
}

TEST(FastfirBudget, PerVectorBudgetOfTheBuild) {
    const int32_t one[] = {1};
    const int32_t four[] = {4};
    const int32_t two[] = {4, 3};
    // Block = vector = 64, one level (S = 64), all in every vector: the
    // forward transform 64 x 40 + 32 x 6 x 40 + 32 x 60 = 12160, and the
    // response's product and inverse 64 x 100 + 32 x 580 + 32 x 6 x 40 = 32640.
    EXPECT_EQ(fastfir_work_budget(64, 64, 1, one, 1), 44800);
    // Levels 1 to 3 add (44160 + 67840) / 2 + (90880 + 140800) / 4 +
    // (186880 + 291840) / 8, each window over the vectors of its period.
    EXPECT_EQ(fastfir_work_budget(64, 64, 4, four, 1), 218560);
    // A second response on levels 0 to 2: 32640 + 67840 / 2 + 140800 / 4.
    EXPECT_EQ(fastfir_work_budget(64, 64, 4, two, 2), 320320);
    // A level of 2^14 samples costs 5/4: (5734400 + 10977280) x 5/4 / 256.
    EXPECT_EQ(fastfir_work_budget(16384, 64, 1, one, 1), 81600);
}

}  // namespace
