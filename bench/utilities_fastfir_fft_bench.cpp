// The transforms of fastfir~'s FFT module, as its perform routine runs them
// (the budgeted forms, here with a budget that never runs out, and the rooms
// the convolver gives its levels), beside FFTW's real transforms of the same
// size planned with FFTW_MEASURE.  FFTW's inverse overwrites its input, as
// the convolver's does its own scratch spectrum: it is planned without
// FFTW_PRESERVE_INPUT, and each call copies the saved spectrum in first, the
// copy timed with it.  Both run in alternating batches on this thread; the
// ratio is of their CPU times.  FFTW is built in when CMake finds it
// (libfftw3-dev); without it only the module's own times are given.
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include <benchmark/benchmark.h>

#include "fastfir_fft.h"

#ifdef ORVANE_HAVE_FFTW
#include <fftw3.h>
#endif

namespace {

double thread_seconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

std::vector<float> noise(int n) {
    std::vector<float> v(static_cast<size_t>(n));
    uint32_t seed = 3;
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = float(int32_t(seed)) / 2147483648.0f;
    }
    return v;
}

// A task whose counter never runs out, with the rooms that the convolver
// gives its levels: each call completes the transform.
struct Unlimited {
    fastfir_data counter{};
    fft_task task{};
    std::vector<float> room = std::vector<float>(FFT_GATHER_FLOATS);
    std::vector<float> tiles = std::vector<float>(FFT_TILE_FLOATS);
    Unlimited() {
        task.owner = &counter;
        task.gathered = room.data();
        task.tiles = tiles.data();
        counter.work_limit = int64_t(1) << 62;
    }
    fft_task* start() {
        task.state = 5;
        return &task;
    }
};

// Seconds per call of `f`, over a batch of `calls` calls.
double per_call(const std::function<void()>& f, int calls) {
    const double before = thread_seconds();
    for (int i = 0; i < calls; ++i) f();
    return (thread_seconds() - before) / calls;
}

// Batches of about 2^20 points.
int calls_for(int n) { return std::max(1, (1 << 20) / n); }

// One benchmark per direction: `ours` and `theirs` transform n points.
void run_beside(benchmark::State& state, int n, const std::function<void()>& ours,
                const std::function<void()>& theirs) {
    const int calls = calls_for(n);
    double sum_ours = 0, sum_theirs = 0;
    for (auto _ : state) {
        const double t = per_call(ours, calls);
        state.SetIterationTime(t * calls);
        sum_ours += t;
        if (theirs) sum_theirs += per_call(theirs, calls);
    }
    const double k = double(state.iterations());
    state.counters["ns"] = sum_ours / k * 1e9;
    if (theirs) {
        state.counters["fftw_ns"] = sum_theirs / k * 1e9;
        state.counters["per_fftw"] = sum_ours / sum_theirs;
    }
}

// The packed real spectrum of n samples (fastfir_rfft) beside FFTW's r2c, or
// n times the signal of a packed spectrum (fastfir_rifft) beside its c2r.
void BM_transform(benchmark::State& state, bool inverse) {
    const int n = int(state.range(0));
    fastfir_fft_declaresize(n);
    const std::vector<float> in = noise(n);
    std::vector<float> out(static_cast<size_t>(n));
    Unlimited u;
    std::function<void()> theirs;
#ifdef ORVANE_HAVE_FFTW
    float* real = fftwf_alloc_real(size_t(n));
    fftwf_complex* spectrum = fftwf_alloc_complex(size_t(n / 2 + 1));
    // FFTW_MEASURE tries the transforms out on the arrays, overwriting them:
    // they are filled once the plan is made.
    fftwf_complex* saved = fftwf_alloc_complex(size_t(n / 2 + 1));
    fftwf_plan plan = inverse ? fftwf_plan_dft_c2r_1d(n, spectrum, real, FFTW_MEASURE)
                              : fftwf_plan_dft_r2c_1d(n, real, spectrum, FFTW_MEASURE);
    std::copy(in.begin(), in.end(), real);
    for (int k = 0; k <= n / 2; ++k) {
        saved[k][0] = in[size_t(k)];
        saved[k][1] = k == 0 || k == n / 2 ? 0.f : in[size_t(k + 1)];
    }
    std::memcpy(spectrum, saved, sizeof(fftwf_complex) * size_t(n / 2 + 1));
    if (inverse) {
        theirs = [&] {
            std::memcpy(spectrum, saved, sizeof(fftwf_complex) * size_t(n / 2 + 1));
            fftwf_execute(plan);
        };
    } else {
        theirs = [&] { fftwf_execute(plan); };
    }
#endif
    run_beside(
        state, n,
        [&] {
            benchmark::DoNotOptimize(inverse ? fastfir_rifft(in.data(), out.data(), n, u.start())
                                             : fastfir_rfft(in.data(), out.data(), n, u.start()));
        },
        theirs);
#ifdef ORVANE_HAVE_FFTW
    fftwf_destroy_plan(plan);
    fftwf_free(real);
    fftwf_free(spectrum);
    fftwf_free(saved);
#endif
}

}  // namespace

BENCHMARK_CAPTURE(BM_transform, rfft, false)->RangeMultiplier(2)->Range(128, 1 << 19)->UseManualTime();
BENCHMARK_CAPTURE(BM_transform, rifft, true)->RangeMultiplier(2)->Range(128, 1 << 19)->UseManualTime();
