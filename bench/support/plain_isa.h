// The plain loops that stand beside the classes, built for each instruction
// set a class's vector kernel can run in (orvane/common/vector_kernel.h): on
// x86-64 once for any x86-64 (SSE2) and once for AVX2, elsewhere once.  A
// benchmark names the file of its plain loops in PLAIN_LOOPS and includes this
// header; the file is read once per instruction set, in a namespace of its
// own (plain_base, plain_avx2), with every function in it marked PLAIN_ISA,
// so that everything inlined into a plain loop is built for that set too.
//
// A class is then measured against the plain loop of the set its own kernel
// runs in on this processor (`plain`), and, where that is AVX2, against the
// baseline build as well (`plain_base`).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench_support.h"

#ifndef PLAIN_LOOPS
#error "name the file of the plain loops in PLAIN_LOOPS"
#endif

// Inlined into the plain loop that calls it: one routine per vector, as a
// class's kernel is.
#define PLAIN_INLINE inline __attribute__((always_inline))

namespace plain_base {
#define PLAIN_ISA
#include PLAIN_LOOPS
#undef PLAIN_ISA
}  // namespace plain_base

#if defined(__x86_64__)
namespace plain_avx2 {
#define PLAIN_ISA __attribute__((target("avx2")))
#include PLAIN_LOOPS
#undef PLAIN_ISA
}  // namespace plain_avx2
#endif

#ifndef ORVANE_PLAIN_ISA_CHOICE
#define ORVANE_PLAIN_ISA_CHOICE
namespace orvane::bench {

// True where the classes' kernels run their AVX2 build: the choice the
// dynamic loader makes for them, made here the same way.
inline bool kernels_run_avx2() {
#if defined(__x86_64__)
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return avx2;
#else
    return false;
#endif
}

}  // namespace orvane::bench
#endif
