// The linear glide with which signal objects move one gain, or a set of gains
// that change together, to the value a message brings.
//
// A message handler retargets the ramp; the perform routine runs it once per
// vector.  The host never runs a handler while a perform routine runs, so a
// retarget reaches the audio thread whole, between two vectors, and a vector's
// write-back never overwrites it.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// How an owner forms the per-sample increment.  The owners differ in the
// precision of the arithmetic, and the difference is audible in the last bits
// of a glide, so each keeps its own.
enum class ramp_rule {
    float_divide,       // (v - current) / float(L), single precision
    float_reciprocal,   // (v - current) * (1.0f / float(L)), reciprocal formed once
    double_divide,      // float((v - current) / L) from the unrounded v
    double_reciprocal,  // float((v - current) * (1.0 / L)) from the unrounded v
};

// Glide length in samples: trunc(sr * seconds + 1.0) in double precision.  A
// rate of 0 (no signal chain built yet) gives 1.  Rates that are not finite or
// would overflow the count are held to the count's range.
inline int32_t ramp_length(double sr, double seconds) {
    double l = sr * seconds + 1.0;
    if (!(l >= 1.0)) return 1;   // NaN, negative rates
    if (l >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return int32_t(l);
}

template <int K>
struct gain_ramp {
    int32_t remaining;      // samples left in the glide; <= 0 when settled
    float increment[K];     // per sample, per lane
    float current[K];       // gain reached so far
    float target[K];        // gain the glide ends on

    void clear() {
        remaining = 0;
        for (int k = 0; k < K; ++k) increment[k] = current[k] = target[k] = 0.f;
    }

    // Starts a glide of L samples from the current values to v (one value per
    // lane, unrounded).  The previous targets are forgotten.
    void retarget(const double* v, int32_t L, ramp_rule rule) {
        remaining = L;
        const float lf = float(L);
        const float rf = 1.0f / lf;
        const double rd = 1.0 / double(L);
        for (int k = 0; k < K; ++k) {
            const float t = float(v[k]);
            target[k] = t;
            switch (rule) {
            case ramp_rule::float_divide: increment[k] = (t - current[k]) / lf; break;
            case ramp_rule::float_reciprocal: increment[k] = (t - current[k]) * rf; break;
            case ramp_rule::double_divide: increment[k] = float((v[k] - double(current[k])) / double(L)); break;
            case ramp_rule::double_reciprocal: increment[k] = float((v[k] - double(current[k])) * rd); break;
            }
        }
    }

    // Ends the glide at once.
    void snap() {
        remaining = 0;
        for (int k = 0; k < K; ++k) current[k] = target[k];
    }

    // Runs one vector of n samples: emit(i, g) is called for i = 0 .. n-1 with
    // g the K gains of sample i.  The increment is added before the sample is
    // used; the vector is split at most once, where the glide ends, and the
    // exact targets apply from the sample after it.
    template <class Emit>
    void run(int n, Emit&& emit) {
        const int32_t m = remaining;
        int i = 0;
        if (m > 0) {
            const int glide = n < m ? n : int(m);
            for (; i < glide; ++i) {
                for (int k = 0; k < K; ++k) current[k] += increment[k];
                emit(i, current);
            }
            if (n < m) {
                remaining = m - n;
                return;
            }
            snap();
        }
        for (; i < n; ++i) emit(i, static_cast<const float*>(target));
    }
};
