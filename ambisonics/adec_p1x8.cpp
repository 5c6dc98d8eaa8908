// The cube decoder: a first-order bus with height (W X Y Z) onto eight
// loudspeakers at the corners of a box, a lower and an upper ring of four.
// The user gives loudspeaker 1's azimuth and elevation; the other seven follow
// by symmetry.  The gains are the pseudo-inverse of the box's re-encoding
// matrix, weighted per order, recomputed in the handlers and taken by the
// perform routine at its next vector.
#include <cstdio>

#include "adec_common.h"

namespace {

constexpr int K = 4;   // W X Y Z
constexpr int N = 8;

// pi as the box set-up takes it, and degrees to radians with it.
constexpr double PI_BOX = 3.141593;
constexpr double DEG_TO_RAD = 0.017453294444444444;   // 3.141593 / 180
constexpr double RAD_TO_DEG = 0.3183098510851024;     // 1 / 3.141593

struct t_adec_p1x8 {
    t_pxobject x_obj;
    void* proxy[2];
    long current_inlet;
    float coef[K][adec::MAX_SPK];
    float azimuth[N];     // radians
    float elevation[N];   // radians
    float gain_hf[2];
    float gain_bf[2];
};

t_class* adec_p1x8_class;

void adec_p1x8_compute_lsp_position(t_adec_p1x8* x) {
    float* a = x->azimuth;
    float* e = x->elevation;
    a[1] = -a[0];
    a[4] = a[0];
    a[5] = -a[0];
    a[2] = float(PI_BOX - double(a[1]));
    a[3] = float(PI_BOX - double(a[0]));
    a[6] = a[2];
    a[7] = a[3];
    for (int n = 1; n < 4; ++n) e[n] = e[0];
    for (int n = 4; n < 8; ++n) e[n] = -e[0];
    post("adec_p1x8~: loudspeakers setting");
    for (int n = 0; n < N; ++n)
        post(" Loudspeaker%d Azimuth:%d Elevation:%d", n + 1, int(saturate_int32(double(a[n] * 180.f) * RAD_TO_DEG)),
             int(saturate_int32(double(e[n] * 180.f) * RAD_TO_DEG)));
}

void adec_p1x8_compute_matrix(t_adec_p1x8* x) {
    double R[K][adec::MAX_SPK];
    for (int n = 0; n < N; ++n) {
        const double a = x->azimuth[n];
        const double e = x->elevation[n];
        R[0][n] = 1;
        R[1][n] = std::cos(a) * std::cos(e) * adec::SQRT2;
        R[2][n] = std::sin(a) * std::cos(e) * adec::SQRT2;
        R[3][n] = std::sin(e) * adec::SQRT2;
    }
    const float g[K] = {x->gain_hf[0], x->gain_hf[1], x->gain_hf[1], x->gain_hf[1]};
    if (!adec::pseudo_inverse(R, N, g, x->coef))
        post("adec_p1x8~ : ERROR in decoding matrix computing : dividing by zero");
}

float radians(double degrees) { return float(degrees * DEG_TO_RAD); }

void* adec_p1x8_new(t_symbol* s, long argc, t_atom* argv) {
    auto* x = static_cast<t_adec_p1x8*>(newobject(adec_p1x8_class));
    if (!x) return nullptr;
    x->proxy[1] = proxy_new(x, 2, &x->current_inlet);
    x->proxy[0] = proxy_new(x, 1, &x->current_inlet);
    z_dsp_setup(&x->x_obj, short(K));
    for (int n = 0; n < N; ++n) outlet_new(x, "signal");
    x->gain_hf[0] = x->gain_hf[1] = 1.f;
    x->azimuth[0] = radians(45);
    x->elevation[0] = radians(-35);
    adec_p1x8_compute_lsp_position(x);
    adec_p1x8_compute_matrix(x);
    x->x_obj.z_misc = Z_NO_INPLACE;
    return x;
}

// [azimuth elevation] of loudspeaker 1 in degrees; a bad atom keeps that angle.
void adec_p1x8_corners(t_adec_p1x8* x, long argc, t_atom* argv) {
    if (argc != 2) {
        post("adec_p1x8~: coef message --> wrong number (2)");
        return;
    }
    float* angle[2] = {&x->azimuth[0], &x->elevation[0]};
    for (int i = 0; i < 2; ++i) {
        float deg;
        if (adec::list_float(argv[i], &deg)) *angle[i] = radians(deg);
        else error("adec_p1x8~:wrong  type of argument (int or float)");
    }
    adec_p1x8_compute_lsp_position(x);
    adec_p1x8_compute_matrix(x);
}

void adec_p1x8_gains(t_adec_p1x8* x, long argc, t_atom* argv) {
    if (argc != 4) {
        post("adec_p1x8~: coef message --> wrong number(4)");
        return;
    }
    float* g[4] = {&x->gain_hf[0], &x->gain_hf[1], &x->gain_bf[0], &x->gain_bf[1]};
    for (int i = 0; i < 4; ++i)
        if (!adec::list_float(argv[i], g[i])) error("adec_p1x8~: wrong  type of argument (int or float)");
    adec_p1x8_compute_matrix(x);
}

void adec_p1x8_list(t_adec_p1x8* x, t_symbol* s, long argc, t_atom* argv) {
    if (x->current_inlet == 1) adec_p1x8_corners(x, argc, argv);
    else if (x->current_inlet == 2) adec_p1x8_gains(x, argc, argv);
}

// At the gains inlet: the design again, from the stored values.
void adec_p1x8_bang(t_adec_p1x8* x) {
    if (x->current_inlet == 2) adec_p1x8_compute_matrix(x);
}

ORVANE_VECTOR_KERNEL void adec_p1x8_decode(const t_int* w, const float (*c)[adec::MAX_SPK], int nspk, int n) {
    adec::decode_sum<K>(w, c, nspk, n);
}

constexpr t_perfroutine adec_p1x8_perform = adec::decode_perform<t_adec_p1x8, K, N, adec_p1x8_decode>;

void adec_p1x8_dsp(t_adec_p1x8* x, t_signal** sp, short* count) {
    adec::add_decoder_perform<K>(adec_p1x8_perform, x, sp, N, &x->x_obj.z_disabled);
}

void adec_p1x8_assist(t_adec_p1x8* x, void* b, long m, long a, char* s) {
    static const char* const inlets[] = {"W", "X in", "Y in", "Z in", "corners", "gains"};
    if (m == ASSIST_INLET) {
        if (a >= 0 && a < 6) snprintf(s, ASSIST_TEXT_SIZE, "%s", inlets[a]);
    } else if (m == ASSIST_OUTLET && a >= 0 && a < N) {
        snprintf(s, ASSIST_TEXT_SIZE, "signal out%ld", a + 1);
    }
}

}  // namespace

CLASS_MAIN {
    setup(&adec_p1x8_class, adec_p1x8_new, z_dsp_free, long(sizeof(t_adec_p1x8)), nullptr,
          A_GIMME, A_NOTHING);
    addmess(adec_p1x8_dsp, "dsp", A_CANT, A_NOTHING);
    addmess(adec_p1x8_assist, "assist", A_CANT, A_NOTHING);
    addbang(adec_p1x8_bang);
    addmess(adec_p1x8_list, "list", A_GIMME, A_NOTHING);
    print_orvane();
    post("- Orvane~ extern lib : adec_p1x8~-");
    z_add_signalmethod();
}
