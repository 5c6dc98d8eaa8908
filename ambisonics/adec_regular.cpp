// Regular-layout decoders: a horizontal first-order (W X Y) or second-order
// (W X Y U V) bus onto loudspeakers that stand as a regular polygon, or as a
// rectangle, around the listener.  The gains have a closed form, one cosine
// and one sine per loudspeaker and order (the rectangle divides by them), so
// nothing is inverted.  Four corner azimuths place the layout; the polygons
// put the other loudspeakers half-way between their neighbours.  Every
// corners list, gains list or bang at the corners inlet recomputes all
// coefficients in the handler; the perform routine takes them at its next
// vector, unglided.
#include <cstdio>

#include "adec_common.h"

namespace {

enum class shape { polygon, rectangle };

// When the polygons test loudspeaker 1's azimuth against its range: as soon
// as the first atom is read, or after the gap test.
enum class first_test { none, after_first_atom, after_gaps };

struct midpoint {
    int target, a, b;   // loudspeaker indices, from 0
    bool across_front;  // the pair straddles the front: their sum less 360
};

struct gap_rule {
    int a, b;   // loudspeaker indices, from 0
    int lo, hi;
};

struct regular_member {
    const char* name;
    int order;
    int n;
    shape kind;
    float w_factor;          // W gain per unit of g0HF
    double k_factor;         // first- and second-order gain per unit of g1HF, g2HF (1.414214 / n)
    int default_azimuth[8];
    float g0, g1_created, g1_bang;
    int corner[4];           // the loudspeaker each atom of a corners list sets
    bool wrap[4];            // +360 once on a negative value of that atom
    bool rem_second;         // the second atom is first taken modulo 360
    midpoint mid[4];
    int mids;
    bool gap_rem;            // the gaps are first taken modulo 360
    gap_rule gap[3];
    first_test test;
    int first_lo, first_hi;
    const char* warning;
    const char* error_text;  // the polygons' loudspeaker-1 line; the rectangle's 0/90 line
    const char* outlet_word;
    const char* banner;
};

constexpr const char* OCTOGON_WARNING =
    "WARNING 8-channel Ambisonic decoder assumes regular octogon loudspeaker angles (e g 45 -45 -135 135)";
constexpr const char* HEPTAGON_WARNING =
    "WARNING -channel Ambisonic decoder assumes regular heptagon loudspeaker angles (e g 51 -51 -154 154) ";

constexpr regular_member members[] = {
    {"adec_h2x8~", 2, 8, shape::polygon, 0.125f, 0.17677675, {45, 0, 315, 270, 225, 180, 135, 90},
     0.5f, 0.25f, 0.25f, {0, 2, 4, 6}, {true, true, true, true}, false,
     {{1, 0, 2, true}, {3, 2, 4, false}, {5, 4, 6, false}, {7, 6, 0, false}}, 4,
     false, {{0, 2, 90, 90}, {2, 4, 90, 90}, {4, 6, 90, 90}}, first_test::after_gaps, 1, 89,
     OCTOGON_WARNING,
     "adec_h2x8~ : ERROR 8-channel Ambisonic decoder assumes azimuth of loudspeaker no 1 between 1 and 89 degrees ",
     "out", "- Orvane~ extern lib : adec_h2x8~ -"},
    {"adec_h1x8~", 1, 8, shape::polygon, 0.125f, 0.17677675, {45, 0, 315, 270, 225, 180, 135, 90},
     0.5f, 0.25f, 0.25f, {0, 2, 4, 6}, {true, true, true, true}, false,
     {{1, 0, 2, true}, {3, 2, 4, false}, {5, 4, 6, false}, {7, 6, 0, false}}, 4,
     false, {{0, 2, 90, 90}, {2, 4, 90, 90}, {4, 6, 90, 90}}, first_test::after_gaps, 1, 89,
     OCTOGON_WARNING,
     "adec_h1x8~ : ERROR 8-channel Ambisonic decoder assumes azimuth of loudspeaker no 1 between 1 and 89 degrees ",
     "hp", "- Orvane~ extern lib : adec_h1x8~ -"},
    {"adec_h2x7~", 2, 7, shape::polygon, 0.14285715f, 0.20203057142857142, {51, 0, 309, 257, 206, 154, 102},
     0.534522f, 0.f, 0.267261f, {0, 2, 4, 5}, {true, true, true, true}, true,
     {{1, 0, 2, true}, {3, 2, 4, false}, {6, 5, 0, false}}, 3,
     true, {{0, 2, 102, 104}, {2, 4, 102, 104}, {4, 5, 51, 52}}, first_test::after_gaps, 1, 101,
     "WARNING -channel Ambisonic decoder assumes regular heptagon loudspeaker angles (e g 51 -51 -154 154) \n",
     "adec_h2x7~ : ERROR 6-channel Ambisonic decoder assumes azimuth of loudspeaker no 1 between 1 and 101 degrees \n",
     "out", "- Orvane~ extern lib : adec_h2x7~ -"},
    {"adec_h1x7~", 1, 7, shape::polygon, 0.14285715f, 0.20203057142857142, {51, 0, 309, 257, 206, 154, 102},
     0.534522f, 0.267261f, 0.267261f, {0, 2, 4, 5}, {true, true, true, true}, false,
     {{1, 0, 2, true}, {3, 2, 4, false}, {6, 5, 0, false}}, 3,
     true, {{0, 2, 102, 104}, {2, 4, 102, 104}, {4, 5, 51, 52}}, first_test::after_gaps, 1, 101,
     HEPTAGON_WARNING,
     "adec_h1x7~ : ERROR 7-channel Ambisonic decoder assumes azimuth of loudspeaker no 1 between 1 and 101 degrees ",
     "hp", "- Orvane~ extern lib : adec_h1x7~ -"},
    {"adec_h2x6~", 2, 6, shape::polygon, 0.16666667f, 0.23570233333333335, {30, -30, -90, -150, 150, 90},
     0.57735f, 0.28865f, 0.28865f, {0, 1, 3, 4}, {true, true, true, true}, false,
     {{2, 1, 3, false}, {5, 4, 0, false}}, 2,
     true, {{0, 1, 60, 60}, {1, 3, 120, 120}, {3, 4, 60, 60}}, first_test::none, 0, 0,
     "adec_h2x6~: WARNING 6-channel Ambisonic decoder assumes regular pentagon loudspeaker angles (e.g. corners 30 "
     "-30 -150 150)",
     nullptr, "out", "- Orvane~ extern lib : adec_h2x6~ -"},
    {"adec_h1x6~", 1, 6, shape::polygon, 0.16666667f, 0.23570233333333335, {30, -30, -90, -150, 150, 90},
     0.57735f, 0.28865f, 0.28865f, {0, 1, 3, 4}, {false, true, true, true}, false,
     {{2, 1, 3, false}, {5, 4, 0, false}}, 2,
     true, {{0, 1, 60, 60}, {1, 3, 120, 120}, {3, 4, 60, 60}}, first_test::after_first_atom, 1, 59,
     "WARNING 6-channel Ambisonic decoder assumes regular pentagon loudspeaker angles (e.g. corners 30 -30 -150 150",
     "adec_h1x6~ : ERROR 5-channel Ambisonic decoder assumes azimuth of loudspeaker no 1 between 1 and 59 degrees \n",
     "hp", "- Orvane~ extern lib : adec_h1x6~ -"},
    {"adec_h1x5~", 1, 5, shape::polygon, 0.2f, 0.2828428, {72, 0, 288, 216, 144},
     0.632456f, 0.316228f, 0.316228f, {0, 2, 3, 4}, {false, true, true, true}, false,
     {{1, 0, 2, true}}, 1,
     true, {{0, 2, 144, 144}, {2, 3, 72, 72}, {3, 4, 72, 72}}, first_test::after_first_atom, 1, 143,
     "WARNING 5-channel Ambisonic decoder assumes regular pentagon loudspeaker angles (e.g. corners 72 -72 -144 144",
     "adec_h1x5~ : ERROR 5-channel Ambisonic decoder assumes azimuth of loudspeaker no 1 between 1 and 143 degrees \n",
     "out", "- Orvane~ extern lib : adec_h1x5~ -"},
    {"adec_h1x4~", 1, 4, shape::rectangle, 0.25f, 0, {45, -45, -135, 135},
     0.707107f, 0.353553f, 0.353553f, {0, 1, 2, 3}, {false, false, false, false}, false,
     {}, 0,
     false, {}, first_test::none, 0, 0,
     "WARNING : 4-channel Ambisonic decoder assumes rectangle loudspeaker angles (e.g. corners 37 -37 -143 143)",
     "WARNING : loudspeaker angles should not equal 0\xA1 or 90\xA1 ",
     "hp", "- Orvane~ extern lib : adec_h1x4~ -"},
};

constexpr const regular_member& M = find_member(members, ORVANE_MEMBER);
constexpr int N = M.n;
constexpr int K = M.order == 2 ? 5 : 3;
constexpr long CORNERS = M.order == 2 ? 1 : 2;   // proxy numbers
constexpr long GAINS = CORNERS + 1;
constexpr int GAIN_COUNT = M.order == 2 ? 6 : 4;

struct t_regular {
    t_pxobject x_obj;
    void* proxy[3];
    long current_inlet;
    int32_t azimuth[N];
    float gain[GAIN_COUNT];   // g0HF g1HF (g2HF) g0BF g1BF (g2BF); the BF half is kept, unused
    // Rows W X Y U V, each in loudspeaker order.  The first-order members use
    // X and Y only and form the W gain from g0HF at every vector.
    float coef[5][adec::MAX_SPK];
    uint8_t zero_pending;
};

t_class* regular_class;

// The polygons: one cosine and one sine per loudspeaker and order.
void regular_polygon_coeff(t_regular* x) {
    const double s1 = float(double(x->gain[1]) * M.k_factor);
    const double s2 = M.order == 2 ? float(double(x->gain[2]) * M.k_factor) : 0.0;
    for (int n = 0; n < N; ++n) {
        const double a = x->azimuth[n];
        x->coef[0][n] = x->gain[0] * M.w_factor;
        x->coef[1][n] = float(std::cos(a * 0.017453) * s1);
        x->coef[2][n] = float(std::sin(a * 0.017453) * s1);
        if (M.order == 2) {
            x->coef[3][n] = float(std::cos(a * 0.034906) * s2);
            x->coef[4][n] = float(std::sin(a * 0.034906) * s2);
        }
    }
}

// The rectangle divides one common gain by each corner's cosine and sine.  A
// corner whose cosine or sine is so small that a gain no longer fits a float
// would make the outputs infinite: that set is refused and the last one kept.
void regular_rectangle_coeff(t_regular* x) {
    const double c = double(0.25f * x->gain[1]) * 0.707107;
    float xy[2][adec::MAX_SPK];
    for (int n = 0; n < N; ++n) {
        const double a = x->azimuth[n];
        xy[0][n] = float(c / std::cos(a * 0.017453));
        xy[1][n] = float(c / std::sin(a * 0.017453));
    }
    if (!adec::all_finite(xy[0], N) || !adec::all_finite(xy[1], N)) {
        post("%s: coefficients out of range, previous ones kept", M.name);
        return;
    }
    for (int n = 0; n < N; ++n) {
        x->coef[1][n] = xy[0][n];
        x->coef[2][n] = xy[1][n];
    }
}

void regular_send_coeff(t_regular* x) {
    if (M.kind == shape::rectangle) regular_rectangle_coeff(x);
    else regular_polygon_coeff(x);
}

void* regular_new(t_symbol* s, long argc, t_atom* argv) {
    auto* x = static_cast<t_regular*>(newobject(regular_class));
    if (!x) return nullptr;
    for (long p = GAINS; p >= 1; --p) x->proxy[p - 1] = proxy_new(x, p, &x->current_inlet);
    z_dsp_setup(&x->x_obj, short(K));
    outlet_new(x, nullptr);   // two spare outlets, rightmost
    outlet_new(x, nullptr);
    for (int n = 0; n < N; ++n) outlet_new(x, "signal");
    x->zero_pending = 1;
    for (int n = 0; n < N; ++n) x->azimuth[n] = M.default_azimuth[n];
    x->gain[0] = M.g0;
    x->gain[1] = M.g1_created;
    regular_send_coeff(x);
    x->x_obj.z_misc = Z_NO_INPLACE;
    return x;
}

void regular_test_first(t_regular* x) {
    if (x->azimuth[0] < M.first_lo || x->azimuth[0] > M.first_hi) post("%s", M.error_text);
}

// The polygons: the gaps between consecutive corners, then loudspeaker 1's
// range.  The rectangle: opposite corners must add up to whole turns, and no
// corner may stand at 0 or 90 degrees, where a cosine or sine it divides by
// would be zero; such a corner is moved by one degree.  Neither test stops
// anything.
void regular_check(t_regular* x) {
    if (M.kind == shape::rectangle) {
        const int32_t* a = x->azimuth;
        const int64_t s = int64_t(a[0]) - a[1] - a[2] + a[3];
        if (std::fmod(double(float(s)), 360.0) != 0) post("%s", M.warning);
        for (int n = 0; n < N; ++n)
            if (x->azimuth[n] == 0 || x->azimuth[n] == 90) {
                post("%s", M.error_text);
                x->azimuth[n] += 1;
            }
        return;
    }
    for (const gap_rule& r : M.gap) {
        int64_t g = int64_t(x->azimuth[r.a]) - x->azimuth[r.b];
        if (M.gap_rem) g %= 360;
        if (g < 0) g += 360;
        if (g < r.lo || g > r.hi) {
            post("%s", M.warning);
            break;
        }
    }
    if (M.test == first_test::after_gaps) regular_test_first(x);
}

void regular_corners(t_regular* x, long argc, t_atom* argv) {
    if (argc != 4) {
        post("%s: coef message --> wrong number(4)", M.name);
        return;
    }
    for (int i = 0; i < 4; ++i) {
        int32_t v;
        if (adec::list_degrees(argv[i], &v)) {
            if (i == 1 && M.rem_second) v %= 360;
            if (M.wrap[i] && v < 0) v += 360;
            x->azimuth[M.corner[i]] = v;
        } else {
            error("%s:wrong  type of argument (int or float)", M.name);
        }
        if (i == 0 && M.test == first_test::after_first_atom) regular_test_first(x);
    }
    for (int m = 0; m < M.mids; ++m) {
        const midpoint& p = M.mid[m];
        const double sum = double(x->azimuth[p.a]) + double(x->azimuth[p.b]) - (p.across_front ? 360.0 : 0.0);
        x->azimuth[p.target] = saturate_int32(sum / 2);
    }
    regular_check(x);
    regular_send_coeff(x);
}

void regular_gains(t_regular* x, long argc, t_atom* argv) {
    if (argc != GAIN_COUNT) {
        post("%s: coef message --> wrong number(%d)", M.name, GAIN_COUNT);
        return;
    }
    for (int i = 0; i < GAIN_COUNT; ++i)
        if (!adec::list_float(argv[i], &x->gain[i])) error("%s: wrong  type of argument (int or float)", M.name);
    regular_send_coeff(x);
}

void regular_list(t_regular* x, t_symbol* s, long argc, t_atom* argv) {
    if (x->current_inlet == CORNERS) regular_corners(x, argc, argv);
    else if (x->current_inlet == GAINS) regular_gains(x, argc, argv);
}

// At the corners inlet: the member's default HF weights (no second order),
// from the azimuths as they stand.
void regular_bang(t_regular* x) {
    if (x->current_inlet != CORNERS) return;
    x->gain[0] = M.g0;
    x->gain[1] = M.g1_bang;
    if (M.order == 2) x->gain[2] = 0;
    regular_send_coeff(x);
}

// Second order: the k x N multiply-add; while disabled, zeros on the first
// disabled vector only.  First order: w = W (g0HF w_N), out = (X X_n + w) +
// Y Y_n; while disabled, zeros on every vector.  A vector kernel.
ORVANE_VECTOR_KERNEL t_int* regular_perform(t_int* w) {
    const adec::perform_args<K, N> a(w);
    auto* x = static_cast<t_regular*>(a.x);
    // The first order re-arms the silence before every disabled vector.
    if (M.order == 1 && a.disabled) x->zero_pending = 1;
    if (amb_disabled_vector(a.disabled, x->zero_pending, [&](int s) { return a.out(s); }, N, a.n))
        return w + a.words + 1;
    if constexpr (M.order == 2) {
        adec::decode_sum<K>(w, x->coef, N, a.n);
    } else {
        const float gw = x->gain[0] * M.w_factor;
        // (X X_n + w) + Y Y_n: the X term comes first.
        const t_sample* in[3] = {a.in(1), a.in(0), a.in(2)};
        for (int s = 0; s < N; ++s) {
            const float g[3] = {x->coef[1][s], gw, x->coef[2][s]};
            weighted_sum<3>(in, g, nullptr, a.out(s), a.n);
        }
    }
    return w + a.words + 1;
}

void regular_dsp(t_regular* x, t_signal** sp, short* count) {
    adec::add_decoder_perform<K>(regular_perform, x, sp, N, &x->x_obj.z_disabled);
}

void regular_assist(t_regular* x, void* b, long m, long a, char* s) {
    static const char* const second[] = {"W", "X in", "Y in", "U in", "V in", "corners", "gains"};
    static const char* const first[] = {"W", "X in", "Y in", "", "corners", "gains"};
    if (m == ASSIST_INLET) {
        if (M.order == 2 && a >= 0 && a < 7) snprintf(s, ASSIST_TEXT_SIZE, "%s", second[a]);
        if (M.order == 1 && a >= 0 && a < 6) snprintf(s, ASSIST_TEXT_SIZE, "%s", first[a]);
    } else if (m == ASSIST_OUTLET && a >= 0 && a < N) {
        snprintf(s, ASSIST_TEXT_SIZE, "%s%ld", M.outlet_word, a + 1);
    }
}

}  // namespace

CLASS_MAIN {
    setup(&regular_class, regular_new, z_dsp_free, long(sizeof(t_regular)), nullptr, A_GIMME,
          A_NOTHING);
    addmess(regular_dsp, "dsp", A_CANT, A_NOTHING);
    addmess(regular_assist, "assist", A_CANT, A_NOTHING);
    addbang(regular_bang);
    addmess(regular_list, "list", A_GIMME, A_NOTHING);
    print_orvane();
    post("%s", M.banner);
    z_add_signalmethod();
}
