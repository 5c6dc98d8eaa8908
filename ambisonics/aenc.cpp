// Ambisonic encoders: one mono source placed in a channel set from a position
// list [az dist el], added to the bus that arrives on the encoder's own
// inlets, so that encoders chain along one bus and each adds its source.
//
// The horizontal encoders (W X Y, W X Y U V) fold distance and elevation into
// one factor that scales the directional channels and moves weight to W as
// the source nears the centre.  The height encoder (W X Y Z) turns the
// distance into extra elevation: the centre is the zenith.  The ramped
// encoders glide every gain over 30 ms; the unramped second-order ones apply
// a new position from the next vector on.  The aflank classes are second
// instances of the same encoders under names of their own.
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "amb_shared_enc.h"
#include "orvane/common.h"

namespace {

struct encoder_member {
    const char* name;       // class name
    amb_set set;
    bool ramped;
    const char* who;        // class name in the complaints
    const char* inlet10;    // help text of the rightmost inlet
    const char* spare;      // help text of the other inlets and outlets
    const char* banner;
};

constexpr encoder_member members[] = {
    {"aenc_h1~", amb_set::h1, true, "aenc_h1~", "control (unused)", "", "- Orvane~ extern lib : aenc_h1~ -"},
    {"aflank_h1~", amb_set::h1, true, "aflank_h1~", "", "", "- Orvane~ extern lib : aflank_h1~ -"},
    {"aenc_p1~", amb_set::p1, true, "aenc_p1~", "control (unused)", "unused", "- Orvane~ extern lib : aenc_p1~ -"},
    {"aflank_p1~", amb_set::p1, true, "aflank_p1~", "control (unused)", "unused",
     "- Orvane~ extern lib : aflank_p1~ -"},
    {"aenc_h2~", amb_set::h2, true, "aenc_h2~", "control (unused)", "unused", "- Orvane~ extern lib : aenc_h2~ -"},
    {"aflank_h2~", amb_set::h2, true, "aflank_h2~", "control (unused)", "unused",
     "- Orvane~ extern lib : aflank_h2~ -"},
    // The unramped encoders share the complaints of the ramped second-order ones.
    {"aenc_h2v~", amb_set::h2, false, "aenc_h2~", "control (unused)", "unused", "- Orvane~ extern lib : aenc_h2v~ -"},
    {"aflank_h2v~", amb_set::h2, false, "aflank_h2~", "control (unused)", "unused",
     "- Orvane~ extern lib : aflank_h2v~ -"},
};

constexpr const encoder_member& M = find_member(members, ORVANE_MEMBER);
constexpr int N = amb_channels(M.set);
constexpr bool HEIGHT = M.set == amb_set::p1;
constexpr int INLETS = 11;
constexpr int OUTLETS = 11;
// Inlets right of the bus: proxies numbered from 1 (horizontal classes) or
// plain inlets (height classes).  The position list comes through inlet 9.
constexpr int EXTRA_INLETS = INLETS - 1 - N;
constexpr long CONTROL = 9 - N;
constexpr int PROXIES = HEIGHT ? 0 : EXTRA_INLETS;

struct t_encoder {
    t_pxobject x_obj;
    void* x_proxy[PROXIES > 0 ? PROXIES : 1];
    long x_inlet;            // the number of the proxy a message came through; 0 otherwise
    int32_t x_az;            // degrees
    int32_t x_el;            // degrees
    float x_dist;            // 1 on the loudspeaker circle, 0 at the centre
    float x_coef[N];         // target gains
    uint8_t x_pos_known;     // no position yet: every gain 0
    uint8_t x_zero_pending;  // the next disabled vector writes zeros
    float x_sr;              // host rate, fraction dropped (ramped classes)
    gain_ramp<N> x_ramp;     // the gains applied, gliding to x_coef (ramped classes)
};

t_class* aenc_class;

// The literals below are the ones the encoders have always used (57.295816
// rather than 180/pi, a single-precision degree factor); they are kept so that
// the gains match to the last bit.
void aenc_gains(int32_t az, int32_t el, float dist, float* g) {
    const double d = dist > 1.f ? 1.0 : dist >= -1.f ? double(dist) : -1.0;   // NaN counts as -1
    float e = float(double(el) + std::acos(d) * 57.295816);
    if (e < -180.f) e += 360.f;
    else if (e > 180.f) e -= 360.f;
    const float c = std::cos(e * 0.017453294f);
    // Past the zenith or through the centre the source ends up on the other side.
    int64_t a = az;
    float f = c;
    if (!(c >= 0.f)) {
        a += 180;
        f = -c;
    }
    if (a < 0) a += 360;
    if (a >= 360) a -= 360;
    const double A = double(float(a) * 0.017453294f);
    const double fd = f;
    if constexpr (M.set == amb_set::h1) {
        g[0] = float(std::sqrt(1.0 - 0.666666 * (fd * fd)));
        g[1] = float(0.816497 * fd * std::cos(A));
        g[2] = float(0.816497 * fd * std::sin(A));
    } else if constexpr (M.set == amb_set::h2) {
        constexpr double k = 0.5941111175529372;   // 0.4201 sqrt 2
        const double B = double(float(a) * 0.03490659f);
        const float gg = f * f;
        const float radicand = 5.0f - 2.0f * gg * (1.0f + gg);
        g[0] = float(0.4201 * std::sqrt(double(radicand)));
        g[1] = float(k * fd * std::cos(A));
        g[2] = float(k * fd * std::sin(A));
        g[3] = float(k * double(gg) * std::cos(B));
        g[4] = float(k * double(gg) * std::sin(B));
    } else {
        constexpr double sqrt2 = 1.4142135623730951;
        if (e > 90.f) e = 180.f - e;
        else if (e < -90.f) e = -180.f - e;
        const double E = double(e * 0.017453294f);
        g[0] = 0.57735026f;
        g[1] = float(sqrt2 * std::cos(E) * std::cos(A));
        g[2] = float(sqrt2 * std::cos(E) * std::sin(A));
        g[3] = float(sqrt2 * std::sin(E));
    }
}

// New targets from the stored position, and a fresh glide of 30 ms towards
// them from the gains applied now.
void aenc_set_coef(t_encoder* x) {
    if (x->x_pos_known) aenc_gains(x->x_az, x->x_el, x->x_dist, x->x_coef);
    else
        for (float& c : x->x_coef) c = 0.f;
    if constexpr (M.ramped) {
        double v[N];
        for (int k = 0; k < N; ++k) v[k] = x->x_coef[k];
        x->x_ramp.retarget(v, ramp_length(x->x_sr, 0.03), ramp_rule::float_reciprocal);
    }
}

void* aenc_new(t_symbol* s, long argc, t_atom* argv) {
    auto* x = static_cast<t_encoder*>(newobject(aenc_class));
    if (!x) return nullptr;
    // Inlets made later stand further left: the highest number first.
    if constexpr (HEIGHT)
        for (int k = 0; k < EXTRA_INLETS; ++k) inlet_new(x, nullptr);
    else
        for (long k = PROXIES; k >= 1; --k) x->x_proxy[k - 1] = proxy_new(x, k, &x->x_inlet);
    z_dsp_setup(&x->x_obj, short(N + 1));
    if constexpr (M.ramped) x->x_sr = std::trunc(sys_getsr());
    // Outlets made later stand further left: the spare ones first.
    for (int k = N; k < OUTLETS; ++k) outlet_new(x, nullptr);
    for (int k = 0; k < N; ++k) outlet_new(x, "signal");
    x->x_zero_pending = 1;
    x->x_pos_known = 0;
    x->x_dist = 1.f;
    x->x_az = 0;
    x->x_el = 0;
    x->x_ramp.clear();
    aenc_set_coef(x);
    x->x_obj.z_misc = Z_NO_INPLACE;
    return x;
}

// One atom of the position list into an integer field (degrees, a float's
// fraction dropped) or the distance.  Any other atom keeps the field.
void read_degrees(const t_atom& a, int32_t& field) {
    if (a.a_type == A_LONG) field = a.a_w.w_long;
    else if (a.a_type == A_FLOAT) field = saturate_int32(a.a_w.w_float);
    else error("%s: wrong  type of argument (int or float)", M.who);
}
void read_distance(const t_atom& a, float& field) {
    if (a.a_type == A_LONG) field = float(a.a_w.w_long);
    else if (a.a_type == A_FLOAT) field = a.a_w.w_float;
    else error("%s: wrong  type of argument (int or float)", M.who);
}

// The position list [az dist el].  The horizontal classes take it through the
// control inlet only, and need its three atoms (a shorter list is ignored);
// the height classes take a list of exactly three atoms at any inlet.
void aenc_list(t_encoder* x, t_symbol* s, long argc, t_atom* argv) {
    if constexpr (HEIGHT) {
        if (argc != 3) return;
    } else {
        if (x->x_inlet != CONTROL || argc < 3) return;
    }
    read_degrees(argv[0], x->x_az);
    read_distance(argv[1], x->x_dist);
    read_degrees(argv[2], x->x_el);
    x->x_pos_known = 1;
    aenc_set_coef(x);
}

// The front, on the loudspeaker circle.
void aenc_bang(t_encoder* x) {
    x->x_pos_known = 1;
    x->x_az = 0;
    x->x_dist = 1.f;
    x->x_el = 0;
    aenc_set_coef(x);
}

// The loudspeaker set-up messages that position controllers relay on a shared
// message line: nothing to do with them here.
void aenc_list2(t_encoder* x, t_symbol* s, long argc, t_atom* argv) {}

// The perform routine's vectors, read from its arguments w where they are
// used: the source, the N bus inputs, the N outputs.
struct aenc_vectors {
    const t_int* w;
    const t_sample* src() const { return reinterpret_cast<const t_sample*>(w[1]); }
    const t_sample* in(int k) const { return reinterpret_cast<const t_sample*>(w[2 + k]); }
    t_sample* out(int k) const { return reinterpret_cast<t_sample*>(w[2 + N + k]); }
};

// Samples i .. i + m - 1 under the gains g (one per channel), one channel at a
// time.  The height classes weight the source with the W gain, and the
// directional channels that product with their own gain.
inline ORVANE_INLINE void aenc_held(aenc_vectors v, const float* g, int i, int m) {
    const t_sample* src = v.src() + i;
    for (int k = 0; k < N; ++k) {
        if (HEIGHT && k > 0) apply_gain_twice_add(src, g[0], g[k], v.in(k) + i, v.out(k) + i, m);
        else apply_gain_add(src, g[k], v.in(k) + i, v.out(k) + i, m);
    }
}

// The same while the gains glide: channel k's gains in row k of the table.
inline ORVANE_INLINE void aenc_gliding(aenc_vectors v, const gain_ramp<N>::table& g, int i, int m) {
    const t_sample* src = v.src() + i;
    for (int k = 0; k < N; ++k) {
        if (HEIGHT && k > 0) apply_gains_twice_add(src, g[0], g[k], v.in(k) + i, v.out(k) + i, m);
        else apply_gains_add(src, g[k], v.in(k) + i, v.out(k) + i, m);
    }
}

// The channels under the gliding gains (ramped classes); gives the sample
// where the glide stopped.  A vector kernel apart, so that the settled
// vectors need none of the glide's room.
ORVANE_VECTOR_KERNEL int aenc_glide(const aenc_vectors v, gain_ramp<N>& ramp, int n) {
    return ramp.glide_vector(
        n, [&](int i, int m, const gain_ramp<N>::table& g) ORVANE_INLINE { aenc_gliding(v, g, i, m); });
}

// w: source, N bus inputs, N outputs, object, n, disabled flag.  A vector
// kernel itself: the held gains' loops run in it.
ORVANE_VECTOR_KERNEL t_int* aenc_perform(t_int* w) {
    const aenc_vectors v{w};
    auto* x = reinterpret_cast<t_encoder*>(w[2 + 2 * N]);
    const int n = int(w[3 + 2 * N]);
    const int32_t disabled = *reinterpret_cast<const int32_t*>(w[4 + 2 * N]);
    if (amb_disabled_vector(disabled, x->x_zero_pending, [v](int k) { return v.out(k); }, N, n))
        return w + 2 * N + 5;
    const int i = M.ramped && x->x_ramp.remaining > 0 ? aenc_glide(v, x->x_ramp, n) : 0;
    if (i < n) aenc_held(v, M.ramped ? x->x_ramp.target : x->x_coef, i, n - i);
    return w + 2 * N + 5;
}

void aenc_dsp(t_encoder* x, t_signal** sp, short* count) {
    if constexpr (M.ramped) x->x_sr = std::trunc(sys_getsr());
    void* args[2 * N + 4];
    for (int k = 0; k < 2 * N + 1; ++k) args[k] = sp[k]->s_vec;
    args[2 * N + 1] = x;
    args[2 * N + 2] = reinterpret_cast<void*>(t_int(sp[0]->s_n));
    args[2 * N + 3] = &x->x_obj.z_disabled;
    dsp_addv(aenc_perform, 2 * N + 4, args);
}

// Inlet 9's text names the values in another order than the list carries them.
void aenc_assist(t_encoder* x, void* b, long m, long a, char* s) {
    const char* text = "";
    char named[16];
    if (m == ASSIST_INLET && a >= 0 && a < INLETS) {
        if (a == 0) text = "signal in to be panned";
        else if (a <= N) {
            snprintf(named, sizeof named, "%s in", amb_channel_name(M.set, int(a - 1)));
            text = named;
        } else if (a == 9) text = "control (azimuth elevation distance)";
        else if (a == 10) text = M.inlet10;
        else text = M.spare;
    } else if (m == ASSIST_OUTLET && a >= 0 && a < OUTLETS) {
        if (a < N) {
            snprintf(named, sizeof named, "%s out", amb_channel_name(M.set, int(a)));
            text = named;
        } else {
            text = M.spare;
        }
    }
    snprintf(s, ASSIST_TEXT_SIZE, "%s", text);
}

}  // namespace

CLASS_MAIN {
    setup(&aenc_class, aenc_new, z_dsp_free, long(sizeof(t_encoder)), nullptr, A_GIMME,
          A_NOTHING);
    addmess(aenc_dsp, "dsp", A_CANT, A_NOTHING);
    addmess(aenc_assist, "assist", A_CANT, A_NOTHING);
    addbang(aenc_bang);
    addmess(aenc_list, "list", A_GIMME, A_NOTHING);
    addmess(aenc_list2, "trlist", A_GIMME, A_NOTHING);
    addmess(aenc_list2, "hpvirt", A_GIMME, A_NOTHING);
    addmess(aenc_list2, "3Dcorners", A_GIMME, A_NOTHING);
    print_orvane();
    post("%s", M.banner);
    z_add_signalmethod();
}
