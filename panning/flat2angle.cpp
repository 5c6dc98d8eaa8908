// flat2angle: a point of the square (x right, y front) to its azimuth in
// degrees, positive to the left.
#include <cmath>
#include <cstdio>

#include "orvane/common.h"

namespace {

struct t_flat2angle {
    t_object x_ob;
    float x_x;       // hot
    float x_y;       // cold, inlet 1
    float x_angle;   // radians
    void* x_proxy;
    long x_in;       // the inlet a message came through
    void* x_out;
};

t_class* flat2angle_class;

void* flat2angle_new(t_symbol* s, long argc, t_atom* argv) {
    auto* x = static_cast<t_flat2angle*>(newobject(flat2angle_class));
    if (!x) return nullptr;
    x->x_proxy = proxy_new(x, 1, &x->x_in);
    x->x_out = floatout(x);
    x->x_x = x->x_y = 0;   // the centre of the square until told otherwise
    x->x_angle = 0;
    return x;
}

// atan2(-x, y), the negation written 0 - x so that x = 0 gives +0 and a
// point straight behind comes out at 180, not -180.
void do_flat2angle(t_flat2angle* x) {
    x->x_angle = float(std::atan2(0.0 - double(x->x_x), double(x->x_y)));
    outlet_float(x->x_out, position_degrees(x->x_angle));
}

void flat2angle_float(t_flat2angle* x, double f) {
    if (x->x_in == 1) {
        x->x_y = float(f);
        return;
    }
    x->x_x = float(f);
    do_flat2angle(x);
}

void flat2angle_int(t_flat2angle* x, long n) { flat2angle_float(x, double(n)); }

void flat2angle_bang(t_flat2angle* x) {
    x->x_x = 0;
    do_flat2angle(x);
}

void flat2angle_assist(t_flat2angle* x, void* b, long m, long a, char* s) {
    if (m == ASSIST_INLET) {
        if (a == 0) snprintf(s, ASSIST_TEXT_SIZE, "x");
        else if (a == 1) snprintf(s, ASSIST_TEXT_SIZE, "y");
    } else if (m == ASSIST_OUTLET && a == 0) {
        snprintf(s, ASSIST_TEXT_SIZE, "angle (degrees)");
    }
}

}  // namespace

CLASS_MAIN {
    setup(&flat2angle_class, flat2angle_new, nullptr, long(sizeof(t_flat2angle)), nullptr, A_GIMME,
          A_NOTHING);
    addbang(flat2angle_bang);
    addfloat(flat2angle_float);
    addint(flat2angle_int);
    addmess(flat2angle_assist, "assist", A_CANT, A_NOTHING);
    print_orvane();
    post("- Orvane~ extern lib : flat2angle -");
}
