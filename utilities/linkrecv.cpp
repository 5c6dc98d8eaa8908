// linkrecv NAME NCHAN [ID]: reads the bus NAME.  With two arguments it has
// NCHAN signal outlets, outlet k carrying the sum of channel k of every sender
// of the name; with a third, one outlet carrying the sum of channel ID
// (counted from 1) of every sender.  Its one signal inlet is not read: it only
// gives the reader the rate of its chain.
//
// Once per vector the reader walks the name's sender list and adds each
// sender's newest samples.  It runs after the other objects of its chain, so a
// sender of the same chain has already written this very vector.  A sender of
// another chain is followed at the reader's own pace, from a read position the
// reader keeps per sender; a sender at another rate is read at their integer
// ratio (each sample held when the sender runs slower, every q-th sample when
// it runs faster).
#include "link_bus.h"

namespace {

constexpr int32_t LINK_CONNECTIONS = 1024;

// A sender met since the last chain build and the reader's read position in
// its buffers.  The sender pointer is only ever compared, never followed:
// the list is the only way to a sender.
struct link_connection {
    t_linksend* sender;   // null: a free entry
    int32_t pos;
};

struct t_linkrecv {
    t_pxobject x_obj;
    t_symbol* x_name;
    link_connection* x_connections;   // LINK_CONNECTIONS entries
    int32_t x_nchan;
    int32_t x_sr;                     // rate of the last chain build; 0 before the first
    void* x_chain;                    // the chain of the last build
    int32_t x_channel;                // one-channel form: the channel, from 0
    char x_all;                       // 1: all channels; 0: one channel
    t_sample** x_outputs;             // all-channels form: the outlet vectors
};

t_class* linkrecv_class;

// Which samples of a sender's buffers one vector takes.
struct read_plan {
    int32_t start;   // first buffer position
    int32_t q;       // rate ratio (1 for equal rates)
    int32_t count;   // buffer samples taken (held or decimated into the outputs)
    enum { equal, hold, decimate } mode;
};

void* linkrecv_new(t_symbol* s, long argc, t_atom* argv) {
    if (argc < 2) {
        error("you have to specify name/channels");
        return nullptr;
    }
    t_symbol* name = get_name(0, argc, argv);
    const int32_t nchan = get_channels_number(1, argc, argv);
    const bool all = argc == 2;
    int32_t channel = 0;
    if (!all) channel = get_channels_ID(2, argc, argv) - 1;
    if (argc > 3) error("linkrecv: extra arguments ignored");
    const long table_bytes = LINK_CONNECTIONS * long(sizeof(link_connection));
    auto* table = reinterpret_cast<link_connection*>(t_getbytes(table_bytes));
    auto* outputs = all ? reinterpret_cast<t_sample**>(t_getbytes(long(nchan) * long(sizeof(t_sample*)))) : nullptr;
    auto* x = table && (outputs || !all) ? static_cast<t_linkrecv*>(newobject(linkrecv_class)) : nullptr;
    if (!x) {
        if (table) t_freebytes(table, table_bytes);
        if (outputs) t_freebytes(outputs, long(nchan) * long(sizeof(t_sample*)));
        error("linkrecv: out of memory");
        return nullptr;
    }
    for (int32_t i = 0; i < LINK_CONNECTIONS; ++i) table[i] = link_connection{nullptr, 0};
    z_dsp_setup(&x->x_obj, 1);
    const int32_t outlets = all ? nchan : 1;
    for (int32_t k = 0; k < outlets; ++k) outlet_new(x, "signal");
    x->x_obj.z_misc = Z_PUT_LAST;
    x->x_name = name;
    x->x_connections = table;
    x->x_nchan = nchan;
    x->x_channel = channel;
    x->x_all = all ? 1 : 0;
    x->x_outputs = outputs;
    return x;
}

void linkrecv_free(t_linkrecv* x) {
    t_freebytes(x->x_connections, LINK_CONNECTIONS * long(sizeof(link_connection)));
    z_dsp_free(&x->x_obj);
    if (x->x_outputs) t_freebytes(x->x_outputs, long(x->x_nchan) * long(sizeof(t_sample*)));
}

void linkrecv_clearconnections(t_linkrecv* x) {
    for (int32_t i = 0; i < LINK_CONNECTIONS; ++i) x->x_connections[i] = link_connection{nullptr, 0};
}

// The sender's entry, claimed at the first free one; null when every entry
// holds another sender.
link_connection* linkrecv_getconnection(t_linkrecv* x, const t_linksend* s) {
    for (int32_t i = 0; i < LINK_CONNECTIONS; ++i) {
        link_connection* c = &x->x_connections[i];
        if (c->sender == s) return c;
        if (!c->sender) {
            c->sender = const_cast<t_linksend*>(s);
            c->pos = 0;
            return c;
        }
    }
    return nullptr;
}

// Where `count` samples are read.  In the reader's own chain: the samples the
// sender wrote last.  In another chain: from the reader's position, back at
// the start of the buffer when the read would run past its end or ahead of
// the sender.  `count` never exceeds the buffer.
int32_t linkrecv_adjust(link_connection* c, const t_linksend* s, bool same_chain, int32_t count) {
    const int32_t written = s->x_written[0];   // every channel is written in step
    if (same_chain) {
        const int32_t start = written - count;
        return start < 0 ? s->x_bufsize - count : start;
    }
    int32_t p = c->pos;
    if (p + count > s->x_bufsize || p > written) p = 0;
    c->pos = p + count;
    return p;
}

// One plan per sender and vector, for all its channels alike: they are
// written in step, so they are read in step too.  Reads that would not fit
// the sender's buffer are cut short; the outputs they would have reached get
// nothing from this sender.
read_plan linkrecv_plan(t_linkrecv* x, link_connection* c, const t_linksend* s, int32_t n) {
    read_plan p{};
    const int32_t size = s->x_bufsize;
    if (x->x_sr == s->x_sr) {
        p.mode = read_plan::equal;
        p.q = 1;
        p.count = n < size ? n : size;
    } else if (x->x_sr > s->x_sr) {
        p.mode = read_plan::hold;
        p.q = x->x_sr / s->x_sr;
        const int32_t m = n / p.q;
        p.count = m < size ? m : size;
    } else {
        p.mode = read_plan::decimate;
        p.q = s->x_sr / x->x_sr;
        const int32_t fit = size / p.q;
        p.count = (n < fit ? n : fit) * p.q;
    }
    p.start = linkrecv_adjust(c, s, x->x_chain == s->x_chain, p.count);
    return p;
}

void linkrecv_copy(t_sample* out, const float* buf, const read_plan& p) {
    const float* in = buf + p.start;
    switch (p.mode) {
    case read_plan::equal:
        for (int32_t i = 0; i < p.count; ++i) out[i] += in[i];
        break;
    case read_plan::hold:
        for (int32_t t = 0; t < p.count; ++t)
            for (int32_t j = 0; j < p.q; ++j) out[t * p.q + j] += in[t];
        break;
    case read_plan::decimate:
        for (int32_t i = 0, k = 0; k < p.count; ++i, k += p.q) out[i] += in[k];
        break;
    }
}

// The head of the name's list, when the slot holds a tagged sender.
const t_linksend* linkrecv_head(const t_linkrecv* x) {
    if (x->x_sr <= 0) return nullptr;
    const auto* head = static_cast<const t_linksend*>(slot_block_of(x->x_name, BUS_TAG));
    return head && head->x_tag == int32_t(BUS_TAG) ? head : nullptr;
}

// A sender created since the last chain build has neither a rate nor written
// counts yet, and one without buffers has nothing to give.
bool linkrecv_readable(const t_linksend* s) { return s->x_sr > 0 && s->x_bufsize > 0; }

// w: object, outlet vectors, n.
t_int* linkrecv_perform(t_int* w) {
    auto* x = reinterpret_cast<t_linkrecv*>(w[1]);
    auto** out = reinterpret_cast<t_sample**>(w[2]);
    const int32_t n = int32_t(w[3]);
    if (x->x_obj.z_disabled) return w + 4;
    for (int32_t k = 0; k < x->x_nchan; ++k) set_zero(out[k], n);
    for (const t_linksend* s = linkrecv_head(x); s; s = s->x_next) {
        link_connection* c = linkrecv_getconnection(x, s);
        if (!c || !linkrecv_readable(s)) continue;
        const read_plan p = linkrecv_plan(x, c, s, n);
        const int32_t channels = x->x_nchan < s->x_nchan ? x->x_nchan : s->x_nchan;
        for (int32_t k = 0; k < channels; ++k) linkrecv_copy(out[k], s->x_buffers[k], p);
    }
    return w + 4;
}

// w: object, outlet vector, n.
t_int* linkrecv_perform_one_channel(t_int* w) {
    auto* x = reinterpret_cast<t_linkrecv*>(w[1]);
    auto* out = reinterpret_cast<t_sample*>(w[2]);
    const int32_t n = int32_t(w[3]);
    if (x->x_obj.z_disabled) return w + 4;
    set_zero(out, n);
    for (const t_linksend* s = linkrecv_head(x); s; s = s->x_next) {
        link_connection* c = linkrecv_getconnection(x, s);
        if (!c || !linkrecv_readable(s) || x->x_channel >= s->x_nchan) continue;
        linkrecv_copy(out, s->x_buffers[x->x_channel], linkrecv_plan(x, c, s, n));
    }
    return w + 4;
}

void linkrecv_dsp(t_linkrecv* x, t_signal** sp, short* count) {
    x->x_sr = saturate_int32(sp[0]->s_sr);
    if (x->x_all) {
        for (int32_t k = 0; k < x->x_nchan; ++k) x->x_outputs[k] = sp[1 + k]->s_vec;
        dsp_add(linkrecv_perform, 3, x, x->x_outputs, t_int(sp[1]->s_n));
    } else {
        dsp_add(linkrecv_perform_one_channel, 3, x, sp[1]->s_vec, t_int(sp[1]->s_n));
    }
    linkrecv_clearconnections(x);
    x->x_chain = dspchain_get();
}

// The one-channel form's outlet takes the text of the channel it carries.
void linkrecv_assist(t_linkrecv* x, void* b, long m, long a, char* s) {
    const long item = m == ASSIST_OUTLET && !x->x_all ? a + x->x_channel : a;
    assist_string(3278, m, item, 1, 2, s, x->x_name->s_name);
}

}  // namespace

CLASS_MAIN {
    setup(&linkrecv_class, linkrecv_new, linkrecv_free, long(sizeof(t_linkrecv)), nullptr,
          A_GIMME, A_NOTHING);
    addmess(linkrecv_dsp, "dsp", A_CANT, A_NOTHING);
    addmess(linkrecv_assist, "assist", A_CANT, A_NOTHING);
    z_add_signalmethod();
    rescopy(four_char('S', 'T', 'R', '#'), 3278);
}
