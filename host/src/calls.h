// Calling a class's routine with the typed arguments it registered.
//
// A routine registered with types (A_LONG, A_FLOAT, A_SYM, ...) is called with
// longs and symbols as integer-class arguments and floats as doubles.  On the
// platforms the host runs on (x86-64 and AArch64 System V), integer-class and
// floating-point arguments travel in separate register files in order, so a
// routine can be called through a pointer type that lists all integer
// arguments first and all doubles after, whatever their interleaving in its
// declaration.  The counts are limited to what the registers carry.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "orvane/host.h"

namespace orvane {

constexpr int kMaxIntArgs = 6;      // the object (when there is one) included
constexpr int kMaxDoubleArgs = 8;

// Only the first ni and nd are set and read.
struct CallArgs {
    intptr_t ints[kMaxIntArgs];
    double dbls[kMaxDoubleArgs];
    int ni = 0;
    int nd = 0;
};

// Converts atoms to the types registered; false (with a reason) when an atom
// can't stand for its argument.  Missing arguments are 0 or the empty symbol;
// extra atoms are ignored.
bool convert_typed_args(const std::vector<short>& types, const t_atom* av, long ac, CallArgs& out,
                        std::string* why);

template <class R, std::size_t... I, std::size_t... D>
R call_with(method fn, const CallArgs& a, std::index_sequence<I...>, std::index_sequence<D...>) {
    using F = R (*)(decltype((void)I, intptr_t())..., decltype((void)D, double())...);
    return reinterpret_cast<F>(fn)(a.ints[I]..., a.dbls[D]...);
}

template <class R, std::size_t NI, std::size_t... D>
R call_nd(method fn, const CallArgs& a, std::index_sequence<D...>) {
    using Fn = R (*)(method, const CallArgs&);
    static constexpr Fn table[] = {
        [](method f, const CallArgs& x) -> R {
            return call_with<R>(f, x, std::make_index_sequence<NI>(), std::make_index_sequence<D>());
        }...};
    return table[a.nd](fn, a);
}

template <class R, std::size_t... I>
R call_ni(method fn, const CallArgs& a, std::index_sequence<I...>) {
    using Fn = R (*)(method, const CallArgs&);
    static constexpr Fn table[] = {
        [](method f, const CallArgs& x) -> R {
            return call_nd<R, I>(f, x, std::make_index_sequence<kMaxDoubleArgs + 1>());
        }...};
    return table[a.ni](fn, a);
}

inline void call_typed(method fn, const CallArgs& a) {
    call_ni<void>(fn, a, std::make_index_sequence<kMaxIntArgs + 1>());
}
inline void* call_typed_new(method fn, const CallArgs& a) {
    return call_ni<void*>(fn, a, std::make_index_sequence<kMaxIntArgs + 1>());
}

}  // namespace orvane
