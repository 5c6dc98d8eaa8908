// Two-output panners: a mono signal to two outputs through a direction law.
// midside~ gives a mid and a side signal, cardio2~ a left and a right signal
// from two virtual cardioids aimed at +45 and -45 degrees.
//
// The position arrives as azimuth (degrees), normalised distance and
// elevation (degrees).  The gains change at once, without a glide, at the
// next vector: cardio2~ on every message, midside~ at most once every 30 ms.
#include <cstdio>

#include "orvane/common.h"

namespace {

typedef void (*direction_law)(int az, float d, int el, float* g0, float* g1);

struct two_output_member {
    const char* name;
    direction_law law;
    bool rate_limited;
    const char* prefix;          // name in the count complaint
    const char* outlet_text[2];
    const char* banner;
};

constexpr two_output_member members[] = {
    {"midside~", midside, true, "midside", {"M", "S"}, "- Orvane~ extern lib : midside~ -"},
    {"cardio2~", cardio2, false, "cardio2", {"L", "R"}, "- Orvane~ extern lib : cardio2~ -"},
};

constexpr const two_output_member& M = find_member(members, ORVANE_MEMBER);

constexpr double LIMIT_INTERVAL_MS = 30.0;

struct t_twopan {
    t_pxobject x_obj;
    int x_az;                  // degrees
    int x_el;                  // degrees
    float x_d;                 // normalised distance
    float x_g0, x_g1;          // the gains the perform routine applies
    void* x_proxy[2];          // inlets 1 and 2
    long x_in;                 // the inlet a message came through
    speedlim_state x_limit;    // midside~ only
};

t_class* twopan_class;

void twopan_apply(void* owner) {
    auto* x = static_cast<t_twopan*>(owner);
    M.law(x->x_az, x->x_d, x->x_el, &x->x_g0, &x->x_g1);
}

void twopan_tick(t_twopan* x) { speedlim_tick(&x->x_limit, x, twopan_apply); }

void twopan_recompute(t_twopan* x) {
    if (M.rate_limited) start_clock(&x->x_limit, x, twopan_apply);
    else twopan_apply(x);
}

void* twopan_new(t_symbol* s, long argc, t_atom* argv) {
    auto* x = static_cast<t_twopan*>(newobject(twopan_class));
    if (!x) return nullptr;
    x->x_proxy[1] = proxy_new(x, 2, &x->x_in);
    x->x_proxy[0] = proxy_new(x, 1, &x->x_in);
    z_dsp_setup(&x->x_obj, 1);
    outlet_new(x, "signal");
    outlet_new(x, "signal");
    x->x_obj.z_misc = Z_NO_INPLACE;
    x->x_az = 0;
    x->x_el = 0;
    x->x_d = 1.0f;
    x->x_g0 = x->x_g1 = 0;   // silent until the first position
    if (M.rate_limited) speedlim_new(&x->x_limit, x, twopan_tick, LIMIT_INTERVAL_MS);
    return x;
}

void twopan_free(t_twopan* x) {
    if (M.rate_limited) speedlim_free(&x->x_limit);
    z_dsp_free(&x->x_obj);
}

void twopan_bang(t_twopan* x) {
    x->x_d = 1.0f;
    x->x_az = 0;
    x->x_el = 0;
    twopan_recompute(x);
}

void twopan_int(t_twopan* x, long n) {
    if (x->x_in == 1) x->x_az = int(n);
    else if (x->x_in == 2) x->x_d = float(n);
    else return;
    twopan_recompute(x);
}

void twopan_float(t_twopan* x, double f) {
    if (x->x_in == 1) x->x_az = saturate_int32(f);
    else if (x->x_in == 2) x->x_d = float(f);
    else return;
    twopan_recompute(x);
}

// [az d] or [az d el], on inlet 1.
void twopan_list(t_twopan* x, t_symbol* s, long argc, t_atom* argv) {
    if (x->x_in != 1) return;
    if (argc != 2 && argc != 3) {
        post("%s: coef message --> wrong number (3)", M.prefix);
        return;
    }
    x->x_az = get_int(0, argc, argv, M.name);
    x->x_d = get_float(1, argc, argv, M.name);
    if (argc == 3) x->x_el = get_int(2, argc, argv, M.name);
    twopan_recompute(x);
}

// w: in, out0, out1, object, n.  No disabled flag: these go on while disabled.
// Outlet by outlet, each over the whole vector at once (a vector kernel).
ORVANE_VECTOR_KERNEL t_int* twopan_perform(t_int* w) {
    const t_sample* in = reinterpret_cast<const t_sample*>(w[1]);
    t_sample* out0 = reinterpret_cast<t_sample*>(w[2]);
    t_sample* out1 = reinterpret_cast<t_sample*>(w[3]);
    const auto* x = reinterpret_cast<const t_twopan*>(w[4]);
    const int n = int(w[5]);
    apply_gain(in, x->x_g0, out0, n);
    apply_gain(in, x->x_g1, out1, n);
    return w + 6;
}

// The vector size is the one of the object's own signals, which a chain of
// its own may make shorter than the host's block.
void twopan_dsp(t_twopan* x, t_signal** sp, short* count) {
    dsp_add(twopan_perform, 5, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, x, t_int(sp[0]->s_n));
}

void twopan_assist(t_twopan* x, void* b, long m, long a, char* s) {
    if (m == ASSIST_INLET) {
        if (a == 0) snprintf(s, ASSIST_TEXT_SIZE, "in");
        else if (a == 1) snprintf(s, ASSIST_TEXT_SIZE, "Az [Dist[El]]");
        else if (a == 2) snprintf(s, ASSIST_TEXT_SIZE, "Dist");
    } else if (m == ASSIST_OUTLET && (a == 0 || a == 1)) {
        snprintf(s, ASSIST_TEXT_SIZE, "%s", M.outlet_text[a]);
    }
}

}  // namespace

CLASS_MAIN {
    setup(&twopan_class, twopan_new, twopan_free, long(sizeof(t_twopan)), nullptr, A_GIMME,
          A_NOTHING);
    addmess(twopan_dsp, "dsp", A_CANT, A_NOTHING);
    addbang(twopan_bang);
    addint(twopan_int);
    addfloat(twopan_float);
    addmess(twopan_list, "list", A_GIMME, A_NOTHING);
    addmess(twopan_assist, "assist", A_CANT, A_NOTHING);
    print_orvane();
    post("%s", M.banner);
    z_add_signalmethod();
}
