// The crossfading biquad filters: one section (sos2x~), cascades of 6 and 10
// sections (sos12x~, sos20x~), and a gain followed by six sections whose
// numerators start with 1 (recur12x~).
//
// All the coefficients arrive as one list of floats.  A new list never makes
// the filter jump: it is loaded into the coefficient set that is not
// sounding, whose memories are cleared, and the input is crossfaded from the
// old set to the new one (30 ms, 50 ms in recur12x~).  A list that arrives
// during a fade waits in one pending slot, the latest winning.

#include <cmath>
#include <cstring>
#include <type_traits>

#include "orvane/common.h"
#include "coef_commutation.h"
#include "filters_sections.h"

// ---------------------------------------------------------------------------
// The members

enum class sos_form {
    sections,   // S sections b0 b1 b2 a1 a2
    gain,       // a gain g, then S sections b1 b2 a1 a2 with b0 = 1
};

struct sos_member {
    const char* name;        // class name
    const char* who;         // console and routine prefix
    int sections;
    sos_form form;
    double fade_time;        // seconds
    bool output_constant;    // 1e-37 also added to what leaves each set
    bool integer_rate;       // the rate is kept truncated to an integer
    const char* banner;
};

constexpr sos_member sos_members[] = {
    {"sos2x~", "sos2x", 1, sos_form::sections, 0.03, true, true, "- Orvane~ extern lib : sos2x~"},
    {"sos12x~", "sos12x", 6, sos_form::sections, 0.03, false, false, "- Orvane~ extern lib : sos12x~ -"},
    {"sos20x~", "sos20x", 10, sos_form::sections, 0.03, false, false, "- Orvane~ extern lib : sos20x~ -"},
    {"recur12x~", "recur12x", 6, sos_form::gain, 0.05, false, false,
     "- Orvane~ extern lib : recur12x~ - 10ms commutation - raz_mem"},
};

constexpr const sos_member& M = find_member(sos_members, ORVANE_MEMBER);
constexpr int S = M.sections;
constexpr bool GAIN = M.form == sos_form::gain;
constexpr int COUNT = GAIN ? 1 + 4 * S : 5 * S;   // floats in a coefficient list

// ---------------------------------------------------------------------------
// One coefficient set and how the commutation runs it

template <bool Gain>
struct sos_kind {
    using coefs = std::conditional_t<Gain, biquad_monic_coefs, biquad_coefs>;
    struct set {
        float g;               // input gain (recur12x~ only)
        coefs c[S];
        biquad_df1 s[S];
    };
    struct list {
        float v[COUNT];
    };

    static void load(set& t, const list& l) {
        const float* v = l.v;
        if constexpr (Gain) {
            t.g = *v++;
            for (int k = 0; k < S; ++k, v += 4) t.c[k] = biquad_monic_coefs{v[0], v[1], v[2], v[3]};
        } else {
            t.g = 1.f;
            for (int k = 0; k < S; ++k, v += 5) t.c[k] = biquad_coefs{v[0], v[1], v[2], v[3], v[4]};
        }
    }
    static void clear(set& t) { cascade_clear(t.s); }
    static void settle(set& t) { cascade_settle(t.s); }

    // Section 1 adds 1e-37 to its first term: b0 x, or the gained input.
    template <bool Sat>
    static float idle(set& t, float x) {
        if constexpr (Gain) x = gained<Sat>(t.g, x);
        return cascade_step<S, denormal_guard::first, Sat>(t.c, t.s, x);
    }
    template <bool Sat>
    static float fade(set& t, float g, float x) {
        if constexpr (Gain) x = gained<Sat>(gained<Sat>(g, t.g), x);
        else x = g * x;
        return cascade_step<S, denormal_guard::first, Sat>(t.c, t.s, x);
    }
    // The added constant never enters a memory.
    static float idle_out(float y) {
        if constexpr (M.output_constant) return float(double(y) + 1e-37);
        return y;
    }
    template <bool Sat>
    static float fade_out(float a, float b) {
        if constexpr (M.output_constant) {
            a = float(double(a) + 1e-37);
            b = float(double(b) + 1e-37);
        }
        if constexpr (Sat) return saturated_overflow(a + b, a, b);
        return a + b;
    }

  private:
    // A product on the way to recur12x~'s first section: the list's gain
    // times the fade gain (which can pass 1 by a rounding) or the input.
    template <bool Sat>
    static float gained(float g, float x) {
        if constexpr (Sat) return saturated_overflow(g * x, g, x);
        return g * x;
    }
};
using sos_policy = sos_kind<GAIN>;

// ---------------------------------------------------------------------------
// The record

struct t_sos {
    t_pxobject x_obj;
    coef_commutation<sos_policy> x_fade;
    float x_sr;   // the host's rate at the last chain build (0 before the first)
};

namespace {
t_class* sos_class;

// ---------------------------------------------------------------------------
// Creation

// Every section passes its input; recur12x~'s set B is silent (gain 0).
sos_policy::list sos_pass_list(float gain) {
    sos_policy::list l{};
    if constexpr (GAIN) l.v[0] = gain;
    else
        for (int k = 0; k < S; ++k) l.v[5 * k] = 1.f;
    return l;
}

void* sos_new(void) {
    t_sos* x = static_cast<t_sos*>(newobject(sos_class));
    if (!x) return nullptr;
    z_dsp_setup(&x->x_obj, 1);
    inlet_new(x, "list");
    outlet_new(x, "signal");
    commutation_init(x->x_fade, sos_pass_list(1.f), sos_pass_list(0.f));
    x->x_sr = 0.f;
    x->x_obj.z_misc = Z_NO_INPLACE;
    return x;
}

// ---------------------------------------------------------------------------
// Messages

// Both inlets: the whole coefficient list.
void sos_list(t_sos* x, t_symbol* s, long argc, t_atom* argv) {
    sos_policy::list l;
    if (!read_coef_list(M.who, COUNT, argc, argv, l.v)) return;
    commutation_take(x->x_fade, l);
}

// ---------------------------------------------------------------------------
// Signal processing

t_int* sos_perform(t_int* w);

// A fade lasts trunc(sr x T) + 1 samples: from the integer rate in sos2x~,
// from the float rate in the others.
int32_t sos_fade_length(float sr) {
    if constexpr (M.integer_rate) return fade_samples(std::trunc(double(sr) * M.fade_time) + 1.0);
    return fade_samples(double(sr) * M.fade_time + 1.0);
}

void sos_dsp(t_sos* x, t_signal** sp, short* count) {
    commutation_clear(x->x_fade);
    const float sr = sys_getsr();
    x->x_sr = M.integer_rate ? float(saturate_int32(sr)) : sr;
    x->x_fade.length = sos_fade_length(x->x_sr);
    dsp_add(sos_perform, 5, sp[0]->s_vec, sp[1]->s_vec, x, t_int(sp[0]->s_n), &x->x_obj.z_disabled);
}

// w: input, output, object, n, disabled flag.
t_int* sos_perform(t_int* w) {
    const t_sample* in = reinterpret_cast<const t_sample*>(w[1]);
    t_sample* out = reinterpret_cast<t_sample*>(w[2]);
    t_sos* x = reinterpret_cast<t_sos*>(w[3]);
    const int n = int(w[4]);
    const int32_t* disabled = reinterpret_cast<const int32_t*>(w[5]);
    commutation_perform(x->x_fade, in, out, n, *disabled != 0);
    return w + 6;
}

// ---------------------------------------------------------------------------
// Help texts

void sos_assist(t_sos* x, void* b, long m, long a, char* s) { coef_filter_assist(m, a, COUNT, s); }
}  // namespace

// ---------------------------------------------------------------------------

CLASS_MAIN {
    setup(&sos_class, sos_new, z_dsp_free,
          long(sizeof(t_sos)), nullptr, A_NOTHING, 0);
    addmess(sos_dsp, "dsp", A_CANT, 0);
    addmess(sos_assist, "assist", A_CANT, 0);
    addmess(sos_list, "list", A_GIMME, 0);
    print_orvane();
    post("%s", M.banner);
    z_add_signalmethod();
}
