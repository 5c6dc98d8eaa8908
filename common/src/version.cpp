/*
 * Keeps program-wide state in the s_thing field of named symbols: since gensym returns the same
 * symbol for the same name, a flag there limits the banner and the list set-up to one run.
 */
#include "orvane/common/version.h"

void* _TETE = nullptr;
void* _QUEUE = nullptr;

namespace {
void set_slot_flag(t_symbol* s) {
    s->s_thing = reinterpret_cast<void*>(ORVANE_SLOT_FLAG);
}
}  // namespace

void print_orvane(void) {
    t_symbol* s = gensym("print_orvane");
    if (slot_holds_flag(s)) return;
    post("Orvane~: version 3.4.1 for Max/MSP - TAVIRO");
    set_slot_flag(s);
}

void create_orvane_list(void* head) {
    t_symbol* started = gensym("create_orvane_list");
    if (slot_holds_flag(started)) return;
    _TETE = head;
    _QUEUE = head;
    post("create orvane list");
    set_slot_flag(started);
    gensym("store_orvane")->s_thing = head;
}

// Replaces only the pointer that get_orvane's symbol carries; _TETE and _QUEUE keep the first
// head.
void store_orvane(void* p) {
    gensym("store_orvane")->s_thing = p;
}

t_symbol* get_orvane(void) {
    return gensym("store_orvane");
}
