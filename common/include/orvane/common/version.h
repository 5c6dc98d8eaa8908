// The suite's version line, posted once per host process, and the process-wide
// registry kept in symbol slots.
#pragma once

#include "orvane/host.h"

// The value a flag slot holds once set.  It is an integer in the slot, never a
// pointer.
constexpr intptr_t ORVANE_SLOT_FLAG = 100;

// Posts "Orvane~: version 3.4.1 for Max/MSP - TAVIRO" unless a plug-in of this
// process already did (the flag lives in the slot of the symbol "print_orvane").
void print_orvane(void);

// The registry: started once per process; its head lives in the slot of
// "store_orvane".  No class of the suite calls these.
void create_orvane_list(void* head);
void store_orvane(void* p);
t_symbol* get_orvane(void);

// This plug-in's registry ends, set only in the plug-in that started the registry.
extern void* _TETE;
extern void* _QUEUE;

// True when a symbol's slot holds the flag value.
inline bool slot_holds_flag(const t_symbol* s) {
    return reinterpret_cast<intptr_t>(s->s_thing) == ORVANE_SLOT_FLAG;
}
