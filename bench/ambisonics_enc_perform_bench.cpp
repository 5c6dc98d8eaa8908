// Cost per sample of the perform routines of the ambisonic encoders, the
// diffuse-field encoders, the B-format transformers and grid4x4~, at 48 kHz
// in vectors of 64: settled, and where the class glides, gliding.  A plain
// loop of the encoders' arithmetic (one multiply-add per channel) stands
// beside them.
#include <vector>

#include "bench_support.h"

using namespace orvane;
using namespace orvane::bench;

namespace {

struct Subject {
    const char* cls;
    int control_inlet;      // where its message goes; -1 for none
    const char* message;    // a list for that inlet
};

constexpr Subject subjects[] = {
    {"aenc_h1~", 9, "30 0.8 10"},
    {"aenc_p1~", 9, "30 0.8 10"},
    {"aenc_h2~", 9, "30 0.8 10"},
    {"aenc_h2v~", 9, "30 0.8 10"},
    {"awash_h1~", -1, ""},
    {"awash_p1~", -1, ""},
    {"awash_h2~", -1, ""},
    {"awash_h2v~", -1, ""},
    {"bxform", 6, "0.1 0.2 0.9 0.8 0.5 0.1 -0.5 0.8 0.2"},
    {"bxformsum", 10, "0.1 0.2 0.9 0.8 0.5 0.1 -0.5 0.8 0.2"},
    {"grid4x4~", 4, "0.5 0.1 0.2 0.3 0.1 0.5 0.1 0.2 0.3 0.2 0.5 0.1 0.1 0.3 0.2 0.5"},
};
constexpr int kSubjects = int(sizeof subjects / sizeof subjects[0]);

void BM_ambisonics_settled(benchmark::State& state) {
    const Subject& s = subjects[state.range(0)];
    const int vs = int(state.range(1));
    Host& h = bench_host(48000, vs);
    auto perform = prepared_perform(h, s.cls, "", 100, [&](t_object* x) {
        if (s.control_inlet >= 0) h.send(x, s.control_inlet, "list", parse_atoms(s.message));
    });
    for (auto _ : state) perform();
    state.SetLabel(s.cls);
    state.SetItemsProcessed(state.iterations() * vs);
}
BENCHMARK(BM_ambisonics_settled)->ArgsProduct({benchmark::CreateDenseRange(0, kSubjects - 1, 1), {64}});

// The classes that glide: at this rate a 30 ms glide is held to the longest
// the ramp counts (2^31 - 1 samples), which no run reaches, so every timed
// sample glides.  The chain runs once first, so that the rate is stored.
constexpr int kGliding[] = {0, 1, 2, 10};

void BM_ambisonics_gliding(benchmark::State& state) {
    const Subject& s = subjects[kGliding[state.range(0)]];
    const int vs = int(state.range(1));
    Host& h = bench_host(1e12, vs);
    auto perform = prepared_perform(h, s.cls, "", 1, [&](t_object* x) {
        h.dsp_start();
        h.run_vectors(1);
        h.send(x, s.control_inlet, "list", parse_atoms(s.message));
    });
    for (auto _ : state) perform();
    state.SetLabel(s.cls);
    state.SetItemsProcessed(state.iterations() * vs);
}
BENCHMARK(BM_ambisonics_gliding)->ArgsProduct({{0, 1, 2, 3}, {64}});

// The reference: five settled multiply-adds per sample as a plain loop.
void BM_plain_loop_5_channels(benchmark::State& state) {
    const int vs = int(state.range(0));
    std::vector<float> src(size_t(vs), 0.25f), bus(size_t(5 * vs), 0.5f), out(size_t(5 * vs));
    const float g[5] = {0.4f, 0.5f, 0.3f, 0.2f, 0.1f};
    for (auto _ : state) {
        for (int i = 0; i < vs; ++i) {
            const float s = src[size_t(i)];
            for (int k = 0; k < 5; ++k) out[size_t(k * vs + i)] = g[k] * s + bus[size_t(k * vs + i)];
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * vs);
}
BENCHMARK(BM_plain_loop_5_channels)->Arg(64);

}  // namespace
