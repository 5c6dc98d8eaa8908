// sine~ HZ: a sine oscillator starting at phase 0; a number sets the frequency.
#include <cmath>

#include "classes.h"

namespace orvane::app {

// Renders a sine by adding up phase, sample by sample. Messages change only the step size, and the
// phase carries over from one vector to the next, so a new frequency bends the wave without a
// jump. The dsp routine stores the sample rate that the perform routine divides by.
struct t_sine {
    t_pxobject x_obj;
    double x_phase;   // in cycles, [0, 1)
    float x_freq;     // Hz
    float x_sr;       // of the chain, set by dsp
};

namespace {
t_class* sine_class;

bool sine_set(t_sine* x, double f) {
    // An infinite or NaN step would make the phase NaN, and it would stay so in later vectors. A
    // refused number leaves the former frequency in force.
    if (!std::isfinite(f)) {
        error("sine~: frequency must be finite");
        return false;
    }
    x->x_freq = float(f);
    return true;
}

void* sine_new(t_symbol* s, long argc, t_atom* argv) {
    t_sine* x = static_cast<t_sine*>(newobject(sine_class));
    if (!x) return nullptr;
    if (argc > 0) {
        if (atom_is_num(argv[0])) sine_set(x, atom_num(argv[0]));
        else error("sine~: frequency must be a number (0 Hz used)");
        if (argc > 1) error("sine~: extra arguments ignored");
    }
    z_dsp_setup(&x->x_obj, 0);
    outlet_new(x, "signal");
    return x;
}

void sine_float(t_sine* x, double f) { sine_set(x, f); }
void sine_int(t_sine* x, long n) { sine_set(x, double(n)); }

t_int* sine_perform(t_int* w) {
    t_sine* x = reinterpret_cast<t_sine*>(w[1]);
    t_sample* out = reinterpret_cast<t_sample*>(w[2]);
    const long n = long(w[3]);
    // The phase stands still while disabled, so the wave resumes where it stopped.
    if (x->x_obj.z_disabled) {
        for (long i = 0; i < n; ++i) out[i] = 0.f;
        return w + 4;
    }
    // Cycles per sample: 12000 Hz at 48000 gives 0.25, so from phase 0 the output runs 0, 1, 0,
    // -1.
    const double inc = x->x_sr > 0 ? double(x->x_freq) / double(x->x_sr) : 0.0;
    double ph = x->x_phase;
    for (long i = 0; i < n; ++i) {
        out[i] = float(std::sin(6.283185307179586 * ph));
        ph += inc;
        // floor also wraps negative frequencies: -0.25 becomes 0.75.
        ph -= std::floor(ph);
    }
    x->x_phase = ph;
    return w + 4;
}

void sine_dsp(t_sine* x, t_signal** sp, short* count) {
    x->x_sr = sp[0]->s_sr;
    dsp_add(sine_perform, 3, x, sp[0]->s_vec, t_int(sp[0]->s_n));
}

void sine_assist(t_sine* x, void* b, long m, long a, char* s) {
    if (m == ASSIST_INLET) snprintf(s, ASSIST_TEXT_SIZE, "float: frequency in Hz");
    else snprintf(s, ASSIST_TEXT_SIZE, "Sine");
}
}  // namespace

void sine_main() {
    setup(&sine_class, sine_new, z_dsp_free, sizeof(t_sine), nullptr, A_GIMME, 0);
    addmess(sine_dsp, "dsp", A_CANT, 0);
    addmess(sine_assist, "assist", A_CANT, 0);
    addfloat(sine_float);
    addint(sine_int);
    z_add_signalmethod();
}

}  // namespace orvane::app
