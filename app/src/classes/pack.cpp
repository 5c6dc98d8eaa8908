// pack [SLOT...]: gathers numbers from its inlets into one list.  Each
// creation argument makes one slot and one inlet: a float (or the word f) a
// float slot, an integer (or the word i) an integer slot, starting at its
// value.  Without arguments: two integer slots.  A number in the left inlet
// sends the list; numbers in the other inlets are stored; a list in the left
// inlet fills the slots from the left and sends; bang sends.
#include <vector>

#include "classes.h"
#include "orvane/embed.h"

namespace orvane::app {

constexpr long MAX_PACK_SLOTS = 256;

struct t_pack {
    t_object x_ob;
    long x_inlet;          // written by the proxies
    long x_n;
    t_atom* x_slots;       // x_n atoms, each a long or a float
    void* x_out;
};

namespace {
t_class* pack_class;

void* pack_new(t_symbol* s, long argc, t_atom* argv) {
    const long n = argc == 0 ? 2 : argc;
    if (n > MAX_PACK_SLOTS) {
        error("pack: too many slots (%ld, at most %ld)", n, MAX_PACK_SLOTS);
        return nullptr;
    }
    t_pack* x = static_cast<t_pack*>(newobject(pack_class));
    if (!x) return nullptr;
    x->x_slots = static_cast<t_atom*>(calloc(size_t(n), sizeof(t_atom)));
    if (!x->x_slots) {
        freeobject(x);
        return nullptr;
    }
    x->x_n = n;
    for (long i = 0; i < n; ++i) {
        t_atom& slot = x->x_slots[i];
        atom_setlong(&slot, 0);
        if (i >= argc) continue;
        const t_atom& a = argv[i];
        if (a.a_type == A_FLOAT) slot = a;
        else if (a.a_type == A_LONG) slot = a;
        else if (a.a_type == A_SYM && std::string(a.a_w.w_sym->s_name) == "f") atom_setfloat(&slot, 0);
        else if (a.a_type == A_SYM && std::string(a.a_w.w_sym->s_name) == "i") atom_setlong(&slot, 0);
        else error("pack: slot %ld: \"%s\" is not a number, f or i (integer slot)", i + 1, atom_to_text(a).c_str());
    }
    for (long i = n - 1; i >= 1; --i) proxy_new(x, i, &x->x_inlet);
    x->x_out = outlet_new(x, nullptr);
    return x;
}

void pack_free(t_pack* x) { free(x->x_slots); }

void pack_store(t_pack* x, long i, double v) {
    if (i < 0 || i >= x->x_n) return;
    t_atom& slot = x->x_slots[i];
    if (slot.a_type == A_FLOAT) atom_setfloat(&slot, v);
    else atom_setlong(&slot, long(saturate_to_int(v, INT32_MIN, INT32_MAX)));
}

void pack_output(t_pack* x) { outlet_list(x->x_out, nullptr, x->x_n, x->x_slots); }

void pack_float(t_pack* x, double v) {
    pack_store(x, x->x_inlet, v);
    if (x->x_inlet == 0) pack_output(x);
}

void pack_list(t_pack* x, t_symbol* s, long argc, t_atom* argv) {
    for (long i = 0; i < argc && x->x_inlet + i < x->x_n; ++i) {
        if (!atom_is_num(argv[i])) {
            error("pack: %s in a list", atom_kind(argv[i]));
            return;
        }
    }
    for (long i = 0; i < argc && x->x_inlet + i < x->x_n; ++i) pack_store(x, x->x_inlet + i, atom_num(argv[i]));
    if (x->x_inlet == 0) pack_output(x);
}

void pack_bang(t_pack* x) { pack_output(x); }

void pack_assist(t_pack* x, void* b, long m, long a, char* s) {
    if (m == ASSIST_INLET && a == 0) snprintf(s, ASSIST_TEXT_SIZE, "slot 1: stores and sends the list");
    else if (m == ASSIST_INLET) snprintf(s, ASSIST_TEXT_SIZE, "slot %ld", a + 1);
    else if (m == ASSIST_OUTLET) snprintf(s, ASSIST_TEXT_SIZE, "list of the slots");
}
}  // namespace

void pack_main() {
    setup(&pack_class, pack_new, pack_free, sizeof(t_pack), nullptr, A_GIMME, 0);
    addfloat(pack_float);
    addbang(pack_bang);
    addmess(pack_list, "list", A_GIMME, 0);
    addmess(pack_assist, "assist", A_CANT, 0);
}

}  // namespace orvane::app
