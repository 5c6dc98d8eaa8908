// Decoder-gain generators: the weight of each ambisonic order for a number of
// loudspeakers and a decoding law (0 basic, 1 max-rE, 2 in-phase), sent as
// one order_gains list, the HF set first, then the BF set, each by its own
// law.  The decoders take the list on their gains inlet.
#include <cmath>
#include <cstdio>

#include "orvane/common.h"

namespace {

struct weights_member {
    const char* name;
    int orders;   // 2: g0 g1; 3: g0 g1 g2
    // Closing of the unknown-law lines: the second-order generator leaves its
    // parenthesis open.
    const char* law_close;
    const char* banner;
};

constexpr weights_member members[] = {
    {"aweights_h1", 2, ")", "- Orvane~ extern lib : aweights_h1 -"},
    {"aweights_p1", 2, ")", "- Orvane~ extern lib : aweights_p1 -"},
    {"aweights_h2", 3, "", "- Orvane~ extern lib : aweights_h2 -"},
};

constexpr const weights_member& M = find_member(members, ORVANE_MEMBER);
constexpr int ORDERS = M.orders;

struct t_aweights {
    t_object x_obj;
    void* x_outlet;
    float gain[2][ORDERS];   // HF set, BF set; a set keeps its values under an unknown law
    int32_t law_hf;
    int32_t law_bf;
    int32_t nspk;
};

t_class* aweights_class;

// One set of weights by `law` for `n` loudspeakers, with each class's
// literals and precisions.  False for a law other than 0, 1 and 2.
bool aweights_law(int32_t law, int32_t nspk, float* g) {
    const float n = float(nspk);
    constexpr bool h1 = same_text(ORVANE_MEMBER, "aweights_h1");
    constexpr bool p1 = same_text(ORVANE_MEMBER, "aweights_p1");
    switch (law) {
    case 0:   // basic
        if (h1) g[0] = std::sqrt(n * 0.33333334f);
        else if (p1) g[0] = float(std::sqrt(double(n)) * 0.5);
        else g[0] = std::sqrt(n * 0.2f);
        g[1] = g[0];
        if (ORDERS == 3) g[2] = g[0];
        return true;
    case 1:   // max-rE
        if (h1) {
            g[0] = std::sqrt(n * 0.5f);
            g[1] = float(double(g[0]) * 0.707);
        } else if (p1) {
            g[0] = std::sqrt(n * 0.5f);
            g[1] = float(double(g[0]) * 0.577);
        } else {
            g[0] = std::sqrt(n * 0.33333334f);
            g[1] = float(double(g[0]) * 0.866);
            g[2] = 0.5f * g[0];
        }
        return true;
    case 2:   // in-phase
        if (h1) {
            g[0] = std::sqrt(n * 0.6666667f);
            g[1] = g[0] * 0.5f;
        } else if (p1) {
            g[0] = float(std::sqrt(double(n * 3.f)) * 0.5);
            g[1] = g[0] * 0.33333334f;
        } else {
            g[0] = float(std::sqrt(double(n) * 0.51440329218107));
            g[1] = float(double(g[0]) * 0.667);
            g[2] = float(double(g[0]) * 0.167);
        }
        return true;
    default:
        return false;
    }
}

// Computes both sets and sends them.  No loudspeakers, or a negative count
// (whose square roots are no numbers), computes and sends nothing.
void aweights_calcul_coeff(t_aweights* x) {
    if (x->nspk == 0) {
        post("%s : error loudspeaker = 0 ", M.name);
        return;
    }
    if (x->nspk < 0) {
        post("%s : error loudspeaker < 0 ", M.name);
        return;
    }
    if (!aweights_law(x->law_hf, x->nspk, x->gain[0]))
        post("%s : unknown decoding law for HF (0:Basic 1:MaxRe 2:InPhase%s", M.name, M.law_close);
    if (!aweights_law(x->law_bf, x->nspk, x->gain[1]))
        post("%s : unknown decoding law for BF (0:Basic 1:MaxRe 2:InPhase%s", M.name, M.law_close);
    t_atom list[2 * ORDERS];
    for (int s = 0; s < 2; ++s)
        for (int o = 0; o < ORDERS; ++o) atom_setfloat(&list[s * ORDERS + o], x->gain[s][o]);
    outlet_list(x->x_outlet, nullptr, 2 * ORDERS, list);
}

// [law_hf law_bf N], each a long; a bad atom keeps that field.
void aweights_read(t_aweights* x, long argc, t_atom* argv) {
    int32_t* field[3] = {&x->law_hf, &x->law_bf, &x->nspk};
    for (int i = 0; i < 3; ++i) {
        if (argv[i].a_type == A_LONG) *field[i] = argv[i].a_w.w_long;
        else error("%s:wrong  type of argument (int)", M.name);
    }
}

void* aweights_new(t_symbol* s, long argc, t_atom* argv) {
    auto* x = static_cast<t_aweights*>(newobject(aweights_class));
    if (!x) return nullptr;
    if (argc == 3) aweights_read(x, argc, argv);
    else error("wrong number of arguments (3)");
    intin(x, 1);
    intin(x, 2);
    x->x_outlet = listout(x);
    aweights_calcul_coeff(x);
    return x;
}

void aweights_free(t_aweights* x) {}

void aweights_list(t_aweights* x, t_symbol* s, long argc, t_atom* argv) {
    if (argc != 3) {
        post("%s: coef message --> wrong number(3)", M.name);
        return;
    }
    aweights_read(x, argc, argv);
    aweights_calcul_coeff(x);
}

void aweights_bang(t_aweights* x) { aweights_calcul_coeff(x); }

// The host's integer inlet 1 stands rightmost: the loudspeaker count.
void aweights_int1(t_aweights* x, long n) { x->nspk = int32_t(n); }
// Its integer inlet 2, the middle one: the BF law.
void aweights_int(t_aweights* x, long n) { x->law_bf = int32_t(n); }

void aweights_assist(t_aweights* x, void* b, long m, long a, char* s) {
    static const char* const inlets[] = {"decoding law + number of loudspeakers", "decoding law for BF",
                                         "number fo loudspeakers"};
    if (m == ASSIST_INLET) {
        if (a >= 0 && a < 3) snprintf(s, ASSIST_TEXT_SIZE, "%s", inlets[a]);
    } else if (m == ASSIST_OUTLET && a == 0) {
        snprintf(s, ASSIST_TEXT_SIZE, "g0HF, g1HF, g0BF, g1BF");
    }
}

}  // namespace

CLASS_MAIN {
    setup(&aweights_class, aweights_new, aweights_free, long(sizeof(t_aweights)), nullptr,
          A_GIMME, A_NOTHING);
    addmess(aweights_assist, "assist", A_CANT, A_NOTHING);
    addbang(aweights_bang);
    addinx(aweights_int1, 1);
    addinx(aweights_int, 2);
    addmess(aweights_list, "list", A_GIMME, A_NOTHING);
    print_orvane();
    post("%s", M.banner);
}
