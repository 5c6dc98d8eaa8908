// noise~ [SEED]: white noise in [-1, 1], the same sequence for the same seed.
#include "classes.h"

namespace orvane::app {

struct t_noise {
    // Must stay first: z_dsp_free is the class's free routine and is handed the object itself.
    t_pxobject x_obj;
    uint64_t x_state;   // xorshift64* state, never 0
};

namespace {
t_class* noise_class;

// Spreads any seed (0 included) over the state so that neighbouring seeds give
// unrelated sequences.
uint64_t noise_state_for(int64_t seed) {
    // A negative seed wraps to a large unsigned value. Each step can be undone, so different seeds
    // still differ in z before the zero check.
    uint64_t z = uint64_t(seed) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // From state 0 the shifts and xors yield 0 forever, which would be silence.
    return z ? z : 0x9E3779B97F4A7C15ull;
}

void* noise_new(t_symbol* s, long argc, t_atom* argv) {
    t_noise* x = static_cast<t_noise*>(newobject(noise_class));
    if (!x) return nullptr;
    int64_t seed = 1;
    if (argc > 0) {
        // A fraction is cut off, so 2.7 gives seed 2.
        if (atom_is_num(argv[0]))
            seed = saturate_to_int(atom_num(argv[0]), INT32_MIN, INT32_MAX);
        else
            error("noise~: seed must be a number (seed 1 used)");
        if (argc > 1) error("noise~: extra arguments ignored");
    }
    x->x_state = noise_state_for(seed);
    z_dsp_setup(&x->x_obj, 0);
    outlet_new(x, "signal");
    return x;
}

// w[1] to w[3] are the arguments noise_dsp passed to dsp_add; returning w + 4 steps past them to
// the next routine.
t_int* noise_perform(t_int* w) {
    t_noise* x = reinterpret_cast<t_noise*>(w[1]);
    t_sample* out = reinterpret_cast<t_sample*>(w[2]);
    const long n = long(w[3]);
    // The state is left alone while disabled, so the sequence later resumes where it stopped.
    if (x->x_obj.z_disabled) {
        for (long i = 0; i < n; ++i) out[i] = 0.f;
        return w + 4;
    }
    uint64_t s = x->x_state;
    for (long i = 0; i < n; ++i) {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        // The top 32 bits as a signed value, scaled into [-1, 1).
        const int32_t v = int32_t(uint32_t((s * 0x2545F4914F6CDD1Dull) >> 32));
        // Rounding to float can reach the upper end: v = 2147483647 gives 1.0, while v =
        // 1073741824 gives 0.5.
        out[i] = float(double(v) * (1.0 / 2147483648.0));
    }
    // Carries the sequence into the next vector, so it does not depend on the vector size.
    x->x_state = s;
    return w + 4;
}

void noise_dsp(t_noise* x, t_signal** sp, short* count) {
    dsp_add(noise_perform, 3, x, sp[0]->s_vec, t_int(sp[0]->s_n));
}

void noise_assist(t_noise* x, void* b, long m, long a, char* s) {
    if (m == ASSIST_INLET) snprintf(s, ASSIST_TEXT_SIZE, "No messages");
    else snprintf(s, ASSIST_TEXT_SIZE, "White noise");
}
}  // namespace

void noise_main() {
    setup(&noise_class, noise_new, z_dsp_free, sizeof(t_noise), nullptr, A_GIMME, 0);
    addmess(noise_dsp, "dsp", A_CANT, 0);
    addmess(noise_assist, "assist", A_CANT, 0);
    z_add_signalmethod();
}

}  // namespace orvane::app
