// Vectors of 8 floats (4 interleaved complex values) for the convolver's
// inner loops.  They are GCC vector types: each operation is the same IEEE
// single-precision operation lane by lane, so a loop written with them gives
// the very numbers of the scalar loop it replaces, as long as each lane
// computes the same expression in the same order.  The loops that use them
// are compiled twice (AVX2 and the x86-64 baseline) and picked at run time.
#pragma once

#include <cstring>

#pragma GCC diagnostic ignored "-Wpsabi"

#ifdef FASTFIR_BASELINE_ONLY
#define FASTFIR_KERNEL   // the x86-64 baseline alone, for the test of that build
#else
#define FASTFIR_KERNEL __attribute__((target_clones("avx2", "default")))
#endif
#define FASTFIR_INLINE inline __attribute__((always_inline))

namespace fastfir_simd {

typedef float v4 __attribute__((vector_size(16)));
typedef float v8 __attribute__((vector_size(32)));

FASTFIR_INLINE v8 load8(const float* p) {
    v8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
FASTFIR_INLINE void store8(float* p, v8 v) { std::memcpy(p, &v, sizeof v); }
FASTFIR_INLINE v4 load4(const float* p) {
    v4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

FASTFIR_INLINE v8 splat8(float x) { return v8{x, x, x, x, x, x, x, x}; }
FASTFIR_INLINE v4 splat4(float x) { return v4{x, x, x, x}; }

// (re, im) -> (im, re) in each complex value.
FASTFIR_INLINE v8 swap_pairs(v8 z) { return __builtin_shufflevector(z, z, 1, 0, 3, 2, 5, 4, 7, 6); }
// Real and imaginary parts of four complex values, and back.
FASTFIR_INLINE v4 real_parts(v8 z) { return __builtin_shufflevector(z, z, 0, 2, 4, 6); }
FASTFIR_INLINE v4 imag_parts(v8 z) { return __builtin_shufflevector(z, z, 1, 3, 5, 7); }
FASTFIR_INLINE v8 interleave(v4 re, v4 im) { return __builtin_shufflevector(re, im, 0, 4, 1, 5, 2, 6, 3, 7); }
FASTFIR_INLINE v4 reverse4(v4 x) { return __builtin_shufflevector(x, x, 3, 2, 1, 0); }
// The real or the imaginary part of each complex value, in both its lanes.
FASTFIR_INLINE v8 real_twice(v8 z) { return __builtin_shufflevector(z, z, 0, 0, 2, 2, 4, 4, 6, 6); }
FASTFIR_INLINE v8 imag_twice(v8 z) { return __builtin_shufflevector(z, z, 1, 1, 3, 3, 5, 5, 7, 7); }

}  // namespace fastfir_simd
