// The host allocator's blocks, for classes that take their memory through it.
#include <cstdlib>

#include "orvane/host.h"

char* t_getbytes(long size) {
    if (size <= 0) return nullptr;
    return static_cast<char*>(std::malloc(size_t(size)));
}

void t_freebytes(void* p, long size) { std::free(p); }
