// What the ambisonic decoders share: reading the numbers of their corners and
// gains lists, the pseudo-inverse design of the any-layout and cube decoders,
// and the perform routine that applies a k x N coefficient set to a vector.
#pragma once

#include <cmath>

#include "amb_shared_enc.h"
#include "orvane/common.h"

namespace adec {

// sqrt 2 of the plane-wave convention, as the design uses it.
constexpr double SQRT2 = 1.4142135623730951;

// No decoder drives more loudspeakers: the design's work area has 8 columns.
constexpr int MAX_SPK = 8;

// A number of a corners or gains list.  Longs and floats pass; a float that is
// not finite is no angle and no gain, and is refused like a symbol, so that it
// can never reach the coefficients.
inline bool list_number(const t_atom& a, double* v) {
    if (a.a_type == A_LONG) {
        *v = a.a_w.w_long;
        return true;
    }
    if (a.a_type == A_FLOAT && std::isfinite(a.a_w.w_float)) {
        *v = a.a_w.w_float;
        return true;
    }
    return false;
}

// An azimuth in whole degrees: a float gives its integer part.
inline bool list_degrees(const t_atom& a, int32_t* deg) {
    double v;
    if (!list_number(a, &v)) return false;
    *deg = saturate_int32(v);
    return true;
}

// A gain or an angle as a float: a float as it is, a long converted.
inline bool list_float(const t_atom& a, float* f) {
    double v;
    if (!list_number(a, &v)) return false;
    *f = float(v);
    return true;
}

inline bool all_finite(const float* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// The pseudo-inverse design.  R holds, for each of the K channels, what each
// of the first `nspk` loudspeakers contributes to it; the decoding matrix is
// D = R^T (R R^T)^-1, and coef[j][n] = gain[j] * D[n][j].
//
// False, with `coef` untouched, when R R^T cannot be inverted: a zero or
// not-a-number entry on its diagonal, or a pivot that comes out zero or not a
// number during the elimination; and when a coefficient is not finite.  A
// nearly singular layout (loudspeakers on a narrow arc, a nearly flat box)
// is designed, however large its coefficients, as long as they are finite.
template <int K>
bool pseudo_inverse(const double (&R)[K][MAX_SPK], int nspk, const float (&gain)[K],
                    float (&coef)[K][MAX_SPK]) {
    if (nspk > MAX_SPK) return false;
    double M[K][K];
    for (int i = 0; i < K; ++i)
        for (int j = 0; j < K; ++j) {
            double s = 0;
            for (int n = 0; n < nspk; ++n) s += R[i][n] * R[j][n];
            M[i][j] = s;
        }
    for (int i = 0; i < K; ++i)
        if (M[i][i] == 0 || M[i][i] != M[i][i]) return false;
    // Gauss-Jordan in place, without row exchanges; the signs flip at the end.
    for (int p = 0; p < K; ++p) {
        if (M[p][p] == 0 || M[p][p] != M[p][p]) return false;
        M[p][p] = -1.0 / M[p][p];
        for (int r = 0; r < K; ++r)
            if (r != p) M[r][p] *= M[p][p];
        for (int r = 0; r < K; ++r) {
            if (r == p) continue;
            for (int c = 0; c < K; ++c)
                if (c != p) M[r][c] += M[r][p] * M[p][c];
        }
        for (int c = 0; c < K; ++c)
            if (c != p) M[p][c] *= M[p][p];
    }
    float out[K][MAX_SPK] = {};
    for (int n = 0; n < nspk; ++n)
        for (int j = 0; j < K; ++j) {
            float c = 0;
            for (int i = 0; i < K; ++i) c = float(c + R[i][n] * -M[i][j]);
            out[j][n] = c * gain[j];
        }
    for (int j = 0; j < K; ++j)
        if (!all_finite(out[j], nspk)) return false;
    for (int j = 0; j < K; ++j)
        for (int n = 0; n < nspk; ++n) coef[j][n] = out[j][n];
    return true;
}

// The argument vector every decoder gives its perform routine: the object,
// the vector size, the K input vectors, the N output vectors and the address
// of the disabled flag.  The vectors are read from it where they are used.
template <int K, int N>
struct perform_args {
    const t_int* w;
    void* x;
    int n;
    bool disabled;

    explicit perform_args(const t_int* args) : w(args) {
        x = reinterpret_cast<void*>(w[1]);
        n = int(w[2]);
        disabled = *reinterpret_cast<const int32_t*>(w[3 + K + N]) != 0;
    }
    const t_sample* in(int j) const { return reinterpret_cast<const t_sample*>(w[3 + j]); }
    t_sample* out(int s) const { return reinterpret_cast<t_sample*>(w[3 + K + s]); }
    static constexpr int words = K + N + 3;
};

// out_s = in_0 c[0][s] + in_1 c[1][s] + ... in channel order, for each of the
// nspk outputs of the arguments w (laid out as above); `c` holds at least K
// rows.  The loops of a decoder's vector kernel (vector_kernel.h), inlined
// into it.
template <int K>
inline ORVANE_INLINE void decode_sum(const t_int* w, const float (*c)[MAX_SPK], int nspk, int n) {
    static_assert(K >= 3 && K <= 5, "three to five channels");
    const t_sample* in[K];
    for (int j = 0; j < K; ++j) in[j] = reinterpret_cast<const t_sample*>(w[3 + j]);
    for (int s = 0; s < nspk; ++s) {
        float g[K];
        for (int j = 0; j < K; ++j) g[j] = c[j][s];
        weighted_sum<K>(in, g, nullptr, reinterpret_cast<t_sample*>(w[3 + K + s]), n);
    }
}

// A decoder's vector kernel: decode_sum over the arguments w, for its K.
typedef void (*decode_kernel)(const t_int* w, const float (*c)[MAX_SPK], int nspk, int n);

// The perform routine of the pseudo-inverse decoders: the object's K x N
// coefficients (`T::coef`) applied to every sample by the decoder's kernel;
// zeros on every disabled vector.
template <class T, int K, int N, decode_kernel DECODE>
t_int* decode_perform(t_int* w) {
    const perform_args<K, N> a(w);
    if (a.disabled) {
        for (int s = 0; s < N; ++s) set_zero(a.out(s), a.n);
    } else {
        DECODE(w, static_cast<T*>(a.x)->coef, N, a.n);
    }
    return w + a.words + 1;
}

// Adds `routine` with the arguments above, from the signals of a "dsp" call
// (K inlets, then the first N outlets).
template <int K>
inline void add_decoder_perform(t_perfroutine routine, void* x, t_signal** sp, int nspk, int32_t* disabled) {
    void* args[K + MAX_SPK + 3];
    args[0] = x;
    args[1] = reinterpret_cast<void*>(t_int(sp[0]->s_n));
    for (int k = 0; k < K + nspk; ++k) args[2 + k] = sp[k]->s_vec;
    args[2 + K + nspk] = disabled;
    dsp_addv(routine, K + nspk + 3, args);
}

}  // namespace adec
