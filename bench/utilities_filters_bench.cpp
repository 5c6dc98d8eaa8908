// Cost of the filters' and mixers' perform routines per sample, at 48 kHz
// with vectors of 64: the crossfading filters idle and fading, the switching
// recursive filters, the equaliser, the state-variable filter with fixed and
// signal parameters, and the mixers side by side with plain loops of their
// arithmetic.
#include <chrono>
#include <string>
#include <vector>

#include "bench_support.h"
#include "side_by_side.h"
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

// The mixers' anchor: the plain loop of each mixer's arithmetic, sample by
// sample through restrict pointers, built with the classes' flags, run side
// by side with the class, for a vector size known at run time only, as a
// perform routine's (PLAIN_LOOP).
namespace {

using cvec = const float* __restrict;
using ovec = float* __restrict;

PLAIN_LOOP void plain_walsh2(cvec x0, cvec x1, ovec y0, ovec y1, int n) {
    for (int i = 0; i < n; ++i) {
        y0[i] = x0[i] + x1[i];
        y1[i] = x0[i] - x1[i];
    }
}

// Rows 0 .. 3 of the Hadamard matrix on the outlets named by `row`, times g.
template <bool scaled>
PLAIN_LOOP void plain_hadamard4(cvec x0, cvec x1, cvec x2, cvec x3, ovec y0, ovec y1, ovec y2, ovec y3,
                                            float g, int n) {
    for (int i = 0; i < n; ++i) {
        const float a = x0[i] + x1[i], b = x0[i] - x1[i], c = x2[i] + x3[i], d = x2[i] - x3[i];
        if constexpr (scaled) {   // permix4~: rows 3, 1, 0, 2
            y0[i] = (b - d) * g;
            y1[i] = (b + d) * g;
            y2[i] = (a + c) * g;
            y3[i] = (a - c) * g;
        } else {
            y0[i] = a + c;
            y1[i] = b + d;
            y2[i] = a - c;
            y3[i] = b - d;
        }
    }
}

template <bool scaled>
PLAIN_LOOP void plain_hadamard8(cvec x0, cvec x1, cvec x2, cvec x3, cvec x4, cvec x5, cvec x6, cvec x7,
                                            ovec y0, ovec y1, ovec y2, ovec y3, ovec y4, ovec y5, ovec y6, ovec y7,
                                            float g, int n) {
    for (int i = 0; i < n; ++i) {
        const float a = x0[i] + x1[i], b = x0[i] - x1[i], c = x2[i] + x3[i], d = x2[i] - x3[i];
        const float e = x4[i] + x5[i], f = x4[i] - x5[i], h = x6[i] + x7[i], k = x6[i] - x7[i];
        const float p0 = a + c, p1 = b + d, p2 = a - c, p3 = b - d;
        const float q0 = e + h, q1 = f + k, q2 = e - h, q3 = f - k;
        if constexpr (scaled) {   // permix8~: rows 7, 4, 1, 5, 6, 2, 0, 3
            y0[i] = (p3 - q3) * g;
            y1[i] = (p0 - q0) * g;
            y2[i] = (p1 + q1) * g;
            y3[i] = (p1 - q1) * g;
            y4[i] = (p2 - q2) * g;
            y5[i] = (p2 + q2) * g;
            y6[i] = (p0 + q0) * g;
            y7[i] = (p3 + q3) * g;
        } else {
            y0[i] = p0 + q0;
            y1[i] = p1 + q1;
            y2[i] = p2 + q2;
            y3[i] = p3 + q3;
            y4[i] = p0 - q0;
            y5[i] = p1 - q1;
            y6[i] = p2 - q2;
            y7[i] = p3 - q3;
        }
    }
}

PLAIN_LOOP void plain_permix6(cvec x0, cvec x1, cvec x2, cvec x3, cvec x4, cvec x5, ovec y0, ovec y1,
                                          ovec y2, ovec y3, ovec y4, ovec y5, int n) {
    for (int i = 0; i < n; ++i) {
        const float a = float(double(x0[i] + x1[i] + x2[i] + x3[i] + x4[i] + x5[i]) * -0.333333);
        y0[i] = x5[i] + a;
        y1[i] = x0[i] + a;
        y2[i] = x1[i] + a;
        y3[i] = x2[i] + a;
        y4[i] = x3[i] + a;
        y5[i] = x4[i] + a;
    }
}

}  // namespace

namespace {
// Each mixer side by side with its anchor (counters in ns per vector, and
// their ratio, class/plain).
void BM_mixers(benchmark::State& state) {
    static const int channels[] = {2, 4, 8, 4, 6, 8};
    const int k = int(state.range(0));
    const int N = channels[k];
    std::vector<std::vector<float>> in(static_cast<size_t>(N), std::vector<float>(kVector));
    std::vector<std::vector<float>> out(static_cast<size_t>(N), std::vector<float>(kVector));
    uint32_t seed = 1;
    for (auto& v : in)
        for (float& s : v) {
            seed = seed * 1664525u + 1013904223u;
            s = float(int32_t(seed)) / 2147483648.0f;
        }
    const float* x[8];
    float* y[8];
    for (int j = 0; j < N; ++j) {
        x[j] = in[size_t(j)].data();
        y[j] = out[size_t(j)].data();
    }
    auto plain = [&] {
        switch (k) {
        case 0: plain_walsh2(x[0], x[1], y[0], y[1], kVector); break;
        case 1: plain_hadamard4<false>(x[0], x[1], x[2], x[3], y[0], y[1], y[2], y[3], 1.f, kVector); break;
        case 2:
            plain_hadamard8<false>(x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], y[0], y[1], y[2], y[3], y[4], y[5],
                                   y[6], y[7], 1.f, kVector);
            break;
        case 3: plain_hadamard4<true>(x[0], x[1], x[2], x[3], y[0], y[1], y[2], y[3], 0.5f, kVector); break;
        case 4: plain_permix6(x[0], x[1], x[2], x[3], x[4], x[5], y[0], y[1], y[2], y[3], y[4], y[5], kVector); break;
        case 5:
            plain_hadamard8<true>(x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], y[0], y[1], y[2], y[3], y[4], y[5],
                                  y[6], y[7], 0.35355338f, kVector);
            break;
        }
    };
    TestHost& h = bench_host(kRate, kVector);
    std::vector<Side> sides = {{"class", prepared_perform(h, kMixers[k], "", 10)}, {"plain", in_chain_mode(plain)}};
    state.counters["class/plain"] = side_by_side(state, sides).ratio(0, 1);
    state.SetLabel(kMixers[k]);
}
}  // namespace
BENCHMARK(BM_mixers)->DenseRange(0, 5);
