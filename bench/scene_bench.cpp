// The whole demo scene at 48 kHz with vectors of 64: S moving sources, each
// with its own positioner, pan law and panner, all summed on eight loudspeaker
// lines through the panners' aux inputs, in one shared room (early
// reflections, cluster, tail).  S is the benchmark's argument; 0 is the room
// alone.
//
// Every source is given a new position every 40 ms, at a phase of its own
// (drawn once, with a fixed seed), so that the messages arrive spread over
// the vectors as real sources send them.  Each vector is timed on its own,
// with the messages and clocks that fall in it, and the counters give:
//   mean_us, p999_us        mean and 99.9th percentile of the thread's CPU
//                           time per vector (the cost on one core, without
//                           the time the thread waited for it)
//   wall_mean_us, wall_p999_us   the same in wall time
//   budget_us               how long a vector lasts: 64 samples at 48 kHz
// A scene runs in real time on one core while p999_us stays within budget_us.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_support.h"
#include "orvane/app/host_classes.h"

using namespace orvane;
using namespace orvane::bench;

namespace {

constexpr double kRate = 48000;
constexpr int kVector = 64;
constexpr double kBudgetUs = 1e6 * kVector / kRate;
constexpr long kVectorsPerRun = 750;   // one second of sound per iteration
constexpr double kPeriodMs = 40;       // each source's position period

struct Source {
    t_object* positioner;
    double next;        // logical ms of its next position
    double degrees;     // where on its circle it is
    double step;        // degrees per position
    std::vector<t_atom> az;   // the message's atoms, reused
};

struct Scene {
    TestHost& h;
    std::vector<Source> sources;
};

void must(bool ok) {
    if (!ok) throw std::runtime_error("scene: a cord or an object was refused");
}

t_object* make(TestHost& h, const std::string& cls, const std::string& args = "") {
    t_object* x = h.create(cls, parse_atoms(args));
    if (!x) throw std::runtime_error("scene: can't create " + cls);
    return x;
}

// Builds the scene with `count` sources, each starting at a phase of its own.
Scene build(int count) {
    TestHost& h = bench_host(kRate, kVector);
    app::register_host_classes();
    Scene s{h, {}};
    t_object* early = make(h, "refl8m~", "100.");
    t_object* cluster = make(h, "burst8m~", "100.");
    t_object* tail = make(h, "tail8m~", "100.");
    for (int k = 0; k < 8; ++k) must(h.connect(early, k + 2, cluster, k));
    for (int k = 0; k < 12; ++k) must(h.connect(cluster, k, tail, k));
    const float early_delays[8] = {7.3f, 11.9f, 17.1f, 23.3f, 29.9f, 37.1f, 43.7f, 49.3f};
    for (int i = 1; i <= 8; ++i)
        h.send_list(early, 1, {make_long(i), make_float(early_delays[i - 1]), make_float(0.5f)});
    h.send_list(early, 2, parse_atoms("1. 0. 0. 0. 0."));
    h.send_float(early, 3, 0.08f);
    h.send_list(cluster, 9, parse_atoms("1. 0. 0. 0. 0."));
    h.send_float(cluster, 10, 0.05f);
    const float tail_delays[8] = {29.7f, 37.1f, 41.3f, 43.9f, 53.3f, 59.9f, 67.1f, 73.9f};
    for (int i = 1; i <= 8; ++i)
        h.send_list(tail, 12,
                    {make_long(i), make_float(0.35f), make_float(1.6f), make_float(1.3f), make_float(1.f),
                     make_float(0.5f), make_float(tail_delays[i - 1])});
    h.send_list(tail, 13, parse_atoms("250. 4000."));
    h.send_float(tail, 14, 0.05f);

    uint32_t seed = 12345;
    auto uniform = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return double(seed >> 8) / double(1u << 24);
    };
    t_object* previous = nullptr;   // the panner whose outputs this one's aux inputs sum
    for (int i = 0; i < count; ++i) {
        t_object* noise = make(h, "noise~", std::to_string(i + 1));
        t_object* pos = make(h, "positioner_ext");
        t_object* sq = make(h, "sqxy");
        t_object* law = make(h, "rect8");
        t_object* pack = make(h, "pack", "0. 0. 0. 0. 0. 0. 0. 0.");
        t_object* pan = make(h, "rect8~");
        must(h.connect(pos, 0, sq, 0));
        must(h.connect(sq, 1, law, 1));
        must(h.connect(sq, 0, law, 0));
        for (int k = 0; k < 8; ++k) must(h.connect(law, k, pack, k));
        must(h.connect(pack, 0, pan, 9));
        must(h.connect(noise, 0, pan, 0));
        if (i == 0) must(h.connect(noise, 0, early, 0));
        for (int k = 0; k < 8; ++k) {
            if (previous) must(h.connect(previous, k, pan, k + 1));
            else {
                must(h.connect(early, k % 2, pan, k + 1));
                must(h.connect(tail, k % 4, pan, k + 1));
            }
        }
        previous = pan;
        s.sources.push_back(Source{pos, kPeriodMs * uniform(), 360 * uniform(), 1 + 6 * uniform(),
                                   {make_long(0), make_float(1.f)}});
    }
    h.dsp_start();
    return s;
}

// The positions due before the next vector ends, handed to the host at their
// own times.
void schedule_due(Scene& s) {
    const double end = s.h.now() + 1000.0 * kVector / kRate;
    for (Source& src : s.sources) {
        while (src.next < end) {
            src.degrees += src.step;
            if (src.degrees >= 360) src.degrees -= 360;
            src.az[0].a_w.w_long = int32_t(src.degrees) - 180;
            Source* p = &src;
            TestHost* h = &s.h;
            h->at(src.next, [h, p] { h->send(p->positioner, 0, "Az", p->az); });
            src.next += kPeriodMs;
        }
    }
}

double thread_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    const size_t k = std::min(v.size() - 1, size_t(p * double(v.size())));
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(k), v.end());
    return v[k];
}

double mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return v.empty() ? 0 : sum / double(v.size());
}

void BM_scene(benchmark::State& state) {
    Scene s = build(int(state.range(0)));
    // One second to settle: the chain built, the room filled, every queue
    // at its working size.
    for (long v = 0; v < kVectorsPerRun; ++v) {
        schedule_due(s);
        s.h.run_vectors(1);
    }
    std::vector<double> cpu, wall;
    for (auto _ : state) {
        double iteration = 0;
        for (long v = 0; v < kVectorsPerRun; ++v) {
            schedule_due(s);
            const auto w0 = std::chrono::steady_clock::now();
            const double c0 = thread_seconds();
            s.h.run_vectors(1);
            const double c1 = thread_seconds();
            const auto w1 = std::chrono::steady_clock::now();
            const double w = std::chrono::duration<double>(w1 - w0).count();
            cpu.push_back(1e6 * (c1 - c0));
            wall.push_back(1e6 * w);
            iteration += w;
        }
        state.SetIterationTime(iteration);
    }
    state.counters["mean_us"] = mean(cpu);
    state.counters["p999_us"] = percentile(cpu, 0.999);
    state.counters["wall_mean_us"] = mean(wall);
    state.counters["wall_p999_us"] = percentile(wall, 0.999);
    state.counters["budget_us"] = kBudgetUs;
    s.h.reset();
}

}  // namespace

BENCHMARK(BM_scene)
    ->Arg(0)
    ->Arg(100)
    ->Arg(200)
    ->Arg(400)
    ->Arg(800)
    ->Iterations(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
