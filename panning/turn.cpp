// Rotations of a direction about one listener axis (x front, y left, z up):
// turn_side about the side axis, turn_front about the front axis, turn_up
// about the vertical.  Each is one stage of the head-tracking rotation, on
// its own.
//
// Inlet 0 takes the angle and sends; inlets 1 and 2 store the direction to
// turn.  Everything travels in degrees and is kept in radians.
#include <cmath>
#include <cstdio>

#include "orvane/common.h"

namespace {

enum class axis { side, front, up };

struct turn_member {
    const char* name;
    axis about;
    bool elevation_first;   // the order of the two sends
    const char* angle_text; // help text of inlet 0
    const char* banner;
};

constexpr turn_member members[] = {
    {"turn_side", axis::side, false, "pitch (degrees)", "- Orvane~ extern lib : turn_side -"},
    {"turn_front", axis::front, true, "yaw (degrees)", "- Orvane~ extern lib : turn_front -"},
    {"turn_up", axis::up, false, "roll (degrees)", "- Orvane~ extern lib : turn_up -"},
};

constexpr const turn_member& M = find_member(members, ORVANE_MEMBER);

constexpr double DEG_TO_RAD = 0.017453292519943295;

struct t_turn {
    t_object x_ob;
    float x_angle;      // radians
    float x_az_init;    // the direction to turn, radians
    float x_el_init;
    float x_az;         // the turned direction, radians
    float x_el;
    void* x_proxy[2];   // inlets 1 and 2
    long x_in;          // the inlet a message came through
    void* x_out_az;     // outlet 0
    void* x_out_el;     // outlet 1
};

t_class* turn_class;

void* turn_new(t_symbol* s, long argc, t_atom* argv) {
    auto* x = static_cast<t_turn*>(newobject(turn_class));
    if (!x) return nullptr;
    x->x_proxy[1] = proxy_new(x, 2, &x->x_in);
    x->x_proxy[0] = proxy_new(x, 1, &x->x_in);
    x->x_out_el = floatout(x);
    x->x_out_az = floatout(x);
    x->x_angle = x->x_az_init = x->x_el_init = 0;
    x->x_az = x->x_el = 0;
    return x;
}

void turn_compute(t_turn* x) {
    const double a = x->x_angle, A = x->x_az_init, E = x->x_el_init;
    switch (M.about) {
    case axis::side:
        x->x_az = float(std::atan2(std::sin(A) * std::cos(E),
                                   std::cos(a) * std::cos(A) * std::cos(E) + std::sin(a) * std::sin(E)));
        x->x_el = float(asin_unit(std::cos(a) * std::sin(E) - std::sin(a) * std::cos(A) * std::cos(E)));
        break;
    case axis::front:
        x->x_az = float(std::atan2(std::sin(a) * std::sin(E) + std::cos(a) * std::sin(A) * std::cos(E),
                                   std::cos(A) * std::cos(E)));
        x->x_el = float(asin_unit(std::cos(a) * std::sin(E) - std::sin(a) * std::sin(A) * std::cos(E)));
        break;
    case axis::up: {
        const double F = x->x_angle + x->x_az_init;   // summed in single precision
        x->x_az = float(std::atan2(std::sin(F) * std::cos(E), std::cos(F) * std::cos(E)));
        x->x_el = float(std::asin(std::sin(E)));
        break;
    }
    }
}

void turn_output(t_turn* x) {
    if (M.elevation_first) outlet_float(x->x_out_el, position_degrees(x->x_el));
    outlet_float(x->x_out_az, position_degrees(x->x_az));
    if (!M.elevation_first) outlet_float(x->x_out_el, position_degrees(x->x_el));
}

void turn_bang(t_turn* x) {
    turn_compute(x);
    turn_output(x);
}

void turn_float(t_turn* x, double f) {
    const float r = float(f * DEG_TO_RAD);
    switch (x->x_in) {
    case 0:
        x->x_angle = r;
        turn_bang(x);
        break;
    case 1: x->x_az_init = r; break;
    case 2: x->x_el_init = r; break;
    }
}

void turn_int(t_turn* x, long n) { turn_float(x, double(n)); }

void turn_assist(t_turn* x, void* b, long m, long a, char* s) {
    if (m == ASSIST_INLET) {
        if (a == 0) snprintf(s, ASSIST_TEXT_SIZE, "%s", M.angle_text);
        else if (a == 1) snprintf(s, ASSIST_TEXT_SIZE, "initial azimuth (degrees)");
        else if (a == 2) snprintf(s, ASSIST_TEXT_SIZE, "initial elevation (degrees)");
    } else if (m == ASSIST_OUTLET) {
        if (a == 0) snprintf(s, ASSIST_TEXT_SIZE, "new azimuth (degrees)");
        else if (a == 1) snprintf(s, ASSIST_TEXT_SIZE, "new elevation (degrees)");
    }
}

}  // namespace

CLASS_MAIN {
    setup(&turn_class, turn_new, nullptr, long(sizeof(t_turn)), nullptr, A_GIMME, A_NOTHING);
    addbang(turn_bang);
    addfloat(turn_float);
    addint(turn_int);
    addmess(turn_assist, "assist", A_CANT, A_NOTHING);
    print_orvane();
    post("%s", M.banner);
}
