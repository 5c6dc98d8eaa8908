// What the benchmarks of the panners and gain stages share: timing vectors
// that all glide, and the plain loops of the same arithmetic that stand beside
// the classes as their references.
//
// A reference is the plain loop of the arithmetic the class states: channels
// outside, samples inside, through restrict pointers, built with the
// project's flags like the classes.  A glide is the same float accumulation
// of one increment per sample, run with each channel that it scales (a glide
// cannot be vectorised over samples: each sample adds to the previous sum).
// A reference runs as a perform routine: called through a pointer with its
// argument vector, from a closure shaped as the host's perform_of, so that the
// figures compare the loops and not the calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "bench_support.h"

namespace orvane::bench {

// A rate the host accepts at which a 5 ms glide lasts 50001 samples, longer
// than a batch of kGlideBatch vectors of 256: every timed vector glides.
constexpr double kGlideRate = 1e7;
constexpr int kGlideBatch = 32;

// Shows the mean time per vector beside the figures per iteration.
inline void count_vectors(benchmark::State& state, int64_t vectors, int vs) {
    state.SetItemsProcessed(vectors * vs);
    state.counters["per_vector"] =
        benchmark::Counter(double(vectors), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Times `run_vector`, one vector per iteration.
inline void time_settled(benchmark::State& state, int vs, const std::function<void()>& run_vector) {
    for (auto _ : state) run_vector();
    count_vectors(state, state.iterations(), vs);
}

// Times `run_vector` on batches of kGlideBatch vectors.  Before each batch,
// untimed, `retarget(round)` starts a fresh glide (the class's message, or
// the reference's new increments).  Register with ->UseManualTime().
inline void time_gliding(benchmark::State& state, int vs, const std::function<void(int)>& retarget,
                         const std::function<void()>& run_vector) {
    int round = 0;
    for (auto _ : state) {
        retarget(round++);
        const auto t0 = std::chrono::steady_clock::now();
        for (int v = 0; v < kGlideBatch; ++v) run_vector();
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    count_vectors(state, state.iterations() * kGlideBatch, vs);
}

// A message into the class's gain inlet; `round` tells two values apart.
typedef std::function<void(TestHost&, t_object*, int round)> gain_message;

// The class `cls` settled at 48 kHz after message round 0, one vector per
// iteration.
inline void time_class_settled(benchmark::State& state, const char* cls, int vs, const gain_message& send) {
    TestHost& h = bench_host(48000, vs);
    auto perform = prepared_perform(h, cls, "", 100, [&](t_object* x) { send(h, x, 0); });
    time_settled(state, vs, perform);
    state.SetLabel(cls);
}

// The class `cls` gliding: message round r starts a fresh glide before
// batch r.
inline void time_class_gliding(benchmark::State& state, const char* cls, int vs, const gain_message& send) {
    TestHost& h = bench_host(kGlideRate, vs);
    auto perform = prepared_perform(h, cls, "", 1);
    t_object* x = h.objects().back();
    time_gliding(state, vs, [&](int round) { send(h, x, round); }, perform);
    state.SetLabel(cls);
}

// A reference's vectors, noise in [-1, 1), each starting on a cache line of
// one block and a cache line apart: where they lie never slows the reference
// down, whatever the heap looks like in this run (the class's vectors lie
// where the host puts them).
struct plain_vectors {
    int vs, stride;
    std::vector<float> block;
    float* base;
    plain_vectors(int count, int vs_) : vs(vs_), stride((vs_ + 15) / 16 * 16 + 16), block(size_t(count * stride + 16)) {
        base = block.data() + (16 - (reinterpret_cast<uintptr_t>(block.data()) / sizeof(float)) % 16) % 16;
        uint32_t seed = 7;
        for (float& s : block) {
            seed = seed * 1664525u + 1013904223u;
            s = float(int32_t(seed)) / 2147483648.0f;
        }
    }
    int count() const { return int((block.size() - 16) / size_t(stride)); }
    float* operator[](int k) { return base + k * stride; }
};

// The reference's perform call, as perform_of gives the class's: through
// the step list, in the chain's floating-point mode (set around each call,
// the caller's mode restored after).
typedef t_int* (*plain_perform)(t_int* w);
inline std::function<void()> as_perform(plain_perform fn, std::vector<t_int> args) {
    struct step {
        plain_perform fn;
        std::vector<t_int> args;
    };
    std::vector<step> steps{{fn, std::move(args)}};
    return [steps]() mutable {
        ChainFloatMode flush;
        for (step& s : steps) s.fn(s.args.data());
    };
}

// A reference's perform call over its vectors: w holds each vector, then
// `state` (its gains or its glide), then the vector size.
inline std::function<void()> plain_perform_of(plain_perform fn, plain_vectors& vectors, void* state) {
    std::vector<t_int> args;
    for (int k = 0; k < vectors.count(); ++k) args.push_back(t_int(vectors[k]));
    args.push_back(t_int(state));
    args.push_back(vectors.vs);
    return as_perform(fn, args);
}

// The plain loops: one channel, samples inside, restrict-qualified vectors,
// for a vector size known at run time only, as a perform routine's.

// out = in g
[[maybe_unused]] PLAIN_LOOP static void plain_scale(const float* __restrict in, float* __restrict out,
                                                                float g, int n) {
    for (int i = 0; i < n; ++i) out[i] = in[i] * g;
}

// out = in g + add
[[maybe_unused]] PLAIN_LOOP static void plain_scale_add(const float* __restrict in,
                                                                    const float* __restrict add,
                                                                    float* __restrict out, float g, int n) {
    for (int i = 0; i < n; ++i) out[i] = in[i] * g + add[i];
}

// A glide: g grows by d before each sample, out = in g; gives the gain reached.
[[maybe_unused]] PLAIN_LOOP static float plain_glide(const float* __restrict in, float* __restrict out,
                                                                 float g, float d, int n) {
    for (int i = 0; i < n; ++i) {
        g += d;
        out[i] = in[i] * g;
    }
    return g;
}

// A glide written out, gains[i] = g after i + 1 increments of d; gives the
// gain reached.
[[maybe_unused]] PLAIN_LOOP static float plain_ramp(float* __restrict gains, float g, float d, int n) {
    for (int i = 0; i < n; ++i) {
        g += d;
        gains[i] = g;
    }
    return g;
}

// out = in gains, a gain per sample
[[maybe_unused]] PLAIN_LOOP static void plain_scale_each(const float* __restrict in, const float* __restrict gains,
                                                         float* __restrict out, int n) {
    for (int i = 0; i < n; ++i) out[i] = in[i] * gains[i];
}

// The same plus an aux input: out = in g + add.
[[maybe_unused]] PLAIN_LOOP static float plain_glide_add(const float* __restrict in,
                                                                     const float* __restrict add,
                                                                     float* __restrict out, float g, float d, int n) {
    for (int i = 0; i < n; ++i) {
        g += d;
        out[i] = in[i] * g + add[i];
    }
    return g;
}

// K lanes of a glide: the value each has reached and its increment.
template <int K>
struct plain_glide_state {
    float current[K];
    float increment[K];
};

}  // namespace orvane::bench
