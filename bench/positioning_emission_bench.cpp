// Cost of one emission of the source-position controller and of the road from
// sqxy to rect8, each measured through the host with logical time moved on
// far enough for the rate limiter to be ready again at every iteration.  The
// host's own dispatch and scheduling are part of the figure (BM_host_round_trip
// in control_path_bench shows what they cost on their own).
#include <vector>

#include "bench_support.h"

using namespace orvane;
using namespace orvane::bench;

namespace {
// One "Az" into positioner_ext: the centre computation, the spread law, the
// three lists 0, 10 and 20 ms later and the end of the 30 ms interval.
void BM_positioner_ext_emission(benchmark::State& state) {
    TestHost& h = bench_host(48000, 64);
    t_object* x = h.create("positioner_ext");
    std::vector<std::vector<t_atom>> positions;
    for (int az = -180; az < 180; az += 7) positions.push_back({make_long(az), make_float(0.8f), make_long(10)});
    size_t i = 0;
    for (auto _ : state) {
        h.send(x, 0, "Az", positions[i]);
        h.advance(31);
        i = (i + 1) % positions.size();
    }
    state.SetItemsProcessed(state.iterations());
}
}  // namespace
BENCHMARK(BM_positioner_ext_emission);

namespace {
// One position into sqxy, through rect8's eight outlets.
void BM_sqxy_to_rect8(benchmark::State& state) {
    TestHost& h = bench_host(48000, 64);
    t_object* pos = h.create("sqxy");
    t_object* law = h.create("rect8");
    h.connect(pos, 0, law, 0);
    h.connect(pos, 1, law, 1);
    int az = 0;
    for (auto _ : state) {
        h.send_int(pos, 0, az);
        h.advance(31);
        az = az >= 180 ? -179 : az + 7;
    }
    state.SetItemsProcessed(state.iterations());
}
}  // namespace
BENCHMARK(BM_sqxy_to_rect8);
