// How signal loops get the processor's vector instructions: the one mechanism
// of the suite.
//
// A vector kernel is a function that holds a perform routine's sample loops.
// On x86-64 the compiler builds it twice, for AVX2 and for any x86-64 (SSE2),
// and the dynamic loader picks one when the plug-in is loaded, by the
// processor it runs on; elsewhere it is built once, for the processor's own
// vector unit.  The loops inside are plain loops over restrict-qualified
// vectors (or the vector extension GCC and Clang share) that the compiler
// vectorises without reordering any arithmetic: both builds give the same
// bits, eight samples per instruction or four.
//
// Everything a kernel calls for its loops must be inlined into it
// (ORVANE_INLINE, on functions and on lambdas), so that all of it is built for
// the kernel's instruction set: a function it calls instead keeps the
// baseline build.  A kernel may not be a template (Clang builds no template
// twice): a template's code goes into a plain function that selects among the
// instances.  Define a kernel before its first use, with no declaration ahead
// of it: Clang 14 builds wrong clones of a kernel that is declared, used, and
// only then defined (the AVX2 clone read its argument as null).
//
// A machine with AVX2 never runs the baseline builds: CI runs the kernel
// classes' tests once more on an emulated processor without AVX2 (ctest -L
// baseline, tests/CMakeLists.txt).
#pragma once

#if defined(__x86_64__)
#define ORVANE_VECTOR_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define ORVANE_VECTOR_KERNEL
#endif

#define ORVANE_INLINE __attribute__((always_inline))

// Before a sample loop that reads and writes several channels at once: tells
// the vectoriser what the host guarantees, that no vector the loop writes
// overlaps one it reads, so that it needs no overlap check at run time.
#if defined(__clang__)
#define INDEPENDENT_SAMPLES _Pragma("clang loop vectorize(assume_safety)")
#else
#define INDEPENDENT_SAMPLES _Pragma("GCC ivdep")
#endif
