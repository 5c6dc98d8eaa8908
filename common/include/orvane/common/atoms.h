// Reading numbers and names from a message's atoms, and turning a selector word
// inside a message into a small code.
//
// Every routine here is given the count of the atom list it reads, and an atom
// past the end (or before the start) of the list counts as an atom of the wrong
// type: it gets the same complaint and the same fallback, and is never read.
#pragma once

#include <cstdint>

#include "orvane/host.h"

// Atom `index` of the list as an integer: a long as it is, a float truncated
// toward zero (saturating: NaN gives 0, values beyond the 32-bit range its
// ends).  Any other atom posts "<who>:wrong  type of argument (int or float)"
// with `error` and gives 0.
int32_t get_int(long index, long argc, const t_atom* argv, const char* who);

// Atom `index` as a float: a float as it is, a long converted to float.  Any
// other atom posts the same complaint as `get_int` and gives 0.
float get_float(long index, long argc, const t_atom* argv, const char* who);

// Atom `index` as a symbol.  An empty list posts "get name error (no arg)", an
// atom that is not a symbol "get name error (type)", both with `error`, and
// the symbol "error" is returned.
t_symbol* get_name(long index, long argc, const t_atom* argv);

// The value the parsers below give when nothing matches: none of their codes.
constexpr int PARSE_NO_CODE = -1;

// The first atom of the list as a shelving-gain word: "g0" 0, "G0" 1, a float
// 2, "gl" 3, "Gl" 4, "gm" 5, "Gm" 6, "gh" 7, "Gh" 8, "bang" 9 (whole names,
// case included).  Another symbol posts "parse hlshelf inlet : bad message",
// anything else (a long included) "parse hlshelf inlet : bad type", both with
// `post`, and gives PARSE_NO_CODE.
int parse_hlshelf_inlet(long argc, const t_atom* argv);

// The first atom as the distance-law word of a "drop" message: "log2" 0,
// "linear" 1, a float 2.  Otherwise "parse localisation drop inlet : bad
// message" or "parse localisation drop : bad type" and PARSE_NO_CODE.
int parse_localisation_drop_inlet(long argc, const t_atom* argv);

// The second atom as a loudspeaker parameter name: "delay" 1, "G0" 2, "Gl" 3,
// "Gm" 4, "Gh" 5, "fh" 6, "fl" 7, a float 8.  Otherwise "parse
// dump_oper_speakers : bad message" or "parse dump_oper_speakers : bad type"
// and PARSE_NO_CODE.
int parse_oper_spkrs_param_name(long argc, const t_atom* argv);
