// A gain ramp lane as the classes state its arithmetic, sample by sample, for
// tests that compare a class's output bit for bit: each gliding sample first
// adds the increment and carries the sum; the sample after the glide's last
// one, and every sample after it, carries the exact target.
#pragma once

#include <cstdint>

namespace orvane::test {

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

}  // namespace orvane::test
