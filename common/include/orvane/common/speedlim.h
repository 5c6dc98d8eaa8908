// The rate limiter and the staggered output of the control objects that are
// given positions faster than their consumers need them.
//
// Rate limiter: at most one result per interval.  The first change after a
// quiet interval goes out at once and starts an interval; further changes
// within it are only marked, and the values stored when the interval ends go
// out once then, starting the next one.  An interval that ends with nothing
// marked makes the limiter ready again.  The limiter keeps no copy of the
// values: its owner stores them in its own record and supplies the emit
// action that computes and sends its result from them.
//
// Staggered output: the emit action of the source-position controllers.  It
// widens the centre direction into a left and a right image with `spreadlaw`
// and sends the three position lists 0, 10 and 20 ms later, centre first.
// Each send reads its direction when it leaves, not when it was scheduled.
// The sends are driven by clocks of the output itself, so freeing the owner
// (which frees the output first) cancels whatever has not left yet.
#pragma once

#include <cstdint>

#include "orvane/host.h"

// ---------------------------------------------------------------------------
// Rate limiter

struct speedlim_state {
    t_clock* clock;    // fires when an interval ends
    double interval;   // ms; owners may change it between intervals
    int32_t ready;     // 1: no interval running, the next change goes out at once
    int32_t pending;   // 1: a change arrived during the running interval
};

// An owner's emit action: computes and sends (or schedules) its result from
// the values stored in the owner at that moment.
typedef void (*speedlim_action)(void* owner);

// Sets a limiter up in its owner's creation routine: ready, nothing pending,
// `interval` ms, and a clock that calls tick(owner) when an interval ends.  The
// owner's tick routine calls `speedlim_tick` with this limiter and its emit
// action.
void speedlim_init(speedlim_state* s, t_clock* clock, double interval);
template <class T>
void speedlim_new(speedlim_state* s, void* owner, void (*tick)(T*), double interval) {
    speedlim_init(s, clock_new(owner, tick), interval);
}

// Called by a handler once it has stored a change: when ready, starts an
// interval and runs emit(owner) at once; otherwise marks the change pending.
void start_clock(speedlim_state* s, void* owner, speedlim_action emit);

// The end of an interval: a pending change runs emit(owner) and starts the
// next interval; otherwise the limiter becomes ready.
void speedlim_tick(speedlim_state* s, void* owner, speedlim_action emit);

// Unsets and frees the clock: the first thing an owner's free routine does.
void speedlim_free(speedlim_state* s);

// ---------------------------------------------------------------------------
// Staggered output

// A direction as the position lists carry it: azimuth and elevation in
// radians, distance normalised to the loudspeaker radius.
struct direction_cell {
    float az;
    float dist;
    float el;
};

enum { STAGGER_CENTRE = 0, STAGGER_LEFT = 1, STAGGER_RIGHT = 2, STAGGER_IMAGES = 3 };

// Delay of each image's send after the emission, ms.
constexpr long STAGGER_DELAY_MS[STAGGER_IMAGES] = {0, 10, 20};

// Emissions whose sends can be on their way at once.  Behind a rate limiter
// there is never more than one (its sends end 20 ms into a 30 ms interval);
// an owner that emits without the limiter gets this many, and an emission
// beyond them takes over the sends of the oldest one still on its way, which
// would have carried the same values a few ms later.
constexpr int STAGGER_DEPTH = 8;

struct staggered_output;

// One scheduled list: the clock that sends image `which` when it fires.
struct staggered_send {
    t_clock* clock;
    staggered_output* output;
    int32_t which;
};

struct staggered_output {
    // Centre, left, right.  The owner writes the centre; the spread law writes
    // the left and right images at each emission.  A side image keeps its
    // elevation through an emission at distance 0, where it has none.
    direction_cell image[STAGGER_IMAGES];
    void* outlet[STAGGER_IMAGES];
    staggered_send send[STAGGER_DEPTH][STAGGER_IMAGES];
    int32_t next;    // the emission slot the next emission takes
};

// Sets the output up in its owner's creation routine: every image at azimuth
// 0, elevation 0 and distance `start_dist`, the three list outlets, and the
// clocks of the sends.
void staggered_new(staggered_output* o, void* centre_outlet, void* left_outlet, void* right_outlet,
                   float start_dist);

// The emit action: the left and right images from the centre with
// `spreadlaw` and the half-width `half_width` (radians), then the three sends
// scheduled 0, 10 and 20 ms ahead.  Allocates nothing.
void staggered_emit(staggered_output* o, float half_width);

// Unsets and frees the clocks of the sends: nothing scheduled leaves after
// this.  Called from the owner's free routine.
void staggered_free(staggered_output* o);

// A radian angle as a position list carries it in degrees: the radians times
// 180 in single precision, widened, times 1/pi in double precision, rounded
// to float.
float position_degrees(float radians);
