// fastfir~'s perform routine, vector by vector, over whole periods of its
// largest partition, beside zita-convolver doing the same convolution.
//
// fastfir~ does all its work on the audio thread, a budgeted share per
// vector; zita-convolver runs its larger partitions in worker threads.  So
// fastfir~ is timed per vector in the CPU time of its own thread (median,
// p99.9 and maximum, against the 1333 us a vector of 64 lasts at 48 kHz),
// and both are compared by mean CPU per vector, zita-convolver's counted as
// the CPU time of the whole process (its worker threads included) over the
// same number of vectors.  zita-convolver is built in when CMake finds it
// (libzita-convolver-dev); without it the ratio is left out.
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

long involuntary_switches() {
    rusage r;
    getrusage(RUSAGE_THREAD, &r);
    return r.ru_nivcsw;
}

double cpu_seconds(clockid_t clock) {
    timespec ts;
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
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
    double mean = 0, median = 0, p999 = 0, max = 0;
};

Spread spread_of(std::vector<double> t) {
    Spread s;
    if (t.empty()) return s;
    std::sort(t.begin(), t.end());
    for (double v : t) s.mean += v;
    s.mean /= double(t.size());
    s.median = t[t.size() / 2];
    s.p999 = t[std::min(t.size() - 1, size_t(std::ceil(0.999 * double(t.size()))) - 1)];
    s.max = t.back();
    return s;
}

// fastfir~ with `count` responses of `frames` each, bound to the channels of
// one buffer~, block `block`, at vectors of `vs`, its chain built and run
// through one whole period of its largest partition.
struct FastfirRig {
    std::function<void()> perform;
    long period = 1;   // vectors in one period of the largest partition

    FastfirRig(long frames, int count, int block, int vs) {
        Host& h = bench_host(kRate, vs);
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

    // Thread CPU seconds of each of `vectors` perform calls, and whether the
    // thread was preempted during the call (its caches then partly refilled
    // by other processes: a cost of the machine's load, not of the call).
    std::vector<double> run(long vectors, std::vector<bool>* preempted) {
        std::vector<double> t(static_cast<size_t>(vectors));
        preempted->assign(size_t(vectors), false);
        long switches = involuntary_switches();
        for (long v = 0; v < vectors; ++v) {
            const double before = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
            perform();
            t[size_t(v)] = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - before;
            const long now = involuntary_switches();
            (*preempted)[size_t(v)] = now != switches;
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
        // Warm up over the largest partition's period, as the convolver is.
        uint32_t seed = 5;
        for (long v = 0; ok && v < 2 * long(Convproc::MAXPART) / vs + frames / vs / 4; ++v) step(seed);
    }
    ~ZitaRig() {
        if (ok) {
            conv.stop_process();
            while (!conv.check_stop()) sched_yield();
        }
        conv.cleanup();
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
    // Process CPU seconds for `vectors` vectors, worker threads included.
    double run(long vectors) {
        uint32_t seed = 7;
        const double before = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
        for (long v = 0; v < vectors; ++v) step(seed);
        return cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - before;
    }
};
#endif

// args: response length in ms, response count, block, vector size.  Each
// iteration runs whole periods of the largest partition, at least 8192
// vectors.  The spread is given over all vectors and over the vectors whose
// call ran without being preempted ("_quiet").
void BM_fastfir_per_vector(benchmark::State& state) {
    const long frames = long(double(state.range(0)) * kRate / 1000.0);
    const int count = int(state.range(1)), block = int(state.range(2)), vs = int(state.range(3));
    FastfirRig rig(frames, count, block, vs);
    const long vectors = (8191 / rig.period + 1) * rig.period;
    std::vector<double> all, quiet;
    double ours = 0;
    for (auto _ : state) {
        std::vector<bool> preempted;
        const std::vector<double> t = rig.run(vectors, &preempted);
        double sum = 0;
        for (size_t v = 0; v < t.size(); ++v) {
            sum += t[v];
            if (!preempted[v]) quiet.push_back(t[v]);
        }
        state.SetIterationTime(sum);
        ours += sum;
        all.insert(all.end(), t.begin(), t.end());
    }
    const double us = 1e6;
    const Spread s = spread_of(all), q = spread_of(quiet);
    state.counters["vectors"] = double(all.size());
    state.counters["preempted"] = double(all.size() - quiet.size());
    state.counters["mean_us"] = s.mean * us;
    state.counters["median_us"] = s.median * us;
    state.counters["p999_us"] = s.p999 * us;
    state.counters["max_us"] = s.max * us;
    state.counters["p999_per_median"] = s.p999 / s.median;
    state.counters["p999_per_budget"] = s.p999 / (double(vs) / kRate);
    state.counters["p999_quiet_us"] = q.p999 * us;
    state.counters["max_quiet_us"] = q.max * us;
    state.counters["p999_quiet_per_median"] = q.p999 / q.median;
#ifdef ORVANE_HAVE_ZITA
    {
        ZitaRig z(frames, count, vs);
        if (z.ok) {
            const double zita = z.run(long(all.size()));
            state.counters["zita_mean_us"] = zita / double(all.size()) * us;
            state.counters["mean_per_zita"] = ours / zita;
        }
    }
#endif
    state.SetItemsProcessed(int64_t(all.size()) * vs);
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
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
