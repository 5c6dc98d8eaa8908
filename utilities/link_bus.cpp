/*
 * Turns creation arguments into channel numbers; a missing or unusable atom costs a complaint and
 * a default, never a failure.
 */
#include "link_bus.h"

int32_t get_channels_number(long index, long argc, const t_atom* argv) {
    if (index < 0 || index >= argc) {
        error("multiplex : You have to specify the number of loudspeakers (set to default : 4)");
        return 4;
    }
    const t_atom& a = argv[index];
    // A float atom is refused even when whole: 8.0 gives 4.
    if (a.a_type == A_LONG && a.a_w.w_long >= 1 && a.a_w.w_long <= BUS_MAX_CHANNELS) return a.a_w.w_long;
    error("multiplex : Number of loudspeakers : argument non valide (set to default : 4)");
    return 4;
}

int32_t get_channels_ID(long index, long argc, const t_atom* argv) {
    // No upper bound: the one-channel reader skips senders with too few channels, so 9 takes
    // nothing from a sender of 8.
    if (index >= 0 && index < argc && argv[index].a_type == A_LONG && argv[index].a_w.w_long >= 1)
        return argv[index].a_w.w_long;
    error("linkrecv: loudspeakers : argument non valide (set to default : 1)");
    return 1;
}
