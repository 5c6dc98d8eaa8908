// Messages as the host delivers them: typed inlets, the inlet field during
// nested deliveries, bare numbers, loops that fan out, the console record and
// runs of events that never leave one logical time.
#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "orvane/host.h"
#include "test_support.h"

using namespace orvane;
using namespace orvane::test;

namespace {

std::vector<std::string> g_log;

// relay: a list handler only; inlet 2 renames to "freq" and inlet 1 is a
// proxy (number 5).  A list through the proxy goes out of its outlet, one
// through inlet 0 stops there.  It logs what it takes with the inlet field,
// or with `talk` set posts a line instead.
struct t_relay {
    t_object ob;
    long inlet;   // written by the proxy
    void* out;
    t_clock* clock;
    long talk;
};
t_class* relay_class;

void relay_log(t_relay* x, const std::string& what, long argc, t_atom* argv) {
    g_log.push_back(what + " [" + atoms_to_text(std::vector<t_atom>(argv, argv + argc)) + "] @" +
                    std::to_string(x->inlet));
}

void relay_main() {
    setup(&relay_class, +[](long talk) -> void* {
        auto* x = static_cast<t_relay*>(newobject(relay_class));
        inlet_new(x, "freq");
        proxy_new(x, 5, &x->inlet);
        x->out = outlet_new(x, nullptr);
        x->clock = clock_new(x, +[](t_relay* r) { outlet_bang(r->out); });
        x->talk = talk;
        return x;
    }, +[](t_relay* x) { freeobject(x->clock); }, sizeof(t_relay), nullptr, A_DEFLONG, 0);
    addmess(+[](t_relay* x, t_symbol*, long argc, t_atom* argv) {
        if (x->talk) post("relay");
        else relay_log(x, "list", argc, argv);
        if (x->inlet == 0) return;
        outlet_list(x->out, nullptr, argc, argv);
        if (!x->talk) g_log.push_back("back @" + std::to_string(x->inlet));
    }, "list", A_GIMME, 0);
    addmess(+[](t_relay* x, t_symbol*, long argc, t_atom* argv) { relay_log(x, "freq", argc, argv); },
            "freq", A_GIMME, 0);
    // "again": a clock at no delay that bangs the outlet.
    addmess(+[](t_relay* x) { clock_delay(x->clock, 0); }, "again", 0);
    addbang(+[](t_relay* x) { clock_delay(x->clock, 0); });
}

// ticker PERIOD: a clock that ticks every PERIOD ms from its creation on
// (PERIOD 0: it holds time still), counting its ticks.  Made twice, as two
// classes: one whose clocks the host keeps, one whose it does not.
struct t_ticker {
    t_object ob;
    t_clock* clock;
    long period;
    long ticks;
};

template <int N>
void ticker_main() {
    static t_class* cls;
    setup(&cls, +[](long period) -> void* {
        auto* x = static_cast<t_ticker*>(newobject(cls));
        x->period = period;
        x->clock = clock_new(x, +[](t_ticker* t) {
            ++t->ticks;
            clock_delay(t->clock, t->period);
        });
        clock_delay(x->clock, period);
        return x;
    }, +[](t_ticker* x) { freeobject(x->clock); }, sizeof(t_ticker), nullptr, A_DEFLONG, 0);
}

long ticks_of(t_object* x) { return reinterpret_cast<t_ticker*>(x)->ticks; }

class HostMessages : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        g_log.clear();
        host->add_host_class("relay", relay_main);
    }
};

// A typed inlet hands its own word over with the atoms alone; the words a
// number box or a list sends are renamed; any other word stays in front of
// its atoms.
TEST_F(HostMessages, ATypedInletTakesItsOwnWordWithTheAtomsAlone) {
    t_object* x = make("relay");
    host->send(x, 2, "freq", atoms("300. 7000."));
    host->send(x, 2, "list", atoms("300. 7000."));
    host->send(x, 2, "lo", atoms("300."));
    EXPECT_EQ(g_log, (std::vector<std::string>{"freq [300 7000] @0", "freq [300 7000] @0", "freq [lo 300] @0"}));
}

// The messages of the classes' own typed inlets reach them whole.
struct OwnWord {
    std::string cls, args;
    int inlet;
    std::string message;
};
void PrintTo(const OwnWord& c, std::ostream* os) { *os << c.cls << " inlet " << c.inlet << ": " << c.message; }
class OwnWords : public HostTest, public ::testing::WithParamInterface<OwnWord> {};

TEST_P(OwnWords, ReachTheirHandlerWhole) {
    t_object* x = make(GetParam().cls, GetParam().args);
    host->clear_console();
    host->send_atoms(x, GetParam().inlet, atoms(GetParam().message));
    EXPECT_TRUE(host->console().empty()) << host->console().front().text;
}

INSTANTIATE_TEST_SUITE_P(Classes, OwnWords,
                         ::testing::Values(OwnWord{"tail8~", "", 9, "freq 300. 7000."},
                                           OwnWord{"tailbank8-x8~", "", 9, "freq 300. 7000."},
                                           OwnWord{"refl8m~", "", 1, "delays 1 5. 0.5"},
                                           OwnWord{"burst8m~", "", 9, "hlshelfq 0.7 -0.2 0.05 -0.6 0.1"}));

// A proxy's handler whose output comes back into inlet 0: there the field
// reads 0, and the proxy's number again once that delivery is over.
TEST_F(HostMessages, TheInletFieldReadsZeroForNestedDeliveriesToInletZero) {
    t_object* a = make("relay");
    ASSERT_TRUE(host->connect(a, 0, a, 0));
    host->send_list(a, 1, atoms("1 2"));
    EXPECT_EQ(g_log, (std::vector<std::string>{"list [1 2] @5", "list [1 2] @0", "back @5"}));
    EXPECT_EQ(reinterpret_cast<t_relay*>(a)->inlet, 0);
}

// A bare number finds no list handler: the host says so.  A one-atom list
// still goes to it.
TEST_F(HostMessages, ABareNumberNeverReachesAListHandler) {
    t_object* x = make("relay");
    host->send_int(x, 0, 9);
    host->send_float(x, 0, 9.5f);
    host->send_list(x, 0, atoms("9"));
    EXPECT_EQ(g_log, std::vector<std::string>{"list [9] @0"});
    EXPECT_EQ(host_complaints(), (std::vector<std::string>{"relay: no method for 'int'", "relay: no method for 'float'"}));
}

struct ListOnly {
    std::string cls;
    int inlet;
};
void PrintTo(const ListOnly& c, std::ostream* os) { *os << c.cls << " inlet " << c.inlet; }
class ListOnlyClasses : public HostTest, public ::testing::WithParamInterface<ListOnly> {};

TEST_P(ListOnlyClasses, ReportABareNumber) {
    t_object* x = make(GetParam().cls);
    host->clear_console();
    host->send_int(x, GetParam().inlet, 5);
    EXPECT_EQ(host_complaints(), std::vector<std::string>{GetParam().cls + ": no method for 'int'"});
}

INSTANTIATE_TEST_SUITE_P(Classes, ListOnlyClasses,
                         ::testing::Values(ListOnly{"aenc_h1~", 9}, ListOnly{"awash_h1~", 4}, ListOnly{"bxform", 4},
                                           ListOnly{"spkweight", 0}));

// a feeds b and c, both feed a: every message doubles at each step.  One
// incoming message causes a bounded number of deliveries and one complaint;
// the console record stays bounded while its listener sees every line.
TEST_F(HostMessages, ALoopThatFansOutIsCutOffWithOneComplaint) {
    t_object* a = make("relay", "1");
    t_object* b = make("relay", "1");
    t_object* c = make("relay", "1");
    for (auto [from, to] : {std::pair{a, b}, {a, c}, {b, a}, {c, a}}) ASSERT_TRUE(host->connect(from, 0, to, 1));
    size_t heard = 0;
    host->set_console_listener([&](const ConsoleLine&) { ++heard; });
    host->send_list(a, 1, atoms("1"));
    host->set_console_listener(nullptr);
    const std::vector<std::string> said = host_complaints();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("relay: message loop cut off"), std::string::npos) << said[0];
    EXPECT_GT(heard, Host::kConsoleKept);
    EXPECT_LE(host->console().size(), Host::kConsoleKept);
    EXPECT_EQ(host->console().back().text, said[0]);
    // The next message has its own budget.
    host->clear_console();
    host->send_list(a, 1, atoms("2"));
    EXPECT_EQ(host_complaints().size(), 1u);
}

// A message that goes round no loop but takes more deliveries than one
// message may make, fanned out or passed down a long line of objects, is
// stopped at the delivery limit and said so; one that goes round a loop is a
// loop cut off.  Relays pass what comes through inlet 1 on and stop what
// comes through inlet 0.
struct Limit {
    const char* name;
    void (*wire)(TestHost& h, const std::vector<t_object*>& relays);
    int relays;
    std::string said;
};
void PrintTo(const Limit& c, std::ostream* os) { *os << c.name; }
class DeliveryLimits : public HostMessages, public ::testing::WithParamInterface<Limit> {};

TEST_P(DeliveryLimits, AreNamedForWhatStoppedTheMessage) {
    const Limit& c = GetParam();
    std::vector<t_object*> relays;
    for (int k = 0; k < c.relays; ++k) relays.push_back(make("relay", "1"));
    c.wire(*host, relays);
    host->clear_console();
    host->send_list(relays[0], 1, atoms("1"));
    EXPECT_EQ(host_complaints(), std::vector<std::string>{c.said});
}

INSTANTIATE_TEST_SUITE_P(
    Wirings, DeliveryLimits,
    ::testing::Values(
        Limit{"a fan-out wider than the limit",
              [](TestHost& h, const std::vector<t_object*>& r) {
                  for (size_t k = 1; k < r.size(); ++k) ASSERT_TRUE(h.connect(r[0], 0, r[k], 0));
              },
              100002, "relay: delivery limit reached (more than 100000 deliveries from one message)"},
        Limit{"a line longer than the nesting",
              [](TestHost& h, const std::vector<t_object*>& r) {
                  for (size_t k = 1; k < r.size(); ++k) ASSERT_TRUE(h.connect(r[k - 1], 0, r[k], 1));
              },
              250, "relay: delivery limit reached (nested more than 200 deep)"},
        Limit{"a ring of two",
              [](TestHost& h, const std::vector<t_object*>& r) {
                  ASSERT_TRUE(h.connect(r[0], 0, r[1], 1));
                  ASSERT_TRUE(h.connect(r[1], 0, r[0], 1));
              },
              2, "relay: message loop cut off (stack overflow)"},
        Limit{"a loop behind a fan-out",
              [](TestHost& h, const std::vector<t_object*>& r) {
                  // r0 feeds r1 and r2, each of which feeds r0 back.
                  for (int k : {1, 2}) {
                      ASSERT_TRUE(h.connect(r[0], 0, r[size_t(k)], 1));
                      ASSERT_TRUE(h.connect(r[size_t(k)], 0, r[0], 1));
                  }
              },
              3, "relay: message loop cut off (more than 100000 deliveries from one message)"}),
    [](const ::testing::TestParamInfo<Limit>& wiring) {
        std::string n = wiring.param.name;
        std::replace_if(n.begin(), n.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
        return n;
    });

// A long message costs the host its length at each delivery: one incoming
// message delivers at most a million atoms in all, or four times the atoms of
// the delivery at hand where that is more.  A ring hands a long list round
// only as far as that allows, a fan-out of a long list stops at that, and the
// longest message still goes down a line of four.  Talking relays post a line
// for each list they take (the first comes from the host, uncounted).
struct LongMessage {
    const char* name;
    void (*wire)(TestHost& h, const std::vector<t_object*>& relays);
    int relays;
    long atoms;
    size_t taken;        // lists the relays took
    std::string said;    // the host's complaint, if any
};
void PrintTo(const LongMessage& c, std::ostream* os) { *os << c.name; }
class LongMessages : public HostMessages, public ::testing::WithParamInterface<LongMessage> {};

TEST_P(LongMessages, AreBoundedByTheAtomsTheyDeliver) {
    const LongMessage& c = GetParam();
    std::vector<t_object*> relays;
    for (int k = 0; k < c.relays; ++k) relays.push_back(make("relay", "1"));
    c.wire(*host, relays);
    host->clear_console();
    size_t taken = 0;
    host->set_console_listener([&taken](const ConsoleLine& l) { taken += l.channel == Channel::post && l.text == "relay"; });
    host->send_list(relays[0], 1, std::vector<t_atom>(size_t(c.atoms), make_long(1)));
    host->set_console_listener(nullptr);
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(host_complaints(), c.said.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.said});
}

INSTANTIATE_TEST_SUITE_P(
    Wirings, LongMessages,
    ::testing::Values(
        LongMessage{"a ring of one with 100000 atoms",
                    [](TestHost& h, const std::vector<t_object*>& r) { ASSERT_TRUE(h.connect(r[0], 0, r[0], 1)); },
                    1, 100000, 11, "relay: message loop cut off (more than 1000000 atoms delivered from one message)"},
        LongMessage{"a ring of two with a million atoms",
                    [](TestHost& h, const std::vector<t_object*>& r) {
                        ASSERT_TRUE(h.connect(r[0], 0, r[1], 1));
                        ASSERT_TRUE(h.connect(r[1], 0, r[0], 1));
                    },
                    2, 1000000, 5, "relay: message loop cut off (more than 4000000 atoms delivered from one message)"},
        LongMessage{"a fan-out of 300000 atoms to six",
                    [](TestHost& h, const std::vector<t_object*>& r) {
                        for (size_t k = 1; k < r.size(); ++k) ASSERT_TRUE(h.connect(r[0], 0, r[k], 0));
                    },
                    7, 300000, 5, "relay: delivery limit reached (more than 1200000 atoms delivered from one message)"},
        LongMessage{"a million atoms down a line of four",
                    [](TestHost& h, const std::vector<t_object*>& r) {
                        for (size_t k = 1; k < r.size(); ++k) ASSERT_TRUE(h.connect(r[k - 1], 0, r[k], 1));
                    },
                    5, 1000000, 5, ""},
        LongMessage{"short lists round a ring stop at the delivery limit",
                    [](TestHost& h, const std::vector<t_object*>& r) {
                        // r0 feeds r1 and r2, each of which feeds r0 back.
                        for (int k : {1, 2}) {
                            ASSERT_TRUE(h.connect(r[0], 0, r[size_t(k)], 1));
                            ASSERT_TRUE(h.connect(r[size_t(k)], 0, r[0], 1));
                        }
                    },
                    3, 9, 100001, "relay: message loop cut off (more than 100000 deliveries from one message)"}),
    [](const ::testing::TestParamInfo<LongMessage>& wiring) {
        std::string n = wiring.param.name;
        std::replace_if(n.begin(), n.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
        return n;
    });

// mixed NAME GAIN COUNT: handlers whose typed arguments interleave longs,
// floats and symbols take each where it was declared.  "five" asks for more
// typed arguments than the host passes and is refused when the class loads.
struct t_mixed {
    t_object ob;
};
t_class* mixed_class;

std::string word(const t_symbol* s) { return s ? s->s_name : "(null)"; }

void mixed_main() {
    setup(&mixed_class, +[](t_symbol* name, double gain, long count) -> void* {
        g_log.push_back("new " + word(name) + " " + std::to_string(gain) + " " + std::to_string(count));
        return newobject(mixed_class);
    }, nullptr, sizeof(t_mixed), nullptr, A_SYM, A_DEFFLOAT, A_DEFLONG, 0);
    addmess(+[](t_mixed*, double a, t_symbol* s, long n, double b) {
        g_log.push_back("mix " + std::to_string(a) + " " + word(s) + " " + std::to_string(n) + " " + std::to_string(b));
    }, "mix", A_FLOAT, A_SYM, A_LONG, A_DEFFLOAT, 0);
    addmess(+[](t_mixed*, t_symbol* s, long n) { g_log.push_back("named " + word(s) + " " + std::to_string(n)); },
            "named", A_DEFSYM, A_DEFLONG, 0);
    addmess(+[](t_mixed*, long, long, long, long, long) { g_log.push_back("five"); }, "five", A_LONG,
            A_LONG, A_LONG, A_LONG, A_LONG, 0);
}

struct Typed {
    const char* selector;
    const char* atoms;
    std::string logged;
};
void PrintTo(const Typed& c, std::ostream* os) { *os << c.selector << " " << c.atoms; }
class TypedArguments : public HostMessages, public ::testing::WithParamInterface<Typed> {};

TEST_P(TypedArguments, ArriveWhereTheyWereDeclared) {
    host->add_host_class("mixed", mixed_main);
    t_object* x = make("mixed", "left 0.5 3");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(g_log, std::vector<std::string>{"new left 0.500000 3"});
    g_log.clear();
    host->clear_console();
    host->send(x, 0, GetParam().selector, atoms(GetParam().atoms));
    EXPECT_EQ(g_log, std::vector<std::string>{GetParam().logged});
    EXPECT_TRUE(host_complaints().empty()) << host_complaints().front();
}

INSTANTIATE_TEST_SUITE_P(Messages, TypedArguments,
                         ::testing::Values(Typed{"mix", "1.5 far 7 -2", "mix 1.500000 far 7 -2.000000"},
                                           Typed{"mix", "2 near 3.9", "mix 2.000000 near 3 0.000000"},
                                           Typed{"named", "", "named  0"},
                                           Typed{"named", "here 12 extra", "named here 12"}));

TEST_F(HostMessages, MoreTypedArgumentsThanTheHostPassesAreRefusedAtLoading) {
    host->add_host_class("mixed", mixed_main);
    ASSERT_TRUE(host->load_class("mixed"));
    host->clear_console();
    t_object* x = make("mixed", "a");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(host_complaints(), std::vector<std::string>{});
    const std::vector<std::string> said = [&] {
        std::vector<std::string> v;
        for (const ConsoleLine& l : host->load_console("mixed"))
            if (l.channel == Channel::host) v.push_back(l.text);
        return v;
    }();
    EXPECT_EQ(said, std::vector<std::string>{"mixed: method \"five\" has argument types the host can't pass"});
    host->send(x, 0, "five", atoms("1 2 3 4 5"));
    EXPECT_EQ(host_complaints(), std::vector<std::string>{"mixed: no method for 'five'"});
    EXPECT_TRUE(g_log.size() == 1 && g_log[0] == "new a 0.000000 0") << g_log.size();
}

// misfit: every routine but "fits" is declared with parameters that its
// argument types do not give (a float for a double, an int for a long, a
// missing or extra parameter, a const text for the assist buffer), and is
// refused when the class loads; its selector then has no method.
struct t_misfit {
    t_object ob;
};
t_class* misfit_class;

void misfit_main() {
    setup(&misfit_class, +[](t_symbol*, long, t_atom*) -> void* { return newobject(misfit_class); },
          +[](t_misfit*, long) {}, sizeof(t_misfit), nullptr, A_GIMME, 0);
    addmess(+[](t_misfit*, float) { g_log.push_back("float"); }, "float", A_FLOAT, 0);
    addint(+[](t_misfit*, int) { g_log.push_back("int"); });
    addmess(+[](t_misfit*, long, t_atom*) { g_log.push_back("list"); }, "list", A_GIMME, 0);
    addmess(+[](t_misfit*, double, long) { g_log.push_back("pair"); }, "pair", A_LONG, A_FLOAT, 0);
    addmess(+[](t_misfit*, long) { g_log.push_back("bare"); }, "bare", 0);
    addinx(+[](t_misfit*, double) { g_log.push_back("in1"); }, 1);
    addmess(+[](t_misfit*, t_signal**) { g_log.push_back("dsp"); }, "dsp", A_CANT, 0);
    addmess(+[](t_misfit*, void*, long, long, const char*) { g_log.push_back("assist"); }, "assist", A_CANT, 0);
    addmess(+[](t_misfit*, long) { g_log.push_back("fits"); }, "fits", A_DEFLONG, 0);
}

TEST_F(HostMessages, RoutinesWhoseParametersDoNotMatchTheirTypesAreRefusedAtLoading) {
    host->add_host_class("misfit", misfit_main);
    ASSERT_TRUE(host->load_class("misfit"));
    std::vector<std::string> said;
    for (const ConsoleLine& l : host->load_console("misfit"))
        if (l.channel == Channel::host) said.push_back(l.text);
    std::vector<std::string> want{"misfit: the free routine takes more than its object: refused"};
    for (const char* sel : {"float", "int", "list", "pair", "bare", "in1", "dsp", "assist"})
        want.push_back(std::string("misfit: method \"") + sel +
                       "\" refused: its routine's parameters do not match its argument types");
    EXPECT_EQ(said, want);

    t_object* x = make("misfit");
    ASSERT_NE(x, nullptr);
    host->clear_console();
    for (const char* sel : {"float", "int", "list", "pair", "bare", "fits"}) host->send(x, 0, sel, atoms("1 2"));
    EXPECT_EQ(host->assist(x, false, 0), "");
    EXPECT_EQ(g_log, std::vector<std::string>{"fits"});
    EXPECT_EQ(host_complaints(),
              (std::vector<std::string>{"misfit: no method for 'float'", "misfit: no method for 'int'",
                                        "misfit: no method for 'list'", "misfit: no method for 'pair'",
                                        "misfit: no method for 'bare'"}));
    EXPECT_TRUE(host->free(x));
}

// A creation routine that does not take what its types give is refused too:
// the class loads, and has no creation routine.
TEST_F(HostMessages, ACreationRoutineThatDoesNotTakeItsTypesIsRefused) {
    static t_class* misborn_class;
    host->add_host_class("misborn", [] {
        setup(&misborn_class, +[](long) -> void* { return newobject(misborn_class); }, nullptr, sizeof(t_misfit),
              nullptr, A_FLOAT, 0);
    });
    std::string why;
    EXPECT_EQ(host->create("misborn", {}, &why), nullptr);
    EXPECT_EQ(why, "misborn has no creation routine");
    std::vector<std::string> said;
    for (const ConsoleLine& l : host->load_console("misborn")) said.push_back(l.text);
    EXPECT_EQ(said, std::vector<std::string>{
                        "misborn: the creation routine's parameters do not match its argument types: refused"});
}

// freer <index> <victim>: a bang, through any inlet, is logged with the
// index, sent on, and then frees the object at `victim` (itself included;
// -1: none).  Inlet 1 is a proxy.
struct t_freer {
    t_object ob;
    long inlet;   // written by the proxy
    void* out;
    long index;
    long victim;
};
t_class* freer_class;
std::vector<t_object*> g_objects;

void freer_main() {
    setup(&freer_class, +[](long index, long victim) -> void* {
        auto* x = static_cast<t_freer*>(newobject(freer_class));
        proxy_new(x, 1, &x->inlet);
        x->out = outlet_new(x, nullptr);
        x->index = index;
        x->victim = victim;
        return x;
    }, nullptr, sizeof(t_freer), nullptr, A_LONG, A_LONG, 0);
    addbang(+[](t_freer* x) {
        // What it sends may free it: its record is read before.
        const long victim = x->victim;
        g_log.push_back(std::to_string(x->index));
        outlet_bang(x->out);
        if (victim < 0) return;
        t_object* v = std::exchange(g_objects[size_t(victim)], nullptr);
        if (v) freeobject(v);
    });
}

// Objects freed while a message is on its way: the cords as they stood
// serve the receivers still there, and nothing is read or written in a
// freed record (the sanitizer build watches).
struct FreeCase {
    const char* name;
    std::vector<long> victims;   // freer k frees victims[k]
    int inlet;                   // where object 0 gets the bang
    std::vector<std::string> heard;
};
void PrintTo(const FreeCase& c, std::ostream* os) { *os << c.name; }
class FreeingOnTheWay : public HostMessages, public ::testing::WithParamInterface<FreeCase> {};

TEST_P(FreeingOnTheWay, LeavesTheOthersTheirMessage) {
    host->add_host_class("freer", freer_main);
    const FreeCase& c = GetParam();
    g_objects.clear();
    for (size_t k = 0; k < c.victims.size(); ++k)
        g_objects.push_back(make("freer", std::to_string(k) + " " + std::to_string(c.victims[k])));
    for (size_t k = 1; k < g_objects.size(); ++k) ASSERT_TRUE(host->connect(g_objects[0], 0, g_objects[k], 0));
    host->send_bang(g_objects[0], c.inlet);
    EXPECT_EQ(g_log, c.heard);
    EXPECT_TRUE(host_complaints().empty()) << host_complaints().front();
    for (size_t k = 0; k < g_objects.size(); ++k) EXPECT_EQ(host->alive(g_objects[k]), g_objects[k] != nullptr) << k;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FreeingOnTheWay,
    ::testing::Values(FreeCase{"a receiver frees the next one", {-1, 2, -1, -1}, 0, {"0", "1", "3"}},
                      FreeCase{"a receiver frees the sender", {-1, 0, -1, -1}, 0, {"0", "1", "2", "3"}},
                      FreeCase{"an object frees itself through its proxy", {0}, 1, {"0"}}));

// teller: a signal object that posts from each of its routines: "making"
// before its record exists and "made" after, "heard" and "told" around the
// bang it passes on, "tick" from the clock that "later" sets, "scheduled"
// from the call that "soon" schedules, "dsp" from its dsp routine and "gone"
// from its free routine.  Its class's entry posts "teller here".
struct t_teller {
    t_pxobject ob;
    void* out;
    t_clock* clock;
};
t_class* teller_class;

void teller_main() {
    setup(&teller_class, +[]() -> void* {
        post("making");
        auto* x = static_cast<t_teller*>(newobject(teller_class));
        post("made");
        z_dsp_setup(&x->ob, 0);
        outlet_new(x, "signal");
        x->out = outlet_new(x, nullptr);
        x->clock = clock_new(x, +[](t_teller*) { post("tick"); });
        return x;
    }, +[](t_teller* x) {
        post("gone");
        freeobject(x->clock);
        z_dsp_free(&x->ob);
    }, sizeof(t_teller), nullptr, 0);
    addbang(+[](t_teller* x) {
        post("heard");
        outlet_bang(x->out);
        post("told");
    });
    addmess(+[](t_teller* x) { clock_delay(x->clock, 5); }, "later", 0);
    addmess(+[](t_teller* x) {
        schedule_delay(x, +[](t_teller*, t_symbol*, long, t_atom*) { post("scheduled"); }, 5, nullptr, 0,
                       nullptr);
    }, "soon", 0);
    addmess(+[](t_teller*, t_signal**, short*) { post("dsp"); }, "dsp", A_CANT, 0);
    z_add_signalmethod();
    post("teller here");
}

// Each console line names the object whose routine posted it: its creation
// once its record exists, a handler (the one a message was passed on to
// while that one runs), the host's complaint about a message it cannot take,
// a clock, a scheduled call, its dsp and its free routine.  The class's
// entry, and what the creation routine says before it has a record, are no
// object's.
TEST_F(HostMessages, EachConsoleLineNamesTheObjectThatPostedIt) {
    host->add_host_class("teller", teller_main);
    using Said = std::vector<std::pair<std::string, const t_object*>>;
    auto said = [&] {
        Said s;
        for (const ConsoleLine& l : host->console()) s.emplace_back(l.text, l.object);
        host->clear_console();
        return s;
    };
    t_object* a = make("teller");
    for (const ConsoleLine& l : host->load_console("teller")) EXPECT_EQ(l.object, nullptr) << l.text;
    said();
    t_object* b = make("teller");
    EXPECT_EQ(said(), (Said{{"making", nullptr}, {"made", b}}));
    ASSERT_TRUE(host->connect(a, 0, b, 0));

    host->send_bang(a);
    EXPECT_EQ(said(), (Said{{"heard", a}, {"heard", b}, {"told", b}, {"told", a}}));
    host->send(a, 0, "nonsense");
    EXPECT_EQ(said(), (Said{{"teller: no method for 'nonsense'", a}}));
    host->send(b, 0, "later");
    host->send(a, 0, "soon");
    host->advance(10);
    EXPECT_EQ(said(), (Said{{"tick", b}, {"scheduled", a}}));
    host->dsp_start();
    host->run_vectors(1);
    Said dsp = said();
    std::sort(dsp.begin(), dsp.end());
    EXPECT_EQ(dsp, (Said{{"dsp", std::min(a, b)}, {"dsp", std::max(a, b)}}));
    host->dsp_stop();
    host->free(b);
    EXPECT_EQ(said(), (Said{{"gone", b}}));
}

// An object whose clock at no delay, through a cord, arms itself again
// holds logical time still: the host stops the run at that time, names the
// class, and time goes on.  decaysolver with a period of 0 wired back into
// itself does the same.
TEST_F(HostMessages, ARunOfEventsThatNeverLeavesItsTimeIsStopped) {
    t_object* x = make("relay");
    ASSERT_TRUE(host->connect(x, 0, x, 0));
    host->at(10, [&] { host->send(x, 0, "again"); });
    host->at(20, [&] { g_log.push_back("later"); });
    host->advance(30);
    EXPECT_EQ(host_complaints(),
              std::vector<std::string>{"relay: more than 100000 events at 10 ms: time stood still, the events "
                                       "still due then are dropped"});
    EXPECT_EQ(g_log, std::vector<std::string>{"later"});
    EXPECT_DOUBLE_EQ(host->now(), 30);

    host->clear_console();
    t_object* d = make("decaysolver");
    host->send_float(d, 5, 0.f);
    ASSERT_TRUE(host->connect(d, 0, d, 0));
    host->send_float(d, 0, -10.f);
    host->advance(50);
    ASSERT_EQ(host_complaints().size(), 1u);
    EXPECT_EQ(host_complaints()[0].rfind("decaysolver: more than 100000 events at ", 0), 0u) << host_complaints()[0];
}

// The clocks of a class added with its clocks kept outlive the events limit:
// queued behind 100,001 events at one time, they run on, while the clock of
// a class without is dropped with the events.  Should the kept clocks alone
// hold time still, a second cut takes them too.
TEST_F(HostMessages, TheEventsLimitKeepsTheClocksThatAreKept) {
    host->add_host_class("kept_ticker", ticker_main<0>, true);
    host->add_host_class("ticker", ticker_main<1>);
    for (int i = 0; i < 100001; ++i) host->at(10, [] {});
    t_object* kept = make("kept_ticker", "10");
    t_object* plain = make("ticker", "10");
    host->advance(50);
    EXPECT_EQ(ticks_of(kept), 5);
    EXPECT_EQ(ticks_of(plain), 0);
    EXPECT_EQ(host_complaints(),
              std::vector<std::string>{"the host program, ticker: more than 100000 events at 10 ms: time stood still, "
                                       "the events still due then are dropped"});

    host->reset();
    t_object* stuck = make("kept_ticker", "0");
    host->advance(10);
    EXPECT_EQ(ticks_of(stuck), 200000);
    EXPECT_EQ(host_complaints(),
              std::vector<std::string>{"kept_ticker: more than 100000 events at 0 ms: time stood still, the events "
                                       "still due then are dropped"});
    EXPECT_DOUBLE_EQ(host->now(), 10);
}

}  // namespace
