// Shared by the host classes: their entries and the few argument readers they
// have in common.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>

#include <string>

#include "orvane/app/sound_file.h"
#include "orvane/host.h"

namespace orvane::app {

void impulse_main();
void noise_main();
void sine_main();
void sig_main();
void readsf_main();
void writesf_main();
void print_main();
void pack_main();
void buffer_main();
void route_main();
void msg_main();

// Hands one line of a `print` object to the program's print output.
void print_line(const std::string& line);

// Records that object x lost (part of) the sound file it writes.
void note_file_failure(const void* x);

// A writesf~ freed now drops its recording (set_recordings_abandoned).
bool recordings_abandoned();

// Sends atoms through an outlet as a message box sends them: nothing is a
// bang, a leading symbol is the selector, one number an int or a float,
// several numbers a list.
void outlet_message_box(void* out, long argc, t_atom* argv);

inline bool atom_is_num(const t_atom& a) { return a.a_type == A_LONG || a.a_type == A_FLOAT; }

inline double atom_num(const t_atom& a) {
    return a.a_type == A_LONG ? double(a.a_w.w_long) : a.a_type == A_FLOAT ? double(a.a_w.w_float) : 0.0;
}

// Float to integer without undefined behaviour: NaN gives 0, out-of-range
// values the nearest bound.
inline int64_t saturate_to_int(double v, int64_t lo, int64_t hi) {
    if (std::isnan(v)) return 0;
    if (v <= double(lo)) return lo;
    if (v >= double(hi)) return hi;
    return int64_t(v);
}

inline const char* atom_kind(const t_atom& a) {
    switch (a.a_type) {
    case A_LONG: return "int";
    case A_FLOAT: return "float";
    case A_SYM: return "symbol";
    default: return "atom";
    }
}

}  // namespace orvane::app
