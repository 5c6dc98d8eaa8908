// The focus-matrix generator: a 4 x 4 matrix that focuses a first-order bus
// with height (W X Y Z) toward one direction, sent as a plain list of 16
// floats, row by row.  It mixes a projection onto the direction (M1), a
// coupling of W with the directional channels along it (M2, weighted by the
// focus coefficient a) and the part of the directional channels orthogonal to
// it (M3, weighted by b = sqrt(1 - a^2)).  a = 0 gives the identity; a = 1
// removes everything orthogonal to the direction.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "orvane/common.h"

namespace {

struct t_alens_p1 {
    t_object x_obj;
    void* x_outlet;
    t_atom out_atoms[16];
    float focus_a;
    float dir[3];
    float phi, theta;   // radians
    float focus_matrix[16];
    float M1[16], M2[16], M3[16];
    float focus_b;
};

t_class* alens_p1_class;

char gName[16] = "alens_p1";

// The unit vector of `dir`, in single precision.  A zero direction, or one
// with a component that is not finite, is no direction: (0, 0, 0).  A vector
// so long or so short that its squares leave the float range is first scaled
// by its largest component, so that its direction survives.
void alens_p1_unit(const float* dir, float* u) {
    float v[3] = {dir[0], dir[1], dir[2]};
    u[0] = u[1] = u[2] = 0;
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) return;
    float r = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (r == 0 || std::isinf(r)) {
        const float big = std::fmax(std::fabs(v[0]), std::fmax(std::fabs(v[1]), std::fabs(v[2])));
        if (big == 0) return;
        for (float& c : v) c = c / big;
        r = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    }
    if (!(r > 0)) return;
    const float ir = 1 / r;
    for (int i = 0; i < 3; ++i) u[i] = v[i] * ir;
}

void alens_p1_compute_M1M2M3(t_alens_p1* x) {
    float u[3];
    alens_p1_unit(x->dir, u);
    x->phi = std::asin(u[1]);
    const float h = std::sqrt(u[0] * u[0] + u[2] * u[2]);
    if (double(h) > 1e-5) {
        const double ih = 1.0 / double(h);
        x->theta = float(std::atan2(-double(u[2]) * ih, double(u[0]) * ih));
    } else {
        x->theta = 0;
    }
    const float ct = std::cos(x->theta), st = std::sin(x->theta);
    const float cp = std::cos(x->phi), sp = std::sin(x->phi);
    float* m1 = x->M1;
    float* m2 = x->M2;
    float* m3 = x->M3;
    // [[1, 0], [0, d d^T]]
    m1[0] = 1;
    m1[5] = ct * ct * cp * cp;
    m1[6] = m1[9] = sp * (ct * cp);
    m1[7] = m1[13] = -(cp * cp) * ct * st;
    m1[10] = sp * sp;
    m1[11] = m1[14] = -sp * st * cp;
    m1[15] = st * st * cp * cp;
    // [[0, d^T], [d, 0]]
    m2[1] = m2[4] = ct * cp;
    m2[2] = m2[8] = sp;
    m2[3] = m2[12] = -st * cp;
    // [[0, 0], [0, I - d d^T]]
    m3[5] = ct * ct * sp * sp + st * st;
    m3[6] = m3[9] = -ct * sp * cp;
    m3[7] = m3[13] = (st - sp * sp * st) * ct;
    m3[10] = cp * cp;
    m3[11] = m3[14] = st * cp * sp;
    m3[15] = ct * ct + st * st * sp * sp;
}

void alens_p1_compute_matrix(t_alens_p1* x) {
    for (int i = 0; i < 16; ++i) {
        const float m = (x->focus_a * x->M2[i] + x->M1[i]) + x->focus_b * x->M3[i];
        x->focus_matrix[i] = m;
        atom_setfloat(&x->out_atoms[i], m);
    }
}

void alens_p1_compute_all(t_alens_p1* x) {
    alens_p1_compute_M1M2M3(x);
    alens_p1_compute_matrix(x);
}

void alens_p1_init(t_alens_p1* x) {
    std::memset(x->M1, 0, sizeof x->M1);
    std::memset(x->M2, 0, sizeof x->M2);
    std::memset(x->M3, 0, sizeof x->M3);
    x->dir[0] = 1;
    x->dir[1] = x->dir[2] = 0;
    x->phi = x->theta = 0;
    x->focus_a = 0;
    x->focus_b = 1;
    alens_p1_compute_all(x);
}

void alens_p1_output(t_alens_p1* x) { outlet_list(x->x_outlet, nullptr, 16, x->out_atoms); }

void* alens_p1_new(t_symbol* s, long argc, t_atom* argv) {
    auto* x = static_cast<t_alens_p1*>(newobject(alens_p1_class));
    if (!x) return nullptr;
    for (t_atom& a : x->out_atoms) atom_setfloat(&a, 0);
    alens_p1_init(x);
    x->x_outlet = listout(x);
    return x;
}

void alens_p1_free(t_alens_p1* x) {}

void alens_p1_bang(t_alens_p1* x) {
    alens_p1_init(x);
    alens_p1_output(x);
}

void alens_p1_direction(t_alens_p1* x, t_symbol* s, long argc, t_atom* argv) {
    if (argc != 3) {
        post("\xA5%s: number of args (!= 3)", gName);
        return;
    }
    for (int i = 0; i < 3; ++i)
        if (argv[i].a_type != A_FLOAT) {
            post("\xA5%s: wrong type of argument (float)", gName);
            return;
        }
    for (int i = 0; i < 3; ++i) x->dir[i] = argv[i].a_w.w_float;
    alens_p1_compute_all(x);
    alens_p1_output(x);
}

// a in [0, 1] (not a number: 0), b = sqrt(1 - a^2); the direction stays.
void alens_p1_coef(t_alens_p1* x, double f) {
    const float v = float(f);
    const float a = v > 1 ? 1.f : v > 0 ? v : 0.f;
    x->focus_a = a;
    x->focus_b = std::sqrt(1 - a * a);
    alens_p1_compute_matrix(x);
    alens_p1_output(x);
}

void alens_p1_assist(t_alens_p1* x, void* b, long m, long a, char* s) {
    if (m == ASSIST_INLET && a == 0) snprintf(s, ASSIST_TEXT_SIZE, "focus direction float[3]");
    else if (m == ASSIST_OUTLET && a == 0) snprintf(s, ASSIST_TEXT_SIZE, "focus coef (1 float)");
}

}  // namespace

CLASS_MAIN {
    setup(&alens_p1_class, alens_p1_new, alens_p1_free, long(sizeof(t_alens_p1)), nullptr,
          A_GIMME, A_NOTHING);
    addbang(alens_p1_bang);
    addmess(alens_p1_direction, "direction", A_GIMME, A_NOTHING);
    addmess(alens_p1_coef, "coef", A_FLOAT, A_NOTHING);
    addmess(alens_p1_assist, "assist", A_CANT, A_NOTHING);
    print_orvane();
    post("- Orvane~ extern lib : alens_p1 -");
}
