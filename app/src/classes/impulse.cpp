// impulse~: a unit impulse at the first sample DSP runs, and again at the
// start of the vector after each bang.
#include "classes.h"

namespace orvane::app {

struct t_impulse {
    t_pxobject x_obj;
    int32_t x_pending;   // an impulse is due at the start of the next vector
};

namespace {
t_class* impulse_class;

void* impulse_new(t_symbol* s, long argc, t_atom* argv) {
    t_impulse* x = static_cast<t_impulse*>(newobject(impulse_class));
    if (!x) return nullptr;
    if (argc > 0) error("impulse~: takes no arguments (%ld ignored)", argc);
    z_dsp_setup(&x->x_obj, 0);
    outlet_new(x, "signal");
    x->x_pending = 1;
    return x;
}

void impulse_bang(t_impulse* x) { x->x_pending = 1; }

t_int* impulse_perform(t_int* w) {
    t_impulse* x = reinterpret_cast<t_impulse*>(w[1]);
    t_sample* out = reinterpret_cast<t_sample*>(w[2]);
    const long n = long(w[3]);
    for (long i = 0; i < n; ++i) out[i] = 0.f;
    if (x->x_pending && !x->x_obj.z_disabled && n > 0) {
        out[0] = 1.f;
        x->x_pending = 0;
    }
    return w + 4;
}

void impulse_dsp(t_impulse* x, t_signal** sp, short* count) {
    dsp_add(impulse_perform, 3, x, sp[0]->s_vec, t_int(sp[0]->s_n));
}

void impulse_assist(t_impulse* x, void* b, long m, long a, char* s) {
    if (m == ASSIST_INLET) snprintf(s, ASSIST_TEXT_SIZE, "bang: an impulse at the next vector");
    else snprintf(s, ASSIST_TEXT_SIZE, "Impulse");
}
}  // namespace

void impulse_main() {
    setup(&impulse_class, impulse_new, z_dsp_free, sizeof(t_impulse), nullptr,
          A_GIMME, 0);
    addmess(impulse_dsp, "dsp", A_CANT, 0);
    addmess(impulse_assist, "assist", A_CANT, 0);
    addbang(impulse_bang);
    z_add_signalmethod();
}

}  // namespace orvane::app
