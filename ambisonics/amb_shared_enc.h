// What the ambisonic signal classes share: the channel sets with their channel
// names, and the silence a disabled object writes once.
#pragma once

#include <cstdint>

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
