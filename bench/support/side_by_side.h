// Subjects timed side by side: each benchmark iteration runs every subject in
// turn for a batch of calls, so that a change in the machine's load falls on
// all of them alike and their ratios hold.  Each subject's mean cost per call
// becomes a counter, in ns.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "orvane/embed.h"

namespace orvane::bench {

struct Side {
    std::string name;
    std::function<void()> run;
    // Runs between two batches, untimed (to restart a glide, say); may be empty.
    std::function<void()> between = {};
    double seconds = 0;
};

// Gives each subject's mean cost per call, in ns, in the order given.
inline std::vector<double> side_by_side(benchmark::State& state, std::vector<Side>& subjects, int batch = 256) {
    for (auto _ : state)
        for (Side& s : subjects) {
            if (s.between) s.between();
            const auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < batch; ++i) s.run();
            benchmark::ClobberMemory();
            s.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
    std::vector<double> ns;
    const double calls = double(state.iterations()) * batch;
    for (const Side& s : subjects) {
        ns.push_back(calls > 0 ? s.seconds * 1e9 / calls : 0.0);
        state.counters[s.name] = ns.back();
    }
    return ns;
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

// Two copies of one object in the host's chain, as subjects "sounding" and
// "decayed".  make(vectors) creates a copy with noise on its signal inlets for
// that many vectors and silence after.  The decayed copy comes first and runs
// through `sounding_vectors` of noise and `silent_vectors` of silence; then
// the sounding copy runs through its noise but one vector, which stays on its
// inlets for every timed call.  Empty when a copy could not be made.
inline std::vector<Side> sounding_and_decayed(Host& h, const std::function<t_object*(long)>& make,
                                              long sounding_vectors, long silent_vectors) {
    t_object* decayed = make(sounding_vectors);
    h.dsp_start();
    h.run_vectors(sounding_vectors + silent_vectors);
    t_object* sounding = make(sounding_vectors + 1);
    h.run_vectors(sounding_vectors);
    if (!decayed || !sounding) return {};
    return {{"sounding", h.perform_of(sounding)}, {"decayed", h.perform_of(decayed)}};
}

}  // namespace orvane::bench
