// What the biquad cascades and the recursive filters share: a cascade of
// direct-form-I sections, its memories, and the coefficient list that sets it.
#pragma once

#include <cmath>
#include <cstdio>
#include <type_traits>

#include "orvane/common.h"

// S sections in series, section 1 first.  Only section 1 adds the
// anti-denormal constant (variant G); the others take the output of the
// section before them as it is.  C is `biquad_coefs` or, for sections whose
// numerator starts with 1, `biquad_monic_coefs`.  The sections are taken as
// sent, stable or not, and computed as they are; `Saturating` is the same
// cascade with each section saturating where its sum overflows
// (`biquad_step_saturating`), for the rare vector in which a value stopped
// being finite (see `saturating_rerun`).
template <int S, denormal_guard G, bool Saturating, class C>
inline float cascade_step(const C (&c)[S], biquad_df1 (&s)[S], float x) {
    if constexpr (Saturating) {
        float y = biquad_step_saturating<G>(c[0], s[0], x);
        for (int k = 1; k < S; ++k) y = biquad_step_saturating<denormal_guard::none>(c[k], s[k], y);
        return y;
    } else {
        float y = biquad_step<G>(c[0], s[0], x);
#pragma GCC unroll 10
        for (int k = 1; k < S; ++k) y = biquad_step<denormal_guard::none>(c[k], s[k], y);
        return y;
    }
}

template <int S>
inline void cascade_clear(biquad_df1 (&s)[S]) {
    for (int k = 0; k < S; ++k) biquad_clear(s[k]);
}

// Every memory of the cascade, once a vector: a section whose memory met a
// NaN or an infinity in the input is cleared, so that it starts the next
// vector from rest and the filter comes back as soon as its input does.
template <int S>
inline void cascade_settle(biquad_df1 (&s)[S]) {
    for (int k = 0; k < S; ++k) clear_if_not_finite(s[k]);
}

// A filter's vector, run as the filter's arithmetic gives it and, only when
// an output sample came out as an infinity or a NaN, run again from the same
// start with the saturating arithmetic.  That second pass is bit for bit the
// first up to the sample where a finite value overflowed, and there
// saturates it instead; an infinity or a NaN that arrived at the input still
// leaves as it is.  `pass(std::bool_constant<Saturating>)` takes its working
// state from the object, writes the output and gives the OR of
// `not_finite_bit` over it; `before` runs before the second pass (the owner
// may mend its own input there).
struct nothing_before {
    void operator()() const {}
};

template <class Pass, class Before = nothing_before>
inline void saturating_rerun(Pass&& pass, Before&& before = {}) {
    if (pass(std::false_type{})) {
        before();
        pass(std::true_type{});
    }
}

// A coefficient list: exactly `count` float atoms, copied into v in list
// order.  A wrong count, an atom that is not a float (an integer included) or
// a value that is not finite posts its complaint under the console name
// `who`, leaves v alone and gives false.  Every atom is tested before
// anything is copied.
//
// A NaN or an infinity is no coefficient: it would make the filter's output
// and memories NaN for good, so it is refused.  Unstable sections are taken
// as sent; where their values pass the float range they saturate.
inline bool read_coef_list(const char* who, long count, long argc, const t_atom* argv, float* v) {
    if (argc != count) {
        post("\xA5%s: coef message --> wrong number (%ld) ", who, count);
        return false;
    }
    for (long k = 0; k < count; ++k) {
        if (argv[k].a_type != A_FLOAT) {
            post("\xA5%s: coef message --> wrong  type of argument (float)", who);
            return false;
        }
    }
    for (long k = 0; k < count; ++k) {
        if (!std::isfinite(argv[k].a_w.w_float)) {
            post("\xA5%s: coef message --> wrong value (finite float)", who);
            return false;
        }
    }
    for (long k = 0; k < count; ++k) v[k] = argv[k].a_w.w_float;
    return true;
}

// The help texts of a filter with a signal inlet, a coefficient inlet taking
// lists of `count` floats, and a signal outlet; other indices leave the text
// alone.
inline void coef_filter_assist(long m, long a, long count, char* s) {
    if (m == ASSIST_INLET) {
        if (a == 0) std::snprintf(s, ASSIST_TEXT_SIZE, "Input signal");
        else if (a == 1) std::snprintf(s, ASSIST_TEXT_SIZE, "coef list (%ld float)", count);
    } else if (m == ASSIST_OUTLET) {
        if (a == 0) std::snprintf(s, ASSIST_TEXT_SIZE, "Output signal");
    }
}
