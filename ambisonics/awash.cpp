// Diffuse-field encoders: four input signals into a channel set with fixed
// gains and no control at all.
//
// awash_h1~, awash_p1~ and awash_h2~ weight one input per channel: fed with
// mutually independent signals they spread them as a diffuse field around the
// listener.  awash_h2v~ encodes its four inputs as plane waves from the
// corners of a square (45, -45, -135 and 135 degrees) into W X Y U V.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "amb_shared_enc.h"
#include "orvane/common.h"

namespace {

enum class wash_kind {
    weighted,   // output k = gain k x input k; a gain of 0 is a silent channel
    square,     // four plane waves from the corners of a square
};

struct wash_member {
    const char* name;   // class name
    amb_set set;
    wash_kind kind;
    double gain[5];     // weighted: per output channel
    const char* in4;    // help text of the fourth input
    bool numbered;      // signal outlets "out1" ... rather than the channel names
    const char* spare;  // help text of the spare outlets
    const char* banner;
};

constexpr wash_member members[] = {
    {"awash_h1~", amb_set::h1, wash_kind::weighted, {1.49071, 0.94281, 0.94281, 0, 0}, "in4 (unused)", true, "",
     "- Orvane~ extern lib : awash_h1~ -"},
    {"awash_p1~", amb_set::p1, wash_kind::weighted, {1.1547, 0.94281, 0.94281, 0.94281, 0}, "in4", false, "unused",
     "- Orvane~ extern lib : awash_p1~ -"},
    {"awash_h2~", amb_set::h2, wash_kind::weighted, {1.49071, 0.94281, 0.94281, 0, 0}, "in4", false, "unused",
     "- Orvane~ extern lib : awash_h2~ -"},
    {"awash_h2v~", amb_set::h2, wash_kind::square, {}, "in4", false, "unused", "- Orvane~ extern lib : awash_h2v~ -"},
};

constexpr const wash_member& M = find_member(members, ORVANE_MEMBER);
constexpr int N = amb_channels(M.set);
constexpr int INPUTS = 4;
constexpr int OUTLETS = 10;

struct t_wash {
    t_pxobject x_obj;
    uint8_t x_zero_pending;   // the next disabled vector writes zeros
};

t_class* awash_class;

void* awash_new(t_symbol* s, long argc, t_atom* argv) {
    auto* x = static_cast<t_wash*>(newobject(awash_class));
    if (!x) return nullptr;
    inlet_new(x, nullptr);   // stands right of the signals: the ignored set-up messages
    z_dsp_setup(&x->x_obj, INPUTS);
    for (int k = N; k < OUTLETS; ++k) outlet_new(x, "");
    for (int k = 0; k < N; ++k) outlet_new(x, "signal");
    x->x_zero_pending = 1;
    x->x_obj.z_misc = Z_NO_INPLACE;
    return x;
}

// "list", "3Dcorners", "trlist", "hpvirt": accepted from a shared message
// line, and ignored.
void awash_list(t_wash* x, t_symbol* s, long argc, t_atom* argv) {}

// The plane waves from 45, -45, -135 and 135 degrees with W weight 1: the sums
// in single precision in this order, V's product in double precision.
[[maybe_unused]] inline ORVANE_INLINE void awash_square(const t_sample* __restrict in1, const t_sample* __restrict in2,
                             const t_sample* __restrict in3, const t_sample* __restrict in4, t_sample* __restrict W,
                             t_sample* __restrict X, t_sample* __restrict Y, t_sample* __restrict V, int n) {
    constexpr double sqrt2 = 1.4142135623730951;
    for (int i = 0; i < n; ++i) {
        const float a = in1[i], b = in2[i], c = in3[i], d = in4[i];
        W[i] = (c + (a + b)) + d;
        X[i] = ((a + b) - c) - d;
        Y[i] = ((a - b) - c) + d;
        V[i] = float(double((c + (a - b)) - d) * sqrt2);
    }
}

// w: 4 inputs, N outputs, object, n, disabled flag.  The vectors are read
// from w where they are used.  A vector kernel.
ORVANE_VECTOR_KERNEL t_int* awash_perform(t_int* w) {
    auto in = [w](int k) ORVANE_INLINE { return reinterpret_cast<const t_sample*>(w[1 + k]); };
    auto out = [w](int k) ORVANE_INLINE { return reinterpret_cast<t_sample*>(w[1 + INPUTS + k]); };
    auto* x = reinterpret_cast<t_wash*>(w[1 + INPUTS + N]);
    const int n = int(w[2 + INPUTS + N]);
    const int32_t disabled = *reinterpret_cast<const int32_t*>(w[3 + INPUTS + N]);
    if (amb_disabled_vector(disabled, x->x_zero_pending, out, N, n)) return w + INPUTS + N + 4;
    if constexpr (M.kind == wash_kind::weighted) {
#pragma GCC unroll 5
        for (int k = 0; k < N; ++k) {
            if (M.gain[k] == 0 || k >= INPUTS) std::memset(out(k), 0, sizeof(t_sample) * size_t(n));
            else apply_gain_wide(in(k), M.gain[k], out(k), n);
        }
    } else {
        std::memset(out(3), 0, sizeof(t_sample) * size_t(n));   // U: cos 2az vanishes at the four corners
        awash_square(in(0), in(1), in(2), in(3), out(0), out(1), out(2), out(4), n);
    }
    return w + INPUTS + N + 4;
}

void awash_dsp(t_wash* x, t_signal** sp, short* count) {
    void* args[INPUTS + N + 3];
    for (int k = 0; k < INPUTS + N; ++k) args[k] = sp[k]->s_vec;
    args[INPUTS + N] = x;
    args[INPUTS + N + 1] = reinterpret_cast<void*>(t_int(sp[0]->s_n));
    args[INPUTS + N + 2] = &x->x_obj.z_disabled;
    dsp_addv(awash_perform, INPUTS + N + 3, args);
}

void awash_assist(t_wash* x, void* b, long m, long a, char* s) {
    if (m == ASSIST_INLET) {
        if (a >= 0 && a < INPUTS - 1) snprintf(s, ASSIST_TEXT_SIZE, "in%ld", a + 1);
        else if (a == INPUTS - 1) snprintf(s, ASSIST_TEXT_SIZE, "%s", M.in4);
        else if (a == INPUTS) snprintf(s, ASSIST_TEXT_SIZE, "control (unused)");
    } else if (m == ASSIST_OUTLET) {
        if (a >= 0 && a < N) {
            if (M.numbered) snprintf(s, ASSIST_TEXT_SIZE, "out%ld", a + 1);
            else snprintf(s, ASSIST_TEXT_SIZE, "%s", amb_channel_name(M.set, int(a)));
        } else if (a >= N && a < OUTLETS) {
            snprintf(s, ASSIST_TEXT_SIZE, "%s", M.spare);
        }
    }
}

}  // namespace

CLASS_MAIN {
    setup(&awash_class, awash_new, z_dsp_free, long(sizeof(t_wash)), nullptr, A_GIMME, A_NOTHING);
    addmess(awash_dsp, "dsp", A_CANT, A_NOTHING);
    addmess(awash_assist, "assist", A_CANT, A_NOTHING);
    addmess(awash_list, "3Dcorners", A_GIMME, A_NOTHING);
    addmess(awash_list, "list", A_GIMME, A_NOTHING);
    addmess(awash_list, "trlist", A_GIMME, A_NOTHING);
    addmess(awash_list, "hpvirt", A_GIMME, A_NOTHING);
    print_orvane();
    post("%s", M.banner);
    z_add_signalmethod();
}
