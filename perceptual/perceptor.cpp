// The perceptual-factor controller: nine factor sliders and nine room-criterion
// number boxes kept in step.  A slider move becomes the criterion shown in its
// box and a box entry the slider position; the other display is updated with
// "set" (which shows a value without making the display send), and the moved
// value leaves on the criterion outlet (18) or the factor outlet (19).
//
// Pair k has its box on inlet and outlet 2k and its slider on 2k+1:
//
//   k  criterion  factor  factor s -> criterion v
//   0  Es         pres    s/3 - 40 dB
//   1  Desl       warm    s/3 - 10 dB
//   2  Desh       bril    s/3 - 10 dB
//   3  Rev        prer    s/3 - 40 dB
//   4  Edt        revp    a percentage of the admissible range, 2s
//   5  Rd1        env     the same
//   6  Rt         rev     10^((s/5 - 10)/10) s
//   7  Drtl       heav    10^((s/2.5 - 10)/10)
//   8  Drth       live    10^((s/5 - 10)/10)
//
// Criterion messages (inlet 18) only update the displays; factor messages
// (inlet 19) update them and, in mode 1 (creation argument 1), leave as
// criteria too.  Inlet 20 takes the settings of the sound source, the same
// message line that feeds `localisation`.
//
// Two builds share the class name:
//   perceptor               keeps the source settings and reports them with
//                           the factor values on "dump";
//   perceptor_passthrough   keeps them and sends each one on at once; no
//                           "dump", and "radius" is ignored.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "orvane/common.h"

namespace {

struct perceptor_member {
    const char* name;
    bool dump;   // the state dump (else: the pass-through of source settings)
};

constexpr perceptor_member members[] = {
    {"perceptor", true},
    {"perceptor_passthrough", false},
};

constexpr const perceptor_member& M = find_member(members, ORVANE_MEMBER);

constexpr const char* who = "PF";   // the atom readers' complaints name us

// ---------------------------------------------------------------------------
// The nine pairs

enum class pair_law {
    db,        // v = s/scale - offset
    percent,   // no mapping on the displays
    power,     // v = 10^((s/scale - offset)/10)
};

struct pf_pair {
    const char* criterion;
    const char* factor;
    pair_law law;
    double scale;    // slider steps per dB
    double offset;   // dB
};

enum { ES, DESL, DESH, REV, EDT, RD1, RT, DRTL, DRTH, PAIRS };

constexpr pf_pair pairs[PAIRS] = {
    {"Es", "pres", pair_law::db, 3, 40},     {"Desl", "warm", pair_law::db, 3, 10},
    {"Desh", "bril", pair_law::db, 3, 10},   {"Rev", "prer", pair_law::db, 3, 40},
    {"Edt", "revp", pair_law::percent, 0, 0}, {"Rd1", "env", pair_law::percent, 0, 0},
    {"Rt", "rev", pair_law::power, 5, 10},   {"Drtl", "heav", pair_law::power, 2.5, 10},
    {"Drth", "live", pair_law::power, 5, 10},
};

constexpr int INLETS = 21;
constexpr int OUTLETS = 21;
constexpr long CRITERION_INLET = 18;
constexpr long FACTOR_INLET = 19;
constexpr long SOURCE_INLET = 20;
constexpr int CRITERION_OUTLET = 18;
constexpr int FACTOR_OUTLET = 19;
constexpr int SOURCE_OUTLET = 20;

// ---------------------------------------------------------------------------
// Source settings kept as integers: one handler serves them all.

enum { S_EL, S_FL, S_FH, S_A3Y, S_A3P, S_YAW, S_PITCH, S_ROLL, S_AIR, S_DOPP, INT_SETTINGS };

struct int_setting {
    const char* selector;
    const char* word;   // in the bad-inlet complaint
};

constexpr int_setting int_settings[INT_SETTINGS] = {
    {"El", "el"},     {"fl", "fl"},       {"fh", "fh"},     {"A3Y", "A3Y"}, {"A3P", "A3P"},
    {"Yaw", "Yaw"},   {"Pitch", "Pitch"}, {"Roll", "Roll"}, {"air", "air"}, {"Dopp", "dopp"},
};

// The shelf gains of `axis` and `omni`: the gain itself, then Gl, Gm, Gh.
enum { SHELF_GAIN, SHELF_GL, SHELF_GM, SHELF_GH, SHELF_VALUES };
constexpr const char* shelf_words[SHELF_VALUES] = {nullptr, "Gl", "Gm", "Gh"};

constexpr const char* LAW_LOG2 = "log2";
constexpr const char* LAW_LINEAR = "linear";

struct t_PF {
    t_object p_ob;
    int32_t p_factor[PAIRS];      // last factor messages on inlet 19
    float p_criterion[PAIRS];     // last criterion messages on inlet 18
    int32_t p_azimuth;
    int32_t p_int[INT_SETTINGS];  // elevation, fl, fh, ..., air, Doppler
    float p_distance;
    float p_radius;
    float p_drop;
    float p_axis[SHELF_VALUES];
    float p_omni[SHELF_VALUES];
    int32_t p_law;                // 1 log2, 0 linear
    const char* p_law_name;       // LAW_LOG2 or LAW_LINEAR
    int32_t p_mode;
    int32_t p_slider[PAIRS];      // what each slider shows
    float p_box[PAIRS];           // what each box shows
    void* p_proxy[INLETS - 1];
    long current_inlet;           // written by the proxies
    void* p_out[OUTLETS];
};

t_class* PF_class;

// Symbols looked up once at class set-up.
struct pf_symbols {
    t_symbol* set;
    t_symbol* fact;
    t_symbol* source;
    t_symbol* criterion[PAIRS];
    t_symbol* factor[PAIRS];
    t_symbol* setting[INT_SETTINGS];
    t_symbol* shelf[SHELF_VALUES];
    t_symbol *Az, *Dist, *drop, *axis, *omni;
};
pf_symbols sym;

// ---------------------------------------------------------------------------
// The mappings

// Factor to criterion: the slider position as a float, the arithmetic in
// double precision, the criterion stored single.
float factor_to_criterion(int k, int32_t s) {
    const pf_pair& p = pairs[k];
    const double steps = double(float(s)) / p.scale - p.offset;
    if (p.law == pair_law::power) return float(std::pow(10.0, steps / 10.0));
    return float(steps);
}

// Criterion to factor, truncated toward zero.  A power criterion of zero or
// below has no level; its slider goes to 0, the low end of the slider.
int32_t criterion_to_factor(int k, double v) {
    const pf_pair& p = pairs[k];
    if (p.law == pair_law::power) {
        if (!(v > 0)) return 0;
        return saturate_int32((10.0 * std::log10(v) + p.offset) * p.scale);
    }
    return saturate_int32((v + p.offset) * p.scale);
}

// An Edt or Rd1 percentage as its slider shows it.
int32_t percent_to_slider(int32_t percent) { return saturate_int32(double(percent) * 0.5); }

// ---------------------------------------------------------------------------
// Sending

void send_one(void* out, t_symbol* s, const t_atom& a) {
    t_atom copy = a;
    outlet_anything(out, s, 1, &copy);
}

t_atom long_atom(int32_t v) {
    t_atom a;
    atom_setlong(&a, v);
    return a;
}

t_atom float_atom(float v) {
    t_atom a;
    atom_setfloat(&a, v);
    return a;
}

t_atom sym_atom(t_symbol* s) {
    t_atom a;
    atom_setsym(&a, s);
    return a;
}

void show_box(t_PF* x, int k) { send_one(x->p_out[2 * k], sym.set, float_atom(x->p_box[k])); }

// The slider update; after a dB criterion message the integer travels as a
// float atom.
void show_slider(t_PF* x, int k, bool as_float = false) {
    const int32_t s = x->p_slider[k];
    send_one(x->p_out[2 * k + 1], sym.set, as_float ? float_atom(float(s)) : long_atom(s));
}

// The first atom of a criterion, factor or setting message.  A message without
// one gets the atom readers' complaint and is ignored.
bool has_value(long argc, const t_atom* argv) {
    if (argc >= 1) return true;
    (void)get_float(0, argc, argv, who);
    return false;
}

// ---------------------------------------------------------------------------
// Creation and free

void* PF_new(t_symbol* s, long argc, t_atom* argv) {
    auto* x = static_cast<t_PF*>(newobject(PF_class));
    if (!x) return nullptr;
    x->p_mode = argc >= 1 ? get_int(0, argc, argv, who) : 0;
    for (long k = INLETS - 1; k >= 1; --k) x->p_proxy[k - 1] = proxy_new(x, k, &x->current_inlet);
    for (int k = OUTLETS - 1; k >= 0; --k) x->p_out[k] = outlet_new(x, nullptr);
    // Until a law word comes, the dump reports the law localisation starts with.
    x->p_law = 1;
    x->p_law_name = LAW_LOG2;
    return x;
}

void PF_free(t_PF* x) {}

// ---------------------------------------------------------------------------
// The displays: a box entry and a slider move

void PF_float(t_PF* x, double f) {
    const long in = x->current_inlet;
    if (in < 0 || in > 16 || in % 2 != 0) {
        post("PF : PF_float method : bad inlet (1 3 5 7 9 11 13 15 17)");
        return;
    }
    const int k = int(in / 2);
    if (pairs[k].law != pair_law::percent) {
        x->p_slider[k] = criterion_to_factor(k, f);
        show_slider(x, k);
    }
    x->p_box[k] = float(f);
    send_one(x->p_out[CRITERION_OUTLET], sym.criterion[k], float_atom(float(f)));
}

void PF_int(t_PF* x, long n) {
    const long in = x->current_inlet;
    if (in < 1 || in > 17 || in % 2 != 1) {
        post("PF : PF_int method : bad inlet (2 4 6 8 10 12 14 16 18)");
        return;
    }
    const int k = int((in - 1) / 2);
    const int32_t a = saturate_int32(double(n));
    if (pairs[k].law != pair_law::percent) {
        x->p_box[k] = factor_to_criterion(k, a);
        show_box(x, k);
    }
    x->p_slider[k] = a;
    send_one(x->p_out[FACTOR_OUTLET], sym.factor[k], long_atom(a));
}

void PF_bang(t_PF* x) {}

// ---------------------------------------------------------------------------
// Criterion and factor messages

int pair_of(t_symbol* s, bool criterion) {
    for (int k = 0; k < PAIRS; ++k)
        if (s == (criterion ? sym.criterion[k] : sym.factor[k])) return k;
    return -1;
}

// `Es` ... `Drth` on inlet 18: both displays follow, nothing else leaves.
void PF_criterion(t_PF* x, t_symbol* s, long argc, t_atom* argv) {
    const int k = pair_of(s, true);
    if (k < 0) return;
    if (x->current_inlet != CRITERION_INLET) {
        post("PF:PF_%s:bad inlet (19)", pairs[k].criterion);
        return;
    }
    switch (pairs[k].law) {
    case pair_law::db: {
        if (!has_value(argc, argv)) return;
        const float v = get_float(0, argc, argv, who);
        x->p_criterion[k] = v;
        x->p_box[k] = v;
        show_box(x, k);
        x->p_slider[k] = criterion_to_factor(k, v);
        show_slider(x, k, true);
        return;
    }
    case pair_law::power: {
        if (!has_value(argc, argv)) return;
        const float v = get_float(0, argc, argv, who);
        x->p_criterion[k] = v;
        x->p_slider[k] = criterion_to_factor(k, v);
        show_slider(x, k);
        x->p_box[k] = v;
        show_box(x, k);
        return;
    }
    case pair_law::percent:
        // A float is the value itself, an int its percentage of the
        // admissible range; anything else is not for us.
        if (argc < 1) return;
        if (argv[0].a_type == A_FLOAT) {
            const float v = argv[0].a_w.w_float;
            x->p_criterion[k] = v;
            x->p_box[k] = v;
            show_box(x, k);
        } else if (argv[0].a_type == A_LONG) {
            const int32_t p = argv[0].a_w.w_long;
            x->p_criterion[k] = float(p);
            x->p_slider[k] = percent_to_slider(p);
            show_slider(x, k);
        }
        return;
    }
}

// `pres` ... `live` on inlet 19: both displays follow and, in mode 1, the
// criterion leaves.
void PF_factor(t_PF* x, t_symbol* s, long argc, t_atom* argv) {
    const int k = pair_of(s, false);
    if (k < 0) return;
    if (x->current_inlet != FACTOR_INLET) {
        post("PF:PF_%s:bad inlet (20)", pairs[k].factor);
        return;
    }
    if (!has_value(argc, argv)) return;
    const int32_t v = get_int(0, argc, argv, who);
    x->p_factor[k] = v;
    x->p_slider[k] = v;
    show_slider(x, k);
    if (pairs[k].law == pair_law::percent) {
        // The percentage decaysolver takes on its Edt and Rd1 int inlets.
        if (x->p_mode == 1)
            send_one(x->p_out[CRITERION_OUTLET], sym.criterion[k], long_atom(saturate_int32(2.0 * v)));
        return;
    }
    x->p_box[k] = factor_to_criterion(k, v);
    show_box(x, k);
    if (x->p_mode == 1) send_one(x->p_out[CRITERION_OUTLET], sym.criterion[k], float_atom(x->p_box[k]));
}

// ---------------------------------------------------------------------------
// Source settings (inlet 20)

void pass_on(t_PF* x, t_symbol* s, const t_atom& a) {
    if constexpr (!M.dump) send_one(x->p_out[SOURCE_OUTLET], s, a);
}

bool at_source_inlet(t_PF* x, const char* complaint) {
    if (x->current_inlet == SOURCE_INLET) return true;
    post("%s", complaint);
    return false;
}

void PF_az(t_PF* x, t_symbol* s, long argc, t_atom* argv) {
    if (!at_source_inlet(x, "perceptor:PF_az:bad inlet (21)")) return;
    if (argc < 1 || argc > 3) {
        post("perceptor az : bad args number");
        return;
    }
    x->p_azimuth = get_int(0, argc, argv, who);
    if (argc >= 2) x->p_distance = get_float(1, argc, argv, who);
    if (argc == 3) x->p_int[S_EL] = get_int(2, argc, argv, who);
    pass_on(x, sym.Az, long_atom(x->p_azimuth));
    if (argc >= 2) pass_on(x, sym.Dist, float_atom(x->p_distance));
    if (argc == 3) pass_on(x, sym.setting[S_EL], long_atom(x->p_int[S_EL]));
}

void PF_dist(t_PF* x, t_symbol* s, long argc, t_atom* argv) {
    if (!at_source_inlet(x, "perceptor dist : bad inlet")) return;
    if (!has_value(argc, argv)) return;
    x->p_distance = get_float(0, argc, argv, who);
    pass_on(x, sym.Dist, float_atom(x->p_distance));
}

// El, fl, fh, A3Y, A3P, Yaw, Pitch, Roll, air and Dopp (made 0 or 1).
void PF_int_setting(t_PF* x, t_symbol* s, long argc, t_atom* argv) {
    int k = 0;
    while (k < INT_SETTINGS && s != sym.setting[k]) ++k;
    if (k == INT_SETTINGS) return;
    if (x->current_inlet != SOURCE_INLET) {
        post("perceptor %s : bad inlet", int_settings[k].word);
        return;
    }
    if (!has_value(argc, argv)) return;
    int32_t v = get_int(0, argc, argv, who);
    if (k == S_DOPP) v = v != 0 ? 1 : 0;
    x->p_int[k] = v;
    pass_on(x, s, long_atom(v));
}

void PF_radius(t_PF* x, t_symbol* s, long argc, t_atom* argv) {
    if constexpr (M.dump) {
        if (!at_source_inlet(x, "perceptor radius : bad inlet")) return;
        if (!has_value(argc, argv)) return;
        x->p_radius = get_float(0, argc, argv, who);
    }
}

void PF_drop(t_PF* x, t_symbol* s, long argc, t_atom* argv) {
    if (x->current_inlet != SOURCE_INLET) return;
    switch (parse_localisation_drop_inlet(argc, argv)) {
    case 0:
        x->p_law = 1;
        x->p_law_name = LAW_LOG2;
        pass_on(x, sym.drop, sym_atom(gensym(LAW_LOG2)));
        return;
    case 1:
        x->p_law = 0;
        x->p_law_name = LAW_LINEAR;
        pass_on(x, sym.drop, sym_atom(gensym(LAW_LINEAR)));
        return;
    case 2:
        x->p_drop = get_float(0, argc, argv, who);
        pass_on(x, sym.drop, float_atom(x->p_drop));
        return;
    default:
        post("perceptor : bad message for drop (log2 linear float)");
        return;
    }
}

// The gain itself, or a Gl, Gm or Gh word and its gain.  Returns which
// value was set, -1 for a word that is none of these, or -2 for a word whose
// gain is missing (the atom reader's complaint; nothing is set).
int set_shelf(float* values, long argc, t_atom* argv) {
    int which;
    switch (parse_hlshelf_inlet(argc, argv)) {
    case 2: values[SHELF_GAIN] = get_float(0, argc, argv, who); return SHELF_GAIN;
    case 4: which = SHELF_GL; break;
    case 6: which = SHELF_GM; break;
    case 8: which = SHELF_GH; break;
    default: return -1;
    }
    if (!has_value(argc - 1, argv + 1)) return -2;
    values[which] = get_float(1, argc, argv, who);
    return which;
}

void pass_shelf(t_PF* x, t_symbol* s, const float* values, int which) {
    if constexpr (!M.dump) {
        if (which == SHELF_GAIN) {
            send_one(x->p_out[SOURCE_OUTLET], s, float_atom(values[SHELF_GAIN]));
        } else {
            t_atom a[2] = {sym_atom(sym.shelf[which]), float_atom(values[which])};
            outlet_anything(x->p_out[SOURCE_OUTLET], s, 2, a);
        }
    }
}

void PF_axis(t_PF* x, t_symbol* s, long argc, t_atom* argv) {
    if (!at_source_inlet(x, "perceptor axis : bad inlet")) return;
    const int which = set_shelf(x->p_axis, argc, argv);
    if (which == -1) post("perceptor : bad message for source axis ");
    if (which < 0) return;
    pass_shelf(x, sym.axis, x->p_axis, which);
}

void PF_omni(t_PF* x, t_symbol* s, long argc, t_atom* argv) {
    if (!at_source_inlet(x, "PF omni : bad inlet")) return;
    const int which = set_shelf(x->p_omni, argc, argv);
    if (which >= 0) pass_shelf(x, sym.omni, x->p_omni, which);
}

// ---------------------------------------------------------------------------
// The dump: the factor values, then the source settings, on outlet 20.

void dump_fact(t_PF* x, int k) {
    t_atom a[2] = {sym_atom(sym.factor[k]), long_atom(x->p_factor[k])};
    outlet_anything(x->p_out[SOURCE_OUTLET], sym.fact, 2, a);
}

void dump_source(t_PF* x, t_symbol* word, const t_atom& value) {
    t_atom a[2] = {sym_atom(word), value};
    outlet_anything(x->p_out[SOURCE_OUTLET], sym.source, 2, a);
}

void dump_shelf(t_PF* x, t_symbol* word, const float* values) {
    dump_source(x, word, float_atom(values[SHELF_GAIN]));
    for (int v = SHELF_GL; v < SHELF_VALUES; ++v) {
        t_atom a[3] = {sym_atom(word), sym_atom(sym.shelf[v]), float_atom(values[v])};
        outlet_anything(x->p_out[SOURCE_OUTLET], sym.source, 3, a);
    }
}

[[maybe_unused]] void PF_dump(t_PF* x, t_symbol* s, long argc, t_atom* argv) {
    if (x->current_inlet != 0) return;
    for (int k = 0; k < PAIRS; ++k) dump_fact(x, k);
    auto dump_int = [x](int k) { dump_source(x, sym.setting[k], long_atom(x->p_int[k])); };
    dump_int(S_FL);
    dump_int(S_FH);
    dump_shelf(x, sym.axis, x->p_axis);
    dump_shelf(x, sym.omni, x->p_omni);
    dump_int(S_A3Y);
    dump_int(S_YAW);
    dump_int(S_PITCH);
    dump_int(S_ROLL);
    dump_source(x, sym.Az, long_atom(x->p_azimuth));
    dump_int(S_EL);
    dump_int(S_DOPP);
    dump_int(S_AIR);
    // The drop goes twice, the second time just before its law.
    dump_source(x, sym.drop, float_atom(x->p_drop));
    dump_source(x, sym.Dist, float_atom(x->p_distance));
    dump_source(x, sym.drop, float_atom(x->p_drop));
    dump_source(x, sym.drop, sym_atom(gensym(x->p_law_name)));
}

// ---------------------------------------------------------------------------

void PF_assist(t_PF* x, void* b, long m, long a, char* s) { s[0] = 0; }

}  // namespace

CLASS_MAIN {
    setup(&PF_class, PF_new, PF_free, long(sizeof(t_PF)), nullptr, A_GIMME, 0);
    sym.set = gensym("set");
    sym.fact = gensym("fact");
    sym.source = gensym("source");
    for (int k = 0; k < PAIRS; ++k) {
        sym.criterion[k] = gensym(pairs[k].criterion);
        sym.factor[k] = gensym(pairs[k].factor);
    }
    for (int k = 0; k < INT_SETTINGS; ++k) sym.setting[k] = gensym(int_settings[k].selector);
    for (int v = SHELF_GL; v < SHELF_VALUES; ++v) sym.shelf[v] = gensym(shelf_words[v]);
    sym.Az = gensym("Az");
    sym.Dist = gensym("Dist");
    sym.drop = gensym("drop");
    sym.axis = gensym("axis");
    sym.omni = gensym("omni");

    addfloat(PF_float);
    addint(PF_int);
    addbang(PF_bang);
    for (const pf_pair& p : pairs) addmess(PF_criterion, p.criterion, A_GIMME, 0);
    for (const pf_pair& p : pairs) addmess(PF_factor, p.factor, A_GIMME, 0);
    addmess(PF_az, "Az", A_GIMME, 0);
    addmess(PF_dist, "Dist", A_GIMME, 0);
    for (const int_setting& r : int_settings) addmess(PF_int_setting, r.selector, A_GIMME, 0);
    addmess(PF_radius, "radius", A_GIMME, 0);
    addmess(PF_drop, "drop", A_GIMME, 0);
    addmess(PF_axis, "axis", A_GIMME, 0);
    addmess(PF_omni, "omni", A_GIMME, 0);
    if constexpr (M.dump) addmess(PF_dump, "dump", A_GIMME, 0);
    addmess(PF_assist, "assist", A_CANT, 0);
    print_orvane();
    post("- Orvane~ extern lib : perceptor -");
}
