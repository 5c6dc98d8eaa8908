// One coordinate x in [-1, 1] to the power fractions of the two loudspeakers
// at its ends: (1 - x) / 2 for x = -1 on the left outlet, (1 + x) / 2 for
// x = 1 on the right one, sent right first.
#include <cstdio>

#include "orvane/common.h"

namespace {

struct t_linpair {
    t_object l_ob;
    float l_x;          // last x, stored clamped; 0 until the first number
    float l_gain[2];    // x = -1 side, x = 1 side
    void* l_out[2];     // left to right
};

t_class* linpair_class;

void* linpair_new(t_symbol* s, long argc, t_atom* argv) {
    auto* x = static_cast<t_linpair*>(newobject(linpair_class));
    if (!x) return nullptr;
    x->l_out[1] = floatout(x);
    x->l_out[0] = floatout(x);
    x->l_x = 0;
    return x;
}

void linpair_output(t_linpair* x) {
    const float v = x->l_x;
    x->l_gain[0] = (1 - v) / 2;
    x->l_gain[1] = (1 + v) / 2;
    outlet_float(x->l_out[1], x->l_gain[1]);
    outlet_float(x->l_out[0], x->l_gain[0]);
}

void linpair_float(t_linpair* x, double f) {
    float v = float(f);
    if (v > 1) v = 1;
    else if (!(v >= -1)) v = -1;   // NaN too
    x->l_x = v;
    linpair_output(x);
}

void linpair_int(t_linpair* x, long n) { linpair_float(x, double(float(n))); }

void linpair_bang(t_linpair* x) { linpair_output(x); }

void linpair_assist(t_linpair* x, void* b, long m, long a, char* s) {
    if (m == ASSIST_INLET && a == 0) snprintf(s, ASSIST_TEXT_SIZE, "x");
    else if (m == ASSIST_OUTLET && (a == 0 || a == 1)) snprintf(s, ASSIST_TEXT_SIZE, "%s", a == 0 ? "x(-1)" : "x(1)");
}

}  // namespace

CLASS_MAIN {
    setup(&linpair_class, linpair_new, nullptr, long(sizeof(t_linpair)), nullptr, A_GIMME, 0);
    addbang(linpair_bang);
    addfloat(linpair_float);
    addint(linpair_int);
    addmess(linpair_assist, "assist", A_CANT, 0);
    print_orvane();
    post("- Orvane~ extern lib : linpair -");
}
