// Benchmarks measure a class's perform routine through the host: the object is
// created by name, its chain built, and only its own perform routines timed.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "orvane/harness.h"

namespace orvane::bench {

// A fresh host with the build's plug-ins, at the given rate and vector size.
inline TestHost& bench_host(double sr, int vs) {
    TestHost& h = TestHost::get();
    h.reset();
    h.clear_plugin_dirs();
    h.add_plugin_dir(ORVANE_PLUGIN_DIR);
    h.set_samplerate(sr);
    h.set_vectorsize(vs);
    return h;
}

// Creates `cls`, feeds every signal inlet with noise, starts DSP, runs a few
// vectors (so glides settle), and returns the object's perform call.
// `configure` runs once the object exists (to send it its messages).
inline std::function<void()> prepared_perform(TestHost& h, const std::string& cls, const std::string& args = "",
                                              int settle_vectors = 100,
                                              const std::function<void(t_object*)>& configure = {}) {
    t_object* x = h.create(cls, parse_atoms(args));
    if (!x) return [] {};
    if (configure) configure(x);
    uint32_t seed = 1;
    for (int k = 0; k < h.inlet_count(x); ++k) {
        if (!h.inlet_is_signal(x, k)) continue;
        std::vector<float> v(size_t(h.vectorsize()) * size_t(settle_vectors + 1));
        for (float& s : v) {
            seed = seed * 1664525u + 1013904223u;
            s = float(int32_t(seed)) / 2147483648.0f;
        }
        h.set_input(x, k, std::move(v));
    }
    h.dsp_start();
    h.run_vectors(settle_vectors);
    return h.perform_of(x);
}

}  // namespace orvane::bench
