// Cart2Sph: a point x y z on the listener axes (x front, y left, z up) to the
// list [azimuth distance elevation], the angles in whole degrees.
#include <cstdio>

#include "orvane/common.h"

namespace {

struct t_Cart2Sph {
    t_object x_ob;
    float x_x, x_y, x_z;
    // The last results, radians; the elevation of a point at the listener is
    // the one found last.
    float x_az, x_dist, x_el;
    void* x_out;
};

t_class* Cart2Sph_class;

void* Cart2Sph_new(t_symbol* s, long argc, t_atom* argv) {
    auto* x = static_cast<t_Cart2Sph*>(newobject(Cart2Sph_class));
    if (!x) return nullptr;
    x->x_out = listout(x);
    x->x_x = x->x_y = x->x_z = 0;
    x->x_az = x->x_dist = x->x_el = 0;
    return x;
}

// Whole degrees, truncated toward zero.
long whole_degrees(float radians) { return saturate_int32(double(radians * 180.0f) * 0.3183098861837907); }

void Cart2Sph_bang(t_Cart2Sph* x) {
    cart2sph(x->x_x, x->x_y, x->x_z, &x->x_az, &x->x_dist, &x->x_el);
    t_atom list[3];
    atom_setlong(&list[0], whole_degrees(x->x_az));
    atom_setfloat(&list[1], x->x_dist);
    atom_setlong(&list[2], whole_degrees(x->x_el));
    outlet_list(x->x_out, nullptr, 3, list);
}

void Cart2Sph_float(t_Cart2Sph* x, double f) {
    x->x_x = float(f);
    Cart2Sph_bang(x);
}

void Cart2Sph_int(t_Cart2Sph* x, long n) { Cart2Sph_float(x, double(n)); }

// [x y] keeps z; [x y z].
void Cart2Sph_list(t_Cart2Sph* x, t_symbol* s, long argc, t_atom* argv) {
    if (argc != 2 && argc != 3) {
        post("Cart2Sph: coef message --> wrong number (1/2/3)");
        return;
    }
    x->x_x = get_float(0, argc, argv, "Cart2Sph");
    x->x_y = get_float(1, argc, argv, "Cart2Sph");
    if (argc == 3) x->x_z = get_float(2, argc, argv, "Cart2Sph");
    Cart2Sph_bang(x);
}

void Cart2Sph_assist(t_Cart2Sph* x, void* b, long m, long a, char* s) {
    if (m == ASSIST_INLET && a == 0) snprintf(s, ASSIST_TEXT_SIZE, "[x] [x y] [x y z]");
    else if (m == ASSIST_OUTLET && a == 0) snprintf(s, ASSIST_TEXT_SIZE, "[azimuth (deg) distance elevation (deg)]");
}

}  // namespace

CLASS_MAIN {
    setup(&Cart2Sph_class, Cart2Sph_new, nullptr, long(sizeof(t_Cart2Sph)), nullptr, A_GIMME, A_NOTHING);
    addbang(Cart2Sph_bang);
    addfloat(Cart2Sph_float);
    addint(Cart2Sph_int);
    addmess(Cart2Sph_list, "list", A_GIMME, A_NOTHING);
    addmess(Cart2Sph_assist, "assist", A_CANT, A_NOTHING);
    print_orvane();
    post("- Orvane~ extern lib : Cart2Sph -");
}
