// The power fractions a and b of two loudspeakers split into three: what each
// has beyond the other stays with it, the common part moves to a loudspeaker
// half-way between them.  a arrives on the left (hot) inlet, b on the right.
#include <cstdio>

#include "orvane/common.h"

namespace {

struct t_split3 {
    t_object s_ob;
    float s_a;          // 0 until the first number
    float s_b;          // 0 until the first number
    float s_gain[3];    // at 0, 0.5 and 1
    void* s_proxy;      // the right inlet; the host removes it with the object
    long s_inlet;       // written by the proxy: 0 left, 1 right
    void* s_out[3];     // left to right
};

t_class* split3_class;

void* split3_new(t_symbol* s, long argc, t_atom* argv) {
    auto* x = static_cast<t_split3*>(newobject(split3_class));
    if (!x) return nullptr;
    x->s_proxy = proxy_new(x, 1, &x->s_inlet);
    for (int k = 2; k >= 0; --k) x->s_out[k] = floatout(x);
    x->s_a = 0;
    x->s_b = 0;
    return x;
}

float clamp01(float v) {
    if (v > 1) return 1;
    if (!(v >= 0)) return 0;
    return v;
}

// Only the outer parts are clamped; the middle is what is left of a + b.
void split3_output(t_split3* x) {
    const float a = x->s_a, b = x->s_b;
    const float outer_a = clamp01(a - b);
    const float outer_b = clamp01(b - a);
    x->s_gain[0] = outer_a;
    x->s_gain[1] = (a + b) - (outer_a + outer_b);
    x->s_gain[2] = outer_b;
    for (int k = 2; k >= 0; --k) outlet_float(x->s_out[k], x->s_gain[k]);
}

void split3_float(t_split3* x, double f) {
    if (x->s_inlet == 1) {
        x->s_b = float(f);
        return;
    }
    x->s_a = float(f);
    split3_output(x);
}

void split3_int(t_split3* x, long n) { split3_float(x, double(float(n))); }

void split3_bang(t_split3* x) {
    x->s_a = 0;
    split3_output(x);
}

void split3_assist(t_split3* x, void* b, long m, long a, char* s) {
    static const char* const inlets[] = {"x(0)", "x(1)"};
    static const char* const outlets[] = {"x'(0)", "x'(0.5)", "x'(1)"};
    if (m == ASSIST_INLET && a >= 0 && a < 2) snprintf(s, ASSIST_TEXT_SIZE, "%s", inlets[a]);
    else if (m == ASSIST_OUTLET && a >= 0 && a < 3) snprintf(s, ASSIST_TEXT_SIZE, "%s", outlets[a]);
}

}  // namespace

CLASS_MAIN {
    setup(&split3_class, split3_new, nullptr, long(sizeof(t_split3)), nullptr, A_GIMME, 0);
    addbang(split3_bang);
    addfloat(split3_float);
    addint(split3_int);
    addmess(split3_assist, "assist", A_CANT, 0);
    print_orvane();
    post("- Orvane~ extern lib : split3 -");
}
