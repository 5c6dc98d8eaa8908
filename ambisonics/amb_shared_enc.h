// What the ambisonic signal classes share: the channel sets with their channel
// names, the silence a disabled object writes once, and the sample loop that
// the compiler turns into vector instructions.
#pragma once

#include <cstdint>

#include "orvane/common/gain_ramp.h"
#include "orvane/host.h"

// The channel sets, always in this order on signal inlets and outlets:
// h1 = W X Y, p1 = W X Y Z, h2 = W X Y U V.
enum class amb_set { h1, p1, h2 };

constexpr int amb_channels(amb_set s) { return s == amb_set::h1 ? 3 : s == amb_set::p1 ? 4 : 5; }

// The name of channel k of the set ("W", "X", ...); "" past the last one.
constexpr const char* amb_channel_name(amb_set s, int k) {
    constexpr const char* horizontal[] = {"W", "X", "Y", "U", "V"};
    constexpr const char* height[] = {"W", "X", "Y", "Z"};
    if (k < 0 || k >= amb_channels(s)) return "";
    return s == amb_set::p1 ? height[k] : horizontal[k];
}

// A disabled object writes zeros on its first disabled vector and then leaves
// its outputs alone; every enabled vector arms the next silence again.  Gives
// true when the vector is disabled, so that the caller does nothing more.
inline bool amb_disabled_vector(int32_t disabled, uint8_t& zero_pending, t_sample* const* out, int outputs,
                                int n) {
    if (!disabled) {
        zero_pending = 1;
        return false;
    }
    if (zero_pending) {
        for (int k = 0; k < outputs; ++k) set_zero(out[k], n);
        zero_pending = 0;
    }
    return true;
}

// Sample loops that the compiler turns into vector instructions.  A kernel
// takes its vectors as restrict-qualified parameters and stays a function of
// its own (AMB_KERNEL), since the compiler honours restrict only there; inside
// it, amb_by_four calls body(i) for i = from .. n-1 four samples at a time in
// straight-line code, which -O2 packs into vector instructions where it would
// leave a plain loop alone, and the rest one by one.  Every sample's
// arithmetic stays exactly what body writes.
#define AMB_KERNEL __attribute__((noinline))

template <class Body>
inline __attribute__((always_inline)) void amb_by_four(int from, int n, Body&& body) {
    int i = from;
    for (; i + 4 <= n; i += 4) {
        body(i);
        body(i + 1);
        body(i + 2);
        body(i + 3);
    }
    for (; i < n; ++i) body(i);
}

// o = g s + b, from sample `from` on.
AMB_KERNEL inline void amb_madd(const t_sample* __restrict s, const t_sample* __restrict b, t_sample* __restrict o,
                                float g, int from, int n) {
    amb_by_four(from, n, [&](int i) { o[i] = g * s[i] + b[i]; });
}

// The gliding samples at the start of a vector of n: emit(i, gains) for each,
// every lane together, on a local copy of the ramp so that the gains stay in
// registers.  Gives how many samples glided; from there on the vector takes
// the held gains, ramp.target, which the caller applies in its own kernels.
template <int K, class Emit>
inline int amb_glide(gain_ramp<K>& ramp, int n, Emit&& emit) {
    const int glide = ramp.remaining <= 0 ? 0 : n < ramp.remaining ? n : int(ramp.remaining);
    if (glide > 0) {
        gain_ramp<K> r = ramp;
        r.run(glide, emit);
        ramp = r;
    }
    return glide;
}
