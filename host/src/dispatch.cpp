// Message dispatch: inlets, the class's methods, number coercions, outlets.
#include <cstring>
#include <memory>
#include <utility>

#include "calls.h"
#include "host_impl.h"

namespace orvane {

namespace {

// Message loops through cords (an outlet wired back into its own object) are
// cut off at this depth instead of overflowing the stack, and a loop that fans
// out after this many deliveries caused by one incoming message, instead of
// running for ever.  Each incoming message gets at most one complaint.
constexpr int kMaxSendDepth = 200;
constexpr long kMaxDeliveries = 100000;

t_symbol* s_bang() { static t_symbol* s = gensym("bang"); return s; }
t_symbol* s_int() { static t_symbol* s = gensym("int"); return s; }
t_symbol* s_float() { static t_symbol* s = gensym("float"); return s; }
t_symbol* s_list() { static t_symbol* s = gensym("list"); return s; }
t_symbol* s_anything() { static t_symbol* s = gensym("anything"); return s; }

const char* sym_name(const t_symbol* s) { return s && s->s_name ? s->s_name : ""; }

// A copy of exactly `ac` atoms on the heap, so that a routine that reads past
// its list is caught by the sanitizers rather than reading its neighbour's data.
std::unique_ptr<t_atom[]> exact_copy(const t_atom* av, long ac) {
    std::unique_ptr<t_atom[]> copy(new t_atom[size_t(ac)]);
    for (long i = 0; i < ac; ++i) {
        copy[size_t(i)] = av[i];
        if (copy[size_t(i)].a_type == A_SYM && !copy[size_t(i)].a_w.w_sym) copy[size_t(i)].a_w.w_sym = gensym("");
    }
    return copy;
}

}  // namespace

bool convert_typed_args(const std::vector<short>& types, const t_atom* av, long ac, CallArgs& out,
                        std::string* why) {
    long k = 0;
    for (short t : types) {
        const t_atom* a = k < ac ? &av[k] : nullptr;
        ++k;
        switch (t) {
        case A_LONG:
        case A_DEFLONG:
            if (a && a->a_type == A_LONG) out.ints[out.ni++] = a->a_w.w_long;
            else if (a && a->a_type == A_FLOAT) out.ints[out.ni++] = saturate_to_int32(a->a_w.w_float);
            else if (!a) out.ints[out.ni++] = 0;
            else {
                if (why) *why = "a number was expected";
                return false;
            }
            break;
        case A_FLOAT:
        case A_DEFFLOAT:
            if (a && a->a_type == A_FLOAT) out.dbls[out.nd++] = a->a_w.w_float;
            else if (a && a->a_type == A_LONG) out.dbls[out.nd++] = a->a_w.w_long;
            else if (!a) out.dbls[out.nd++] = 0;
            else {
                if (why) *why = "a number was expected";
                return false;
            }
            break;
        case A_SYM:
        case A_DEFSYM:
            if (a && a->a_type == A_SYM) out.ints[out.ni++] = reinterpret_cast<intptr_t>(a->a_w.w_sym ? a->a_w.w_sym : gensym(""));
            else if (!a) out.ints[out.ni++] = reinterpret_cast<intptr_t>(gensym(""));
            else {
                if (why) *why = "a symbol was expected";
                return false;
            }
            break;
        default:
            if (why) *why = "argument type the host can't pass";
            return false;
        }
    }
    return true;
}

// Calls one method with a selector and atoms.  False when the atoms don't fit.
static bool call_method(HostObject* ho, const MethodEntry& m, t_symbol* sel, const t_atom* av, long ac) {
    Host::Impl& h = host_impl();
    if (m.cant()) {
        h.host_complaint(ho->cls->name + ": '" + sym_name(sel) + "' is for the host only");
        return false;
    }
    if (m.gimme()) {
        auto copy = exact_copy(av, ac);
        using F = void (*)(void*, t_symbol*, long, t_atom*);
        reinterpret_cast<F>(m.fn)(ho->x, sel, ac, copy.get());
        return true;
    }
    CallArgs ca;
    ca.ints[ca.ni++] = reinterpret_cast<intptr_t>(ho->x);
    std::string why;
    if (!convert_typed_args(m.types, av, ac, ca, &why)) {
        h.host_complaint(ho->cls->name + ": bad arguments for message '" + sym_name(sel) + "': " + why);
        return false;
    }
    call_typed(m.fn, ca);
    return true;
}

static void no_method(HostObject* ho, t_symbol* sel) {
    host_impl().host_complaint(ho->cls->name + ": no method for '" + sym_name(sel) + "'");
}

void Host::Impl::dispatch(HostObject* ho, t_symbol* sel, const t_atom* av, long ac) {
    const ClassRec& c = *ho->cls;
    const MethodEntry* anything = c.find("anything");
    auto try_call = [&](const char* name, t_symbol* as_sel, const t_atom* a, long n) -> bool {
        const MethodEntry* m = c.find(name);
        if (!m) return false;
        call_method(ho, *m, as_sel, a, n);
        return true;
    };
    t_atom zero;
    atom_setlong(&zero, 0);

    if (sel == s_int() || sel == s_float()) {
        const t_atom* a = ac >= 1 ? av : &zero;
        bool is_int = sel == s_int();
        const char* first = is_int ? "int" : "float";
        const char* second = is_int ? "float" : "int";
        // A list handler never takes a bare number.
        if (try_call(first, sel, a, 1) || try_call(second, is_int ? s_float() : s_int(), a, 1)) return;
        if (anything) {
            call_method(ho, *anything, sel, a, 1);
            return;
        }
        no_method(ho, sel);
        return;
    }
    if (sel == s_list()) {
        if (try_call("list", sel, av, ac)) return;
        if (ac == 1 && (av[0].a_type == A_LONG || av[0].a_type == A_FLOAT)) {
            dispatch(ho, av[0].a_type == A_LONG ? s_int() : s_float(), av, 1);
            return;
        }
        if (ac == 0) {
            dispatch(ho, s_bang(), av, 0);
            return;
        }
        if (anything) {
            call_method(ho, *anything, sel, av, ac);
            return;
        }
        no_method(ho, sel);
        return;
    }
    if (const MethodEntry* m = c.find(sym_name(sel))) {
        call_method(ho, *m, sel, av, ac);
        return;
    }
    if (anything && sel != s_anything()) {
        call_method(ho, *anything, sel, av, ac);
        return;
    }
    no_method(ho, sel);
}

static bool number_of(t_symbol* sel, const t_atom* av, long ac, t_atom& out) {
    if ((sel == s_int() || sel == s_float() || sel == s_list()) && ac >= 1 &&
        (av[0].a_type == A_LONG || av[0].a_type == A_FLOAT)) {
        out = av[0];
        return true;
    }
    return false;
}

void Host::Impl::deliver(Inlet* in, t_symbol* sel, const t_atom* av, long ac) {
    HostObject* ho = in->owner;
    if (!ho || ho->freeing) return;
    if (ac < 0 || (!av && ac > 0)) ac = 0;
    // Which inlet the message came through, for `proxy_getinlet`; restored when
    // the handler returns, so that a message it sends on does not disturb it.
    struct Through {
        Host::Impl& h;
        const void* x;
        int inlet;
        ~Through() { h.delivering_x = x, h.delivering_inlet = inlet; }
    } restore{*this, delivering_x, delivering_inlet};
    delivering_x = ho->x;
    delivering_inlet = ho->index_of(in);
    switch (in->kind) {
    case InletKind::own:
    case InletKind::signal: {
        // The proxies' inlet field reads 0 here, also inside a proxy's
        // handler whose output comes back in; restored after.
        if (ho->stufflocs.empty()) {
            dispatch(ho, sel, av, ac);
            return;
        }
        const size_t n = ho->stufflocs.size();
        long local[4];
        std::unique_ptr<long[]> more(n > 4 ? new long[n] : nullptr);
        long* saved = more ? more.get() : local;
        for (size_t i = 0; i < n; ++i) saved[i] = std::exchange(*ho->stufflocs[i], 0);
        const uint64_t serial = ho->serial;
        dispatch(ho, sel, av, ac);
        if (find_serial(serial) == ho)
            for (size_t i = 0; i < n; ++i) *ho->stufflocs[i] = saved[i];
        return;
    }
    case InletKind::plain:
        dispatch(ho, sel, av, ac);
        return;
    case InletKind::typed: {
        t_symbol* type = gensym(in->type.c_str());
        // Its own word, and the words a number box or a list sends, arrive
        // with their atoms alone.
        if (sel == type || sel == s_int() || sel == s_float() || sel == s_list() || sel == s_bang()) {
            dispatch(ho, type, av, ac);
        } else {
            // Another word keeps its selector as the first atom.
            std::vector<t_atom> v(size_t(ac) + 1);
            atom_setsym(&v[0], sel);
            for (long i = 0; i < ac; ++i) v[size_t(i) + 1] = av[i];
            dispatch(ho, type, v.data(), long(v.size()));
        }
        return;
    }
    case InletKind::int_in:
    case InletKind::float_in: {
        t_atom n;
        if (!number_of(sel, av, ac, n)) {
            host_complaint(ho->cls->name + ": inlet " + std::to_string(ho->index_of(in)) + " takes numbers only");
            return;
        }
        std::string name = (in->kind == InletKind::int_in ? "in" : "ft") + std::to_string(in->number);
        const MethodEntry* m = ho->cls->find(name);
        if (!m) {
            no_method(ho, gensym(name.c_str()));
            return;
        }
        call_method(ho, *m, gensym(name.c_str()), &n, 1);
        return;
    }
    case InletKind::proxy: {
        if (in->dead) {
            host_complaint(ho->cls->name + ": inlet " + std::to_string(ho->index_of(in)) + " is gone");
            return;
        }
        long saved = in->stuffloc ? *in->stuffloc : 0;
        if (in->stuffloc) *in->stuffloc = in->id;
        dispatch(ho, sel, av, ac);
        // The object may have been freed by what it sent; only restore a live one.
        if (in->stuffloc && live_inlets.count(in)) *in->stuffloc = saved;
        return;
    }
    }
}

void Host::Impl::send_from(Outlet* o, t_symbol* sel, const t_atom* av, long ac) {
    if (!o || !live_outlets.count(o)) {
        host_complaint("message sent through something that is not an outlet");
        return;
    }
    if (ac < 0 || (!av && ac > 0)) ac = 0;
    if (recording && o->owner && !o->owner->freeing) {
        OutletMessage m;
        m.time = now;
        m.from = o->owner->x;
        m.outlet = o->owner->index_of(o);
        m.selector = sym_name(sel);
        m.atoms.assign(av, av + ac);
        messages.push_back(std::move(m));
    }
    if (o->cords.empty()) return;
    Incoming incoming(*this);
    if (send_depth >= kMaxSendDepth) {
        loop_cut_off(o->owner->cls->name, true);
        return;
    }
    ++send_depth;
    // The cords as they stand now; a copy, since a receiver may not change them
    // but the list must not move under us.
    std::vector<Cord> cords = o->cords;
    auto copy = exact_copy(av, ac);
    for (const Cord& c : cords) {
        if (!live_inlets.count(c.to)) continue;
        if (!count_delivery()) {
            loop_cut_off(o->owner->cls->name, false);
            break;
        }
        deliver(c.to, sel, copy.get(), ac);
    }
    --send_depth;
}

Host::Impl::Incoming::Incoming(Impl& h) : h(h) {
    if (h.incoming++ == 0) {
        h.deliveries = 0;
        h.loop_cut.clear();
        h.loop_cut_by_count = false;
    }
}

// The complaint comes once the message has done all it could, after
// whatever its deliveries posted.
Host::Impl::Incoming::~Incoming() {
    if (--h.incoming == 0 && !h.loop_cut.empty()) {
        std::string text;
        text.swap(h.loop_cut);
        h.host_complaint(text);
    }
}

bool Host::Impl::count_delivery() {
    if (deliveries >= kMaxDeliveries) return false;
    ++deliveries;
    return true;
}

// The first cut names the object; running out of deliveries, the worse
// fault, replaces a cut for depth.
void Host::Impl::loop_cut_off(const std::string& who, bool depth) {
    const std::string why = depth ? "stack overflow"
                                  : "more than " + std::to_string(kMaxDeliveries) + " deliveries from one message";
    if (loop_cut.empty() || (!depth && !loop_cut_by_count)) loop_cut = who + ": message loop cut off (" + why + ")";
    loop_cut_by_count = loop_cut_by_count || !depth;
}

}  // namespace orvane

using namespace orvane;

long proxy_getinlet(t_object* x) {
    const Host::Impl& h = host_impl();
    return x && h.delivering_x == x ? h.delivering_inlet : 0;
}

void* outlet_bang(void* o) {
    host_impl().send_from(static_cast<Outlet*>(o), gensym("bang"), nullptr, 0);
    return nullptr;
}

void* outlet_int(void* o, long n) {
    t_atom a;
    atom_setlong(&a, long(int32_t(n)));
    host_impl().send_from(static_cast<Outlet*>(o), gensym("int"), &a, 1);
    return nullptr;
}

void* outlet_float(void* o, double f) {
    t_atom a;
    atom_setfloat(&a, f);
    host_impl().send_from(static_cast<Outlet*>(o), gensym("float"), &a, 1);
    return nullptr;
}

void* outlet_list(void* o, t_symbol* s, long argc, t_atom* argv) {
    host_impl().send_from(static_cast<Outlet*>(o), gensym("list"), argv, argc);
    return nullptr;
}

void* outlet_anything(void* o, t_symbol* s, long argc, t_atom* argv) {
    if (!s) {
        host_impl().host_complaint("outlet_anything without a selector");
        return nullptr;
    }
    host_impl().send_from(static_cast<Outlet*>(o), s, argv, argc);
    return nullptr;
}
