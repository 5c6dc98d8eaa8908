// The criteria-to-energy solver: the direct level Es, the reverberant level
// Rev, the reverberation time Rt, the early decay time Edt and Rd1 become the
// linear powers of the four sections of a room response: the direct sound
// (OD), the early reflections (R1), the cluster (R2) and the reverberation
// (R3).  Each goes alone as a float, for the level inputs that take a power.
//
// The sections are solved in a cascade, R3, R2, R1, OD, each step a section
// delay (a fifth of the period, 12 ms by default) after the one before.  R3,
// R2, R1 and Rt are each paced by a rate limiter of their own (60 ms); an
// input that finds its limiter busy is kept and goes at the limiter's next
// tick with the values current then.
//
// The admissible ranges of Edt and Rd1 follow the energies, so after each new
// R3 or R2 the solver reports, as `crit` messages, the value that the stored
// position gives in the new range; a new Edt or Rd1 value is reported as its
// position in percent.
#include <cmath>
#include <cstdio>

#include "orvane/common.h"

namespace {

// The sections whose output steps wait a section delay.  R3, R2 and R1 have
// a rate limiter each; OD follows R1 without one.
enum { S_R3, S_R2, S_R1, S_OD };
constexpr int LIMITED = S_OD;   // the sections with a limiter

constexpr int INLETS = 6;
constexpr int OUTLETS = 7;
enum { OUT_OD, OUT_R1, OUT_R2, OUT_R3, OUT_RT, OUT_CRIT, OUT_DUMP };

constexpr double DEFAULT_PERIOD = 60.0;
// The floor of R3: the single-precision value of 6e-6.
constexpr float R3_FLOOR = float(6e-6);

struct t_decaysolver {
    t_object d_ob;
    float C;                 // decay coefficient, 10^(-1.2/Rt)
    float es;                // linear direct energy
    float Es;                // last direct level, dB
    float Rt;                // s, within [0.1, 9999]
    float rev;               // linear reverberant level
    float Rev;               // last Rev, dB
    float R3, R2, R1, OD;    // section energies
    float edt_min, edt_max;  // admissible Edt range, s
    float ln_edt_min, ln_edt_max;
    float rd1_min, rd1_max;  // admissible Rd1 range, dB
    float Edt;               // last Edt given, clamped into its range
    float Edt_use;           // the Edt the R2 equation uses
    float Edt_pos;           // fraction of the logarithmic Edt range
    float Rd1;               // last Rd1 given, clamped into its range
    float rd1;               // linear Rd1 in use
    float Rd1_use;           // the Rd1 last computed from its position
    float Rd1_pos;           // fraction of the Rd1 range
    int32_t larger3;         // rev is large against es
    double period;           // ms, the interval of the four limiters
    double section_delay;    // ms, between cascade steps
    speedlim_state limiter[LIMITED];
    speedlim_state limiter_Rt;
    void* proxy[INLETS - 1];
    long current_inlet;      // written by the proxies
    void* out[OUTLETS];
};

t_class* decaysolver_class;

t_symbol* s_crit;
t_symbol* s_Edt;
t_symbol* s_Rd1;

void decaysolver_out_Rt(void* p);
void decaysolver_out_R3(t_decaysolver* x);
void decaysolver_out_R2(t_decaysolver* x);
void decaysolver_out_R1(t_decaysolver* x);
void decaysolver_out_OD(t_decaysolver* x);

// ---------------------------------------------------------------------------
// The cascade's pacing

// The section delay in whole milliseconds.
long section_delay_ms(const t_decaysolver* x) { return saturate_int32(x->section_delay); }

// Section S's output step, as the host calls a scheduled routine.
template <int S>
void scheduled_step(t_decaysolver* x, t_symbol*, long, t_atom*) {
    if constexpr (S == S_R3) decaysolver_out_R3(x);
    else if constexpr (S == S_R2) decaysolver_out_R2(x);
    else if constexpr (S == S_R1) decaysolver_out_R1(x);
    else decaysolver_out_OD(x);
}

// Schedules section S's output step a section delay ahead.  Each call is a
// step of its own: two starts in the same moment (a period of 0) give two
// steps.  The host drops the steps still to come when the object is freed.
template <int S>
void schedule_step(void* p) {
    auto* x = static_cast<t_decaysolver*>(p);
    schedule_delay(x, scheduled_step<S>, section_delay_ms(x), nullptr, 0, nullptr);
}

template <int S>
void start_section(t_decaysolver* x) {
    start_clock(&x->limiter[S], x, schedule_step<S>);
}

template <int S>
void tick_section(t_decaysolver* x) {
    speedlim_tick(&x->limiter[S], x, schedule_step<S>);
}

void start_clock_R3(t_decaysolver* x) { start_section<S_R3>(x); }
void start_clock_R2(t_decaysolver* x) { start_section<S_R2>(x); }
void start_clock_R1(t_decaysolver* x) { start_section<S_R1>(x); }
void speedlim_tick_R3(t_decaysolver* x) { tick_section<S_R3>(x); }
void speedlim_tick_R2(t_decaysolver* x) { tick_section<S_R2>(x); }
void speedlim_tick_R1(t_decaysolver* x) { tick_section<S_R1>(x); }

// Rt's step runs at once.
void start_clock_Rt(t_decaysolver* x) { start_clock(&x->limiter_Rt, x, decaysolver_out_Rt); }
void speedlim_tick_Rt(t_decaysolver* x) { speedlim_tick(&x->limiter_Rt, x, decaysolver_out_Rt); }

// Clocks already armed keep their time.
void set_period(t_decaysolver* x, double period) {
    x->period = period;
    x->section_delay = 0.2 * period;
    for (speedlim_state& l : x->limiter) l.interval = period;
    x->limiter_Rt.interval = period;
}

// ---------------------------------------------------------------------------
// Creation and free

void* decaysolver_new(t_symbol* s, long argc, t_atom* argv) {
    auto* x = static_cast<t_decaysolver*>(newobject(decaysolver_class));
    if (!x) return nullptr;
    for (long k = INLETS - 1; k >= 1; --k) x->proxy[k - 1] = proxy_new(x, k, &x->current_inlet);
    x->out[OUT_DUMP] = outlet_new(x, nullptr);
    x->out[OUT_CRIT] = listout(x);
    for (int k = OUT_RT; k >= OUT_OD; --k) x->out[k] = floatout(x);
    speedlim_new(&x->limiter[S_R1], x, speedlim_tick_R1, DEFAULT_PERIOD);
    speedlim_new(&x->limiter[S_R2], x, speedlim_tick_R2, DEFAULT_PERIOD);
    speedlim_new(&x->limiter[S_R3], x, speedlim_tick_R3, DEFAULT_PERIOD);
    speedlim_new(&x->limiter_Rt, x, speedlim_tick_Rt, DEFAULT_PERIOD);
    set_period(x, DEFAULT_PERIOD);

    x->Rt = 1;
    x->C = float(std::pow(10.0, -1.2));
    x->es = 1;
    x->rev = 0;
    x->R3 = 1;
    x->R2 = 0;
    x->R1 = 0;
    x->OD = 0;
    x->edt_min = 0.1f;
    x->edt_max = 10;
    x->ln_edt_min = std::log(0.1f);
    x->ln_edt_max = std::log(10.0f);
    x->rd1_min = -30;
    x->rd1_max = 0;
    x->Edt = 1;
    x->Edt_use = 1;
    x->Edt_pos = 0;
    x->Rd1_pos = 0;
    // What the dump reports before these are given: the levels that the
    // energies above stand for (-999 dB is a reverberant energy of 0), and
    // the Rd1 that position 0 gives in the first range.
    x->Es = 0;
    x->Rev = -999;
    x->Rd1_use = x->rd1_min;
    x->Rd1 = x->rd1_min;
    x->rd1 = float(std::pow(10.0, 0.1 * double(x->Rd1_use)));
    return x;
}

void decaysolver_free(t_decaysolver* x) {
    for (speedlim_state& l : x->limiter) speedlim_free(&l);
    speedlim_free(&x->limiter_Rt);
}

// ---------------------------------------------------------------------------
// The equations

void refresh_C(t_decaysolver* x) {
    x->C = x->Rt == 0 ? float(std::pow(10.0, -1.2)) : float(std::pow(10.0, -1.2 / double(x->Rt)));
}

// A comparison with a NaN is false.
void refresh_larger3(t_decaysolver* x) {
    if (x->es == 0) post("refresh larger : divide by 0 (es)");
    if (1.0f - x->C == 0) post("refresh larger : divide by 0 (C)");
    x->larger3 = x->rev / x->es > 2.0f * (x->C + 1.0f) / (1.0f - x->C);
}

void do_R3(t_decaysolver* x) {
    const float C = x->C;
    const float c_opp = 1.0f - C;
    if (x->es == 0) post("do_r3 :divide by 0 (es)");
    if (c_opp == 0) post("do_r3 :divide by 0 (c_opp)");
    if (x->larger3) {
        x->R3 = 2.0f * x->es + x->rev;
    } else {
        const float ratio = x->rev / x->es;
        const float es4 = 4.0f * x->es;
        const float C2 = C * C;
        const float c_opp2 = c_opp * c_opp;
        x->R3 = float(double(es4) * (std::sqrt(0.5 * double(ratio) * double(c_opp2) + double(C2)) - double(C)) /
                      double(c_opp2));
    }
    if (x->R3 > 10) x->R3 = 10;
    else if (double(x->R3) < 6e-6) x->R3 = R3_FLOOR;
}

void do_R2(t_decaysolver* x) {
    const float E = x->Edt_use;
    float p;
    if (E < 0.4f) p = E == 0 ? 0.6f : float(0.6 / double(E));
    else if (x->Rt == 0) p = float(((0.4 - double(E)) + 1.0) * 1.5);
    else p = float(((0.4 - double(E)) / double(x->Rt) + 1.0) * 1.5);
    x->R2 = float(double(x->R3) * (std::pow(10.0, double(p)) - 1.0) - double(x->es));
    if (x->R2 > 10) x->R2 = 10;
    else if (x->R2 < 0) x->R2 = 0;
}

void do_R1(t_decaysolver* x) {
    const float direct = x->es * x->rd1;
    x->R1 = float((double(direct) - 0.05 * double(x->R2)) * 3.33);
    if (x->R1 > 10) x->R1 = 10;
    else if (x->R1 < 0) x->R1 = 0;
}

void send_crit(t_decaysolver* x, t_symbol* criterion, const t_atom& value) {
    t_atom a[2];
    atom_setsym(&a[0], criterion);
    a[1] = value;
    outlet_anything(x->out[OUT_CRIT], s_crit, 2, a);
}

void send_crit_percent(t_decaysolver* x, t_symbol* criterion, float position) {
    t_atom a;
    atom_setlong(&a, saturate_int32(100.0f * position));   // a NaN position gives 0
    send_crit(x, criterion, a);
}

void send_crit_value(t_decaysolver* x, t_symbol* criterion, float value) {
    t_atom a;
    atom_setfloat(&a, value);
    send_crit(x, criterion, a);
}

// A new Edt value: its position in the logarithmic range.
void do_Edt_slider(t_decaysolver* x) {
    if (x->Edt > x->edt_max) x->Edt = x->edt_max;
    else if (x->Edt < x->edt_min) x->Edt = x->edt_min;
    const float span = x->ln_edt_max - x->ln_edt_min;
    if (x->ln_edt_max == x->ln_edt_min) post("do_Edt_slider : dividing by zero");
    x->Edt_pos = float((std::log(double(x->Edt)) - double(x->ln_edt_min)) / double(span));
    send_crit_percent(x, s_Edt, x->Edt_pos);
    x->Edt_use = x->Edt;
}

// The Edt the stored position gives in the current range.
void do_Edt_out(t_decaysolver* x) {
    x->Edt_use = std::exp(x->ln_edt_min + (x->ln_edt_max - x->ln_edt_min) * x->Edt_pos);
    send_crit_value(x, s_Edt, x->Edt_use);
}

void do_Rd1_slider(t_decaysolver* x) {
    if (x->Rd1 > x->rd1_max) x->Rd1 = x->rd1_max;
    else if (x->Rd1 < x->rd1_min) x->Rd1 = x->rd1_min;
    if (x->rd1_max == x->rd1_min) post("do_Rd1_slider : dividing by zero");
    x->Rd1_pos = (x->Rd1 - x->rd1_min) / (x->rd1_max - x->rd1_min);
    send_crit_percent(x, s_Rd1, x->Rd1_pos);
    x->rd1 = float(std::pow(10.0, 0.1 * double(x->Rd1)));
}

void do_Rd1_out(t_decaysolver* x) {
    x->Rd1_use = x->rd1_min + (x->rd1_max - x->rd1_min) * x->Rd1_pos;
    x->rd1 = float(std::pow(10.0, 0.1 * double(x->Rd1_use)));
    send_crit_value(x, s_Rd1, x->Rd1_use);
}

// ---------------------------------------------------------------------------
// The output steps, in cascade order

void decaysolver_out_Rt(void* p) {
    auto* x = static_cast<t_decaysolver*>(p);
    outlet_float(x->out[OUT_RT], x->Rt);
    start_clock_R3(x);
}

void decaysolver_out_R3(t_decaysolver* x) {
    do_R3(x);
    edt_range(x->R3, x->es, x->Rt, &x->edt_min, &x->edt_max, &x->ln_edt_min, &x->ln_edt_max);
    do_Edt_out(x);
    outlet_float(x->out[OUT_R3], x->R3);
    start_clock_R2(x);
}

void decaysolver_out_R2(t_decaysolver* x) {
    do_R2(x);
    rd1_range(x->R2, x->es, &x->rd1_min, &x->rd1_max);
    do_Rd1_out(x);
    outlet_float(x->out[OUT_R2], x->R2);
    start_clock_R1(x);
}

// OD is computed with R1 and leaves one section delay later.
void decaysolver_out_R1(t_decaysolver* x) {
    do_R1(x);
    outlet_float(x->out[OUT_R1], x->R1);
    x->OD = x->es - x->R1;
    schedule_step<S_OD>(x);
}

void decaysolver_out_OD(t_decaysolver* x) { outlet_float(x->out[OUT_OD], x->OD); }

// ---------------------------------------------------------------------------
// Inputs

void decaysolver_float(t_decaysolver* x, double f) {
    switch (x->current_inlet) {
    case 0:
        x->Es = float(f);
        x->es = float(std::pow(10.0, 0.1 * f));
        refresh_larger3(x);
        start_clock_R3(x);
        return;
    case 1:
        x->Rt = float(f);
        if (x->Rt > 9999) x->Rt = 9999;
        else if (double(x->Rt) < 0.1) x->Rt = 0.1f;
        refresh_C(x);
        refresh_larger3(x);
        start_clock_Rt(x);
        return;
    case 2:
        x->Rev = float(f);
        x->rev = float(std::pow(10.0, 0.1 * f));
        refresh_larger3(x);
        start_clock_R3(x);
        return;
    case 3:
        x->Edt = float(f);
        do_Edt_slider(x);
        start_clock_R2(x);
        return;
    case 4:
        x->Rd1 = float(f);
        do_Rd1_slider(x);
        start_clock_R1(x);
        return;
    case 5: set_period(x, f); return;
    default: return;
    }
}

// Positions in percent, not bounded: beyond 0 to 100 the value step
// extrapolates beyond the range.
void decaysolver_int(t_decaysolver* x, long n) {
    const int32_t a = saturate_int32(double(n));
    switch (x->current_inlet) {
    case 3:
        x->Edt_pos = float(a) / 100.0f;
        do_Edt_out(x);
        start_clock_R2(x);
        return;
    case 4:
        x->Rd1_pos = float(a) / 100.0f;
        do_Rd1_out(x);
        start_clock_R1(x);
        return;
    case 5: set_period(x, double(a)); return;
    default: post("inlet number error"); return;
    }
}

void decaysolver_state(t_decaysolver* x, t_symbol* s, long argc, t_atom* argv) {
    if (x->current_inlet != 0) return;
    const struct {
        const char* name;
        float value;
    } rows[] = {{"Es", x->Es}, {"Rev", x->Rev}, {"Edt", x->Edt_use}, {"Rd1", x->Rd1_use}, {"Rt", x->Rt}};
    for (const auto& r : rows) {
        t_atom a[2];
        atom_setsym(&a[0], gensym(r.name));
        atom_setfloat(&a[1], r.value);
        outlet_anything(x->out[OUT_DUMP], s_crit, 2, a);
    }
}

void decaysolver_assist(t_decaysolver* x, void* b, long m, long a, char* s) {
    static constexpr const char* inlets[INLETS] = {"Es", "Rt", "rev", "Edt", "Rd1", "speedlim"};
    if (m == ASSIST_INLET && a >= 0 && a < INLETS) snprintf(s, ASSIST_TEXT_SIZE, "%s", inlets[a]);
    else s[0] = 0;
}

}  // namespace

CLASS_MAIN {
    setup(&decaysolver_class, decaysolver_new, decaysolver_free, long(sizeof(t_decaysolver)),
          nullptr, A_GIMME, 0);
    s_crit = gensym("crit");
    s_Edt = gensym("Edt");
    s_Rd1 = gensym("Rd1");
    addfloat(decaysolver_float);
    addint(decaysolver_int);
    addmess(decaysolver_state, "dump", A_GIMME, 0);
    addmess(decaysolver_assist, "assist", A_CANT, 0);
    print_orvane();
    post("- Orvane~ extern lib : decaysolver -");
}
