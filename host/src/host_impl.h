// The inside of the host: classes, objects, inlets, outlets, cords, the
// scheduler and the signal chain.  One instance per process (Host::Impl).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "orvane/embed.h"
#include "orvane/host.h"

namespace orvane {

struct ClassRec;
struct HostObject;
struct Outlet;

struct MethodEntry {
    method fn = nullptr;
    std::vector<short> types;   // argument types, A_NOTHING excluded
    bool gimme() const { return types.size() == 1 && types[0] == A_GIMME; }
    bool cant() const { return types.size() == 1 && types[0] == A_CANT; }
};

struct ClassRec {
    std::string name;
    method new_fn = nullptr;
    method free_fn = nullptr;
    long size = 0;
    std::vector<short> new_types;
    std::unordered_map<std::string, MethodEntry> methods;
    bool signal = false;
    std::string finder_category;
    void* dl = nullptr;
    std::vector<ConsoleLine> load_lines;   // what the class's entry wrote when it loaded
    const MethodEntry* find(const std::string& sel) const {
        auto it = methods.find(sel);
        return it == methods.end() ? nullptr : &it->second;
    }
};

}  // namespace orvane

// The opaque class handle given to classes.
struct t_class {
    orvane::ClassRec* rec;
};

namespace orvane {

enum class InletKind { own, signal, typed, plain, int_in, float_in, proxy };

struct Inlet {
    HostObject* owner = nullptr;
    InletKind kind = InletKind::own;
    bool signal = false;      // takes signal cords
    std::string type;         // typed inlet: the selector it renames to
    int number = 0;           // int_in / float_in: the method number
    long id = 0;              // proxy: the number it writes
    long* stuffloc = nullptr; // proxy: where it writes
    bool dead = false;        // a proxy freed by its object
    std::vector<Outlet*> from;   // the outlet of each cord into it
};

struct Cord {
    Outlet* from;
    Inlet* to;
};

struct Outlet {
    HostObject* owner = nullptr;
    bool signal = false;
    std::vector<Cord> cords;          // in the order they were made
    std::vector<float> buffer;        // signal outlets: one vector, owned
};

struct HostObject {
    t_object* x = nullptr;
    ClassRec* cls = nullptr;
    uint64_t serial = 0;
    std::vector<std::unique_ptr<Inlet>> inlet_store;
    std::vector<Inlet*> inlets;       // left to right
    std::vector<std::unique_ptr<Outlet>> outlet_store;
    std::vector<Outlet*> outlets;     // left to right
    bool dsp_setup = false;           // z_dsp_setup was called
    int chain = 0;                    // the signal chain it runs in (0 = main)
    bool freeing = false;
    bool in_slot = false;             // its record was registered as a slot block
    bool opened_window = false;       // it called wind_new
    std::vector<long*> stufflocs;     // where its proxies write their numbers, each once
    std::vector<struct t_clock_rec*> clocks;
    int index_of(const Inlet* in) const;
    int index_of(const Outlet* out) const;
    t_pxobject* px() const { return reinterpret_cast<t_pxobject*>(x); }
};

// A scheduled event: a clock firing, a scheduled call, or a main-context
// function from the embedding program.
struct Event {
    enum Kind { clock, call, main_fn } kind;
    struct t_clock_rec* clk = nullptr;
    uint64_t owner_serial = 0;   // 0: no owner to check
    void* obj = nullptr;
    method fn = nullptr;
    t_symbol* sym = nullptr;
    std::vector<t_atom> atoms;
    std::function<void()> main;
};

using EventKey = std::pair<double, uint64_t>;   // time, sequence

struct t_clock_rec {
    void* obj = nullptr;
    method fn = nullptr;
    HostObject* owner = nullptr;
    bool armed = false;
    EventKey key{};
};

struct Deferred {
    uint64_t owner_serial;
    void* obj;
    method fn;
    t_symbol* sym;
    std::vector<t_atom> atoms;
};

// A feed into an inlet that reads its one cord's outlet buffer: added into
// the buffer before the object runs, the buffer restored after.
struct Splice {
    float* shared;
    struct Feed* feed;
    std::vector<float> saved;
};

// One built signal chain.
struct Chain {
    double sr = 44100;
    int vs = 64;
    struct Step {
        enum Kind { sum, perform } kind;
        // sum: dst = sum of srcs (and a feed)
        float* dst = nullptr;
        std::vector<const float*> srcs;
        struct Feed* feed = nullptr;
        // perform
        t_perfroutine fn = nullptr;
        std::vector<t_int> args;   // args[0] = routine, args[1..n]
        HostObject* owner = nullptr;
        int inlet = 0;   // sum: the owner's inlet it fills
        std::vector<Splice*> enter, leave;   // perform: splices around it
    };
    std::vector<Step> steps;
    // Inlets that read their one cord's outlet buffer.
    struct Direct {
        HostObject* owner;
        int inlet;
        float* shared;
    };
    std::vector<Direct> direct;
    std::unordered_map<const HostObject*, std::pair<size_t, size_t>> performs;   // its perform steps
    std::vector<std::unique_ptr<Splice>> splices;
    std::vector<std::unique_ptr<std::vector<float>>> inlet_buffers;
    std::vector<std::unique_ptr<t_signal>> signals;
    bool built = false;
};

struct Feed {
    std::vector<float> samples;
    size_t pos = 0;
    std::vector<float> block;
    int vs = 0;   // vector size of its object's chain at the last build
    bool silent = false;   // the block holds zeros and nothing is left to feed
};

struct FeedKey {
    uint64_t serial;
    int inlet;
    bool operator==(const FeedKey& o) const { return serial == o.serial && inlet == o.inlet; }
};
struct FeedKeyHash {
    size_t operator()(const FeedKey& k) const { return std::hash<uint64_t>()(k.serial * 131 + unsigned(k.inlet)); }
};

enum class Context { main, scheduler };

struct Host::Impl {
    // classes
    std::vector<std::string> plugin_dirs;
    std::map<std::string, std::unique_ptr<ClassRec>> classes;
    std::map<std::string, void (*)()> host_classes;
    std::vector<std::unique_ptr<t_class>> class_handles;
    ClassRec* setting_up = nullptr;     // the class whose main is running
    std::string loading_name;

    // objects
    uint64_t next_serial = 1;
    std::map<uint64_t, std::unique_ptr<HostObject>> objects;   // by serial = creation order
    std::unordered_map<const void*, HostObject*> by_ptr;
    uint64_t creating = 0;                 // serial of the first record the current creation made
    std::unordered_set<const Inlet*> live_inlets;
    std::unordered_set<const Outlet*> live_outlets;
    std::unordered_set<const t_clock_rec*> live_clocks;
    std::vector<std::unique_ptr<t_clock_rec>> clock_store;

    // blocks registered in symbol slots, by symbol
    struct SlotBlock {
        void* block;
        long tag;
    };
    std::unordered_map<const t_symbol*, SlotBlock> slot_blocks;

    // console and recording
    std::vector<ConsoleLine> console;
    uint64_t console_count = 0;   // lines ever written, the record trims the oldest
    std::function<void(const ConsoleLine&)> console_listener;
    bool recording = true;
    std::vector<OutletMessage> messages;
    int send_depth = 0;
    // One incoming message (from the embedding program, a clock, a scheduled
    // or deferred call, or an outlet sent outside any of those) and what it
    // causes: deliveries are counted and a loop gets one complaint.
    struct Incoming {
        explicit Incoming(Impl& h);
        ~Incoming();
        Impl& h;
    };
    int incoming = 0;
    long deliveries = 0;
    std::string loop_cut;            // the complaint, said when the message is done
    bool loop_cut_by_count = false;
    bool count_delivery();   // false once the message has caused too many
    void loop_cut_off(const std::string& who, bool depth);

    // time
    double sr = 44100;
    int vs = 64;
    long long tick_count = 0;
    double tick_time = 0;          // logical time of the next tick's start
    double base_time = 0;          // tick_time when the rate or vector size last changed
    long long base_ticks = 0;
    double now = 0;                // logical time seen by handlers
    uint64_t next_seq = 1;
    std::map<EventKey, Event> events;
    std::vector<Deferred> deferred;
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
    // The object whose handler runs and the inlet its message came through.
    const void* delivering_x = nullptr;
    int delivering_inlet = 0;
    std::unordered_map<FeedKey, Feed, FeedKeyHash> feeds;
    std::map<std::pair<uint64_t, int>, std::vector<float>> captures;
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
    EventKey schedule(double time, Event ev);
    void run_events_until(double t);
    // A run of events at one logical time longer than this is cut off.
    static constexpr long kMaxEventsAtOneInstant = 100000;
    void drop_events_at(double time);
    void run_event(Event& ev, double time);
    void drain_deferred();

    // chain
    void build_chain();
    void build_one(Chain& c, int index);
    // A feed new since the last build joins the sum of its inlet, if built.
    void attach_feed(HostObject* ho, int inlet, Feed& f);
    int chain_vs(int index) const;   // 0 when the chain can't be built
    void run_steps(Chain& c);
    void tick();
};

Host::Impl& host_impl();

// A zero-filled block counted as a class allocation (see memory.cpp).
void* class_calloc(size_t count, size_t size);

// Number conversions that never hit undefined behaviour.
int32_t saturate_to_int32(double v);

}  // namespace orvane
