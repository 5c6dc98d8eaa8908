// Signals for the tests of the tap-reading objects (cluster generators and
// early-reflection generator): impulses, seeded noise, where a signal sounds.
#pragma once

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvane/harness.h"

namespace orvane::test {

inline std::vector<float> impulse_at(size_t at, size_t length, float v = 1.f) {
    std::vector<float> s(length, 0.f);
    s[at] = v;
    return s;
}

inline std::vector<float> noise(size_t length, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> u(-1.f, 1.f);
    std::vector<float> v(length);
    for (float& x : v) x = u(gen);
    return v;
}

// The indices of the non-zero samples of a signal.
inline std::vector<size_t> nonzero(const std::vector<float>& s) {
    std::vector<size_t> at;
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] != 0.f) at.push_back(i);
    return at;
}

// A NaN or an infinity in an input leaves the outlets as what it is: every
// finite sample is an ordinary one, below `bound`, and at least one is not
// finite.
inline ::testing::AssertionResult never_large_and_finite(const std::vector<float>& s, float bound) {
    bool met = false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (!std::isfinite(s[i])) met = true;
        else if (std::fabs(s[i]) >= bound) return ::testing::AssertionFailure() << s[i] << " at " << i;
    }
    if (!met) return ::testing::AssertionFailure() << "every sample finite";
    return ::testing::AssertionSuccess();
}

inline bool all_finite(TestHost& h, t_object* x, int outlets) {
    for (int o = 0; o < outlets; ++o)
        for (float v : h.captured(x, o))
            if (!std::isfinite(v)) return false;
    return true;
}

// Atoms as a patch writes them, floats always with a point, so that test
// names tell 200 from 200.
inline std::string patch_text(const std::vector<t_atom>& list) {
    std::string s;
    for (const t_atom& a : list) {
        if (!s.empty()) s += ' ';
        if (a.a_type == A_FLOAT) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%g", double(a.a_w.w_float));
            std::string f = buf;
            if (f.find_first_of(".eni") == std::string::npos) f += '.';
            s += f;
        } else {
            s += atom_to_text(a);
        }
    }
    return s.empty() ? "(none)" : s;
}

// The mix filter as the objects run it, written out from its difference
// equation: with `twice`, 1e-37 is added after the b0 term and at the end,
// each addition in double.
struct reference_biquad {
    float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    void set(float B0, float B1, float B2, float A1, float A2) { b0 = B0, b1 = B1, b2 = B2, a1 = A1, a2 = A2; }
    float step(float x, bool twice) {
        float y;
        if (twice) {
            const float v = float(double(b0 * x) + 1e-37);
            y = float(double((((v + b1 * x1) + b2 * x2) - a1 * y1) - a2 * y2) + 1e-37);
        } else {
            y = (((b0 * x + b1 * x1) + b2 * x2) - a1 * y1) - a2 * y2;
        }
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// A 30 ms level glide at 44.1 kHz from 0 to the root of `power`: 1324 steps
// of the increment formed in double, then the target.
struct reference_level {
    float current = 0, target = 0, increment = 0;
    int remaining = 0;
    void start(double power) {
        const double root = power > 0 ? std::sqrt(power) : 0.0;
        target = float(root);
        remaining = 1324;
        increment = float((root - double(current)) / 1324.0);
    }
    float next() {
        if (remaining > 0) {
            current += increment;
            if (--remaining == 0) {
                const float g = current;
                current = target;
                return g;
            }
            return current;
        }
        return target;
    }
};

}  // namespace orvane::test
