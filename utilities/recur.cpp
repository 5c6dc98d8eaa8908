// The switching recursive filters recur6~, recur12~ and recur20~: a broadband
// gain followed by 3, 6 or 10 second-order sections whose numerators start
// with 1.  A valid coefficient list takes effect at once, every section
// memory cleared; nothing is crossfaded (the crossfading filters exist for
// that).

#include <cstring>

#include "orvane/common.h"
#include "filters_sections.h"

// ---------------------------------------------------------------------------
// The members

struct recur_member {
    const char* name;   // class name
    const char* who;    // console prefix
    int sections;
    bool constant;      // section 1 adds 1e-37 to the gained input
    const char* banner;
};

constexpr recur_member recur_members[] = {
    {"recur6~", "recur6", 3, true, "- Orvane~ extern lib : recur6~ -"},
    {"recur12~", "recur12", 6, false, "- Orvane~ extern lib : recur12~ -"},
    {"recur20~", "recur20", 10, true, "- Orvane~ extern lib : recur20~ -"},
};

constexpr const recur_member& M = find_member(recur_members, ORVANE_MEMBER);
constexpr int K = M.sections;
constexpr int COUNT = 1 + 4 * K;   // floats in a coefficient list
constexpr denormal_guard GUARD = M.constant ? denormal_guard::first : denormal_guard::none;

// ---------------------------------------------------------------------------
// The record

struct t_recur {
    t_pxobject x_obj;
    biquad_df1 x_state[K];
    float x_g;                       // broadband gain
    biquad_monic_coefs x_coef[K];    // b1 b2 a1 a2 of each section
    char x_clear;                    // the next disabled vector clears the memories
};

namespace {
t_class* recur_class;

// ---------------------------------------------------------------------------
// Creation

void* recur_new(void) {
    t_recur* x = static_cast<t_recur*>(newobject(recur_class));
    if (!x) return nullptr;
    z_dsp_setup(&x->x_obj, 1);
    inlet_new(x, "list");
    outlet_new(x, "signal");
    x->x_clear = 1;
    x->x_g = 1.f;   // the record starts zeroed: every section passes its input
    x->x_obj.z_misc = Z_NO_INPLACE;
    return x;
}

// ---------------------------------------------------------------------------
// Messages

// The gain, then b1 b2 a1 a2 of each section.  The memories are cleared even
// when the coefficients are the ones already there: the filter restarts from
// rest.
void recur_list(t_recur* x, t_symbol* s, long argc, t_atom* argv) {
    float v[COUNT];
    if (!read_coef_list(M.who, COUNT, argc, argv, v)) return;
    x->x_g = v[0];
    for (int k = 0; k < K; ++k) x->x_coef[k] = biquad_monic_coefs{v[1 + 4 * k], v[2 + 4 * k], v[3 + 4 * k], v[4 + 4 * k]};
    cascade_clear(x->x_state);
}

// ---------------------------------------------------------------------------
// Signal processing

t_int* recur_perform(t_int* w);

void recur_dsp(t_recur* x, t_signal** sp, short* count) {
    cascade_clear(x->x_state);
    dsp_add(recur_perform, 5, sp[0]->s_vec, sp[1]->s_vec, x, t_int(sp[0]->s_n), &x->x_obj.z_disabled);
}

// w: input, output, object, n, disabled flag.
t_int* recur_perform(t_int* w) {
    const t_sample* in = reinterpret_cast<const t_sample*>(w[1]);
    t_sample* out = reinterpret_cast<t_sample*>(w[2]);
    t_recur* x = reinterpret_cast<t_recur*>(w[3]);
    const int n = int(w[4]);
    const int32_t* disabled = reinterpret_cast<const int32_t*>(w[5]);

    if (*disabled) {
        std::memset(out, 0, size_t(n) * sizeof(t_sample));
        if (x->x_clear) {
            cascade_clear(x->x_state);
            x->x_clear = 0;
        }
        return w + 6;
    }
    x->x_clear = 1;

    const float g = x->x_g;
    biquad_monic_coefs c[K];
    biquad_df1 st[K];
    std::memcpy(c, x->x_coef, sizeof c);
    saturating_rerun([&](auto sat) {
        constexpr bool Sat = decltype(sat)::value;
        std::memcpy(st, x->x_state, sizeof st);
        uint32_t bad = 0;
        for (int i = 0; i < n; ++i) {
            const float u = Sat ? saturated_overflow(g * in[i], g, in[i]) : g * in[i];
            out[i] = cascade_step<K, GUARD, Sat>(c, st, u);
            bad |= not_finite_bit(out[i]);
        }
        return bad;
    });
    cascade_settle(st);
    std::memcpy(x->x_state, st, sizeof st);
    return w + 6;
}

// ---------------------------------------------------------------------------
// Help texts

void recur_assist(t_recur* x, void* b, long m, long a, char* s) { coef_filter_assist(m, a, COUNT, s); }
}  // namespace

// ---------------------------------------------------------------------------

CLASS_MAIN {
    setup(&recur_class, recur_new, z_dsp_free,
          long(sizeof(t_recur)), nullptr, A_NOTHING, 0);
    addmess(recur_dsp, "dsp", A_CANT, 0);
    addmess(recur_assist, "assist", A_CANT, 0);
    addmess(recur_list, "list", A_GIMME, 0);
    print_orvane();
    post("%s", M.banner);
    z_add_signalmethod();
}
