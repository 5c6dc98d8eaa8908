// quadwarp: an azimuth warped from an irregular layout of four corner
// loudspeakers onto the square layout, in whole degrees.
#include <cstdio>

#include "orvane/common.h"

namespace {

struct t_quadwarp {
    t_object x_ob;
    int x_azimuth;      // the last result: a bang warps it again
    int x_corners[4];   // front-left, front-right, rear-right, rear-left
    void* x_proxy;      // inlet 1
    long x_in;          // the inlet a message came through
    void* x_out;
};

t_class* quadwarp_class;

// Until a corners list arrives the layout is the square one, which leaves an
// azimuth as it is (brought into [0, 360)).
constexpr int SQUARE_LAYOUT[4] = {45, -45, -135, 135};

void* quadwarp_new(t_symbol* s, long argc, t_atom* argv) {
    auto* x = static_cast<t_quadwarp*>(newobject(quadwarp_class));
    if (!x) return nullptr;
    x->x_proxy = proxy_new(x, 1, &x->x_in);
    x->x_out = intout(x);
    x->x_azimuth = 0;
    for (int k = 0; k < 4; ++k) x->x_corners[k] = SQUARE_LAYOUT[k];
    return x;
}

void quadwarp_bang(t_quadwarp* x) {
    x->x_azimuth = quadWARP(x->x_azimuth, x->x_corners);
    outlet_int(x->x_out, x->x_azimuth);
}

void quadwarp_int(t_quadwarp* x, long n) {
    if (x->x_in != 0) return;
    x->x_azimuth = int(n);
    quadwarp_bang(x);
}

void quadwarp_float(t_quadwarp* x, double f) {
    if (x->x_in != 0) return;
    x->x_azimuth = saturate_int32(f);
    quadwarp_bang(x);
}

// The corners, on inlet 1.  A layout needs all four: a shorter list is
// refused and the layout kept.
void quadwarp_list(t_quadwarp* x, t_symbol* s, long argc, t_atom* argv) {
    if (x->x_in != 1) return;
    if (argc < 4) {
        post("quadwarp: coef message --> wrong number (4)");
        return;
    }
    for (int k = 0; k < 4; ++k) x->x_corners[k] = get_int(k, argc, argv, "quadwarp");
}

void quadwarp_assist(t_quadwarp* x, void* b, long m, long a, char* s) {
    if (m == ASSIST_INLET) {
        if (a == 0) snprintf(s, ASSIST_TEXT_SIZE, "azimuth (degrees)");
        else if (a == 1) snprintf(s, ASSIST_TEXT_SIZE, "azimuth of corner loudspeakers (degrees)");
    }
}

}  // namespace

CLASS_MAIN {
    setup(&quadwarp_class, quadwarp_new, nullptr, long(sizeof(t_quadwarp)), nullptr, A_GIMME, A_NOTHING);
    addbang(quadwarp_bang);
    addfloat(quadwarp_float);
    addint(quadwarp_int);
    addmess(quadwarp_list, "list", A_GIMME, A_NOTHING);
    addmess(quadwarp_assist, "assist", A_CANT, A_NOTHING);
    print_orvane();
    post("- Orvane~ extern lib : quadwarp -");
}
