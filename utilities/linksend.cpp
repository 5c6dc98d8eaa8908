// linksend~ NAME NCHAN: puts NCHAN signals on the bus NAME.  Each vector of
// each inlet is copied into a buffer of the sender's own, where the readers of
// the bus (`linkrecv`) find it; nothing is sent through cords.
//
// The senders of one name form a list whose head sits in the name's slot.  A
// sender pushes itself at the front when created and takes itself out when
// freed.  The host runs creation and free routines, handlers and perform
// routines on one thread, one at a time, so a reader (a `linkrecv` perform
// routine) always finds the list whole between two changes and takes no
// lock.  The unlink takes the tag off the head while it changes the list and
// tags whichever sender heads it afterwards: the tag marks the list's members.
#include <cstring>

#include "link_bus.h"

namespace {

t_class* linksend_class;

// Buffers come from the host's allocator; a sender without buffers (bufsize
// 0) writes nothing and readers take nothing from it.
float* bus_get_bytes(int32_t n) { return reinterpret_cast<float*>(t_getbytes(long(n) * long(sizeof(float)))); }

void bus_free_bytes(float* b, int32_t n) {
    if (b) t_freebytes(b, long(n) * long(sizeof(float)));
}

void bus_set_zero(float* b, int32_t n) {
    if (b) set_zero(b, n);
}

void bus_free(t_linksend* x) {
    if (x->x_buffers)
        for (int32_t i = 0; i < x->x_nchan; ++i) {
            bus_free_bytes(x->x_buffers[i], x->x_bufsize);
            x->x_buffers[i] = nullptr;
        }
    x->x_bufsize = 0;
}

// Buffers of `size` samples for every channel, all cleared; reallocated only
// when the size changes.  All or none.
void bus_setup(t_linksend* x, int32_t size) {
    if (size != x->x_bufsize) {
        bus_free(x);
        for (int32_t i = 0; i < x->x_nchan; ++i) {
            x->x_buffers[i] = bus_get_bytes(size);
            if (!x->x_buffers[i]) {
                bus_free(x);
                error("linksend~: %s: out of memory", x->x_name->s_name);
                return;
            }
        }
        x->x_bufsize = size;
    }
    for (int32_t i = 0; i < x->x_nchan; ++i) bus_set_zero(x->x_buffers[i], x->x_bufsize);
}

void bus_init_sampswritten(t_linksend* x) {
    for (int32_t i = 0; i < x->x_nchan; ++i) x->x_written[i] = 0;
}

t_linksend* bus_head(t_symbol* name) { return static_cast<t_linksend*>(slot_block_of(name, BUS_TAG)); }

// Pushes the sender at the front of its name's list, unless the name's slot
// belongs to another user of the symbol.  The new member's next is set before
// it is stored in the slot.
void linksend_link(t_linksend* x) {
    t_linksend* head = bus_head(x->x_name);
    if (!head && x->x_name->s_thing) {
        error("linksend~: %s: symbol in use", x->x_name->s_name);
        return;
    }
    x->x_next = head;
    if (!slot_block_register(x->x_name, x, BUS_TAG)) {
        x->x_next = nullptr;
        error("linksend~: %s: symbol in use", x->x_name->s_name);
        return;
    }
    x->x_tag = int32_t(BUS_TAG);
    x->x_prepared = 0;
}

void linksend_unlink(t_linksend* x) {
    t_linksend* head = bus_head(x->x_name);
    if (x->x_tag != int32_t(BUS_TAG) || !head || head->x_tag != int32_t(BUS_TAG)) return;
    head->x_tag = 0;
    if (head == x) {
        slot_block_register(x->x_name, x->x_next, BUS_TAG);   // a null next empties the slot
    } else {
        for (t_linksend* p = head; p->x_next; p = p->x_next)
            if (p->x_next == x) {
                p->x_next = x->x_next;
                break;
            }
    }
    if (t_linksend* now = bus_head(x->x_name)) now->x_tag = int32_t(BUS_TAG);
    x->x_tag = 0;
    x->x_next = nullptr;
}

void linksend_setup(t_linksend* x) {
    bus_setup(x, sys_getmaxblksize());
    linksend_link(x);
}

void* linksend_new(t_symbol* s, long argc, t_atom* argv) {
    t_symbol* name = get_name(0, argc, argv);
    const int32_t nchan = get_channels_number(1, argc, argv);
    auto* buffers = reinterpret_cast<float**>(t_getbytes(long(nchan) * long(sizeof(float*))));
    auto* written = reinterpret_cast<int32_t*>(t_getbytes(long(nchan) * long(sizeof(int32_t))));
    auto* inputs = reinterpret_cast<t_sample**>(t_getbytes(long(nchan) * long(sizeof(t_sample*))));
    auto* x = buffers && written && inputs ? static_cast<t_linksend*>(newobject(linksend_class)) : nullptr;
    if (!x) {
        if (buffers) t_freebytes(buffers, long(nchan) * long(sizeof(float*)));
        if (written) t_freebytes(written, long(nchan) * long(sizeof(int32_t)));
        if (inputs) t_freebytes(inputs, long(nchan) * long(sizeof(t_sample*)));
        error("linksend~: out of memory");
        return nullptr;
    }
    for (int32_t i = 0; i < nchan; ++i) {
        buffers[i] = nullptr;
        written[i] = 0;
        inputs[i] = nullptr;
    }
    z_dsp_setup(&x->x_obj, short(nchan));
    x->x_name = name;
    x->x_nchan = nchan;
    x->x_buffers = buffers;
    x->x_written = written;
    x->x_inputs = inputs;
    linksend_setup(x);
    return x;
}

void linksend_free(t_linksend* x) {
    z_dsp_free(&x->x_obj);
    linksend_unlink(x);
    if (x->x_buffers) {
        bus_free(x);
        t_freebytes(x->x_buffers, long(x->x_nchan) * long(sizeof(float*)));
    }
    if (x->x_written) t_freebytes(x->x_written, long(x->x_nchan) * long(sizeof(int32_t)));
    if (x->x_inputs) t_freebytes(x->x_inputs, long(x->x_nchan) * long(sizeof(t_sample*)));
}

// Signal processing switched on or off: this sender's buffers start from silence.
void linksend_dspstate(t_linksend* x, long on) {
    for (int32_t i = 0; i < x->x_nchan; ++i) bus_set_zero(x->x_buffers[i], x->x_bufsize);
}

// w: object, input vectors, n.  Each channel's vector goes after the last
// one written, or back at the start of the buffer when it would not fit.
t_int* linksend_perform(t_int* w) {
    auto* x = reinterpret_cast<t_linksend*>(w[1]);
    auto** in = reinterpret_cast<t_sample**>(w[2]);
    const int32_t n = int32_t(w[3]);
    for (int32_t i = 0; i < x->x_nchan; ++i) {
        if (x->x_written[i] + n > x->x_bufsize) x->x_written[i] = 0;
        float* dst = x->x_buffers[i] + x->x_written[i];
        if (x->x_obj.z_disabled) set_zero(dst, n);
        else std::memcpy(dst, in[i], sizeof(float) * size_t(n));
        x->x_written[i] += n;
    }
    x->x_prepared = 0;
    return w + 4;
}

void linksend_dsp(t_linksend* x, t_signal** sp, short* count) {
    for (int32_t i = 0; i < x->x_nchan; ++i) x->x_inputs[i] = sp[i]->s_vec;
    // The first sender of the name built in this chain build prepares the
    // buffers of the whole list.
    const int32_t size = sys_getmaxblksize();
    t_linksend* head = bus_head(x->x_name);
    if (head && head->x_tag == int32_t(BUS_TAG) && !head->x_prepared) {
        for (t_linksend* s = head; s; s = s->x_next) bus_setup(s, size);
        head->x_prepared = 1;
    }
    // A sender outside the list (its name was in use), or one that a build of
    // another chain left out, sizes its own buffers: no vector may outgrow them.
    if (x->x_bufsize != size) bus_setup(x, size);
    x->x_sr = saturate_int32(sp[0]->s_sr);
    bus_init_sampswritten(x);
    x->x_chain = dspchain_get();
    const long n = sp[0]->s_n;
    if (n > 0 && n <= x->x_bufsize) dsp_add(linksend_perform, 3, x, x->x_inputs, t_int(n));
}

void linksend_assist(t_linksend* x, void* b, long m, long a, char* s) {
    assist_string(3258, m, a, 1, 2, s, x->x_name->s_name);
}

}  // namespace

CLASS_MAIN {
    setup(&linksend_class, linksend_new, linksend_free, long(sizeof(t_linksend)), nullptr,
          A_GIMME, A_NOTHING);
    addmess(linksend_dsp, "dsp", A_CANT, A_NOTHING);
    addmess(linksend_assist, "assist", A_CANT, A_NOTHING);
    addmess(linksend_dspstate, "dspstate", A_CANT, A_NOTHING);
    z_add_signalmethod();
    rescopy(four_char('S', 'T', 'R', '#'), 3258);
}
