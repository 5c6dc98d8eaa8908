// B-format transformers: W X Y Z in, W passed on, and X Y Z mapped onto
// X' Y' Z' by a 3 x 3 gain matrix that one list sets (to turn or mirror the
// field, say).  bxformsum adds the result to a second W X Y Z set, the
// summation bus, so that transformed sets sum along a chain.  A new matrix
// applies at once, and neither class looks at the disabled flag.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "amb_shared_enc.h"
#include "orvane/common.h"

namespace {

struct xform_member {
    const char* name;      // class name
    bool sum;              // adds a summation bus
    const char* who;       // name in the atom readers' complaints
    const char* banner;
};

constexpr xform_member members[] = {
    {"bxform", false, "bxform~", "- Orvane~ extern lib : bxform -"},
    {"bxformsum", true, "bxformsum~", "- Orvane~ extern lib : bxformsum -"},
};

constexpr const xform_member& M = find_member(members, ORVANE_MEMBER);
constexpr int CHANNELS = 4;                          // W X Y Z
constexpr int INPUTS = M.sum ? 2 * CHANNELS : CHANNELS;
constexpr int PROXIES = M.sum ? 6 : 3;               // numbered 1 .. PROXIES, right of the signals
constexpr long MATRIX_PROXY = 3;                     // the matrix comes through proxy 3
constexpr int GAINS_TEXT_INLET = INPUTS + PROXIES - 1;
constexpr int SPARE_OUTLETS = M.sum ? 7 : 0;

struct t_xform {
    t_pxobject x_obj;
    void* x_proxy[PROXIES];
    long x_inlet;         // the number of the proxy a message came through; 0 otherwise
    // Gains by input channel x, y, z, each into X', Y', Z'.
    float x_matrix[9];
};

t_class* bxform_class;

void* bxform_new(t_symbol* s, long argc, t_atom* argv) {
    auto* x = static_cast<t_xform*>(newobject(bxform_class));
    if (!x) return nullptr;
    for (long k = PROXIES; k >= 1; --k) x->x_proxy[k - 1] = proxy_new(x, k, &x->x_inlet);
    z_dsp_setup(&x->x_obj, INPUTS);
    for (int k = 0; k < SPARE_OUTLETS; ++k) outlet_new(x, "");
    for (int k = 0; k < CHANNELS; ++k) outlet_new(x, "signal");
    for (float& g : x->x_matrix) g = 0.f;
    x->x_obj.z_misc = Z_NO_INPLACE;
    return x;
}

void bxform_bang(t_xform* x) {}

// The matrix as nine gains: z into X' Y' Z', then x, then y.  A list that
// holds a gain that is not finite is ignored as a whole, so that no signal
// is ever multiplied by one.
void bxform_list(t_xform* x, t_symbol* s, long argc, t_atom* argv) {
    if (x->x_inlet != MATRIX_PROXY || argc != 9) return;
    float m[9];
    for (long i = 0; i < 9; ++i) m[i] = get_float(i, argc, argv, M.who);
    for (float g : m)
        if (!std::isfinite(g)) return;
    for (int i = 0; i < 3; ++i) {
        x->x_matrix[i] = m[3 + i];       // x
        x->x_matrix[3 + i] = m[6 + i];   // y
        x->x_matrix[6 + i] = m[i];       // z
    }
}

// w: INPUTS inputs, 4 outputs, object, n.  The vectors are read from w where
// they are used.  W passes (onto its bus channel); each other output row on
// its own, (X gx + Y gy) + Z gz in single precision, added to its bus
// channel.  A vector kernel.
ORVANE_VECTOR_KERNEL t_int* bxform_perform(t_int* w) {
    auto in = [w](int k) ORVANE_INLINE { return reinterpret_cast<const t_sample*>(w[1 + k]); };
    auto out = [w](int k) ORVANE_INLINE { return reinterpret_cast<t_sample*>(w[1 + INPUTS + k]); };
    const auto* x = reinterpret_cast<const t_xform*>(w[1 + INPUTS + CHANNELS]);
    const int n = int(w[2 + INPUTS + CHANNELS]);
    if constexpr (M.sum) add_signals(in(0), in(4), out(0), n);
    else std::memcpy(out(0), in(0), sizeof(t_sample) * size_t(n));
    const float* g = x->x_matrix;
    const t_sample* xyz[3] = {in(1), in(2), in(3)};
    for (int r = 0; r < 3; ++r) {
        const float row[3] = {g[r], g[3 + r], g[6 + r]};
        if constexpr (M.sum) weighted_sum<3, true>(xyz, row, in(5 + r), out(1 + r), n);
        else weighted_sum<3>(xyz, row, nullptr, out(1 + r), n);
    }
    return w + INPUTS + CHANNELS + 3;
}

// The sample count is the length of the vectors themselves, which is the
// host's block size in an ordinary chain and never more than the vectors hold.
void bxform_dsp(t_xform* x, t_signal** sp, short* count) {
    void* args[INPUTS + CHANNELS + 2];
    for (int k = 0; k < INPUTS + CHANNELS; ++k) args[k] = sp[k]->s_vec;
    args[INPUTS + CHANNELS] = x;
    args[INPUTS + CHANNELS + 1] = reinterpret_cast<void*>(t_int(sp[0]->s_n));
    dsp_addv(bxform_perform, INPUTS + CHANNELS + 2, args);
}

// bxformsum's gains text stands on its rightmost inlet, three right of the
// inlet that takes the matrix.
void bxform_assist(t_xform* x, void* b, long m, long a, char* s) {
    static const char* const names[CHANNELS] = {"W", "X", "Y", "Z"};
    if (m == ASSIST_INLET) {
        if (a >= 0 && a < CHANNELS) snprintf(s, ASSIST_TEXT_SIZE, "%s in", names[a]);
        else if (a >= CHANNELS && a < INPUTS) snprintf(s, ASSIST_TEXT_SIZE, "%s (summation bus)", names[a - CHANNELS]);
        else if (a == GAINS_TEXT_INLET) snprintf(s, ASSIST_TEXT_SIZE, "gains for z x y (list of 9 floats)");
        else if (a > 0 && a < INPUTS + PROXIES) snprintf(s, ASSIST_TEXT_SIZE, "unused");
    } else if (m == ASSIST_OUTLET) {
        if (a >= 0 && a < CHANNELS) snprintf(s, ASSIST_TEXT_SIZE, "%s out", names[a]);
        else if (a >= CHANNELS && a < CHANNELS + SPARE_OUTLETS) snprintf(s, ASSIST_TEXT_SIZE, "unused");
    }
}

}  // namespace

CLASS_MAIN {
    setup(&bxform_class, bxform_new, z_dsp_free, long(sizeof(t_xform)), nullptr, A_GIMME,
          A_NOTHING);
    addmess(bxform_dsp, "dsp", A_CANT, A_NOTHING);
    addbang(bxform_bang);
    addmess(bxform_list, "list", A_GIMME, A_NOTHING);
    addmess(bxform_assist, "assist", A_CANT, A_NOTHING);
    print_orvane();
    post("%s", M.banner);
    z_add_signalmethod();
}
