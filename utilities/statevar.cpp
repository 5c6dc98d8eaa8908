// The oversampled state-variable filter statevar2: a state-variable filter
// run twice per sample with the same input, after a one-pole smoothing of the
// input and before a soft cubic limiting of its band-pass state.  One object
// gives one response, chosen by an integer: 0 low-pass, 1 high-pass, 2
// band-pass, 3 notch.  The cutoff and the resonance come from creation
// arguments, floats, or signals on their own inlets, sampled every 16 samples.

#include <cfloat>
#include <cmath>
#include <cstring>

#include "orvane/common.h"

struct t_statevar {
    t_pxobject x_obj;
    float frequency;         // Hz, while the frequency inlet has no signal
    float resonance;         // while the q inlet has no signal
    int32_t mode;            // 0 low-pass, 1 high-pass, 2 band-pass, 3 notch
    int32_t frequency_signal;   // a signal is connected to the frequency inlet
    int32_t resonance_signal;   // a signal is connected to the q inlet
    float band;              // band-pass state
    float low;               // low-pass state
    float smoothed;          // input smoothing state
    float sr;
    int32_t out_silenced;    // the output was cleared for a mode outside 0 to 3
};

namespace {
t_class* statevar_class;
}  // namespace

constexpr double pi = 3.141592653589793;
constexpr int control_period = 16;   // samples between two readings of the parameter signals

namespace {
// The cubic limiter b - 0.0001 b^3 rises up to b = 57.735027 (where it gives
// 38.49) and falls beyond; past b = 141.42136 it gives back more than it was
// given, with the opposite sign.  The recursion is left as it is, folding back
// included: a loud transient can fold back once and still die away.  Where it
// runs away instead, the cube soon passes the float range and a NaN would
// stay in the filter for good; a step whose state overflows so, from a finite
// input, leaves the filter at rest at its smoothed input instead (band 0,
// low-pass equal to the smoothed input, where a steady input settles).  That
// step's own output is kept where it is still finite (the low-pass output of
// the step whose band state overflows, say); where it is not, the sample is
// what the rest state gives.  The next step runs from the rest state.
inline void statevar_rest(int32_t mode, float s, float& b, float& l, float& y) {
    b = 0.f;
    l = s;
    if (!std::isfinite(y)) y = mode == 0 || mode == 3 ? s : 0.f;   // low-pass and notch pass s
}

// ---------------------------------------------------------------------------
// Creation

void* statevar_new(t_symbol* s, long argc, t_atom* argv) {
    t_statevar* x = static_cast<t_statevar*>(newobject(statevar_class));
    if (!x) return nullptr;
    z_dsp_setup(&x->x_obj, 3);
    outlet_new(x, "signal");
    x->frequency = x->resonance = 0.f;
    x->mode = 0;
    x->band = x->low = x->smoothed = 0.f;
    if (argc > 0) {
        if (argv[0].a_type == A_FLOAT) x->frequency = argv[0].a_w.w_float;
        else if (argv[0].a_type == A_LONG) x->frequency = float(argv[0].a_w.w_long);
        else post("statevar2: expected number for param 1 (frequency)");
    }
    if (argc > 1) {
        if (argv[1].a_type == A_FLOAT) x->resonance = argv[1].a_w.w_float;
        else post("statevar2: expected float for param 2 (resonance)");
    }
    return x;
}

// ---------------------------------------------------------------------------
// Messages

// A float sets the frequency at inlet 1 and the resonance at inlet 2; at the
// input inlet it means nothing.
void statevar_float(t_statevar* x, double f) {
    const long inlet = proxy_getinlet(&x->x_obj.z_ob);
    if (inlet == 1) x->frequency = float(f);
    else if (inlet == 2) x->resonance = float(f);
}

// An int at any inlet is the mode; a mode outside 0 to 3 silences the
// perform routine until a valid one arrives.
void statevar_mode(t_statevar* x, long n) { x->mode = int32_t(n); }

void statevar_clear(t_statevar* x) { x->band = x->low = x->smoothed = 0.f; }

// ---------------------------------------------------------------------------
// Signal processing

// The frequency term c and the damping d from a frequency and a resonance.
// A frequency above half the rate is held to it; a negative one, or a NaN,
// counts as 0.  The damping is 0.99 - r, held to [-0.01, 0.7] (a NaN to 0.7).
inline void statevar_params(const t_statevar* x, float f, float r, float& c, float& d) {
    if (double(f) > 0.5 * double(x->sr)) f = 0.5f * x->sr;
    else if (!(f >= 0.f)) f = 0.f;
    c = float(2.0 * std::sin(double(f) * pi / (2.0 * double(x->sr))));
    d = float(0.99 - double(r));
    if (!(d <= 0.7f)) d = 0.7f;
    if (d < -0.01f) d = -0.01f;
}

t_int* statevar_perform(t_int* w);

void statevar_dsp(t_statevar* x, t_signal** sp, short* count) {
    x->sr = sys_getsr();
    x->frequency_signal = count[1];
    x->resonance_signal = count[2];
    dsp_add(statevar_perform, 6, x, sp[0]->s_vec, sp[1]->s_vec, sp[2]->s_vec, sp[3]->s_vec, t_int(sp[0]->s_n));
}

// One vector in one response (the mode chosen once per vector), from the
// state b, l, s, which it leaves where the vector ends.
template <int Mode>
void statevar_run(const t_statevar* x, const t_sample* in, const t_sample* fsig, const t_sample* qsig,
                         t_sample* out, int n, float& b, float& l, float& s) {
    const bool follow = x->frequency_signal || x->resonance_signal;
    float c = 0.f, d = 0.f;
    if (!follow) statevar_params(x, x->frequency, x->resonance, c, d);
    for (int i0 = 0; i0 < n; i0 += control_period) {
        if (follow)
            statevar_params(x, x->frequency_signal ? fsig[i0] : x->frequency,
                            x->resonance_signal ? qsig[i0] : x->resonance, c, d);
        const int end = n - i0 < control_period ? n : i0 + control_period;
        for (int i = i0; i < end; ++i) {
            const float in_i = in[i];
            s = float(double(s) * (0.98 - double(d)) + double(in_i) * (double(d) + 0.02));
            const float l1 = b * c + l;
            const float h1 = s - l1 - b * d;
            const float b1 = h1 * c + b;
            const float l2 = b1 * c + l1;
            const float h2 = s - l2 - b1 * d;
            const float b2 = h2 * c + b1;
            b = float(double(b2) + double(b2 * (b2 * b2)) * -0.0001);
            l = l2;
            float y = Mode == 0 ? l2 : Mode == 1 ? h2 : Mode == 2 ? b : h2 + l2;
            // Rare: a value past the float range.  b + y catches every one (a
            // low-pass state past it takes h2, and so y or b, with it; the
            // sum alone may pass it while both are finite).  The smoothing s
            // never overflows from a finite input, so a finite s tells an
            // overflow from an infinity or a NaN that came in with the input,
            // which passes.
            if (!(std::fabs(b + y) <= FLT_MAX) && std::isfinite(s)) [[unlikely]] {
                if (!std::isfinite(b) || !std::isfinite(l)) statevar_rest(Mode, s, b, l, y);
                else y = saturated_overflow(y, h2, l2);   // the notch's sum
            }
            out[i] = y;
        }
    }
}

// w: object, input, frequency, q, output, n.  Disabled: the output is left
// as it is and the state does not move.  Each output sample is written after
// its input sample is read, so the output may share the input's memory.
t_int* statevar_perform(t_int* w) {
    t_statevar* x = reinterpret_cast<t_statevar*>(w[1]);
    const t_sample* in = reinterpret_cast<const t_sample*>(w[2]);
    const t_sample* fsig = reinterpret_cast<const t_sample*>(w[3]);
    const t_sample* qsig = reinterpret_cast<const t_sample*>(w[4]);
    t_sample* out = reinterpret_cast<t_sample*>(w[5]);
    const int n = int(w[6]);
    t_int* const next = w + 7;
    if (x->x_obj.z_disabled) return next;

    const int32_t mode = x->mode;
    if (mode < 0 || mode > 3) {
        // Nothing is computed; the outlet's buffer is cleared once so that it
        // falls silent rather than repeating the last vector it held.
        if (!x->out_silenced) {
            for (int i = 0; i < n; ++i) out[i] = 0.f;
            x->out_silenced = 1;
        }
        return next;
    }
    x->out_silenced = 0;
    float b = x->band, l = x->low, s = x->smoothed;
    switch (mode) {
    case 0: statevar_run<0>(x, in, fsig, qsig, out, n, b, l, s); break;
    case 1: statevar_run<1>(x, in, fsig, qsig, out, n, b, l, s); break;
    case 2: statevar_run<2>(x, in, fsig, qsig, out, n, b, l, s); break;
    default: statevar_run<3>(x, in, fsig, qsig, out, n, b, l, s); break;
    }
    // A state that met a NaN or an infinity in the input is cleared, so that
    // the filter comes back as soon as the input does.
    if (std::isfinite(b) && std::isfinite(l) && std::isfinite(s)) {
        x->band = b;
        x->low = l;
        x->smoothed = s;
    } else {
        x->band = x->low = x->smoothed = 0.f;
    }
    return next;
}

// ---------------------------------------------------------------------------
// Help texts

void statevar_assist(t_statevar* x, void* b, long m, long a, char* s) {
    if (m == ASSIST_INLET) {
        if (a == 0) std::strcpy(s, "Input signal");
        else if (a == 1) std::strcpy(s, "freq");
        else if (a == 2) std::strcpy(s, "q");
    } else if (m == ASSIST_OUTLET) {
        if (a == 0) std::strcpy(s, "Output signal");
    }
}
}  // namespace

// ---------------------------------------------------------------------------

CLASS_MAIN {
    setup(&statevar_class, statevar_new, z_dsp_free,
          long(sizeof(t_statevar)), nullptr, A_GIMME, 0);
    addmess(statevar_dsp, "dsp", A_CANT, 0);
    addint(statevar_mode);
    addfloat(statevar_float);
    addmess(statevar_assist, "assist", A_CANT, 0);
    addmess(statevar_clear, "clear", A_NOTHING, 0);
    z_add_signalmethod();
}
