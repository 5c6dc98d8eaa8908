// msg [ATOM...]: a message box.  Its arguments are the message it sends
// whenever a message arrives, each whole word $1 to $9 replaced by that atom
// of what arrived: the number of a number, the atoms of a list, and the
// selector then the atoms of any other message (a bang has none).  A $n
// beyond what arrived is 0, and the console says so.  The filled message
// goes as a message box sends it: nothing is a bang, a leading word (given or
// filled in) is the selector, one number an int or a float, several atoms a
// list.  Any other word ($0, $10, a$1) is sent as it is.
#include <cstring>

#include "classes.h"

namespace orvane::app {

struct t_msg {
    t_object x_ob;
    long x_n;
    t_atom* x_template;   // x_n atoms as given
    signed char* x_dollar;   // per atom: 1 to 9 for $1 to $9, else 0
    t_atom* x_filled;     // room for the message sent
    void* x_out;
};

namespace {
t_class* msg_class;

// 1 to 9 for the words $1 to $9, else 0.
signed char msg_dollar(const t_atom& a) {
    if (a.a_type != A_SYM) return 0;
    const char* w = a.a_w.w_sym->s_name;
    return w[0] == '$' && w[1] >= '1' && w[1] <= '9' && w[2] == '\0' ? static_cast<signed char>(w[1] - '0') : 0;
}

void* msg_new(t_symbol* s, long argc, t_atom* argv) {
    t_msg* x = static_cast<t_msg*>(newobject(msg_class));
    if (!x) return nullptr;
    if (argc > 0) {
        x->x_template = static_cast<t_atom*>(calloc(size_t(argc), sizeof(t_atom)));
        x->x_dollar = static_cast<signed char*>(calloc(size_t(argc), 1));
        x->x_filled = static_cast<t_atom*>(calloc(size_t(argc), sizeof(t_atom)));
        if (!x->x_template || !x->x_dollar || !x->x_filled) {
            freeobject(x);
            return nullptr;
        }
        std::memcpy(x->x_template, argv, size_t(argc) * sizeof(t_atom));
        for (long i = 0; i < argc; ++i) x->x_dollar[i] = msg_dollar(argv[i]);
    }
    x->x_n = argc;
    x->x_out = outlet_new(x, nullptr);
    return x;
}

void msg_free(t_msg* x) {
    free(x->x_template);
    free(x->x_dollar);
    free(x->x_filled);
}

// Sends the template filled from `argc` atoms: the selector `s`, when given,
// then `argv`.
void msg_send(t_msg* x, t_symbol* s, long argc, const t_atom* argv) {
    const long have = argc + (s ? 1 : 0);
    long missing = 0;
    for (long i = 0; i < x->x_n; ++i) {
        const long k = x->x_dollar[i];
        t_atom& out = x->x_filled[i];
        if (k == 0) {
            out = x->x_template[i];
        } else if (k > have) {
            atom_setlong(&out, 0);
            if (missing == 0 || k < missing) missing = k;
        } else if (s && k == 1) {
            atom_setsym(&out, s);
        } else {
            out = argv[k - 1 - (s ? 1 : 0)];
        }
    }
    if (missing > 0) error("msg: no atom for $%ld (0 used)", missing);
    outlet_message_box(x->x_out, x->x_n, x->x_filled);
}

void msg_bang(t_msg* x) { msg_send(x, nullptr, 0, nullptr); }

void msg_int(t_msg* x, long n) {
    t_atom a;
    atom_setlong(&a, n);
    msg_send(x, nullptr, 1, &a);
}

void msg_float(t_msg* x, double f) {
    t_atom a;
    atom_setfloat(&a, f);
    msg_send(x, nullptr, 1, &a);
}

void msg_list(t_msg* x, t_symbol* s, long argc, t_atom* argv) { msg_send(x, nullptr, argc, argv); }

void msg_anything(t_msg* x, t_symbol* s, long argc, t_atom* argv) { msg_send(x, s, argc, argv); }

void msg_assist(t_msg* x, void* b, long m, long a, char* s) {
    if (m == ASSIST_INLET) snprintf(s, ASSIST_TEXT_SIZE, "Anything: sends the message, $1 to $9 filled in");
    else snprintf(s, ASSIST_TEXT_SIZE, "The message");
}
}  // namespace

void msg_main() {
    setup(&msg_class, msg_new, msg_free, sizeof(t_msg), nullptr, A_GIMME, 0);
    addbang(msg_bang);
    addint(msg_int);
    addfloat(msg_float);
    addmess(msg_list, "list", A_GIMME, 0);
    addmess(msg_anything, "anything", A_GIMME, 0);
    addmess(msg_assist, "assist", A_CANT, 0);
}

}  // namespace orvane::app
