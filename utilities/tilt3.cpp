// The three-band shelving equaliser tilt3x~ (also installed as tilt3~): a
// broadband gain followed by one second-order section, the product of a
// first-order low shelf and a first-order high shelf.
//
// The section is designed in double precision from three band gains (low,
// mid, high, in dB) and two crossover frequencies; each new design reaches
// the signal through a 30 ms crossfade between two coefficient sets, and each
// new broadband gain (a linear power) through a 30 ms glide of its square
// root.  The object sits on a shared message line: the selectors of four
// other modules leave its right outlet unchanged.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "orvane/common.h"
#include "coef_commutation.h"

// ---------------------------------------------------------------------------
// One coefficient set and how the commutation runs it
//
// Unlike the biquad of the other filters, this section keeps its coefficients
// in double and computes each sample in double: y = b0 x + b1 x1 + b2 x2 -
// a1 y1 - a2 y2 + 1e-37, summed left to right with the constant last, then
// rounded to single precision, which is both the output and the stored y1.
// The steep shelves of a three-band design near 0 Hz put poles very close to
// the unit circle, where single-precision coefficients would move the corners.
// Band gains of hundreds of dB are designed as given, so the rounded sum can
// pass the float range; in the saturating pass (`saturating_rerun`) a sum
// from finite values that does is formed again in long double, where nothing
// overflows, and saturated to +-FLT_MAX.

struct tilt3x_policy {
    struct set {
        double c[5];    // b0 b1 b2 a1 a2
        biquad_df1 s;
    };
    struct list {
        double c[5];
    };

    static void load(set& t, const list& l) { std::memcpy(t.c, l.c, sizeof t.c); }
    static void clear(set& t) { biquad_clear(t.s); }
    static void settle(set& t) { clear_if_not_finite(t.s); }
    template <bool Sat>
    static float idle(set& t, float x) {
        float y = float(t.c[0] * x + t.c[1] * t.s.x1 + t.c[2] * t.s.x2 - t.c[3] * t.s.y1 - t.c[4] * t.s.y2 + 1e-37);
        if constexpr (Sat) {
            if (!(std::fabs(y) <= FLT_MAX) && std::isfinite(x) && memory_finite(t.s)) {
                using wide = long double;
                y = saturated(wide(t.c[0]) * x + wide(t.c[1]) * t.s.x1 + wide(t.c[2]) * t.s.x2 -
                              wide(t.c[3]) * t.s.y1 - wide(t.c[4]) * t.s.y2 + wide(1e-37));
            }
        }
        t.s.x2 = t.s.x1;
        t.s.x1 = x;
        t.s.y2 = t.s.y1;
        t.s.y1 = y;
        return y;
    }
    template <bool Sat>
    static float fade(set& t, float g, float x) { return idle<Sat>(t, g * x); }
    static float idle_out(float y) { return y; }
    template <bool Sat>
    static float fade_out(float a, float b) {
        if constexpr (Sat) return saturated_overflow(a + b, a, b);
        return a + b;
    }
};

// ---------------------------------------------------------------------------
// The record

struct t_tilt3x {
    t_pxobject x_obj;
    double x_g0_created;     // g0 given at creation, restored by "bang"
    double x_g0;             // broadband gain, linear power
    double x_Gl, x_Gm, x_Gh; // band gains, dB
    double x_fl, x_fh;       // crossover frequencies, Hz
    float x_sr;              // the rate the design and the glides use
    int32_t x_buffer_n;      // samples in the gained-input buffer
    gain_ramp<1> x_gain;     // the broadband gain's amplitude
    coef_commutation<tilt3x_policy> x_fade;
    float* x_buffer;         // one vector of gained input
    void* x_forward;         // the right outlet
};

namespace {
t_class* tilt3x_class;
}  // namespace

constexpr double pi = 3.141592653589793;
constexpr float ramp_time = 0.03f;   // the gain glide and the crossfade, seconds

namespace {
// Both 30 ms lengths: trunc(0.03 x sr + 1), all in single precision.
int32_t tilt3x_length(float sr) { return fade_samples(double(ramp_time * sr + 1.f)); }

// ---------------------------------------------------------------------------
// The gain glide

// Towards the square root of g0 (rounded to single precision), or 0 when it
// is not above 0; from wherever the gain stands.  A power beyond the float
// range is taken as the largest float, so that the amplitude stays finite.
void tilt3x_ramp(t_tilt3x* x) {
    float p = float(x->x_g0);
    if (p > FLT_MAX) p = FLT_MAX;
    const double target = p > 0.f ? double(float(std::sqrt(double(p)))) : 0.0;
    x->x_gain.retarget(&target, tilt3x_length(x->x_sr), ramp_rule::float_divide);
}
}  // namespace

// ---------------------------------------------------------------------------
// The design

// The section is b0 (1 + zL z^-1)(1 + zH z^-1) / ((1 + pL z^-1)(1 + pH z^-1)),
// each shelf from its pole term B = tan(w) / sqrt(ratio): pole p = (B - 1) /
// (B + 1), zero z = (ratio B - 1) / (ratio B + 1), and the factor (ratio B +
// 1) / (B + 1) in b0, which makes its gain the ratio at 0 Hz and 1 at half
// the rate.  A shelf stands when its pole lies strictly inside the unit
// circle, or where a corner at half the rate rounds its pole and its zero
// both to 1: that factor cancels, and the rounding of the memories does not
// build up there.  A corner at 0 Hz cancels too (B = 0, p = z = -1), but the
// pole it leaves at z = 1 adds up the rounding of every output sample without
// end: a steady input drifts, by tens of percent within minutes.  The design
// is used as it comes wherever both shelves stand and the section is finite
// with its poles strictly inside the circle (or the cancelled factor at half
// the rate).
struct tilt3x_shelf {
    double B, p, z;
    bool stands() const { return std::fabs(p) < 1.0 || cancels(); }
    bool cancels() const { return p == 1.0 && z == 1.0; }
};

namespace {
tilt3x_shelf tilt3x_shelf_of(double k, double ratio) {
    const double B = k / std::sqrt(ratio);
    return tilt3x_shelf{B, (B - 1.0) / (B + 1.0), (ratio * B - 1.0) / (ratio * B + 1.0)};
}

bool tilt3x_finite(const double (&c)[5]) {
    for (double v : c)
        if (!std::isfinite(v)) return false;
    return true;
}

// The section's poles strictly inside the unit circle: |a2| < 1 and |a1| <
// 1 + a2, taken exactly.
bool tilt3x_inside(const double (&c)[5]) {
    const long double a1 = c[3], a2 = c[4];
    return std::fabs(a2) < 1.0L && (1.0L - std::fabs(a1)) + a2 > 0.0L;
}
}  // namespace

// The section from three band gains in dB and the corners' tangents; gives
// whether it stands.  With `flat_low` or `flat_high` (a mend), that shelf is
// left out: its factor is 1, pole and zero at 0 (its corner is then given as
// 0 and its end gain as the mid gain, so that its part of b0 is exactly 1);
// and where the rounding of a1 = pL + pH puts a pole onto the circle although
// both shelves' lie inside, a1 is moved towards 0 by as many units in the
// last place as bring it back inside.
struct tilt3x_mend {
    bool on, flat_low, flat_high;
};

namespace {
void tilt3x_hold_inside(tilt3x_shelf& s);

bool tilt3x_section(double Gl, double Gm, double Gh, double kL, double kH, tilt3x_mend mend,
                           double (&c)[5]) {
    const double A = std::pow(10.0, 0.05 * (Gl - Gm)), Mh = std::pow(10.0, 0.05 * (Gm - Gh));
    tilt3x_shelf L = tilt3x_shelf_of(kL, A), H = tilt3x_shelf_of(kH, Mh);
    if (mend.on) {
        tilt3x_hold_inside(L);
        tilt3x_hold_inside(H);
    }
    const double b0 = std::pow(10.0, 0.05 * Gh) * (A * L.B + 1.0) / (L.B + 1.0) * (Mh * H.B + 1.0) / (H.B + 1.0);
    if (mend.flat_low) L.p = L.z = 0.0;
    if (mend.flat_high) H.p = H.z = 0.0;
    c[0] = b0;
    c[1] = b0 * (L.z + H.z);
    c[2] = b0 * L.z * H.z;
    c[3] = L.p + H.p;
    c[4] = L.p * H.p;
    if (!tilt3x_finite(c) || !L.stands() || !H.stands()) return false;
    if (L.cancels() || H.cancels()) return true;
    for (int k = 0; mend.on && k < 64 && !tilt3x_inside(c); ++k) c[3] = std::nextafter(c[3], 0.0);
    return tilt3x_inside(c);
}
}  // namespace

// Where the design does not stand, the gains are brought to the nearest the
// design can give, and the design runs with those.
//
// A shelf's pole (B - 1) / (B + 1), formed in double, lies strictly inside
// the unit circle for every pole term B = k / sqrt(ratio) below 2^53 and
// rounds onto it for every B above B_max = 2^54 - 2.  In between, where B - 1
// and B + 1 round to even, it depends on B: B = 2 m stands for odd m and
// falls onto the circle for even m.  The formula's own design stands for the
// former, and the mend holds the pole of the latter just inside, at 1 - 2 /
// (B + 1) (a few units in the last place from the circle, as the standing
// ones are), so that a step keeps its design all the way to B_max.  At the
// other end the pole stands exactly while B is at least B_min.  That bounds a shelf's
// step, 20 log10(ratio), to [40 log10(k / B_max), 40 log10(k / B_min)] dB (a
// hair inside, against rounding): about -720 to +580 dB for a low corner of
// 250 Hz at 44.1 kHz.  A shelf whose corner lies at 0 Hz or at half the rate
// (its tangent k above 2^53: half the rate gives about 1.6e16) has no
// step to give: it is left out (the section without its cancelling factor),
// its end gain the mid gain.
//
// A step beyond reach is brought to its bound by moving the one of its two
// gains that lies farther from the third: an end cut deeper than the formula
// can give (or a boost higher) becomes the deepest it gives, and so does a
// mid gain far below (or above) both ends, the ends keeping theirs.  So the
// response never comes back up as a gain goes down.  An infinite gain (a
// power ratio of 0 is minus infinity dB) is the farthest there is: an end
// takes its step's bound from the mid gain, the mid gain the bound that its
// finite ends reach, or +-3000 dB when no end is finite.  The mid gain and
// the finite end gains start within +-3000 dB, beyond anything a float
// signal can show, so that every power of ten, and every coefficient, stays
// finite however far the steps then move the mid gain.
constexpr double B_max = 0x1.fffffffffffffp+53, B_min = 0x1.0000000000001p-54;
constexpr double k_inside = 0x1.0000000000001p+53;
static_assert((B_max - 1.0) / (B_max + 1.0) < 1.0 && (B_min - 1.0) / (B_min + 1.0) > -1.0);
static_assert(((B_max + 2.0) - 1.0) / ((B_max + 2.0) + 1.0) == 1.0 && (B_min / 2 - 1.0) / (B_min / 2 + 1.0) == -1.0);
static_assert(1.0 - 2.0 / (B_max + 1.0) < 1.0);
constexpr double far_db = 3000.0;

namespace {
// A shelf whose pole term lies within reach but whose pole rounded onto the
// circle: the pole just inside it (see above).  A shelf whose pole and zero
// both round to 1 cancels, and is left as it is.
void tilt3x_hold_inside(tilt3x_shelf& s) {
    if (s.p == 1.0 && s.z != 1.0 && s.B <= B_max) s.p = 1.0 - 2.0 / (s.B + 1.0);
}
}  // namespace

struct tilt3x_reach {
    bool inside;      // the corner lies strictly inside the band
    double lo, hi;    // the steps its shelf can give, dB
    double held(double step) const { return step < lo ? lo : step > hi ? hi : step; }
    bool beyond(double step) const { return step < lo || step > hi; }
};

namespace {
tilt3x_reach tilt3x_reach_of(double k) {
    if (!(k > 0.0 && k < k_inside)) return tilt3x_reach{false, 0.0, 0.0};
    constexpr double hair = 1e-9;
    return tilt3x_reach{true, 40.0 * std::log10(k / B_max) + hair, 40.0 * std::log10(k / B_min) - hair};
}

void tilt3x_mended(double Gl, double Gm, double Gh, double kL, double kH, double (&c)[5]) {
    const tilt3x_reach L = tilt3x_reach_of(kL), H = tilt3x_reach_of(kH);
    if (!std::isfinite(Gm)) {
        double lo = -HUGE_VAL, hi = HUGE_VAL;   // the mid gains the finite ends reach
        if (L.inside && std::isfinite(Gl)) lo = Gl - L.hi, hi = Gl - L.lo;
        if (H.inside && std::isfinite(Gh)) lo = std::max(lo, Gh + H.lo), hi = std::min(hi, Gh + H.hi);
        Gm = Gm < 0.0 ? lo : hi;
    }
    auto within_far = [](double g) { return std::max(-far_db, std::min(far_db, g)); };
    Gm = within_far(Gm);
    Gl = L.inside ? (std::isfinite(Gl) ? within_far(Gl) : Gm + (Gl < 0.0 ? L.lo : L.hi)) : Gm;
    Gh = H.inside ? (std::isfinite(Gh) ? within_far(Gh) : Gm - (Gh < 0.0 ? H.hi : H.lo)) : Gm;
    for (int round = 0; round < 4; ++round) {
        bool moved = false;
        if (L.inside && L.beyond(Gl - Gm)) {
            const double step = L.held(Gl - Gm);
            if (std::fabs(Gm - Gh) > std::fabs(Gl - Gh)) Gm = Gl - step;
            else Gl = Gm + step;
            moved = true;
        }
        if (H.inside && H.beyond(Gm - Gh)) {
            const double step = H.held(Gm - Gh);
            if (std::fabs(Gm - Gl) > std::fabs(Gh - Gl)) Gm = Gh + step;
            else Gh = Gm - step;
            moved = true;
        }
        if (!moved) break;
    }
    if (L.inside) Gl = Gm + L.held(Gl - Gm);   // only where the rounds did not settle
    if (H.inside) Gh = Gm - H.held(Gm - Gh);
    const tilt3x_mend mend{true, !L.inside, !H.inside};
    if (!tilt3x_section(Gl, Gm, Gh, L.inside ? kL : 0.0, H.inside ? kH : 0.0, mend, c)) {
        // Never met: a flat gain at the mid gain.
        c[0] = std::pow(10.0, 0.05 * within_far(Gm));
        c[1] = c[2] = c[3] = c[4] = 0.0;
    }
}

// Designs the section from the stored gains and corners, and hands it to the
// crossfade.  Each corner is held to [0, half the rate] (a NaN low corner to
// 0, a NaN high corner to half the rate), then the two are put in order;
// the corrections are stored.  A corner above half the rate would put the
// shelf's pole outside the unit circle.  A band gain that is not a number (a
// power ratio below 0) counts as minus infinity, no power, as a ratio of 0.
void tilt3x_coef_hlshelf2(t_tilt3x* x) {
    const double half = double(0.5f * x->x_sr);
    if (!(x->x_fl >= 0.0)) x->x_fl = 0.0;
    if (x->x_fl > half) x->x_fl = half;
    if (!(x->x_fh <= half)) x->x_fh = half;
    if (x->x_fh < 0.0) x->x_fh = 0.0;
    if (x->x_fl > x->x_fh) {
        const double f = x->x_fl;
        x->x_fl = x->x_fh;
        x->x_fh = f;
    }
    const double T = 1.0 / double(x->x_sr);
    const double kL = std::tan(T * x->x_fl * pi), kH = std::tan(T * x->x_fh * pi);
    double G[3] = {x->x_Gl, x->x_Gm, x->x_Gh};
    for (double& g : G)
        if (std::isnan(g)) g = -HUGE_VAL;
    tilt3x_policy::list l;
    if (!tilt3x_section(G[0], G[1], G[2], kL, kH, tilt3x_mend{}, l.c)) tilt3x_mended(G[0], G[1], G[2], kL, kH, l.c);
    commutation_take(x->x_fade, l);
}

// ---------------------------------------------------------------------------
// Creation and free

void* tilt3x_new(t_symbol* s, long argc, t_atom* argv) {
    t_tilt3x* x = static_cast<t_tilt3x*>(newobject(tilt3x_class));
    if (!x) return nullptr;
    inlet_new(x, nullptr);
    z_dsp_setup(&x->x_obj, 1);
    x->x_forward = outlet_new(x, nullptr);
    outlet_new(x, "signal");
    const int32_t n = sys_getblksize();
    x->x_buffer = static_cast<float*>(std::calloc(size_t(n > 0 ? n : 1), sizeof(float)));
    if (!x->x_buffer) {
        freeobject(x);
        return nullptr;
    }
    x->x_buffer_n = n;

    double g0 = 1.0;
    if (argc > 0) {
        if (argv[0].a_type == A_FLOAT) g0 = argv[0].a_w.w_float;
        else error(" argument non valide (float)");
    }
    x->x_g0 = x->x_g0_created = g0;
    x->x_Gl = x->x_Gm = x->x_Gh = 0.0;
    x->x_fl = 250.0;
    x->x_fh = 8000.0;
    const tilt3x_policy::list pass{{1.0, 0.0, 0.0, 0.0, 0.0}};
    commutation_init(x->x_fade, pass, pass);
    x->x_sr = sys_getsr();
    x->x_fade.length = tilt3x_length(x->x_sr);
    x->x_gain.clear();
    tilt3x_ramp(x);
    tilt3x_coef_hlshelf2(x);
    x->x_obj.z_misc = Z_NO_INPLACE;
    return x;
}

void tilt3x_free(t_tilt3x* x) {
    std::free(x->x_buffer);
    x->x_buffer = nullptr;
    z_dsp_free(&x->x_obj);
}

// ---------------------------------------------------------------------------
// Messages

void tilt3x_g0(t_tilt3x* x, double v) {
    x->x_g0 = v;
    tilt3x_ramp(x);
}

void tilt3x_gain(t_tilt3x* x, double v) { tilt3x_g0(x, v); }

// dB: the value rounded to single precision and scaled by 0.1 in single
// precision, the power of ten in double.
void tilt3x_G0(t_tilt3x* x, double v) {
    x->x_g0 = std::pow(10.0, double(float(v) * 0.1f));
    tilt3x_ramp(x);
}

// A power ratio to dB: the value rounded to single precision, the logarithm
// in double.
double tilt3x_ratio_db(double v) { return 10.0 * std::log10(double(float(v))); }

// A band gain or a corner, then the design.
void tilt3x_set(t_tilt3x* x, double* field, double v) {
    *field = v;
    tilt3x_coef_hlshelf2(x);
}

void tilt3x_gl(t_tilt3x* x, double v) { tilt3x_set(x, &x->x_Gl, tilt3x_ratio_db(v)); }
void tilt3x_Gl(t_tilt3x* x, double v) { tilt3x_set(x, &x->x_Gl, v); }
void tilt3x_gm(t_tilt3x* x, double v) { tilt3x_set(x, &x->x_Gm, tilt3x_ratio_db(v)); }
void tilt3x_Gm(t_tilt3x* x, double v) { tilt3x_set(x, &x->x_Gm, v); }
void tilt3x_gh(t_tilt3x* x, double v) { tilt3x_set(x, &x->x_Gh, tilt3x_ratio_db(v)); }
void tilt3x_Gh(t_tilt3x* x, double v) { tilt3x_set(x, &x->x_Gh, v); }
void tilt3x_fl(t_tilt3x* x, double v) { tilt3x_set(x, &x->x_fl, v); }
void tilt3x_fh(t_tilt3x* x, double v) { tilt3x_set(x, &x->x_fh, v); }

// Back to flat at 250 / 8000 Hz with the creation gain.
void tilt3x_bang(t_tilt3x* x) {
    x->x_Gl = x->x_Gm = x->x_Gh = 0.0;
    x->x_fl = 250.0;
    x->x_fh = 8000.0;
    x->x_g0 = x->x_g0_created;
    tilt3x_ramp(x);
    tilt3x_coef_hlshelf2(x);
}

// "offset", "omni", "face" and "DISPLAY", the selectors of the other modules
// on the message line, passed on as they came.
void tilt3x_forward(t_tilt3x* x, t_symbol* s, long argc, t_atom* argv) {
    outlet_anything(x->x_forward, s, argc, argv);
}

// ---------------------------------------------------------------------------
// Signal processing

t_int* tilt3x_perform(t_int* w);

// A new vector size gets a new buffer; when none can be had the object takes
// no part in the chain.  A new rate redesigns the section and sets both 30 ms
// lengths anew, so that the corners stay where the messages put them.
void tilt3x_dsp(t_tilt3x* x, t_signal** sp, short* count) {
    const int32_t n = int32_t(sp[0]->s_n);
    if (n != x->x_buffer_n || !x->x_buffer) {
        post("tilt3x~ realloc");
        float* b = static_cast<float*>(std::calloc(size_t(n > 0 ? n : 1), sizeof(float)));
        if (!b) return;
        std::free(x->x_buffer);
        x->x_buffer = b;
        x->x_buffer_n = n;
    }
    const float sr = sys_getsr();
    if (sr > 0.f && sr != x->x_sr) {
        x->x_sr = sr;
        x->x_fade.length = tilt3x_length(sr);
        tilt3x_coef_hlshelf2(x);
    }
    commutation_clear(x->x_fade);
    dsp_add(tilt3x_perform, 5, sp[0]->s_vec, sp[1]->s_vec, x, t_int(n), &x->x_obj.z_disabled);
}

// A gain of up to 1.8e19 times a loud input can pass the float range: before
// the section's saturating pass, such a gained sample saturates, so that the
// section sees a finite value where the input was finite.  (The gain is
// never negative.)
void tilt3x_saturate_gained(float* b, const float* in, int n) {
    for (int i = 0; i < n; ++i) b[i] = saturated_overflow(b[i], 1.f, in[i]);
}

// w: input, output, object, n, disabled flag.  The gain stage fills the
// buffer, the crossfading section filters it into the output.
t_int* tilt3x_perform(t_int* w) {
    const t_sample* in = reinterpret_cast<const t_sample*>(w[1]);
    t_sample* out = reinterpret_cast<t_sample*>(w[2]);
    t_tilt3x* x = reinterpret_cast<t_tilt3x*>(w[3]);
    const int n = int(w[4]);
    const int32_t* disabled = reinterpret_cast<const int32_t*>(w[5]);
    if (!*disabled) {
        float* b = x->x_buffer;
        x->x_gain.run(n, [&](int i, const float* g) { b[i] = g[0] * in[i]; });
    }
    commutation_perform(x->x_fade, x->x_buffer, out, n, *disabled != 0,
                        [&] { tilt3x_saturate_gained(x->x_buffer, in, n); });
    return w + 6;
}

// ---------------------------------------------------------------------------
// Help texts

void tilt3x_assist(t_tilt3x* x, void* b, long m, long a, char* s) {
    if (m == ASSIST_INLET) {
        if (a == 0) std::strcpy(s, "Input signal");
        else if (a == 1) std::strcpy(s, "control (g0,gl,gm,gh,fl,fh,bang)");
    } else if (m == ASSIST_OUTLET) {
        if (a == 0) std::strcpy(s, "Output signal");
        else if (a == 1) std::strcpy(s, "forward");
    }
}
}  // namespace

// ---------------------------------------------------------------------------

CLASS_MAIN {
    setup(&tilt3x_class, tilt3x_new, tilt3x_free,
          long(sizeof(t_tilt3x)), nullptr, A_GIMME, 0);
    addmess(tilt3x_dsp, "dsp", A_CANT, 0);
    addmess(tilt3x_assist, "assist", A_CANT, 0);
    addbang(tilt3x_bang);
    addmess(tilt3x_g0, "g0", A_FLOAT, 0);
    addmess(tilt3x_G0, "G0", A_FLOAT, 0);
    addmess(tilt3x_gl, "gl", A_FLOAT, 0);
    addmess(tilt3x_Gl, "Gl", A_FLOAT, 0);
    addmess(tilt3x_gm, "gm", A_FLOAT, 0);
    addmess(tilt3x_Gm, "Gm", A_FLOAT, 0);
    addmess(tilt3x_gh, "gh", A_FLOAT, 0);
    addmess(tilt3x_Gh, "Gh", A_FLOAT, 0);
    addmess(tilt3x_fl, "fl", A_FLOAT, 0);
    addmess(tilt3x_fh, "fh", A_FLOAT, 0);
    addfloat(tilt3x_gain);
    for (const char* word : {"offset", "omni", "face", "DISPLAY"})
        addmess(tilt3x_forward, word, A_GIMME, 0);
    post("%s", "- Orvane~ extern lib : tilt3~ & tilt3x~ - ");
    z_add_signalmethod();
}
