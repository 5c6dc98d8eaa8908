/*
 * Limits how often an owner emits, and sends a centre direction and its two spread images out at
 * staggered times. The limiter emits the first change at once, folds those that follow within the
 * interval into one emission at the tick, and reopens after a tick with nothing pending. The
 * staggered part computes the side images on each emission and arms one clock per image, taking
 * its slots in rotation.
 */
#include "orvane/common/speedlim.h"

#include "orvane/common/geometry.h"

// ---------------------------------------------------------------------------
// Rate limiter

void speedlim_init(speedlim_state* s, t_clock* clock, double interval) {
    s->ready = 1;
    s->pending = 0;
    s->interval = interval;
    s->clock = clock;
}

// With an interval of 20, calls at 0, 5 and 12 emit at 0 and once at 20; the tick at 40 finds
// nothing pending and reopens the limiter.
void start_clock(speedlim_state* s, void* owner, speedlim_action emit) {
    if (!s->ready) {
        s->pending = 1;
        return;
    }
    // Closed before emitting, so a call that the emission brings back here is only marked pending
    // instead of recursing.
    s->ready = 0;
    if (s->clock) clock_fdelay(s->clock, s->interval);
    emit(owner);
}

void speedlim_tick(speedlim_state* s, void* owner, speedlim_action emit) {
    if (s->pending) {
        s->ready = 0;
        if (s->clock) clock_fdelay(s->clock, s->interval);
        emit(owner);
    } else {
        s->ready = 1;
    }
    // Cleared after the emission: a change that the emission itself brings
    // back into the owner (a patch loop) does not keep the limiter going.
    s->pending = 0;
}

// Takes ownership of the clock given to speedlim_init; the null left behind makes a second call
// harmless.
void speedlim_free(speedlim_state* s) {
    if (!s->clock) return;
    clock_unset(s->clock);
    freeobject(s->clock);
    s->clock = nullptr;
}

// ---------------------------------------------------------------------------
// Staggered output

float position_degrees(float radians) {
    return float(double(radians * 180.0f) * 0.3183098861837907);
}

namespace {
// A send's clock has fired: its image leaves as read now.
void staggered_send_fire(staggered_send* s) {
    staggered_output* o = s->output;
    const direction_cell& c = o->image[s->which];
    t_atom list[3];
    atom_setfloat(&list[0], position_degrees(c.az));
    atom_setfloat(&list[1], c.dist);
    atom_setfloat(&list[2], position_degrees(c.el));
    outlet_list(o->outlet[s->which], nullptr, 3, list);
}
}  // namespace

void staggered_new(staggered_output* o, void* centre_outlet, void* left_outlet, void* right_outlet,
                   float start_dist) {
    for (direction_cell& c : o->image) c = {0.0f, start_dist, 0.0f};
    o->outlet[STAGGER_CENTRE] = centre_outlet;
    o->outlet[STAGGER_LEFT] = left_outlet;
    o->outlet[STAGGER_RIGHT] = right_outlet;
    for (auto& slot : o->send)
        for (int k = 0; k < STAGGER_IMAGES; ++k) {
            // The clocks keep the address of their send, and each send that of o, so the structure
            // must not move until staggered_free has run.
            slot[k].output = o;
            slot[k].which = k;
            slot[k].clock = clock_new(&slot[k], staggered_send_fire);
        }
    o->next = 0;
}

void staggered_emit(staggered_output* o, float half_width) {
    direction_cell& c = o->image[STAGGER_CENTRE];
    direction_cell& l = o->image[STAGGER_LEFT];
    direction_cell& r = o->image[STAGGER_RIGHT];
    // The owner sets the centre cell beforehand; the side cells are overwritten here. Sends still
    // waiting from earlier emissions read these same cells, so they will carry the new values.
    spreadlaw(&c.az, &c.el, c.dist, half_width, &l.az, &l.el, &l.dist, &r.az, &r.el, &r.dist);

    // An index out of range restarts at slot 0.
    const int32_t slot = o->next >= 0 && o->next < STAGGER_DEPTH ? o->next : 0;
    o->next = (slot + 1) % STAGGER_DEPTH;
    for (int k = 0; k < STAGGER_IMAGES; ++k) {
        staggered_send& s = o->send[slot][k];
        if (!s.clock) continue;
        // Re-arming drops whatever this slot still had on its way.
        clock_fdelay(s.clock, double(STAGGER_DELAY_MS[k]));
    }
}

void staggered_free(staggered_output* o) {
    for (auto& slot : o->send)
        for (staggered_send& s : slot) {
            if (!s.clock) continue;
            // Stopped before it is freed, so that it cannot fire into a structure that is going
            // away.
            clock_unset(s.clock);
            freeobject(s.clock);
            s.clock = nullptr;
        }
}
