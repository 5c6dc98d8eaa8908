// What the ambisonic signal classes share: the channel sets with their channel
// names, the silence a disabled object writes once, the sample loops and the
// glide.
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
// out(k) gives output vector k.
template <class Out>
inline bool amb_disabled_vector(int32_t disabled, uint8_t& zero_pending, Out&& out, int outputs, int n) {
    if (!disabled) {
        zero_pending = 1;
        return false;
    }
    if (zero_pending) {
        for (int k = 0; k < outputs; ++k) set_zero(out(k), n);
        zero_pending = 0;
    }
    return true;
}

// Sample loops.  A kernel loops over the samples of one channel and takes its
// vectors as restrict-qualified parameters (no outlet shares memory with an
// inlet: the classes ask the host for no in-place vectors); inlined into the
// caller's loop over the channels, it keeps what the qualifiers say, so that
// no overlap check is needed.  The ambisonic plug-ins are built with the loop
// vectoriser on, which turns these loops into vector instructions without
// reordering any arithmetic: every sample's result is exactly what the loop
// body writes.
#define AMB_KERNEL inline __attribute__((always_inline))

// The gliding samples at the start of a vector of n.  Each sample first adds
// every lane's increment to its gain, then emit(i, g) writes the sample with
// the K gains.  The gains and increments stay in locals for the whole glide,
// where no output store can reach them, and go back to the ramp once, at the
// end.  Gives how many samples glided; from there on the vector takes the
// held gains, ramp.target, which the caller applies in its own kernels.  A
// glide that ends inside the vector leaves the ramp on its exact targets.
template <int K, class Emit>
inline int amb_glide(gain_ramp<K>& ramp, int n, Emit&& emit) {
    if (ramp.remaining <= 0) return 0;
    const int glide = n < ramp.remaining ? n : int(ramp.remaining);
    float g[K], d[K];
    for (int k = 0; k < K; ++k) {
        g[k] = ramp.current[k];
        d[k] = ramp.increment[k];
    }
    for (int i = 0; i < glide; ++i) {
#pragma GCC unroll 16
        for (int k = 0; k < K; ++k) g[k] += d[k];
        emit(i, static_cast<const float*>(g));
    }
    if (glide < ramp.remaining) {
        ramp.remaining -= glide;
        for (int k = 0; k < K; ++k) ramp.current[k] = g[k];
    } else {
        ramp.snap();
    }
    return glide;
}
