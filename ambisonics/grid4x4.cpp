// grid4x4~: four signals through a 4 x 4 matrix of gains into four signals.
// A new matrix arrives as a list of 16 floats, row by row (gain 4r + c from
// input c to output r), and every gain glides to its new value over 30 ms,
// all sixteen on one sample counter.
#include <cmath>
#include <cstdio>

#include "orvane/common.h"

namespace {

constexpr int IO = 4;
constexpr int GAINS = IO * IO;

struct t_grid4x4 {
    t_pxobject x_obj;
    int32_t x_sr;               // host rate at the last "dsp", fraction dropped; 0 before
    gain_ramp<GAINS> x_ramp;    // index 4r + c: input c into output r
};

t_class* grid4x4_class;

void* grid4x4_new(void) {
    auto* x = static_cast<t_grid4x4*>(newobject(grid4x4_class));
    if (!x) return nullptr;
    inlet_new(x, "list");
    z_dsp_setup(&x->x_obj, IO);
    for (int k = 0; k < IO; ++k) outlet_new(x, "signal");
    x->x_sr = 0;
    x->x_ramp.clear();
    x->x_obj.z_misc = Z_NO_INPLACE;
    return x;
}

// Any inlet: 16 floats.  A list that holds a gain that is not finite is
// ignored, so that no signal is ever multiplied by one.  Before the first
// "dsp" the glide is one sample long.
void grid4x4_list(t_grid4x4* x, t_symbol* s, long argc, t_atom* argv) {
    if (argc != GAINS) {
        post("\xA5grid4x4: coef message --> wrong number (16) ");
        return;
    }
    for (long i = 0; i < GAINS; ++i)
        if (argv[i].a_type != A_FLOAT) {
            post("\xA5grid4x4: coef message --> wrong  type of argument (float)");
            return;
        }
    double v[GAINS];
    for (int i = 0; i < GAINS; ++i) {
        if (!std::isfinite(argv[i].a_w.w_float)) return;
        v[i] = argv[i].a_w.w_float;
    }
    x->x_ramp.retarget(v, ramp_length(double(float(x->x_sr)), 0.03), ramp_rule::float_reciprocal);
}

// The inputs from sample i on, and output k, from the arguments w.
struct grid4x4_vectors {
    const t_int* w;
    void inputs_from(int i, const t_sample* (&from)[IO]) const {
        for (int k = 0; k < IO; ++k) from[k] = reinterpret_cast<const t_sample*>(w[1 + k]) + i;
    }
    t_sample* out(int k) const { return reinterpret_cast<t_sample*>(w[1 + IO + k]); }
};

// One output at a time under its row of the gliding matrix; gives the sample
// where the glide stopped.  A vector kernel apart, so that the settled
// vectors need none of the glide's room.
ORVANE_VECTOR_KERNEL int grid4x4_glide(const grid4x4_vectors v, gain_ramp<GAINS>& ramp, int n) {
    return ramp.glide_vector(n, [&](int i, int m, const gain_ramp<GAINS>::table& g) ORVANE_INLINE {
        const t_sample* from[IO];
        v.inputs_from(i, from);
        for (int k = 0; k < IO; ++k) {
            const float* row[IO] = {g[IO * k], g[IO * k + 1], g[IO * k + 2], g[IO * k + 3]};
            weighted_sums<IO>(from, row, v.out(k) + i, m);
        }
    });
}

// w: 4 inputs, 4 outputs, object, n, disabled flag.  One output at a time,
// under its row of the matrix.  A vector kernel itself: the held matrix's
// loops run in it.
ORVANE_VECTOR_KERNEL t_int* grid4x4_perform(t_int* w) {
    const grid4x4_vectors v{w};
    auto* x = reinterpret_cast<t_grid4x4*>(w[1 + 2 * IO]);
    const int n = int(w[2 + 2 * IO]);
    const int32_t disabled = *reinterpret_cast<const int32_t*>(w[3 + 2 * IO]);
    if (disabled) {   // silence on every disabled vector; the glide waits
        for (int k = 0; k < IO; ++k) set_zero(v.out(k), n);
        return w + 2 * IO + 4;
    }
    const int i = x->x_ramp.remaining > 0 ? grid4x4_glide(v, x->x_ramp, n) : 0;
    if (i < n) {
        const float* g = x->x_ramp.target;
        const t_sample* from[IO];
        v.inputs_from(i, from);
        for (int k = 0; k < IO; ++k) weighted_sum<IO>(from, g + IO * k, nullptr, v.out(k) + i, n - i);
    }
    return w + 2 * IO + 4;
}

void grid4x4_dsp(t_grid4x4* x, t_signal** sp, short* count) {
    x->x_sr = saturate_int32(sys_getsr());
    void* args[2 * IO + 3];
    for (int k = 0; k < 2 * IO; ++k) args[k] = sp[k]->s_vec;
    args[2 * IO] = x;
    args[2 * IO + 1] = reinterpret_cast<void*>(t_int(sp[0]->s_n));
    args[2 * IO + 2] = &x->x_obj.z_disabled;
    dsp_addv(grid4x4_perform, 2 * IO + 3, args);
}

void grid4x4_assist(t_grid4x4* x, void* b, long m, long a, char* s) {
    static const char* const outlets[IO] = {
        "out1 = c1*in1  + c2*in2  +c3*in3  +c4*in4",
        "out2 = c5*in1  + c6*in2  +c7*in3  +c8*in4",
        "out3 = c9*in1  + c10*in2 +c11*in3 +c12*in4",
        "out4 = c13*in1 + c14*in2 +c15*in3 +c16*in4",
    };
    if (m == ASSIST_INLET) {
        if (a >= 0 && a < IO) snprintf(s, ASSIST_TEXT_SIZE, "in%ld", a + 1);
        else if (a == IO) snprintf(s, ASSIST_TEXT_SIZE, "list of mixing coeff [c1...c16]");
    } else if (m == ASSIST_OUTLET && a >= 0 && a < IO) {
        snprintf(s, ASSIST_TEXT_SIZE, "%s", outlets[a]);
    }
}

}  // namespace

CLASS_MAIN {
    setup(&grid4x4_class, grid4x4_new, z_dsp_free, long(sizeof(t_grid4x4)), nullptr, A_NOTHING);
    addmess(grid4x4_dsp, "dsp", A_CANT, A_NOTHING);
    addmess(grid4x4_assist, "assist", A_CANT, A_NOTHING);
    addmess(grid4x4_list, "list", A_GIMME, A_NOTHING);
    print_orvane();
    post("- Orvane~ extern lib : grid4x4~ -");
    z_add_signalmethod();
}
