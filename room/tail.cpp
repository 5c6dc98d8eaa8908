// The feedback-delay-network reverberators.
//
// N delay lines, each read through its two-shelf absorption filter, are fed
// back into each other through an orthogonal matrix; each line also takes its
// own input signal through a gliding input gain, and the filtered line
// outputs are mixed down to the outlets, scaled by one level, with the
// cluster mixes added behind the level where a member has them.
//
// One source for the whole family: each plug-in is this file compiled with
// its member's row (ORVANE_MEMBER), so every loop below is sized and every
// branch on the member is decided at compile time.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "orvane/common.h"
#include "block_delay_line.h"
#include "fdn_matrix.h"
#include "hlshelf2.h"
#include "line_gain.h"

// ---------------------------------------------------------------------------
// The members

enum class tail_matrix { hadamard8, householder6, householder4 };

enum class tail_output {
    hadamard8,   // eight filtered lines, level, mixes, unscaled Hadamard (tail8m-x8~)
    pairs4,      // lines k and k + 4 summed, level, mixes, four-channel stage
    taps6,       // 1.225 y3, 1.225 y4, 0.866 (y1 + y5), 0.866 (y2 + y6), then as pairs4
    lines4,      // one line per output, then as pairs4
    bank,        // outlet k is line k: no level, no matrix
};

enum class tail_disabled {
    zero_every_vector,   // zeros on every disabled vector
    zero_first_vector,   // zeros on the first disabled vector, then the outlets are left alone
};

struct tail_member {
    const char* name;          // class name
    int lines;                 // lines allocated, set, reset and recomputed
    int sounding;              // lines the perform routine runs (their inlets are read)
    int mixes;                 // cluster-mix inlets, leftmost
    int outlets;
    tail_matrix matrix;
    tail_output output;
    bool level;                // a "float" level (all but the banks)
    bool snaps_gains;          // dsp and the disabled reset snap the line gains (not the banks)
    bool every_line_twice;     // every line filter adds 1e-37 twice (the banks); else line 1 only
    tail_disabled disabled;
    const char* banner;
    const char* line_assist;   // help text of a line inlet, with its number
    const char* ramp_notice;   // posted when dsp resizes the gain buffers, or null
    const char* line_notice;   // posted when dsp resizes the lines
};

constexpr const char* cluster_output = "in%d (cluster output)";
constexpr const char* ramp_lines = "realloc ramp lines";
constexpr const char* delay_lines = "realloc delay lines due to change in s_r or buf_size";

constexpr tail_member tail_members[] = {
    {"tail8m-x8~", 8, 8, 8, 8, tail_matrix::hadamard8, tail_output::hadamard8, true, true, false,
     tail_disabled::zero_every_vector, "- Orvane~ extern lib : tail8m-x8~ -", cluster_output,
     ramp_lines, delay_lines},
    {"tail8m~", 8, 8, 4, 4, tail_matrix::hadamard8, tail_output::pairs4, true, true, false,
     tail_disabled::zero_every_vector, "- Orvane~ extern lib :  tail8m~ ", cluster_output,
     ramp_lines, delay_lines},
    {"tail8~", 8, 8, 0, 4, tail_matrix::hadamard8, tail_output::pairs4, true, true, false,
     tail_disabled::zero_first_vector, "- Orvane~ extern lib : tail8~ -", cluster_output,
     ramp_lines, delay_lines},
    {"tail6m~", 6, 6, 4, 4, tail_matrix::householder6, tail_output::taps6, true, true, false,
     tail_disabled::zero_first_vector, "- Orvane~ extern lib : tail6m~ -", cluster_output,
     ramp_lines, delay_lines},
    {"tail6~", 6, 6, 0, 4, tail_matrix::householder6, tail_output::taps6, true, true, false,
     tail_disabled::zero_first_vector, "- Orvane~ extern lib : tail6~ -", cluster_output,
     "realloc delay lines", "realloc"},
    {"tail4m~", 4, 4, 4, 4, tail_matrix::householder4, tail_output::lines4, true, true, false,
     tail_disabled::zero_first_vector, "- Orvane~ extern lib : tail4m~ -", cluster_output,
     ramp_lines, delay_lines},
    {"tail4~", 4, 4, 0, 4, tail_matrix::householder4, tail_output::lines4, true, true, false,
     tail_disabled::zero_first_vector, "- Orvane~ extern lib : tail4~ -", cluster_output,
     ramp_lines, delay_lines},
    {"tailbank8-x8~", 8, 8, 0, 8, tail_matrix::hadamard8, tail_output::bank, false, false, true,
     tail_disabled::zero_first_vector, "- Orvane~ extern lib : tailbank8-x8~ -", "in%d", nullptr,
     "realloc"},
    {"tailbank16-x16~", 16, 8, 0, 8, tail_matrix::hadamard8, tail_output::bank, false, false, true,
     tail_disabled::zero_first_vector, "- Orvane~ extern lib : tailbank16-x16~ -", "in%d", nullptr,
     "realloc"},
};

constexpr const tail_member& M = find_member(tail_members, ORVANE_MEMBER);
constexpr int N = M.lines;
constexpr int S = M.sounding;
constexpr int MIX = M.mixes;
constexpr int OUT = M.outlets;
constexpr int PERFORM_ARGS = MIX + S + OUT + 3;

static_assert(S <= N && S == (M.matrix == tail_matrix::hadamard8 ? 8 : M.matrix == tail_matrix::householder6 ? 6 : 4));
static_assert(M.output != tail_output::hadamard8 || (OUT == 8 && MIX == 8));
static_assert(M.output == tail_output::hadamard8 || M.output == tail_output::bank || OUT == 4);
static_assert(MIX == 0 || MIX == OUT);

// The default delays, the maximum delay times 1/2, 1/4, 1/6, ... 1/(2N) as the
// nearest floats.
constexpr float default_share[16] = {0.5f,         0.25f,       0.16666667f,   0.125f,
                                     0.1f,         0.083333336f, 0.071428575f, 0.0625f,
                                     0.055555556f, 0.05f,        0.045454547f, 0.041666668f,
                                     0.03846154f,  0.035714287f, 0.033333335f, 0.03125f};

// ---------------------------------------------------------------------------
// The record

struct t_tail {
    t_pxobject x_obj;
    block_sizes x_size;             // maximum delay, line size, sr, n, nblk
    float* x_line[N];               // one block delay memory per line
    int32_t x_write_block;          // shared by the lines
    block_reader x_reader[N];       // one reader per line
    int32_t x_written;              // vectors written since the lines were last silent
    float x_fl, x_fh;               // crossover frequencies, Hz
    float x_T;                      // reverberation time, s
    float x_low, x_mid, x_high;     // factors of T per band
    float x_delay[N];               // line delays, ms, as the messages gave them
    biquad_coefs x_coef[N];
    biquad_df1 x_state[N];
    line_gain x_gain[N];            // input gains with their buffers
    int32_t x_gain_n;               // samples in each gain buffer
    gain_ramp<1> x_level;
    char x_reset;                   // the next disabled vector resets the lines
};

namespace {
t_class* tail_class;

// ---------------------------------------------------------------------------
// Helpers

void tail_release(t_tail* x) {
    free_arrays(x->x_line, N);
    for (int k = 0; k < N; ++k) {
        std::free(x->x_gain[k].buffer);
        x->x_gain[k].buffer = nullptr;
    }
}

bool tail_gain_buffers(t_tail* x, int32_t n) {
    float* fresh[N];
    for (int k = 0; k < N; ++k) fresh[k] = x->x_gain[k].buffer;
    if (!replace_arrays(fresh, N, n)) return false;
    for (int k = 0; k < N; ++k) x->x_gain[k].buffer = fresh[k];
    x->x_gain_n = n;
    return true;
}

// The delay from which line k's absorption is computed: the stored delay
// when the line runs it, else the delay the line runs, held to its memory
// (one sample up to the circular length), so that the absorption follows the
// delay the line really has.
float tail_absorbing_delay(const t_tail* x, int k) {
    const block_sizes& s = x->x_size;
    const float ms = x->x_delay[k];
    const int32_t d = ms_to_samples(s.sr, ms);
    if (d >= 1 && d <= longest_delay(s, step_order::read_first)) return ms;
    return float(double(reader_delay(s, ms, step_order::read_first)) * 1000.0 / double(s.sr));
}

// Line k's filter from T, the factors and its delay: G = -0.06 x delay / T dB
// per pass (60 dB in T seconds), divided by each band's factor.  The line list
// scales by the reciprocal of each factor, "freq" and creation divide; the
// two round differently and each keeps its own.
void tail_design(t_tail* x, int k, bool reciprocal) {
    const float G = float(double(tail_absorbing_delay(x, k)) * -0.06 / double(x->x_T));
    float lo, mi, hi;
    if (reciprocal) {
        lo = (1.f / x->x_low) * G;
        mi = (1.f / x->x_mid) * G;
        hi = G * (1.f / x->x_high);
    } else {
        lo = G / x->x_low;
        mi = G / x->x_mid;
        hi = G / x->x_high;
    }
    coef_hlshelf2(&lo, &mi, &hi, &x->x_fl, &x->x_fh, &x->x_coef[k]);
}

void tail_snap_gains(t_tail* x) {
    for (int k = 0; k < N; ++k) line_gain_snap(x->x_gain[k], x->x_gain_n);
}

// Silent lines with every reader at its delay, and silent filters.
void tail_reset_lines(t_tail* x) {
    reset_lines(x->x_line, x->x_reader, x->x_delay, N, x->x_size, step_order::read_first, x->x_write_block,
                x->x_written);
    for (int k = 0; k < N; ++k) biquad_clear(x->x_state[k]);
}

// ---------------------------------------------------------------------------
// Creation and free

void* tail_new(t_symbol* s, long argc, t_atom* argv) {
    t_tail* x = static_cast<t_tail*>(newobject(tail_class));
    if (!x) return nullptr;
    if (M.level) inlet_new(x, "float");
    inlet_new(x, "freq");
    inlet_new(x, "list");
    z_dsp_setup(&x->x_obj, short(MIX + N));
    for (int o = 0; o < OUT; ++o) outlet_new(x, "signal");
    x->x_reset = 1;

    const int32_t sr = saturate_int32(sys_getsr());
    const int32_t n = sys_getblksize();
    if (!tail_gain_buffers(x, n)) {
        freeobject(x);
        return nullptr;
    }

    const float max_delay = max_delay_argument(argc, argv, sr, n, M.name);
    if (!compute_block_sizes(x->x_size, sr, n, max_delay) || !replace_arrays(x->x_line, N, x->x_size.line_size)) {
        freeobject(x);
        return nullptr;
    }
    x->x_written = 0;

    x->x_fl = 250.f;
    x->x_fh = 8000.f;
    x->x_T = 1.f;
    x->x_low = x->x_mid = x->x_high = 1.f;
    for (int k = 0; k < N; ++k) {
        x->x_delay[k] = max_delay * default_share[k];
        x->x_gain[k].ramp.clear();
        x->x_gain[k].ramp.remaining = 1;
        biquad_clear(x->x_state[k]);
    }
    for (int k = 0; k < N; ++k) tail_design(x, k, false);
    tail_reset_lines(x);
    x->x_level.clear();
    x->x_level.remaining = 1;
    x->x_obj.z_misc = Z_NO_INPLACE;
    return x;
}

void tail_free(t_tail* x) {
    z_dsp_free(&x->x_obj);
    tail_release(x);
}

// ---------------------------------------------------------------------------
// Messages

// The level, a power: a 30 ms glide toward its square root (0 when it is not
// above 0), the increment in double from the unrounded root.
void tail_float(t_tail* x, double f) {
    if (f == HUGE_VAL) {
        post("\xA5reverb: float message --> wrong value (power must be finite)");
        return;
    }
    const double v = f > 0 ? std::sqrt(f) : 0.0;
    x->x_level.retarget(&v, ramp_length(double(float(x->x_size.sr)), 0.03), ramp_rule::double_divide);
}

// One line: index, input gain, T, low, mid and high factors, delay (ms).  T
// and the factors are stored for the whole object, but only this line is
// recomputed.
void tail_delays(t_tail* x, t_symbol* s, long argc, t_atom* argv) {
    if (argc != 7) {
        post("\xA5reverb: delay message --> wrong number (7) ");
        return;
    }
    if (argv[0].a_type != A_LONG) {
        post("\xA5reverb: delay message --> wrong  type of argument (1 int 6 float)");
        return;
    }
    for (int i = 1; i < 7; ++i)
        if (argv[i].a_type != A_FLOAT) {
            post("\xA5reverb: delay message --> wrong  type of argument (1 int 6 float)");
            return;
        }
    const int32_t index = argv[0].a_w.w_long;
    if (index < 1 || index > N) {
        post("\xA5reverb: delay message --> wrong delay index  (index must be =< %d)", N);
        return;
    }
    const float gain = argv[1].a_w.w_float, T = argv[2].a_w.w_float;
    const float low = argv[3].a_w.w_float, mid = argv[4].a_w.w_float, high = argv[5].a_w.w_float;
    const float delay = argv[6].a_w.w_float;
    // T or a factor of 0 or below (or none at all) would give infinite or
    // undefined band gains, or lines that gain energy at each pass.  An
    // infinite one gives a band without loss.
    for (float v : {T, low, mid, high})
        if (!(v > 0.f)) {
            post("\xA5reverb: delay message --> wrong value (T and factors must be > 0)");
            return;
        }
    // A gain that is not finite, or whose glide from where the line's gain
    // stands would not be, would leave the lines not finite until the next
    // reset, even on a silent input.
    const int k = index - 1;
    if (!std::isfinite(gain) || !std::isfinite(gain - x->x_gain[k].ramp.current[0])) {
        post("\xA5reverb: delay message --> wrong value (gain out of range)");
        return;
    }
    if (!std::isfinite(delay)) {
        post("\xA5reverb: delay message --> wrong value (delay must be finite)");
        return;
    }
    line_gain_start(x->x_gain[k], gain, x->x_size.sr);
    x->x_T = T;
    x->x_low = low;
    x->x_mid = mid;
    x->x_high = high;
    const float old = x->x_delay[k];
    x->x_delay[k] = delay;
    tail_design(x, k, true);
    if (delay != old)
        place_reader(x->x_reader[k], x->x_line[k], x->x_write_block, x->x_size,
                     reader_delay(x->x_size, delay, step_order::read_first));
}

// The crossover frequencies of every line.
void tail_freq(t_tail* x, t_symbol* s, long argc, t_atom* argv) {
    if (argc != 2) {
        post("\xA5reverb: freq message --> wrong number (2) ");
        return;
    }
    if (argv[0].a_type != A_FLOAT || argv[1].a_type != A_FLOAT) {
        post("\xA5reverb: delay message --> wrong  type of argument (2 float)");
        return;
    }
    x->x_fl = argv[0].a_w.w_float;
    x->x_fh = argv[1].a_w.w_float;
    for (int k = 0; k < N; ++k) tail_design(x, k, false);
}

// ---------------------------------------------------------------------------
// Signal processing

t_int* tail_perform(t_int* w);

void tail_dsp(t_tail* x, t_signal** sp, short* count) {
    const int32_t sr = saturate_int32(sys_getsr());
    const int32_t n = int32_t(sp[0]->s_n);
    if (n != x->x_gain_n) {
        if (M.ramp_notice) post("%s", M.ramp_notice);
        if (!tail_gain_buffers(x, n)) return;
    }
    if (M.snaps_gains) tail_snap_gains(x);
    if (sr != x->x_size.sr || n != x->x_size.n) {
        post("%s", M.line_notice);
        // New memories first; on failure the old ones stay, with the sizes
        // the object still holds, and no perform routine is added.
        block_sizes sized{};
        if (!compute_block_sizes(sized, sr, n, x->x_size.max_delay)) return;
        if (!replace_arrays(x->x_line, N, sized.line_size)) return;
        x->x_size = sized;
        x->x_written = 0;
    }
    tail_reset_lines(x);

    void* args[PERFORM_ARGS];
    int a = 0;
    for (int m = 0; m < MIX; ++m) args[a++] = sp[m]->s_vec;
    for (int k = 0; k < S; ++k) args[a++] = sp[MIX + k]->s_vec;
    for (int o = 0; o < OUT; ++o) args[a++] = sp[MIX + N + o]->s_vec;
    args[a++] = x;
    args[a++] = reinterpret_cast<void*>(t_int(n));
    args[a++] = &x->x_obj.z_disabled;
    dsp_addv(tail_perform, PERFORM_ARGS, args);
}

// The four-channel output stage: I - J/2 with its rows permuted.
inline void tail_four(t_sample* const* out, int i, const float a[4]) {
    float o[4];
    householder4_lines(a, o);
    for (int m = 0; m < 4; ++m) out[m][i] = o[m];
}

t_int* tail_perform(t_int* w) {
    const t_sample* mix[MIX > 0 ? MIX : 1];
    const t_sample* in[S];
    t_sample* out[OUT];
    int a = 1;
    for (int m = 0; m < MIX; ++m) mix[m] = reinterpret_cast<const t_sample*>(w[a++]);
    for (int k = 0; k < S; ++k) in[k] = reinterpret_cast<const t_sample*>(w[a++]);
    for (int o = 0; o < OUT; ++o) out[o] = reinterpret_cast<t_sample*>(w[a++]);
    t_tail* x = reinterpret_cast<t_tail*>(w[a++]);
    const int n = int(w[a++]);
    const int32_t* disabled = reinterpret_cast<const int32_t*>(w[a++]);

    if (*disabled) {
        if (M.disabled == tail_disabled::zero_every_vector || x->x_reset)
            for (int o = 0; o < OUT; ++o) std::memset(out[o], 0, size_t(n) * sizeof(t_sample));
        if (x->x_reset) {
            if (M.snaps_gains) tail_snap_gains(x);
            tail_reset_lines(x);
            x->x_reset = 0;
        }
        return w + a;
    }
    x->x_reset = 1;

    // Working copies for this vector; coefficients a handler changes take
    // effect at the next one.
    const block_sizes& sz = x->x_size;
    float* rp[S];
    float* wp[S];
    const float* g[S];
    biquad_df1 st[S];
    biquad_coefs c[S];
    for (int k = 0; k < S; ++k) {
        rp[k] = x->x_reader[k].ptr;
        wp[k] = write_start(x->x_line[k], x->x_write_block, sz);
        st[k] = x->x_state[k];
        c[k] = x->x_coef[k];
        line_gain_fill(x->x_gain[k], n);
        g[k] = x->x_gain[k].buffer;
    }
    constexpr denormal_guard rest = M.every_line_twice ? denormal_guard::twice : denormal_guard::once;

    for (int i = 0; i < n; ++i) {
        // Read every line, then filter it; the filtered value is the line's
        // output, taken before its input is added.
        float y[S];
        y[0] = biquad_step<denormal_guard::twice>(c[0], st[0], *rp[0]++);
#pragma GCC unroll 16
        for (int k = 1; k < S; ++k) y[k] = biquad_step<rest>(c[k], st[k], *rp[k]++);

        float line[S];
        if constexpr (M.matrix == tail_matrix::hadamard8) {
            float p[8];
#pragma GCC unroll 16
            for (int k = 0; k < 8; ++k) {
                if constexpr (M.output == tail_output::bank) p[k] = hadamard8_scale(y[k] + g[k][i] * in[k][i]);
                else p[k] = hadamard8_scale(in[k][i] * g[k][i] + y[k]);
            }
            hadamard8_lines(p, line);
        } else {
            float u[S];
#pragma GCC unroll 16
            for (int k = 0; k < S; ++k) u[k] = in[k][i] * g[k][i] + y[k];
            if constexpr (M.matrix == tail_matrix::householder6) householder6_lines(u, line);
            else householder4_lines(u, line);
        }
#pragma GCC unroll 16
        for (int k = 0; k < S; ++k) *wp[k]++ = line[k];

        // What the output stage starts from, held in the outlets.
        if constexpr (M.output == tail_output::hadamard8) {
            constexpr int from[8] = {0, 4, 1, 5, 2, 6, 3, 7};
#pragma GCC unroll 16
            for (int o = 0; o < 8; ++o) out[o][i] = y[from[o]];
        } else if constexpr (M.output == tail_output::pairs4) {
#pragma GCC unroll 16
            for (int o = 0; o < 4; ++o) out[o][i] = y[o] + y[o + 4];
        } else if constexpr (M.output == tail_output::taps6) {
            float o[4];
            six_line_mixdown(y, o);
            for (int k = 0; k < 4; ++k) out[k][i] = o[k];
        } else {   // lines4, bank
#pragma GCC unroll 16
            for (int o = 0; o < OUT; ++o) out[o][i] = y[o];
        }
    }

    // The level, once per output sample, and the output matrix.
    if constexpr (M.output == tail_output::hadamard8) {
        x->x_level.run(n, [&](int i, const float* u) {
            float o[8], R[8];
#pragma GCC unroll 8
            for (int m = 0; m < 8; ++m) o[m] = u[0] * out[m][i] + mix[m][i];
            hadamard8(o, R);
            constexpr int row[8] = {0, 4, 1, 5, 2, 6, 3, 7};
#pragma GCC unroll 8
            for (int m = 0; m < 8; ++m) out[m][i] = R[row[m]];
        });
    } else if constexpr (M.output != tail_output::bank) {
        x->x_level.run(n, [&](int i, const float* u) {
            float v[4];
#pragma GCC unroll 4
            for (int m = 0; m < 4; ++m) {
                if constexpr (MIX > 0) v[m] = u[0] * out[m][i] + mix[m][i];
                else v[m] = u[0] * out[m][i];
            }
            tail_four(out, i, v);
        });
    }

    for (int k = 0; k < S; ++k) {
        x->x_reader[k].ptr = rp[k];
        advance_reader(x->x_reader[k], sz);
        x->x_state[k] = st[k];
    }
    advance_writer(x->x_line, S, x->x_write_block, sz);
    count_written(x->x_written, sz);
    return w + a;
}

// ---------------------------------------------------------------------------
// Help texts

void tail_assist(t_tail* x, void* b, long m, long a, char* s) {
    if (m == ASSIST_INLET) {
        if (a >= 0 && a < MIX) std::snprintf(s, ASSIST_TEXT_SIZE, "in%d (cluster mix%d)", int(a + 1), int(a + 1));
        else if (a >= MIX && a < MIX + N) std::snprintf(s, ASSIST_TEXT_SIZE, M.line_assist, int(a + 1));
        else if (a == MIX + N) std::strcpy(s, "list delays");
        else if (a == MIX + N + 1) std::strcpy(s, "list freq");
        else if (M.level && a == MIX + N + 2) std::strcpy(s, "float (reverb gain)");
    } else if (m == ASSIST_OUTLET) {
        if (a >= 0 && a < OUT) std::snprintf(s, ASSIST_TEXT_SIZE, "out%d", int(a + 1));
    }
}
}  // namespace

// ---------------------------------------------------------------------------

CLASS_MAIN {
    setup(&tail_class, tail_new, tail_free,
          long(sizeof(t_tail)), nullptr, A_GIMME, 0);
    addmess(tail_dsp, "dsp", A_CANT, 0);
    addmess(tail_assist, "assist", A_CANT, 0);
    if (M.level) addmess(tail_float, "float", A_FLOAT, 0);
    addmess(tail_delays, "list", A_GIMME, 0);
    addmess(tail_freq, "freq", A_GIMME, 0);
    print_orvane();
    post("%s", M.banner);
    z_add_signalmethod();
}
