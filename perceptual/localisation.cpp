// The source-distance controller on the message line of one sound source.
// A position (azimuth and elevation in whole degrees, distance in metres)
// gives:
//   - the air distance, metres beyond the loudspeaker radius, and with Doppler
//     on a delay of 3 ms per metre of it;
//   - the direct level Es after the distance law: a drop in dB per doubling
//     of the distance (log2 law) or per 10 m (linear law), as a bare float for
//     the solver and as `crit Es` for the display;
//   - the position passed on as one `Az` message, at most one every 30 ms.
// The settings meant for the objects further down the line pass unchanged.
#include <cmath>
#include <cstdio>

#include "orvane/common.h"

namespace {

constexpr const char* who = "localisation";   // the atom readers' complaints name us

constexpr float MAX_DISTANCE = 100;
constexpr float MAX_RADIUS = 100;
constexpr double MIN_RADIUS = 0.2;
constexpr float LEVEL_FLOOR = -999;   // dB
constexpr double DOPPLER_MS_PER_METRE = 3;

enum { OUT_FORWARD, OUT_ES, OUT_GUI, OUT_DSP, OUTLETS };
constexpr int INLETS = 3;

// The settings this object does not use: they go on along the line.
constexpr const char* forwarded[] = {"fl", "fh", "axis", "omni", "A3Y", "A3P", "Yaw", "Pitch", "Roll", "air"};

struct t_localisation {
    t_object l_ob;
    int32_t azimuth;         // degrees
    int32_t elevation;       // degrees
    float distance;          // m, bounded to [radius, 100] by the distance step
    float raw_distance;      // m, as it came, sign included
    float radius;            // m, within [0.2, 100]
    float drop;              // dB per doubling (log2) or per 10 m (linear)
    float previous;          // m, the bounded distance of the last step
    int32_t law;             // 1 log2, 0 linear
    int32_t doppler;         // 0 or 1
    float total_log2;        // running direct level of each law, dB
    float total_linear;
    int32_t period;          // ms
    float Es;                // last direct level sent, dB
    float air;               // m
    float delay;             // ms
    speedlim_state limiter;  // paces the Az output
    void* proxy[INLETS - 1];
    long current_inlet;      // written by the proxies
    void* out[OUTLETS];
};

t_class* localisation_class;

t_symbol* s_Az;
t_symbol* s_air;
t_symbol* s_delay;
t_symbol* s_crit;
t_symbol* s_Es;
t_symbol* s_source;
t_symbol* s_drop;

void localisation_tick(t_localisation* x);

// ---------------------------------------------------------------------------
// Creation and free

void* localisation_new(t_symbol* s, long argc, t_atom* argv) {
    auto* x = static_cast<t_localisation*>(newobject(localisation_class));
    if (!x) return nullptr;
    x->proxy[1] = proxy_new(x, 2, &x->current_inlet);
    x->proxy[0] = proxy_new(x, 1, &x->current_inlet);
    x->out[OUT_DSP] = listout(x);
    x->out[OUT_GUI] = listout(x);
    x->out[OUT_ES] = floatout(x);
    x->out[OUT_FORWARD] = outlet_new(x, nullptr);
    x->period = 30;
    speedlim_new(&x->limiter, x, localisation_tick, double(x->period));
    x->azimuth = 0;
    x->elevation = 0;
    x->distance = 1;
    x->raw_distance = 1;   // what Az carries until a distance comes
    x->radius = 1;
    x->drop = 0;
    x->previous = 1;
    x->law = 1;
    x->doppler = 0;
    x->total_log2 = 0;
    x->total_linear = 0;
    x->Es = 0;
    x->air = 0;
    x->delay = 0;
    return x;
}

void localisation_free(t_localisation* x) { speedlim_free(&x->limiter); }

// ---------------------------------------------------------------------------
// Outputs

void send_one(void* out, t_symbol* s, float v) {
    t_atom a;
    atom_setfloat(&a, v);
    outlet_anything(out, s, 1, &a);
}

// The position as it came: the distance unbounded, its sign kept.
void az_out(void* p) {
    auto* x = static_cast<t_localisation*>(p);
    t_atom a[3];
    atom_setlong(&a[0], x->azimuth);
    atom_setfloat(&a[1], x->raw_distance);
    atom_setlong(&a[2], x->elevation);
    outlet_anything(x->out[OUT_DSP], s_Az, 3, a);
}

void localisation_start(t_localisation* x) { start_clock(&x->limiter, x, az_out); }
void localisation_tick(t_localisation* x) { speedlim_tick(&x->limiter, x, az_out); }

// The distance law.  Each law keeps its running total unbounded, so that a
// move inside the radius and back returns to the level it left, while the
// level sent is held to [-999, 0] dB.
void do_dist(t_localisation* x) {
    float d = val_abs(x->distance);
    if (d > MAX_DISTANCE) d = MAX_DISTANCE;
    else if (d < x->radius) d = x->radius;
    x->distance = d;

    x->air = d - x->radius;
    send_one(x->out[OUT_DSP], s_air, x->air);
    if (x->doppler == 1) {
        x->delay = float(DOPPLER_MS_PER_METRE * double(x->air));
        send_one(x->out[OUT_DSP], s_delay, x->delay);
    }

    if (x->law == 1) {
        const float ratio = d / x->previous;
        x->Es = float(double(x->total_log2) + double(x->drop) * std::log10(double(ratio)) / -0.3);
        x->total_log2 = x->Es;
    } else {
        const float moved = d - x->previous;
        x->Es = float(double(x->total_linear) + double(x->drop) * -0.1 * double(moved));
        x->total_linear = x->Es;
    }
    x->previous = d;
    if (x->Es > 0) x->Es = 0;
    else if (x->Es < LEVEL_FLOOR) x->Es = LEVEL_FLOOR;

    outlet_float(x->out[OUT_ES], x->Es);
    t_atom a[2];
    atom_setsym(&a[0], s_Es);
    atom_setfloat(&a[1], x->Es);
    outlet_anything(x->out[OUT_GUI], s_crit, 2, a);
}

// ---------------------------------------------------------------------------
// Named messages, all on inlet 0

bool at_inlet_0(t_localisation* x, const char* word) {
    if (x->current_inlet == 0) return true;
    post("localisation %s : bad inlet", word);
    return false;
}

// A message that needs a number and has none gets the atom readers'
// complaint and changes nothing.
bool has_value(long argc, const t_atom* argv) {
    if (argc >= 1) return true;
    (void)get_float(0, argc, argv, who);
    return false;
}

void localisation_az(t_localisation* x, t_symbol* s, long argc, t_atom* argv) {
    if (!at_inlet_0(x, "az")) return;
    if (argc < 1 || argc > 3) {
        post("localisation az : bad args number");
        return;
    }
    x->azimuth = get_int(0, argc, argv, who);
    if (argc >= 2) x->distance = x->raw_distance = get_float(1, argc, argv, who);
    if (argc == 3) x->elevation = get_int(2, argc, argv, who);
    if (argc >= 2) do_dist(x);
    localisation_start(x);
}

void localisation_dist(t_localisation* x, t_symbol* s, long argc, t_atom* argv) {
    if (!at_inlet_0(x, "dist")) return;
    if (!has_value(argc, argv)) return;
    x->distance = x->raw_distance = get_float(0, argc, argv, who);
    do_dist(x);
    localisation_start(x);
}

void localisation_el(t_localisation* x, t_symbol* s, long argc, t_atom* argv) {
    if (!at_inlet_0(x, "el")) return;
    if (!has_value(argc, argv)) return;
    x->elevation = get_int(0, argc, argv, who);
    localisation_start(x);
}

void localisation_radius(t_localisation* x, t_symbol* s, long argc, t_atom* argv) {
    if (!at_inlet_0(x, "radius")) return;
    if (!has_value(argc, argv)) return;
    float r = get_float(0, argc, argv, who);
    if (r > MAX_RADIUS) r = MAX_RADIUS;
    else if (double(r) < MIN_RADIUS) r = float(MIN_RADIUS);
    x->radius = r;
}

void localisation_dopp(t_localisation* x, t_symbol* s, long argc, t_atom* argv) {
    if (!at_inlet_0(x, "dopp")) return;
    if (!has_value(argc, argv)) return;
    x->doppler = get_int(0, argc, argv, who) != 0 ? 1 : 0;
}

void send_law(t_localisation* x, const char* name) {
    t_atom a[2];
    atom_setsym(&a[0], s_drop);
    atom_setsym(&a[1], gensym(name));
    outlet_anything(x->out[OUT_GUI], s_source, 2, a);
}

void localisation_drop(t_localisation* x, t_symbol* s, long argc, t_atom* argv) {
    if (x->current_inlet != 0) return;
    switch (parse_localisation_drop_inlet(argc, argv)) {
    case 0:
        x->law = 1;
        send_law(x, "log2");
        return;
    case 1:
        x->law = 0;
        send_law(x, "linear");
        return;
    case 2: x->drop = get_float(0, argc, argv, who); return;
    default: post("localisation : bad message for drop (log2 linear float)"); return;
    }
}

void localisation_forward(t_localisation* x, t_symbol* s, long argc, t_atom* argv) {
    if (!at_inlet_0(x, s->s_name)) return;
    outlet_anything(x->out[OUT_FORWARD], s, argc, argv);
}

void localisation_bang(t_localisation* x) {}

// ---------------------------------------------------------------------------
// Numbers: the level totals on inlet 1, the period on inlet 2

void set_number(t_localisation* x, double v, const char* complaint) {
    switch (x->current_inlet) {
    case 1: x->total_log2 = x->total_linear = float(v); return;
    case 2:
        x->period = saturate_int32(v);
        x->limiter.interval = double(x->period);
        return;
    default: post("%s", complaint); return;
    }
}

void localisation_float(t_localisation* x, double f) { set_number(x, f, "float method : bad inlet (2 or 3)"); }

void localisation_int(t_localisation* x, long n) { set_number(x, double(n), "int method : bad inlet (2 or 3)"); }

void localisation_assist(t_localisation* x, void* b, long m, long a, char* s) {
    static constexpr const char* inlets[INLETS] = {"[az (degrees)][az dist el (degrees)]", "receive from Es",
                                                   "receive from speedlim Az"};
    static constexpr const char* outlets[OUTLETS] = {"forward", "send to Es", "send to GUI", "send to dsp"};
    const char* text = nullptr;
    if (m == ASSIST_INLET && a >= 0 && a < INLETS) text = inlets[a];
    else if (m == ASSIST_OUTLET && a >= 0 && a < OUTLETS) text = outlets[a];
    if (text) snprintf(s, ASSIST_TEXT_SIZE, "%s", text);
    else s[0] = 0;
}

}  // namespace

CLASS_MAIN {
    setup(&localisation_class, localisation_new, localisation_free, long(sizeof(t_localisation)),
          nullptr, A_GIMME, 0);
    s_Az = gensym("Az");
    s_air = gensym("air");
    s_delay = gensym("delay");
    s_crit = gensym("crit");
    s_Es = gensym("Es");
    s_source = gensym("source");
    s_drop = gensym("drop");
    addmess(localisation_az, "Az", A_GIMME, 0);
    addmess(localisation_dist, "Dist", A_GIMME, 0);
    addmess(localisation_el, "El", A_GIMME, 0);
    addmess(localisation_radius, "radius", A_GIMME, 0);
    addmess(localisation_dopp, "Dopp", A_GIMME, 0);
    addmess(localisation_drop, "drop", A_GIMME, 0);
    addbang(localisation_bang);
    for (const char* word : forwarded) addmess(localisation_forward, word, A_GIMME, 0);
    addfloat(localisation_float);
    addint(localisation_int);
    addmess(localisation_assist, "assist", A_CANT, 0);
    print_orvane();
    post("- Orvane~ extern lib : localisation -");
}
