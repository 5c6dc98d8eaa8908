// What a host program sees: load plug-ins, create objects, connect cords, send
// messages, run signal vectors, read outlets and the console.  Used by the
// `orvane` command, the tests and the benchmarks.
//
// There is one host per process (`Host::get()`).  Everything runs on the
// calling thread; logical time advances only through this interface.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/host.h"

namespace orvane {

// ---------------------------------------------------------------------------
// Atoms

t_atom make_long(int32_t v);
t_atom make_float(float v);
t_atom make_sym(const char* name);
t_atom make_sym(const std::string& name);

// Reads atoms as a patch writes them: "1" a long, "1." "1.5" "1e3" "-2.5e-3" a
// float, anything else a symbol.  Words are separated by blanks.
std::vector<t_atom> parse_atoms(std::string_view text);
// One atom the same way.
t_atom parse_atom(std::string_view word);
// Longs as integers, floats with %.9g, symbols as they are, blank-separated.
std::string atoms_to_text(const std::vector<t_atom>& atoms);
std::string atom_to_text(const t_atom& a);

bool atom_is_number(const t_atom& a);
double atom_number(const t_atom& a);   // 0 for a symbol

// ---------------------------------------------------------------------------
// Console

enum class Channel {
    post,   // the classes' post
    error,  // the classes' error
    host,   // the host's own complaints (unknown selector, bad cord, ...)
};

struct ConsoleLine {
    Channel channel;
    std::string text;   // byte for byte, as posted
    double time;        // logical ms
    // The object whose routine posted the line: its creation, a message
    // handler (the host's complaints about a message it cannot take
    // included), a clock or scheduled call, its dsp or free routine.  Null
    // for a class's entry and for the host's lines outside any object.  The
    // object may have been freed since.
    const t_object* object = nullptr;
};

// Shows Mac Roman 0xA5 and 0xA1 as the UTF-8 bullet and degree sign, for a terminal.
std::string terminal_text(std::string_view mac_roman);

// ---------------------------------------------------------------------------
// The floating-point mode the signal chain runs in: while one of these lives,
// the calling thread flushes subnormal results and operands to zero; the
// caller's mode comes back when it goes.  For reference models in tests and
// anchors in benchmarks that must compute as the chain does.

class ChainFloatMode {
public:
    ChainFloatMode();
    ~ChainFloatMode();
    ChainFloatMode(const ChainFloatMode&) = delete;
    ChainFloatMode& operator=(const ChainFloatMode&) = delete;

private:
    uint64_t saved_ = 0;
};

// ---------------------------------------------------------------------------
// The host

class Host {
public:
    static Host& get();

    // Plug-ins.  Directories are searched in the order given; a class is loaded
    // from the first directory that holds `<class>.so`.
    void add_plugin_dir(const std::string& dir);
    void clear_plugin_dirs();
    const std::vector<std::string>& plugin_dirs() const;
    // Every class name found on the plug-in path and every host class, sorted.
    std::vector<std::string> available_classes() const;
    // Loads a class (plug-in or host class); false with a reason when it can't.
    // A class name is a plain printable word (visible ASCII, no '/', at most
    // 252 characters); any other name is refused before a plug-in is looked for.
    bool load_class(const std::string& name, std::string* why = nullptr);
    bool class_loaded(const std::string& name) const;
    // The console lines a class's entry wrote when this process loaded it
    // (kept across reset); empty for a class not loaded.
    std::vector<ConsoleLine> load_console(const std::string& name) const;
    // A class compiled into the program itself; its main is called on first use.
    // `clocks_kept`: the events limit (run_vectors) never drops the clocks of
    // its objects, for classes whose work stays correct only if their clocks
    // run (a recorder's flushes, a file player's refills).
    void add_host_class(const std::string& name, void (*class_main)(), bool clocks_kept = false);

    // Objects
    t_object* create(const std::string& class_name, const std::vector<t_atom>& args = {},
                     std::string* why = nullptr);
    // Frees one object (its free routine, inlets, outlets, cords, clocks and
    // pending calls).  False for an object the host does not know.
    bool free(t_object* x);
    void free_all();
    bool alive(const void* x) const;
    std::vector<t_object*> objects() const;   // in creation order
    std::string class_name(const t_object* x) const;
    int inlet_count(const t_object* x) const;
    int outlet_count(const t_object* x) const;
    bool inlet_is_signal(const t_object* x, int inlet) const;
    bool outlet_is_signal(const t_object* x, int outlet) const;
    // The object's help text, asked with a zeroed buffer of ASSIST_TEXT_SIZE bytes.
    std::string assist(t_object* x, bool outlet, int k);
    // Selectors the object's class registered, host-only ones excluded.
    std::vector<std::string> selectors(const t_object* x) const;
    // Sets or clears an object's disabled flag.  An object that becomes
    // disabled has its signal outlets zeroed once; what it writes while
    // disabled still counts.
    void set_disabled(t_object* x, bool disabled);

    // Cords.  A signal cord needs a signal outlet and a signal inlet.
    bool connect(t_object* from, int outlet, t_object* to, int inlet, std::string* why = nullptr);
    bool disconnect(t_object* from, int outlet, t_object* to, int inlet);

    // Messages into inlet k, in main context.  False when the object or the
    // inlet does not exist (the host also complains on the console).  One
    // incoming message (this call, a clock, a scheduled or deferred call)
    // makes at most 100000 deliveries through cords, nested at most 200 deep,
    // delivering at most a million atoms in all (or four times the atoms of
    // the delivery at hand, where that is more); a loop cut off by any of
    // these gets one complaint when the message is done.
    bool send(t_object* to, int inlet, const std::string& selector,
              const std::vector<t_atom>& atoms = {});
    // As a message box sends them: nothing -> bang, one number -> int or float,
    // a leading symbol -> that selector, several atoms -> list.
    bool send_atoms(t_object* to, int inlet, const std::vector<t_atom>& atoms);
    bool send_bang(t_object* to, int inlet = 0);
    bool send_int(t_object* to, int inlet, int32_t v);
    bool send_float(t_object* to, int inlet, float v);
    bool send_list(t_object* to, int inlet, const std::vector<t_atom>& atoms);

    // Signal processing
    void set_samplerate(double sr);
    double samplerate() const;
    void set_vectorsize(int n);
    int vectorsize() const;
    void dsp_start();
    void dsp_stop();
    bool dsp_running() const;
    // Further signal chains.  Chain k (1, 2, ...) runs at the main rate times
    // up/down, with vectors of the main vector size times up/down, so that its
    // vectors last as long as the main ones; it is ticked once per main vector,
    // after the main chain.  A vector size that the ratio does not divide into
    // a whole number leaves the chain out (with a complaint) until it does.
    // Returns the new chain's number; 0 (with a complaint) when up or down is
    // outside 1 to 16.
    int add_chain(int up, int down);
    // Moves an object into chain k (0: the main chain).  A signal cord between
    // objects of two chains carries nothing (a complaint at each build).
    bool set_chain(t_object* x, int chain);

    // Runs `n` vectors: before each, the events due; then the chain.  A run of
    // more than 100000 events at one logical time is stopped there: the
    // events still due at that time are dropped, with a complaint naming
    // their classes, but for the clocks of host classes added with
    // `clocks_kept`, which run; if those alone make another 100000, they are
    // dropped too.
    void run_vectors(long n);
    // Moves logical time on by `ms`: whole vectors while DSP runs, else events only.
    void advance(double ms);
    double now() const;   // logical ms
    long long ticks() const;
    // Runs `fn` in main context at logical time `ms` (FIFO with clocks at equal times).
    void at(double ms, std::function<void()> fn);

    // Console.  The record keeps the latest lines: when it holds
    // kConsoleKept, the older half goes.  The listener sees every line.
    static constexpr size_t kConsoleKept = 20000;
    const std::vector<ConsoleLine>& console() const;
    std::vector<std::string> console_texts(Channel ch) const;
    void clear_console();
    void set_console_listener(std::function<void(const ConsoleLine&)> fn);

    // Frees every object, clears time, events, console and recordings.  Loaded
    // classes and symbols stay, as they would in a running host.
    void reset();

    // A perform routine as a dsp routine added it: the routine and its
    // argument words (w[0] the routine, w[1..] its arguments).
    struct Perform {
        t_perfroutine routine;
        t_int* w;
    };
    // One object of a signal chain as the chain was just built: the vectors
    // of its signal inlets (left to right; none for an object left out of
    // the chain) and of its signal outlets, `n` samples each, and the perform
    // routines it added.  The vectors and the words stay valid until the
    // chain is built again; the lists only for the call.
    struct BuiltObject {
        t_object* x;
        long n;
        std::span<float* const> inlets;
        std::span<float* const> outlets;
        std::span<const Perform> performs;
    };

    // What a host program can follow as it happens (a monitor, a recorder, a
    // test harness).  Called on the host's thread; one observer at a time.
    class Observer {
    public:
        virtual ~Observer() = default;
        // How many signals the program adds into signal inlet `inlet` of
        // `x` besides its cords (as an audio interface brings its input),
        // asked as the chain is built: they count with the cords in what the
        // object's dsp routine is told of the inlet.
        virtual int program_signals(const t_object* x, int inlet) { return 0; }
        // Each object of a signal chain, once the chain is built (as DSP
        // starts and whenever the chain is built again), in creation order.
        virtual void object_built(const BuiltObject& object) {}
        // Around the perform routines of each object while the chain runs,
        // called only while `follows_performs` is set.  An observer that
        // writes into the object's inlet vectors when it starts puts them
        // back as they were when it is done: an inlet vector may be the
        // vector of an outlet that other objects read.
        bool follows_performs = false;
        virtual void perform_starts(t_object* x) {}
        virtual void perform_done(t_object* x) {}
        // Around each vector's chain, while DSP runs: after the events due
        // and a build of the chain, before any perform routine; and after
        // every chain ran.
        virtual void vector_starts() {}
        virtual void vector_done() {}
        // A message leaving outlet `outlet` (from 0 at the left) of a live
        // object, at the current logical time, whether or not a cord takes it;
        // called only while `follows_messages` is set, so that an observer
        // that follows them at times only costs the messages nothing between.
        bool follows_messages = true;
        virtual void outlet_message(t_object* from, int outlet, t_symbol* selector, long argc,
                                    const t_atom* argv) {}
        // An object's free routine has run; `x` is about to be given back.
        virtual void object_freed(const t_object* x) {}
        // The host was reset.
        virtual void host_reset() {}
    };
    // Null: no observer.
    void set_observer(Observer* observer);

    struct Impl;

    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

protected:
    // Another handle on the one host, for layers that add to what a host
    // program sees (the test harness).
    explicit Host(Host* same) : impl_(same->impl_) {}
    ~Host() = default;

private:
    Host();
    Impl* impl_;   // the one host's; never given back
};

// What an object's class takes, from the host's class registry: one entry per
// message selector it registered (host-only ones left out), with the argument
// types as registered (A_GIMME alone: the whole atom list).  The handler of a
// number inlet (`in3`, `ft2`) names the inlet whose numbers it takes (-1 when
// the object has none); a typed inlet's selector lists the inlets that hand
// their messages to it.  Sorted by selector, number inlets last by inlet.
struct MessageForm {
    std::string selector;
    std::vector<short> types;
    int number_inlet = -1;
    std::vector<int> typed_inlets;
};
std::vector<MessageForm> message_forms(const t_object* x);

}  // namespace orvane
