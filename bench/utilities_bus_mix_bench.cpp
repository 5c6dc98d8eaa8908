// Cost of the signal bus per sample: four two-channel senders and the reader
// that mixes them, all in one chain.
#include <string>
#include <vector>

#include "bench_support.h"

using namespace orvane;
using namespace orvane::bench;

namespace {
void BM_bus_four_senders(benchmark::State& state) {
    const int vs = int(state.range(0));
    TestHost& h = bench_host(48000, vs);
    std::vector<t_object*> senders;
    for (int s = 0; s < 4; ++s) {
        t_object* x = h.create("linksend~", parse_atoms("bench 2"));
        for (int k = 0; k < 2; ++k) h.set_input(x, k, std::vector<float>(size_t(vs) * 200, 0.25f * float(s + 1)));
        senders.push_back(x);
    }
    auto reader = prepared_perform(h, "linkrecv", "bench 2", 100);
    std::vector<std::function<void()>> sends;
    for (t_object* x : senders) sends.push_back(h.perform_of(x));
    for (auto _ : state) {
        for (auto& send : sends) send();
        reader();
    }
    state.SetItemsProcessed(state.iterations() * vs);
}
}  // namespace
BENCHMARK(BM_bus_four_senders)->Arg(64)->Arg(256);
