// The whole demo scene at 48 kHz with vectors of 64: S moving sources, each
// with its own positioner, pan law and panner, all summed on eight loudspeaker
// lines through the panners' aux inputs, in one shared room (early
// reflections, cluster, tail).
//
// Counters:
//   rt_factor             seconds of sound rendered per second of one core
//   sources_in_real_time  how many sources one core renders in real time, from
//                         this run's cost per source once the room's own cost
//                         (measured alone) is taken off
#include <chrono>
#include <string>
#include <vector>

#include "bench_support.h"
#include "orvane/app/host_classes.h"

using namespace orvane;
using namespace orvane::bench;

namespace {

constexpr double kRate = 48000;
constexpr int kVector = 64;
constexpr long kVectorsPerRun = 750;   // one second of sound

struct Scene {
    Host& h;
    std::vector<t_object*> positioners;
};

void must(bool ok) {
    if (!ok) throw std::runtime_error("scene: a cord or an object was refused");
}

t_object* make(Host& h, const std::string& cls, const std::string& args = "") {
    t_object* x = h.create(cls, parse_atoms(args));
    if (!x) throw std::runtime_error("scene: can't create " + cls);
    return x;
}

// Builds the scene with `sources` sources; returns their positioners.
Scene build(int sources) {
    Host& h = bench_host(kRate, kVector);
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

    t_object* previous = nullptr;   // the panner whose outputs this one's aux inputs sum
    for (int i = 0; i < sources; ++i) {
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
        s.positioners.push_back(pos);
    }
    h.dsp_start();
    return s;
}

// Moves every source on its own circle every 40 ms of the coming second.
void schedule_movement(Scene& s) {
    const double start = s.h.now();
    for (double t = 0; t < 1000; t += 40) {
        for (size_t i = 0; i < s.positioners.size(); ++i) {
            t_object* pos = s.positioners[i];
            const int az = int(start + t + 45.0 * double(i)) % 360 - 180;
            s.h.at(start + t, [&s, pos, az] { s.h.send(pos, 0, "Az", {make_long(az), make_float(1.f)}); });
        }
    }
}

// Wall seconds per second of sound for the room alone, measured once.
double room_cost() {
    static double cost = [] {
        Scene s = build(0);
        s.h.run_vectors(100);
        auto t0 = std::chrono::steady_clock::now();
        for (int r = 0; r < 3; ++r) s.h.run_vectors(kVectorsPerRun);
        auto t1 = std::chrono::steady_clock::now();
        return std::chrono::duration<double>(t1 - t0).count() / 3.0;
    }();
    return cost;
}

void BM_scene(benchmark::State& state) {
    const int sources = int(state.range(0));
    const double room = room_cost();
    Scene s = build(sources);
    s.h.run_vectors(100);
    double wall = 0;
    long runs = 0;
    for (auto _ : state) {
        schedule_movement(s);
        auto t0 = std::chrono::steady_clock::now();
        s.h.run_vectors(kVectorsPerRun);
        auto t1 = std::chrono::steady_clock::now();
        wall += std::chrono::duration<double>(t1 - t0).count();
        ++runs;
    }
    const double per_second = wall / double(runs);   // wall seconds per second of sound
    state.counters["rt_factor"] = 1.0 / per_second;
    const double per_source = (per_second - room) / double(sources);
    state.counters["sources_in_real_time"] = per_source > 0 ? (1.0 - room) / per_source : 0.0;
    s.h.reset();
}

}  // namespace

BENCHMARK(BM_scene)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();
