// A cluster generator wired one to one into the reverberator it fits (mixes
// into the cluster-mix inlets, taps into the line inlets) gives a tail whose
// decay follows the reverberator's reverberation time.
#include <cmath>
#include <string>
#include <vector>

#include "burst_signals.h"
#include "test_support.h"

using namespace orvane;
using namespace orvane::test;

namespace {

struct Pair {
    std::string burst, tail;
    int lines, mixes;
    bool filtered;   // the generator has mix filters and a level
    float T;         // reverberation time, s
};
void PrintTo(const Pair& p, std::ostream* os) { *os << p.burst << " into " << p.tail << " T " << p.T; }

class Pairing : public ::testing::TestWithParam<Pair> {};

// The reverberation time read from the energy decay of the outlets: the
// backward-integrated energy from `from` on, its slope fitted between -5 and
// -35 dB, extended to 60 dB.
double measured_T(const std::vector<std::vector<float>>& outs, size_t from, double sr) {
    const size_t len = outs[0].size();
    std::vector<double> tail(len - from + 1, 0.0);
    for (size_t i = len; i-- > from;) {
        double e = 0;
        for (const auto& o : outs) e += double(o[i]) * double(o[i]);
        tail[i - from] = tail[i - from + 1] + e;
    }
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    size_t count = 0;
    for (size_t i = 0; i + from < len; ++i) {
        const double db = 10 * std::log10(tail[i] / tail[0]);
        if (db > -5) continue;
        if (db < -35) break;
        const double t = double(i) / sr;
        sx += t, sy += db, sxx += t * t, sxy += t * db;
        ++count;
    }
    const double slope = (double(count) * sxy - sx * sy) / (double(count) * sxx - sx * sx);
    return -60.0 / slope;
}

TEST_P(Pairing, TailDecayFollowsTheReverberationTime) {
    const Pair& p = GetParam();
    TestHost& h = fresh_host();
    t_object* burst = make(p.burst, "100.");
    t_object* tail = make(p.tail, "100.");
    ASSERT_NE(burst, nullptr);
    ASSERT_NE(tail, nullptr);
    for (int m = 0; m < p.mixes; ++m) ASSERT_TRUE(h.connect(burst, m, tail, m));
    for (int k = 0; k < p.lines; ++k) ASSERT_TRUE(h.connect(burst, p.mixes + k, tail, p.mixes + k));

    const int tail_list = p.mixes + p.lines, tail_level = tail_list + 2;
    const float delay[8] = {29.3f, 31.7f, 37.1f, 41.3f, 43.7f, 47.9f, 53.1f, 59.3f};
    for (int k = 0; k < p.lines; ++k)
        h.send(tail, tail_list, "list",
               {make_long(k + 1), make_float(1.f), make_float(p.T), make_float(1.f), make_float(1.f),
                make_float(1.f), make_float(delay[k])});
    h.send(tail, tail_level, "float", {make_float(1.f)});
    if (p.filtered) {
        h.send(burst, p.lines + 1, "list", atoms("1. 0. 0. 0. 0."));
        h.send(burst, p.lines + 2, "float", {make_float(1.f)});
    }
    EXPECT_TRUE(host_complaints().empty());

    const double sr = 44100;
    const size_t settle = 64 * 30, length = size_t(1.6 * sr);
    h.dsp_start();
    h.run_vectors(long(settle / 64));   // both levels reached
    h.set_input(burst, 0, impulse_at(0, 64));
    for (int o = 0; o < h.outlet_count(tail); ++o) h.capture(tail, o);
    h.run_vectors(long(length / 64));

    std::vector<std::vector<float>> outs;
    for (int o = 0; o < h.outlet_count(tail); ++o) outs.push_back(h.captured(tail, o));
    for (const auto& o : outs)
        for (float v : o) ASSERT_TRUE(std::isfinite(v));
    // From 150 ms on, past the last cluster tap, only the reverberation sounds.
    const double T = measured_T(outs, size_t(0.15 * sr), sr);
    EXPECT_NEAR(T, double(p.T), 0.02 * double(p.T)) << p.burst << " into " << p.tail;
}

std::vector<Pair> pairs() {
    std::vector<Pair> v;
    for (float T : {0.4f, 0.8f}) {
        v.push_back({"burst8m-x8~", "tail8m-x8~", 8, 8, true, T});
        v.push_back({"burst8m~", "tail8m~", 8, 4, true, T});
        v.push_back({"burst8~", "tail8m~", 8, 4, false, T});
        v.push_back({"burst6m~", "tail6m~", 6, 4, true, T});
        v.push_back({"burst4m~", "tail4m~", 4, 4, true, T});
    }
    return v;
}

INSTANTIATE_TEST_SUITE_P(Pairs, Pairing, ::testing::ValuesIn(pairs()));

}  // namespace
