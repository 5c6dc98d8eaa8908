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

}  // namespace orvane::bench
