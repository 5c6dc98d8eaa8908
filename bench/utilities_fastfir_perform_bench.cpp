// fastfir~'s perform routine, vector by vector, over whole periods of its
// largest partition, beside zita-convolver doing the same convolution.
//
// fastfir~ does all its work on the audio thread, a budgeted share per
// vector; zita-convolver runs its larger partitions in worker threads.  Both
// are compared by mean CPU per vector: fastfir~'s as the CPU time of its
// thread over a whole run, read once before and once after it;
// zita-convolver's as the CPU time of the whole process (its worker threads
// included, to the end of their pending work) over as many vectors.
// zita-convolver runs as its users run it: vector mode and measured FFTW
// plans, set before `configure`.  It runs twice, once with all its threads
// pinned to the first core the program may use, and once spread over all of
// them (run the program under `taskset -c` with a few cores); fastfir~ runs
// on that first core.  The runs go in the order zita pinned, zita spread,
// fastfir~, zita spread, zita pinned, so that a change of load falls on all
// alike.
//
// fastfir~'s schedule repeats with the period of its largest partition, so
// the run covers several whole periods and each position in the period has
// several measurements.  A second run of fastfir~ times each perform call in
// its thread's CPU time, less the cost of reading that clock twice, for the
// spread of the cost over the period (median, p99.9, maximum), taken from
// each position's median measurement: on a shared machine single
// measurements also carry interrupts and caches emptied by other processes,
// which the raw figures ("raw_") keep, together with the count of calls
// during which the thread was preempted.
//
// zita-convolver is built in when CMake finds it (libzita-convolver-dev);
// without it the ratio is left out.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "orvane/app/host_classes.h"

#include <pthread.h>
#include <sched.h>

#ifdef ORVANE_HAVE_ZITA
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

// The cores this program may use, and the calling thread bound to a set of
// them; a thread inherits the binding of the thread that creates it.
cpu_set_t allowed_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    return set;
}

cpu_set_t first_core_of(const cpu_set_t& set) {
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) {
            CPU_SET(c, &one);
            break;
        }
    return one;
}

void bind_to(const cpu_set_t& set) { pthread_setaffinity_np(pthread_self(), sizeof set, &set); }

// The thread CPU time of an empty pair of clock readings, the least of many:
// what each per-call measurement carries besides the call.
double clock_pair_seconds() {
    double least = 1;
    for (int i = 0; i < 1000; ++i) {
        const double before = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
        least = std::min(least, cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - before);
    }
    return least;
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

    // Thread CPU seconds of `vectors` perform calls, read once around them all.
    double run(long vectors) {
        const double before = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
        for (long v = 0; v < vectors; ++v) perform();
        return cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - before;
    }

    // Thread CPU seconds of each of `vectors` perform calls, less `clock_pair`;
    // counts the calls during which the thread was preempted.
    std::vector<double> run_each(long vectors, double clock_pair, long* preempted) {
        std::vector<double> t(static_cast<size_t>(vectors));
        long switches = involuntary_switches();
        for (long v = 0; v < vectors; ++v) {
            const double before = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
            perform();
            t[size_t(v)] = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - before - clock_pair;
            const long now = involuntary_switches();
            *preempted += now != switches;
            switches = now;
        }
        return t;
    }
};

#ifdef ORVANE_HAVE_ZITA
// zita-convolver with the same responses, partitions from `minpart` (the
// vector size, or a larger block) up to its largest, in vector mode with
// measured FFTW plans, worker threads at the default policy, on the cores
// the calling thread is bound to.
struct ZitaRig {
    Convproc conv;
    int vs, count;
    bool ok = false;

    ZitaRig(long frames, int count_, int vs_, int minpart) : vs(vs_), count(count_) {
        conv.set_options(Convproc::OPT_VECTOR_MODE | Convproc::OPT_FFTW_MEASURE);
        if (conv.configure(1, uint32_t(count), uint32_t(frames), uint32_t(vs), uint32_t(minpart), Convproc::MAXPART,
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

// zita-convolver's mean process CPU per vector over runs of `vectors`, its
// threads on the cores of `cores`.
struct ZitaMean {
    double seconds = 0;
    int runs = 0;
    void run(long frames, int count, int vs, int minpart, long vectors, const cpu_set_t& cores) {
        const cpu_set_t caller = allowed_cores();
        bind_to(cores);
        {
            ZitaRig z(frames, count, vs, minpart);
            if (z.ok) {
                seconds += z.run(vectors) / double(vectors);
                ++runs;
            }
        }
        bind_to(caller);
    }
    double mean() const { return runs > 0 ? seconds / runs : 0; }
};
#endif

// args: response length in ms, response count, block, vector size.  One
// iteration runs whole periods of the largest partition: at least five, and
// at least 16384 vectors.
void BM_fastfir_per_vector(benchmark::State& state) {
    const long frames = long(double(state.range(0)) * kRate / 1000.0);
    const int count = int(state.range(1)), block = int(state.range(2)), vs = int(state.range(3));
    const cpu_set_t all = allowed_cores(), first = first_core_of(all);
    bind_to(first);
    FastfirRig rig(frames, count, block, vs);
    const long periods = std::max(5L, 16384 / rig.period);
    const long vectors = periods * rig.period;
    const double clock_pair = clock_pair_seconds();
#ifdef ORVANE_HAVE_ZITA
    // zita-convolver's smallest partition: the vector size (no latency) and,
    // where fastfir~'s block is larger, that block as well.
    ZitaMean pinned, spread, block_pinned, block_spread;
    auto run_zita = [&](bool forward) {
        for (int i = 0; i < 2; ++i) {
            const bool one_core = (i == 0) == forward;
            (one_core ? pinned : spread).run(frames, count, vs, vs, vectors, one_core ? first : all);
            if (block != vs)
                (one_core ? block_pinned : block_spread).run(frames, count, vs, block, vectors, one_core ? first : all);
        }
    };
    run_zita(true);
#endif
    double total = 0;
    std::vector<double> t;
    long preempted = 0;
    for (auto _ : state) {
        total = rig.run(vectors);
        state.SetIterationTime(total);
        t = rig.run_each(vectors, clock_pair, &preempted);
    }
#ifdef ORVANE_HAVE_ZITA
    run_zita(false);
#endif
    bind_to(all);
    // Each position's median over the periods.
    std::vector<double> positions(static_cast<size_t>(rig.period));
    std::vector<double> at(static_cast<size_t>(periods));
    for (long i = 0; i < rig.period; ++i) {
        for (long r = 0; r < periods; ++r) at[size_t(r)] = t[size_t(r * rig.period + i)];
        positions[size_t(i)] = median_of(at);
    }
    const double mean = total / double(vectors);
    const Spread s = spread_of(positions), raw = spread_of(t);
    const double us = 1e6, budget = double(vs) / kRate;
    state.counters["vectors"] = double(vectors);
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
    state.counters["clock_pair_us"] = clock_pair * us;
#ifdef ORVANE_HAVE_ZITA
    auto report = [&](const char* name, const ZitaMean& z) {
        if (z.runs == 0) return;
        state.counters[std::string("zita_") + name + "_us"] = z.mean() * us;
        state.counters[std::string("per_zita_") + name] = mean / z.mean();
    };
    report("pinned", pinned);
    report("spread", spread);
    report("block_pinned", block_pinned);
    report("block_spread", block_spread);
#endif
    state.SetItemsProcessed(vectors * vs);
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
