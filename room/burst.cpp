// The reflection-cluster generators.
//
// N inputs are mixed through an orthogonal N x N matrix into N delay lines
// with one tap each.  The taps leave unchanged on N tap outlets; M mixes are
// formed from them, filtered with one shared coefficient set and scaled by a
// level that glides over 30 ms.  The input matrix is the feedback matrix of
// the reverberator with the same number of lines, and the mix and tap outlets
// match that reverberator's cluster-mix and line inlets one to one, so that a
// patch wires a generator straight into its reverberator.
//
// One source for the whole family: each plug-in is this file compiled with
// its member's row (ORVANE_MEMBER).

#include <cmath>
#include <cstdio>
#include <cstring>

#include "orvane/common.h"
#include "block_delay_line.h"
#include "fdn_matrix.h"
#include "tap_lines.h"

// ---------------------------------------------------------------------------
// The members

enum class burst_matrix { hadamard8, householder6, householder4 };

enum class burst_mix {
    taps,    // mix k is tap k
    pairs,   // mix k is tap k + tap k + 4
    six,     // the six-line mix-down of the six-line reverberators
};

struct burst_member {
    const char* name;          // class name
    int lines;                 // N: inputs, delay lines, taps
    int mixes;                 // M
    burst_matrix matrix;
    burst_mix mix;
    bool filtered;             // mix filters, level, "hlshelfq" and "float"; else plain
                               // sums and the delays as a "list"
    denormal_guard guard;      // how the mix filters add the anti-denormal constant
    bool zero_every_disabled;  // zeros on every disabled vector, else on the first only
    bool index_text;           // an index above N is complained about
    const char* banner;
    const char* bad_argument;  // name in the creation complaint
    const char* prefix;        // name in the message complaints
};

constexpr burst_member burst_members[] = {
    {"burst8m-x8~", 8, 8, burst_matrix::hadamard8, burst_mix::taps, true, denormal_guard::twice, false,
     true, "- Orvane~ extern lib : burst8m-x8~ -", "burst8m0~", "burst8m~"},
    {"burst8m~", 8, 4, burst_matrix::hadamard8, burst_mix::pairs, true, denormal_guard::twice, true, true,
     "- Orvane~ extern lib : burst8m~ -", "burst8m~", "burst8m~"},
    {"burst6m~", 6, 4, burst_matrix::householder6, burst_mix::six, true, denormal_guard::none, false, true,
     "- Orvane~ extern lib : burst6m~ -", "burst6m~", "burst6m~"},
    {"burst4m~", 4, 4, burst_matrix::householder4, burst_mix::taps, true, denormal_guard::none, false, true,
     "- Orvane~ extern lib : burst4m~ -", "burst4m~", "burst4m~"},
    {"burst8~", 8, 4, burst_matrix::hadamard8, burst_mix::pairs, false, denormal_guard::none, false, false,
     "- Orvane~ extern lib : burst8~ -", "burst8~", "burst8~"},
};

constexpr const burst_member& M = find_member(burst_members, ORVANE_MEMBER);
constexpr int N = M.lines;
constexpr int MIX = M.mixes;
constexpr int PERFORM_ARGS = N + MIX + N + 3;

static_assert(N == (M.matrix == burst_matrix::hadamard8 ? 8 : M.matrix == burst_matrix::householder6 ? 6 : 4));
static_assert(M.mix != burst_mix::taps || MIX == N);
static_assert(M.mix != burst_mix::pairs || (N == 8 && MIX == 4));
static_assert(M.mix != burst_mix::six || (N == 6 && MIX == 4));

// The default taps, ms: the same eight delays as the early-reflection
// generator; a member with N lines takes the first N.
constexpr float default_tap[8] = {51.129993f, 59.88797f, 62.981976f, 69.09178f,
                                  78.113106f, 83.83587f, 90.19838f,  98.07f};

// ---------------------------------------------------------------------------
// The record

struct t_burst {
    t_pxobject x_obj;
    block_sizes x_size;         // maximum delay, line size, sr, n, nblk
    float* x_line[N];           // one block delay memory per line
    int32_t x_write_block;      // shared by the lines
    block_reader x_tap[N];      // the one reader of each line
    int32_t x_written;          // vectors written since the lines were last silent
    float x_delay[N];           // tap delays, ms, as the messages gave them
    biquad_coefs x_coef;        // shared by every mix filter
    biquad_df1 x_state[MIX];
    gain_ramp<1> x_level;
    char x_reset;               // the next disabled vector resets the lines
};

namespace {
t_class* burst_class;

// Silent lines with every tap at its delay (held to one sample up to the
// circular length of the memory less one), and silent mix filters.
void burst_reset(t_burst* x) {
    reset_lines(x->x_line, x->x_tap, x->x_delay, N, x->x_size, step_order::write_first, x->x_write_block,
                x->x_written);
    for (int m = 0; m < MIX; ++m) biquad_clear(x->x_state[m]);
}

// ---------------------------------------------------------------------------
// Creation and free

void* burst_new(t_symbol* s, long argc, t_atom* argv) {
    t_burst* x = static_cast<t_burst*>(newobject(burst_class));
    if (!x) return nullptr;
    if (M.filtered) {
        inlet_new(x, "float");
        inlet_new(x, "hlshelfq");
        inlet_new(x, "delays");
    } else {
        inlet_new(x, "list");
    }
    z_dsp_setup(&x->x_obj, short(N));
    for (int o = 0; o < MIX + N; ++o) outlet_new(x, "signal");
    x->x_reset = 1;

    const int32_t sr = saturate_int32(sys_getsr());
    const int32_t n = sys_getblksize();
    const float max_delay = max_delay_argument(argc, argv, sr, n, M.bad_argument);
    if (!compute_block_sizes(x->x_size, sr, n, max_delay) || !replace_arrays(x->x_line, N, x->x_size.line_size)) {
        freeobject(x);
        return nullptr;
    }
    x->x_written = 0;
    for (int k = 0; k < N; ++k) x->x_delay[k] = default_tap[k];
    // No coefficients and no level yet: the mixes are silent until both arrive.
    x->x_coef = biquad_coefs{0.f, 0.f, 0.f, 0.f, 0.f};
    x->x_level.clear();
    burst_reset(x);
    x->x_obj.z_misc = Z_NO_INPLACE;
    return x;
}

void burst_free(t_burst* x) {
    z_dsp_free(&x->x_obj);
    free_arrays(x->x_line, N);
}

// ---------------------------------------------------------------------------
// Messages

void burst_float(t_burst* x, double f) {
    if (!tap_level(x->x_level, f, x->x_size.sr))
        post("%s: float message --> wrong value (power must be finite)", M.prefix);
}

void burst_hlshelfq(t_burst* x, t_symbol* s, long argc, t_atom* argv) {
    switch (read_mix_coefs(argc, argv, x->x_coef)) {
    case coefs_reading::taken: break;
    case coefs_reading::wrong_count: post("%s: hlshelfq message --> wrong number (5) ", M.prefix); break;
    case coefs_reading::wrong_type:
        post("%s: hlshelfq message --> wrong  type of argument (5 float)", M.prefix);
        break;
    case coefs_reading::not_finite: post("%s: hlshelfq message --> wrong value (finite float)", M.prefix); break;
    }
}

// One tap: index (1 to N) and delay in ms.  A tap whose delay changes jumps
// to it at once, nothing crossfaded; the delay is stored as given and held to
// the memory (one sample up to its circular length less one) where the tap
// is placed.
void burst_delays(t_burst* x, t_symbol* s, long argc, t_atom* argv) {
    if (argc != 2) {
        post("%s: delay message --> wrong number (2) ", M.prefix);
        return;
    }
    if (argv[0].a_type != A_LONG || argv[1].a_type != A_FLOAT) {
        post("%s: delay message --> wrong  type of argument (1 int 1 float)", M.prefix);
        return;
    }
    const int32_t index = argv[0].a_w.w_long;
    if (index > N) {
        if (M.index_text) post("\xA5reverb: delay message --> wrong delay index  (index must be =< %d)", N);
        return;
    }
    if (index < 1) return;
    const int k = index - 1;
    const float delay = argv[1].a_w.w_float;
    const float old = x->x_delay[k];
    x->x_delay[k] = delay;
    if (delay != old)
        place_reader(x->x_tap[k], x->x_line[k], x->x_write_block, x->x_size,
                     reader_delay(x->x_size, delay, step_order::write_first));
}

// ---------------------------------------------------------------------------
// Signal processing

t_int* burst_perform(t_int* w);

void burst_dsp(t_burst* x, t_signal** sp, short* count) {
    const int32_t sr = saturate_int32(sys_getsr());
    const int32_t n = int32_t(sp[0]->s_n);
    if (sr != x->x_size.sr || n != x->x_size.n) {
        post("realloc");
        if (!resize_tap_memories(x->x_size, x->x_line, N, sr, n, x->x_written)) return;
    }
    burst_reset(x);

    void* args[PERFORM_ARGS];
    int a = 0;
    for (int k = 0; k < N + MIX + N; ++k) args[a++] = sp[k]->s_vec;
    args[a++] = x;
    args[a++] = reinterpret_cast<void*>(t_int(n));
    args[a++] = &x->x_obj.z_disabled;
    dsp_addv(burst_perform, PERFORM_ARGS, args);
}

// The N line inputs of sample i.
inline void burst_matrix_step(const t_sample* const* in, int i, float line[N]) {
    if constexpr (M.matrix == burst_matrix::hadamard8) {
        float p[8];
#pragma GCC unroll 8
        for (int c = 0; c < 8; ++c) p[c] = hadamard8_scale(in[c][i]);
        hadamard8_lines(p, line);
    } else {
        float u[N];
#pragma GCC unroll 8
        for (int c = 0; c < N; ++c) u[c] = in[c][i];
        if constexpr (M.matrix == burst_matrix::householder6) householder6_lines(u, line);
        else householder4_lines(u, line);
    }
}

// The M mix inputs of sample i from its N taps.  `Saturating`: a sum of
// finite taps that passes the float range is formed in double and saturated.
template <bool Saturating>
inline void burst_mix_inputs(const float t[N], float v[MIX]) {
    if constexpr (M.mix == burst_mix::taps) {
#pragma GCC unroll 8
        for (int m = 0; m < MIX; ++m) v[m] = t[m];
    } else if constexpr (M.mix == burst_mix::pairs) {
        for (int m = 0; m < 4; ++m) {
            v[m] = t[m] + t[m + 4];
            if constexpr (Saturating) v[m] = saturated_overflow(v[m], t[m], t[m + 4]);
        }
    } else {
        six_line_mixdown<Saturating>(t, v);
    }
}

// w: N inputs, M mixes, N taps, object, n, disabled flag.
t_int* burst_perform(t_int* w) {
    const t_sample* in[N];
    t_sample* mix[MIX];
    t_sample* tap[N];
    int a = 1;
    for (int k = 0; k < N; ++k) in[k] = reinterpret_cast<const t_sample*>(w[a++]);
    for (int m = 0; m < MIX; ++m) mix[m] = reinterpret_cast<t_sample*>(w[a++]);
    for (int k = 0; k < N; ++k) tap[k] = reinterpret_cast<t_sample*>(w[a++]);
    t_burst* x = reinterpret_cast<t_burst*>(w[a++]);
    const int n = int(w[a++]);
    const int32_t* disabled = reinterpret_cast<const int32_t*>(w[a++]);

    if (*disabled) {
        if (M.zero_every_disabled || x->x_reset) {
            for (int m = 0; m < MIX; ++m) std::memset(mix[m], 0, size_t(n) * sizeof(t_sample));
            for (int k = 0; k < N; ++k) std::memset(tap[k], 0, size_t(n) * sizeof(t_sample));
        }
        if (x->x_reset) {
            burst_reset(x);
            x->x_reset = 0;
        }
        return w + a;
    }
    x->x_reset = 1;

    const block_sizes& sz = x->x_size;
    const biquad_coefs c = x->x_coef;
    float* wp[N];
    float* rp[N];
    biquad_df1 st[MIX];
    for (int k = 0; k < N; ++k) {
        wp[k] = write_start(x->x_line[k], x->x_write_block, sz);
        rp[k] = x->x_tap[k].ptr;
    }
    for (int m = 0; m < MIX; ++m) st[m] = x->x_state[m];

    // Each sample writes the lines before it reads the taps; every tap lies
    // at least one sample behind, so it never reads what was just written.
    for (int i = 0; i < n; ++i) {
        float line[N];
        burst_matrix_step(in, i, line);
#pragma GCC unroll 8
        for (int k = 0; k < N; ++k) *wp[k]++ = line[k];

        float t[N];
#pragma GCC unroll 8
        for (int k = 0; k < N; ++k) {
            t[k] = *rp[k]++;
            tap[k][i] = t[k];
        }

        float v[MIX];
        burst_mix_inputs<false>(t, v);
#pragma GCC unroll 8
        for (int m = 0; m < MIX; ++m) {
            if constexpr (M.filtered) mix[m][i] = biquad_step<M.guard>(c, st[m], v[m]);
            else mix[m][i] = v[m];
        }
    }

    // The level scales the filtered mixes only, never the taps or the filter
    // states; a vector in which a mix passed the float range is formed again,
    // saturating there.
    if constexpr (M.filtered) {
        bool filters_finite = true;
        for (int m = 0; m < MIX; ++m) filters_finite = filters_finite && memory_finite(st[m]);
        if (!scale_mixes_or_refilter(x->x_level, mix, n, filters_finite, [=] {
                refilter_mixes<M.guard, N, MIX>(x->x_coef, x->x_state, mix, tap, n,
                                                [](const float* t, float* v) { burst_mix_inputs<true>(t, v); });
            }))
            for (int m = 0; m < MIX; ++m) x->x_state[m] = st[m];
        settle_mix_states(x->x_state, MIX);
    }

    for (int k = 0; k < N; ++k) {
        x->x_tap[k].ptr = rp[k];
        advance_reader(x->x_tap[k], sz);
    }
    advance_writer(x->x_line, N, x->x_write_block, sz);
    count_written(x->x_written, sz);
    return w + a;
}

// ---------------------------------------------------------------------------
// Help texts

void burst_assist(t_burst* x, void* b, long m, long a, char* s) {
    if (m == ASSIST_INLET) {
        if (a >= 0 && a < N) std::snprintf(s, ASSIST_TEXT_SIZE, "in%d", int(a + 1));
        else if (a == N) std::strcpy(s, "list delays");
        else if (M.filtered && a == N + 1) std::strcpy(s, "list coef hlshelfq");
        else if (M.filtered && a == N + 2) std::strcpy(s, "float");
    } else if (m == ASSIST_OUTLET) {
        if (a >= 0 && a < MIX) std::snprintf(s, ASSIST_TEXT_SIZE, "mix%d", int(a + 1));
        else if (a >= MIX && a < MIX + N) std::snprintf(s, ASSIST_TEXT_SIZE, "out%d", int(a - MIX + 1));
    }
}
}  // namespace

// ---------------------------------------------------------------------------

CLASS_MAIN {
    setup(&burst_class, burst_new, burst_free,
          long(sizeof(t_burst)), nullptr, A_GIMME, 0);
    addmess(burst_dsp, "dsp", A_CANT, 0);
    addmess(burst_assist, "assist", A_CANT, 0);
    if (M.filtered) {
        addmess(burst_float, "float", A_FLOAT, 0);
        addmess(burst_hlshelfq, "hlshelfq", A_GIMME, 0);
        addmess(burst_delays, "delays", A_GIMME, 0);
    } else {
        addmess(burst_delays, "list", A_GIMME, 0);
    }
    print_orvane();
    post("%s", M.banner);
    z_add_signalmethod();
}
