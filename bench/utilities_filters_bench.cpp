// Cost of the filters' and mixers' perform routines per sample, at 48 kHz
// with vectors of 64: the crossfading filters idle and fading, the switching
// recursive filters, the equaliser, the state-variable filter with fixed and
// signal parameters, and the mixers side by side with plain loops of their
// arithmetic.
#include <chrono>
#include <string>
#include <vector>

#define PLAIN_LOOPS "plain/mixers.h"
#include "kernel_bench.h"
#include "orvane/app/host_classes.h"

using namespace orvane;
using namespace orvane::bench;

namespace {

constexpr double kRate = 48000;
constexpr int kVector = 64;

// `count` floats: each section a mild low-pass, b0 b1 b2 a1 a2, or with
// `gain` a gain of 0.5 then b1 b2 a1 a2 per section.
std::string coef_list(int sections, bool gain) {
    std::string s = gain ? "0.5" : "";
    for (int k = 0; k < sections; ++k) s += gain ? " 0.3 0.1 -0.6 0.2" : " 0.2 0.3 0.1 -0.6 0.2";
    return s;
}

void run(benchmark::State& state, const std::function<void()>& perform) {
    for (auto _ : state) perform();
    state.SetItemsProcessed(state.iterations() * kVector);
}

// At this rate (the highest the host takes) a 30 ms fade or glide lasts
// 300001 samples, 4687 vectors of 64.  `start` makes a fresh object whose fade
// has just begun and returns its perform call; it runs, untimed, before the
// first batch and again before the fade could end, so every timed vector
// fades.  Register with ->UseManualTime().
constexpr double kFadeRate = 1e7;
constexpr int kFadeBatch = 32;
constexpr int kFadeBatches = 4687 / kFadeBatch - 1;

void run_fading(benchmark::State& state, const std::function<std::function<void()>()>& start) {
    std::function<void()> perform;
    int batches_left = 0;
    for (auto _ : state) {
        if (batches_left-- == 0) {
            perform = start();
            batches_left = kFadeBatches - 1;
        }
        const auto t0 = std::chrono::steady_clock::now();
        for (int v = 0; v < kFadeBatch; ++v) perform();
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.SetItemsProcessed(state.iterations() * kFadeBatch * kVector);
}

// Idle: the list's fade has ended.  Fading: every timed vector fades.
void crossfade(benchmark::State& state, const std::string& cls, int sections, bool gain, bool fading) {
    auto start = [&, fading] {
        TestHost& h = bench_host(fading ? kFadeRate : kRate, kVector);
        return prepared_perform(h, cls, "", fading ? 1 : 200, [&](t_object* x) {
            h.dsp_start();
            h.run_vectors(1);   // the chain stores the rate the fade length comes from
            h.send_list(x, 1, parse_atoms(coef_list(sections, gain)));
        });
    };
    if (fading) run_fading(state, start);
    else run(state, start());
}

}  // namespace

namespace {
void BM_sos2x_idle(benchmark::State& s) { crossfade(s, "sos2x~", 1, false, false); }
void BM_sos2x_fading(benchmark::State& s) { crossfade(s, "sos2x~", 1, false, true); }
void BM_sos12x_idle(benchmark::State& s) { crossfade(s, "sos12x~", 6, false, false); }
void BM_sos12x_fading(benchmark::State& s) { crossfade(s, "sos12x~", 6, false, true); }
void BM_sos20x_idle(benchmark::State& s) { crossfade(s, "sos20x~", 10, false, false); }
void BM_sos20x_fading(benchmark::State& s) { crossfade(s, "sos20x~", 10, false, true); }
void BM_recur12x_idle(benchmark::State& s) { crossfade(s, "recur12x~", 6, true, false); }
void BM_recur12x_fading(benchmark::State& s) { crossfade(s, "recur12x~", 6, true, true); }
}  // namespace
BENCHMARK(BM_sos2x_idle);
BENCHMARK(BM_sos2x_fading)->UseManualTime();
BENCHMARK(BM_sos12x_idle);
BENCHMARK(BM_sos12x_fading)->UseManualTime();
BENCHMARK(BM_sos20x_idle);
BENCHMARK(BM_sos20x_fading)->UseManualTime();
BENCHMARK(BM_recur12x_idle);
BENCHMARK(BM_recur12x_fading)->UseManualTime();

namespace {
void BM_recur_switching(benchmark::State& state) {
    static const char* const cls[] = {"recur6~", "recur12~", "recur20~"};
    static const int sections[] = {3, 6, 10};
    const int k = int(state.range(0));
    TestHost& h = bench_host(kRate, kVector);
    auto perform = prepared_perform(h, cls[k], "", 10, [&](t_object* x) {
        h.send_list(x, 1, parse_atoms(coef_list(sections[k], true)));
    });
    state.SetLabel(cls[k]);
    run(state, perform);
}
}  // namespace
BENCHMARK(BM_recur_switching)->DenseRange(0, 2);

namespace {
// The equaliser settled, and with its gain gliding and its section fading
// on every timed sample.
void BM_tilt3x(benchmark::State& state) {
    const bool fading = state.range(0) != 0;
    auto start = [fading] {
        TestHost& h = bench_host(fading ? kFadeRate : kRate, kVector);
        return prepared_perform(h, "tilt3x~", "0.5", fading ? 1 : 200, [&](t_object* x) {
            h.send_atoms(x, 1, parse_atoms("Gl 6."));
            h.send_atoms(x, 1, parse_atoms("Gh -6."));
        });
    };
    state.SetLabel(fading ? "fading" : "settled");
    if (fading) run_fading(state, start);
    else run(state, start());
}
}  // namespace
BENCHMARK(BM_tilt3x)->Arg(0);
BENCHMARK(BM_tilt3x)->Arg(1)->UseManualTime();

namespace {
// Fixed parameters, or a signal on the frequency inlet (read every 16
// samples).
void BM_statevar2(benchmark::State& state) {
    const bool signals = state.range(0) != 0;
    TestHost& h = bench_host(kRate, kVector);
    app::register_host_classes();
    t_object* lfo = signals ? h.create("sig~", parse_atoms("1500.")) : nullptr;
    auto perform = prepared_perform(h, "statevar2", "1000. 0.8", 10, [&](t_object* x) {
        h.send_int(x, 0, 2);
        if (lfo) h.connect(lfo, 0, x, 1);
    });
    state.SetLabel(signals ? "frequency signal" : "fixed");
    run(state, perform);
}
}  // namespace
BENCHMARK(BM_statevar2)->Arg(0)->Arg(1);

namespace {
const char* const kMixers[] = {"walsh2~", "walsh4~", "walsh8~", "permix4~", "permix6~", "permix8~"};
}  // namespace

namespace {
// Each mixer side by side with the plain loop of its arithmetic
// (kernel_bench.h), sample by sample through restrict pointers: counters in
// ns per vector, and the ratios class/plain (the plain loop built for the
// instruction set the class's kernel runs in) and class/plain_base (built for
// any x86-64).
void BM_mixers(benchmark::State& state) {
    static const int channels[] = {2, 4, 8, 4, 6, 8};
    const int k = int(state.range(0));
    const int N = channels[k];
    PlainVectors v(2 * N, kVector);
    std::vector<const float*> x;
    std::vector<float*> y;
    for (int j = 0; j < N; ++j) {
        x.push_back(v[j]);
        y.push_back(v[N + j]);
    }
    PlainBuilds plain{[&] { plain_base::mix(k, x.data(), y.data(), kVector); }};
#if defined(__x86_64__)
    plain.avx2 = [&] { plain_avx2::mix(k, x.data(), y.data(), kVector); };
#endif
    TestHost& h = bench_host(kRate, kVector);
    class_beside_plain(state, kMixers[k], prepared_perform(h, kMixers[k], "", 10), {}, plain, false);
}
}  // namespace
BENCHMARK(BM_mixers)->DenseRange(0, 5);
