// What the perceptual control objects sent, as short lines that keep the
// atom types apart the way patch text does: a long is "82", a float always
// carries a point or an exponent ("82.", "-12.5", "6e-06").
#pragma once

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "test_support.h"

namespace orvane::test {

inline std::string typed_atom(const t_atom& a) {
    if (a.a_type == A_LONG) return std::to_string(a.a_w.w_long);
    if (a.a_type == A_FLOAT) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.7g", double(a.a_w.w_float));
        std::string s = buf;
        if (s.find_first_of(".eni") == std::string::npos) s += '.';
        return s;
    }
    return atom_to_text(a);
}

// "<outlet> <selector> <atoms>"; with `timed`, "@<ms> " in front.
inline std::string message_line(const OutletMessage& m, bool timed = false) {
    std::string s = timed ? "@" + atom_to_text(make_float(float(m.time))) + " " : "";
    s += std::to_string(m.outlet) + " " + m.selector;
    for (const t_atom& a : m.atoms) s += " " + typed_atom(a);
    return s;
}

inline std::vector<std::string> sent_lines(const t_object* x, bool timed = false) {
    std::vector<std::string> v;
    for (const OutletMessage& m : TestHost::get().messages_from(x)) v.push_back(message_line(m, timed));
    return v;
}

// The last number each outlet sent, NaN when it sent none.
inline double last_number(const t_object* x, int outlet) {
    double v = NAN;
    for (const OutletMessage& m : TestHost::get().messages_from(x, outlet))
        if (!m.atoms.empty() && atom_is_number(m.atoms.back())) v = atom_number(m.atoms.back());
    return v;
}

using Lines = std::vector<std::string>;

// What a message into `inlet` makes `x` send.  The messages and the console
// are cleared first, so that posts() and errors() tell about this message.
inline Lines after(t_object* x, int inlet, const std::string& text) {
    TestHost& h = TestHost::get();
    h.clear_messages();
    h.clear_console();
    h.send_atoms(x, inlet, parse_atoms(text));
    return sent_lines(x);
}

// A message the object refuses, and what it says on the console.
struct ComplaintCase {
    int inlet;
    std::string message;
    Lines posted;
    Lines errors = {};
};
inline std::ostream& operator<<(std::ostream& o, const ComplaintCase& c) { return o << c.inlet << " " << c.message; }

// The object sends nothing for the message, posts and errs as the case says,
// and the host has nothing to complain about.
inline void expect_refused(t_object* x, const ComplaintCase& c) {
    EXPECT_EQ(after(x, c.inlet, c.message), Lines{});
    EXPECT_EQ(posts(), c.posted);
    EXPECT_EQ(errors(), c.errors);
    EXPECT_TRUE(host_complaints().empty());
}

// ---------------------------------------------------------------------------
// perceptor: the complaints of the source settings, the same in both builds.

inline std::vector<ComplaintCase> source_complaint_cases() {
    return {
        {0, "Az 30", {"perceptor:PF_az:bad inlet (21)"}},
        {20, "Az 1 2 3 4", {"perceptor az : bad args number"}},
        {20, "Az", {"perceptor az : bad args number"}},
        {19, "Dist 2.", {"perceptor dist : bad inlet"}},
        {1, "El 2", {"perceptor el : bad inlet"}},
        {1, "Dopp 1", {"perceptor dopp : bad inlet"}},
        {1, "fl 1", {"perceptor fl : bad inlet"}},
        {1, "fh 1", {"perceptor fh : bad inlet"}},
        {1, "A3Y 1", {"perceptor A3Y : bad inlet"}},
        {1, "A3P 1", {"perceptor A3P : bad inlet"}},
        {1, "Yaw 1", {"perceptor Yaw : bad inlet"}},
        {1, "Pitch 1", {"perceptor Pitch : bad inlet"}},
        {1, "Roll 1", {"perceptor Roll : bad inlet"}},
        {1, "air 1", {"perceptor air : bad inlet"}},
        {0, "axis 1.", {"perceptor axis : bad inlet"}},
        {20, "axis gh 0.5", {"perceptor : bad message for source axis "}},
        {20, "axis steep 0.5", {"parse hlshelf inlet : bad message", "perceptor : bad message for source axis "}},
        {20, "axis 3", {"parse hlshelf inlet : bad type", "perceptor : bad message for source axis "}},
        {0, "omni 1.", {"PF omni : bad inlet"}},
        {20, "omni gh 0.5", {}},
        {20, "drop 3",
         {"parse localisation drop : bad type", "perceptor : bad message for drop (log2 linear float)"}},
        {20, "drop", {"parse localisation drop : bad type", "perceptor : bad message for drop (log2 linear float)"}},
        {20, "drop steep",
         {"parse localisation drop inlet : bad message", "perceptor : bad message for drop (log2 linear float)"}},
        {0, "drop 6.", {}},
    };
}

}  // namespace orvane::test
