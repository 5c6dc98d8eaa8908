// A counting allocator for the torture program: every heap call made while a
// perform routine runs is counted, so the suite can fail a class that
// allocates or frees on the audio thread.  The calls go on to the C library's
// own allocator.  Not built with the sanitizers, which bring their own.
#include "alloc_counter.h"

#ifndef ORVANE_SANITIZED

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <new>

#include "orvane/embed.h"

extern "C" {
// The C library's own entry points. The replacements below must call these and not malloc or free,
// which would lead straight back into them.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {
bool g_armed = false;
long g_count = 0;
void* g_first_caller = nullptr;
bool g_every = false;
long g_every_count = 0;

// Keeps two independent tallies: g_every_count ignores the perform state, while g_count needs
// arming and a running perform routine. g_armed is tested first, so the host is not asked before
// arming.
inline void note(void* caller) {
    if (g_every) ++g_every_count;
    if (g_armed && orvane::Host::in_perform()) {
        if (g_count++ == 0) g_first_caller = caller;
    }
}
}  // namespace

namespace orvane::torture {
bool alloc_counter_available() { return true; }
void alloc_counter_arm() { g_armed = true; }
long perform_allocations() { return g_count; }
void* first_perform_allocation_caller() { return g_first_caller; }
// Clears the caller with the count, so the next counted call is recorded as the first again;
// arming stays as it is.
void reset_perform_allocations() {
    g_count = 0;
    g_first_caller = nullptr;
}
// Switching does not zero the tally, so compare every_allocation() before and after the path under
// test.
void count_every_allocation(bool on) { g_every = on; }
long every_allocation() { return g_every_count; }
}  // namespace orvane::torture

// A macro because it must expand inside the replaced function itself to give the address in that
// function's caller. The shared helpers below take the address as an argument for the same reason.
#define CALLER __builtin_return_address(0)

extern "C" {
void* malloc(size_t n) {
    note(CALLER);
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t m) {
    note(CALLER);
    return __libc_calloc(n, m);
}
void* realloc(void* p, size_t n) {
    note(CALLER);
    return __libc_realloc(p, n);
}
void* reallocarray(void* p, size_t n, size_t m) {
    note(CALLER);
    // Keeps n * m from wrapping: with m = 8, an n above SIZE_MAX / 8 is refused and the block at p
    // stays valid. Testing m first avoids a division by zero.
    if (m && n > SIZE_MAX / m) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_realloc(p, n * m);
}
void* memalign(size_t a, size_t n) {
    note(CALLER);
    return __libc_memalign(a, n);
}
void* aligned_alloc(size_t a, size_t n) {
    note(CALLER);
    return __libc_memalign(a, n);
}
void* valloc(size_t n) {
    note(CALLER);
    return __libc_memalign(4096, n);
}
int posix_memalign(void** out, size_t a, size_t n) {
    note(CALLER);
    // The alignment must be a power of two no smaller than a pointer: 24 & 23 is 16, so 24 is
    // refused, while 64 & 63 is 0. Errors are returned and leave *out untouched.
    if (a < sizeof(void*) || (a & (a - 1)) != 0) return EINVAL;
    void* p = __libc_memalign(a, n);
    if (!p && n) return ENOMEM;
    *out = p;
    return 0;
}
void free(void* p) {
    // Freeing null does no heap work, so it is not counted.
    if (p) note(CALLER);
    __libc_free(p);
}
}

static void* counted_new(size_t n, void* caller) {
    note(caller);
    // Operator new must return a non-null pointer even for zero bytes, so at least one is
    // requested.
    void* p = __libc_malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
static void* counted_new_aligned(size_t n, std::align_val_t a, void* caller) {
    note(caller);
    void* p = __libc_memalign(size_t(a), n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
static void counted_delete(void* p, void* caller) {
    if (p) note(caller);
    __libc_free(p);
}

void* operator new(size_t n) { return counted_new(n, CALLER); }
void* operator new[](size_t n) { return counted_new(n, CALLER); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    note(CALLER);
    return __libc_malloc(n ? n : 1);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
    note(CALLER);
    return __libc_malloc(n ? n : 1);
}
void* operator new(size_t n, std::align_val_t a) { return counted_new_aligned(n, a, CALLER); }
void* operator new[](size_t n, std::align_val_t a) { return counted_new_aligned(n, a, CALLER); }
// Every delete form can end in __libc_free, which takes blocks from __libc_malloc and
// __libc_memalign alike.
void operator delete(void* p) noexcept { counted_delete(p, CALLER); }
void operator delete[](void* p) noexcept { counted_delete(p, CALLER); }
void operator delete(void* p, size_t) noexcept { counted_delete(p, CALLER); }
void operator delete[](void* p, size_t) noexcept { counted_delete(p, CALLER); }
void operator delete(void* p, std::align_val_t) noexcept { counted_delete(p, CALLER); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_delete(p, CALLER); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { counted_delete(p, CALLER); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { counted_delete(p, CALLER); }

#else

namespace orvane::torture {
// The zeros below mean that nothing was measured, so ask this before relying on a count.
bool alloc_counter_available() { return false; }
void alloc_counter_arm() {}
long perform_allocations() { return 0; }
void* first_perform_allocation_caller() { return nullptr; }
void reset_perform_allocations() {}
void count_every_allocation(bool) {}
long every_allocation() { return 0; }
}  // namespace orvane::torture

#endif
