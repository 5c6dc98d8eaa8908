// Calling a class's routine with the typed arguments it registered.
//
// A routine registered with types (A_LONG, A_FLOAT, A_SYM, ...) is declared
// with one parameter per type, in the order given: `long` for a long, `double`
// for a float, `t_symbol*` for a symbol, after the object for a method.  The
// host calls it through a pointer of exactly that type.  The signatures it
// can call are enumerated here: every list of up to kMaxTypedArgs arguments,
// one call routine per list, generated at compile time; a class that
// registers a longer list is refused when it registers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "orvane/host.h"

namespace orvane {

constexpr int kMaxTypedArgs = 4;

// One argument as the routine takes it; the member read is the one written.
union TypedArg {
    long l;
    double d;
    t_symbol* s;
};

// The converted arguments and the signature they call: the number of
// arguments and their kinds (0 long, 1 double, 2 symbol), the first argument
// in the lowest base-3 digit.
struct CallArgs {
    TypedArg args[kMaxTypedArgs];
    int n = 0;
    int kinds = 0;
    void add_long(long v) { add(0).l = v; }
    void add_double(double v) { add(1).d = v; }
    void add_symbol(t_symbol* v) { add(2).s = v; }

private:
    TypedArg& add(int kind) {
        int weight = 1;
        for (int i = 0; i < n; ++i) weight *= 3;
        kinds += kind * weight;
        return args[n++];
    }
};

// Converts atoms to the types registered; false (with a reason) when an atom
// can't stand for its argument.  Missing arguments are 0 or the empty symbol;
// extra atoms are ignored.  The types must have passed `types_callable`.
bool convert_typed_args(const std::vector<short>& types, const t_atom* av, long ac, CallArgs& out,
                        std::string* why);

// True when a routine with these types can be called: A_GIMME or A_CANT
// alone, or up to kMaxTypedArgs longs, floats and symbols (optional or not).
bool types_callable(const std::vector<short>& types);

namespace calls {

template <int Kind>
struct Param;
template <>
struct Param<0> {
    using type = long;
    static long of(const TypedArg& a) { return a.l; }
};
template <>
struct Param<1> {
    using type = double;
    static double of(const TypedArg& a) { return a.d; }
};
template <>
struct Param<2> {
    using type = t_symbol*;
    static t_symbol* of(const TypedArg& a) { return a.s; }
};

constexpr int kind_at(std::size_t kinds, std::size_t i) {
    for (; i > 0; --i) kinds /= 3;
    return int(kinds % 3);
}

// A method: fn(x, arguments...).
template <std::size_t Kinds, std::size_t... I>
void call_method(method fn, void* x, const TypedArg* a) {
    using F = void (*)(void*, typename Param<kind_at(Kinds, I)>::type...);
    reinterpret_cast<F>(fn)(x, Param<kind_at(Kinds, I)>::of(a[I])...);
}
// A creation routine: fn(arguments...).
template <std::size_t Kinds, std::size_t... I>
void* call_new(method fn, void*, const TypedArg* a) {
    using F = void* (*)(typename Param<kind_at(Kinds, I)>::type...);
    return reinterpret_cast<F>(fn)(Param<kind_at(Kinds, I)>::of(a[I])...);
}

template <class R>
using Caller = R (*)(method, void*, const TypedArg*);

template <class R, std::size_t Kinds, std::size_t... I>
constexpr Caller<R> caller(std::index_sequence<I...>) {
    if constexpr (std::is_void_v<R>) return &call_method<Kinds, I...>;
    else return &call_new<Kinds, I...>;
}

// The signatures in one table: those of n arguments start at offset(n).
constexpr std::size_t offset(std::size_t n) { return n == 0 ? 0 : 3 * offset(n - 1) + 1; }
constexpr std::size_t count_at(std::size_t f) {
    std::size_t n = 0;
    while (offset(n + 1) <= f) ++n;
    return n;
}
template <class R, std::size_t... F>
constexpr std::array<Caller<R>, sizeof...(F)> callers(std::index_sequence<F...>) {
    return {caller<R, F - offset(count_at(F))>(std::make_index_sequence<count_at(F)>())...};
}
template <class R>
inline constexpr auto kCallers = callers<R>(std::make_index_sequence<offset(kMaxTypedArgs + 1)>());

template <class R>
R call(method fn, void* x, const CallArgs& a) {
    return kCallers<R>[offset(std::size_t(a.n)) + std::size_t(a.kinds)](fn, x, a.args);
}

}  // namespace calls

inline void call_typed(method fn, void* x, const CallArgs& a) { calls::call<void>(fn, x, a); }
inline void* call_typed_new(method fn, const CallArgs& a) { return calls::call<void*>(fn, nullptr, a); }

}  // namespace orvane
