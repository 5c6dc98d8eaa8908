// sig~ VALUE: a constant signal; a number sets the value.
#include "classes.h"

namespace orvane::app {

// Sends one stored number as a signal. A number message, or the creation argument, writes x_value,
// and the perform routine copies it over a whole vector, so the two share only that field.
struct t_sig {
    t_pxobject x_obj;
    float x_value;
};

namespace {
t_class* sig_class;

void* sig_new(t_symbol* s, long argc, t_atom* argv) {
    t_sig* x = static_cast<t_sig*>(newobject(sig_class));
    if (!x) return nullptr;
    // With no number given, x_value stays as newobject left it, which the message below takes to
    // be 0.
    if (argc > 0) {
        if (atom_is_num(argv[0])) x->x_value = float(atom_num(argv[0]));
        else error("sig~: value must be a number (0 used)");
        if (argc > 1) error("sig~: extra arguments ignored");
    }
    z_dsp_setup(&x->x_obj, 0);
    outlet_new(x, "signal");
    return x;
}

void sig_float(t_sig* x, double f) { x->x_value = float(f); }
void sig_int(t_sig* x, long n) { x->x_value = float(n); }

t_int* sig_perform(t_int* w) {
    t_sig* x = reinterpret_cast<t_sig*>(w[1]);
    t_sample* out = reinterpret_cast<t_sample*>(w[2]);
    const long n = long(w[3]);
    // Read once per vector: a new value steps in at a vector's start, without a ramp. A disabled
    // object puts out silence but keeps its value.
    const float v = x->x_obj.z_disabled ? 0.f : x->x_value;
    for (long i = 0; i < n; ++i) out[i] = v;
    // Skips the routine's own slot and its three arguments.
    return w + 4;
}

void sig_dsp(t_sig* x, t_signal** sp, short* count) {
    dsp_add(sig_perform, 3, x, sp[0]->s_vec, t_int(sp[0]->s_n));
}

void sig_assist(t_sig* x, void* b, long m, long a, char* s) {
    if (m == ASSIST_INLET) snprintf(s, ASSIST_TEXT_SIZE, "float: the value");
    else snprintf(s, ASSIST_TEXT_SIZE, "Constant");
}
}  // namespace

void sig_main() {
    setup(&sig_class, sig_new, z_dsp_free, sizeof(t_sig), nullptr, A_GIMME, 0);
    addmess(sig_dsp, "dsp", A_CANT, 0);
    addmess(sig_assist, "assist", A_CANT, 0);
    addfloat(sig_float);
    addint(sig_int);
    z_add_signalmethod();
}

}  // namespace orvane::app
