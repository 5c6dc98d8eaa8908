// Gain stages: one to eight signals multiplied by one common gain that arrives
// as a float and glides to each new value.
//
// The sqgain stages take a power (a section energy, say) and apply its square
// root; the lingain stages take the amplitude itself, any sign.  All glide
// over 30 ms except lingain~, which glides over 5 ms.
#include <cmath>
#include <cstdio>

#include "orvane/common.h"

namespace {

enum class gain_law { power, amplitude };

// How the gain reaches the object: the one-channel stages have a float inlet
// of their own on the right; the others a typed inlet that turns whatever
// arrives into "float", and they also take a float on any signal inlet.
enum class gain_inlet { float_inlet, typed_float };

struct gain_member {
    const char* name;      // class name
    int n;                 // channels
    gain_law law;
    double seconds;        // glide time
    gain_inlet inlet;
    bool numbered;         // assist texts "in1" ... rather than "in"
    const char* banner;
};

constexpr gain_member members[] = {
    {"sqgain~", 1, gain_law::power, 0.03, gain_inlet::float_inlet, true, "- Orvane~ extern lib : sqgain~ -"},
    {"sqgain_4~", 4, gain_law::power, 0.03, gain_inlet::typed_float, true, "- Orvane~ extern lib : sqgain_4~ -"},
    {"sqgain_6~", 6, gain_law::power, 0.03, gain_inlet::typed_float, true, "- Orvane~ extern lib :  sqgain_6~ -"},
    {"sqgain_8~", 8, gain_law::power, 0.03, gain_inlet::typed_float, true, "- Orvane~ extern lib :  sqgain_8~ -"},
    {"lingain~", 1, gain_law::amplitude, 0.005, gain_inlet::float_inlet, false, "- Orvane~ extern lib : lingain~ -"},
    {"lingain_2~", 2, gain_law::amplitude, 0.03, gain_inlet::typed_float, true, "- Orvane~ extern lib : lingain_2~ -"},
    {"lingain_3~", 3, gain_law::amplitude, 0.03, gain_inlet::typed_float, true, "- Orvane~ extern lib : lingain_3~ -"},
    {"lingain_4~", 4, gain_law::amplitude, 0.03, gain_inlet::typed_float, true, "- Orvane~ extern lib : lingain_4~ -"},
    {"lingain_8~", 8, gain_law::amplitude, 0.03, gain_inlet::typed_float, true, "- Orvane~ extern lib : lingain_8~  -"},
};

constexpr const gain_member& M = find_member(members, ORVANE_MEMBER);
constexpr int N = M.n;

struct t_gainstage {
    t_pxobject x_obj;
    float x_sr;              // rate at the last chain build; 0 before the first
    gain_ramp<1> x_gain;     // one gain for every channel
};

constexpr int PERFORM_ARGS = 2 * N + 3;

t_class* gainstage_class;

void* gainstage_new(void) {
    auto* x = static_cast<t_gainstage*>(newobject(gainstage_class));
    if (!x) return nullptr;
    if (M.inlet == gain_inlet::typed_float) {
        inlet_new(x, "float");
        z_dsp_setup(&x->x_obj, short(N));
    } else {
        z_dsp_setup(&x->x_obj, short(N));
        floatin(x, 1);
    }
    for (int k = 0; k < N; ++k) outlet_new(x, "signal");
    x->x_obj.z_misc = Z_NO_INPLACE;
    x->x_sr = 0;
    x->x_gain.clear();
    return x;
}

// A new gain glides from wherever the gain stands.  A power that is not
// above 0 (NaN and -inf included, so that a NaN from upstream mutes the
// stage) gives silence.  What would make the gain itself infinite or NaN, a
// power of +inf or an amplitude that is not finite, is no gain at all and is
// ignored, so that it never reaches the signals.
void gainstage_float(t_gainstage* x, double f) {
    const int32_t L = ramp_length(x->x_sr, M.seconds);
    if (M.law == gain_law::power) {
        if (std::isinf(f) && f > 0) return;
        const double root = f > 0 ? std::sqrt(f) : 0.0;
        x->x_gain.retarget(&root, L, ramp_rule::double_divide);
    } else {
        if (!std::isfinite(f)) return;
        x->x_gain.retarget(&f, L, ramp_rule::double_reciprocal);
    }
}

// A perform routine's vectors, read from its arguments where they are used:
// w[1] .. w[N] the inlets, then the N outlets.
struct gainstage_vectors {
    const t_int* w;
    const t_sample* in(int k) const { return reinterpret_cast<const t_sample*>(w[1 + k]); }
    t_sample* out(int k) const { return reinterpret_cast<t_sample*>(w[1 + N + k]); }
};

// The channels under the gliding gain, channel by channel, each channel's
// loop over its whole block at once; gives the sample where the glide
// stopped.  A vector kernel apart, so that the settled vectors need none of
// the glide's room.
ORVANE_VECTOR_KERNEL int gainstage_glide(const gainstage_vectors v, gain_ramp<1>& gain, int n) {
    return gain.glide_vector(n, [&](int i, int m, const gain_ramp<1>::table& g) ORVANE_INLINE {
        for (int k = 0; k < N; ++k) apply_gains(v.in(k) + i, g[0], v.out(k) + i, m);
    });
}

// w: N inlets, N outlets, object, n, disabled flag.  A vector kernel
// itself: the settled loops run in it.
ORVANE_VECTOR_KERNEL t_int* gainstage_perform(t_int* w) {
    const gainstage_vectors v{w};
    auto* x = reinterpret_cast<t_gainstage*>(w[1 + 2 * N]);
    const int n = int(w[2 + 2 * N]);
    const int32_t disabled = *reinterpret_cast<const int32_t*>(w[3 + 2 * N]);
    if (disabled) {
        for (int k = 0; k < N; ++k) set_zero(v.out(k), n);
        return w + PERFORM_ARGS + 1;
    }
    const int i = x->x_gain.remaining > 0 ? gainstage_glide(v, x->x_gain, n) : 0;
    const float g = x->x_gain.target[0];
    for (int k = 0; k < N; ++k) apply_gain(v.in(k) + i, g, v.out(k) + i, n - i);
    return w + PERFORM_ARGS + 1;
}

void gainstage_dsp(t_gainstage* x, t_signal** sp, short* count) {
    x->x_sr = sys_getsr();
    void* args[PERFORM_ARGS];
    for (int k = 0; k < 2 * N; ++k) args[k] = sp[k]->s_vec;
    args[2 * N] = x;
    args[2 * N + 1] = reinterpret_cast<void*>(t_int(sp[0]->s_n));
    args[2 * N + 2] = &x->x_obj.z_disabled;
    dsp_addv(gainstage_perform, PERFORM_ARGS, args);
}

void gainstage_assist(t_gainstage* x, void* b, long m, long a, char* s) {
    const char* gain = M.law == gain_law::power ? "sqrt(float)" : "float";
    if (m == ASSIST_INLET) {
        if (a >= 0 && a < N) {
            if (M.numbered) snprintf(s, ASSIST_TEXT_SIZE, "in%ld", a + 1);
            else snprintf(s, ASSIST_TEXT_SIZE, "in");
        } else if (a == N) {
            snprintf(s, ASSIST_TEXT_SIZE, "float");
        }
    } else if (m == ASSIST_OUTLET && a >= 0 && a < N) {
        if (M.numbered) snprintf(s, ASSIST_TEXT_SIZE, "out%ld = in%ld * %s", a + 1, a + 1, gain);
        else snprintf(s, ASSIST_TEXT_SIZE, "out = in * %s", gain);
    }
}

}  // namespace

CLASS_MAIN {
    setup(&gainstage_class, gainstage_new, z_dsp_free, long(sizeof(t_gainstage)), nullptr,
          A_NOTHING);
    addmess(gainstage_dsp, "dsp", A_CANT, A_NOTHING);
    if (M.inlet == gain_inlet::typed_float) addmess(gainstage_float, "float", A_FLOAT, A_NOTHING);
    else addftx(gainstage_float, 1);
    addmess(gainstage_assist, "assist", A_CANT, A_NOTHING);
    print_orvane();
    post("%s", M.banner);
    z_add_signalmethod();
}
