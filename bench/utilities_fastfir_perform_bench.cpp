// fastfir~'s perform routine, vector by vector, over whole periods of its
// largest partition, beside zita-convolver doing the same convolution.
//
// fastfir~ does all its work on the audio thread, a budgeted share per
// vector; zita-convolver runs its larger partitions in worker threads.  So
// fastfir~ is timed per vector, in the CPU time of its own thread, against
// the 1333 us a vector of 64 lasts at 48 kHz; both are compared by mean CPU
// per vector, zita-convolver's counted as the CPU time of the whole process
// (its worker threads included, to the end of their pending work) over as
// many vectors, run once before and once after fastfir~'s run.
//
// fastfir~'s schedule repeats with the period of its largest partition, so
// the run covers several whole periods and each position in the period has
// several measurements.  The spread of the cost over the period (median,
// p99.9, maximum) is taken from each position's median measurement: on a
// shared machine single measurements also carry interrupts and caches
// emptied by other processes, which the raw figures ("raw_") keep, together
// with the count of calls during which the thread was preempted.
//
// zita-convolver is built in when CMake finds it (libzita-convolver-dev);
// without it the ratio is left out.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_support.h"
#include "orvane/app/host_classes.h"

#ifdef ORVANE_HAVE_ZITA
#include <sched.h>
#include <zita-convolver.h>
#endif

using namespace orvane;
using namespace orvane::bench;

namespace {

constexpr double kRate = 48000;

double cpu_seconds(clockid_t clock) {
    timespec ts;
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

long involuntary_switches() {
    rusage r;
    getrusage(RUSAGE_THREAD, &r);
    return r.ru_nivcsw;
}

// A room-like response: noise decaying by 60 dB over its length.
std::vector<float> response(long frames, uint32_t seed) {
    std::vector<float> h(static_cast<size_t>(frames));
    const double decay = std::log(1e-3) / double(frames);
    for (long i = 0; i < frames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        h[size_t(i)] = float(0.1 * std::exp(decay * double(i)) * double(int32_t(seed)) / 2147483648.0);
    }
    return h;
}

struct Spread {
    double median = 0, p999 = 0, max = 0;
};

Spread spread_of(std::vector<double> t) {
    Spread s;
    if (t.empty()) return s;
    std::sort(t.begin(), t.end());
    s.median = t[t.size() / 2];
    s.p999 = t[std::min(t.size() - 1, size_t(std::ceil(0.999 * double(t.size()))) - 1)];
    s.max = t.back();
    return s;
}

double median_of(std::vector<double> t) {
    std::nth_element(t.begin(), t.begin() + long(t.size() / 2), t.end());
    return t[t.size() / 2];
}

// fastfir~ with `count` responses of `frames` each, bound to the channels of
// one buffer~, block `block`, at vectors of `vs`, its chain built and run
// through one whole period of its largest partition.
struct FastfirRig {
    std::function<void()> perform;
    long period = 1;   // vectors in one period of the largest partition

    FastfirRig(long frames, int count, int block, int vs) {
        TestHost& h = bench_host(kRate, vs);
        app::register_host_classes();
        t_object* obj =
            h.create("buffer~", parse_atoms("ir " + std::to_string(count) + " " + std::to_string(frames)));
        auto* buf = reinterpret_cast<t_buffer*>(obj);
        for (int c = 0; c < count; ++c) {
            const std::vector<float> ir = response(frames, 1u + uint32_t(c));
            for (long i = 0; i < frames; ++i) buf->b_samples[c + i * count] = ir[size_t(i)];
        }
        long size = 1;
        while (size < frames + 2 * block) size *= 2;
        period = std::max(1L, size / 4 / vs);
        perform = prepared_perform(h, "fastfir~", std::to_string(block) + " " + std::to_string(count) + "c",
                                   int(period + 8), [&](t_object* x) {
                                       for (int c = 1; c <= count; ++c)
                                           h.send(x, c, "set", parse_atoms("ir " + std::to_string(c)));
                                   });
    }

    // Thread CPU seconds of each of `vectors` perform calls; counts the calls
    // during which the thread was preempted.
    std::vector<double> run(long vectors, long* preempted) {
        std::vector<double> t(static_cast<size_t>(vectors));
        long switches = involuntary_switches();
        for (long v = 0; v < vectors; ++v) {
            const double before = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
            perform();
            t[size_t(v)] = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - before;
            const long now = involuntary_switches();
            *preempted += now != switches;
            switches = now;
        }
        return t;
    }
};

#ifdef ORVANE_HAVE_ZITA
// zita-convolver with the same responses, partitions from the vector size up
// to its largest, FFTW plans measured, worker threads at the default policy.
struct ZitaRig {
    Convproc conv;
    int vs, count;
    bool ok = false;

    ZitaRig(long frames, int count_, int vs_) : vs(vs_), count(count_) {
        conv.set_options(Convproc::OPT_FFTW_MEASURE);
        if (conv.configure(1, uint32_t(count), uint32_t(frames), uint32_t(vs), uint32_t(vs), Convproc::MAXPART,
                           0.f))
            return;
        for (int c = 0; c < count; ++c) {
            std::vector<float> ir = response(frames, 1u + uint32_t(c));
            conv.impdata_create(0, uint32_t(c), 1, ir.data(), 0, int32_t(frames));
        }
        ok = conv.start_process(0, SCHED_OTHER) == 0;
        // Warm up over its largest partitions' period, as the convolver is.
        uint32_t seed = 5;
        for (long v = 0; ok && v < 2 * long(Convproc::MAXPART) / vs + frames / vs / 4; ++v) step(seed);
    }
    ~ZitaRig() {
        stop();
        conv.cleanup();
    }
    // Stops the worker threads once they have done what they still had to.
    void stop() {
        if (!ok) return;
        conv.stop_process();
        while (!conv.check_stop()) sched_yield();
        ok = false;
    }
    void step(uint32_t& seed) {
        float* in = conv.inpdata(0);
        for (int i = 0; i < vs; ++i) {
            seed = seed * 1664525u + 1013904223u;
            in[i] = float(int32_t(seed)) / 2147483648.0f;
        }
        conv.process(true);   // waits for late partitions instead of dropping them
        benchmark::DoNotOptimize(conv.outdata(0)[0]);
    }
    // Process CPU seconds for `vectors` vectors, worker threads included, up
    // to the end of the work they left pending (the threads are stopped).
    double run(long vectors) {
        uint32_t seed = 7;
        const double before = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
        for (long v = 0; v < vectors; ++v) step(seed);
        stop();
        return cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - before;
    }
};
#endif

// args: response length in ms, response count, block, vector size.  One
// iteration runs whole periods of the largest partition: at least five, and
// at least 16384 vectors.
void BM_fastfir_per_vector(benchmark::State& state) {
    const long frames = long(double(state.range(0)) * kRate / 1000.0);
    const int count = int(state.range(1)), block = int(state.range(2)), vs = int(state.range(3));
    FastfirRig rig(frames, count, block, vs);
    const long periods = std::max(5L, 16384 / rig.period);
    const long vectors = periods * rig.period;
#ifdef ORVANE_HAVE_ZITA
    // As many vectors before and after fastfir~'s run, so that the two meet
    // about the same load on a shared machine.
    double zita = 0;
    int zita_runs = 0;
    auto run_zita = [&] {
        ZitaRig z(frames, count, vs);
        if (!z.ok) return;
        zita += z.run(vectors);
        ++zita_runs;
    };
    run_zita();
#endif
    std::vector<double> t;
    long preempted = 0;
    for (auto _ : state) {
        t = rig.run(vectors, &preempted);
        double sum = 0;
        for (double v : t) sum += v;
        state.SetIterationTime(sum);
    }
#ifdef ORVANE_HAVE_ZITA
    run_zita();
#endif
    // Each position's median over the periods.
    std::vector<double> positions(static_cast<size_t>(rig.period));
    std::vector<double> at(static_cast<size_t>(periods));
    for (long i = 0; i < rig.period; ++i) {
        for (long r = 0; r < periods; ++r) at[size_t(r)] = t[size_t(r * rig.period + i)];
        positions[size_t(i)] = median_of(at);
    }
    double mean = 0;
    for (double v : t) mean += v;
    mean /= double(t.size());
    const Spread s = spread_of(positions), raw = spread_of(t);
    const double us = 1e6, budget = double(vs) / kRate;
    state.counters["vectors"] = double(t.size());
    state.counters["mean_us"] = mean * us;
    state.counters["median_us"] = s.median * us;
    state.counters["p999_us"] = s.p999 * us;
    state.counters["max_us"] = s.max * us;
    state.counters["p999_per_median"] = s.p999 / s.median;
    state.counters["p999_per_budget"] = s.p999 / budget;
    state.counters["raw_p999_us"] = raw.p999 * us;
    state.counters["raw_max_us"] = raw.max * us;
    state.counters["raw_p999_per_budget"] = raw.p999 / budget;
    state.counters["preempted"] = double(preempted);
#ifdef ORVANE_HAVE_ZITA
    if (zita_runs > 0) {
        zita /= double(vectors) * zita_runs;
        state.counters["zita_mean_us"] = zita * us;
        state.counters["mean_per_zita"] = mean / zita;
    }
#endif
    state.SetItemsProcessed(int64_t(t.size()) * vs);
}

}  // namespace

// 1, 5 and 20 s at block = vector = 64 (no latency), eight 20 s responses at
// once, and 5 s with a latency of 384 samples (block 256).
BENCHMARK(BM_fastfir_per_vector)
    ->Args({1000, 1, 64, 64})
    ->Args({5000, 1, 64, 64})
    ->Args({20000, 1, 64, 64})
    ->Args({20000, 8, 64, 64})
    ->Args({5000, 1, 256, 64})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
