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
//   P::settle(set&)           clears a set's memories that are not finite
//   P::idle<Sat>(set&, x)     one sample through the set alone
//   P::fade<Sat>(set&, g, x)  one sample through the set, its input faded by g
//   P::idle_out(y)            the output sample of an idle step
//   P::fade_out<Sat>(yA, yB)  the output sample of a fading step
// where Sat selects the saturating arithmetic of `saturating_rerun`.
//
// Message handlers write the commutation, the perform routine reads it at its
// next vector: the host never runs the two at the same time.
#pragma once

#include <cstdint>
#include <cstring>

#include "orvane/common.h"
#include "filters_sections.h"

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

// `m` fading steps from sample `from` on, through the working sets w with the
// working gains g; gives the OR of `not_finite_bit` over their outputs.
template <bool Sat, class P>
inline uint32_t commutation_fading(const coef_commutation<P>& c, typename P::set (&w)[2], float (&g)[2],
                                   const float* in, float* out, int from, int m) {
    const float ia = c.inc[0], ib = c.inc[1];
    float ga = g[0], gb = g[1];
    uint32_t bad = 0;
    for (int i = from; i < from + m; ++i) {
        const float x = in[i];
        ga += ia;
        const float ya = P::template fade<Sat>(w[0], ga, x);
        gb += ib;
        const float yb = P::template fade<Sat>(w[1], gb, x);
        out[i] = P::template fade_out<Sat>(ya, yb);
        bad |= not_finite_bit(out[i]);
    }
    g[0] = ga;
    g[1] = gb;
    return bad;
}

// Idle steps through the working set s from sample `from` to the end.
template <bool Sat, class P>
inline uint32_t commutation_idle(typename P::set& s, const float* in, float* out, int from, int n) {
    uint32_t bad = 0;
    for (int i = from; i < n; ++i) {
        out[i] = P::idle_out(P::template idle<Sat>(s, in[i]));
        bad |= not_finite_bit(out[i]);
    }
    return bad;
}

// One vector.  Disabled: zeros, both memories cleared once, the fade frozen.
// Otherwise the fading steps, then idle steps with the active set; a fade
// that ends inside the vector restores the exact gains, and a pending set
// starts the next fade from the next vector.  The sets run as they are sent;
// a vector in which a value passed the float range runs again saturating it
// (`saturating_rerun`, with `before` run first), and memories that met a NaN
// or an infinity in the input are cleared at its end.
template <class P, class Before = nothing_before>
inline void commutation_perform(coef_commutation<P>& c, const float* in, float* out, int n, bool disabled,
                                Before&& before = {}) {
    if (disabled) {
        std::memset(out, 0, size_t(n) * sizeof(float));
        if (c.clear_flag) {
            commutation_clear(c);
            c.clear_flag = 0;
        }
        return;
    }
    c.clear_flag = 1;
    if (c.remaining > 0) {
        typename P::set w[2];
        float g[2];
        const int m = c.remaining < n ? int(c.remaining) : n;
        const bool ends = m == c.remaining;
        const int active = c.active;
        saturating_rerun([&](auto sat) {
            constexpr bool Sat = decltype(sat)::value;
            w[0] = c.set[0];
            w[1] = c.set[1];
            g[0] = c.gain[0];
            g[1] = c.gain[1];
            uint32_t bad = commutation_fading<Sat>(c, w, g, in, out, 0, m);
            if (ends) bad |= commutation_idle<Sat, P>(w[active], in, out, m, n);
            return bad;
        }, before);
        c.remaining -= m;
        if (ends) {   // the fade ended: the exact gains
            g[0] = active == 0 ? 1.f : 0.f;
            g[1] = 1.f - g[0];
        }
        P::settle(w[0]);
        P::settle(w[1]);
        c.set[0] = w[0];
        c.set[1] = w[1];
        c.gain[0] = g[0];
        c.gain[1] = g[1];
        if (ends && c.pending_flag) {
            commutation_start(c, c.pending);
            c.pending_flag = 0;
        }
        return;
    }
    typename P::set s;
    saturating_rerun([&](auto sat) {
        s = c.set[int(c.active)];
        return commutation_idle<decltype(sat)::value, P>(s, in, out, 0, n);
    }, before);
    P::settle(s);
    c.set[int(c.active)] = s;
}
