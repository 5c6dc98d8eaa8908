// Any-layout horizontal decoders: a first-order (W X Y) or second-order
// (W X Y U V) bus onto loudspeakers that stand on a circle at azimuths the
// user chooses.  The gains come from the pseudo-inverse of the layout's
// re-encoding matrix, weighted per order by the HF half of an order_gains
// list, and are recomputed in the message handlers after every corners or
// gains list; the perform routine takes them at its next vector, unglided.
#include <cstdio>

#include "adec_common.h"

namespace {

struct anylayout_member {
    const char* name;
    int k;                      // channels
    int proxies;                // proxy inlets after the signal inlets
    long corners_proxy;
    long gains_proxy;
    int default_nspk;
    int min_perform, max_perform;   // loudspeaker counts that have a perform routine
    float bang_gain[3];         // HF gains a bang at proxy 2 sets (W, first, second order)
    const char* missing_arg;
    const char* bad_arg;
    const char* design_error;
    const char* bad_count_corners;   // %d: the loudspeaker count
    const char* bad_count_gains;
    const char* bad_type_corners;
    const char* bad_type_gains;
    const char* no_perform;
    const char* inlet_text[8];
    const char* banner;
};

constexpr anylayout_member members[] = {
    {"adec_h1n~", 3, 3, 2, 3, 4, 4, 8, {0.707107f, 0.353553f, 0.f},
     "adec_h1n~: You have to specify the number of loudspeakers (set to default : 4)",
     "adec_h1n~: Number of loudspeakers : argument non valide (set to default : 4)",
     "adec_h1n~ : ERROR in decoding matrix computing : divide by zero",
     "adec_h1n~~: coef message --> wrong number (%d)", "adec_h1n~: coef message --> wrong number(4)",
     "adec_h1n~:wrong  type of argument (int or float)", "adec_h1n~: wrong  type of argument (int or float)",
     " adec_h1n~: routine adec_h1n : erreur nombre out_channels (4-->8)",
     {"W", "X in", "Y in", "", "corners", "gains", nullptr, nullptr},
     "- Orvane~ extern lib : adec_h1n~ -"},
    {"adec_h2n~", 5, 2, 1, 2, 6, 6, 8, {0.f, 0.f, 0.f},
     "adec_h2n~: You have to specify the number of loudspeakers (set to default : 6)",
     "adec_h2n~: Number of loudspeakers : argument non valide (set to default : 6)",
     "adec_h2n~ : ERROR in decoding matrix computing : divide by zero\n",
     "adec_h2n~~: coef message --> wrong number (%d)", "adec_h2n~: coef message --> wrong number(6)",
     "adec_h2n~:wrong  type of argument (int or float)", "adec_h2n~: wrong  type of argument (int or float)",
     " adec_h2n~: routine adec_h2n : erreur nombre out_channels (5-->8)",
     {"W", "X in", "Y in", "U in", "V in", "corners", "gains", nullptr},
     "- Orvane~ extern lib : adec_h2n~ -"},
};

constexpr const anylayout_member& M = find_member(members, ORVANE_MEMBER);
constexpr int K = M.k;
constexpr int ORDERS = K == 3 ? 2 : 3;   // g0, g1 (, g2)

struct t_adec {
    t_pxobject x_obj;
    void* proxy[3];
    long current_inlet;
    float coef[K][adec::MAX_SPK];
    int32_t nspk;
    int32_t azimuth[adec::MAX_SPK];
    float gain_hf[ORDERS];
    float gain_bf[ORDERS];
};

t_class* adec_class;

// The HF weight of each channel: W order 0, X Y order 1, U V order 2.
constexpr int order_of_channel(int j) { return j == 0 ? 0 : j < 3 ? 1 : 2; }

void adec_compute_matrix(t_adec* x) {
    double R[K][adec::MAX_SPK] = {};
    for (int n = 0; n < x->nspk; ++n) {
        const double d = x->azimuth[n];
        R[0][n] = 1;
        R[1][n] = adec::SQRT2 * std::cos(d * 0.017453);
        R[2][n] = adec::SQRT2 * std::sin(d * 0.017453);
        if (K == 5) {
            R[3][n] = adec::SQRT2 * std::cos(d * 0.034906);
            R[4][n] = adec::SQRT2 * std::sin(d * 0.034906);
        }
    }
    float g[K];
    for (int j = 0; j < K; ++j) g[j] = x->gain_hf[order_of_channel(j)];
    if (!adec::pseudo_inverse(R, x->nspk, g, x->coef)) post("%s", M.design_error);
}

// The loudspeaker count of the creation arguments.  The first-order decoder
// takes a long from 0 to 8 (a perform routine exists for 4 to 8 only; with 0
// it has no outlets and its design fails); a negative count has no
// loudspeakers to allocate and takes the default.  The second-order one takes
// any long and runs 6, 7 or 8.
int32_t adec_nspk_argument(long argc, const t_atom* argv) {
    if (argc < 1) {
        error("%s", M.missing_arg);
        return M.default_nspk;
    }
    if (argv[0].a_type != A_LONG) {
        error("%s", M.bad_arg);
        return M.default_nspk;
    }
    const int32_t n = argv[0].a_w.w_long;
    if (K == 5) {
        post("warning maximum number of channels : 8  (default:6)");
        return n >= M.min_perform && n <= M.max_perform ? n : M.default_nspk;
    }
    if (n < 0 || n > adec::MAX_SPK) {
        error("%s", M.bad_arg);
        return M.default_nspk;
    }
    return n;
}

void* adec_new(t_symbol* s, long argc, t_atom* argv) {
    auto* x = static_cast<t_adec*>(newobject(adec_class));
    if (!x) return nullptr;
    x->nspk = adec_nspk_argument(argc, argv);
    for (int p = M.proxies; p >= 1; --p) x->proxy[p - 1] = proxy_new(x, p, &x->current_inlet);
    z_dsp_setup(&x->x_obj, short(K));
    for (int n = 0; n < x->nspk; ++n) outlet_new(x, "signal");
    for (int n = 0; n < x->nspk; ++n) x->azimuth[n] = 360 * n / x->nspk;
    for (int o = 0; o < ORDERS; ++o) x->gain_hf[o] = 0.1f;
    adec_compute_matrix(x);
    x->x_obj.z_misc = Z_NO_INPLACE;
    return x;
}

// Azimuths in whole degrees, one per loudspeaker; a bad atom keeps its
// loudspeaker where it was and the others still move.
void adec_corners(t_adec* x, long argc, t_atom* argv) {
    if (argc != x->nspk) {
        post(M.bad_count_corners, int(x->nspk));
        return;
    }
    for (long n = 0; n < argc; ++n)
        if (!adec::list_degrees(argv[n], &x->azimuth[n])) error("%s", M.bad_type_corners);
    adec_compute_matrix(x);
}

// An order_gains list: the HF weights, then the BF ones (kept, unused).
void adec_gains(t_adec* x, long argc, t_atom* argv) {
    if (argc != 2 * ORDERS) {
        post("%s", M.bad_count_gains);
        return;
    }
    for (int i = 0; i < 2 * ORDERS; ++i) {
        float* g = i < ORDERS ? &x->gain_hf[i] : &x->gain_bf[i - ORDERS];
        if (!adec::list_float(argv[i], g)) error("%s", M.bad_type_gains);
    }
    adec_compute_matrix(x);
}

void adec_list(t_adec* x, t_symbol* s, long argc, t_atom* argv) {
    if (x->current_inlet == M.corners_proxy) adec_corners(x, argc, argv);
    else if (x->current_inlet == M.gains_proxy) adec_gains(x, argc, argv);
}

// At proxy 2 only: the corners inlet of the first-order decoder restores the
// default weights; the gains inlet of the second-order one mutes it until the
// next gains list.
void adec_bang(t_adec* x) {
    if (x->current_inlet != 2) return;
    for (int o = 0; o < ORDERS; ++o) x->gain_hf[o] = M.bang_gain[o];
    adec_compute_matrix(x);
}

ORVANE_VECTOR_KERNEL void adec_decode(const t_int* w, const float (*c)[adec::MAX_SPK], int nspk, int n) {
    adec::decode_sum<K>(w, c, nspk, n);
}

// One routine per loudspeaker count, each with the argument layout of its
// count.
template <int N>
constexpr t_perfroutine adec_perform = adec::decode_perform<t_adec, K, N, adec_decode>;

constexpr t_perfroutine perform_routines[adec::MAX_SPK + 1] = {
    nullptr, nullptr, nullptr, nullptr, adec_perform<4>, adec_perform<5>, adec_perform<6>, adec_perform<7>,
    adec_perform<8>,
};

void adec_dsp(t_adec* x, t_signal** sp, short* count) {
    const int n = x->nspk;
    if (n < M.min_perform || n > M.max_perform || !perform_routines[n]) {
        post("%s", M.no_perform);
        return;
    }
    adec::add_decoder_perform<K>(perform_routines[n], x, sp, n, &x->x_obj.z_disabled);
}

void adec_assist(t_adec* x, void* b, long m, long a, char* s) {
    if (m == ASSIST_INLET) {
        if (a >= 0 && a < 8 && M.inlet_text[a]) snprintf(s, ASSIST_TEXT_SIZE, "%s", M.inlet_text[a]);
    } else if (m == ASSIST_OUTLET && a >= 0 && a < x->nspk) {
        snprintf(s, ASSIST_TEXT_SIZE, "out%ld", a + 1);
    }
}

}  // namespace

CLASS_MAIN {
    setup(&adec_class, adec_new, z_dsp_free, long(sizeof(t_adec)), nullptr, A_GIMME, A_NOTHING);
    addmess(adec_dsp, "dsp", A_CANT, A_NOTHING);
    addmess(adec_assist, "assist", A_CANT, A_NOTHING);
    addbang(adec_bang);
    addmess(adec_list, "list", A_GIMME, A_NOTHING);
    print_orvane();
    post("%s", M.banner);
    z_add_signalmethod();
}
