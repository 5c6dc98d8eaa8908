// The control path: one position message through positioner_ext -> sqxy ->
// rect8 -> pack -> rect8~, wired as the demo scene wires every source, timed
// side by side with the same arithmetic called directly (the common library's
// routines the classes call, and the few lines of their handlers), with no
// host in between.
//
// BM_control_road runs the two side by side, in turns of a batch of 64
// messages each, and reports:
//   host_ns             one "Az" message through the host and all it causes:
//                       the handlers, the deliveries through the cords, the
//                       three staggered lists and the ends of both limiters'
//                       intervals, logical time moved on 31 ms
//   direct_ns           the same arithmetic called directly
//   ratio               host over direct: the median over the turns
//   heap_per_message    heap calls (allocations and frees) per message through
//                       the host, counted by the torture suite's counting
//                       allocator; absent where that is not built in
// BM_host_round_trip   a bang into an object that ignores it, with the same
//                       move of logical time: what the host costs with
//                       nothing to deliver.
#include <cmath>
#include <vector>

#include "orvane/alloc_counter.h"
#include "bench_support.h"
#include "side_by_side.h"
#include "orvane/app/host_classes.h"
#include "orvane/common.h"

using namespace orvane;
using namespace orvane::bench;

namespace {

constexpr double kRate = 48000;
constexpr int kVector = 64;
constexpr int kBatch = 64;   // messages per timed batch

// Azimuths and distances the source moves through.
struct Position {
    int32_t az;
    float dist;
};
std::vector<Position> positions() {
    std::vector<Position> v;
    for (int az = -180; az < 180; az += 7) v.push_back({az, 0.4f + 0.01f * float((az + 180) % 50)});
    return v;
}

// The road as the classes compute it, with their state and nothing else.
struct DirectRoad {
    // positioner_ext
    float az = 0, el = 0, dist = 1, front = 0, half_width = 0.5235988f;
    int32_t radius = 1;
    direction_cell image[STAGGER_IMAGES] = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
    // sqxy
    int32_t corners[4] = {45, -45, -135, 135};
    float x = 0, y = 0;
    // rect8, pack
    float gains[8] = {};
    t_atom slots[8];
    // rect8~
    gain_ramp<8> ramp;
    double sr = kRate;

    DirectRoad() {
        ramp.clear();
        for (t_atom& a : slots) atom_setfloat(&a, 0);
    }

    void message(const t_atom* argv) {
        // "Az az dist": the direction in radians, the centre, the spread law.
        az = float(double(get_int(0, 2, argv, "positioner_ext")) * 0.017453292519943295);
        dist = get_float(1, 2, argv, "positioner_ext");
        direction_cell& c = image[STAGGER_CENTRE];
        c.az = az + front;
        float d = (1.0f / float(radius)) * dist;
        c.dist = d > 1 ? 1 : !(d >= -1) ? -1 : d;
        c.el = el;
        direction_cell& l = image[STAGGER_LEFT];
        direction_cell& r = image[STAGGER_RIGHT];
        spreadlaw(&c.az, &c.el, c.dist, half_width, &l.az, &l.el, &l.dist, &r.az, &r.el, &r.dist);
        // The three lists, in degrees; the centre one goes on to sqxy.
        t_atom lists[STAGGER_IMAGES][3];
        for (int k = 0; k < STAGGER_IMAGES; ++k) {
            atom_setfloat(&lists[k][0], position_degrees(image[k].az));
            atom_setfloat(&lists[k][1], image[k].dist);
            atom_setfloat(&lists[k][2], position_degrees(image[k].el));
        }
        benchmark::DoNotOptimize(lists);
        const t_atom* centre = lists[STAGGER_CENTRE];
        // sqxy: the point of the square.
        const int32_t qaz = get_int(0, 3, centre, "sqxy");
        const float qd = get_float(1, 3, centre, "sqxy");
        const int32_t qel = get_int(2, 3, centre, "sqxy");
        sqxy(qaz, qel, qd, corners, &x, &y);
        // rect8, each gain into its pack slot.
        rect8(x, y, gains);
        for (int k = 0; k < 8; ++k) atom_setfloat(&slots[(k + 2) % 8], double(gains[k]));
        // rect8~: the square roots of the power fractions become the glide's targets.
        for (const t_atom& a : slots)
            if (a.a_type != A_FLOAT) return;
        double v[8];
        for (int j = 0; j < 8; ++j) {
            const float share = slots[j].a_w.w_float;
            v[j] = share > 0.f && std::isfinite(share) ? std::sqrt(share) : 0.f;
        }
        ramp.retarget(v, ramp_length(sr, 0.03), ramp_rule::float_divide);
    }
};

t_object* make(TestHost& h, const char* cls, const char* args = "") {
    t_object* x = h.create(cls, parse_atoms(args));
    if (!x) throw std::runtime_error(std::string("control road: can't create ") + cls);
    return x;
}

// One source's objects, wired as in the scene; returns the positioner.  DSP
// runs once so that the panner knows its rate, then stops: only messages run.
t_object* build_road(TestHost& h) {
    app::register_host_classes();
    t_object* pos = make(h, "positioner_ext");
    t_object* sq = make(h, "sqxy");
    t_object* law = make(h, "rect8");
    t_object* pack = make(h, "pack", "0. 0. 0. 0. 0. 0. 0. 0.");
    t_object* pan = make(h, "rect8~");
    bool ok = h.connect(pos, 0, sq, 0) && h.connect(sq, 1, law, 1) && h.connect(sq, 0, law, 0);
    for (int k = 0; k < 8; ++k) ok = ok && h.connect(law, k, pack, k);
    ok = ok && h.connect(pack, 0, pan, 9);
    if (!ok) throw std::runtime_error("control road: a cord was refused");
    h.dsp_start();
    h.run_vectors(1);
    h.dsp_stop();
    return pos;
}

void BM_control_road(benchmark::State& state) {
    TestHost& h = bench_host(kRate, kVector);
    t_object* pos = build_road(h);
    const std::vector<Position> where = positions();
    std::vector<std::vector<t_atom>> messages;
    for (const Position& p : where) messages.push_back({make_long(p.az), make_float(p.dist)});
    DirectRoad direct;
    // Warm up: the host's queues and buffers reach their working size.
    for (int i = 0; i < 200; ++i) {
        h.send(pos, 0, "Az", messages[size_t(i) % messages.size()]);
        h.advance(31);
    }
    // Heap calls over a thousand messages more, untimed.
    const bool counting = torture::alloc_counter_available();
    const long heap_before = torture::every_allocation();
    torture::count_every_allocation(counting);
    for (int i = 0; i < 1000; ++i) {
        h.send(pos, 0, "Az", messages[size_t(i) % messages.size()]);
        h.advance(31);
    }
    torture::count_every_allocation(false);
    const long heap_calls = torture::every_allocation() - heap_before;
    size_t i = 0, j = 0;
    std::vector<Side> sides{
        {"host_ns",
         [&] {
             h.send(pos, 0, "Az", messages[i]);
             h.advance(31);
             i = i + 1 == messages.size() ? 0 : i + 1;
         }},
        {"direct_ns",
         [&] {
             direct.message(messages[j].data());
             benchmark::DoNotOptimize(direct);
             j = j + 1 == messages.size() ? 0 : j + 1;
         }},
    };
    const Timings t = side_by_side(state, sides, kBatch);
    state.counters["ratio"] = t.ratio(0, 1);
    if (counting) state.counters["heap_per_message"] = double(heap_calls) / 1000.0;
    h.reset();
}
BENCHMARK(BM_control_road);

// The same host round trip with nothing to compute: a bang into rect5, which
// ignores it, and the same move of logical time.
void BM_host_round_trip(benchmark::State& state) {
    TestHost& h = bench_host(kRate, kVector);
    t_object* x = h.create("rect5");
    for (auto _ : state) {
        h.send_bang(x);
        h.advance(31);
    }
    state.SetItemsProcessed(state.iterations());
    h.reset();
}
BENCHMARK(BM_host_round_trip);

}  // namespace
