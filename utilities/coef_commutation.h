// The coefficient commutation of the crossfading filters: two complete
// coefficient sets A and B, each with its own memories.  New coefficients go
// into the set that is not sounding, whose memories are cleared, and the
// input is crossfaded from the old set to the new one, the two outputs summed
// while the fade lasts.  A set that arrives during a fade waits in one pending
// slot (the latest wins) and starts the next fade when the running one ends.
//
// A filter describes itself with a policy P:
//   P::set                    coefficients and memories of one set
//   P::list                   the coefficients as they arrive
//   P::load(set&, list)       copies a list into a set's coefficients
//   P::clear(set&)            clears a set's memories
//   P::hold(set&)             holds a set's memories inside the float range
//   P::idle(set&, x)          one sample through the set alone
//   P::fade(set&, g, x)       one sample through the set, its input faded by g
//   P::idle_out(y)            the output sample of an idle step
//   P::fade_out(yA, yB)       the output sample of a fading step
//
// Message handlers write the commutation, the perform routine reads it at its
// next vector: the host never runs the two at the same time.
#pragma once

#include <cstdint>
#include <cstring>

#include "orvane/common.h"

template <class P>
struct coef_commutation {
    typename P::set set[2];      // A, B
    typename P::list pending;
    float inc[2];                // per-sample fade increments of A and B
    float gain[2];               // fade gains of A and B
    int32_t remaining;           // fade samples still to run; 0 = idle
    int32_t length;              // samples of the next fade, from the owner's rate
    char active;                 // 0 = A, 1 = B: the set sounding, or fading in
    char pending_flag;
    char clear_flag;             // set by enabled vectors, used by the first disabled one
};

// Set A sounding with coefficients `a`, set B silent behind it with `b`, a
// fade of one sample until the owner knows its rate.
template <class P>
inline void commutation_init(coef_commutation<P>& c, const typename P::list& a, const typename P::list& b) {
    P::load(c.set[0], a);
    P::load(c.set[1], b);
    P::clear(c.set[0]);
    P::clear(c.set[1]);
    c.inc[0] = c.inc[1] = 0.f;
    c.gain[0] = 1.f;
    c.gain[1] = 0.f;
    c.remaining = 0;
    c.length = 1;
    c.active = 0;
    c.pending_flag = 0;
    c.clear_flag = 1;
}

// A fade length from the owner's arithmetic (a truncation toward zero), at
// least one sample.
inline int32_t fade_samples(double v) {
    const int32_t n = saturate_int32(v);
    return n < 1 ? 1 : n;
}

template <class P>
inline void commutation_clear(coef_commutation<P>& c) {
    P::clear(c.set[0]);
    P::clear(c.set[1]);
}

// A fade of `length` samples into the set that is not active.  The gains hold
// exactly 1 and 0 here, so every fade starts from them.
template <class P>
inline void commutation_start(coef_commutation<P>& c, const typename P::list& l) {
    const int32_t n = c.length;
    const int target = 1 - c.active;
    c.remaining = n;
    c.inc[target] = float(1.0 / double(n));
    c.inc[1 - target] = -c.inc[target];
    c.active = char(target);
    P::clear(c.set[target]);
    P::load(c.set[target], l);
}

// New coefficients: a fade now, or the pending slot while one runs.
template <class P>
inline void commutation_take(coef_commutation<P>& c, const typename P::list& l) {
    if (c.remaining != 0) {
        c.pending = l;
        c.pending_flag = 1;
        return;
    }
    commutation_start(c, l);
}

// One vector.  Disabled: zeros, both memories cleared once, the fade frozen.
// Otherwise the fading steps, then idle steps with the active set; a fade
// that ends inside the vector restores the exact gains, and a pending set
// starts the next fade from the next vector.  Every output sample is held
// inside the float range, and so are the memories at the end of the vector.
template <class P>
inline void commutation_perform(coef_commutation<P>& c, const float* in, float* out, int n, bool disabled) {
    if (disabled) {
        std::memset(out, 0, size_t(n) * sizeof(float));
        if (c.clear_flag) {
            commutation_clear(c);
            c.clear_flag = 0;
        }
        return;
    }
    c.clear_flag = 1;
    int i = 0;
    if (c.remaining > 0) {
        typename P::set a = c.set[0], b = c.set[1];
        float ga = c.gain[0], gb = c.gain[1];
        const float ia = c.inc[0], ib = c.inc[1];
        const int m = c.remaining < n ? int(c.remaining) : n;
        for (; i < m; ++i) {
            const float x = in[i];
            ga += ia;
            const float ya = P::fade(a, ga, x);
            gb += ib;
            const float yb = P::fade(b, gb, x);
            out[i] = held_signal(P::fade_out(ya, yb));
        }
        c.remaining -= m;
        if (c.remaining == 0) {
            ga = c.active == 0 ? 1.f : 0.f;
            gb = 1.f - ga;
            typename P::set& s = c.active == 0 ? a : b;
            for (; i < n; ++i) out[i] = held_signal(P::idle_out(P::idle(s, in[i])));
        }
        P::hold(a);
        P::hold(b);
        c.set[0] = a;
        c.set[1] = b;
        c.gain[0] = ga;
        c.gain[1] = gb;
        if (c.remaining == 0 && c.pending_flag) {
            commutation_start(c, c.pending);
            c.pending_flag = 0;
        }
        return;
    }
    typename P::set s = c.set[int(c.active)];
    for (; i < n; ++i) out[i] = held_signal(P::idle_out(P::idle(s, in[i])));
    P::hold(s);
    c.set[int(c.active)] = s;
}
