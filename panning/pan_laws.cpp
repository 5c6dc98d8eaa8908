// Control pan laws: a point (x, y) of the square becomes the power fractions
// of N loudspeakers on its edge, one float per outlet.  x arrives on the left
// (hot) inlet, y on the right (cold) one.
//
// The outlets carry the loudspeakers in their clockwise order from
// front-left, turned so that the leftmost outlet carries the rear-left one
// (and, from six loudspeakers on, the next one the side-left).  They fire from
// the rightmost to the leftmost, so that a list packed from them (hot left)
// comes out once, complete.
#include <cstdio>

#include "orvane/common.h"

namespace {

// What a bang does.
enum class bang_rule {
    recompute,   // the law again with the stored x and y
    x_to_zero,   // x := 0, then the law
    ignore,
};

// The laws with one calling form.
void rect4_law(float x, float y, float* g) { rect4(x, y, &g[0], &g[1], &g[2], &g[3]); }
void rect5_law(float x, float y, float* g) { rect5(x, y, g); }
void rect6_law(float x, float y, float* g) { rect6(x, y, g); }
void rect7_law(float x, float y, float* g) { rect7(x, y, g); }
void rect8_law(float x, float y, float* g) { rect8(x, y, g); }
void rect12_law(float x, float y, float* g) { rect12(x, y, g); }

constexpr int MAX_N = 12;

// The string list that holds rect12's help texts: the two inlets, then the
// twelve outlets from left to right.
constexpr short RECT12_HELP = 30195;

struct rect_member {
    const char* name;
    int n;                            // loudspeakers
    void (*law)(float, float, float*);
    int turn;                         // outlet k carries gain (k - turn) mod n
    bang_rule bang;
    const char* outlet_text[MAX_N];   // left to right; none: from the string list
    short help_list;                  // the string list of the help texts, or 0
    const char* banner;
};

constexpr rect_member members[] = {
    {"rect4", 4, rect4_law, 1, bang_rule::recompute,
     {"lsp4(back)", "lsp1(front)", "lsp2(front)", "lsp3(back)"}, 0,
     "- Orvane~ extern lib : rect4 -"},
    {"rect5", 5, rect5_law, 1, bang_rule::ignore,
     {"lsp5(back)", "lsp1(front)", "lsp2(front)", "lsp3(front)", "lsp4(back)"}, 0,
     "- Orvane~ extern lib : rect5 -"},
    {"rect6", 6, rect6_law, 2, bang_rule::x_to_zero,
     {"lsp5(back)", "lsp6(middle)", "lsp1(front)", "lsp2(front)", "lsp3(middle)", "lsp4(back)"}, 0,
     "- Orvane~ extern lib : rect6 -"},
    {"rect7", 7, rect7_law, 2, bang_rule::ignore,
     {"lsp6(back)", "lsp7(middle)", "lsp1(front)", "lsp2(front)", "lsp3(front)", "lsp4(middle)",
      "lsp5(back)"}, 0,
     "- Orvane~ extern lib : rect7 -"},
    {"rect8", 8, rect8_law, 2, bang_rule::ignore,
     {"lsp7(back)", "lsp8(middle)", "lsp1(front)", "lsp2(front)", "lsp3(front)", "lsp4(middle)",
      "lsp5(back)", "lsp6(back)"}, 0,
     "- Orvane~ extern lib : rect8 -"},
    {"rect12", 12, rect12_law, 2, bang_rule::ignore, {}, RECT12_HELP,
     "- Orvane~ extern lib : rect12 -"},
};

constexpr const rect_member& M = find_member(members, ORVANE_MEMBER);
constexpr int N = M.n;

constexpr int gain_of_outlet(int k) { return ((k - M.turn) % N + N) % N; }

struct t_rect {
    t_object r_ob;
    float r_x;          // last x
    float r_y;          // last y
    float r_gain[N];    // the gains of the last computation, clockwise from FL
    void* r_proxy;      // the right inlet; the host removes it with the object
    long r_inlet;       // written by the proxy: 0 left, 1 right
    void* r_out[N];     // left to right
};

t_class* rect_class;

void* rect_new(t_symbol* s, long argc, t_atom* argv) {
    auto* x = static_cast<t_rect*>(newobject(rect_class));
    if (!x) return nullptr;
    x->r_proxy = proxy_new(x, 1, &x->r_inlet);
    for (int k = N - 1; k >= 0; --k) x->r_out[k] = floatout(x);
    x->r_x = 0;
    x->r_y = 1;
    for (float& g : x->r_gain) g = 0;
    return x;
}

// The law with the stored x and y; the gains leave from the rightmost outlet.
void rect_output(t_rect* x) {
    M.law(x->r_x, x->r_y, x->r_gain);
    for (int k = N - 1; k >= 0; --k) outlet_float(x->r_out[k], x->r_gain[gain_of_outlet(k)]);
}

void rect_float(t_rect* x, double f) {
    if (x->r_inlet == 1) {
        x->r_y = float(f);
        return;
    }
    x->r_x = float(f);
    rect_output(x);
}

void rect_int(t_rect* x, long n) { rect_float(x, double(float(n))); }

void rect_bang(t_rect* x) {
    if constexpr (M.bang == bang_rule::ignore) return;
    if constexpr (M.bang == bang_rule::x_to_zero) x->r_x = 0;
    rect_output(x);
}

void rect_assist(t_rect* x, void* b, long m, long a, char* s) {
    if (m == ASSIST_INLET) {
        if (a < 0 || a > 1) return;
        if constexpr (M.help_list != 0) assist_string(M.help_list, m, a, 1, 3, s);
        else snprintf(s, ASSIST_TEXT_SIZE, "%s", a == 0 ? "x" : "y");
    } else if (m == ASSIST_OUTLET) {
        if (a < 0 || a >= N) return;
        if constexpr (M.help_list != 0) assist_string(M.help_list, m, a, 1, 3, s);
        else snprintf(s, ASSIST_TEXT_SIZE, "%s", M.outlet_text[a]);
    }
}

}  // namespace

CLASS_MAIN {
    setup(&rect_class, rect_new, nullptr, long(sizeof(t_rect)), nullptr, A_GIMME, 0);
    addbang(rect_bang);
    addfloat(rect_float);
    addint(rect_int);
    addmess(rect_assist, "assist", A_CANT, 0);
    print_orvane();
    post("%s", M.banner);
    if constexpr (M.help_list != 0) rescopy(four_char('S', 'T', 'R', '#'), M.help_list);
}
