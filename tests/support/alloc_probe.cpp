// alloc_probe WAY: a plug-in for the allocation interposer's test.  Its
// creation takes its record and then one block in the way named (malloc,
// calloc, realloc, new, vector, aligned); when any of them can't be had it
// gives back what it took and gives up.
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "orvane/host.h"

namespace {

struct t_alloc_probe {
    t_object ob;
    void* block;
    float* floats;
    std::vector<float>* vector;
};
t_class* alloc_probe_class;

bool is(const t_symbol* way, const char* name) { return way && std::strcmp(way->s_name, name) == 0; }

void alloc_probe_free(t_alloc_probe* x) {
    std::free(x->block);
    delete[] x->floats;
    delete x->vector;
}

void* alloc_probe_new(t_symbol* way) {
    auto* x = static_cast<t_alloc_probe*>(newobject(alloc_probe_class));
    if (!x) return nullptr;
    try {
        if (is(way, "malloc")) x->block = std::malloc(64);
        else if (is(way, "calloc")) x->block = std::calloc(8, 8);
        else if (is(way, "realloc")) {
            x->block = std::malloc(16);
            if (void* more = x->block ? std::realloc(x->block, 64) : nullptr) x->block = more;
            else {
                std::free(x->block);
                x->block = nullptr;
            }
        } else if (is(way, "aligned")) x->block = std::aligned_alloc(64, 64);
        else if (is(way, "new")) x->floats = new float[16];
        else if (is(way, "vector")) x->vector = new std::vector<float>(16);
    } catch (const std::bad_alloc&) {
    }
    if (!x->block && !x->floats && !x->vector) {
        freeobject(x);
        return nullptr;
    }
    return x;
}

}  // namespace

CLASS_MAIN {
    setup(&alloc_probe_class, alloc_probe_new, alloc_probe_free, sizeof(t_alloc_probe), nullptr,
          A_SYM, 0);
}
