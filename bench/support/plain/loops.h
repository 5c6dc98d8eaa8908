// The channel loops and the glide that the plain loops of every kernel class
// share.  No include guard: each file of plain loops includes it, and
// plain_isa.h reads that file once per instruction set, inside a namespace of
// its own.

// out = in g
PLAIN_ISA PLAIN_INLINE void scale(const float* __restrict in, float* __restrict out, float g, int n) {
    for (int i = 0; i < n; ++i) out[i] = in[i] * g;
}

// out = in g + add
PLAIN_ISA PLAIN_INLINE void scale_add(const float* __restrict in, const float* __restrict add, float* __restrict out,
                                      float g, int n) {
    for (int i = 0; i < n; ++i) out[i] = in[i] * g + add[i];
}

// out = in gains, a gain per sample
PLAIN_ISA PLAIN_INLINE void scale_each(const float* __restrict in, const float* __restrict gains,
                                       float* __restrict out, int n) {
    for (int i = 0; i < n; ++i) out[i] = in[i] * gains[i];
}

// out = in gains + add
PLAIN_ISA PLAIN_INLINE void scale_each_add(const float* __restrict in, const float* __restrict gains,
                                           const float* __restrict add, float* __restrict out, int n) {
    for (int i = 0; i < n; ++i) out[i] = in[i] * gains[i] + add[i];
}

// A glide of K gains advanced together: before each sample every gain adds
// its increment; gain k's values go to row k of the table, whose rows lie
// `stride` floats apart.
template <int K>
PLAIN_ISA PLAIN_INLINE void glide(float* __restrict table, int stride, float* current, const float* increment, int n) {
    float g[K], d[K];
    for (int k = 0; k < K; ++k) {
        g[k] = current[k];
        d[k] = increment[k];
    }
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < K; ++k) {
            g[k] += d[k];
            table[k * stride + i] = g[k];
        }
    for (int k = 0; k < K; ++k) current[k] = g[k];
}
