// The gain ramp as the classes state its arithmetic, sample by sample, for
// tests that compare a class's output bit for bit.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "orvane/harness.h"

namespace orvane::test {

// One lane: each gliding sample first adds the increment and carries the sum;
// the sample after the glide's last one, and every sample after it, carries
// the exact target.
struct LaneModel {
    float current = 0, increment = 0, target = 0;
    int32_t remaining = 0;

    // A new glide of L samples from the value reached.
    void glide(float to, float per_sample, int32_t L) {
        target = to;
        increment = per_sample;
        remaining = L;
    }
    float next() {
        if (remaining <= 0) return target;
        current += increment;
        const float g = current;
        if (--remaining == 0) current = target;
        return g;
    }
};

// Runs x, its `inlets` signal inlets fed with seeded noise, in vectors of the
// host's size for 4 L + 3 vectors' worth of samples.  Three glides of L
// samples are started by send(), before a vector each: from silence, halfway
// through the first glide, and once the second has settled, so that with a
// vector size that does not divide L every glide ends inside a vector.
// expect(in, i, want) gives the `outlets` samples due at sample i, and every
// outlet sample must be exactly that.
inline void check_three_glides(TestHost& h, t_object* x, int inlets, int outlets, int32_t L, uint32_t seed,
                               const std::function<void()>& send,
                               const std::function<void(const std::vector<std::vector<float>>& in, int i, float* want)>&
                                   expect) {
    const int vs = h.vectorsize();
    const int total = 4 * L + 3 * vs;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-1.f, 1.f);
    auto in = std::vector<std::vector<float>>(size_t(inlets), std::vector<float>(size_t(total)));
    for (auto& v : in)
        for (float& s : v) s = noise(rng);
    for (int k = 0; k < inlets; ++k) h.set_input(x, k, in[size_t(k)]);
    for (int k = 0; k < outlets; ++k) h.capture(x, k);
    h.dsp_start();
    const std::vector<int> starts = {vs, vs + L / 2 / vs * vs, vs + (L / 2 + L + 100) / vs * vs};
    auto want = std::vector<std::vector<float>>(size_t(outlets));
    auto due = std::vector<float>(size_t(outlets));
    for (int t = 0; t < total; t += vs) {
        if (std::find(starts.begin(), starts.end(), t) != starts.end()) send();
        h.run_vectors(1);
        for (int i = t; i < t + vs && i < total; ++i) {
            expect(in, i, due.data());
            for (int k = 0; k < outlets; ++k) want[size_t(k)].push_back(due[size_t(k)]);
        }
    }
    for (int k = 0; k < outlets; ++k) {
        const auto& got = h.captured(x, k);
        ASSERT_GE(got.size(), want[size_t(k)].size());
        for (size_t i = 0; i < want[size_t(k)].size(); ++i)
            ASSERT_EQ(got[i], want[size_t(k)][i]) << "outlet " << k << ", sample " << i;
    }
}

}  // namespace orvane::test
