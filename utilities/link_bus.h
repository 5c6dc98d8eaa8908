// The named signal bus: `linksend~` objects copy their input vectors into
// buffers of their own, `linkrecv` objects mix what they find there.  The bus
// is the host symbol of its name: its slot holds the first sender of a singly
// linked list of every sender of that name, registered with the host under
// the tag BUS_TAG, so that a slot held by anything else (the version-line
// flag, a `buffer~`, another class's object) is never read as a sender.
//
// The sender record is read by the readers of other plug-ins: its layout is
// shared through this header and must not change on one side only.
#pragma once

#include "orvane/common.h"

// 's' 'e' 'm' 'g' read as a big-endian integer.
constexpr long BUS_TAG = 0x73656d67;

// The most channels one sender or reader carries: far beyond any loudspeaker
// layout, and a bound on the inlets and outlets a creation argument can ask for.
constexpr int32_t BUS_MAX_CHANNELS = 256;

struct t_linksend {
    t_pxobject x_obj;
    t_symbol* x_name;         // the bus name
    float** x_buffers;        // x_nchan buffers of x_bufsize samples (null when allocation failed)
    t_linksend* x_next;       // next sender of the same name
    int32_t x_nchan;          // channels = signal inlets
    int32_t x_tag;            // BUS_TAG while in the list, else 0
    int32_t x_prepared;       // on the head: the list's buffers were prepared in this chain build
    int32_t x_bufsize;        // samples per buffer: the host's largest vector size at preparation
    int32_t x_sr;             // rate of the last chain build; 0 before the first
    int32_t* x_written;       // per channel, samples written since the buffer last wrapped
    void* x_chain;            // the chain of the last build
    t_sample** x_inputs;      // the inlet vectors of the current build
};

// The channel count of the creation arguments, atom `index`: an integer from 1
// to BUS_MAX_CHANNELS, else a complaint and 4.
int32_t get_channels_number(long index, long argc, const t_atom* argv);

// A reader's channel number, atom `index`, counted from 1: an integer from 1
// on, else a complaint and 1.
int32_t get_channels_ID(long index, long argc, const t_atom* argv);
