// The Hadamard and shuffle mixers: N signals in, N signals out through one
// fixed matrix, sample by sample.
//
//   walsh2~ walsh4~ walsh8~   the Hadamard matrix of size N, unscaled: outlet k
//                             carries row k - 1 (sums and differences)
//   permix4~ permix8~         the same rows in another order, scaled by
//                             1/sqrt(N): orthonormal
//   permix6~                  each output is one input, moved by one place,
//                             less a third of the sum of all inputs
//
// The Hadamard mixers use the fast-transform structure: pairwise sums and
// differences, then sums and differences of those.

#include <cstdio>
#include <cstring>

#include "orvane/common.h"

// ---------------------------------------------------------------------------
// The members

enum class mix_matrix { hadamard2, hadamard4, hadamard8, householder6 };

// The row of the matrix on each outlet: row k - 1 on outlet k, or another
// order.  (permix8~ takes the order of the room effect's eight lines.)
constexpr int natural_row[8] = {0, 1, 2, 3, 4, 5, 6, 7};
constexpr int permix4_row[4] = {3, 1, 0, 2};

struct mix_member {
    const char* name;    // class name
    int channels;
    mix_matrix matrix;
    const int* rows;     // the row on each outlet
    float gain;          // the scale of the rows; 0 for none
    bool permix;         // perform arguments with the count before the object;
                         // an empty help text past the inlets
    const char* banner;
};

constexpr mix_member mix_members[] = {
    {"walsh2~", 2, mix_matrix::hadamard2, natural_row, 0.f, false, "- Orvane~ extern lib : walsh2~ -"},
    {"walsh4~", 4, mix_matrix::hadamard4, natural_row, 0.f, false, "- Orvane~ extern lib : walsh4~ -"},
    {"walsh8~", 8, mix_matrix::hadamard8, natural_row, 0.f, false, "- Orvane~ extern lib :  walsh8~ -"},
    {"permix4~", 4, mix_matrix::hadamard4, permix4_row, 0.5f, true, "- Orvane~ extern lib : permix4~ - "},
    {"permix6~", 6, mix_matrix::householder6, natural_row, 0.f, true, "- Orvane~ extern lib :  permix6~ -"},
    // 0.35355338: 1/sqrt(8) rounded to single precision.
    {"permix8~", 8, mix_matrix::hadamard8, hadamard8_line_row, 0.35355338f, true,
     "- Orvane~ extern lib : permix8~ -"},
};

constexpr const mix_member& M = find_member(mix_members, ORVANE_MEMBER);
constexpr int N = M.channels;
constexpr int PERFORM_ARGS = 2 * N + 3;

// ---------------------------------------------------------------------------
// The record

struct t_mixers {
    t_pxobject x_obj;
    float gain;   // the rows' scale (permix4~, permix8~), set once at creation
};

namespace {
t_class* mixers_class;

// ---------------------------------------------------------------------------
// Creation

void* mixers_new(void) {
    t_mixers* x = static_cast<t_mixers*>(newobject(mixers_class));
    if (!x) return nullptr;
    z_dsp_setup(&x->x_obj, short(N));
    for (int k = 0; k < N; ++k) outlet_new(x, "signal");
    x->x_obj.z_misc = Z_NO_INPLACE;
    x->gain = M.gain;
    return x;
}

// ---------------------------------------------------------------------------
// Signal processing

// The N outputs of one sample from its N inputs.
inline ORVANE_INLINE void mixers_matrix(const float* x, float* y, float g) {
    if constexpr (M.matrix == mix_matrix::hadamard2) {
        y[0] = x[0] + x[1];
        y[1] = x[0] - x[1];
    } else if constexpr (M.matrix == mix_matrix::householder6) {
        householder6_lines(x, y);
    } else {
        float R[N];
        if constexpr (M.matrix == mix_matrix::hadamard4) hadamard4(x, R);
        else hadamard8(x, R);
#pragma GCC unroll 8
        for (int k = 0; k < N; ++k) {
            if constexpr (M.gain != 0.f) y[k] = R[M.rows[k]] * g;
            else y[k] = R[M.rows[k]];
        }
    }
}

// The N outputs of every sample from its N inputs, the N input and the N
// output vectors read from the perform arguments `v`.  The sample loop runs
// over all channels at once, in vector instructions (no outlet shares memory
// with an inlet: the object asks for no in-place vectors).  The arithmetic of
// each sample stays exactly that of mixers_matrix.
inline ORVANE_INLINE void mixers_mix(const t_int* v, float g, int n) {
    INDEPENDENT_SAMPLES
    for (int i = 0; i < n; ++i) {
        float s[N], y[N];
#pragma GCC unroll 8
        for (int k = 0; k < N; ++k) s[k] = reinterpret_cast<const t_sample*>(v[k])[i];
        mixers_matrix(s, y, g);
#pragma GCC unroll 8
        for (int k = 0; k < N; ++k) reinterpret_cast<t_sample*>(v[N + k])[i] = y[k];
    }
}

// w: inputs 1 to N, outputs 1 to N, then the object and n (walsh) or n and
// the object (permix), then the disabled flag.  Disabled: zeros on every
// vector.  A vector kernel.
ORVANE_VECTOR_KERNEL t_int* mixers_perform(t_int* w) {
    const t_mixers* x = reinterpret_cast<const t_mixers*>(w[M.permix ? 2 * N + 2 : 2 * N + 1]);
    const int n = int(w[M.permix ? 2 * N + 1 : 2 * N + 2]);
    const int32_t* disabled = reinterpret_cast<const int32_t*>(w[2 * N + 3]);
    if (*disabled) {
        for (int k = 0; k < N; ++k)
            std::memset(reinterpret_cast<t_sample*>(w[1 + N + k]), 0, size_t(n) * sizeof(t_sample));
        return w + PERFORM_ARGS + 1;
    }
    mixers_mix(w + 1, x->gain, n);
    return w + PERFORM_ARGS + 1;
}

void mixers_dsp(t_mixers* x, t_signal** sp, short* count) {
    void* args[PERFORM_ARGS];
    int a = 0;
    for (int k = 0; k < 2 * N; ++k) args[a++] = sp[k]->s_vec;
    const t_int n = t_int(sp[0]->s_n);
    if constexpr (M.permix) {
        args[a++] = reinterpret_cast<void*>(n);
        args[a++] = x;
    } else {
        args[a++] = x;
        args[a++] = reinterpret_cast<void*>(n);
    }
    args[a++] = &x->x_obj.z_disabled;
    dsp_addv(mixers_perform, PERFORM_ARGS, args);
}

// ---------------------------------------------------------------------------
// Help texts

// An outlet's formula: the signed inputs of its Hadamard row ("out3 =
// 1+2-3-4"), over sqrt(N) where the row is scaled; for permix6~ the moved
// input less a third of the sum.
void mixers_outlet_text(int k, char* s) {
    int len = std::snprintf(s, ASSIST_TEXT_SIZE, "out%d = ", k + 1);
    if constexpr (M.matrix == mix_matrix::householder6) {
        std::snprintf(s + len, size_t(ASSIST_TEXT_SIZE - len), "%d-(1+2+3+4+5+6)/3", k == 0 ? N : k);
        return;
    }
    const int row = M.rows[k];
    if (M.gain != 0.f) len += std::snprintf(s + len, size_t(ASSIST_TEXT_SIZE - len), "(");
    for (int c = 0; c < N; ++c) {
        const char sign = __builtin_popcount(unsigned(row & c)) % 2 ? '-' : '+';
        if (c == 0) len += std::snprintf(s + len, size_t(ASSIST_TEXT_SIZE - len), "1");
        else len += std::snprintf(s + len, size_t(ASSIST_TEXT_SIZE - len), "%c%d", sign, c + 1);
    }
    if (M.gain != 0.f) std::snprintf(s + len, size_t(ASSIST_TEXT_SIZE - len), ")/sqrt(%d)", N);
}

void mixers_assist(t_mixers* x, void* b, long m, long a, char* s) {
    if (m == ASSIST_INLET) {
        if (a >= 0 && a < N) std::snprintf(s, ASSIST_TEXT_SIZE, "in%d", int(a + 1));
        else if (M.permix) s[0] = 0;
    } else if (m == ASSIST_OUTLET) {
        if (a >= 0 && a < N) mixers_outlet_text(int(a), s);
    }
}
}  // namespace

// ---------------------------------------------------------------------------

CLASS_MAIN {
    setup(&mixers_class, mixers_new, z_dsp_free,
          long(sizeof(t_mixers)), nullptr, A_NOTHING, 0);
    addmess(mixers_dsp, "dsp", A_CANT, 0);
    addmess(mixers_assist, "assist", A_CANT, 0);
    print_orvane();
    post("%s", M.banner);
    z_add_signalmethod();
}
