// Cost of midside~'s and cardio2~'s perform routine per vector, side by side
// with the plain loop of the same arithmetic (kernel_bench.h): two
// multiplications per sample.  Their gains change at once, without a glide,
// so there is no gliding case.
#include <vector>

#define PLAIN_LOOPS "plain/gains.h"
#include "kernel_bench.h"

using namespace orvane;
using namespace orvane::bench;

namespace {

// Arguments: the vector size.
void BM_two_output_perform(benchmark::State& state, const char* cls) {
    const int vs = int(state.range(0));
    PlainVectors v(3, vs);
    PlainBuilds plain{[&] { plain_base::two_gains(v[0], v[1], v[2], 0.9f, 0.3f, vs); }};
#if defined(__x86_64__)
    plain.avx2 = [&] { plain_avx2::two_gains(v[0], v[1], v[2], 0.9f, 0.3f, vs); };
#endif
    settled_beside_plain(
        state, cls, "", vs, [](TestHost& h, t_object* x, int) { h.send_list(x, 1, parse_atoms("30 0.8 10")); },
        plain, cls);
}
BENCHMARK_CAPTURE(BM_two_output_perform, midside, "midside~")->Arg(64)->Arg(256);
BENCHMARK_CAPTURE(BM_two_output_perform, cardio2, "cardio2~")->Arg(64)->Arg(256);

}  // namespace
