// Source-position controllers: a source direction and distance to three
// position lists, the centre and a left and a right image a half-width to
// either side, at most one emission every 30 ms, the three lists leaving 0, 10
// and 20 ms apart.  With head tracking on, the tracker's yaw, pitch and roll
// turn the direction and drive the output.
//
// positioner_ext   named messages "Az" "Dist" "El" "front" "radius" "width",
//                  the head tracker on inlet 1, the distance normalised by
//                  the loudspeaker radius, and a fourth outlet that relays
//                  the loudspeaker set-up (on "bang", the cube tables).
// positioner2      the same with a smaller set-up relay: four corners and
//                  "ZXY"; its "bang" only resets.
// spreader         azimuth, distance, elevation and width as numbers on four
//                  inlets, the head tracker on a fifth; no front, no radius,
//                  no set-up outlet; its "bang" sends at once.
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <cstdlib>
#include <memory>
#include <new>

#include "orvane/common.h"

namespace {

enum class kind { ext, v2, spreader };

struct positioner_member {
    const char* name;
    kind k;
    const char* who;        // the name in the atom readers' complaints
    const char* prefix;     // the name in this object's own complaints
    const char* inlet_text[5];
    const char* outlet_text[4];
    bool blank_other;       // help asked for a missing inlet or outlet: "" (else untouched)
    const char* banner;
};

constexpr positioner_member members[] = {
    {"positioner_ext", kind::ext, "positioner_ext", "control",
     {"control", "r Orvane@2b-HT"},
     {"Az Dist El", "AZI DISTI ELI", "AZr DISTr ELr", "corners"}, false,
     "- Orvane~ extern lib :  positioner_ext -"},
    {"positioner2", kind::v2, "positioner2_ext", "positioner2",
     {"Az Dist El radius width front corners", "receive from headtrack"},
     {"AZ DIST EL", "AZI DISTI ELI", "AZr DISTr ELr", "corner azimuths"}, true,
     "- Orvane~ extern lib : positioner2 -"},
    {"spreader", kind::spreader, "spreader_ext", "spreader_ext",
     {"azimuth", "distance", "elevation", "width", "receive from headtracker"},
     {"[az dist elevation] C", "[az dist elevation] L", "[az dist elevation] R"}, false,
     "- Orvane~ extern lib : spreader -"},
};

constexpr const positioner_member& M = find_member(members, ORVANE_MEMBER);
constexpr bool SPREADER = M.k == kind::spreader;
constexpr int INLETS = SPREADER ? 5 : 2;
constexpr int OUTLETS = SPREADER ? 3 : 4;
constexpr long TRACKER_INLET = INLETS - 1;

constexpr double DEG_TO_RAD = 0.017453292519943295;
constexpr float THIRTY_DEGREES = 0.5235988f;

struct t_control {
    t_object c_ob;
    void* c_proxy[INLETS - 1];
    long c_inlet;             // written by the proxies
    int32_t c_tracking;       // head tracking on
    float c_yaw, c_pitch, c_roll;   // last head-tracker angles, radians
    float c_az, c_el;         // source direction as last given, radians
    float c_dist;             // source distance as last given (not the spreader's)
    float c_front;            // azimuth offset, radians
    float c_half_width;       // radians
    int32_t c_radius;         // divisor of the distance, never 0
    int32_t c_corners[4];     // the corner set "bang" relays, degrees
    void* c_setup_out;        // outlet 3
    speedlim_state c_limiter;
    // The centre image is the direction and (normalised) distance sent on
    // outlet 0; the spreader's distance lives there too.
    staggered_output c_output;
};

t_class* control_class;

direction_cell& centre(t_control* x) { return x->c_output.image[STAGGER_CENTRE]; }

// Whole degrees, as the position messages give them, to radians.
float radians_of(int32_t degrees) { return float(double(degrees) * DEG_TO_RAD); }

// ---------------------------------------------------------------------------
// Output

void control_emit(void* p) {
    auto* x = static_cast<t_control*>(p);
    staggered_emit(&x->c_output, x->c_half_width);
}

void control_tick(t_control* x) { speedlim_tick(&x->c_limiter, x, control_emit); }

void control_start(t_control* x) { start_clock(&x->c_limiter, x, control_emit); }

// The centre without tracking: the direction turned by the front offset (not
// wrapped), the distance over the radius held to [-1, 1].
void control_centre(t_control* x) {
    direction_cell& c = centre(x);
    c.az = x->c_az + x->c_front;
    float d = (1.0f / float(x->c_radius)) * x->c_dist;
    if (d > 1) d = 1;
    else if (!(d >= -1)) d = -1;
    c.dist = d;
    c.el = x->c_el;
}

// The centre direction turned by the head; the distance keeps the value of
// the last untracked centre.
void control_tracked_centre(t_control* x) {
    direction_cell& c = centre(x);
    const float az = SPREADER ? x->c_az : x->c_az + x->c_front;
    headtrack(az, x->c_el, x->c_roll, x->c_yaw, x->c_pitch, &c.az, &c.el);
}

// ---------------------------------------------------------------------------
// Creation and free

void control_reset(t_control* x) {
    x->c_az = 0;
    x->c_dist = 1.0f;
    x->c_el = 0;
    x->c_front = 0;
    x->c_radius = 1;
    x->c_half_width = THIRTY_DEGREES;
    x->c_corners[0] = 45;
    x->c_corners[1] = 315;
    x->c_corners[2] = 225;
    x->c_corners[3] = 135;
}

void* control_new(t_symbol* s, long argc, t_atom* argv) {
    auto* x = static_cast<t_control*>(newobject(control_class));
    if (!x) return nullptr;
    for (long k = INLETS - 1; k >= 1; --k) x->c_proxy[k - 1] = proxy_new(x, k, &x->c_inlet);
    x->c_setup_out = SPREADER ? nullptr : outlet_new(x, nullptr);
    void* right = listout(x);
    void* left = listout(x);
    void* middle = listout(x);
    staggered_new(&x->c_output, middle, left, right, 1.0f);
    speedlim_new(&x->c_limiter, x, control_tick, 30.0);
    x->c_tracking = 0;
    x->c_yaw = x->c_pitch = x->c_roll = 0;
    control_reset(x);
    if constexpr (SPREADER) {
        x->c_half_width = 0;   // the images coincide until a width arrives
        for (direction_cell& c : x->c_output.image) c = {0, 0, 0};
        centre(x).dist = 1.0f;
    } else {
        // The source distance starts at 1, but the centre sent before any
        // position (on "El", "width" or a tracked head) stands at the
        // listener: the normalised distance starts at 0.
        centre(x) = {0, 0, 0};
    }
    return x;
}

void control_free(t_control* x) {
    speedlim_free(&x->c_limiter);
    staggered_free(&x->c_output);
}

// ---------------------------------------------------------------------------
// Messages shared by the three

bool at_inlet(t_control* x, long k) { return x->c_inlet == k; }

// True when atom i, if the list has it, is no float that is not finite.  An
// angle that is not finite has no direction; a distance of any value is
// held to [-1, 1] by the centre computation.
bool finite_at(long i, long argc, const t_atom* argv) {
    return i >= argc || argv[i].a_type != A_FLOAT || std::isfinite(argv[i].a_w.w_float);
}

void complain_not_finite(const char* message) {
    post("%s: %s message --> not a finite number", M.prefix, message);
}

// The head-tracker list: [yaw pitch] or [yaw pitch roll], whole degrees.  The
// angles are stored whether or not tracking is on; with tracking on they turn
// the centre and start the output.
void control_headtrack(t_control* x, t_symbol* s, long argc, t_atom* argv) {
    if (!at_inlet(x, TRACKER_INLET)) return;
    if (argc != 2 && argc != 3) {
        post("%s: coef message --> wrong number (2 or 3)", M.prefix);
        return;
    }
    x->c_yaw = radians_of(get_int(0, argc, argv, M.who));
    x->c_pitch = radians_of(get_int(1, argc, argv, M.who));
    if (argc == 3) x->c_roll = radians_of(get_int(2, argc, argv, M.who));
    if (x->c_tracking != 1) return;
    control_tracked_centre(x);
    control_start(x);
}

// ---------------------------------------------------------------------------
// positioner_ext and positioner2

[[maybe_unused]] void control_state(t_control* x, long n) {
    if (!at_inlet(x, 1)) return;
    x->c_tracking = n == 1 ? 1 : 0;
}

[[maybe_unused]] void control_az(t_control* x, t_symbol* s, long argc, t_atom* argv) {
    if (!at_inlet(x, 0)) return;
    if (argc < 1 || argc > 3) {
        post("%s: coef message --> wrong number (1 2 3)", M.prefix);
        return;
    }
    if (!finite_at(0, argc, argv) || !finite_at(2, argc, argv)) {
        complain_not_finite("coef");
        return;
    }
    x->c_az = radians_of(get_int(0, argc, argv, M.who));
    if (argc >= 2) x->c_dist = get_float(1, argc, argv, M.who);
    if (argc == 3) x->c_el = radians_of(get_int(2, argc, argv, M.who));
    if (x->c_tracking) return;
    control_centre(x);
    control_start(x);
}

[[maybe_unused]] void control_dist(t_control* x, t_symbol* s, long argc, t_atom* argv) {
    if (!at_inlet(x, 0)) return;
    if (argc != 1) {
        post("%s: dist message --> wrong number (1)", M.prefix);
        return;
    }
    x->c_dist = get_float(0, argc, argv, M.who);
    if (x->c_tracking) return;
    control_centre(x);
    control_start(x);
}

[[maybe_unused]] void control_el(t_control* x, t_symbol* s, long argc, t_atom* argv) {
    if (!at_inlet(x, 0)) return;
    if (argc != 1) {
        post("%s: El message --> wrong number (1)", M.prefix);
        return;
    }
    if (!finite_at(0, argc, argv)) {
        complain_not_finite("El");
        return;
    }
    x->c_el = radians_of(get_int(0, argc, argv, M.who));
    if (x->c_tracking) return;
    centre(x).el = x->c_el;
    control_start(x);
}

// While tracking, the centre holds the untracked direction until the next
// head-tracker list turns it again.
[[maybe_unused]] void control_front(t_control* x, t_symbol* s, long argc, t_atom* argv) {
    if (!at_inlet(x, 0)) return;
    if (argc != 1) {
        post("%s: front message --> wrong number (1)", M.prefix);
        return;
    }
    x->c_front = radians_of(get_int(0, argc, argv, M.who));
    control_centre(x);
    if (!x->c_tracking) control_start(x);
}

// The distance is divided by the radius, an integer: one that truncates to 0
// (strictly between -1 and 1, or not a number) is refused.  A negative radius
// is taken: the centre then lies on the far side, (1 / -2) d for -2.
[[maybe_unused]] void control_radius(t_control* x, t_symbol* s, long argc, t_atom* argv) {
    if (!at_inlet(x, 0)) return;
    if (argc != 1) {
        post("%s: radius message --> wrong number (1)", M.prefix);
        return;
    }
    const int32_t r = get_int(0, argc, argv, M.who);
    if (r == 0) {
        post("%s: radius message --> wrong value (integer, not 0)", M.prefix);
        return;
    }
    x->c_radius = r;
}

[[maybe_unused]] void control_width(t_control* x, t_symbol* s, long argc, t_atom* argv) {
    if (!at_inlet(x, 0)) return;
    if (argc != 1) {
        post("%s: width message --> wrong number (1)", M.prefix);
        return;
    }
    x->c_half_width = radians_of(get_int(0, argc, argv, M.who));
    control_start(x);
}

// Sends `selector` on the set-up outlet with the numbers of the list, read as
// longs or as floats.
void relay_numbers(t_control* x, const char* selector, long argc, t_atom* argv, bool as_float) {
    if (argc <= 0) {
        outlet_anything(x->c_setup_out, gensym(selector), 0, nullptr);
        return;
    }
    std::unique_ptr<t_atom[]> list(new (std::nothrow) t_atom[size_t(argc)]);
    if (!list) return;
    for (long i = 0; i < argc; ++i) {
        if (as_float) atom_setfloat(&list[size_t(i)], get_float(i, argc, argv, M.who));
        else atom_setlong(&list[size_t(i)], get_int(i, argc, argv, M.who));
    }
    outlet_anything(x->c_setup_out, gensym(selector), argc, list.get());
}

void relay_table(t_control* x, const char* selector, const int32_t* v, long n, bool as_float) {
    t_atom list[72];
    for (long i = 0; i < n; ++i) {
        if (as_float) atom_setfloat(&list[i], double(v[i]));
        else atom_setlong(&list[i], v[i]);
    }
    outlet_anything(x->c_setup_out, gensym(selector), n, list);
}

// positioner_ext: the corners list passes unchanged, whatever it holds.
[[maybe_unused]] void control_corners(t_control* x, t_symbol* s, long argc, t_atom* argv) {
    if (!at_inlet(x, 0)) return;
    if constexpr (M.k == kind::ext) {
        outlet_anything(x->c_setup_out, gensym("list"), argc, argv);
    } else {
        if (argc != 4) {
            post("positioner2: corners message --> wrong number (4)");
            return;
        }
        relay_numbers(x, "list", argc, argv, false);
    }
}

[[maybe_unused]] void control_elevation(t_control* x, t_symbol* s, long argc, t_atom* argv) {
    if (!at_inlet(x, 0)) return;
    if (argc != 1) {
        post("%s: elevation message --> wrong number (1)", M.prefix);
        return;
    }
    t_atom a;
    atom_setlong(&a, saturate_int32(double(get_float(0, argc, argv, M.who))));
    outlet_anything(x->c_setup_out, gensym("elevation"), 1, &a);
}

[[maybe_unused]] void control_3Dcorners(t_control* x, t_symbol* s, long argc, t_atom* argv) {
    if (at_inlet(x, 0)) relay_numbers(x, "3Dcorners", argc, argv, true);
}

[[maybe_unused]] void control_trlist(t_control* x, t_symbol* s, long argc, t_atom* argv) {
    if (at_inlet(x, 0)) relay_numbers(x, "trlist", argc, argv, false);
}

[[maybe_unused]] void control_hpvirt(t_control* x, t_symbol* s, long argc, t_atom* argv) {
    relay_numbers(x, "hpvirt", argc, argv, false);
}

[[maybe_unused]] void control_ZXY(t_control* x, t_symbol* s, long argc, t_atom* argv) {
    if (at_inlet(x, 0)) relay_numbers(x, "ZXY", argc, argv, true);
}

[[maybe_unused]] void control_no_use(t_control* x, t_symbol* s, long argc, t_atom* argv) {}

// The cube set-up tables, as positioner_ext's "bang" relays them.  A table
// that cannot be had (no memory) is skipped.
void init_hpvirt(t_control* x) {
    if (!at_inlet(x, 0)) return;
    int32_t** rows = load_hpvirt();
    if (!rows) return;
    for (int r = 0; r < 6; ++r) {
        relay_table(x, "hpvirt", rows[r], 5, false);
        free(rows[r]);
    }
    free(rows);
}

void init_3Dcorners(t_control* x) {
    if (!at_inlet(x, 0)) return;
    int32_t* points = load_3Dcorners();
    if (!points) return;
    relay_table(x, "3Dcorners", points, 42, true);
    free(points);
}

void init_trlist(t_control* x) {
    if (!at_inlet(x, 0)) return;
    int32_t* triangles = load_trlist();
    if (!triangles) return;
    relay_table(x, "trlist", triangles, 72, false);
    free(triangles);
}

[[maybe_unused]] void control_bang(t_control* x) {
    if (!at_inlet(x, 0)) return;
    control_reset(x);
    if constexpr (M.k == kind::v2) return;
    init_hpvirt(x);
    init_3Dcorners(x);
    init_trlist(x);
    relay_table(x, "list", x->c_corners, 4, false);
    if (x->c_tracking) return;
    control_centre(x);
    control_start(x);
}

// ---------------------------------------------------------------------------
// spreader

// A number at one of the four value inlets, as a double that holds the int
// or the float exactly; only the azimuth starts the output.  The distance is
// held to [-1, 1], infinities included, and a NaN gives -1; an angle or a
// width that is not finite is refused: it would reach every list.
void spreader_number(t_control* x, double v) {
    if (x->c_inlet != 1 && !std::isfinite(v)) {
        post("spreader_ext: wrong argument");
        return;
    }
    switch (x->c_inlet) {
    case 0:
        x->c_az = float(v * DEG_TO_RAD);
        if (x->c_tracking) return;
        centre(x).az = x->c_az;
        centre(x).el = x->c_el;
        control_start(x);
        return;
    case 1: centre(x).dist = v > 1 ? 1.0f : v >= -1 ? float(v) : -1.0f; return;
    case 2: x->c_el = float(v * DEG_TO_RAD); return;
    case 3: x->c_half_width = float(v * DEG_TO_RAD); return;
    default: return;
    }
}

[[maybe_unused]] void spreader_int(t_control* x, long n) {
    if (x->c_inlet == TRACKER_INLET) x->c_tracking = n == 1 ? 1 : 0;
    else spreader_number(x, double(n));
}

[[maybe_unused]] void spreader_float(t_control* x, double f) {
    if (x->c_inlet == TRACKER_INLET) post("spreader_ext: wrong argument");
    else spreader_number(x, double(float(f)));
}

// Sends at once, past the limiter, without touching it.
[[maybe_unused]] void spreader_bang(t_control* x) {
    if (x->c_tracking) return;
    centre(x).az = x->c_az;
    centre(x).el = x->c_el;
    control_emit(x);
}

// ---------------------------------------------------------------------------

void control_assist(t_control* x, void* b, long m, long a, char* s) {
    const char* text = nullptr;
    if (m == ASSIST_INLET && a >= 0 && a < INLETS) text = M.inlet_text[a];
    else if (m == ASSIST_OUTLET && a >= 0 && a < OUTLETS) text = M.outlet_text[a];
    if (text) snprintf(s, ASSIST_TEXT_SIZE, "%s", text);
    else if (M.blank_other) s[0] = 0;
}

}  // namespace

CLASS_MAIN {
    setup(&control_class, control_new, control_free, long(sizeof(t_control)), nullptr, A_GIMME, 0);
    if constexpr (SPREADER) {
        addbang(spreader_bang);
        addint(spreader_int);
        addfloat(spreader_float);
        addmess(control_headtrack, "list", A_GIMME, 0);
    } else {
        addbang(control_bang);
        addint(control_state);
        addmess(control_headtrack, "list", A_GIMME, 0);
        addmess(control_az, "Az", A_GIMME, 0);
        addmess(control_dist, "Dist", A_GIMME, 0);
        addmess(control_el, "El", A_GIMME, 0);
        addmess(control_front, "front", A_GIMME, 0);
        addmess(control_radius, "radius", A_GIMME, 0);
        addmess(control_width, "width", A_GIMME, 0);
        addmess(control_corners, "corners", A_GIMME, 0);
        if constexpr (M.k == kind::ext) {
            addmess(control_3Dcorners, "3Dcorners", A_GIMME, 0);
            addmess(control_trlist, "trlist", A_GIMME, 0);
            addmess(control_hpvirt, "hpvirt", A_GIMME, 0);
            addmess(control_elevation, "elevation", A_GIMME, 0);
            for (const char* word : {"air", "room", "direct", "channel", "early", "cluster", "reverb", "delay",
                                     "source", "DISPLAY", "face", "omni", "pan_rev"})
                addmess(control_no_use, word, A_GIMME, 0);
        } else {
            addmess(control_ZXY, "ZXY", A_GIMME, 0);
        }
    }
    addmess(control_assist, "assist", A_CANT, 0);
    print_orvane();
    post("%s", M.banner);
}
