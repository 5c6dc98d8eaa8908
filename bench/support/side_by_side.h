// Subjects timed side by side: each benchmark iteration (a turn) runs every
// subject in turn for a batch of calls, so that a change in the machine's
// load falls on all of them alike.  Each subject's mean cost per call becomes
// a counter, in ns; a ratio of two subjects is the median over the turns of
// the ratio of their batches, which a moment's preemption or a burst of load
// on a neighbour does not move.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "orvane/harness.h"

namespace orvane::bench {

struct Side {
    std::string name;
    std::function<void()> run;
    // Runs between two batches, untimed (to restart a glide, say); may be empty.
    std::function<void()> between = {};
};

struct Timings {
    std::vector<double> ns;                    // mean cost per call, per subject
    std::vector<std::vector<double>> batches;  // seconds of each batch, per subject

    // The median over the turns of subject a's batch over subject b's.
    double ratio(size_t a, size_t b) const {
        std::vector<double> r;
        for (size_t t = 0; t < batches[a].size(); ++t) r.push_back(batches[a][t] / batches[b][t]);
        if (r.empty()) return 0;
        std::nth_element(r.begin(), r.begin() + long(r.size() / 2), r.end());
        return r[r.size() / 2];
    }
};

inline Timings side_by_side(benchmark::State& state, std::vector<Side>& subjects, int batch = 256) {
    Timings t{std::vector<double>(subjects.size(), 0.0), std::vector<std::vector<double>>(subjects.size())};
    for (auto _ : state)
        for (size_t k = 0; k < subjects.size(); ++k) {
            Side& s = subjects[k];
            if (s.between) s.between();
            const auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < batch; ++i) s.run();
            benchmark::ClobberMemory();
            t.batches[k].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
    const double calls = double(state.iterations()) * batch;
    for (size_t k = 0; k < subjects.size(); ++k) {
        double sum = 0;
        for (double b : t.batches[k]) sum += b;
        t.ns[k] = calls > 0 ? sum * 1e9 / calls : 0.0;
        state.counters[subjects[k].name] = t.ns[k];
    }
    return t;
}

// An anchor run as perform_of runs a class: in the chain's floating-point
// mode, set around each call, so that both pay the same for it.
template <class F>
std::function<void()> in_chain_mode(F f) {
    return [f]() mutable {
        ChainFloatMode mode;
        f();
    };
}

// Noise in [-1, 1) from one generator, as the benchmarks feed it.
struct Noise {
    uint32_t seed = 1;
    float next() {
        seed = seed * 1664525u + 1013904223u;
        return float(int32_t(seed)) / 2147483648.0f;
    }
    std::vector<float> samples(size_t n) {
        std::vector<float> v(n);
        for (float& s : v) s = next();
        return v;
    }
};

// Noise on every signal inlet of x for `samples` samples, then silence.
inline void feed_noise(TestHost& h, t_object* x, long samples, Noise& noise) {
    for (int k = 0; k < h.inlet_count(x); ++k)
        if (h.inlet_is_signal(x, k)) h.set_input(x, k, noise.samples(size_t(samples)));
}

// Two copies of one object in the host's chain, as subjects "sounding" and
// "decayed", made by make() (configured, no input yet).  Both are created
// before DSP starts: creating an object while DSP runs rebuilds the chain,
// and a rebuild empties the delay lines and filters of the objects already
// in it, which would leave the decayed copy reset rather than decayed.  The
// decayed copy runs through `sounding_vectors` of noise and `silent_vectors`
// of silence while the sounding copy hears silence; then the sounding copy
// runs through its own noise but one vector, which stays on its inlets for
// every timed call (a feed rebuilds nothing).  Empty when a copy could not
// be made.
inline std::vector<Side> sounding_and_decayed(TestHost& h, const std::function<t_object*()>& make, Noise& noise,
                                              long sounding_vectors, long silent_vectors) {
    t_object* decayed = make();
    t_object* sounding = make();
    if (!decayed || !sounding) return {};
    const long vs = h.vectorsize();
    feed_noise(h, decayed, vs * sounding_vectors, noise);
    h.dsp_start();
    h.run_vectors(sounding_vectors + silent_vectors);
    feed_noise(h, sounding, vs * (sounding_vectors + 1), noise);
    h.run_vectors(sounding_vectors);
    return {{"sounding", h.perform_of(sounding)}, {"decayed", h.perform_of(decayed)}};
}

}  // namespace orvane::bench
