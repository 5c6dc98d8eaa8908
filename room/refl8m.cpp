// The early-reflection generator.
//
// One source signal is written into one block delay line and read back at
// eight taps, each with its own delay and amplitude gain.  The raw taps leave
// on eight outlets; the gained odd taps and the gained even taps are summed
// into two mixes, each filtered with one shared coefficient set and scaled by
// a level that glides over 30 ms.

#include <cmath>
#include <cstdio>
#include <cstring>

#include "orvane/common.h"
#include "block_delay_line.h"
#include "tap_lines.h"

constexpr int TAPS = 8;
constexpr int OUTLETS = 2 + TAPS;
constexpr int PERFORM_ARGS = 1 + OUTLETS + 3;

// The default taps, ms: the same eight delays as the cluster generators.
constexpr float default_tap[TAPS] = {51.129993f, 59.88797f, 62.981976f, 69.09178f,
                                     78.113106f, 83.83587f, 90.19838f,  98.07f};

struct t_refl8m {
    t_pxobject x_obj;
    block_sizes x_size;         // maximum delay, line size, sr, n, nblk
    float* x_mem;               // the block delay memory
    int32_t x_write_block;
    block_reader x_tap[TAPS];
    int32_t x_written;          // vectors written since the memory was last silent
    float x_delay[TAPS];        // tap delays, ms, as the messages gave them
    biquad_coefs x_coef;        // shared by both mix filters
    biquad_df1 x_mix[2];        // filter states of the odd and the even mix
    float x_gain[TAPS];         // tap gains, linear amplitude
    gain_ramp<1> x_level;
    char x_reset;               // the next disabled vector resets the line
};

namespace {
t_class* refl8m_class;

void refl8m_place(t_refl8m* x, int k) {
    place_reader(x->x_tap[k], x->x_mem, x->x_write_block, x->x_size,
                 reader_delay(x->x_size, x->x_delay[k], step_order::write_first));
}

// A silent memory with the writer at the first sample of its last block and
// every tap at its delay (held to one sample up to the circular length of the
// memory less one), and silent mix filters.
void refl8m_reset(t_refl8m* x) {
    clear_written(x->x_mem, x->x_size, x->x_written);
    x->x_written = 0;
    x->x_write_block = x->x_size.nblk;
    for (int k = 0; k < TAPS; ++k) refl8m_place(x, k);
    biquad_clear(x->x_mix[0]);
    biquad_clear(x->x_mix[1]);
}

// ---------------------------------------------------------------------------
// Creation and free

void* refl8m_new(t_symbol* s, long argc, t_atom* argv) {
    t_refl8m* x = static_cast<t_refl8m*>(newobject(refl8m_class));
    if (!x) return nullptr;
    inlet_new(x, "float");
    inlet_new(x, "hlshelfb");
    inlet_new(x, "delays");
    z_dsp_setup(&x->x_obj, 1);
    for (int o = 0; o < OUTLETS; ++o) outlet_new(x, "signal");
    x->x_reset = 1;

    const int32_t sr = saturate_int32(sys_getsr());
    const int32_t n = sys_getblksize();
    const float max_delay = max_delay_argument(argc, argv, sr, n, "refl8m~");
    if (!compute_block_sizes(x->x_size, sr, n, max_delay) || !replace_arrays(&x->x_mem, 1, x->x_size.line_size)) {
        freeobject(x);
        return nullptr;
    }
    x->x_written = 0;
    // No gains, coefficients or level yet: the mixes are silent until all
    // three arrive; the raw taps sound at once.
    for (int k = 0; k < TAPS; ++k) {
        x->x_delay[k] = default_tap[k];
        x->x_gain[k] = 0.f;
    }
    x->x_coef = biquad_coefs{0.f, 0.f, 0.f, 0.f, 0.f};
    x->x_level.clear();
    refl8m_reset(x);
    x->x_obj.z_misc = Z_NO_INPLACE;
    return x;
}

// Out of the signal chain first, so that no perform call can reach the
// memory once it is released.
void refl8m_free(t_refl8m* x) {
    z_dsp_free(&x->x_obj);
    free_arrays(&x->x_mem, 1);
}

// ---------------------------------------------------------------------------
// Messages

void refl8m_float(t_refl8m* x, double f) {
    if (!tap_level(x->x_level, f, x->x_size.sr))
        post("refl8m~: float message --> wrong value (power must be finite)");
}

void refl8m_hlshelfb(t_refl8m* x, t_symbol* s, long argc, t_atom* argv) {
    switch (read_mix_coefs(argc, argv, x->x_coef)) {
    case coefs_reading::taken: break;
    case coefs_reading::wrong_count: post("refl8m~: hlshelfb message --> wrong number (5) "); break;
    case coefs_reading::wrong_type: post("refl8m~: hlshelfb message --> wrong  type of argument (5 float)"); break;
    case coefs_reading::not_finite: post("refl8m~: hlshelfb message --> wrong value (finite float)"); break;
    }
}

// One tap: index (1 to 8), delay in ms, gain.  A tap whose delay differs from
// the one it has jumps to it at once, nothing crossfaded; the delay is stored
// as given and held to the memory (one sample up to its circular length less
// one) where the tap is placed.  The gain is taken whether or not the delay
// changed.
void refl8m_delays(t_refl8m* x, t_symbol* s, long argc, t_atom* argv) {
    if (argc != 3) {
        post("refl8m~: delay message --> wrong number (3) ");
        return;
    }
    if (argv[0].a_type != A_LONG || argv[1].a_type != A_FLOAT || argv[2].a_type != A_FLOAT) {
        post("refl8m~: delay message --> wrong  type of argument (1 int 2 float)");
        return;
    }
    const int32_t index = argv[0].a_w.w_long;
    if (index < 1 || index > TAPS) return;
    const float delay = argv[1].a_w.w_float, gain = argv[2].a_w.w_float;
    // A gain that is not finite would make the mixes not finite even on a
    // silent input.
    if (!std::isfinite(gain)) {
        post("refl8m~: delay message --> wrong value (gain out of range)");
        return;
    }
    const int k = index - 1;
    if (delay != x->x_delay[k]) {
        x->x_delay[k] = delay;
        refl8m_place(x, k);
    }
    x->x_gain[k] = gain;
}

// ---------------------------------------------------------------------------
// Signal processing

t_int* refl8m_perform(t_int* w);

void refl8m_dsp(t_refl8m* x, t_signal** sp, short* count) {
    const int32_t sr = saturate_int32(sys_getsr());
    const int32_t n = int32_t(sp[0]->s_n);
    if (sr != x->x_size.sr || n != x->x_size.n) {
        post("realloc");
        if (!resize_tap_memories(x->x_size, &x->x_mem, 1, sr, n, x->x_written)) return;
    }
    refl8m_reset(x);

    void* args[PERFORM_ARGS];
    int a = 0;
    for (int k = 0; k < 1 + OUTLETS; ++k) args[a++] = sp[k]->s_vec;
    args[a++] = x;
    args[a++] = reinterpret_cast<void*>(t_int(n));
    args[a++] = &x->x_obj.z_disabled;
    dsp_addv(refl8m_perform, PERFORM_ARGS, args);
}

// The gained sum of taps 1, 3, 5, 7 (g and t from tap 1) or of taps 2, 4, 6,
// 8 (from tap 2), innermost bracket first.  `Saturating`: a sum of finite
// products that passes the float range is formed in double and saturated.
template <bool Saturating>
inline float refl8m_sum(const float* g, const float* t) {
    const float s = g[0] * t[0] + (g[6] * t[6] + (g[2] * t[2] + g[4] * t[4]));
    if constexpr (Saturating)
        return saturated_overflow_of(s, double(g[0]) * t[0] + (double(g[6]) * t[6] +
                                                               (double(g[2]) * t[2] + double(g[4]) * t[4])));
    return s;
}

// w: input, odd mix, even mix, taps 1 to 8, object, n, disabled flag.
t_int* refl8m_perform(t_int* w) {
    const t_sample* in = reinterpret_cast<const t_sample*>(w[1]);
    t_sample* out[OUTLETS];
    for (int o = 0; o < OUTLETS; ++o) out[o] = reinterpret_cast<t_sample*>(w[2 + o]);
    t_refl8m* x = reinterpret_cast<t_refl8m*>(w[2 + OUTLETS]);
    const int n = int(w[3 + OUTLETS]);
    const int32_t* disabled = reinterpret_cast<const int32_t*>(w[4 + OUTLETS]);
    t_int* const next = w + PERFORM_ARGS + 1;

    if (*disabled) {
        for (int o = 0; o < OUTLETS; ++o) std::memset(out[o], 0, size_t(n) * sizeof(t_sample));
        if (x->x_reset) {
            refl8m_reset(x);
            x->x_reset = 0;
        }
        return next;
    }
    x->x_reset = 1;

    const block_sizes& sz = x->x_size;
    const biquad_coefs c = x->x_coef;
    biquad_df1 odd = x->x_mix[0], even = x->x_mix[1];
    float g[TAPS];
    float* rp[TAPS];
    for (int k = 0; k < TAPS; ++k) {
        g[k] = x->x_gain[k];
        rp[k] = x->x_tap[k].ptr;
    }
    t_sample* const mix[2] = {out[0], out[1]};
    t_sample* const* tap = out + 2;
    float* wp = write_start(x->x_mem, x->x_write_block, sz);

    // Each sample writes the line before it reads the taps; every tap lies at
    // least one sample behind, so it never reads what was just written.
    for (int i = 0; i < n; ++i) {
        *wp++ = in[i];
        float t[TAPS];
#pragma GCC unroll 8
        for (int k = 0; k < TAPS; ++k) {
            t[k] = *rp[k]++;
            tap[k][i] = t[k];
        }
        const float sa = refl8m_sum<false>(g, t);
        const float sb = refl8m_sum<false>(g + 1, t + 1);
        mix[0][i] = biquad_step<denormal_guard::twice>(c, odd, sa);
        mix[1][i] = biquad_step<denormal_guard::twice>(c, even, sb);
    }

    // The level scales both mixes; a vector in which a mix passed the float
    // range is formed again, saturating there.
    const bool filters_finite = memory_finite(odd) && memory_finite(even);
    if (!scale_mixes_or_refilter(x->x_level, mix, n, filters_finite, [=] {
        refilter_mixes<denormal_guard::twice, TAPS, 2>(x->x_coef, x->x_mix, mix, tap, n,
                                                       [x](const float* t, float* v) {
                                                           for (int m = 0; m < 2; ++m)
                                                               v[m] = refl8m_sum<true>(x->x_gain + m, t + m);
                                                       });
    })) {
        x->x_mix[0] = odd;
        x->x_mix[1] = even;
    }
    settle_mix_states(x->x_mix, 2);

    for (int k = 0; k < TAPS; ++k) {
        x->x_tap[k].ptr = rp[k];
        advance_reader(x->x_tap[k], sz);
    }
    advance_writer(&x->x_mem, 1, x->x_write_block, sz);
    count_written(x->x_written, sz);
    return next;
}

// ---------------------------------------------------------------------------
// Help texts

void refl8m_assist(t_refl8m* x, void* b, long m, long a, char* s) {
    if (m == ASSIST_INLET) {
        if (a == 0) std::strcpy(s, "in1");
        else if (a == 1) std::strcpy(s, "list delays");
        else if (a == 2) std::strcpy(s, "list coef hlshelf");
        else if (a == 3) std::strcpy(s, "float");
    } else if (m == ASSIST_OUTLET) {
        if (a >= 0 && a < OUTLETS) std::snprintf(s, ASSIST_TEXT_SIZE, "out%d", int(a + 1));
    }
}
}  // namespace

// ---------------------------------------------------------------------------

CLASS_MAIN {
    setup(&refl8m_class, refl8m_new, refl8m_free,
          long(sizeof(t_refl8m)), nullptr, A_GIMME, 0);
    addmess(refl8m_dsp, "dsp", A_CANT, 0);
    addmess(refl8m_assist, "assist", A_CANT, 0);
    addmess(refl8m_float, "float", A_FLOAT, 0);
    addmess(refl8m_hlshelfb, "hlshelfb", A_GIMME, 0);
    addmess(refl8m_delays, "delays", A_GIMME, 0);
    print_orvane();
    post("%s", "- Orvane~ extern lib : refl8m~ -");
    z_add_signalmethod();
}
