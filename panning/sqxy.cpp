// A source position (azimuth, normalised distance, elevation) to the point
// (x, y) of the square that the rect objects take, the azimuth first warped
// from the patch's four-corner loudspeaker layout onto the square one.  At
// most one output every 30 ms; the latest input wins.
//
// It sits on the shared message line of the positioning objects: the set-up
// and room messages meant for the others are taken and ignored.
#include <cstdio>
#include <initializer_list>

#include "orvane/common.h"

namespace {

constexpr const char* who = "sqxy";   // the atom readers' complaints name us

struct t_sqxy {
    t_object q_ob;
    float q_d;              // normalised distance
    float q_y;              // last outputs
    float q_x;
    int32_t q_az;           // degrees
    int32_t q_el;           // degrees
    int32_t q_corners[4];   // front-left, front-right, rear-right, rear-left, degrees
    void* q_out[2];         // X, Y
    void* q_proxy[2];       // inlets 1 (distance) and 2 (corners)
    long q_inlet;           // written by the proxies
    speedlim_state q_limiter;
};

t_class* sqxy_class;

void sqxy_emit(void* p);
void sqxy_tick(t_sqxy* x) { speedlim_tick(&x->q_limiter, x, sqxy_emit); }

void* sqxy_new(t_symbol* s, long argc, t_atom* argv) {
    auto* x = static_cast<t_sqxy*>(newobject(sqxy_class));
    if (!x) return nullptr;
    x->q_proxy[1] = proxy_new(x, 2, &x->q_inlet);
    x->q_proxy[0] = proxy_new(x, 1, &x->q_inlet);
    speedlim_new(&x->q_limiter, x, sqxy_tick, 30.0);
    x->q_out[1] = floatout(x);
    x->q_out[0] = floatout(x);
    x->q_az = 0;
    x->q_d = 1.0f;
    x->q_el = 0;
    x->q_corners[0] = 45;
    x->q_corners[1] = -45;
    x->q_corners[2] = -135;
    x->q_corners[3] = 135;
    return x;
}

void sqxy_free(t_sqxy* x) { speedlim_free(&x->q_limiter); }

// The law with the values stored now; Y leaves before X.
void sqxy_emit(void* p) {
    auto* x = static_cast<t_sqxy*>(p);
    sqxy(x->q_az, x->q_el, x->q_d, x->q_corners, &x->q_x, &x->q_y);
    outlet_float(x->q_out[1], x->q_y);
    outlet_float(x->q_out[0], x->q_x);
}

void sqxy_update(t_sqxy* x) { start_clock(&x->q_limiter, x, sqxy_emit); }

void sqxy_int(t_sqxy* x, long n) {
    switch (x->q_inlet) {
    case 0: x->q_az = saturate_int32(double(n)); break;
    case 1: x->q_d = float(n); break;
    default: return;
    }
    sqxy_update(x);
}

// A float azimuth is rounded half up, then truncated toward zero: -89.6 gives
// -89.
void sqxy_float(t_sqxy* x, double f) {
    switch (x->q_inlet) {
    case 0: x->q_az = saturate_int32(f + 0.5); break;
    case 1: x->q_d = float(f); break;
    default: return;
    }
    sqxy_update(x);
}

void sqxy_list(t_sqxy* x, t_symbol* s, long argc, t_atom* argv) {
    if (x->q_inlet == 1) return;
    if (x->q_inlet == 2) {
        // The layout needs all four corners; a shorter list would leave some
        // of them undefined.
        if (argc < 4) {
            post("sqxy: corners message --> wrong number (4)");
            return;
        }
        for (int k = 0; k < 4; ++k) x->q_corners[k] = get_int(k, argc, argv, who);
        return;
    }
    if (argc == 2 || argc == 3) {
        x->q_az = get_int(0, argc, argv, who);
        x->q_d = get_float(1, argc, argv, who);
        if (argc == 3) x->q_el = get_int(2, argc, argv, who);
    }
    sqxy_update(x);
}

void sqxy_bang(t_sqxy* x) {
    x->q_az = 0;
    x->q_d = 1.0f;
    x->q_el = 0;
    sqxy_update(x);
}

void sqxy_no_use(t_sqxy* x, t_symbol* s, long argc, t_atom* argv) {}

void sqxy_assist(t_sqxy* x, void* b, long m, long a, char* s) {
    static const char* const inlets[] = {"[az] [az dist] [az dist elevation] (degrees)", "distance", "corners"};
    static const char* const outlets[] = {"X", "Y"};
    if (m == ASSIST_INLET && a >= 0 && a < 3) snprintf(s, ASSIST_TEXT_SIZE, "%s", inlets[a]);
    else if (m == ASSIST_OUTLET && a >= 0 && a < 2) snprintf(s, ASSIST_TEXT_SIZE, "%s", outlets[a]);
}

}  // namespace

CLASS_MAIN {
    setup(&sqxy_class, sqxy_new, sqxy_free, long(sizeof(t_sqxy)), nullptr, A_GIMME, 0);
    addbang(sqxy_bang);
    addfloat(sqxy_float);
    addint(sqxy_int);
    addmess(sqxy_list, "list", A_GIMME, 0);
    addmess(sqxy_assist, "assist", A_CANT, 0);
    for (const char* word :
         {"hpvirt", "3Dcorners", "trlist", "air", "room", "direct", "channel", "early", "cluster", "reverb", "delay"})
        addmess(sqxy_no_use, word, A_GIMME, 0);
    print_orvane();
    post("- Orvane~ extern lib : sqxy -");
}
