// route [WORD...]: sends each message on by its first word.  Each argument
// (a number or a word; none: 0) makes an outlet, left to right, and one more
// outlet on the right takes what matches none of them.  The first word of a
// number or a list is its first atom; of any other message its selector (so
// `route Rt` takes `Rt 1.2`, and `route bang` a bang).  Numbers match by
// value (the argument 1 takes 1 and 1.), words by name, and a number never
// matches a word.  A message that matches leaves on the leftmost matching
// argument's outlet without its first word, as a message box sends what is
// left: nothing is a bang, a leading word is the selector, one number an int
// or a float, several atoms a list.  Any other message leaves on the right
// outlet as it came.
#include <cstring>

#include "classes.h"
#include "orvane/embed.h"

namespace orvane::app {

constexpr long MAX_ROUTE_ARGUMENTS = 256;

struct t_route {
    t_object x_ob;
    long x_n;          // arguments
    t_atom* x_args;    // x_n atoms: longs, floats or symbols
    void** x_outs;     // x_n + 1 outlets, left to right; the last takes the rest
};

namespace {
t_class* route_class;

void* route_new(t_symbol* s, long argc, t_atom* argv) {
    const long n = argc == 0 ? 1 : argc;
    if (n > MAX_ROUTE_ARGUMENTS) {
        error("route: too many arguments (%ld, at most %ld)", n, MAX_ROUTE_ARGUMENTS);
        return nullptr;
    }
    t_route* x = static_cast<t_route*>(newobject(route_class));
    if (!x) return nullptr;
    x->x_args = static_cast<t_atom*>(calloc(size_t(n), sizeof(t_atom)));
    x->x_outs = static_cast<void**>(calloc(size_t(n) + 1, sizeof(void*)));
    if (!x->x_args || !x->x_outs) {
        freeobject(x);
        return nullptr;
    }
    x->x_n = n;
    if (argc == 0) atom_setlong(&x->x_args[0], 0);
    else std::memcpy(x->x_args, argv, size_t(n) * sizeof(t_atom));
    // Each new outlet goes to the left of the others: the rightmost first.
    for (long k = n; k >= 0; --k) x->x_outs[k] = outlet_new(x, nullptr);
    return x;
}

void route_free(t_route* x) {
    free(x->x_args);
    free(x->x_outs);
}

// The outlet of the leftmost argument that `first` matches; -1 for none.
long route_match(const t_route* x, const t_atom& first) {
    for (long k = 0; k < x->x_n; ++k) {
        const t_atom& a = x->x_args[k];
        if (atom_is_num(first) ? atom_is_num(a) && atom_num(a) == atom_num(first)
                               : a.a_type == A_SYM && first.a_type == A_SYM && a.a_w.w_sym == first.a_w.w_sym)
            return k;
    }
    return -1;
}

// A number or a list: matched by its first atom.
void route_list(t_route* x, t_symbol* s, long argc, t_atom* argv) {
    const long k = argc > 0 ? route_match(x, argv[0]) : -1;
    if (k >= 0) outlet_message_box(x->x_outs[k], argc - 1, argv + 1);
    else outlet_list(x->x_outs[x->x_n], nullptr, argc, argv);
}

void route_number(t_route* x, t_atom a) {
    const long k = route_match(x, a);
    if (k >= 0) outlet_bang(x->x_outs[k]);
    else if (a.a_type == A_LONG) outlet_int(x->x_outs[x->x_n], a.a_w.w_long);
    else outlet_float(x->x_outs[x->x_n], a.a_w.w_float);
}

void route_int(t_route* x, long n) {
    t_atom a;
    atom_setlong(&a, n);
    route_number(x, a);
}

void route_float(t_route* x, double f) {
    t_atom a;
    atom_setfloat(&a, f);
    route_number(x, a);
}

// Any other message, a bang included: matched by its selector.
void route_anything(t_route* x, t_symbol* s, long argc, t_atom* argv) {
    t_atom sel;
    atom_setsym(&sel, s);
    const long k = route_match(x, sel);
    if (k >= 0) outlet_message_box(x->x_outs[k], argc, argv);
    else outlet_anything(x->x_outs[x->x_n], s, argc, argv);
}

void route_bang(t_route* x) { route_anything(x, gensym("bang"), 0, nullptr); }

void route_assist(t_route* x, void* b, long m, long a, char* s) {
    if (m == ASSIST_INLET) {
        snprintf(s, ASSIST_TEXT_SIZE, "Messages to send on by their first word");
    } else if (a >= 0 && a < x->x_n) {
        snprintf(s, ASSIST_TEXT_SIZE, "Messages that start with %s, without it",
                 atom_to_text(x->x_args[a]).c_str());
    } else if (a == x->x_n) {
        snprintf(s, ASSIST_TEXT_SIZE, "Messages that match no argument");
    }
}
}  // namespace

void route_main() {
    setup(&route_class, route_new, route_free, sizeof(t_route), nullptr, A_GIMME, 0);
    addbang(route_bang);
    addint(route_int);
    addfloat(route_float);
    addmess(route_list, "list", A_GIMME, 0);
    addmess(route_anything, "anything", A_GIMME, 0);
    addmess(route_assist, "assist", A_CANT, 0);
}

}  // namespace orvane::app
