// A delay line's input gain: a one-lane gain ramp together with an owned
// buffer of one vector of gains, filled once per vector before the sample loop
// so that the loop reads each line's gain as one array access.
#pragma once

#include <cstdint>

#include "orvane/common.h"

struct line_gain {
    gain_ramp<1> ramp;
    float* buffer;   // the gains of the coming vector; the owner allocates it
};

// A 30 ms glide toward g: int(sr x 0.03) + 1 samples from the owner's stored
// integer rate, increment (g - current) / length in single precision.  The
// glide starts from wherever the previous one stands.
inline void line_gain_start(line_gain& lg, float g, int32_t sr) {
    const double v = g;
    lg.ramp.retarget(&v, ramp_length(double(float(sr)), 0.03), ramp_rule::float_divide);
}

// The gains of the coming n samples into the buffer, advancing the glide.
inline void line_gain_fill(line_gain& lg, int n) {
    float* buf = lg.buffer;
    lg.ramp.run(n, [buf](int i, const float* g) { buf[i] = g[0]; });
}

// Ends the glide at once: the target, and the target in all n buffer samples.
inline void line_gain_snap(line_gain& lg, int n) {
    lg.ramp.snap();
    const float t = lg.ramp.target[0];
    for (int i = 0; i < n; ++i) lg.buffer[i] = t;
}
