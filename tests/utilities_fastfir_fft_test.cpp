// The FFT module of the convolver, called directly: its tables; the real
// transform, its inverse and the odd-bin method against the discrete Fourier
// transform computed here in double precision; the transforms' own paths
// (budget slices, with and without a room, the set-up's one-shot transform)
// against each other bit for bit; and what the budgeted transforms charge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fastfir_fft.h"

namespace {

using cplx = std::complex<double>;

std::vector<float> noise(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    std::vector<float> v(static_cast<size_t>(n));
    for (float& x : v) x = u(rng);
    return v;
}

// ---------------------------------------------------------------------------
// The oracle: the DFT X[k] = sum_m x[m] e^(-2 pi i k m / n), by its
// definition for small sizes, and by the textbook radix-2 split of the same
// sum (X[k] = E[k] + w^k O[k] and X[k + n/2] = E[k] - w^k O[k], with E and O
// the DFTs of the even and odd samples and w = e^(-2 pi i / n)) for any size.

std::vector<cplx> dft_by_definition(const std::vector<cplx>& x) {
    const size_t n = x.size();
    std::vector<cplx> X(n);
    for (size_t k = 0; k < n; ++k)
        for (size_t m = 0; m < n; ++m) X[k] += x[m] * std::polar(1.0, -2 * M_PI * double(k * m % n) / double(n));
    return X;
}

std::vector<cplx> dft(const std::vector<cplx>& x) {
    const size_t n = x.size();
    if (n == 1) return x;
    std::vector<cplx> even(n / 2), odd(n / 2);
    for (size_t m = 0; m < n / 2; ++m) {
        even[m] = x[2 * m];
        odd[m] = x[2 * m + 1];
    }
    const std::vector<cplx> E = dft(even), O = dft(odd);
    std::vector<cplx> X(n);
    for (size_t k = 0; k < n / 2; ++k) {
        const cplx t = std::polar(1.0, -2 * M_PI * double(k) / double(n)) * O[k];
        X[k] = E[k] + t;
        X[k + n / 2] = E[k] - t;
    }
    return X;
}

// The packed real spectrum of x (bin 0: X[0] and X[n/2]), in double precision.
std::vector<cplx> packed_spectrum(const std::vector<float>& x) {
    const std::vector<cplx> X = dft(std::vector<cplx>(x.begin(), x.end()));
    std::vector<cplx> packed(x.size() / 2);
    packed[0] = cplx(X[0].real(), X[x.size() / 2].real());
    for (size_t k = 1; k < packed.size(); ++k) packed[k] = X[k];
    return packed;
}

// sum_k X[k] e^(+2 pi i k m / n) over the whole spectrum that a packed one
// stands for (bins n/2 + 1 to n - 1 the conjugates of bins n/2 - 1 to 1):
// n times the real signal of that spectrum.
std::vector<double> inverse_of_packed(const std::vector<float>& P) {
    const size_t n = P.size();
    std::vector<cplx> conj_X(n);
    conj_X[0] = P[0];
    conj_X[n / 2] = P[1];
    for (size_t k = 1; k < n / 2; ++k) {
        conj_X[k] = cplx(P[2 * k], -P[2 * k + 1]);
        conj_X[n - k] = cplx(P[2 * k], P[2 * k + 1]);
    }
    const std::vector<cplx> y = dft(conj_X);   // the conjugate of the inverse sum, which is real
    std::vector<double> out(n);
    for (size_t m = 0; m < n; ++m) out[m] = y[m].real();
    return out;
}

std::vector<cplx> as_packed(const std::vector<float>& v) {
    std::vector<cplx> p(v.size() / 2);
    for (size_t k = 0; k < p.size(); ++k) p[k] = cplx(v[2 * k], v[2 * k + 1]);
    return p;
}

// ||got - want|| / ||want||, 2-norms.
template <class T>
double relative_error(const std::vector<T>& got, const std::vector<T>& want) {
    double e = 0, w = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        e += std::norm(got[i] - want[i]);
        w += std::norm(want[i]);
    }
    return std::sqrt(e / w);
}
double relative_error(const std::vector<float>& got, const std::vector<double>& want) {
    return relative_error(std::vector<double>(got.begin(), got.end()), want);
}

// The tolerance: the normwise bound of a radix-2 FFT in floating point
// (Higham, Accuracy and Stability of Numerical Algorithms, 24.1): for t
// stages, ||error|| / ||X|| <= t eta / (1 - t eta) with eta = mu + g4 (sqrt 2
// + mu), g4 = 4u / (1 - 4u), u = 2^-24 and mu the error of a twiddle.  The
// tables hold single-precision cosines and sines of an angle formed in single
// precision from 2 pi i / n: an angle of at most 2 pi off by two roundings,
// then one rounding of its cosine, mu = (4 pi + 1) u.  The shuffles before and
// after the complex FFT count as two more stages of the same kind, and a
// spectrum given in single precision as one more.
double fft_tolerance(int n) {
    const double u = std::ldexp(1.0, -24), mu = (4 * M_PI + 1) * u, g4 = 4 * u / (1 - 4 * u);
    const double eta = mu + g4 * (std::sqrt(2.0) + mu), t = std::log2(double(n)) + 3;
    return t * eta / (1 - t * eta);
}

std::vector<float> one_shot(std::vector<float> x, float* room = nullptr) {
    EXPECT_EQ(fastfir_fft_declaresize(int(x.size())), 1);
    fastfir_rfft_inplc_notask(x.data(), int(x.size()), room);
    return x;
}

// A task with a counter of its own, for the budgeted transforms, and the
// rooms the convolver gives its levels when asked for.
struct Budget {
    fastfir_data counter{};
    fft_task task{};
    std::vector<float> room, tiles;
    explicit Budget(bool with_room = true)
        : room(with_room ? FFT_GATHER_FLOATS : 0), tiles(with_room ? FFT_TILE_FLOATS : 0) {
        task.owner = &counter;
        task.state = 5;
        task.gathered = with_room ? room.data() : nullptr;
        task.tiles = with_room ? tiles.data() : nullptr;
    }
    void allow(int64_t units) { counter.work_limit = counter.work_used + units; }
};

// The three budgeted transforms of n points, with their inputs: a signal, a
// packed spectrum, and for the odd-bin method the halves' spectra (from the
// oracle, rounded to single precision).
enum class Transform { real, inverse, odd_bin };
const char* name_of(Transform f) {
    return f == Transform::real ? "real" : f == Transform::inverse ? "inverse" : "odd-bin";
}

struct Inputs {
    int n;
    std::vector<float> x, X, s1, s2;
    std::vector<float> work;
    explicit Inputs(int n_) : n(n_), x(noise(n_, 9u + unsigned(n_))), X(noise(n_, 17u + unsigned(n_))) {
        EXPECT_EQ(fastfir_fft_declaresize(n), 1);
        if (n >= 8) {
            s1 = rounded(packed_spectrum(std::vector<float>(x.begin(), x.begin() + n / 2)));
            s2 = rounded(packed_spectrum(std::vector<float>(x.begin() + n / 2, x.end())));
            work.resize(size_t(n / 2));
        }
    }
    static std::vector<float> rounded(const std::vector<cplx>& p) {
        std::vector<float> v;
        for (const cplx& z : p) {
            v.push_back(float(z.real()));
            v.push_back(float(z.imag()));
        }
        return v;
    }
    int run(Transform f, float* out, fft_task* t) {
        switch (f) {
        case Transform::real: return fastfir_rfft(x.data(), out, n, t);
        case Transform::inverse: return fastfir_rifft(X.data(), out, n, t);
        default: return fastfir_rffto(x.data(), out, work.data(), s1.data(), s2.data(), n, t);
        }
    }
    // Run to the end, `slice` units a call (the task's state left at 2
    // between calls, as the perform routine leaves it).
    std::vector<float> sliced(Transform f, int64_t slice, bool room) {
        Budget b(room);
        std::vector<float> out(static_cast<size_t>(n), -7.f);
        for (int done = 0; !done; b.task.state = 2) {
            b.allow(slice);
            done = run(f, out.data(), &b.task);
        }
        return out;
    }
};

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(float) * a.size()) == 0;
}

// ---------------------------------------------------------------------------
// Tables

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
// bit (the angle is formed from powers of two): whichever sizes a process
// declares first, a transform gives the same numbers.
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

// ---------------------------------------------------------------------------
// The transforms against the DFT

// The oracle's radix-2 split agrees with the definition.
TEST(Oracle, TheSplitIsTheDefinition) {
    for (int n : {1, 2, 8, 64, 256}) {
        std::vector<cplx> x;
        for (float v : noise(2 * n, 3u + unsigned(n))) x.push_back(v);
        x.resize(size_t(n));
        EXPECT_LT(relative_error(dft(x), dft_by_definition(x)), 1e-13) << n;
    }
}

class Transforms : public ::testing::TestWithParam<int> {};

// Signals whose spectra are known in closed form.
TEST_P(Transforms, ClosedForms) {
    const int n = GetParam();
    const float tol = float(fft_tolerance(n) * n);
    // n ones: all in bin 0's real part.
    std::vector<float> X = one_shot(std::vector<float>(size_t(n), 1.f));
    EXPECT_NEAR(X[0], float(n), tol);
    for (int i = 1; i < n; ++i) ASSERT_NEAR(X[size_t(i)], 0.f, tol) << i;
    // 1, -1, 1, ...: all at the Nyquist frequency, bin 0's imaginary part.
    std::vector<float> alt(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) alt[size_t(i)] = i % 2 ? -1.f : 1.f;
    X = one_shot(alt);
    EXPECT_NEAR(X[0], 0.f, tol);
    EXPECT_NEAR(X[1], float(n), tol);
    for (int i = 2; i < n; ++i) ASSERT_NEAR(X[size_t(i)], 0.f, tol) << i;
    // A unit impulse: (1, 1) in bin 0, (1, 0) in every other bin.
    std::vector<float> imp(static_cast<size_t>(n), 0.f);
    imp[0] = 1.f;
    X = one_shot(imp);
    for (int k = 0; k < n / 2; ++k) {
        ASSERT_NEAR(X[size_t(2 * k)], 1.f, 1e-6f) << k;
        ASSERT_NEAR(X[size_t(2 * k + 1)], k == 0 ? 1.f : 0.f, 1e-6f) << k;
    }
}

TEST_P(Transforms, MatchTheDft) {
    const int n = GetParam();
    Inputs in(n);
    const double tol = fft_tolerance(n);
    SCOPED_TRACE("tolerance " + std::to_string(tol));
    const std::vector<cplx> X = packed_spectrum(in.x);
    EXPECT_LT(relative_error(as_packed(in.sliced(Transform::real, int64_t(1) << 40, true)), X), tol);
    EXPECT_LT(relative_error(in.sliced(Transform::inverse, int64_t(1) << 40, true), inverse_of_packed(in.X)), tol);
    if (n >= 8) {
        EXPECT_LT(relative_error(as_packed(in.sliced(Transform::odd_bin, int64_t(1) << 40, true)), X), tol);
    }
    std::vector<float> room(FFT_GATHER_FLOATS);
    EXPECT_LT(relative_error(as_packed(one_shot(in.x, room.data())), X), tol);
}

TEST_P(Transforms, InverseOfTheForwardIsNTimesTheSignal) {
    const int n = GetParam();
    Inputs in(n);
    in.X = one_shot(in.x);
    const std::vector<float> back = in.sliced(Transform::inverse, int64_t(1) << 40, true);
    std::vector<double> want;
    for (float v : in.x) want.push_back(double(v) * n);
    EXPECT_LT(relative_error(back, want), 2 * fft_tolerance(n));
}

// Every path of a transform gives the same numbers, bit for bit: whole or cut
// into slices of several sizes; with the rooms, where a large complex FFT
// works on blocks and gathered columns four butterflies at a time and the
// passes that write at bit-reversed positions keep the tile under way from
// one slice to the next, or without them, where a large complex FFT takes
// its butterflies one by one in their plain order and a tile cut by a slice
// is finished position by position; and the set-up's one-shot transform in
// place, with or without a room.
TEST_P(Transforms, EveryPathGivesTheSameBits) {
    const int n = GetParam();
    Inputs in(n);
    const int64_t whole = int64_t(1) << 40;
    for (Transform f : {Transform::real, Transform::inverse, Transform::odd_bin}) {
        if (f == Transform::odd_bin && n < 8) continue;
        SCOPED_TRACE(name_of(f));
        const std::vector<float> reference = in.sliced(f, whole, true);
        for (int64_t slice : {whole, int64_t(n) * 100 + 1, int64_t(7777), int64_t(333)})
            for (bool room : {true, false}) {
                if (int64_t(n) * 4000 / slice > 200000) continue;
                SCOPED_TRACE("slice " + std::to_string(slice) + (room ? " with the rooms" : " without them"));
                EXPECT_TRUE(same_bits(in.sliced(f, slice, room), reference));
            }
        if (f == Transform::real) {
            std::vector<float> room(FFT_GATHER_FLOATS);
            EXPECT_TRUE(same_bits(one_shot(in.x, room.data()), reference));
            EXPECT_TRUE(same_bits(one_shot(in.x), reference));
        }
    }
}

// From the smallest sizes each transform takes, through a single block of
// the first stages, to blocks and columns up to the largest table.
INSTANTIATE_TEST_SUITE_P(Sizes, Transforms,
                         ::testing::Values(4, 8, 16, 64, 512, 2048, 4096, 1 << 14, 1 << 16, 1 << 19));

// ---------------------------------------------------------------------------
// The budget

// A step costs its units from the table at a level of up to 2^near_log2
// samples, a quarter more per doubling above, and twice as much from
// 2^far_log2 on.
TEST(BudgetedFft, LevelsFarFromTheProcessorCostMore) {
    const int near = FASTFIR_COSTS.near_log2, far = FASTFIR_COSTS.far_log2;
    EXPECT_EQ(fastfir_cost_quarters(0), 4);
    for (int lg = 0; lg <= 19; ++lg) {
        const int want = lg <= near ? 4 : lg >= far ? 8 : 4 + (lg - near);
        EXPECT_EQ(fastfir_cost_quarters(1 << lg), want) << lg;
        EXPECT_EQ(fastfir_step_cost(FASTFIR_COSTS.butterfly, 1 << lg), int64_t(FASTFIR_COSTS.butterfly) * want / 4);
    }
    EXPECT_EQ(far - near, 4);   // so that the quarters end at twice the cost
}

// A whole transform charges each of its steps once, at the step's cost at
// the task's level: n/2 copies, (n/4) log2(n/2) butterflies and n/4
// post-shuffle steps for the real FFT; n/4 pre-shuffle steps, (n/8) log2(n/4)
// butterflies and n/8 post-shuffle steps for the odd-bin method; n/4
// pre-shuffle steps and (n/4) log2(n/2) butterflies for the inverse (the
// middle bins of the shuffles are free).
TEST(BudgetedFft, WholeTransformsChargeEachStepOnce) {
    const std::pair<int, int> sizes[] = {{16, 0}, {16, 8}, {4096, 2048}, {1 << 15, 1 << 14}, {1 << 19, 1 << 18}};
    for (const auto& [n, level] : sizes) {
        Inputs in(n);
        const int64_t lg = ilog2(n);
        auto cost = [level = level](int base, int64_t steps) { return steps * fastfir_step_cost(base, level); };
        const fastfir_cost_table& k = FASTFIR_COSTS;
        const std::pair<Transform, int64_t> charges[] = {
            {Transform::real, cost(k.copy, n / 2) + cost(k.butterfly, n / 4 * (lg - 1)) + cost(k.post, n / 4)},
            {Transform::odd_bin,
             cost(k.odd_pre, n / 4) + cost(k.butterfly, n / 8 * (lg - 2)) + cost(k.odd_post, n / 8)},
            {Transform::inverse, cost(k.inverse_pre, n / 4) + cost(k.butterfly, n / 4 * (lg - 1))},
        };
        for (const auto& [f, want] : charges) {
            Budget b;
            b.task.size = level;
            b.allow(int64_t(1) << 40);
            std::vector<float> out(static_cast<size_t>(n));
            ASSERT_EQ(in.run(f, out.data(), &b.task), 1);
            EXPECT_EQ(b.counter.work_used, want) << name_of(f) << " " << n << " at " << level;
        }
    }
}

TEST(BudgetedFft, SlicedOddBinTransformWritesItsOutputLast) {
    Inputs in(64);
    Budget b;
    std::vector<float> out(64, -7.f);
    for (int done = 0; !done; b.task.state = 2) {
        b.allow(60);
        done = in.run(Transform::odd_bin, out.data(), &b.task);
        if (!done && b.task.fft_step < 2) {
            for (float v : out) ASSERT_EQ(v, -7.f);   // nothing written before the last pass
        }
    }
}

// The steps a count of units allows: left / cost rounded up while units are
// left, rounded towards zero otherwise; the same on both sides of 2^52 units,
// where the division changes from double precision to integers.
TEST(BudgetedFft, StepsAllowed) {
    // The definition, in integers.
    auto steps = [](int64_t left, int64_t cost) { return left > 0 ? (left + cost - 1) / cost : left / cost; };
    const int64_t big = int64_t(1) << 52, p = 1000000007;
    const std::pair<int64_t, int64_t> cases[] = {
        {1, 40}, {40, 40}, {41, 40}, {80, 40}, {0, 40}, {-1, 40}, {-40, 40}, {-79, 40},
        // 2^52 - 1 is a multiple of 3.
        {big - 1, 3}, {big - 2, 3}, {big, 3}, {big + 1, 3}, {big + 2, 3},
        {big - 1, p}, {p * 4503599, p}, {p * 4503599 + 1, p}, {p * 4503599 - 1, p}, {INT64_MAX / 2, 80}};
    for (const auto& [left, cost] : cases)
        EXPECT_EQ(fastfir_steps_allowed(left, cost), steps(left, cost)) << left << " / " << cost;
    EXPECT_EQ(fastfir_steps_allowed(big - 1, 3), (big - 1) / 3);
    EXPECT_EQ(fastfir_steps_allowed(big - 2, 3), (big - 1) / 3);
    EXPECT_EQ(fastfir_steps_allowed(-79, 40), -1);
}

TEST(BudgetedFft, AllowanceEdges) {
    Inputs in(16);
    std::vector<float> out(16);
    // No allowance: the copy and the butterflies wait.
    Budget b;
    b.counter.work_used = 500;
    b.counter.work_limit = 400;
    EXPECT_EQ(in.run(Transform::real, out.data(), &b.task), 0);
    EXPECT_EQ(b.counter.work_used, 500);
    b.task.state = 2;
    b.task.fft_step = 1;
    b.task.span = 1;
    b.task.group = 0;
    b.task.pos = 0;
    EXPECT_EQ(in.run(Transform::real, out.data(), &b.task), 0);
    EXPECT_EQ(b.counter.work_used, 500);
    // ... but the post-shuffle's bin 0 is always done on entry.
    b.task.fft_step = 2;
    EXPECT_EQ(in.run(Transform::real, out.data(), &b.task), 0);
    EXPECT_EQ(b.counter.work_used, 500 + FASTFIR_COSTS.post);
    EXPECT_EQ(b.task.pos, 1);

    // One unit left buys one whole element of the copy.
    Budget one;
    one.allow(1);
    EXPECT_EQ(in.run(Transform::real, out.data(), &one.task), 0);
    EXPECT_EQ(one.counter.work_used - one.counter.work_limit, FASTFIR_COSTS.copy - 1);
    EXPECT_EQ(one.task.pos, 1);
}

TEST(BudgetedFft, StateFiveStartsTheTransformOver) {
    Inputs a(64);
    const std::vector<float> c = noise(64, 32);
    std::vector<float> out(64);
    Budget b;
    b.allow(2000);
    ASSERT_EQ(a.run(Transform::real, out.data(), &b.task), 0);   // partway through a's transform
    ASSERT_GT(b.task.fft_step, 0);
    b.task.state = 5;
    b.allow(int64_t(1) << 40);
    ASSERT_EQ(fastfir_rfft(c.data(), out.data(), 64, &b.task), 1);
    EXPECT_TRUE(same_bits(out, one_shot(c)));
}

// The per-vector budget pays exactly for what the levels charge: one window
// of each level (its forward transform, and per response of the level the
// spectral product of S bins and the inverse transform, measured here by
// running the transforms) shared out over the S / vs vectors of its period.
struct BudgetCase {
    int block, vs;
    std::vector<int32_t> level_counts;   // per response
};

int64_t window_charges(int S, int level, int responses) {
    Inputs in(2 * S);
    Budget b;
    b.task.size = S;
    b.allow(int64_t(1) << 50);
    std::vector<float> out(static_cast<size_t>(2 * S));
    EXPECT_EQ(in.run(level == 0 ? Transform::real : Transform::odd_bin, out.data(), &b.task), 1);
    for (int r = 0; r < responses; ++r) {
        b.task.state = 5;
        EXPECT_EQ(in.run(Transform::inverse, out.data(), &b.task), 1);
    }
    return b.counter.work_used + int64_t(responses) * S * fastfir_step_cost(FASTFIR_COSTS.product, S);
}

TEST(FastfirBudget, PaysForOneWindowOfEachLevelOverItsPeriod) {
    const BudgetCase cases[] = {{64, 64, {1}},    {64, 64, {4}},      {64, 64, {4, 3}},
                                {256, 16, {2, 5}}, {16384, 64, {1}}, {1024, 256, {8, 8, 2}}};
    for (const BudgetCase& c : cases) {
        const int N = int(c.level_counts.size());
        int L = 0;
        for (int32_t n : c.level_counts) L = std::max(L, int(n));
        int64_t want = 0;
        for (int u = 0; u < L; ++u) {
            const int S = c.block << u;
            int responses = 0;
            for (int32_t n : c.level_counts) responses += n > u;
            const int64_t window = window_charges(S, u, responses);
            EXPECT_EQ(window % (S / c.vs), 0) << "level " << u;   // every vector's share is whole
            want += window / (S / c.vs);
        }
        EXPECT_EQ(fastfir_work_budget(c.block, c.vs, L, c.level_counts.data(), N), want)
            << "block " << c.block << " vs " << c.vs << " responses " << N;
    }
}

}  // namespace
