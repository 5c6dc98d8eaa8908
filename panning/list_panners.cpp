// Loudspeaker list panners: one mono source onto N loudspeaker outputs, with
// the N gains arriving together in one list and gliding over 30 ms.  Each
// output adds its own aux input, so panners can be chained on the same lines.
//
// The rect panners take power fractions and apply their square roots; the
// gains panners take amplitude gains as they are.
#include <cmath>
#include <cstdio>

#include "orvane/common.h"

namespace {

enum class list_form { power_fractions, amplitude_list };

struct panner_member {
    const char* name;     // class name
    const char* prefix;   // name in the complaints
    int n;                // loudspeakers
    list_form form;
    int shift;            // outlet k (from 1) takes lane (k + shift) mod n
    const char* banner;
};

constexpr panner_member members[] = {
    {"rect4~", "rect4", 4, list_form::power_fractions, 0, "- Orvane~ extern lib : rect4~ -"},
    {"rect5~", "rect5", 5, list_form::power_fractions, 0, "- Orvane~ extern lib :  rect5~ -"},
    {"rect6~", "rect6", 6, list_form::power_fractions, 1, "- Orvane~ extern lib : rect6~ -"},
    {"rect7~", "rect7", 7, list_form::power_fractions, 1, "- Orvane~ extern lib : rect7~ -"},
    {"rect8~", "rect8", 8, list_form::power_fractions, 1, "- Orvane~ extern lib :  rect8~ -"},
    {"rect12~", "rect12", 12, list_form::power_fractions, 1, "- Orvane~ extern lib :  rect12~ -"},
    {"gains8~", "gains8", 8, list_form::amplitude_list, -1, "- Orvane~ extern lib :  gains8~ -"},
    {"gains10~", "gains10", 10, list_form::amplitude_list, -1, "- Orvane~ extern lib : gains10~ -"},
    {"gains16~", "gains16", 16, list_form::amplitude_list, -1, "- Orvane~ extern lib :  gains16~ -"},
};

constexpr const panner_member& M = find_member(members, ORVANE_MEMBER);
constexpr int N = M.n;

// The control objects send their last one or two loudspeakers on their
// leftmost outlets; this undoes that, so that outlet k carries loudspeaker k.
constexpr int lane_of_outlet(int k) { return ((k + M.shift) % N + N) % N; }

// The lane of each outlet, counted from 0, as a table the perform routines
// index instead of dividing.
struct outlet_lanes {
    int of[N];
    constexpr outlet_lanes() : of() {
        for (int k = 0; k < N; ++k) of[k] = lane_of_outlet(k + 1);
    }
};
constexpr outlet_lanes LANE;

struct t_panner {
    t_pxobject x_obj;
    float x_sr;              // rate at the last chain build; 0 before the first
    gain_ramp<N> x_gains;    // lane j belongs to list element j
};

constexpr int PERFORM_ARGS = 2 * N + 4;

t_class* panner_class;

void* panner_new(void) {
    auto* x = static_cast<t_panner*>(newobject(panner_class));
    if (!x) return nullptr;
    inlet_new(x, "list");
    z_dsp_setup(&x->x_obj, short(N + 1));
    for (int k = 0; k < N; ++k) outlet_new(x, "signal");
    x->x_obj.z_misc = Z_NO_INPLACE;
    x->x_sr = 0;
    x->x_gains.clear();
    return x;
}

void complain_count(void) {
    post("\xA5%s: coef message --> wrong number (%d) ", M.prefix, N);
}
void complain_type(void) {
    post("\xA5%s: coef message --> wrong  type of argument (float)", M.prefix);
}

// Power fractions: exactly N floats, each turned into an amplitude by its
// square root.  A share that is not above 0, or not finite, gives silence.
void rect_list(t_panner* x, long argc, t_atom* argv) {
    if (argc != N) {
        complain_count();
        return;
    }
    for (long j = 0; j < N; ++j)
        if (argv[j].a_type != A_FLOAT) {
            complain_type();
            return;
        }
    double v[N];
    for (int j = 0; j < N; ++j) {
        const float share = argv[j].a_w.w_float;
        v[j] = share > 0.f && std::isfinite(share) ? std::sqrt(share) : 0.f;
    }
    x->x_gains.retarget(v, ramp_length(x->x_sr, 0.03), ramp_rule::float_divide);
}

// Amplitudes: every atom a float; the first N are used unchanged.  A list too
// short to give every outlet its gain is refused; one with a gain that is not
// finite is ignored.
void gains_list(t_panner* x, long argc, t_atom* argv) {
    for (long j = 0; j < argc; ++j)
        if (argv[j].a_type != A_FLOAT) {
            complain_type();
            return;
        }
    if (argc < N) {
        complain_count();
        return;
    }
    double v[N];
    for (int j = 0; j < N; ++j) {
        if (!std::isfinite(argv[j].a_w.w_float)) return;
        v[j] = argv[j].a_w.w_float;
    }
    x->x_gains.retarget(v, ramp_length(x->x_sr, 0.03), ramp_rule::float_reciprocal);
}

void panner_list(t_panner* x, t_symbol* s, long argc, t_atom* argv) {
    if (M.form == list_form::power_fractions) rect_list(x, argc, argv);
    else gains_list(x, argc, argv);
}

// A perform routine's vectors, read from its arguments where they are used:
// w[1] the source, w[2] .. w[N + 1] the aux inputs, then the N outlets.
struct panner_vectors {
    const t_int* w;
    const t_sample* in() const { return reinterpret_cast<const t_sample*>(w[1]); }
    const t_sample* aux(int k) const { return reinterpret_cast<const t_sample*>(w[2 + k]); }
    t_sample* out(int k) const { return reinterpret_cast<t_sample*>(w[2 + N + k]); }
};

// The outlets under the gliding gains, outlet by outlet, each outlet's loop
// over its whole block at once; gives the sample where the glide stopped.  A
// vector kernel apart, so that the settled vectors need none of the glide's
// room.
ORVANE_VECTOR_KERNEL int panner_glide(const panner_vectors v, gain_ramp<N>& gains, int n) {
    const t_sample* in = v.in();
    return gains.glide_vector(n, [&](int i, int m, const gain_ramp<N>::table& g) ORVANE_INLINE {
        for (int k = 0; k < N; ++k) apply_gains_add(in + i, g[LANE.of[k]], v.aux(k) + i, v.out(k) + i, m);
    });
}

// w: source, N aux, N outlets, object, n, disabled flag.  A vector kernel
// itself: the settled loops run in it.
ORVANE_VECTOR_KERNEL t_int* panner_perform(t_int* w) {
    const panner_vectors v{w};
    auto* x = reinterpret_cast<t_panner*>(w[2 + 2 * N]);
    const int n = int(w[3 + 2 * N]);
    const int32_t disabled = *reinterpret_cast<const int32_t*>(w[4 + 2 * N]);
    if (disabled) {
        for (int k = 0; k < N; ++k) set_zero(v.out(k), n);
        return w + PERFORM_ARGS + 1;
    }
    const int i = x->x_gains.remaining > 0 ? panner_glide(v, x->x_gains, n) : 0;
    const t_sample* in = v.in();
    const float* g = x->x_gains.target;
    for (int k = 0; k < N; ++k) apply_gain_add(in + i, g[LANE.of[k]], v.aux(k) + i, v.out(k) + i, n - i);
    return w + PERFORM_ARGS + 1;
}

void panner_dsp(t_panner* x, t_signal** sp, short* count) {
    x->x_sr = sys_getsr();
    void* args[PERFORM_ARGS];
    for (int k = 0; k < 2 * N + 1; ++k) args[k] = sp[k]->s_vec;
    args[2 * N + 1] = x;
    args[2 * N + 2] = reinterpret_cast<void*>(t_int(sp[0]->s_n));
    args[2 * N + 3] = &x->x_obj.z_disabled;
    dsp_addv(panner_perform, PERFORM_ARGS, args);
}

void panner_assist(t_panner* x, void* b, long m, long a, char* s) {
    if (m == ASSIST_INLET) {
        if (a == 0) snprintf(s, ASSIST_TEXT_SIZE, "in (to be panned)");
        else if (a >= 1 && a <= N) snprintf(s, ASSIST_TEXT_SIZE, "aux");
        else if (a == N + 1) snprintf(s, ASSIST_TEXT_SIZE, "list of %d float", N);
    } else if (m == ASSIST_OUTLET && a >= 0 && a < N) {
        snprintf(s, ASSIST_TEXT_SIZE, "out%ld = in%ld*list[%ld] + aux%ld", a + 1, a + 1, a, a + 1);
    }
}

}  // namespace

CLASS_MAIN {
    setup(&panner_class, panner_new, z_dsp_free, long(sizeof(t_panner)), nullptr, A_NOTHING);
    addmess(panner_dsp, "dsp", A_CANT, A_NOTHING);
    addmess(panner_list, "list", A_GIMME, A_NOTHING);
    addmess(panner_assist, "assist", A_CANT, A_NOTHING);
    print_orvane();
    post("%s", M.banner);
    z_add_signalmethod();
}
