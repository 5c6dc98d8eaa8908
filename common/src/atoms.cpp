/*
 * Turns single atoms of a host message into an integer, a float, a symbol or a small command code.
 * Readers and parsers alike fetch the atom through one bounds check that gives null when it is
 * absent, so a missing atom and one of the wrong type end in the same report. Bad input does not
 * stop the caller: it is reported to the host's console and replaced by 0, the symbol "error" or
 * PARSE_NO_CODE. No state is kept between calls.
 */
#include "orvane/common/atoms.h"

#include <cstring>

#include "orvane/common/scalars.h"

namespace {
// The atom at `index` when the list has one there, else null.
const t_atom* atom_at(long index, long argc, const t_atom* argv) {
    if (argv == nullptr || index < 0 || index >= argc) return nullptr;
    return argv + index;
}

void complain_type(const char* who) {
    error("%s:wrong  type of argument (int or float)", who ? who : "");
}
}  // namespace

int32_t get_int(long index, long argc, const t_atom* argv, const char* who) {
    const t_atom* a = atom_at(index, argc, argv);
    // Truncates toward zero: 2.9 gives 2, -2.9 gives -2, 1e12 gives 2147483647 and NaN gives 0.
    if (a && a->a_type == A_FLOAT) return saturate_int32(a->a_w.w_float);
    if (a && a->a_type == A_LONG) return a->a_w.w_long;
    complain_type(who);
    return 0;
}

float get_float(long index, long argc, const t_atom* argv, const char* who) {
    const t_atom* a = atom_at(index, argc, argv);
    if (a && a->a_type == A_FLOAT) return a->a_w.w_float;
    // Integers beyond 2^24 may be rounded: 16777217 becomes 16777216.
    if (a && a->a_type == A_LONG) return float(a->a_w.w_long);
    complain_type(who);
    return 0;
}

// On failure the caller gets the symbol "error", which it cannot tell from a real argument spelt
// that way.
t_symbol* get_name(long index, long argc, const t_atom* argv) {
    if (argc == 0) {
        error("get name error (no arg)");
        return gensym("error");
    }
    const t_atom* a = atom_at(index, argc, argv);
    if (a && a->a_type == A_SYM && a->a_w.w_sym) return a->a_w.w_sym;
    error("get name error (type)");
    return gensym("error");
}

// A word and its code, tried in table order.
struct word_code {
    const char* word;
    int code;
};

// What a parser found in one atom.
enum class parsed { code, bad_message, bad_type };

namespace {
// Any float yields float_code, whatever its value, so the caller must read the number itself; an
// integer atom is a bad type. `code` is written only when parsed::code is returned.
template <std::size_t N>
parsed parse_word(const t_atom* a, const word_code (&words)[N], int float_code, int* code) {
    if (a && a->a_type == A_FLOAT) {
        *code = float_code;
        return parsed::code;
    }
    if (!a || a->a_type != A_SYM || !a->a_w.w_sym || !a->a_w.w_sym->s_name) return parsed::bad_type;
    for (const word_code& w : words) {
        // The match is exact and case-sensitive, which keeps "gl" (3) apart from "Gl" (4).
        if (std::strcmp(a->a_w.w_sym->s_name, w.word) == 0) {
            *code = w.code;
            return parsed::code;
        }
    }
    return parsed::bad_message;
}

int parse_report(parsed p, int code, const char* bad_message, const char* bad_type) {
    switch (p) {
    case parsed::code: return code;
    case parsed::bad_message: post("%s", bad_message); break;
    case parsed::bad_type: post("%s", bad_type); break;
    }
    return PARSE_NO_CODE;
}
}  // namespace

int parse_hlshelf_inlet(long argc, const t_atom* argv) {
    static constexpr word_code words[] = {{"g0", 0}, {"G0", 1}, {"gl", 3}, {"Gl", 4}, {"gm", 5},
                                          {"Gm", 6}, {"gh", 7}, {"Gh", 8}, {"bang", 9}};
    int code = PARSE_NO_CODE;
    // Code 2, absent from the table, marks a float.
    const parsed p = parse_word(atom_at(0, argc, argv), words, 2, &code);
    return parse_report(p, code, "parse hlshelf inlet : bad message", "parse hlshelf inlet : bad type");
}

int parse_localisation_drop_inlet(long argc, const t_atom* argv) {
    static constexpr word_code words[] = {{"log2", 0}, {"linear", 1}};
    int code = PARSE_NO_CODE;
    const parsed p = parse_word(atom_at(0, argc, argv), words, 2, &code);
    return parse_report(p, code, "parse localisation drop inlet : bad message",
                        "parse localisation drop : bad type");
}

int parse_oper_spkrs_param_name(long argc, const t_atom* argv) {
    static constexpr word_code words[] = {{"delay", 1}, {"G0", 2}, {"Gl", 3}, {"Gm", 4},
                                          {"Gh", 5},    {"fh", 6}, {"fl", 7}};
    int code = PARSE_NO_CODE;
    // The word is the second atom: "3 Gm" gives 4, "3 0.5" gives 8, and a one-atom list is a bad
    // type.
    const parsed p = parse_word(atom_at(1, argc, argv), words, 8, &code);
    return parse_report(p, code, "parse dump_oper_speakers : bad message",
                        "parse dump_oper_speakers : bad type");
}
