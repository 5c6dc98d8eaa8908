// The channel loops of the gain ramp's owners.  Each is compiled twice, for
// any x86-64 and for AVX2, and the loader picks the one the processor runs.
// The loops are unrolled by eight in straight-line code, which -O2 packs into
// vector instructions where it would leave a plain loop alone; the
// arithmetic of every sample stays as written (no contraction, no
// reassociation), so both builds give the same bits.
#include <functional>

#include "orvane/common/gain_ramp.h"

#if defined(__x86_64__)
#define CHANNEL_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define CHANNEL_LOOP
#endif

namespace {

template <class Body>
inline __attribute__((always_inline)) void by_eight(int n, Body&& body) {
    int i = 0;
    for (; i + 8 <= n; i += 8)
        for (int j = 0; j < 8; ++j) body(i + j);
    for (; i < n; ++i) body(i);
}

}  // namespace

CHANNEL_LOOP void apply_gain(const t_sample* __restrict in, float g, t_sample* __restrict out, int n) {
    by_eight(n, [&](int i) { out[i] = in[i] * g; });
}

CHANNEL_LOOP void apply_gain_add(const t_sample* __restrict in, float g, const t_sample* __restrict add,
                                 t_sample* __restrict out, int n) {
    by_eight(n, [&](int i) { out[i] = in[i] * g + add[i]; });
}

CHANNEL_LOOP void apply_gains(const t_sample* __restrict in, const float* __restrict g, t_sample* __restrict out,
                              int n) {
    by_eight(n, [&](int i) { out[i] = in[i] * g[i]; });
}

CHANNEL_LOOP void apply_gains_add(const t_sample* __restrict in, const float* __restrict g,
                                  const t_sample* __restrict add, t_sample* __restrict out, int n) {
    by_eight(n, [&](int i) { out[i] = in[i] * g[i] + add[i]; });
}

bool vectors_apart(t_signal* const* sp, int inlets, int outlets) {
    // Vectors that share no sample: one ends where or before the other begins.
    auto overlap = [](const t_signal* a, const t_signal* b) {
        const std::less<const t_sample*> before;
        return before(a->s_vec, b->s_vec + b->s_n) && before(b->s_vec, a->s_vec + a->s_n);
    };
    for (int o = inlets; o < inlets + outlets; ++o)
        for (int v = 0; v < inlets + outlets; ++v)
            if (v != o && overlap(sp[o], sp[v])) return false;
    return true;
}
