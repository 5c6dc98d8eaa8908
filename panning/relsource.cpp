// relsource: the position and orientation of a source on a plane, as a
// listener at another point of the plane perceives them.
//
// Plane coordinates: x right, y front; plane angles are radians from +x
// toward +y.  The listener faces +y by default (heading pi/2), so a source
// straight ahead has azimuth 0 and one on the right -90 degrees.  Angles come
// in as radians and leave as degrees; only what changed is sent.
#include <cmath>
#include <cstdio>

#include "orvane/common.h"

namespace {

constexpr double PI = 3.141592653589793;
constexpr double TWO_PI = 6.283185307179586;
constexpr float RAD_TO_DEG = 57.29578f;       // single precision on purpose
constexpr float DEFAULT_APERTURE = 1.396f;    // about 80 degrees
constexpr float DEFAULT_HEADING = 1.5707964f; // pi/2: facing +y

struct Circ_Obj {
    float x, y;
    float azimuth;
    float distance;
    float orientation;
    float aperture;
};

struct t_relsource {
    t_object x_ob;
    void* x_bang;          // outlet 4: the azimuth changed
    void* x_azimuth;       // outlet 0
    void* x_distance;      // outlet 1
    void* x_orientation;   // outlet 2
    void* x_aperture;      // outlet 3
    float x_radius_init;   // the creation radius, which "bang" returns to
    float x_radius;        // the radius in use
    Circ_Obj x_source;     // absolute source
    Circ_Obj x_previous;   // relative values last sent
    Circ_Obj x_current;    // relative values last computed
    Circ_Obj x_origin;     // listener; its orientation is the heading
};

t_class* relsource_class;

void init_Circ_Obj(Circ_Obj* c) {
    c->x = c->y = c->azimuth = c->distance = c->orientation = 0;
    c->aperture = DEFAULT_APERTURE;
}

void copy_Circ_Obj(const Circ_Obj* from, Circ_Obj* to) { *to = *from; }

void init_origin(Circ_Obj* o) {
    init_Circ_Obj(o);
    o->orientation = DEFAULT_HEADING;
}

// An angle brought into (-pi, pi].
float Wrap_Rad(float a) {
    const double d = a;
    float w = float(d - TWO_PI * std::floor(d / TWO_PI));
    if (double(w) > PI) w = float(double(w) - TWO_PI);
    return w;
}

// One turn back or forth, for a difference of two wrapped angles.
float wrap_once(float a) {
    if (double(a) >= PI) a = float(double(a) - TWO_PI);
    if (double(a) < -PI) a = float(double(a) + TWO_PI);
    return a;
}

// Degrees rounded half up by truncation, as the azimuth and aperture outlets
// send them: -89.5 goes out as -89.
long round_degrees(float deg) { return long(saturate_int32(double(deg) + 0.5)); }

void abs_to_rel(t_relsource* x) {
    const Circ_Obj& s = x->x_source;
    const Circ_Obj& o = x->x_origin;
    Circ_Obj& c = x->x_current;
    const float dx = s.x - o.x;
    const float dy = s.y - o.y;
    const bool at_origin = dx == 0 && dy == 0;
    const float distance = std::sqrt(dx * dx + dy * dy);

    float azimuth = at_origin ? 0.f : float(std::atan2(double(dy), double(dx))) - o.orientation;
    azimuth = wrap_once(azimuth);

    // pi minus the bearing of the source: the source's orientation as seen
    // along the line from the listener.
    float a = 0;
    if (!at_origin) a = float(PI / 2 - double(float(std::atan2(-double(dx), double(dy)))));
    const float orientation = wrap_once(s.orientation - a);

    c.y = float(std::sin(double(azimuth)) * double(distance));
    c.x = float(double(distance) * std::cos(double(azimuth)));
    c.azimuth = azimuth * RAD_TO_DEG;
    c.orientation = orientation * RAD_TO_DEG;
    c.aperture = s.aperture * RAD_TO_DEG;
    c.distance = distance * x->x_radius;
}

// A NaN never equals anything, so it always counts as changed.
bool differs(float a, float b) { return !(a == b); }

void relsource_update(t_relsource* x) {
    const Circ_Obj& c = x->x_current;
    const Circ_Obj& p = x->x_previous;
    const bool azimuth = differs(c.azimuth, p.azimuth);
    if (azimuth) outlet_bang(x->x_bang);
    if (differs(c.aperture, p.aperture)) outlet_int(x->x_aperture, round_degrees(c.aperture));
    if (differs(c.orientation, p.orientation)) outlet_float(x->x_orientation, c.orientation);
    if (azimuth || differs(c.distance, p.distance)) {
        outlet_float(x->x_distance, c.distance);
        outlet_int(x->x_azimuth, round_degrees(c.azimuth));
    }
    copy_Circ_Obj(&x->x_current, &x->x_previous);
}

void relsource_output(t_relsource* x) {
    const Circ_Obj& c = x->x_current;
    outlet_bang(x->x_bang);
    outlet_int(x->x_aperture, round_degrees(c.aperture));
    outlet_float(x->x_orientation, c.orientation);
    outlet_float(x->x_distance, c.distance);
    outlet_int(x->x_azimuth, round_degrees(c.azimuth));
    copy_Circ_Obj(&x->x_current, &x->x_previous);
}

// A radius multiplies every distance sent; one that is not a finite positive
// number has no meaning and stands for 1.
bool radius_ok(float r) { return r > 0 && std::isfinite(r); }

void* relsource_new(t_symbol* s, long argc, t_atom* argv) {
    auto* x = static_cast<t_relsource*>(newobject(relsource_class));
    if (!x) return nullptr;
    float radius = 1.0f;
    if (argc >= 1) {
        if (argv[0].a_type == A_FLOAT) radius = argv[0].a_w.w_float;
        else if (argv[0].a_type == A_LONG) radius = float(argv[0].a_w.w_long);
        else error("%s: argument(s) non valide(s)", "relsource");
        if (!radius_ok(radius)) radius = 1.0f;
    }
    x->x_radius_init = x->x_radius = radius;
    x->x_bang = bangout(x);
    x->x_aperture = intout(x);
    x->x_orientation = floatout(x);
    x->x_distance = floatout(x);
    x->x_azimuth = intout(x);
    init_Circ_Obj(&x->x_source);
    init_Circ_Obj(&x->x_current);
    init_origin(&x->x_origin);
    abs_to_rel(x);
    relsource_output(x);
    return x;
}

void relsource_free(t_relsource* x) {}

bool all_floats(long argc, const t_atom* argv) {
    for (long i = 0; i < argc; ++i)
        if (argv[i].a_type != A_FLOAT) return false;
    return true;
}

void relsource_bang(t_relsource* x) {
    x->x_radius = x->x_radius_init;
    init_origin(&x->x_origin);
    abs_to_rel(x);
    relsource_output(x);
}

void relsource_radius(t_relsource* x, t_symbol* s, long argc, t_atom* argv) {
    if (argc != 1) return;
    if (argv[0].a_type != A_FLOAT) {
        post("\xA5%s: wrong type of argument (float)", "relsource");
        return;
    }
    const float r = argv[0].a_w.w_float;
    if (radius_ok(r)) {
        x->x_radius = r;
    } else {
        post("\xA5%s: %f : wrong value for radius --> set to 1.0 ", "relsource", double(r));
        x->x_radius = 1.0f;
    }
    abs_to_rel(x);
    relsource_update(x);
}

void relsource_origin(t_relsource* x, t_symbol* s, long argc, t_atom* argv) {
    if (argc != 3 || !all_floats(argc, argv)) {
        post("\xA5%s: bad arguments of message <origin> (3 floats)", "relsource");
        return;
    }
    x->x_origin.x = argv[0].a_w.w_float;
    x->x_origin.y = argv[1].a_w.w_float;
    x->x_origin.orientation = Wrap_Rad(argv[2].a_w.w_float);
    abs_to_rel(x);
    relsource_update(x);
}

// x y distance azimuth orientation aperture, or distance azimuth orientation
// aperture with x and y from the distance and azimuth.
void relsource_list(t_relsource* x, t_symbol* s, long argc, t_atom* argv) {
    if ((argc != 4 && argc != 6) || !all_floats(argc, argv)) {
        post("\xA5%s: bad arguments of message list (4 or 6 floats)", "relsource");
        return;
    }
    Circ_Obj& src = x->x_source;
    const t_atom* a = argv;
    if (argc == 6) {
        src.x = a[0].a_w.w_float;
        src.y = a[1].a_w.w_float;
        a += 2;
    }
    src.distance = a[0].a_w.w_float;
    src.azimuth = Wrap_Rad(a[1].a_w.w_float);
    src.orientation = Wrap_Rad(a[2].a_w.w_float);
    src.aperture = Wrap_Rad(a[3].a_w.w_float);
    if (argc == 4) {
        src.x = float(double(src.distance) * std::cos(double(src.azimuth)));
        src.y = float(double(src.distance) * std::sin(double(src.azimuth)));
    }
    abs_to_rel(x);
    relsource_update(x);
}

void relsource_assist(t_relsource* x, void* b, long m, long a, char* s) { s[0] = 0; }

}  // namespace

CLASS_MAIN {
    setup(&relsource_class, relsource_new, relsource_free, long(sizeof(t_relsource)), nullptr,
          A_GIMME, A_NOTHING);
    addbang(relsource_bang);
    addmess(relsource_radius, "radius", A_GIMME, A_NOTHING);
    addmess(relsource_origin, "origin", A_GIMME, A_NOTHING);
    addmess(relsource_list, "list", A_GIMME, A_NOTHING);
    addmess(relsource_assist, "assist", A_CANT, A_NOTHING);
    post("- Orvane extern lib : %s -", "relsource");
}
