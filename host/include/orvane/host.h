// What an object class sees of the host: symbols, atoms, class registration,
// objects, inlets, outlets, console, clocks, scheduling and the signal chain.
//
// The interface is a plain record-and-routine one, the way the classes are
// written.  It has C++ linkage on purpose: `post` and `error` here never bind to
// a C library function of the same name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#define ORVANE_HOST_API __attribute__((visibility("default")))

// The entry of a plug-in: the host calls it once per process, the first time the
// class name is used.  It registers the class.
#define CLASS_MAIN extern "C" __attribute__((visibility("default"))) void orvane_class_main(void)

// ---------------------------------------------------------------------------
// Basic types

typedef intptr_t t_int;    // one word of a perform routine's argument vector
typedef float t_sample;    // one signal sample
typedef float t_float;
struct t_class;            // opaque; one per registered class

// A symbol: one record per distinct name for the whole process.  `s_thing` is
// the pointer-sized slot, null at first.  It may hold a small integer flag or a
// pointer to an object; test it with `symbol_slot_object` before treating it as
// an object.
struct t_symbol {
    const char* s_name;
    void* s_thing;
};

enum e_atomtype : short {
    A_NOTHING = 0,  // ends a type list
    A_LONG,         // 32-bit signed integer
    A_FLOAT,        // 32-bit float
    A_SYM,          // symbol
    A_OBJ,          // object pointer (host-internal)
    A_DEFLONG,      // optional long, 0 when missing
    A_DEFFLOAT,     // optional float, 0 when missing
    A_DEFSYM,       // optional symbol, "" when missing
    A_GIMME,        // the whole atom list: (x, selector, argc, argv)
    A_CANT,         // host-only: never reachable from a patch
};

union word {
    int32_t w_long;
    float w_float;
    t_symbol* w_sym;
    void* w_obj;
};

struct t_atom {
    short a_type;
    union word a_w;
};

// The header every object record starts with.
struct t_object {
    t_class* o_class;
    void* o_host;   // host bookkeeping; never touched by classes
};

// The header of a signal object.  `z_misc` holds the flags below; the host sets
// `z_disabled` while the object's part of the patch is switched off, and
// perform routines are given its address.
struct t_pxobject {
    t_object z_ob;
    int32_t z_disabled;
    int16_t z_misc;
    int16_t z_spare;
};

enum {
    Z_NO_INPLACE = 1,  // no outlet vector shares memory with an inlet vector
    Z_PUT_LAST = 2,    // run after the other objects of the chain
};

// One signal as given to a dsp routine.
struct t_signal {
    long s_n;          // samples per vector
    t_sample* s_vec;   // the vector
    float s_sr;        // sample rate of its chain
};

typedef t_int* (*t_perfroutine)(t_int* w);

// Assist: what the host asks (`m`) and for which inlet or outlet (`a`, from 0).
enum { ASSIST_INLET = 1, ASSIST_OUTLET = 2 };
enum { ASSIST_TEXT_SIZE = 256 };

// ---------------------------------------------------------------------------
// Symbols and atoms

ORVANE_HOST_API t_symbol* gensym(const char* name);

// The object held in a symbol's slot, if the slot holds a live object of the
// named class; null for an empty slot, a flag or anything else.
ORVANE_HOST_API t_object* symbol_slot_object(t_symbol* s, const char* class_name);

// A block that is not an object (a list head, say) may occupy a slot too,
// registered under a tag that names its kind (a four-character code).  A slot
// is read as a block only through `slot_block_of`.
//
// slot_block_register(s, block, tag): a non-null block becomes the slot's
// occupant when the slot is empty or holds a block registered with the same
// tag, and 1 is returned; when the slot holds anything else (a flag, an
// object, a block of another tag) nothing changes and 0 is returned.  A null
// block empties the slot when it holds a block of that tag (1), else 0.
// A block that is an object's record leaves its slot when the object is freed.
ORVANE_HOST_API long slot_block_register(t_symbol* s, void* block, long tag);
// The block in the slot when it was registered there with `tag`; null for an
// empty slot, a flag, an object or a block of another tag.
ORVANE_HOST_API void* slot_block_of(t_symbol* s, long tag);

// A sample buffer: the record of a host `buffer~` object, whose name's slot it
// binds.  `b_samples` holds `b_frames` frames of `b_nchans` interleaved 32-bit
// samples (null when there are none).  A class finds a buffer only through
// symbol_slot_object(name, "buffer~"), reads it in a handler or a dsp routine,
// never writes it, and keeps no pointer into it: the buffer may be refilled or
// resized by its next message.
struct t_buffer {
    t_object b_obj;
    float* b_samples;
    long b_frames;
    long b_nchans;
};

ORVANE_HOST_API void atom_setlong(t_atom* a, long v);
ORVANE_HOST_API void atom_setfloat(t_atom* a, double v);
ORVANE_HOST_API void atom_setsym(t_atom* a, t_symbol* s);

// ---------------------------------------------------------------------------
// Routines as the host keeps them.  A class hands its routines over as they
// are declared; the host keeps each one's address with its type erased,
// together with a caller made for exactly that type (below), and calls the
// routine only through that caller, which gives it back its own type and
// passes the object as the routine's own record type.  The parameters are
// recorded as well, so that the host can check them against what it will
// pass before it keeps the routine.

struct t_wpoint;

namespace orvane::routine {

using erased = void (*)(void);

// A typed argument (A_LONG, A_FLOAT, A_SYM and their optional forms) as the
// host converts it from an atom: the member read is the one written.
union typed_arg {
    long l;
    double d;
    t_symbol* s;
};

// At most this many typed arguments.
constexpr int kMaxTypedArgs = 4;

// The kind of one parameter, four bits of `params` each, the first one in
// the lowest bits.  Only these exact types are passed by the host.
enum kind : unsigned {
    k_long = 1,     // long
    k_double,       // double
    k_symbol,       // t_symbol*
    k_atoms,        // t_atom*
    k_signals,      // t_signal**
    k_counts,       // short*
    k_pointer,      // void*
    k_text,         // char*
    k_point,        // t_wpoint
    k_short,        // short
    k_other = 15,   // anything else: never passed
};

template <class A>
constexpr unsigned kind_of() {
    if constexpr (std::is_same_v<A, long>) return k_long;
    else if constexpr (std::is_same_v<A, double>) return k_double;
    else if constexpr (std::is_same_v<A, t_symbol*>) return k_symbol;
    else if constexpr (std::is_same_v<A, t_atom*>) return k_atoms;
    else if constexpr (std::is_same_v<A, t_signal**>) return k_signals;
    else if constexpr (std::is_same_v<A, short*>) return k_counts;
    else if constexpr (std::is_same_v<A, void*>) return k_pointer;
    else if constexpr (std::is_same_v<A, char*>) return k_text;
    else if constexpr (std::is_same_v<A, t_wpoint>) return k_point;
    else if constexpr (std::is_same_v<A, short>) return k_short;
    else return k_other;
}

template <class... A>
constexpr uint64_t params_of() {
    if constexpr (sizeof...(A) > 16) {
        return ~uint64_t(0);   // more than any routine the host calls
    } else {
        uint64_t code = 0;
        unsigned shift = 0;
        ((code |= uint64_t(kind_of<A>()) << shift, shift += 4), ...);
        return code;
    }
}

template <class A>
constexpr bool typed_kind = std::is_same_v<A, long> || std::is_same_v<A, double> || std::is_same_v<A, t_symbol*>;

template <class A>
A typed_value(const typed_arg& a) {
    if constexpr (std::is_same_v<A, long>) return a.l;
    else if constexpr (std::is_same_v<A, double>) return a.d;
    else return a.s;
}

// Callers, one instantiation per routine type.  A method's caller takes the
// object as the host holds it and passes it as the routine's record type.
template <class T, class R, class... A>
void call_method(erased fn, void* x, A... a) {
    reinterpret_cast<R (*)(T*, A...)>(fn)(static_cast<T*>(x), a...);
}
template <class T, class R, class... A, std::size_t... I>
void call_method_typed(erased fn, void* x, const typed_arg* a, std::index_sequence<I...>) {
    reinterpret_cast<R (*)(T*, A...)>(fn)(static_cast<T*>(x), typed_value<A>(a[I])...);
}
template <class T, class R, class... A>
void call_method_typed(erased fn, void* x, const typed_arg* a) {
    call_method_typed<T, R, A...>(fn, x, a, std::index_sequence_for<A...>());
}
template <class R, class... A>
void* call_new(erased fn, A... a) {
    return static_cast<void*>(reinterpret_cast<R* (*)(A...)>(fn)(a...));
}
template <class R, class... A, std::size_t... I>
void* call_new_typed(erased fn, const typed_arg* a, std::index_sequence<I...>) {
    return static_cast<void*>(reinterpret_cast<R* (*)(A...)>(fn)(typed_value<A>(a[I])...));
}
template <class R, class... A>
void* call_new_typed(erased fn, const typed_arg* a) {
    return call_new_typed<R, A...>(fn, a, std::index_sequence_for<A...>());
}

}  // namespace orvane::routine

// A routine handed to the host: its address, type erased, and the callers
// made for its type.  `caller` takes the routine's own parameters (after the
// object, for a method); `typed_caller`, made where every parameter is a
// typed argument, takes them converted from atoms.  `params` holds the
// parameters' kinds (after the object, for a method) and `count` their
// number; `object` is false for a routine that takes no object first.
struct t_routine {
    orvane::routine::erased fn = nullptr;
    orvane::routine::erased caller = nullptr;
    orvane::routine::erased typed_caller = nullptr;
    uint64_t params = 0;
    short count = 0;
    bool object = false;
};

namespace orvane::routine {

// A method: fn(T* x, A... a), whatever it returns.
template <class T, class R, class... A>
t_routine method_of(R (*fn)(T*, A...)) {
    static_assert(std::is_class_v<T> || std::is_void_v<T>, "a method's first parameter is its object's record");
    t_routine r;
    r.fn = reinterpret_cast<erased>(fn);
    using Direct = void (*)(erased, void*, A...);
    const Direct direct = &call_method<T, R, A...>;
    r.caller = reinterpret_cast<erased>(direct);
    if constexpr (sizeof...(A) <= kMaxTypedArgs && (typed_kind<A> && ...)) {
        using Typed = void (*)(erased, void*, const typed_arg*);
        const Typed typed = &call_method_typed<T, R, A...>;
        r.typed_caller = reinterpret_cast<erased>(typed);
    }
    r.params = params_of<A...>();
    r.count = short(sizeof...(A));
    r.object = true;
    return r;
}
// A routine that takes no object (a creation routine, or a method declared
// without its record: refused where a method is expected).
template <class R, class... A>
t_routine creation_of(R* (*fn)(A...)) {
    t_routine r;
    r.fn = reinterpret_cast<erased>(fn);
    using Direct = void* (*)(erased, A...);
    const Direct direct = &call_new<R, A...>;
    r.caller = reinterpret_cast<erased>(direct);
    if constexpr (sizeof...(A) <= kMaxTypedArgs && (typed_kind<A> && ...)) {
        using Typed = void* (*)(erased, const typed_arg*);
        const Typed typed = &call_new_typed<R, A...>;
        r.typed_caller = reinterpret_cast<erased>(typed);
    }
    r.params = params_of<A...>();
    r.count = short(sizeof...(A));
    return r;
}
inline t_routine creation_of(std::nullptr_t) { return t_routine(); }
template <class F>
t_routine method_or_null(F fn) {
    if constexpr (std::is_null_pointer_v<F>) return t_routine();
    else return method_of(fn);
}

// The argument types of a registration, as written after the routine: each
// an A_ constant (or 0, which ends the list).
template <class... Types>
constexpr bool type_words = ((std::is_integral_v<Types> || std::is_enum_v<Types>) && ...);

}  // namespace orvane::routine

// What the registration calls below pass on: the routine and its argument
// type list, read up to its first 0 (A_NOTHING).
ORVANE_HOST_API void host_setup(t_class** ident, const t_routine& new_routine, const t_routine& free_routine,
                                long size, const short* types, long ntypes);
ORVANE_HOST_API void host_addmess(const t_routine& fn, const char* selector, const short* types, long ntypes);

// ---------------------------------------------------------------------------
// Class registration.  `setup` starts a class; the calls that follow add to it.
// Routines are given as they are declared, each with its own record type.
//
// setup(&cls, new_routine, free_routine, record_size, menu_routine, type, ..., 0)
//   type A_GIMME: new_routine(t_symbol* class_name, long argc, t_atom* argv)
//   type A_NOTHING: new_routine(void)
//   typed (A_LONG, A_DEFFLOAT, ...): new_routine(long / double / t_symbol*, ...)
//   new_routine returns the record (any pointer).  The free routine, if any
//   (null for none), is called as free_routine(x); the menu routine is null.
//
// The routine's parameters must be exactly those its type list gives, the
// object's record first for a method; a registration whose types do not
// match is refused, with a console line.

template <class New, class Free, class Menu, class... Types>
void setup(t_class** ident, New new_routine, Free free_routine, long size, Menu menu_routine, Types... types) {
    static_assert(orvane::routine::type_words<Types...>, "the argument types are A_ constants");
    static_assert(std::is_null_pointer_v<Menu>, "no class has a menu routine");
    const short list[] = {short(types)..., short(A_NOTHING)};
    host_setup(ident, orvane::routine::creation_of(new_routine), orvane::routine::method_or_null(free_routine),
               size, list, long(sizeof...(Types)));
}

// addmess(fn, "selector", type, ..., 0)
//   A_GIMME: fn(x, t_symbol* selector, long argc, t_atom* argv)
//   A_CANT: called by the host only, with the arguments of that selector:
//       "dsp"      fn(x, t_signal** sp, short* count)
//       "assist"   fn(x, void* box, long m, long a, char* text)
//       "dspstate" fn(x, long on)
//       (and the window layer's, see window.h)
//   typed: fn(x, long / double / t_symbol*, ...); floats arrive as double.
//   none: fn(x)
template <class F, class... Types>
void addmess(F fn, const char* selector, Types... types) {
    static_assert(orvane::routine::type_words<Types...>, "the argument types are A_ constants");
    const short list[] = {short(types)..., short(A_NOTHING)};
    host_addmess(orvane::routine::method_of(fn), selector, list, long(sizeof...(Types)));
}
template <class F>
void addbang(F fn) { addmess(fn, "bang"); }            // fn(x)
template <class F>
void addint(F fn) { addmess(fn, "int", A_LONG); }      // fn(x, long)
template <class F>
void addfloat(F fn) { addmess(fn, "float", A_FLOAT); } // fn(x, double)
// The in<n> / ft<n> method of an int or float inlet.
ORVANE_HOST_API void host_addinx(const t_routine& fn, short n, short type);
template <class F>
void addinx(F fn, short n) { host_addinx(orvane::routine::method_of(fn), n, A_LONG); }     // fn(x, long)
template <class F>
void addftx(F fn, short n) { host_addinx(orvane::routine::method_of(fn), n, A_FLOAT); }   // fn(x, double)
ORVANE_HOST_API void finder_addclass(const char* category, const char* class_name);

// Marks the class being set up as a signal class; it must have a "dsp" method.
ORVANE_HOST_API void z_add_signalmethod(void);

// ---------------------------------------------------------------------------
// Objects

// A zero-filled record of the class's size, null when memory runs out.  Only
// valid inside the class's creation routine.  A creation routine that gives up
// after it frees its record (freeobject) and everything it allocated, then
// returns null; the host never reads that record again.
ORVANE_HOST_API void* newobject(t_class* cls);

// Frees an object (calling its free routine), a clock or a proxy.  Anything the
// host does not know is refused with a console complaint.
ORVANE_HOST_API void freeobject(void* p);

// ---------------------------------------------------------------------------
// Inlets.  Inlet 0 is the object's own.  Each call below inserts its inlets as a
// block just right of inlet 0, so an inlet made later stands further left.

// A typed inlet: whatever arrives reaches the object's `type` handler ("list",
// "float", ...): its own word, a number, a list or a bang with the atoms
// alone, any other word as the first atom.  With a null type: a plain inlet
// that passes every message on unchanged.
ORVANE_HOST_API void* inlet_new(void* x, const char* type);
ORVANE_HOST_API void* intin(void* x, short n);     // numbers go to the in<n> method
ORVANE_HOST_API void* floatin(void* x, short n);   // numbers go to the ft<n> method
// A proxy writes `id` into *stuffloc while a message it passes on is handled.
ORVANE_HOST_API void* proxy_new(void* x, long id, long* stuffloc);
// The inlet (counted from 0 at the left) through which the message that `x`
// is handling came, whatever the inlet's kind: a signal inlet too.  0 outside
// a handler of `x`.  While a message through inlet 0 or a signal inlet is
// handled, the proxies' *stuffloc reads 0, also inside a proxy's handler.
ORVANE_HOST_API long proxy_getinlet(t_object* x);

// ---------------------------------------------------------------------------
// Outlets.  Each new outlet is inserted leftmost.  Sending is synchronous and
// depth-first; an unconnected outlet sends nowhere.

ORVANE_HOST_API void* outlet_new(void* x, const char* type);  // "signal" for a signal outlet
ORVANE_HOST_API void* bangout(void* x);
ORVANE_HOST_API void* intout(void* x);
ORVANE_HOST_API void* floatout(void* x);
ORVANE_HOST_API void* listout(void* x);

ORVANE_HOST_API void* outlet_bang(void* o);
ORVANE_HOST_API void* outlet_int(void* o, long n);
ORVANE_HOST_API void* outlet_float(void* o, double f);
ORVANE_HOST_API void* outlet_list(void* o, t_symbol* s, long argc, t_atom* argv);
ORVANE_HOST_API void* outlet_anything(void* o, t_symbol* s, long argc, t_atom* argv);

// ---------------------------------------------------------------------------
// Console.  Lines are kept byte for byte (Mac Roman bytes included).

ORVANE_HOST_API void post(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
ORVANE_HOST_API void error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// ---------------------------------------------------------------------------
// Resources and help texts.  String lists are supplied by the project's host
// layer under their resource numbers.

constexpr long four_char(char a, char b, char c, char d) {
    return (long(uint8_t(a)) << 24) | (long(uint8_t(b)) << 16) | (long(uint8_t(c)) << 8) |
           long(uint8_t(d));
}
ORVANE_HOST_API void rescopy(long type, short id);
// Fills `dst` (ASSIST_TEXT_SIZE bytes) with the string of list `resid` for
// inlet `arg` (item firstin + arg) or outlet `arg` (item firstout + arg); an
// optional argument fills a %s in the text.
ORVANE_HOST_API void assist_string(long resid, long msg, long arg, short firstin, short firstout,
                                   char* dst, ...);

// ---------------------------------------------------------------------------
// Clocks and scheduling (logical time in milliseconds)

struct t_clock;
// A routine the scheduler calls: its address, type erased, and the caller
// made for its type.
struct t_callback {
    orvane::routine::erased fn = nullptr;
    orvane::routine::erased caller = nullptr;
};
namespace orvane::routine {
template <class T, class R, class... A>
t_callback callback_of(R (*fn)(T*, A...)) {
    using Direct = void (*)(erased, void*, A...);
    const Direct direct = &call_method<T, R, A...>;
    return t_callback{fn ? reinterpret_cast<erased>(fn) : nullptr, reinterpret_cast<erased>(direct)};
}
}  // namespace orvane::routine
ORVANE_HOST_API t_clock* host_clock_new(void* obj, const t_callback& fn);
// fn(obj) when it fires; obj is handed to fn as fn's parameter type.
template <class T>
t_clock* clock_new(void* obj, void (*fn)(T*)) { return host_clock_new(obj, orvane::routine::callback_of(fn)); }
ORVANE_HOST_API void clock_delay(t_clock* c, long ms);       // (re)arm
ORVANE_HOST_API void clock_fdelay(t_clock* c, double ms);    // (re)arm
ORVANE_HOST_API void clock_unset(t_clock* c);
// fn(obj, s, argc, argv) after `delay` ms, in scheduler context.  The atoms are
// copied.  Dropped when obj is freed first.
ORVANE_HOST_API void host_schedule_delay(void* obj, const t_callback& fn, long delay, t_symbol* s, long argc,
                                         t_atom* argv);
template <class T>
void schedule_delay(void* obj, void (*fn)(T*, t_symbol*, long, t_atom*), long delay, t_symbol* s, long argc,
                    t_atom* argv) {
    host_schedule_delay(obj, orvane::routine::callback_of(fn), delay, s, argc, argv);
}
// fn(obj, s, argc, argv) in main context: at once when called there, queued
// otherwise.  Dropped when obj is freed first.
ORVANE_HOST_API void host_defer(void* obj, const t_callback& fn, t_symbol* s, long argc, t_atom* argv);
template <class T>
void defer(void* obj, void (*fn)(T*, t_symbol*, long, t_atom*), t_symbol* s, long argc, t_atom* argv) {
    host_defer(obj, orvane::routine::callback_of(fn), s, argc, argv);
}
ORVANE_HOST_API long lockout_set(long n);   // returns the previous value

// ---------------------------------------------------------------------------
// Signal chain

// Gives the object `nsignals` signal inlets: inlet 0 and nsignals - 1 more.
ORVANE_HOST_API void z_dsp_setup(t_pxobject* x, short nsignals);
ORVANE_HOST_API void z_dsp_free(t_pxobject* x);
// Adds a perform routine to the chain being built, with `n` words of arguments.
// Each argument becomes one word: a pointer converted to t_int, an integer
// as a t_int.  The routine is called with w[1] .. w[n] holding them and
// returns w + n + 1.
ORVANE_HOST_API void dsp_addw(t_perfroutine f, int n, const t_int* words, long nwords);
namespace orvane::routine {
template <class A>
t_int perform_word(A a) {
    static_assert(std::is_pointer_v<A> || std::is_integral_v<A> || std::is_enum_v<A>,
                  "a perform argument is a pointer or an integer");
    if constexpr (std::is_pointer_v<A>) return reinterpret_cast<t_int>(a);
    else return static_cast<t_int>(a);
}
}  // namespace orvane::routine
template <class... A>
void dsp_add(t_perfroutine f, int n, A... args) {
    const t_int words[] = {orvane::routine::perform_word(args)..., 0};
    dsp_addw(f, n, words, long(sizeof...(A)));
}
ORVANE_HOST_API void dsp_addv(t_perfroutine f, int n, void** args);
ORVANE_HOST_API float sys_getsr(void);
ORVANE_HOST_API int sys_getblksize(void);
ORVANE_HOST_API int sys_getmaxblksize(void);
ORVANE_HOST_API void set_zero(float* v, long n);
ORVANE_HOST_API char* t_getbytes(long size);
ORVANE_HOST_API void t_freebytes(void* p, long size);
// Identity of the chain being built (or run).
ORVANE_HOST_API void* dspchain_get(void);
#include "orvane/window.h"   // windows and drawing
