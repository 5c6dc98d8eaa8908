// Class registration, plug-in loading, object creation and freeing, inlets and
// outlets.
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "calls.h"
#include "host_impl.h"
#include "plugin_file.h"
#include "window_impl.h"

namespace orvane {

namespace {
std::vector<short> read_types(const short* list, long n) {
    std::vector<short> types;
    // A type list ends with 0; a list longer than any method could take is cut
    // off.
    for (long i = 0; list && i < n && list[i] != A_NOTHING && types.size() < 16; ++i) types.push_back(list[i]);
    return types;
}

// The parameters a host-only method of this selector is called with (after
// the object); false for a selector the host never calls.
bool host_only_params(const std::string& selector, Params& p) {
    using namespace routine;
    if (selector == "dsp") p = {params_of<t_signal**, short*>(), 2};
    else if (selector == "assist") p = {params_of<void*, long, long, char*>(), 4};
    else if (selector == "dspstate") p = {params_of<long>(), 1};
    else if (selector == "update" || selector == "dblclick") p = {0, 0};
    else if (selector == "click") p = {params_of<t_wpoint, long>(), 2};
    else return false;
    return true;
}

// A class name is a plain printable word that can be a file name: visible
// ASCII characters, no '/', not "." or "..", and short enough that
// "<name>.so" fits a file name.  Anything else (a NUL byte that would cut the
// plug-in's path short, a blank, a control or non-ASCII byte) is refused.
bool plain_class_name(const std::string& name, std::string* why) {
    constexpr size_t kMaxName = 252;   // 255 bytes of file name less ".so"
    const char* problem = nullptr;
    if (name.empty()) problem = "an empty class name";
    else if (name.size() > kMaxName) problem = "a class name longer than 252 characters";
    else if (name == "." || name == "..") problem = "not a class name";
    for (unsigned char ch : name)
        if (!problem && (ch <= ' ' || ch >= 0x7F || ch == '/'))
            problem = "a class name holds only visible ASCII characters and no '/'";
    if (problem && why) *why = problem;
    return !problem;
}
}  // namespace

ClassRec* Host::Impl::load(const std::string& name, std::string* why) {
    auto found = classes.find(name);
    if (found != classes.end()) return found->second.get();
    if (!plain_class_name(name, why)) return nullptr;

    void (*entry)() = nullptr;
    void* handle = nullptr;
    bool clocks_kept = false;
    auto hc = host_classes.find(name);
    if (hc != host_classes.end()) {
        entry = hc->second.main;
        clocks_kept = hc->second.clocks_kept;
    } else {
        std::string path;
        for (const std::string& dir : plugin_dirs) {
            std::string p = dir + "/" + name + ".so";
            // A lookup never throws: a path it can't test is not there.  Only
            // a file (or a link to one) can be a plug-in: a folder named
            // `x.so` is not one.
            std::error_code ec;
            if (std::filesystem::is_regular_file(p, ec)) {
                path = p;
                break;
            }
        }
        if (path.empty()) {
            if (why) *why = "no such class: " + name;
            return nullptr;
        }
        if (!plugin_file_whole(path, why)) {
            if (why) *why = "can't load " + path + ": " + *why;
            return nullptr;
        }
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* e = dlerror();
            if (why) *why = "can't load " + path + ": " + (e ? e : "unknown error");
            return nullptr;
        }
        entry = reinterpret_cast<void (*)()>(dlsym(handle, "orvane_class_main"));
        if (!entry) {
            if (why) *why = path + " has no class entry";
            dlclose(handle);
            return nullptr;
        }
    }

    loading_name = name;
    setting_up = nullptr;
    Context saved = context;
    context = Context::main;
    const uint64_t console_before = console_count;
    {
        const Acting acting_now(*this, nullptr);   // a class's entry is no object's
        entry();
    }
    context = saved;
    ClassRec* rec = setting_up;
    setting_up = nullptr;
    loading_name.clear();
    if (!rec) {
        if (why) *why = "the plug-in of " + name + " registered no class";
        return nullptr;
    }
    rec->dl = handle;
    rec->clocks_kept = clocks_kept;
    const size_t wrote = size_t(std::min<uint64_t>(console_count - console_before, console.size()));
    rec->load_lines.assign(console.end() - long(wrote), console.end());
    return rec;
}

namespace {
// The record a creation made and kept, half built: the host drops its own
// part and the memory without running the free routine on it.  False when
// there is none (the routine freed what it made, or made nothing).
bool drop_unfinished(Host::Impl& h, uint64_t made) {
    HostObject* kept = made ? h.find_serial(made) : nullptr;
    if (!kept || kept->freeing) return false;
    h.free_object(kept, false);
    return true;
}
}  // namespace

t_object* Host::Impl::create(const std::string& name, const std::vector<t_atom>& args, std::string* why) {
    ClassRec* cls = load(name, why);
    if (!cls) return nullptr;
    if (!cls->new_routine.fn) {
        if (why) *why = name + " has no creation routine";
        return nullptr;
    }
    const uint64_t saved_creating = creating;
    creating = 0;
    Context saved_ctx = context;
    context = Context::main;
    void* result = nullptr;
    // The lines its routine posts are no object's until it has made its
    // record (newobject), then the new object's.
    const Acting acting_now(*this, nullptr);
    const t_routine& r = cls->new_routine;
    try {
        if (cls->new_types.size() == 1 && cls->new_types[0] == A_GIMME) {
            // The routine gets a copy of exactly the atoms given.
            std::unique_ptr<t_atom[]> copy(new t_atom[args.size()]);
            std::copy(args.begin(), args.end(), copy.get());
            using F = void* (*)(erased, t_symbol*, long, t_atom*);
            result = reinterpret_cast<F>(r.caller)(r.fn, gensym(name.c_str()), long(args.size()), copy.get());
        } else {
            CallArgs ca;
            if (!convert_typed_args(cls->new_types, args.data(), long(args.size()), ca, nullptr)) {
                host_complaint(name + ": bad arguments for creation");
            } else {
                using F = void* (*)(erased, const typed_arg*);
                result = reinterpret_cast<F>(r.typed_caller)(r.fn, ca.args);
            }
        }
    } catch (...) {
        // A routine that throws (out of memory) leaves its object half built,
        // as one that gives up without freeing it does; the caller hears why.
        context = saved_ctx;
        drop_unfinished(*this, std::exchange(creating, saved_creating));
        throw;
    }
    context = saved_ctx;
    acting = nullptr;   // the checks below are the host's own

    const uint64_t made = std::exchange(creating, saved_creating);
    if (!result) {
        // A routine that gives up releases what it made (freeobject on its
        // record), so the record is gone and is not looked at.  One it kept is
        // half built: its free routine is not run on it, the host only drops
        // its own part and the memory.
        if (drop_unfinished(*this, made)) host_complaint(name + ": creation gave up without freeing its object");
        if (why) *why = name + ": creation failed";
        return nullptr;
    }
    HostObject* ho = find_object(result);
    if (!ho || ho->x != result) {
        host_complaint(name + ": creation routine returned something the host did not make");
        if (why) *why = name + ": creation failed";
        return nullptr;
    }
    if (cls->signal) dirty = true;
    return ho->x;
}

namespace {
// Removes the last element that `match` picks, if any.
template <class T, class Match>
void erase_last(std::vector<T>& v, Match match) {
    for (size_t i = v.size(); i-- > 0;)
        if (match(v[i])) {
            v.erase(v.begin() + std::ptrdiff_t(i));
            return;
        }
}
}  // namespace

void Host::Impl::free_object(HostObject* ho, bool run_free_routine) {
    if (!ho || ho->freeing) return;
    ho->freeing = true;
    Context saved = context;
    context = Context::main;
    if (run_free_routine && ho->cls->free_routine.fn) {
        const Acting acting_now(*this, ho->x);
        call_as<>(ho->cls->free_routine, ho->x);
    }
    context = saved;
    if (ho->opened_window) close_windows_of(ho->serial);   // those the free routine left open
    // A slot must never point at a freed record.
    if (ho->in_slot) {
        for (auto it = slot_blocks.begin(); it != slot_blocks.end();) {
            if (it->second.block != ho->x) {
                ++it;
                continue;
            }
            t_symbol* s = const_cast<t_symbol*>(it->first);
            if (s->s_thing == ho->x) s->s_thing = nullptr;
            it = slot_blocks.erase(it);
        }
    }

    // Clocks the free routine left behind.
    for (t_clock_rec* c : ho->clocks) {
        if (!c->live) continue;
        unschedule(c);
        c->live = false;
    }
    ho->clocks.clear();
    // Cords into and out of the object, found from its own inlets and
    // outlets, so that a free costs what the object is wired to.  Each is
    // looked for from the back: objects freed newest first (free_all) find
    // theirs at once.
    for (Inlet* in : ho->inlets) {
        for (Outlet* o : in->from)
            erase_last(o->cords, [in](const Cord& c) { return c.to == in; });
        in->from.clear();
    }
    for (Outlet* o : ho->outlets) {
        for (const Cord& c : o->cords)
            if (c.to->owner != ho) erase_last(c.to->from, [o](const Outlet* f) { return f == o; });
        o->cords.clear();
    }
    for (Inlet* in : ho->inlets) in->live = false;
    for (Outlet* o : ho->outlets) o->live = false;
    if (ho->cls->signal || ho->dsp_setup) dirty = true;

    if (observer) observer->object_freed(ho->x);
    by_ptr.erase(ho->x);
    std::free(ho->x);
    ho->x = nullptr;
    // Scheduled and deferred calls see the serial gone.
    auto it = objects.find(ho->serial);
    std::unique_ptr<HostObject> gone = std::move(it->second);
    objects.erase(it);
    if (incoming_nesting > 0) freed.push_back(std::move(gone));
    else let_go(std::move(gone));
}

void Host::Impl::let_go(std::unique_ptr<HostObject> ho) {
    for (Inlet* in : ho->inlets) inlet_pool.release(in);
    for (Outlet* o : ho->outlets) outlet_pool.release(o);
}

void Host::Impl::let_go_freed() {
    std::vector<std::unique_ptr<HostObject>> batch;
    batch.swap(freed);
    for (auto& ho : batch) let_go(std::move(ho));
}

namespace {
// Renumbers an object's inlets or outlets after an insertion.
template <class T>
void number_from(std::vector<T*>& v, size_t first) {
    for (size_t i = first; i < v.size(); ++i) v[i]->index = int(i);
}

Inlet* add_inlet(HostObject* ho, InletKind kind, size_t count = 1) {
    Host::Impl& h = host_impl();
    Inlet* first = nullptr;
    std::vector<Inlet*> block;
    for (size_t i = 0; i < count; ++i) {
        Inlet* in = h.inlet_pool.make();
        in->owner = ho;
        in->kind = kind;
        in->live = true;
        block.push_back(in);
    }
    if (!block.empty()) first = block.front();
    // A block goes just right of inlet 0.
    const size_t at = ho->inlets.empty() ? 0 : 1;
    ho->inlets.insert(ho->inlets.begin() + std::ptrdiff_t(at), block.begin(), block.end());
    number_from(ho->inlets, at);
    return first;
}

HostObject* object_for(void* x, const char* what) {
    HostObject* ho = host_impl().find_object(x);
    if (!ho || ho->x != x) {
        host_impl().host_complaint(std::string(what) + ": not an object");
        return nullptr;
    }
    return ho;
}
}  // namespace

}  // namespace orvane

using namespace orvane;

// ---------------------------------------------------------------------------
// Class registration

void host_setup(t_class** ident, const t_routine& new_routine, const t_routine& free_routine, long size,
                const short* type_list, long ntypes) {
    Host::Impl& h = host_impl();
    std::string name = h.loading_name;
    if (name.empty()) {
        h.host_complaint("setup called outside a class's loading");
        if (ident) *ident = nullptr;
        return;
    }
    auto rec = std::make_unique<ClassRec>();
    rec->name = name;
    rec->size = std::max<long>(size, long(sizeof(t_object)));
    rec->new_types = read_types(type_list, ntypes);
    const bool gimme = rec->new_types.size() == 1 && rec->new_types[0] == A_GIMME;
    if (!types_callable(rec->new_types) || (rec->new_types.size() == 1 && rec->new_types[0] == A_CANT)) {
        h.host_complaint(name + ": creation argument types the host can't pass");
        rec->new_types.clear();
    } else if (new_routine.fn) {
        // The routine takes exactly the arguments its types give: the whole
        // atom list, or one parameter of the matching type per typed argument.
        const Params want = gimme ? kGimmeParams : typed_params(rec->new_types);
        if (new_routine.object || !(Params{new_routine.params, new_routine.count} == want) ||
            (!gimme && !new_routine.typed_caller))
            h.host_complaint(name + ": the creation routine's parameters do not match its argument types: refused");
        else rec->new_routine = new_routine;
    }
    if (free_routine.fn) {
        if (!free_routine.object || free_routine.count != 0)
            h.host_complaint(name + ": the free routine takes more than its object: refused");
        else rec->free_routine = free_routine;
    }
    auto handle = std::make_unique<t_class>();
    handle->rec = rec.get();
    if (ident) *ident = handle.get();
    h.setting_up = rec.get();
    h.class_handles.push_back(std::move(handle));
    h.classes[name] = std::move(rec);
}

namespace {
void add_method(const char* selector, const t_routine& fn, std::vector<short> types) {
    Host::Impl& h = host_impl();
    if (!h.setting_up) {
        h.host_complaint(std::string("method \"") + (selector ? selector : "") + "\" added outside a class's loading");
        return;
    }
    if (!selector || !fn.fn) return;
    if (!types_callable(types)) {
        h.host_complaint(h.setting_up->name + ": method \"" + selector + "\" has argument types the host can't pass");
        return;
    }
    // The routine must take what the host will pass: checked here, once, so
    // that every later call goes through the caller made for its type.
    const Params got{fn.params, fn.count};
    bool fits = fn.object;
    if (types.size() == 1 && types[0] == A_GIMME) fits = fits && got == kGimmeParams;
    else if (types.size() == 1 && types[0] == A_CANT) {
        Params want;
        if (host_only_params(selector, want)) fits = fits && got == want;
    } else {
        fits = fits && got == typed_params(types) && fn.typed_caller;
    }
    if (!fits) {
        h.host_complaint(h.setting_up->name + ": method \"" + selector +
                         "\" refused: its routine's parameters do not match its argument types");
        return;
    }
    ClassRec& c = *h.setting_up;
    MethodEntry& m = c.methods[selector];
    m = MethodEntry{fn, std::move(types)};
    t_symbol* s = gensym(selector);
    c.by_symbol[s] = &m;
    if (s == h.s_bang) c.m_bang = &m;
    else if (s == h.s_int) c.m_int = &m;
    else if (s == h.s_float) c.m_float = &m;
    else if (s == h.s_list) c.m_list = &m;
    else if (s == h.s_anything) c.m_anything = &m;
}
}  // namespace

void host_addmess(const t_routine& fn, const char* selector, const short* type_list, long ntypes) {
    add_method(selector, fn, read_types(type_list, ntypes));
}

void host_addinx(const t_routine& fn, short n, short type) {
    const std::string selector = (type == A_FLOAT ? "ft" : "in") + std::to_string(n);
    add_method(selector.c_str(), fn, {type == A_FLOAT ? short(A_FLOAT) : short(A_LONG)});
}

void finder_addclass(const char* category, const char* class_name) {
    Host::Impl& h = host_impl();
    if (h.setting_up) h.setting_up->finder_category = category ? category : "";
}

void z_add_signalmethod(void) {
    Host::Impl& h = host_impl();
    if (h.setting_up) h.setting_up->signal = true;
}

// ---------------------------------------------------------------------------
// Objects

void* newobject(t_class* cls) {
    Host::Impl& h = host_impl();
    if (!cls || !cls->rec) {
        h.host_complaint("newobject: not a class");
        return nullptr;
    }
    // Everything that can run out of memory comes first; the host changes
    // only once nothing more can fail, so that a failure leaves it as it was
    // and gives back what was taken.
    std::unique_ptr<void, void (*)(void*)> mem(std::calloc(1, size_t(cls->rec->size)), std::free);
    if (!mem) return nullptr;
    auto ho = std::make_unique<HostObject>();
    ho->inlets.reserve(1);
    // Inlet 0, the object's own.
    Inlet* own = h.inlet_pool.make();
    HostObject* raw = ho.get();
    try {
        h.by_ptr.reserve(h.by_ptr.size() + 1);
        const auto at = h.objects.emplace_hint(h.objects.end(), h.next_serial, std::move(ho));
        try {
            h.by_ptr.emplace(mem.get(), raw);
        } catch (...) {
            h.objects.erase(at);
            throw;
        }
    } catch (...) {
        h.inlet_pool.release(own);
        throw;
    }
    own->owner = raw;
    own->kind = InletKind::own;
    own->live = true;
    raw->inlets.push_back(own);
    raw->x = static_cast<t_object*>(mem.release());
    raw->x->o_class = cls;
    raw->x->o_host = raw;
    raw->cls = cls->rec;
    raw->serial = h.next_serial++;
    if (!h.creating) {
        h.creating = raw->serial;
        h.acting = raw->x;   // the rest of its creation routine is its own
    }
    return raw->x;
}

void freeobject(void* p) {
    Host::Impl& h = host_impl();
    if (!p) return;
    if (HostObject* ho = h.find_object(p); ho && ho->x == p) {
        h.free_object(ho);
        return;
    }
    if (h.live_clock(p)) {
        auto* c = static_cast<t_clock_rec*>(p);
        h.unschedule(c);
        c->live = false;
        if (c->owner) {
            auto& v = c->owner->clocks;
            v.erase(std::remove(v.begin(), v.end(), c), v.end());
        }
        return;
    }
    if (h.inlet_pool.owns(p) && static_cast<Inlet*>(p)->live && static_cast<Inlet*>(p)->kind == InletKind::proxy) {
        static_cast<Inlet*>(p)->dead = true;
        return;
    }
    h.host_complaint("freeobject: not something the host made");
}

// ---------------------------------------------------------------------------
// Inlets

void* inlet_new(void* x, const char* type) {
    HostObject* ho = object_for(x, "inlet_new");
    if (!ho) return nullptr;
    Inlet* in = add_inlet(ho, type ? InletKind::typed : InletKind::plain);
    if (type) {
        in->type = type;
        in->type_sym = gensym(type);
    }
    return in;
}

void* intin(void* x, short n) {
    HostObject* ho = object_for(x, "intin");
    if (!ho) return nullptr;
    Inlet* in = add_inlet(ho, InletKind::int_in);
    in->number = n;
    in->number_sym = gensym(("in" + std::to_string(n)).c_str());
    return in;
}

void* floatin(void* x, short n) {
    HostObject* ho = object_for(x, "floatin");
    if (!ho) return nullptr;
    Inlet* in = add_inlet(ho, InletKind::float_in);
    in->number = n;
    in->number_sym = gensym(("ft" + std::to_string(n)).c_str());
    return in;
}

void* proxy_new(void* x, long id, long* stuffloc) {
    HostObject* ho = object_for(x, "proxy_new");
    if (!ho) return nullptr;
    Inlet* in = add_inlet(ho, InletKind::proxy);
    in->id = id;
    in->stuffloc = stuffloc;
    if (stuffloc && std::find(ho->stufflocs.begin(), ho->stufflocs.end(), stuffloc) == ho->stufflocs.end())
        ho->stufflocs.push_back(stuffloc);
    return in;
}

void z_dsp_setup(t_pxobject* x, short nsignals) {
    HostObject* ho = object_for(x, "z_dsp_setup");
    if (!ho) return;
    ho->dsp_setup = true;
    if (nsignals <= 0) return;
    ho->inlets[0]->signal = true;
    if (nsignals > 1) {
        add_inlet(ho, InletKind::signal, size_t(nsignals - 1));
        for (short i = 1; i < nsignals; ++i) ho->inlets[size_t(i)]->signal = true;
    }
}

void z_dsp_free(t_pxobject* x) {
    // The host drops the object from the chain when it frees it; nothing else
    // belongs to the signal header.
    host_impl().dirty = true;
}

// ---------------------------------------------------------------------------
// Outlets

namespace {
void* new_outlet(void* x, bool signal, const char* what) {
    HostObject* ho = object_for(x, what);
    if (!ho) return nullptr;
    Outlet* o = host_impl().outlet_pool.make();
    o->owner = ho;
    o->signal = signal;
    o->live = true;
    ho->outlets.insert(ho->outlets.begin(), o);   // leftmost
    number_from(ho->outlets, 0);
    if (signal) host_impl().dirty = true;
    return o;
}
}  // namespace

void* outlet_new(void* x, const char* type) {
    return new_outlet(x, type && std::strcmp(type, "signal") == 0, "outlet_new");
}
void* bangout(void* x) { return new_outlet(x, false, "bangout"); }
void* intout(void* x) { return new_outlet(x, false, "intout"); }
void* floatout(void* x) { return new_outlet(x, false, "floatout"); }
void* listout(void* x) { return new_outlet(x, false, "listout"); }
