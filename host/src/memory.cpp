// The heap blocks classes take: their records, the host allocator's blocks
// (t_getbytes) and their own malloc, calloc and realloc calls, which the
// plug-ins are linked to make through the host (see OrvanePlugin.cmake).
// Every one is counted, and an embedding program can make the n-th from now
// fail, once, to walk a class's creation through each of its failure paths.
#include <atomic>
#include <cstdlib>

#include "host_impl.h"

namespace orvane {

namespace {
std::atomic<long long> g_taken{0};     // class allocations so far
std::atomic<long long> g_fail_at{0};   // the one that fails; 0: none
}  // namespace

// True when this allocation is the one asked to fail.
static bool take_one() {
    const long long n = g_taken.fetch_add(1, std::memory_order_relaxed) + 1;
    return n == g_fail_at.load(std::memory_order_relaxed);
}

void* class_calloc(size_t count, size_t size) { return take_one() ? nullptr : std::calloc(count, size); }

void Host::fail_allocation(long long n) {
    g_fail_at.store(n > 0 ? g_taken.load(std::memory_order_relaxed) + n : 0, std::memory_order_relaxed);
}

long long Host::allocations() const { return g_taken.load(std::memory_order_relaxed); }

}  // namespace orvane

using namespace orvane;

char* t_getbytes(long size) {
    if (size <= 0 || take_one()) return nullptr;
    return static_cast<char*>(std::malloc(size_t(size)));
}

void t_freebytes(void* p, long size) { std::free(p); }

// What a plug-in's malloc, calloc and realloc become at its link.  A realloc
// that fails leaves the block as it was, as the C library's does.
extern "C" {
ORVANE_HOST_API void* __wrap_malloc(size_t size) { return take_one() ? nullptr : std::malloc(size); }
ORVANE_HOST_API void* __wrap_calloc(size_t count, size_t size) { return class_calloc(count, size); }
ORVANE_HOST_API void* __wrap_realloc(void* p, size_t size) { return take_one() ? nullptr : std::realloc(p, size); }
}
