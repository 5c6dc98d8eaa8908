// Calling a class's routines.  Each routine is kept with the callers made for
// its own type when the class registered it (host.h); the host calls it only
// through them, with the parameter types the registration was checked to
// give.
#pragma once

#include <string>
#include <vector>

#include "orvane/host.h"

namespace orvane {

using routine::erased;
using routine::typed_arg;

// The typed arguments of one call, converted from atoms.
struct CallArgs {
    typed_arg args[routine::kMaxTypedArgs];
    int n = 0;
};

// Converts atoms to the types registered; false (with a reason) when an atom
// can't stand for its argument.  Missing arguments are 0 or the empty symbol;
// extra atoms are ignored.  The types must have passed `types_callable`.
bool convert_typed_args(const std::vector<short>& types, const t_atom* av, long ac, CallArgs& out,
                        std::string* why);

// True when a routine with these types can be called: A_GIMME or A_CANT
// alone, or up to kMaxTypedArgs longs, floats and symbols (optional or not).
bool types_callable(const std::vector<short>& types);

// The parameters (after the object, for a method) that a type list gives a
// routine: the code of routine::params_of and their number.
struct Params {
    uint64_t code;
    short count;
    bool operator==(const Params& o) const { return code == o.code && count == o.count; }
};
Params typed_params(const std::vector<short>& types);
constexpr Params kGimmeParams{routine::params_of<t_symbol*, long, t_atom*>(), 3};

// A method's routine called with exactly these parameter types after the
// object.  The registration was checked to match them.
template <class... A>
inline void call_as(const t_routine& r, void* x, A... a) {
    reinterpret_cast<void (*)(erased, void*, A...)>(r.caller)(r.fn, x, a...);
}
// The same where the routine's parameters were not checked against these
// types (a host-only method): not called unless they match.
template <class... A>
inline bool call_if(const t_routine& r, void* x, A... a) {
    if (!r.object || r.params != routine::params_of<A...>() || r.count != short(sizeof...(A))) return false;
    call_as<A...>(r, x, a...);
    return true;
}
inline void call_typed(const t_routine& r, void* x, const CallArgs& a) {
    reinterpret_cast<void (*)(erased, void*, const typed_arg*)>(r.typed_caller)(r.fn, x, a.args);
}

// A scheduled or deferred call, a clock's: the caller made for the routine's
// type, as it was registered.
using GimmeCaller = void (*)(erased, void*, t_symbol*, long, t_atom*);
using PlainCaller = void (*)(erased, void*);

}  // namespace orvane
