// Cost of each reverberator's perform routine per sample at 48 kHz, with
// vectors of 64 and 256: every line sounding (input gain 1, its own delay),
// the level set, noise on every signal inlet, glides settled.
#include <string>
#include <vector>

#include "bench_support.h"

using namespace orvane;
using namespace orvane::bench;

namespace {

struct Member {
    const char* cls;
    int mixes, lines;
    bool level;
};

void BM_tail_perform(benchmark::State& state, Member m) {
    const int vs = int(state.range(0));
    Host& h = bench_host(48000, vs);
    auto perform = prepared_perform(h, m.cls, "200.", 200, [&](t_object* x) {
        const int list = m.mixes + m.lines;
        h.send(x, list + 1, "list", parse_atoms("250. 8000."));
        for (int k = 1; k <= m.lines; ++k) {
            const std::string delay = std::to_string(37 + 11 * k) + ".";
            h.send(x, list, "list", parse_atoms(std::to_string(k) + " 1. 2. 1.5 1. 0.5 " + delay));
        }
        if (m.level) h.send_float(x, list + 2, 0.5f);
    });
    for (auto _ : state) perform();
    state.SetItemsProcessed(state.iterations() * vs);
    state.counters["per_sample"] =
        benchmark::Counter(double(vs), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK_CAPTURE(BM_tail_perform, tail8m_x8, Member{"tail8m-x8~", 8, 8, true})->Arg(64)->Arg(256);
BENCHMARK_CAPTURE(BM_tail_perform, tail8m, Member{"tail8m~", 4, 8, true})->Arg(64)->Arg(256);
BENCHMARK_CAPTURE(BM_tail_perform, tail8, Member{"tail8~", 0, 8, true})->Arg(64)->Arg(256);
BENCHMARK_CAPTURE(BM_tail_perform, tail6m, Member{"tail6m~", 4, 6, true})->Arg(64)->Arg(256);
BENCHMARK_CAPTURE(BM_tail_perform, tail6, Member{"tail6~", 0, 6, true})->Arg(64)->Arg(256);
BENCHMARK_CAPTURE(BM_tail_perform, tail4m, Member{"tail4m~", 4, 4, true})->Arg(64)->Arg(256);
BENCHMARK_CAPTURE(BM_tail_perform, tail4, Member{"tail4~", 0, 4, true})->Arg(64)->Arg(256);
BENCHMARK_CAPTURE(BM_tail_perform, tailbank8_x8, Member{"tailbank8-x8~", 0, 8, false})->Arg(64)->Arg(256);
BENCHMARK_CAPTURE(BM_tail_perform, tailbank16_x16, Member{"tailbank16-x16~", 0, 16, false})->Arg(64)->Arg(256);
