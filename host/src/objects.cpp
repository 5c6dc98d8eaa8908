// Class registration, plug-in loading, object creation and freeing, inlets and
// outlets.
#include <dlfcn.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "calls.h"
#include "host_impl.h"
#include "plugin_file.h"
#include "window_impl.h"

namespace orvane {

static std::vector<short> read_types(va_list ap, short first) {
    std::vector<short> types;
    short t = first;
    // A type list ends with 0; a list longer than any method could take is cut
    // off rather than read forever.
    while (t != A_NOTHING && types.size() < 16) {
        types.push_back(t);
        t = short(va_arg(ap, int));
    }
    return types;
}

// A class name is a plain printable word that can be a file name: visible
// ASCII characters, no '/', not "." or "..", and short enough that
// "<name>.so" fits a file name.  Anything else (a NUL byte that would cut the
// plug-in's path short, a blank, a control or non-ASCII byte) is refused.
static bool plain_class_name(const std::string& name, std::string* why) {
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

// The record a creation made and kept, half built: the host drops its own
// part and the memory without running the free routine on it.  False when
// there is none (the routine freed what it made, or made nothing).
static bool drop_unfinished(Host::Impl& h, uint64_t made) {
    HostObject* kept = made ? h.find_serial(made) : nullptr;
    if (!kept || kept->freeing) return false;
    h.free_object(kept, false);
    return true;
}

t_object* Host::Impl::create(const std::string& name, const std::vector<t_atom>& args, std::string* why) {
    ClassRec* cls = load(name, why);
    if (!cls) return nullptr;
    if (!cls->new_fn) {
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
    try {
        if (cls->new_types.size() == 1 && cls->new_types[0] == A_GIMME) {
            // The routine gets a copy of exactly the atoms given.
            std::unique_ptr<t_atom[]> copy(new t_atom[args.size()]);
            std::copy(args.begin(), args.end(), copy.get());
            using F = void* (*)(t_symbol*, long, t_atom*);
            result = reinterpret_cast<F>(cls->new_fn)(gensym(name.c_str()), long(args.size()), copy.get());
        } else {
            CallArgs ca;
            if (!convert_typed_args(cls->new_types, args.data(), long(args.size()), ca, nullptr)) {
                host_complaint(name + ": bad arguments for creation");
            } else {
                result = call_typed_new(cls->new_fn, ca);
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

// Removes the last element that `match` picks, if any.
template <class T, class Match>
static void erase_last(std::vector<T>& v, Match match) {
    for (size_t i = v.size(); i-- > 0;)
        if (match(v[i])) {
            v.erase(v.begin() + std::ptrdiff_t(i));
            return;
        }
}

void Host::Impl::free_object(HostObject* ho, bool run_free_routine) {
    if (!ho || ho->freeing) return;
    ho->freeing = true;
    Context saved = context;
    context = Context::main;
    if (run_free_routine && ho->cls->free_fn) {
        const Acting acting_now(*this, ho->x);
        reinterpret_cast<void (*)(void*)>(ho->cls->free_fn)(ho->x);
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
    for (size_t k = 0; k < ho->inlets.size(); ++k) inputs.erase(InputKey{ho->serial, int(k)});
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

// Renumbers an object's inlets or outlets after an insertion.
template <class T>
static void number_from(std::vector<T*>& v, size_t first) {
    for (size_t i = first; i < v.size(); ++i) v[i]->index = int(i);
}

static Inlet* add_inlet(HostObject* ho, InletKind kind, size_t count = 1) {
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

static HostObject* object_for(void* x, const char* what) {
    HostObject* ho = host_impl().find_object(x);
    if (!ho || ho->x != x) {
        host_impl().host_complaint(std::string(what) + ": not an object");
        return nullptr;
    }
    return ho;
}

}  // namespace orvane

using namespace orvane;

// ---------------------------------------------------------------------------
// Class registration

void setup(t_class** ident, method new_routine, method free_routine, long size, method menu_routine,
           int type, ...) {
    Host::Impl& h = host_impl();
    std::string name = h.loading_name;
    if (name.empty()) {
        h.host_complaint("setup called outside a class's loading");
        if (ident) *ident = nullptr;
        return;
    }
    auto rec = std::make_unique<ClassRec>();
    rec->name = name;
    rec->new_fn = new_routine;
    rec->free_fn = free_routine;
    rec->size = std::max<long>(size, long(sizeof(t_object)));
    va_list ap;
    va_start(ap, type);
    rec->new_types = read_types(ap, short(type));
    va_end(ap);
    if (!types_callable(rec->new_types) ||
        (rec->new_types.size() == 1 && rec->new_types[0] == A_CANT)) {
        h.host_complaint(name + ": creation argument types the host can't pass");
        rec->new_types.clear();
    }
    auto handle = std::make_unique<t_class>();
    handle->rec = rec.get();
    if (ident) *ident = handle.get();
    h.setting_up = rec.get();
    h.class_handles.push_back(std::move(handle));
    h.classes[name] = std::move(rec);
}

static void add_method(const char* selector, method fn, std::vector<short> types) {
    Host::Impl& h = host_impl();
    if (!h.setting_up) {
        h.host_complaint(std::string("method \"") + (selector ? selector : "") + "\" added outside a class's loading");
        return;
    }
    if (!selector || !fn) return;
    if (!types_callable(types)) {
        h.host_complaint(h.setting_up->name + ": method \"" + selector + "\" has argument types the host can't pass");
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

void addmess(method fn, const char* selector, int type, ...) {
    va_list ap;
    va_start(ap, type);
    std::vector<short> types = read_types(ap, short(type));
    va_end(ap);
    add_method(selector, fn, std::move(types));
}

void addbang(method fn) { add_method("bang", fn, {}); }
void addint(method fn) { add_method("int", fn, {A_LONG}); }
void addfloat(method fn) { add_method("float", fn, {A_FLOAT}); }
void addinx(method fn, short n) { add_method(("in" + std::to_string(n)).c_str(), fn, {A_LONG}); }
void addftx(method fn, short n) { add_method(("ft" + std::to_string(n)).c_str(), fn, {A_FLOAT}); }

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
    void* mem = std::calloc(1, size_t(cls->rec->size));
    if (!mem) return nullptr;
    auto ho = std::make_unique<HostObject>();
    ho->x = static_cast<t_object*>(mem);
    ho->x->o_class = cls;
    ho->x->o_host = ho.get();
    ho->cls = cls->rec;
    ho->serial = h.next_serial++;
    // Inlet 0, the object's own.
    Inlet* own = h.inlet_pool.make();
    own->owner = ho.get();
    own->kind = InletKind::own;
    own->live = true;
    ho->inlets.push_back(own);
    HostObject* raw = ho.get();
    h.by_ptr[mem] = raw;
    h.objects[raw->serial] = std::move(ho);
    if (!h.creating) {
        h.creating = raw->serial;
        h.acting = raw->x;   // the rest of its creation routine is its own
    }
    return mem;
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

static void* new_outlet(void* x, bool signal, const char* what) {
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

void* outlet_new(void* x, const char* type) {
    return new_outlet(x, type && std::strcmp(type, "signal") == 0, "outlet_new");
}
void* bangout(void* x) { return new_outlet(x, false, "bangout"); }
void* intout(void* x) { return new_outlet(x, false, "intout"); }
void* floatout(void* x) { return new_outlet(x, false, "floatout"); }
void* listout(void* x) { return new_outlet(x, false, "listout"); }
