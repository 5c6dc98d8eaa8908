// What the benchmarks of the kernel classes (panners, gain stages, mixers,
// encoders, decoders) share: the class and the plain loops of its arithmetic
// run side by side, settled or gliding on every timed vector.
//
// The plain loops (plain_isa.h) are what plain code of the same arithmetic
// is: channels outside and samples inside, through restrict-qualified
// pointers, the vector size a run-time value, one routine per vector; a glide
// advances all its gains together, sample by sample, into a table of the
// vector's gains that plain channel loops then apply (each sample's gain is
// the previous one plus the increment, so a glide cannot be vectorised over
// samples).  They compute the very bits the class computes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "plain_isa.h"
#include "side_by_side.h"

namespace orvane::bench {

// A rate the host accepts (the highest) at which a 5 ms glide lasts 50001
// samples and a 30 ms one 300001: with a fresh glide before each batch of
// kGlideBatch vectors of up to 256 samples, every timed vector glides.  The
// rate changes nothing else in these perform routines.
constexpr double kGlideRate = 1e7;
constexpr int kGlideBatch = 128;
constexpr int kSettledBatch = 256;

// A plain loop built for each instruction set: one vector each.  `between`
// runs untimed before each batch (to start a fresh glide); may be empty.
struct PlainBuilds {
    std::function<void()> base = {}, avx2 = {};
    std::function<void()> between = {};
};

// The class (one vector per call, through the host's perform_of) side by side
// with the plain loop of the instruction set its kernel runs in here, and
// with the baseline build too where that is AVX2.  Counters in ns per
// vector: `class`, `plain`, `plain_base`; and the ratios `class/plain`,
// `class/plain_base`, each the median over the turns.
inline void class_beside_plain(benchmark::State& state, const std::string& label, std::function<void()> cls,
                               std::function<void()> cls_between, const PlainBuilds& plain, bool gliding) {
    const bool avx2 = kernels_run_avx2() && plain.avx2;
    std::vector<Side> sides = {{"class", std::move(cls), std::move(cls_between)},
                               {"plain", in_chain_mode(avx2 ? plain.avx2 : plain.base), plain.between}};
    if (avx2) sides.push_back({"plain_base", in_chain_mode(plain.base), plain.between});
    const Timings t = side_by_side(state, sides, gliding ? kGlideBatch : kSettledBatch);
    state.counters["class/plain"] = t.ratio(0, 1);
    if (avx2) state.counters["class/plain_base"] = t.ratio(0, 2);
    state.SetLabel(label + (avx2 ? " (AVX2)" : " (baseline)"));
}

// A message into the class's control inlet; `round` tells two values apart.
typedef std::function<void(TestHost&, t_object*, int round)> class_message;

// The class `cls` settled at 48 kHz after message round 0, beside `plain`.
inline void settled_beside_plain(benchmark::State& state, const std::string& cls, const std::string& args, int vs,
                                 const class_message& send, const PlainBuilds& plain, const std::string& label) {
    TestHost& h = bench_host(48000, vs);
    auto perform = prepared_perform(h, cls, args, 100, [&](t_object* x) {
        if (send) send(h, x, 0);
    });
    class_beside_plain(state, label, perform, {}, plain, false);
}

// The class `cls` gliding on every timed vector: message round r starts a
// fresh glide before batch r.
inline void gliding_beside_plain(benchmark::State& state, const std::string& cls, const std::string& args, int vs,
                                 const class_message& send, const PlainBuilds& plain, const std::string& label) {
    TestHost& h = bench_host(kGlideRate, vs);
    t_object* obj = nullptr;
    auto perform = prepared_perform(h, cls, args, 1, [&](t_object* x) {
        obj = x;
        h.dsp_start();
        h.run_vectors(1);   // the chain stores the rate the glide length comes from
    });
    int round = 0;
    class_beside_plain(state, label, perform, [&] { send(h, obj, round++); }, plain, true);
}

// A plain loop's vectors, noise in [-1, 1), each starting on a cache line of
// one block and a cache line apart: where they lie never slows the plain loop
// down, whatever the heap looks like in this run (the class's vectors lie
// where the host puts them).
struct PlainVectors {
    int vs, stride;
    std::vector<float> block;
    float* base;
    PlainVectors(int count, int vs_) : vs(vs_), stride((vs_ + 15) / 16 * 16 + 16), block(size_t(count * stride + 16)) {
        base = block.data() + (16 - (reinterpret_cast<uintptr_t>(block.data()) / sizeof(float)) % 16) % 16;
        uint32_t seed = 7;
        for (float& s : block) {
            seed = seed * 1664525u + 1013904223u;
            s = float(int32_t(seed)) / 2147483648.0f;
        }
    }
    float* operator[](int k) { return base + k * stride; }
};

// The gains of a plain glide: K lanes, each its value reached and its
// increment, and the table a vector's gains go into, lane k's in row k (rows
// a vector size apart).
struct PlainGlide {
    int lanes, vs;
    std::vector<float> current, increment, table;
    PlainGlide(int k, int vs_) : lanes(k), vs(vs_), current(size_t(k)), increment(size_t(k)), table(size_t(k * vs_)) {
        for (int j = 0; j < k; ++j) current[size_t(j)] = 0.1f + 0.05f * float(j);
    }
    // A fresh glide: increments of either sign, told apart by `round`.
    void restart(int round) {
        for (int j = 0; j < lanes; ++j) increment[size_t(j)] = float((round & 1) ? -1 : 1) * 1e-7f * float(j + 1);
    }
    float* row(int k) { return table.data() + size_t(k) * size_t(vs); }
};

}  // namespace orvane::bench
