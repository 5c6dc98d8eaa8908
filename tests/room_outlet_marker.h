// A class for the tests only, "mark~", that writes into the outlet buffer of
// the object feeding it.  Its one signal inlet is, when a single cord feeds
// it, the very buffer of the outlet at the other end; "mark v" fills that
// buffer with v between two vectors.  A test marks an object's outlets and
// runs a vector to see whether the object wrote them or left them as they
// were.
#pragma once

#include <vector>

#include "test_support.h"

namespace orvane::test {

struct t_mark {
    t_pxobject ob;
    float* in;
    long n;
};

inline t_class* mark_class = nullptr;

inline t_int* mark_perform(t_int* w) { return w + 2; }

inline void mark_dsp(t_mark* x, t_signal** sp, short*) {
    x->in = sp[0]->s_vec;
    x->n = sp[0]->s_n;
    dsp_add(mark_perform, 1, x);
}

inline void mark_fill(t_mark* x, double v) {
    for (long i = 0; x->in && i < x->n; ++i) x->in[i] = float(v);
}

inline void mark_main() {
    setup(&mark_class, +[]() -> void* {
              auto* x = static_cast<t_mark*>(newobject(mark_class));
              z_dsp_setup(&x->ob, 1);
              return x;
          },
          z_dsp_free, long(sizeof(t_mark)), nullptr, A_NOTHING, 0);
    addmess(mark_dsp, "dsp", A_CANT, 0);
    addmess(mark_fill, "mark", A_FLOAT, 0);
    z_add_signalmethod();
}

// One marker on each of the first `outlets` outlets of x; connect them
// before DSP starts (a new cord rebuilds the chain).
inline std::vector<t_object*> mark_outlets(TestHost& h, t_object* x, int outlets) {
    h.add_host_class("mark~", mark_main);
    std::vector<t_object*> marks;
    for (int o = 0; o < outlets; ++o) {
        marks.push_back(h.create("mark~"));
        EXPECT_TRUE(h.connect(x, o, marks.back(), 0));
    }
    return marks;
}

inline void mark(TestHost& h, const std::vector<t_object*>& marks, float v) {
    for (t_object* m : marks) h.send(m, 0, "mark", {make_float(v)});
}

}  // namespace orvane::test
