// print NAME: writes each message it receives as one line
// "<ms> NAME: <selector> <atoms>" to the program's print output.
#include <string>
#include <vector>

#include "classes.h"
#include "orvane/app/host_classes.h"
#include "orvane/embed.h"

namespace orvane::app {

struct t_print {
    t_object x_ob;
    // Never null once print_new returns an object; print_emit relies on that.
    t_symbol* x_name;
};

namespace {
t_class* print_class;

void* print_new(t_symbol* s, long argc, t_atom* argv) {
    t_print* x = static_cast<t_print*>(newobject(print_class));
    if (!x) return nullptr;
    // A name that is not a symbol is turned into text and interned, so x_name is a symbol either
    // way.
    if (argc > 0)
        x->x_name = argv[0].a_type == A_SYM ? argv[0].a_w.w_sym : gensym(atom_to_text(argv[0]).c_str());
    else
        x->x_name = gensym("print");
    if (argc > 1) error("print: extra arguments ignored");
    return x;
}

void print_emit(t_print* x, const char* selector, long argc, const t_atom* argv) {
    char ms[32];
    // Nine significant digits: 1500.25 prints as it is, but from 1e9 ms on the time switches to
    // exponent form, as in 1.23456789e+09.
    snprintf(ms, sizeof ms, "%.9g", Host::get().now());
    std::string line = std::string(ms) + " " + x->x_name->s_name + ": " + selector;
    // Each atom brings its own leading space, so a bang's line ends right after the selector. An
    // int 5 at 1500 ms sent to print foo gives "1500 foo: int 5".
    if (argv)
        for (long i = 0; i < argc; ++i) (line += ' ') += atom_to_text(argv[i]);
    print_line(line);
}

void print_bang(t_print* x) { print_emit(x, "bang", 0, nullptr); }

void print_int(t_print* x, long n) {
    t_atom a;
    atom_setlong(&a, n);
    print_emit(x, "int", 1, &a);
}

void print_float(t_print* x, double f) {
    t_atom a;
    atom_setfloat(&a, f);
    print_emit(x, "float", 1, &a);
}

void print_anything(t_print* x, t_symbol* s, long argc, t_atom* argv) {
    // Serves both the list and the anything messages; a list that comes without a selector symbol
    // is still labelled list.
    print_emit(x, s ? s->s_name : "list", argc, argv);
}

void print_assist(t_print* x, void* b, long m, long a, char* s) {
    if (m == ASSIST_INLET) snprintf(s, ASSIST_TEXT_SIZE, "Anything to print");
}
}  // namespace

void print_main() {
    // No free routine is needed, as the object owns no memory: its name belongs to the symbol
    // table.
    setup(&print_class, print_new, nullptr, sizeof(t_print), nullptr, A_GIMME, 0);
    addbang(print_bang);
    addint(print_int);
    addfloat(print_float);
    addmess(print_anything, "list", A_GIMME, 0);
    addmess(print_anything, "anything", A_GIMME, 0);
    addmess(print_assist, "assist", A_CANT, 0);
}

}  // namespace orvane::app
