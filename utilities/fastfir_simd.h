// Vectors of 8 floats (4 interleaved complex values) for the convolver's
// inner loops, in the vector extension that GCC and Clang share.  Each
// operation is the same IEEE single-precision operation lane by lane, so a
// loop written with them gives the very numbers of the scalar loop it
// replaces, as long as each lane computes the same expression in the same
// order.  The loops that use them are the suite's vector kernels
// (ORVANE_VECTOR_KERNEL): on x86-64 compiled twice (AVX2 and the baseline)
// and picked when the plug-in is loaded; elsewhere once, for the processor's
// own vector unit.
//
// The operations are macros rather than functions: a 32-byte vector passed
// to or returned from a function travels one way with AVX and another
// without, so a helper shared by the two builds of a loop would have two
// calling conventions at once.  A macro leaves no call.  A vector argument
// may be read more than once: pass values, not expressions with side effects.
#pragma once

#include "orvane/common/vector_kernel.h"

#define FASTFIR_INLINE inline __attribute__((always_inline))

namespace fastfir_simd {

typedef float v4 __attribute__((vector_size(16)));
typedef float v8 __attribute__((vector_size(32)));
// The same at the address of any float, for loads and stores.
typedef float v4_at __attribute__((vector_size(16), aligned(4), may_alias));
typedef float v8_at __attribute__((vector_size(32), aligned(4), may_alias));

}  // namespace fastfir_simd

#define LOAD8(p) (*reinterpret_cast<const fastfir_simd::v8_at*>(p))
#define STORE8(p, v) (*reinterpret_cast<fastfir_simd::v8_at*>(p) = (v))
#define LOAD4(p) (*reinterpret_cast<const fastfir_simd::v4_at*>(p))

#define SPLAT8(x) (fastfir_simd::v8{x, x, x, x, x, x, x, x})
#define SPLAT4(x) (fastfir_simd::v4{x, x, x, x})

// (re, im) -> (im, re) in each complex value.
#define SWAP_PAIRS(z) __builtin_shufflevector(z, z, 1, 0, 3, 2, 5, 4, 7, 6)
// Real and imaginary parts of four complex values, and back.
#define REAL_PARTS(z) __builtin_shufflevector(z, z, 0, 2, 4, 6)
#define IMAG_PARTS(z) __builtin_shufflevector(z, z, 1, 3, 5, 7)
#define INTERLEAVE(re, im) __builtin_shufflevector(re, im, 0, 4, 1, 5, 2, 6, 3, 7)
#define REVERSE4(x) __builtin_shufflevector(x, x, 3, 2, 1, 0)
// The real or the imaginary part of each complex value, in both its lanes.
#define REAL_TWICE(z) __builtin_shufflevector(z, z, 0, 0, 2, 2, 4, 4, 6, 6)
#define IMAG_TWICE(z) __builtin_shufflevector(z, z, 1, 1, 3, 3, 5, 5, 7, 7)
