// Message dispatch: inlets, the class's methods, number coercions, outlets.
#include <algorithm>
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
// A long message costs its length at each delivery, and each nested delivery
// holds a copy of its atoms: the atoms that one incoming message delivers are
// bounded too, at a million, or four times the atoms of the delivery at hand
// where that is more.  A loop that hands a long message round stops after
// four turns, in time and memory a small multiple of the message, and the
// longest message a patch can hold still goes down a short line of objects.
constexpr long kMaxAtoms = 1000000;
constexpr long kTurnsOfALongMessage = 4;

const char* sym_name(const t_symbol* s) { return s && s->s_name ? s->s_name : ""; }

}  // namespace

void* ScratchStack::take_bytes(size_t bytes) {
    // The next block, made (or made bigger) if it can't hold them; the blocks
    // after the one in use hold nothing anyone still reads.  Blocks double up
    // to kGrowth; past that a block is as large as the take that needs it, so
    // that a huge list costs its own size, not twice the block before it.
    const size_t next = blocks_.empty() ? 0 : block_ + 1;
    if (next == blocks_.size() || blocks_[next].size < bytes) {
        constexpr size_t kGrowth = size_t(1) << 20;
        const size_t doubled = blocks_.empty() ? 16384 : std::min(2 * blocks_.back().size, kGrowth);
        const size_t size = std::max(bytes, doubled);
        Block b{std::unique_ptr<unsigned char[]>(new unsigned char[size]), size};
        if (next == blocks_.size()) blocks_.push_back(std::move(b));
        else blocks_[next] = std::move(b);
    }
    block_ = next;
    base_ = blocks_[block_].bytes.get();
    size_ = blocks_[block_].size;
    top_ = bytes;
    unusable(base_ + top_, size_ - top_);
    usable(base_, bytes);
    return base_;
}

// The atoms a routine is called with: a copy of its own, so that whatever it
// writes there reaches no other receiver, with a null symbol read as the
// empty one; in the host's scratch stack, whose room past what is taken a
// sanitizer sees as unusable, so that a routine that reads past its list is
// caught there.
namespace {
class CallAtoms {
public:
    CallAtoms(Host::Impl& h, const t_atom* av, long ac) : room_(h.scratch) {
        atoms_ = h.scratch.take<t_atom>(size_t(ac));
        for (long i = 0; i < ac; ++i) {
            atoms_[i] = av[i];
            if (atoms_[i].a_type == A_SYM && !atoms_[i].a_w.w_sym) atoms_[i].a_w.w_sym = h.s_empty;
        }
    }
    CallAtoms(const CallAtoms&) = delete;
    CallAtoms& operator=(const CallAtoms&) = delete;
    t_atom* data() const { return atoms_; }

private:
    ScratchStack::Scope room_;
    t_atom* atoms_ = nullptr;
};
}  // namespace

void call_gimme(erased fn, GimmeCaller caller, void* x, t_symbol* s, const t_atom* av, long ac) {
    CallAtoms atoms(host_impl(), av, ac);
    caller(fn, x, s, ac, atoms.data());
}

Params typed_params(const std::vector<short>& types) {
    uint64_t code = 0;
    unsigned shift = 0;
    for (short t : types) {
        unsigned kind = routine::k_other;
        switch (t) {
        case A_LONG: case A_DEFLONG: kind = routine::k_long; break;
        case A_FLOAT: case A_DEFFLOAT: kind = routine::k_double; break;
        case A_SYM: case A_DEFSYM: kind = routine::k_symbol; break;
        default: break;
        }
        if (shift < 64) code |= uint64_t(kind) << shift;
        shift += 4;
    }
    return {code, short(types.size())};
}

bool types_callable(const std::vector<short>& types) {
    if (types.size() == 1 && (types[0] == A_GIMME || types[0] == A_CANT)) return true;
    if (types.size() > size_t(routine::kMaxTypedArgs)) return false;
    for (short t : types)
        switch (t) {
        case A_LONG: case A_DEFLONG: case A_FLOAT: case A_DEFFLOAT: case A_SYM: case A_DEFSYM: break;
        default: return false;
        }
    return true;
}

bool convert_typed_args(const std::vector<short>& types, const t_atom* av, long ac, CallArgs& out,
                        std::string* why) {
    long k = 0;
    for (short t : types) {
        const t_atom* a = k < ac ? &av[k] : nullptr;
        ++k;
        typed_arg& v = out.args[out.n++];
        switch (t) {
        case A_LONG:
        case A_DEFLONG:
            if (a && a->a_type == A_LONG) v.l = a->a_w.w_long;
            else if (a && a->a_type == A_FLOAT) v.l = saturate_to_int32(a->a_w.w_float);
            else if (!a) v.l = 0;
            else {
                if (why) *why = "a number was expected";
                return false;
            }
            break;
        case A_FLOAT:
        case A_DEFFLOAT:
            if (a && a->a_type == A_FLOAT) v.d = a->a_w.w_float;
            else if (a && a->a_type == A_LONG) v.d = a->a_w.w_long;
            else if (!a) v.d = 0;
            else {
                if (why) *why = "a number was expected";
                return false;
            }
            break;
        case A_SYM:
        case A_DEFSYM:
            if (a && a->a_type == A_SYM) v.s = a->a_w.w_sym ? a->a_w.w_sym : host_impl().s_empty;
            else if (!a) v.s = host_impl().s_empty;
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

namespace {
// A number atom as a typed argument takes it: longs as they are, floats
// truncated (saturating); NaN and out-of-range floats as convert_typed_args
// reads them.
long long_of(const t_atom& a) {
    return a.a_type == A_LONG ? long(a.a_w.w_long) : long(saturate_to_int32(a.a_w.w_float));
}
double double_of(const t_atom& a) {
    return a.a_type == A_FLOAT ? double(a.a_w.w_float) : double(a.a_w.w_long);
}

// Calls one method with a selector and atoms.  False when the atoms don't fit.
inline __attribute__((always_inline)) bool call_method(HostObject* ho, const MethodEntry& m, t_symbol* sel, const t_atom* av, long ac) {
    // The usual forms first: no arguments, one number, the whole list.
    const bool number = ac >= 1 && (av[0].a_type == A_LONG || av[0].a_type == A_FLOAT);
    const t_routine& r = m.routine;
    switch (m.form) {
    case MethodEntry::gimme_form:
        call_gimme(r.fn, reinterpret_cast<GimmeCaller>(r.caller), ho->x, sel, av, ac);
        return true;
    case MethodEntry::no_args: call_as<>(r, ho->x); return true;
    case MethodEntry::one_long:
        if (!number && ac >= 1) break;   // the complaint below
        call_as<long>(r, ho->x, number ? long_of(av[0]) : 0);
        return true;
    case MethodEntry::one_float:
        if (!number && ac >= 1) break;
        call_as<double>(r, ho->x, number ? double_of(av[0]) : 0.0);
        return true;
    default: break;
    }
    Host::Impl& h = host_impl();
    if (m.cant()) {
        h.host_complaint(ho->cls->name + ": '" + sym_name(sel) + "' is for the host only");
        return false;
    }
    CallArgs ca;
    std::string why;
    if (!convert_typed_args(m.types, av, ac, ca, &why)) {
        h.host_complaint(ho->cls->name + ": bad arguments for message '" + sym_name(sel) + "': " + why);
        return false;
    }
    call_typed(r, ho->x, ca);
    return true;
}

void no_method(HostObject* ho, t_symbol* sel) {
    host_impl().host_complaint(ho->cls->name + ": no method for '" + sym_name(sel) + "'");
}
}  // namespace

void Host::Impl::dispatch(HostObject* ho, t_symbol* sel, const t_atom* av, long ac) {
    const ClassRec& c = *ho->cls;
    const MethodEntry* anything = c.m_anything;

    if (sel == s_int || sel == s_float) {
        t_atom zero;
        atom_setlong(&zero, 0);
        const t_atom* a = ac >= 1 ? av : &zero;
        const bool is_int = sel == s_int;
        // A list handler never takes a bare number.
        if (const MethodEntry* m = is_int ? c.m_int : c.m_float) {
            call_method(ho, *m, sel, a, 1);
            return;
        }
        if (const MethodEntry* m = is_int ? c.m_float : c.m_int) {
            call_method(ho, *m, is_int ? s_float : s_int, a, 1);
            return;
        }
        if (anything) {
            call_method(ho, *anything, sel, a, 1);
            return;
        }
        no_method(ho, sel);
        return;
    }
    if (sel == s_list) {
        if (c.m_list) {
            call_method(ho, *c.m_list, sel, av, ac);
            return;
        }
        if (ac == 1 && (av[0].a_type == A_LONG || av[0].a_type == A_FLOAT)) {
            dispatch(ho, av[0].a_type == A_LONG ? s_int : s_float, av, 1);
            return;
        }
        if (ac == 0) {
            dispatch(ho, s_bang, av, 0);
            return;
        }
        if (anything) {
            call_method(ho, *anything, sel, av, ac);
            return;
        }
        no_method(ho, sel);
        return;
    }
    if (const MethodEntry* m = sel == s_bang ? c.m_bang : c.find(sel)) {
        call_method(ho, *m, sel, av, ac);
        return;
    }
    if (anything && sel != s_anything) {
        call_method(ho, *anything, sel, av, ac);
        return;
    }
    no_method(ho, sel);
}

void Host::Impl::deliver(Inlet* in, t_symbol* sel, const t_atom* av, long ac) {
    HostObject* ho = in->owner;
    if (!ho || ho->freeing) return;
    if (ac < 0 || (!av && ac > 0)) ac = 0;
    // The object acts, and the inlet the message came through is what
    // `proxy_getinlet` says; both restored when the handler returns, so that
    // a message it sends on does not disturb them.
    const Acting acting_now(*this, ho->x, in->index);
    switch (in->kind) {
    case InletKind::own:
    case InletKind::signal: {
        // The proxies' inlet field reads 0 here, also inside a proxy's
        // handler whose output comes back in; restored after.
        if (ho->stufflocs.empty()) {
            dispatch(ho, sel, av, ac);
            return;
        }
        const ScratchStack::Scope room(scratch);
        struct Saved {
            HostObject* ho;
            long* values;
            size_t n;
            Saved(HostObject* o, long* v) : ho(o), values(v), n(o->stufflocs.size()) {
                for (size_t i = 0; i < n; ++i) values[i] = std::exchange(*ho->stufflocs[i], 0);
            }
            // The object may have been freed by what it sent; only restore a
            // live one, and restored however the handler ends.
            ~Saved() {
                if (!ho->freeing)
                    for (size_t i = 0; i < n; ++i) *ho->stufflocs[i] = values[i];
            }
            Saved(const Saved&) = delete;
            Saved& operator=(const Saved&) = delete;
        } saved(ho, scratch.take<long>(ho->stufflocs.size()));
        dispatch(ho, sel, av, ac);
        return;
    }
    case InletKind::plain:
        dispatch(ho, sel, av, ac);
        return;
    case InletKind::typed: {
        t_symbol* type = in->type_sym;
        // Its own word, and the words a number box or a list sends, arrive
        // with their atoms alone.
        if (sel == type || sel == s_int || sel == s_float || sel == s_list || sel == s_bang) {
            dispatch(ho, type, av, ac);
        } else {
            // Another word keeps its selector as the first atom.
            const ScratchStack::Scope room(scratch);
            t_atom* v = scratch.take<t_atom>(size_t(ac) + 1);
            atom_setsym(&v[0], sel);
            for (long i = 0; i < ac; ++i) v[i + 1] = av[i];
            dispatch(ho, type, v, ac + 1);
        }
        return;
    }
    case InletKind::int_in:
    case InletKind::float_in: {
        if (!((sel == s_int || sel == s_float || sel == s_list) && ac >= 1 &&
              (av[0].a_type == A_LONG || av[0].a_type == A_FLOAT))) {
            host_complaint(ho->cls->name + ": inlet " + std::to_string(ho->index_of(in)) + " takes numbers only");
            return;
        }
        const t_atom n = av[0];
        const MethodEntry* m = ho->cls->find(in->number_sym);
        if (!m) {
            no_method(ho, in->number_sym);
            return;
        }
        call_method(ho, *m, in->number_sym, &n, 1);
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
        if (in->stuffloc && in->live) *in->stuffloc = saved;
        return;
    }
    }
}

void Host::Impl::send_from(Outlet* o, t_symbol* sel, const t_atom* av, long ac) {
    if (!o || !outlet_pool.owns(o) || !o->live) {
        host_complaint("message sent through something that is not an outlet");
        return;
    }
    if (ac < 0 || (!av && ac > 0)) ac = 0;
    HostObject* sender = o->owner;
    if (observer && observer->follows_messages && sender && !sender->freeing)
        observer->outlet_message(sender->x, sender->index_of(o), sel, ac, av);
    if (o->cords.empty()) return;
    Incoming guard(*this);
    if (send_depth >= kMaxSendDepth) {
        cut_off(sender, Limit::depth, sender->sending > 0 || resending());
        return;
    }
    // Counted while the message is on its way, and uncounted however its
    // deliveries end.
    struct Sending {
        Host::Impl& h;
        HostObject* sender;
        Sending(Host::Impl& h_, HostObject* s) : h(h_), sender(s) {
            ++sender->sending;
            ++h.send_depth;
        }
        ~Sending() {
            --sender->sending;
            --h.send_depth;
        }
        Sending(const Sending&) = delete;
        Sending& operator=(const Sending&) = delete;
    } sending(*this, sender);
    // One cord, the usual case: the receiver reads the atoms before any
    // handler runs (a handler that takes the whole list gets a copy of its
    // own).
    const size_t n = o->cords.size();
    if (n == 1) {
        Inlet* to = o->cords[0].to;
        if (!to->live) return;
        if (!count_delivery(ac)) {
            cut_off(sender, refused_limit(), to->owner->sending > 0 || resending());
            return;
        }
        deliver(to, sel, av, ac);
        return;
    }
    // The cords as they stand now and the atoms as they are now: a receiver
    // may free objects, and may change what the sender's atoms hold, before
    // the later cords are served.
    const ScratchStack::Scope room(scratch);
    Inlet** to = scratch.take<Inlet*>(n);
    for (size_t k = 0; k < n; ++k) to[k] = o->cords[k].to;
    t_atom* atoms = scratch.take<t_atom>(size_t(ac));
    for (long i = 0; i < ac; ++i) atoms[i] = av[i];
    for (size_t k = 0; k < n; ++k) {
        if (!to[k]->live) continue;
        if (!count_delivery(ac)) {
            cut_off(sender, refused_limit(), to[k]->owner->sending > 0 || resending());
            break;
        }
        deliver(to[k], sel, atoms, ac);
    }
}

// True when an object is sending again while it still sends: the message
// went round a loop of cords.  Asked only when a message is cut off.
bool Host::Impl::resending() const {
    for (const auto& [serial, ho] : objects)
        if (ho->sending > 1) return true;
    for (const auto& ho : freed)
        if (ho->sending > 1) return true;
    return false;
}

// The complaint comes once the message has done all it could, after
// whatever its deliveries posted; then the objects it freed go.
void Host::Impl::message_done() {
    if (!cut_complaint.empty()) {
        std::string text;
        text.swap(cut_complaint);
        // Posted as the object that sent it, which is freed only after this.
        const Acting as_sender(*this, cut_by);
        cut_by = nullptr;
        host_complaint(text);
    }
    let_go_freed();
}

bool Host::Impl::count_delivery(long atoms) {
    if (deliveries >= kMaxDeliveries) return false;
    const long total = atoms_delivered + atoms;
    if (total > kMaxAtoms && total > kTurnsOfALongMessage * atoms) {
        atoms_bound = std::max(kMaxAtoms, kTurnsOfALongMessage * atoms);
        return false;
    }
    atoms_delivered = total;
    ++deliveries;
    return true;
}

Host::Impl::Limit Host::Impl::refused_limit() const {
    return deliveries < kMaxDeliveries ? Limit::atoms : Limit::deliveries;
}

// The first cut names the object; running out of deliveries or atoms, the
// worse fault, replaces a cut for depth.  A message that went round a loop
// of cords is a loop cut off; one that only fanned out or ran down a long
// line of objects reached the delivery limit.
void Host::Impl::cut_off(const HostObject* who, Limit limit, bool looped) {
    const bool depth = limit == Limit::depth;
    if (!cut_complaint.empty() && (depth || cut_by_count)) return;
    cut_by_count = cut_by_count || !depth;
    cut_by = who->x;
    const std::string count = limit == Limit::atoms
                                  ? "more than " + std::to_string(atoms_bound) + " atoms delivered from one message"
                                  : "more than " + std::to_string(kMaxDeliveries) + " deliveries from one message";
    if (looped)
        cut_complaint = who->cls->name + ": message loop cut off (" + (depth ? std::string("stack overflow") : count) + ")";
    else
        cut_complaint = who->cls->name + ": delivery limit reached (" +
                        (depth ? "nested more than " + std::to_string(kMaxSendDepth) + " deep" : count) + ")";
}

}  // namespace orvane

using namespace orvane;

long proxy_getinlet(t_object* x) {
    const Host::Impl& h = host_impl();
    return x && h.acting == x ? h.acting_inlet : 0;
}

void* outlet_bang(void* o) {
    Host::Impl& h = host_impl();
    h.send_from(static_cast<Outlet*>(o), h.s_bang, nullptr, 0);
    return nullptr;
}

void* outlet_int(void* o, long n) {
    t_atom a;
    a.a_type = A_LONG;
    a.a_w.w_long = int32_t(n);
    Host::Impl& h = host_impl();
    h.send_from(static_cast<Outlet*>(o), h.s_int, &a, 1);
    return nullptr;
}

void* outlet_float(void* o, double f) {
    t_atom a;
    a.a_type = A_FLOAT;
    a.a_w.w_float = float(f);
    Host::Impl& h = host_impl();
    h.send_from(static_cast<Outlet*>(o), h.s_float, &a, 1);
    return nullptr;
}

void* outlet_list(void* o, t_symbol* s, long argc, t_atom* argv) {
    Host::Impl& h = host_impl();
    h.send_from(static_cast<Outlet*>(o), h.s_list, argv, argc);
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
