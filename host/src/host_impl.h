// The inside of the host: classes, objects, inlets, outlets, cords, the
// scheduler and the signal chain.  One instance per process (Host::Impl).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "orvane/embed.h"
#include "orvane/host.h"

#if defined(__SANITIZE_ADDRESS__)
#define ORVANE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVANE_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef ORVANE_ADDRESS_SANITIZER
#define ORVANE_ADDRESS_SANITIZER 0
#endif
#if ORVANE_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

// Nothing here is seen outside the host library: calls between its parts
// bind directly, without going through the library's symbol table.
#pragma GCC visibility push(hidden)

namespace orvane {

struct ClassRec;
struct HostObject;
struct Outlet;

struct MethodEntry {
    t_routine routine;
    std::vector<short> types;   // argument types, A_NOTHING excluded
    // The forms most messages take, called without converting a type list.
    enum Form : uint8_t { typed, gimme_form, cant_form, no_args, one_long, one_float } form = typed;
    MethodEntry() = default;
    MethodEntry(const t_routine& r, std::vector<short> t) : routine(r), types(std::move(t)) {
        const short one = types.size() == 1 ? types[0] : short(A_NOTHING);
        if (types.empty()) form = no_args;
        else if (one == A_GIMME) form = gimme_form;
        else if (one == A_CANT) form = cant_form;
        else if (one == A_LONG || one == A_DEFLONG) form = one_long;
        else if (one == A_FLOAT || one == A_DEFFLOAT) form = one_float;
    }
    bool gimme() const { return form == gimme_form; }
    bool cant() const { return form == cant_form; }
};

struct ClassRec {
    std::string name;
    t_routine new_routine;    // no fn: none, or refused
    t_routine free_routine;   // no fn: none, or refused
    long size = 0;
    std::vector<short> new_types;
    std::unordered_map<std::string, MethodEntry> methods;
    // The same entries by selector symbol, so that a message finds its
    // handler without hashing the word; and the ones dispatch asks for on
    // every number, list and bang, found without any lookup.
    std::unordered_map<const t_symbol*, const MethodEntry*> by_symbol;
    const MethodEntry* m_bang = nullptr;
    const MethodEntry* m_int = nullptr;
    const MethodEntry* m_float = nullptr;
    const MethodEntry* m_list = nullptr;
    const MethodEntry* m_anything = nullptr;
    bool signal = false;
    std::string finder_category;
    void* dl = nullptr;
    bool clocks_kept = false;              // the events limit never drops its objects' clocks
    std::vector<ConsoleLine> load_lines;   // what the class's entry wrote when it loaded
    const MethodEntry* find(const std::string& sel) const {
        auto it = methods.find(sel);
        return it == methods.end() ? nullptr : &it->second;
    }
    const MethodEntry* find(const t_symbol* sel) const {
        auto it = by_symbol.find(sel);
        return it == by_symbol.end() ? nullptr : it->second;
    }
};

}  // namespace orvane

// The opaque class handle given to classes.
struct __attribute__((visibility("hidden"))) t_class {
    orvane::ClassRec* rec;
};

namespace orvane {

// Records that classes hold handles to (inlets, outlets, clocks) live in
// blocks the host keeps for as long as it runs, so that a handle is checked
// (one of ours? still live?) by its address and a flag, without a lookup and
// without reading memory that was given back.  A released record's place is
// taken by the next one made.
template <class T>
class RecordPool {
public:
    T* make() {
        if (!free_.empty()) {
            T* p = free_.back();
            free_.pop_back();
            return p;
        }
        if (blocks_.empty() || blocks_.back().used == blocks_.back().size) {
            const size_t n = blocks_.empty() ? 64 : std::min<size_t>(blocks_.back().size * 2, 8192);
            blocks_.push_back(Block{std::make_unique<T[]>(n), n, 0});
        }
        Block& b = blocks_.back();
        return &b.items[b.used++];
    }
    // The record, wiped, is free for the next `make`.
    void release(T* p) {
        *p = T();
        free_.push_back(p);
    }
    // True when `p` is the address of one of the records this pool made
    // (live or released).
    bool owns(const void* p) const {
        const auto a = reinterpret_cast<uintptr_t>(p);
        for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it) {
            const auto begin = reinterpret_cast<uintptr_t>(it->items.get());
            if (a >= begin && a < begin + it->used * sizeof(T)) return (a - begin) % sizeof(T) == 0;
        }
        return false;
    }

private:
    struct Block {
        std::unique_ptr<T[]> items;
        size_t size;
        size_t used;
    };
    std::vector<Block> blocks_;
    std::vector<T*> free_;
};

// Scratch memory for the atoms and cords of the messages on their way, used
// as a stack: what a delivery takes it gives back when it returns.  Blocks
// are kept once made, so that messages allocate nothing once the deepest
// nesting has been seen.
class ScratchStack {
public:
    struct Mark {
        size_t block, top;
    };
    Mark mark() const { return {block_, top_}; }
    // The room taken while a scope lives, given back when it ends, however
    // it ends (a thrown out-of-memory included).
    class Scope {
    public:
        explicit Scope(ScratchStack& s) : stack_(s), mark_(s.mark()) {}
        ~Scope() { stack_.release(mark_); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        ScratchStack& stack_;
        Mark mark_;
    };
    void release(Mark m) {
        if (m.block != block_) {
            for (size_t b = m.block + 1; b <= block_; ++b) unusable(blocks_[b].bytes.get(), blocks_[b].size);
            base_ = blocks_[m.block].bytes.get();
            size_ = blocks_[m.block].size;
            block_ = m.block;
            unusable(base_ + m.top, size_ - m.top);
        } else if (top_ > m.top) {
            unusable(base_ + m.top, top_ - m.top);
        }
        top_ = m.top;
    }
    // Room for `n` objects of type T (trivial types only), aligned.
    template <class T>
    T* take(size_t n) {
        const size_t bytes = (n * sizeof(T) + kAlign - 1) / kAlign * kAlign;
        if (top_ + bytes <= size_) {
            void* p = base_ + top_;
            top_ += bytes;
            usable(p, n * sizeof(T));
            return static_cast<T*>(p);
        }
        return static_cast<T*>(take_bytes(bytes));
    }

private:
    // Under AddressSanitizer the room not taken is marked unusable, so that
    // reading past what was taken is reported; elsewhere these do nothing.
    static void usable(void* p, size_t n) {
#if ORVANE_ADDRESS_SANITIZER
        __asan_unpoison_memory_region(p, n);
#else
        (void)p, (void)n;
#endif
    }
    static void unusable(void* p, size_t n) {
#if ORVANE_ADDRESS_SANITIZER
        __asan_poison_memory_region(p, n);
#else
        (void)p, (void)n;
#endif
    }
    static constexpr size_t kAlign = 16;
    void* take_bytes(size_t bytes);   // from the next block
    unsigned char* base_ = nullptr;   // the block in use
    size_t size_ = 0;                 // its size
    struct Block {
        std::unique_ptr<unsigned char[]> bytes;
        size_t size;
    };
    std::vector<Block> blocks_;
    size_t block_ = 0;   // the block in use
    size_t top_ = 0;     // bytes of it in use
};

enum class InletKind { own, signal, typed, plain, int_in, float_in, proxy };

struct Inlet {
    HostObject* owner = nullptr;
    InletKind kind = InletKind::own;
    bool signal = false;      // takes signal cords
    bool live = false;        // made and not yet removed with its object
    bool dead = false;        // a proxy freed by its object
    int index = 0;            // its place on the object, from 0 at the left
    std::string type;         // typed inlet: the selector it renames to
    t_symbol* type_sym = nullptr;     // typed: that selector as a symbol
    int number = 0;           // int_in / float_in: the method number
    t_symbol* number_sym = nullptr;   // int_in / float_in: "in<n>" / "ft<n>"
    long id = 0;              // proxy: the number it writes
    long* stuffloc = nullptr; // proxy: where it writes
    std::vector<Outlet*> from;   // the outlet of each cord into it
};

// Signal vectors start on a cache line, as audio hosts give them: the
// classes' vector loops then run on whole lines whatever the vector size.
template <class T>
struct CacheLineAllocator {
    using value_type = T;
    static constexpr std::align_val_t alignment{64};
    CacheLineAllocator() = default;
    template <class U>
    CacheLineAllocator(const CacheLineAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), alignment)); }
    void deallocate(T* p, size_t) { ::operator delete(p, alignment); }
    template <class U>
    bool operator==(const CacheLineAllocator<U>&) const { return true; }
};
using SignalBuffer = std::vector<float, CacheLineAllocator<float>>;

struct Cord {
    Outlet* from;
    Inlet* to;
};

struct Outlet {
    HostObject* owner = nullptr;
    bool signal = false;
    bool live = false;                // made and not yet removed with its object
    int index = 0;                    // its place on the object, from 0 at the left
    std::vector<Cord> cords;          // in the order they were made
    SignalBuffer buffer;              // signal outlets: one vector, owned
};

struct HostObject {
    t_object* x = nullptr;
    ClassRec* cls = nullptr;
    uint64_t serial = 0;
    std::vector<Inlet*> inlets;       // left to right
    std::vector<Outlet*> outlets;     // left to right
    bool dsp_setup = false;           // z_dsp_setup was called
    int chain = 0;                    // the signal chain it runs in (0 = main)
    bool freeing = false;
    bool in_slot = false;             // its record was registered as a slot block
    bool opened_window = false;       // it called wind_new
    std::vector<long*> stufflocs;     // where its proxies write their numbers, each once
    int sending = 0;                  // its outlets' messages on their way
    std::vector<struct t_clock_rec*> clocks;
    int index_of(const Inlet* in) const {
        return in && size_t(in->index) < inlets.size() && inlets[size_t(in->index)] == in ? in->index : -1;
    }
    int index_of(const Outlet* out) const {
        return out && size_t(out->index) < outlets.size() && outlets[size_t(out->index)] == out ? out->index : -1;
    }
    t_pxobject* px() const { return reinterpret_cast<t_pxobject*>(x); }
};

// Something due at a logical time: a clock (the clock record itself waits
// in the queue) or a scheduled call.  Equal times run in the order they were
// scheduled.
struct Due {
    double time = 0;
    uint64_t seq = 0;
    int32_t slot = -1;    // its place in the queue; -1 when not queued
    bool is_clock = false;
    bool queued() const { return slot >= 0; }
};

// A scheduled call, a deferred call, or a main-context function of the
// embedding program.  Records are kept and reused, their atom lists with
// them, so that scheduling allocates nothing once they have grown.
struct Event : Due {
    enum Kind { call, main_fn } kind = call;
    uint64_t owner_serial = 0;   // 0: no owner to check
    void* obj = nullptr;
    routine::erased fn = nullptr;
    void (*caller)(routine::erased, void*, t_symbol*, long, t_atom*) = nullptr;
    t_symbol* sym = nullptr;
    std::vector<t_atom> atoms;
    std::function<void()> main;
};

struct t_clock_rec : Due {
    void* obj = nullptr;
    routine::erased fn = nullptr;
    void (*caller)(routine::erased, void*) = nullptr;
    HostObject* owner = nullptr;
    bool live = false;
};

// The events and armed clocks in time order: a binary heap keyed by (time,
// sequence) in which every entry knows its place, so that re-arming or
// unsetting a clock moves or removes it where it stands.
class EventQueue {
public:
    bool empty() const { return heap_.empty(); }
    size_t size() const { return heap_.size(); }
    Due* top() const { return heap_.front().due; }
    double top_time() const { return heap_.front().time; }
    void push(Due* d, double time, uint64_t seq);
    // A queued entry moves to a new time and sequence.
    void move(Due* d, double time, uint64_t seq);
    void remove(Due* d);
    Due* pop() {
        Due* d = top();
        remove(d);
        return d;
    }
    // Everything leaves the queue, unqueued.
    void clear();

private:
    struct Entry {
        double time;
        uint64_t seq;
        Due* due;
    };
    static bool before(const Entry& a, const Entry& b) {
        return a.time < b.time || (a.time == b.time && a.seq < b.seq);
    }
    void place(size_t i, const Entry& e) {
        heap_[i] = e;
        e.due->slot = int32_t(i);
    }
    void sift_up(size_t i);
    void sift_down(size_t i);
    std::vector<Entry> heap_;
};

// One built signal chain.
struct Chain {
    double sr = 44100;
    int vs = 64;
    struct Step {
        enum Kind { sum, perform } kind;
        // sum: dst = the sum of srcs
        float* dst = nullptr;
        std::vector<const float*> srcs;
        // perform
        t_perfroutine fn = nullptr;
        std::vector<t_int> args;   // args[0] = routine, args[1..n]
        HostObject* owner = nullptr;
        // The first and the last perform step of its owner: an observer
        // that follows the objects' perform routines hears of them here.
        bool owner_starts = false, owner_done = false;
    };
    std::vector<Step> steps;
    std::vector<std::unique_ptr<SignalBuffer>> inlet_buffers;
    std::vector<std::unique_ptr<t_signal>> signals;
    bool built = false;
};

enum class Context { main, scheduler };

struct __attribute__((visibility("hidden"))) Host::Impl {
    // classes
    std::vector<std::string> plugin_dirs;
    std::map<std::string, std::unique_ptr<ClassRec>> classes;
    struct HostClassEntry {
        void (*main)() = nullptr;
        bool clocks_kept = false;
    };
    std::map<std::string, HostClassEntry> host_classes;
    std::vector<std::unique_ptr<t_class>> class_handles;
    ClassRec* setting_up = nullptr;     // the class whose main is running
    std::string loading_name;

    // objects
    uint64_t next_serial = 1;
    std::map<uint64_t, std::unique_ptr<HostObject>> objects;   // by serial = creation order
    std::unordered_map<const void*, HostObject*> by_ptr;
    uint64_t creating = 0;                 // serial of the first record the current creation made
    RecordPool<Inlet> inlet_pool;
    RecordPool<Outlet> outlet_pool;
    // Clocks are never reused: a freed clock's handle stays refused.
    RecordPool<t_clock_rec> clock_pool;
    // Objects freed while a message is on its way: the deliveries up the
    // stack may still hold them, their inlets and their outlets.  Let go
    // when the message is done.
    std::vector<std::unique_ptr<HostObject>> freed;
    // Gives an object's inlets and outlets back to their pools and drops it.
    void let_go(std::unique_ptr<HostObject> ho);
    void let_go_freed();
    bool live_clock(const void* p) const {
        return clock_pool.owns(p) && static_cast<const t_clock_rec*>(p)->live;
    }

    // blocks registered in symbol slots, by symbol
    struct SlotBlock {
        void* block;
        long tag;
    };
    std::unordered_map<const t_symbol*, SlotBlock> slot_blocks;

    // console and the program's observer
    std::vector<ConsoleLine> console;
    uint64_t console_count = 0;   // lines ever written, the record trims the oldest
    std::function<void(const ConsoleLine&)> console_listener;
    Host::Observer* observer = nullptr;
    int send_depth = 0;
    ScratchStack scratch;   // atoms and cords of the messages on their way
    // The selectors the host itself sends and dispatches on.
    t_symbol* const s_bang = gensym("bang");
    t_symbol* const s_int = gensym("int");
    t_symbol* const s_float = gensym("float");
    t_symbol* const s_list = gensym("list");
    t_symbol* const s_anything = gensym("anything");
    t_symbol* const s_empty = gensym("");
    // One incoming message (from the embedding program, a clock, a scheduled
    // or deferred call, or an outlet sent outside any of those) and what it
    // causes: deliveries are counted and a loop gets one complaint.
    struct Incoming {
        explicit Incoming(Impl& host) : h(host) {
            if (h.incoming_nesting++ == 0) {
                h.deliveries = 0;
                h.atoms_delivered = 0;
                h.cut_by_count = false;
            }
        }
        ~Incoming() {
            if (--h.incoming_nesting == 0 && (!h.cut_complaint.empty() || !h.freed.empty())) h.message_done();
        }
        Impl& h;
    };
    void message_done();
    int incoming_nesting = 0;        // Incoming guards alive
    long deliveries = 0;
    long atoms_delivered = 0;        // the atoms of those deliveries
    long atoms_bound = 0;            // the bound the last delivery refused passed
    // A message loop is an object sending again while it still sends.
    bool resending() const;
    std::string cut_complaint;       // said when the message is done
    const t_object* cut_by = nullptr;   // the object it names, as the one acting
    bool cut_by_count = false;
    // False once the message has caused too many deliveries, or the next
    // one's `atoms` would take it past the atoms one message may deliver
    // (then that bound in atoms_bound).
    bool count_delivery(long atoms);
    // A message stopped at a limit by `who`; `looped` when it went round a
    // loop of cords.
    enum class Limit { depth, deliveries, atoms };
    void cut_off(const HostObject* who, Limit limit, bool looped);
    // The limit a refused delivery met.
    Limit refused_limit() const;

    // time
    double sr = 44100;
    int vs = 64;
    long long tick_count = 0;
    double tick_time = 0;          // logical time of the next tick's start
    double base_time = 0;          // tick_time when the rate or vector size last changed
    long long base_ticks = 0;
    double now = 0;                // logical time seen by handlers
    uint64_t next_seq = 1;
    EventQueue events;
    std::vector<Event*> deferred;   // calls queued for main context, in order
    RecordPool<Event> event_pool;
    Context context = Context::main;
    long lockout = 0;

    // signal processing
    bool dsp_on = false;
    bool dirty = true;
    Chain chain;
    // Further chains, numbered from 1: rate and vector size are the main ones
    // times up/down; ticked once per main vector, after the main chain.
    struct ExtraChain {
        int up = 1;
        int down = 1;
        std::unique_ptr<Chain> chain;   // stable address: its identity
    };
    std::vector<ExtraChain> extra_chains;
    Chain* building = nullptr;     // chain whose dsp routines are being called
    Chain* running = nullptr;      // chain whose perform routines are running
    HostObject* building_node = nullptr;   // the object whose dsp routine runs
    // The object whose routine runs (creation, handler, clock or scheduled
    // call, dsp or free routine): the console lines it posts name it.  For a
    // handler, also the inlet its message came through (0 for any other
    // routine).  Set for the length of a routine by `Acting`.
    const t_object* acting = nullptr;
    int acting_inlet = 0;
    struct Acting {
        Acting(Impl& host, const t_object* x, int inlet = 0)
            : h(host), saved(host.acting), saved_inlet(host.acting_inlet) {
            h.acting = x;
            h.acting_inlet = inlet;
        }
        ~Acting() {
            h.acting = saved;
            h.acting_inlet = saved_inlet;
        }
        Acting(const Acting&) = delete;
        Acting& operator=(const Acting&) = delete;
        Impl& h;
        const t_object* saved;
        int saved_inlet;
    };
    bool perform_complaint = false;

    // ---- routines
    void host_complaint(const std::string& text);
    void add_console(Channel ch, std::string text);

    HostObject* find_object(const void* p) const {
        auto it = by_ptr.find(p);
        return it == by_ptr.end() ? nullptr : it->second;
    }
    HostObject* find_serial(uint64_t s) const {
        auto it = objects.find(s);
        return it == objects.end() ? nullptr : it->second.get();
    }
    ClassRec* load(const std::string& name, std::string* why);
    t_object* create(const std::string& name, const std::vector<t_atom>& args, std::string* why);
    // Frees an object: its free routine (unless it is a record its creation
    // gave up on), then everything the host keeps of it.
    void free_object(HostObject* ho, bool run_free_routine = true);

    // dispatch
    void deliver(Inlet* in, t_symbol* sel, const t_atom* av, long ac);
    void dispatch(HostObject* ho, t_symbol* sel, const t_atom* av, long ac);
    void send_from(Outlet* o, t_symbol* sel, const t_atom* av, long ac);

    // scheduler
    // A record for a call, from the pool; `schedule` queues it, `done_with`
    // gives it back.
    Event* new_event(Event::Kind kind);
    void done_with(Event* ev);
    void schedule(Due* d, double time);
    void unschedule(Due* d);
    // Empties the queue and the deferred calls.
    void clear_events();
    void run_events_until(double t);
    // A run of events at one logical time longer than this is cut off.
    static constexpr long kMaxEventsAtOneInstant = 100000;
    // Drops the events due at `time`; `keep_kept` spares the clocks of the
    // classes whose clocks are kept, which stay queued.
    void drop_events_at(double time, bool keep_kept);
    void run_due(Due* d, double time);
    void drain_deferred();

    // chain
    void build_chain();
    void build_chains();
    void build_one(Chain& c, int index);
    template <class Placed>
    void tell_built(Chain& c, int index, const std::unordered_map<const HostObject*, Placed>& placed);
    int chain_vs(int index) const;   // 0 when the chain can't be built
    void run_steps(Chain& c);
    void tick();
};

// The one host, made at its first use.
extern Host::Impl* g_host_impl __attribute__((visibility("hidden")));
inline Host::Impl& host_impl() {
    if (__builtin_expect(g_host_impl == nullptr, 0)) Host::get();
    return *g_host_impl;
}

// Calls fn(x, s, ac, atoms) through its caller with a copy of the atoms of
// its own (see dispatch.cpp): the form of A_GIMME methods, scheduled and
// deferred calls.
void call_gimme(routine::erased fn, void (*caller)(routine::erased, void*, t_symbol*, long, t_atom*), void* x,
                t_symbol* s, const t_atom* av, long ac);

// Number conversions that never hit undefined behaviour.
int32_t saturate_to_int32(double v);

}  // namespace orvane

#pragma GCC visibility pop
