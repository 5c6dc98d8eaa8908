// What the benchmarks of the panners and gain stages share: timing vectors
// that all glide, and the plain loops of the same arithmetic that stand beside
// the classes as their references.
//
// A reference is the plain, best loop of the arithmetic the class states:
// channels outside, samples inside, through restrict pointers, unrolled by
// eight so that -O2 turns it into vector instructions, and compiled for AVX2
// as well as for any x86-64 with the choice made at run time.  A glide is the
// same float accumulation of one increment per sample, lanes four at a time
// into a gain table, then a pass over each channel.  A reference runs as a
// perform routine: called through a pointer with its argument vector, from a
// closure shaped as the host's perform_of, so that the figures compare the
// loops and not the calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <xmmintrin.h>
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
// the step list, in the chain's float mode (flush-to-zero and
// denormals-are-zero, the caller's mode restored after).
typedef t_int* (*plain_perform)(t_int* w);
inline std::function<void()> as_perform(plain_perform fn, std::vector<t_int> args) {
    struct step {
        plain_perform fn;
        std::vector<t_int> args;
    };
    struct chain_float_mode {
        const unsigned saved = _mm_getcsr();
        chain_float_mode() { _mm_setcsr(saved | 0x8040u); }
        ~chain_float_mode() { _mm_setcsr(saved); }
    };
    std::vector<step> steps{{fn, std::move(args)}};
    return [steps]() mutable {
        chain_float_mode flush;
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

#define PLAIN_LOOP __attribute__((noinline, unused, target_clones("avx2", "default")))

template <class Body>
inline __attribute__((always_inline)) void plain_by_eight(int n, Body&& body) {
    int i = 0;
    for (; i + 8 <= n; i += 8)
        for (int j = 0; j < 8; ++j) body(i + j);
    for (; i < n; ++i) body(i);
}

PLAIN_LOOP static void plain_scale(const float* __restrict in, float* __restrict out, float g, int n) {
    plain_by_eight(n, [&](int i) { out[i] = in[i] * g; });
}

PLAIN_LOOP static void plain_scale_add(const float* __restrict in, const float* __restrict add,
                                       float* __restrict out, float g, int n) {
    plain_by_eight(n, [&](int i) { out[i] = in[i] * g + add[i]; });
}

PLAIN_LOOP static void plain_scale_table(const float* __restrict in, const float* __restrict g,
                                         float* __restrict out, int n) {
    plain_by_eight(n, [&](int i) { out[i] = in[i] * g[i]; });
}

PLAIN_LOOP static void plain_scale_add_table(const float* __restrict in, const float* __restrict add,
                                             const float* __restrict g, float* __restrict out, int n) {
    plain_by_eight(n, [&](int i) { out[i] = in[i] * g[i] + add[i]; });
}

constexpr int kPlainBlock = 64;

// K lanes of a glide: the value each has reached and its increment.
template <int K>
struct plain_glide {
    float current[K];
    float increment[K];
};

// The next m gains of every lane: gain[k][i] = (current[k] += increment[k]),
// sample by sample, four lanes side by side in four accumulators (the fastest
// of the plain forms: one lane at a time waits on each addition, and all
// lanes at once leave the accumulators in memory).
template <int K>
__attribute__((noinline, unused)) static void plain_glide_table(plain_glide<K>& glide,
                                                                float (*__restrict gain)[kPlainBlock], int m) {
    float* __restrict current = glide.current;
    const float* __restrict increment = glide.increment;
    int k = 0;
    for (; k + 4 <= K; k += 4) {
        float c0 = current[k], c1 = current[k + 1], c2 = current[k + 2], c3 = current[k + 3];
        const float d0 = increment[k], d1 = increment[k + 1], d2 = increment[k + 2], d3 = increment[k + 3];
        for (int i = 0; i < m; ++i) {
            gain[k][i] = c0 += d0;
            gain[k + 1][i] = c1 += d1;
            gain[k + 2][i] = c2 += d2;
            gain[k + 3][i] = c3 += d3;
        }
        current[k] = c0, current[k + 1] = c1, current[k + 2] = c2, current[k + 3] = c3;
    }
    for (; k < K; ++k) {
        float c = current[k];
        const float d = increment[k];
        for (int i = 0; i < m; ++i) gain[k][i] = c += d;
        current[k] = c;
    }
}

// Runs `apply(i, m, gains)` over a vector of n in blocks of kPlainBlock, the
// gains of each block first written by the glide.
template <int K, class Apply>
inline __attribute__((always_inline)) void plain_glide_blocks(plain_glide<K>& glide, int n, Apply&& apply) {
    float gain[K][kPlainBlock];
    for (int i = 0; i < n; i += kPlainBlock) {
        const int m = n - i < kPlainBlock ? n - i : kPlainBlock;
        plain_glide_table<K>(glide, gain, m);
        apply(i, m, gain);
    }
}

}  // namespace orvane::bench
