// spkweight: a stored list of four numbers (a b c d), weighted by two factors
// (e f) as (a*e b*f c*f d*f) -- the first by the first factor, the other
// three by the second, as decoder weights per order are applied.  The left
// inlet stores the four numbers; the right inlet takes the factors and sends.
#include <cstdio>

#include "orvane/common.h"

namespace {

struct t_spkweight {
    t_object x_ob;
    float x_values[4];    // a b c d
    float x_weights[2];   // e f
    float x_result[4];
    void* x_proxy;        // the right inlet, number 1
    long x_inlet;         // 0 left, 1 right
    void* x_outlet;
};

t_class* spkweight_class;

void* spkweight_new(t_symbol* s, long argc, t_atom* argv) {
    auto* x = static_cast<t_spkweight*>(newobject(spkweight_class));
    if (!x) return nullptr;
    x->x_proxy = proxy_new(x, 1, &x->x_inlet);
    x->x_outlet = listout(x);
    const float values[4] = {0.f, 3.2f, 1.f, 1.f};
    for (int k = 0; k < 4; ++k) x->x_values[k] = values[k];
    x->x_weights[0] = x->x_weights[1] = 1.f;
    return x;
}

void spkweight_bang(t_spkweight* x) {}

void spkweight_output(t_spkweight* x) {
    t_atom out[4];
    for (int k = 0; k < 4; ++k) atom_setfloat(&out[k], x->x_result[k]);
    outlet_list(x->x_outlet, nullptr, 4, out);
}

void do_spkweight(t_spkweight* x) {
    spkweight(x->x_values, x->x_weights, x->x_result);
    spkweight_output(x);
}

// Left inlet: exactly four numbers, stored.  Right inlet: exactly two
// factors, then the weighted list goes out.  Lists of other lengths are
// ignored; an atom that is not a number counts as 0, with a complaint.
void spkweight_list(t_spkweight* x, t_symbol* s, long argc, t_atom* argv) {
    if (x->x_inlet == 0) {
        if (argc != 4) return;
        for (long k = 0; k < 4; ++k) x->x_values[k] = get_float(k, argc, argv, "spkweight");
    } else {
        if (argc != 2) return;
        for (long k = 0; k < 2; ++k) x->x_weights[k] = get_float(k, argc, argv, "spkweight");
        do_spkweight(x);
    }
}

void spkweight_assist(t_spkweight* x, void* b, long m, long a, char* s) {
    const char* text = "";
    if (m == ASSIST_INLET && a == 0) text = "list (a b c d)";
    else if (m == ASSIST_INLET && a == 1) text = "list (e f)";
    else if (m == ASSIST_OUTLET && a == 0) text = "list (a*e b*f c*f d*f)";
    snprintf(s, ASSIST_TEXT_SIZE, "%s", text);
}

}  // namespace

CLASS_MAIN {
    setup(&spkweight_class, spkweight_new, nullptr, long(sizeof(t_spkweight)), nullptr, A_GIMME, A_NOTHING);
    addbang(spkweight_bang);
    addmess(spkweight_list, "list", A_GIMME, A_NOTHING);
    addmess(spkweight_assist, "assist", A_CANT, A_NOTHING);
    print_orvane();
    post("- Orvane~ extern lib : spkweight -");
}
